// resource_builtins.cpp: see resource_builtins.h. The families of the group join as their
// modules land; the name lookup asks the tables that exist: objects, sprites, sounds,
// paths, fonts, timelines, scripts, rooms, shaders, sequences, then animation curves.
#include "runtime/resource_builtins.h"

#include "audio/audio_load.h"
#include "draw/background.h"
#include "draw/font.h"
#include "draw/font_resource_builtins.h"
#include "draw/sprite.h"
#include "gfx/effect_builtins.h"
#include "gfx/shader.h"
#include "platform/console.h"
#include "room/path.h"
#include "room/room_table.h"
#include "runtime/asset_tag_builtins.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/object_resource_builtins.h"
#include "runtime/room_resource_builtins.h"
#include "runtime/script_builtins.h"
#include "runtime/sprite_resource_builtins.h"
#include "runtime/texture_group_builtins.h"
#include "sequence/anim_curve.h"
#include "sequence/anim_curve_builtins.h"
#include "sequence/sequence_builtins.h"
#include "sequence/sequence_manager.h"
#include "sequence/timeline.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/vm_services.h"

namespace {

// Gives scripts the lookup of assets by name and registers the resource built-ins, group by group.
// A name passes through one table after another until a table answers with an index of 0 or more,
// and the type number is fixed by which table that was. The reverse lookup takes index and type
// and picks the table straight from the type. A separate reader turns an argument that may be one
// string or an array of strings into a flat list of texts. The version flag in the game header
// must be loaded before registration, since it decides which families are added.
void F_AssetGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t type = -1;
    result = RValue_MakeReal(Asset_FindByName(KVGetString(args, 0), &type));
}

void F_AssetGetType(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // This start value is the script's answer for an unknown name, because a failed lookup leaves
    // it alone.
    int32_t type = -1;
    Asset_FindByName(KVGetString(args, 0), &type);
    result = RValue_MakeReal(type);
}

} // namespace

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is checked before args[0] is read, so a call without arguments gets the
    // placeholder text.
    RValue_SetString(&result, argc >= 1 ? Background_GetName(KVGetInt32(args, 0)) : "<undefined>");
}

// The families' order is the order of their rows in the built-in table.
void Resource_RegisterBuiltins()
{
    SpriteResource_RegisterBuiltins(g_GameHeader.majorVersion2);
    if (g_GameHeader.majorVersion2) TextureGroup_RegisterBuiltins();
    FontResource_RegisterBuiltins();
    Script_RegisterExecutionBuiltins();
    Path_RegisterBuiltins();
    TimeLine_RegisterBuiltins();
    ObjectResource_RegisterBuiltins();
    RoomResource_RegisterBuiltins(g_GameHeader.majorVersion2);
    Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Function_Add("asset_get_type", F_AssetGetType, 1);
    // These families exist only for games with the version flag set; the two asset rows above are
    // added either way.
    if (g_GameHeader.majorVersion2) {
        Sequence_RegisterBuiltins();
        AnimCurve_RegisterBuiltins();
        Sequence_RegisterConstructors();
    }
    Effect_RegisterBuiltins(g_GameHeader.majorVersion2);
    AssetTag_RegisterBuiltins();
}

int32_t Asset_FindByName(const char* name, int32_t* type)
{
    // Leaves before any table is asked, so the finders below can rely on a real pointer.
    if (name == nullptr) return -1;
    // Objects come first, so a name shared by an object and a sprite gives the object's index and
    // type 0. Changing the order of these blocks changes what such games get.
    const int32_t object = Object_FindByName(name);
    if (object >= 0) {
        *type = kAssetObject;
        return object;
    }
    const int32_t sprite = Sprite_Find(name);
    if (sprite >= 0) {
        *type = kAssetSprite;
        return sprite;
    }
    const int32_t sound = Audio_FindSoundByName(name);
    if (sound >= 0) {
        *type = kAssetSound;
        return sound;
    }
    // One table serves both kinds: a hit is reported as type 9 when the version flag is set, else
    // as type 4.
    const int32_t background = Background_Find(name);
    if (background >= 0) {
        *type = g_GameHeader.majorVersion2 ? kAssetTileset : kAssetBackground;
        return background;
    }
    const int32_t path = Path_FindByName(name);
    if (path >= 0) {
        *type = kAssetPath;
        return path;
    }
    const int32_t font = Font_Find(name);
    if (font >= 0) {
        *type = kAssetFont;
        return font;
    }
    const int32_t timeline = TimeLine_Find(name);
    if (timeline >= 0) {
        *type = kAssetTimeline;
        return timeline;
    }
    // By its plain or its stored ("vxl_Script_" + name) name; the index is the script id.
    const int32_t script = Script_FindIndex(name);
    if (script >= 0) {
        *type = kAssetScript;
        return script;
    }
    // The order of asking is not that of the type numbers: rooms are type 3 but are asked ninth,
    // after scripts.
    const int32_t room = Room_FindByName(name);
    if (room >= 0) {
        *type = kAssetRoom;
        return room;
    }
    const int32_t shader = Shader_FindByName(name);
    if (shader >= 0) {
        *type = kAssetShader;
        return shader;
    }
    const int32_t sequence = g_SequenceManager.FindSequence(name);
    if (sequence >= 0) {
        *type = kAssetSequence;
        return sequence;
    }
    const int32_t curve = g_AnimCurveManager.FindCurve(name);
    if (curve >= 0) {
        *type = kAssetAnimCurve;
        return curve;
    }
    return -1;
}

// Most tables are asked whether the index exists before the name is fetched; for sounds, sequences
// and animation curves the getter's own answer is passed on.
const char* Asset_GetNameByType(int32_t index, int32_t type)
{
    switch (type) {
    case kAssetObject:
        return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case kAssetSprite:
        return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case kAssetSound:
        return Audio_GetSoundName(index);
    // Both numbers lead to the same table, whatever the game's version.
    case kAssetBackground:
    case kAssetTileset:
        return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case kAssetPath:
        return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case kAssetFont:
        return Font_Exists(index) ? Font_GetName(index) : nullptr;
    case kAssetScript:
        return Script_Exists(index) ? Script_GetName(index) : nullptr;
    case kAssetRoom:
        return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case kAssetTimeline:
        return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
    case kAssetShader:
        return Shader_IsValid(index) ? Shader_GetName(index) : nullptr;
    case kAssetSequence:
        return g_SequenceManager.GetSequenceName(index);
    case kAssetAnimCurve:
        return g_AnimCurveManager.GetCurveName(index);
    // Also takes the -1 that a failed name lookup leaves as type.
    default:
        return nullptr;
    }
}

bool Resource_GetStringArgs(RValue* args, int32_t position, const char* name, std::vector<const char*>* texts)
{
    // Cleared before any check, so a false return leaves an empty list and never the texts of an
    // earlier call.
    texts->clear();
    const RValue& arg = args[position];
    // Replaces a missing string or text with an empty one, so that no entry in the list is null.
    auto textOf = [](const RValue& value) {
        const char* text = value.str != nullptr ? value.str->Text() : nullptr;
        return text != nullptr ? text : "";
    };
    switch (RValue_Kind(arg)) {
    case VALUE_STRING:
        texts->push_back(textOf(arg));
        return true;
    case VALUE_ARRAY:
        // Only missing storage is an error. An array that has storage but length 0 passes, and
        // gives true with an empty list.
        if (arg.arr == nullptr || arg.arr->m_items == nullptr) {
            // Positions count from 0 in the code and from 1 in the message: position 1 is logged
            // as parameter 2.
            g_DebugConsole->Output("%s: array parameter %d invalid\n", name, position + 1);
            return false;
        }
        // The length is an upper bound, since skipped elements add nothing.
        texts->reserve(size_t(arg.arr->m_length));
        for (int32_t i = 0; i < arg.arr->m_length; ++i) {
            const RValue& element = *arg.arr->Element(i);
            // Skipping closes the gaps: "a", 5, "b" gives two texts, with "b" at index 1, so list
            // positions need not match array positions.
            if (RValue_Kind(element) == VALUE_STRING) texts->push_back(textOf(element));
        }
        return true;
    default:
        g_DebugConsole->Output("%s: parameter %d should be string or array of strings\n", name, position + 1);
        return false;
    }
}
