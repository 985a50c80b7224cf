// shader_builtins.cpp: the shader built-ins (first in the "Shaders.." group): selection,
// uniform handles and values, texture stages and texel sizes. Uniform setters flush the
// batch and apply a pending selection first, so values land in the shader that draws next.
#include "gfx/shader.h"

#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <vector>

namespace {

void ApplyPendingSelection()
{
    VertexBuilder_Flush();
    if (Shader_ApplyPending()) Shader_Apply();
}

// A shader argument; null after raising "Illegal shader handle".
Shader* ShaderArgument(RValue* args)
{
    Shader* s = Shader_Get(KVGetInt32(args, 0));
    if (s == nullptr) KVError("Illegal shader handle");
    return s;
}

// The array of a uniform-array built-in; null after its error.
RefDynamicArrayOfRValue* UniformArray(RValue* args)
{
    if (RValue_Kind(args[1]) != VALUE_ARRAY) {
        KVError("Illegal argument type");
        return nullptr;
    }
    return args[1].arr;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Shader_Select(KVGetInt32(args, 0));
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int index = KVGetInt32(args, 0);
    if (!Shader_IsValid(index)) {
        KVError("Illegal shader index %d", index);
        return;
    }
    RValue_SetString(&result, Shader_GetName(index));
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Shader_Reset();
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const Shader* s = Shader_GetSelected();
    RValue_SetReal(&result, s != nullptr ? s->index : -1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Shader* s = ShaderArgument(args);
    if (s == nullptr) return;
    RValue_SetReal(&result, Shader_GetUniformHandle(s, KVGetString(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Shader* s = ShaderArgument(args);
    if (s == nullptr) return;
    RValue_SetReal(&result, Shader_GetSamplerIndex(s, KVGetString(args, 1)));
}

// (handle, up to four values): at most four are read, whatever follows is ignored.
template <bool (*Set)(int, int, const double*)>
void F_ShaderSetUniformValues(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ApplyPendingSelection();
    if (argc < 1) return;
    const int handle = KVGetInt32(args, 0);
    const int count = argc - 1 < 4 ? argc - 1 : 4;
    double values[4] = {};
    for (int i = 0; i < count; i++)
        values[i] = KVGetReal(args, i + 1);
    if (count > 0) Set(handle, count, values);
}

// (handle, array): the elements as 32-bit values, with `Spare` zeros behind them for a last
// register the device may read whole.
template <typename T, T (*Read)(RValue*, int32_t), bool (*Set)(int, int, const T*), int Spare>
void F_ShaderSetUniformArray(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    RefDynamicArrayOfRValue* a = UniformArray(args);
    if (a == nullptr) return;
    ApplyPendingSelection();
    if (a->m_length == 0) {
        KVError("Illegal array count");
        return;
    }
    std::vector<T> values(size_t(a->m_length) + Spare, T(0));
    for (int32_t i = 0; i < a->m_length; i++)
        values[size_t(i)] = Read(a->m_items, i);
    Set(KVGetInt32(args, 0), a->m_length, values.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyPendingSelection();
    Matrix world;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    Shader_SetUniformMatrix(KVGetInt32(args, 0), 1, world.m);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    RefDynamicArrayOfRValue* a = UniformArray(args);
    if (a == nullptr) return;
    ApplyPendingSelection();
    if (a->m_length < 16) {
        KVError("Illegal array count");
        return;
    }
    const int matrices = a->m_length / 16; // elements past the last whole matrix are ignored
    std::vector<float> values(size_t(matrices) * 16);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = KVGetFloat(a->m_items, int32_t(i));
    Shader_SetUniformMatrix(KVGetInt32(args, 0), matrices, values.data());
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Shader* s = ShaderArgument(args);
    if (s == nullptr) return;
    RValue_SetReal(&result, s->errorText ? 0.0 : 1.0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, 1.0);
}

// The record of a texture id when it can be drawn (a page still loading lends its fallback).
KVTexture* DrawableTexture(int id)
{
    KVTexture* r = Texture_GetForDraw(id, false, false, false, true);
    return r != nullptr && r->device != nullptr ? r : nullptr;
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Shader_SetStageTexture(KVGetInt32(args, 0), KVGetPtrOrInt(args, 1));
}

const KVTexture* TexelRecord(RValue* args)
{
    const int64_t value = KVGetPtrOrInt(args, 0);
    return value == -1 ? nullptr : Texture_GetEntry(Texture_FromHandle(value));
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const KVTexture* r = TexelRecord(args);
    RValue_SetReal(&result, r != nullptr ? r->texelWidth : 1.0);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const KVTexture* r = TexelRecord(args);
    RValue_SetReal(&result, r != nullptr ? r->texelHeight : 1.0);
}

} // namespace

// A value below the table size is a texture id (one that names nothing unbinds the stage);
// above it only a page entry the engine handed out counts, anything else binds nothing.
void Shader_SetStageTexture(int stage, int64_t texture)
{
    VertexBuilder_Flush();
    if (texture < Texture_GetSlotCount()) {
        const KVTexture* r = texture >= 0 ? DrawableTexture(int(texture)) : nullptr;
        GR_D3D_SetTexture(stage, r != nullptr ? r->device : nullptr);
        return;
    }
    const TexturePageEntry* entry = TexturePageEntry_FromHandle(texture);
    const KVTexture* r = entry != nullptr ? DrawableTexture(entry->textureId) : nullptr;
    if (r != nullptr) GR_D3D_SetTexture(stage, r->device);
}

void Shader_RegisterBuiltins()
{
    Function_Add("shader_set", F_ShaderSet, 1);
    Function_Add("shader_get_name", F_ShaderGetName, 1);
    Function_Add("shader_reset", F_ShaderReset, 1);
    Function_Add("shader_current", F_ShaderCurrent, 0);
    Function_Add("shader_get_uniform", F_ShaderGetUniform, 2);
    Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    Function_Add("shader_set_uniform_i", F_ShaderSetUniformValues<Shader_SetUniformI>, -1);
    Function_Add("shader_set_uniform_i_array",
                 F_ShaderSetUniformArray<int32_t, KVGetInt32, Shader_SetUniformIntArray, 0>, 2);
    Function_Add("shader_set_uniform_f", F_ShaderSetUniformValues<Shader_SetUniformF>, -1);
    Function_Add("shader_set_uniform_f_array",
                 F_ShaderSetUniformArray<float, KVGetFloat, Shader_SetUniformFloatArray, 4>, 2);
    Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1);
    Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2);
    Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1);
    Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1);
}
