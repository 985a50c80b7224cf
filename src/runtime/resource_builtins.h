// resource_builtins.h: the resource built-ins (the "Resource.." group) and the lookup of
// assets by name that asset_get_index and the tag built-ins share.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
struct RValue;

void Resource_RegisterBuiltins();
// tileset_get_name: the background's name, "<undefined>" for an index that names none. The
// layer built-ins register it, beside the other tileset rows.
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Asset type numbers.
constexpr int32_t kAssetObject = 0;
constexpr int32_t kAssetSprite = 1;
constexpr int32_t kAssetSound = 2;
constexpr int32_t kAssetRoom = 3;
constexpr int32_t kAssetBackground = 4;
constexpr int32_t kAssetPath = 5;
constexpr int32_t kAssetScript = 6;
constexpr int32_t kAssetFont = 7;
constexpr int32_t kAssetTimeline = 8;
constexpr int32_t kAssetTileset = 9;
constexpr int32_t kAssetShader = 10;
constexpr int32_t kAssetSequence = 11;
constexpr int32_t kAssetAnimCurve = 12;

// The index of the asset called `name` (exact bytes), asking the asset tables in a fixed
// order and stopping at the first hit; its type number goes to *type. -1, *type untouched,
// when no table holds the name. Tables not loaded by this player answer nothing.
int32_t Asset_FindByName(const char* name, int32_t* type);

// The stored name of the asset of that type and index; null when no such asset exists or
// the type is outside 0 .. 12. A script's name comes without its "vxl_Script_" prefix.
const char* Asset_GetNameByType(int32_t index, int32_t type);

// Reads args[position], a string or an array of strings, into *texts (the texts stay the
// argument's own: valid while it lives). Array elements that are no strings are skipped.
// Any other value logs "%s: parameter %d should be string or array of strings\n" (the
// built-in's name, position + 1) on g_DebugConsole and gives false.
bool Resource_GetStringArgs(RValue* args, int32_t position, const char* name, std::vector<const char*>* texts);
