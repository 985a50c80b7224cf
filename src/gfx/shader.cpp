// shader.cpp: the SHDR reader, program creation for each entry, the current-shader state and
// the uniform setters. Every offset of the chunk is checked against the loaded file before
// it is followed; a chunk that points outside it fails the load.
#include "gfx/shader.h"

#include "gfx/graphics_device.h"
#include "gfx/lights.h"
#include "gfx/shader_program.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "runtime/game_file.h"
#include "vm/vm_error.h"

#include <cstring>
#include <memory>

namespace {

// Turns the shader chunk into a table of records with compiled programs, and tracks which record
// is in use. Loading reads and checks each entry, then compiles it; a failed compile stays in the
// table with its error text, which is reported when that shader is applied. Selecting a shader
// only marks a change as pending, and applying it flushes queued vertices, makes it current and
// uploads the engine's matrices, ambient colour and lights. The uniform setters write to the
// applied shader, not the selected one. The state holds plain pointers into the table, so freeing
// the table must also clear them.
struct SShaderState
{
    // Each record is allocated separately, so its address stays valid when the table grows.
    std::vector<std::unique_ptr<Shader>> table;
    Shader* selected = nullptr;
    Shader* applied = nullptr;
    bool pending = false;
    // The sampler stage of the applied shader's base texture; 0 when no shader is applied.
    int baseStage = 0;
};

SShaderState& S()
{
    // The state is allocated once and not deleted, so it can still be used while other static
    // objects are being destroyed at exit.
    static auto* state = new SShaderState;
    return *state;
}

// Top bit of an entry's type word, saying that extension data follows the attributes. A word of
// 0x80000001 means type 1 with an extension.
constexpr uint32_t kExtensionBit = 0x80000000u;

// A stored text used as an error text: up to its terminator or the end of the file.
std::string StoredText(const uint8_t* p)
{
    // The search is bounded by the end of the file, so an unterminated text ends there. The
    // pointer must lie inside the file, which Place has checked for the program fields passed in.
    const uint8_t* end = GameFile_Start() + GameFile_Size();
    const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
    return std::string(reinterpret_cast<const char*>(p), size_t((stop != nullptr ? stop : end) - p));
}

// Reads entries word by word, each checked to lie inside the chunk.
class CEntryReader
{
  public:
    CEntryReader(const uint8_t* chunk, uint32_t length, uint32_t at)
        : m_chunk(chunk), m_length(length), m_at(at)
    {
    }
    bool Word(uint32_t* out)
    {
        // The sum is made in 64 bits: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits
        // and pass. In a chunk of 100 bytes, offset 96 can be read and 97 cannot. A failed read
        // leaves the position where it was.
        if (uint64_t(m_at) + 4 > m_length) return false;
        *out = GameFile_U32(m_chunk + m_at);
        m_at += 4;
        return true;
    }

  private:
    const uint8_t* m_chunk;
    uint32_t m_length;
    uint32_t m_at; // offset into the chunk payload
};

bool Text(uint32_t reference, const char** out)
{
    return GameFile_String(reference, out);
}

// A pointer into the file for an offset that must have `length` bytes behind it (0: null).
bool Place(uint32_t offset, uint64_t length, const uint8_t** out)
{
    *out = nullptr;
    // Offset 0 means the item is absent, which is a success with a null pointer. Other offsets
    // count from the start of the file, unlike the reader's, which count from the chunk payload.
    if (offset == 0) return true;
    if (!GameFile_Contains(offset, length)) return false;
    *out = GameFile_Start() + offset;
    return true;
}

bool ReadExtension(CEntryReader& r, Shader* s, const char** why)
{
    uint32_t level = 0;
    if (!r.Word(&level)) return false;
    // The level is taken as signed, so zero and negative levels carry no further words and are
    // accepted.
    if (int32_t(level) < 1) return true;
    uint32_t words[12] = {};
    // Level 1 holds four pairs of offset and length, eight words in all; level 2 and above add
    // four more words.
    const int count = int32_t(level) >= 2 ? 12 : 8;
    for (int i = 0; i < count; i++)
        if (!r.Word(&words[i])) return false;
    *why = "blob outside the file";
    for (int i = 0; i < 4; i++) {
        if (!Place(words[2 * i], words[2 * i + 1], &s->blobs[i])) return false;
        s->blobLengths[i] = words[2 * i + 1];
    }
    // The two extra blobs are only checked to start inside the file, as one byte is requested for
    // each.
    return count < 12 || (Place(words[8], 1, &s->extraBlobs[0]) && Place(words[10], 1, &s->extraBlobs[1]));
}

// One entry; false (with the reason) when it points outside the file.
bool ReadEntry(const uint8_t* chunk, uint32_t length, uint32_t at, Shader* s, const char** why)
{
    // The words are read strictly in stored order: name, type, six sources, two program offsets,
    // the attribute count, the attributes and then the extension. Adding or moving a read shifts
    // everything after it. The reason text is updated before each group of checks, so a failure
    // reports the group it happened in.
    CEntryReader r(chunk, length, at);
    uint32_t name = 0, type = 0, vertex = 0, pixel = 0, count = 0;
    *why = "entry outside the chunk";
    if (!r.Word(&name) || !r.Word(&type)) return false;
    uint32_t sources[6] = {};
    for (uint32_t& source : sources)
        if (!r.Word(&source)) return false;
    if (!r.Word(&vertex) || !r.Word(&pixel) || !r.Word(&count)) return false;
    // Checked before the vector is sized, so a damaged count cannot request a huge allocation. A
    // chunk of 400 bytes can hold at most 100 words, so a count of 101 is refused here.
    if (count > length / 4) return false;
    std::vector<uint32_t> attributes(count);
    for (uint32_t& a : attributes)
        if (!r.Word(&a)) return false;
    if ((type & kExtensionBit) != 0 && !ReadExtension(r, s, why)) return false;
    *why = "text outside the file";
    const char* shaderName = nullptr;
    if (!Text(name, &shaderName)) return false;
    // The name is never left null, because Shader_FindByName passes it to strcmp.
    s->name = shaderName != nullptr ? shaderName : "";
    // The extension bit is removed, so later comparisons such as type == 1 work for entries with
    // and without an extension.
    s->type = int32_t(type & ~kExtensionBit);
    for (int i = 0; i < 6; i++)
        if (!Text(sources[i], &s->sources[i])) return false;
    if (!Place(vertex, 1, &s->vertexProgram) || !Place(pixel, 1, &s->pixelProgram)) return false;
    s->attributeNames.resize(count);
    for (uint32_t i = 0; i < count; i++)
        if (!Text(attributes[i], &s->attributeNames[i])) return false;
    return true;
}

void Upload(int handle, int matrices, const float* values)
{
    if (handle >= 0) Shader_SetUniformMatrix(handle, matrices, values);
}

// The engine's inputs of the applied shader: matrices, ambient colour, lights, switch.
void UploadBuiltins(const Shader& s)
{
    // The setters used here find the program through the applied shader, so the record passed in
    // must already be the applied one. Uniforms the shader lacks have a negative handle and are
    // skipped.
    Shader_UploadMatrices();
    const uint32_t a = g_Lights.ambient;
    const double ambient[4] = {(a & 0xFF) / 255.0, ((a >> 8) & 0xFF) / 255.0, ((a >> 16) & 0xFF) / 255.0,
                               (a >> 24) / 255.0};
    Shader_SetUniformF(s.ambientColourUniform, 4, ambient);
    float colours[kLightCount][4];
    // A light whose enable value is 0 is uploaded with a colour of zeros, so it adds nothing even
    // if the shader loops over all the lights.
    for (int i = 0; i < kLightCount; i++)
        for (int c = 0; c < 4; c++)
            colours[i][c] = g_Lights.colour[i][c] * g_Lights.enable[i];
    // Each array is sent as 32 floats, which is eight lights of four values; this count has to
    // stay in step with kLightCount.
    Shader_SetUniformFloatArray(s.lightDirectionUniform, 32, &g_Lights.direction[0][0]);
    Shader_SetUniformFloatArray(s.lightPosRangeUniform, 32, &g_Lights.positionRange[0][0]);
    Shader_SetUniformFloatArray(s.lightColourUniform, 32, &colours[0][0]);
    const double lighting[4] = {g_Lights.lighting ? 1.0 : 0.0, 0, 0, 0};
    Shader_SetUniformI(s.lightingEnabledUniform, 1, lighting);
}

// The uniform of the applied shader's program, null when any part is missing.
ShaderProgram* AppliedProgram(int handle)
{
    const Shader* s = S().applied;
    if (handle < 0 || s == nullptr) return nullptr;
    ShaderProgram* p = ShaderProgram_Get(s->programIndex);
    // A handle is an index into the uniforms of one program, and only its range is checked.
    // Handles looked up in another shader must not be used with the applied one.
    return p != nullptr && size_t(handle) < p->uniforms.size() ? p : nullptr;
}

// One to four values (more are not read) as 32-bit values of type T.
template <typename T> bool SetValues(int handle, int count, const double values[4], T (*convert)(double))
{
    ShaderProgram* p = AppliedProgram(handle);
    if (p == nullptr || count < 1) return false;
    // A count of 6 sends four values, 16 bytes; a count of 0 or less has already returned false.
    count = count < 4 ? count : 4;
    T converted[4] = {};
    for (int i = 0; i < count; i++)
        converted[i] = convert(values[i]);
    ShaderProgram_SetUniformData(p, handle, converted, uint32_t(count) * 4);
    return true;
}

// `count` 32-bit values into an array uniform; raises `tooLarge` when the declared array is
// smaller.
bool SetArray(int handle, int count, const void* values, const char* tooLarge)
{
    ShaderProgram* p = AppliedProgram(handle);
    if (p == nullptr || count < 1) return false;
    const SShaderUniform& u = p->uniforms[size_t(handle)];
    // Capacity is rows times columns times the declared length, with a length of 0 counted as 1.
    // An array of eight four-component vectors takes 32 values, so 33 raises the error and nothing
    // is written.
    if (int64_t(count) > int64_t(u.rows) * u.columns * (u.declared > 0 ? u.declared : 1)) {
        KVError("%s", tooLarge);
        return false;
    }
    ShaderProgram_SetUniformData(p, handle, values, uint32_t(count) * 4);
    return true;
}

} // namespace

bool SHDR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // The old table goes first, even when the new chunk is empty or malformed, so a failed load
    // leaves no shaders behind.
    Shader_FreeAll();
    if (length == 0) return true;
    // The length test comes first so that the count can be read at all. The size is computed in 64
    // bits, since a count of 0x40000000 times 4 would wrap to 0. A 44-byte chunk has room for ten
    // offsets.
    if (length < 4 || uint64_t(GameFile_U32(payload)) * 4 + 4 > length) {
        GameFile_Malformed("SHDR", "entry list longer than the chunk");
        return false;
    }
    const uint32_t count = GameFile_U32(payload);
    const uint64_t chunkStart = uint64_t(payload - fileStart);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * i);
        // An empty slot gets no record, so later shaders move down: offsets A, 0, B give B index
        // 1, not 2. The error message below uses the position in the chunk instead.
        if (offset == 0) continue;
        auto s = std::make_unique<Shader>();
        const char* why = "entry outside the chunk";
        // Offsets count from the start of the file. The comparison comes before the subtraction,
        // which would otherwise wrap for an offset ahead of the chunk.
        if (offset < chunkStart ||
            !ReadEntry(payload, length, uint32_t(offset - chunkStart), s.get(), &why)) {
            GameFile_Malformed("SHDR", "shader %u: %s", i, why);
            Shader_FreeAll();
            return false;
        }
        s->index = int32_t(S().table.size());
        // The plain pointer is taken before the record is moved into the table and is used for the
        // compile afterwards.
        Shader* record = s.get();
        S().table.push_back(std::move(s));
        // A failed compile does not fail the load, so the indices of the other shaders stay the
        // same. A compile that gave no reason gets a general text here, because Shader_Apply
        // recognises a failed shader by its error text.
        if (!Shader_Compile(record) && !record->errorText) {
            g_DebugConsole->Output(
                "Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                record->name);
            record->errorText = "Invalid shader";
        }
    }
    return true;
}

bool Shader_Compile(Shader* s)
{
    // Set first, so every early return leaves the record without a program.
    s->programIndex = -1;
    // When only one of the two program fields is present, its bytes are not a program but the
    // stored error text for that stage: 0 for vertex, 1 for pixel. With both or neither present,
    // the shader is built from its sources.
    if (s->vertexProgram != nullptr && s->pixelProgram == nullptr) {
        s->errorText = StoredText(s->vertexProgram);
        s->failedStage = 0;
        return false;
    }
    if (s->vertexProgram == nullptr && s->pixelProgram != nullptr) {
        s->errorText = StoredText(s->pixelProgram);
        s->failedStage = 1;
        return false;
    }
    if (s->sources[0] == nullptr || s->sources[1] == nullptr) return false;
    std::string log;
    const int index = ShaderProgram_Create(s->sources[0], s->sources[1], s->attributeNames.data(),
                                           int(s->attributeNames.size()), s->type == 1, &log);
    if (index < 0) {
        // A result of -1 blames the vertex stage and other negative results the pixel stage. An
        // empty log gets a fallback text, so the record always says why it failed.
        s->failedStage = index == -1 ? 0 : 1;
        if (log.empty())
            log = index == -1 ? "Vertex shader not compatible with this device"
                              : "Pixel shader not compatible with this device";
        s->errorText = log;
        return false;
    }
    s->programIndex = index;
    const ShaderProgram* p = ShaderProgram_Get(index);
    // The handles are looked up once here and kept in the record, so applying the shader needs no
    // search by name.
    s->baseTextureSampler = ShaderProgram_FindSampler(p, "vx_BaseTexture");
    s->matricesUniform = ShaderProgram_FindUniform(p, "vx_Matrices");
    s->lightDirectionUniform = ShaderProgram_FindUniform(p, "vx_Lights_Direction");
    s->lightPosRangeUniform = ShaderProgram_FindUniform(p, "vx_Lights_PosRange");
    s->lightColourUniform = ShaderProgram_FindUniform(p, "vx_Lights_Colour");
    s->ambientColourUniform = ShaderProgram_FindUniform(p, "vx_AmbientColour");
    s->lightingEnabledUniform = ShaderProgram_FindUniform(p, "vx_LightingEnabled");
    return true;
}

int Shader_Count()
{
    return int(S().table.size());
}

bool Shader_IsValid(int index)
{
    return Shader_Get(index) != nullptr;
}

Shader* Shader_Get(int index)
{
    return index >= 0 && index < Shader_Count() ? S().table[size_t(index)].get() : nullptr;
}

int Shader_FindByName(const char* name)
{
    // The table is searched in order and the first match wins, so with duplicate names the later
    // shaders can only be reached by index. The name must not be null.
    for (const auto& s : S().table)
        if (std::strcmp(s->name, name) == 0) return s->index;
    return -1;
}

const char* Shader_GetName(int index)
{
    const Shader* s = Shader_Get(index);
    return s != nullptr ? s->name : "<undefined>";
}

void Shader_SelectRecord(Shader* shader)
{
    SShaderState& st = S();
    if (shader == st.selected) return;
    st.selected = shader;
    // Going back to the applied shader cancels a waiting change: with A applied, selecting B sets
    // pending, and selecting A again clears it without an apply.
    st.pending = shader != st.applied;
}

void Shader_Select(int index)
{
    // -1 is a valid request for no shader. Other indices outside the table raise an error and
    // leave the selection as it was.
    if (index != -1 && !Shader_IsValid(index)) {
        KVError("Illegal shader handle");
        return;
    }
    Shader_SelectRecord(index == -1 ? nullptr : Shader_Get(index));
    if (S().pending) Shader_Apply();
}

void Shader_Reset()
{
    VertexBuilder_Flush();
    Shader_SelectRecord(nullptr);
    if (S().pending) Shader_Apply();
}

void Shader_Apply()
{
    // Queued vertices were meant for the shader applied until now, so they are drawn before it is
    // replaced.
    VertexBuilder_Flush();
    SShaderState& st = S();
    st.applied = st.selected;
    st.pending = false;
    // The shader already counts as applied at this point, so selecting it again returns early and
    // does not repeat the error.
    if (st.applied != nullptr && st.applied->errorText) {
        Shader_ReportCompileError(st.applied);
        return;
    }
    if (st.applied == nullptr) {
        st.baseStage = 0;
        return;
    }
    st.baseStage = st.applied->baseTextureSampler;
    UploadBuiltins(*st.applied);
}

void Shader_ReportCompileError(const Shader* shader)
{
    if (shader == nullptr || !shader->errorText) return;
    KVShaderError(shader->name, shader->failedStage == 1, shader->errorText->c_str());
}

Shader* Shader_GetSelected()
{
    return S().selected;
}
Shader* Shader_GetApplied()
{
    return S().applied;
}
int Shader_GetBaseTextureStage()
{
    return S().baseStage;
}
bool Shader_ApplyPending()
{
    return S().pending;
}

void Shader_UploadMatrices()
{
    const Shader* s = S().applied;
    if (s == nullptr || s->matricesUniform < 0) return;
    // The five matrices are sent as one block of 5 * 64 = 320 bytes. The kinds from view to
    // world-view-projection serve as indices into m, so they must number 0 to 4, in the order the
    // shader expects.
    Matrix m[5];
    for (int kind = kMatrixView; kind <= kMatrixWorldViewProjection; kind++)
        GR_D3D_GetMatrix(kind, &m[kind]);
    Upload(s->matricesUniform, 5, m[0].m);
}

SShaderSelection Shader_SetAside()
{
    // Queued vertices still need the current shader, so they are drawn before it is taken away.
    // The saved pointers refer to table records, so no load or Shader_FreeAll may come between
    // this call and Shader_PutBack.
    VertexBuilder_Flush();
    SShaderState& st = S();
    SShaderSelection saved{st.selected, st.applied, st.pending, st.baseStage};
    st.selected = st.applied = nullptr;
    st.pending = false;
    st.baseStage = 0;
    return saved;
}

void Shader_PutBack(const SShaderSelection& saved)
{
    // Whatever was queued since Shader_SetAside is drawn without a shader before the saved one
    // returns. The fields are put back directly, without an apply, so of the engine's inputs only
    // the matrices are uploaded again.
    VertexBuilder_Flush();
    SShaderState& st = S();
    st.selected = saved.selected;
    st.applied = saved.applied;
    st.pending = saved.pending;
    st.baseStage = saved.baseStage;
    // The engine's matrices may have been changed and restored meanwhile.
    Shader_UploadMatrices();
}

int Shader_GetUniformHandle(const Shader* shader, const char* name)
{
    return shader != nullptr ? ShaderProgram_FindUniform(ShaderProgram_Get(shader->programIndex), name) : -1;
}

int Shader_GetSamplerIndex(const Shader* shader, const char* name)
{
    return shader != nullptr ? ShaderProgram_FindSampler(ShaderProgram_Get(shader->programIndex), name) : -1;
}

bool Shader_SetUniformF(int handle, int count, const double values[4])
{
    return SetValues<float>(handle, count, values, [](double v) { return float(v); });
}

// Integers truncate toward zero; a value no 32-bit integer holds becomes 0.
bool Shader_SetUniformI(int handle, int count, const double values[4])
{
    return SetValues<int32_t>(handle, count, values, [](double v) {
        // The bounds are open so that fractions next to the limits still truncate correctly:
        // -2147483648.5 becomes -2147483648 and 2147483647.9 becomes 2147483647. NaN fails both
        // comparisons and gives 0.
        return v > -2147483649.0 && v < 2147483648.0 ? int32_t(v) : 0;
    });
}

bool Shader_SetUniformFloatArray(int handle, int count, const float* values)
{
    return SetArray(handle, count, values, "shader_set_uniform_f_array: Array too large for shader");
}

bool Shader_SetUniformIntArray(int handle, int count, const int32_t* values)
{
    return SetArray(handle, count, values, "shader_set_uniform_i_array: Array too large for shader");
}

bool Shader_SetUniformMatrix(int handle, int matrices, const float* values)
{
    ShaderProgram* p = AppliedProgram(handle);
    if (p == nullptr || matrices < 1) return false;
    // Each matrix is 16 floats of 4 bytes, so two matrices send 128 bytes.
    ShaderProgram_SetUniformData(p, handle, values, uint32_t(matrices) * 64);
    return true;
}

void Shader_FreeAll()
{
    SShaderState& st = S();
    st.table.clear();
    // These pointed into the table just cleared and would otherwise refer to destroyed records.
    st.selected = st.applied = nullptr;
    st.pending = false;
    st.baseStage = 0;
    ShaderProgram_FreeAll();
}
