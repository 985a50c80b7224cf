// tags.h: asset tags, the short texts that sprites, sounds, objects and the other asset
// kinds carry so that a game can find them (the TAGS chunk gives the first ones).
// Invariant: every tag text is interned: the tag-name table holds each text once, and an
// asset's tag list holds only the table's own (canonical) pointers, so two tags are the
// same exactly when their pointers are. Texts come from the game data image or are the
// table's own copies, so the tables are emptied (Tags_Free) before the image goes.
#pragma once

#include <cstdint>
#include <vector>

// An asset's tags in the order they were given; clearing keeps the storage.
struct STagList
{
    std::vector<const char*> tags;
};

// Replaces both tables. A version other than 1 ("unknown TAGS_VERSION:%d expected:%d\n" on
// g_OutputConsole) or a chunk whose counts, offsets or string references do not fit its
// payload and the file (a line on g_DebugConsole) leaves no tags; false then.
bool TAGS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);

// Replaces each text by its canonical text, in place and in order, dropping texts the table
// does not know; with `add` a non-empty unknown text is copied into the table and kept.
// The number of tags kept (they are the first ones of `tags`).
int32_t Tags_Intern(const char** tags, int32_t count, bool add);
// True when at least one tag was appended; false for a negative index.
bool Tags_AddToAsset(int32_t index, int32_t type, const char** tags, int32_t count);
// True when at least one tag was removed (the list's last tag takes its place).
bool Tags_RemoveFromAsset(int32_t index, int32_t type, const char** tags, int32_t count);
// True when the asset had a tag list, which is now empty.
bool Tags_ClearAsset(int32_t index, int32_t type);
// The asset's list, null when it has none.
const STagList* Tags_GetAssetTags(int32_t index, int32_t type);
// `all`: every given tag (none at all is true, an unknown one false); otherwise any of them.
bool Tags_AssetHasTags(int32_t index, int32_t type, const char** tags, int32_t count, bool all);
// The names (Asset_GetNameByType) of the assets that carry any of the tags, each once, in
// the table's storage order; assets without a name are left out.
std::vector<const char*> Tags_GetAssets(const char** tags, int32_t count);
// The indices of the assets of that type (-1: any type) that carry any of the tags.
std::vector<int32_t> Tags_GetAssetIds(const char** tags, int32_t type, int32_t count);
void Tags_Free();
