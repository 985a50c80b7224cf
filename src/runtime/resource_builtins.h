// resource_builtins.h: the resource built-ins (the "Resource.." group) and the lookup of
// assets by name that asset_get_index and the tag built-ins share.
#pragma once

#include <cstdint>

void Resource_RegisterBuiltins();

// Asset type numbers.
constexpr int32_t kAssetObject = 0;
constexpr int32_t kAssetSound = 2;
constexpr int32_t kAssetScript = 6;
constexpr int32_t kAssetShader = 10;

// The index of the asset called `name` (exact bytes), asking the asset tables in a fixed
// order and stopping at the first hit; its type number goes to *type. -1, *type untouched,
// when no table holds the name. Tables not loaded by this player answer nothing.
int32_t Asset_FindByName(const char* name, int32_t* type);
