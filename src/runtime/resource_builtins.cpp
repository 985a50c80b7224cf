// resource_builtins.cpp: see resource_builtins.h. The families of the group join as their
// modules land; the name lookup asks the tables that exist: objects, sounds, scripts, then
// shaders.
#include "runtime/resource_builtins.h"

#include "audio/audio_load.h"
#include "draw/font_resource_builtins.h"
#include "room/path.h"
#include "gfx/shader.h"
#include "runtime/object_resource.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/script.h"

namespace {

void F_AssetGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t type = -1;
    result = RValue_MakeReal(Asset_FindByName(KVGetString(args, 0), &type));
}

void F_AssetGetType(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t type = -1;
    Asset_FindByName(KVGetString(args, 0), &type);
    result = RValue_MakeReal(type);
}

} // namespace

void Resource_RegisterBuiltins()
{
    Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Function_Add("asset_get_type", F_AssetGetType, 1);
    FontResource_RegisterBuiltins();
    Path_RegisterBuiltins();
}

int32_t Asset_FindByName(const char* name, int32_t* type)
{
    if (name == nullptr) return -1;
    const int32_t object = Object_FindByName(name);
    if (object >= 0) {
        *type = kAssetObject;
        return object;
    }
    const int32_t sound = Audio_FindSoundByName(name);
    if (sound >= 0) {
        *type = kAssetSound;
        return sound;
    }
    // By its plain or its stored ("vxl_Script_" + name) name; the index is the script id.
    const int32_t script = Script_FindIndex(name);
    if (script >= 0) {
        *type = kAssetScript;
        return script;
    }
    const int32_t shader = Shader_FindByName(name);
    if (shader >= 0) {
        *type = kAssetShader;
        return shader;
    }
    return -1;
}
