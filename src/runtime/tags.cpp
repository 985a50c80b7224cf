// tags.cpp: see tags.h. An asset's key is (type << 24) | (index & 0xFFFFFF), so the type
// travels as 8 bits. The TAGS chunk is outside input: its counts are checked against the
// payload, its asset records must lie inside it and every string reference inside the file;
// a chunk that fails a check leaves no tags at all.
#include "runtime/tags.h"

#include "platform/console.h"
#include "platform/hash_map.h"
#include "runtime/game_file.h"
#include "runtime/resource_builtins.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using CTagNameMap = CHashMap<const char*, const char*, SHashString>;
using CAssetTagMap = CHashMap<int32_t, STagList*, SHashInt>;

constexpr uint32_t kTagsVersion = 1;
constexpr int kTableCapacity = 8;

// Key and value are the same pointer. The map turns equal text from different places into one
// address, and the code below relies on that when it compares tags by address.
CTagNameMap* g_TagNames = nullptr;   // text -> canonical text
CAssetTagMap* g_AssetTags = nullptr; // asset key -> its list (owned)
// Texts that games added at run time; the canonical copies of texts the image lacks.
std::vector<std::unique_ptr<char[]>> g_OwnedTexts;

void DeleteTagList(int32_t key, STagList* list)
{
    delete list;
}

CTagNameMap& TagNames()
{
    if (g_TagNames == nullptr) g_TagNames = new CTagNameMap(kTableCapacity);
    return *g_TagNames;
}

// The deleter is set as soon as the map is made, before a list can go in, because the lists are
// handed over as raw pointers.
CAssetTagMap& AssetTags()
{
    if (g_AssetTags == nullptr) {
        g_AssetTags = new CAssetTagMap(kTableCapacity);
        g_AssetTags->SetDeleter(DeleteTagList);
    }
    return *g_AssetTags;
}

// Index 5 of type 1 gives 0x01000005. Index bits above the low 24 are dropped, so callers that
// change tags turn away negative indices first.
int32_t AssetKey(int32_t index, int32_t type)
{
    return int32_t(uint32_t(uint8_t(type)) << 24 | (uint32_t(index) & 0xFFFFFFu));
}

int32_t KeyIndex(int32_t key)
{
    return int32_t(uint32_t(key) & 0xFFFFFFu);
}

// The shift is done unsigned so that a type of 128 or more, which makes the key negative, still
// comes back as 128 to 255.
int32_t KeyType(int32_t key)
{
    return int32_t(uint32_t(key) >> 24);
}

STagList* FindList(int32_t index, int32_t type)
{
    STagList** list = AssetTags().Find(AssetKey(index, type));
    return list != nullptr ? *list : nullptr;
}

const char* Canonical(const char* text)
{
    const char** canonical = TagNames().Find(text);
    return canonical != nullptr ? *canonical : nullptr;
}

// Each text has its own heap block, so growth of g_OwnedTexts moves only the owning pointers and
// the addresses held in the maps and lists stay valid.
const char* AddText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    g_OwnedTexts.push_back(std::make_unique<char[]>(size));
    char* copy = g_OwnedTexts.back().get();
    std::memcpy(copy, text, size);
    TagNames().Insert(copy, copy);
    return copy;
}

// Compares addresses, not characters: `tag` must already have gone through Canonical or
// Tags_Intern, or an equal text is missed.
bool Holds(const STagList& list, const char* tag)
{
    return std::find(list.tags.begin(), list.tags.end(), tag) != list.tags.end();
}

bool HoldsAny(const STagList& list, const char* const* tags, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (Holds(list, tags[i])) return true;
    return false;
}

// The texts of `count` string references at `at`; false for a reference outside the file
// or one that names no text.
bool ReadTexts(const uint8_t* at, uint32_t count, std::vector<const char*>* texts)
{
    texts->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        if (!GameFile_String(GameFile_U32(at + 4 * uint64_t(i)), &text) || text == nullptr) return false;
        (*texts)[i] = text;
    }
    return true;
}

bool Reject(const char* why)
{
    g_DebugConsole->Output("Malformed TAGS chunk: %s; the game has no tags\n", why);
    Tags_Free();
    return false;
}

// The record of one asset at file offset `offset`, which must lie inside the payload.
bool ReadAssetRecord(const uint8_t* fileStart, uint64_t offset, uint64_t payloadStart, uint64_t payloadEnd)
{
    // The 8 bytes are the asset key and the tag count, which must be inside before either is read.
    // The sums are 64-bit, so a huge count cannot wrap past the next check; a count of 3 needs 20
    // bytes.
    if (offset < payloadStart || offset + 8 > payloadEnd) return false;
    const uint8_t* record = fileStart + offset;
    const uint32_t count = GameFile_U32(record + 4);
    if (offset + 8 + 4 * uint64_t(count) > payloadEnd) return false;
    auto list = std::make_unique<STagList>();
    if (!ReadTexts(record + 8, count, &list->tags)) return false;
    // Keep the invariant even for a file whose record texts are not the names' own texts.
    for (const char*& tag : list->tags) {
        // A text that the name table lacks becomes canonical itself, so later records with the
        // same text share its address.
        const char* canonical = Canonical(tag);
        if (canonical == nullptr) TagNames().Insert(tag, tag);
        tag = canonical != nullptr ? canonical : tag;
    }
    AssetTags().Insert(GameFile_I32(record), list.release());
    return true;
}

// Calls visit(index, type) for every asset that carries any of the tags, in the table's
// storage order.
template <typename Visit>
void ForEachTaggedAsset(const char** tags, int32_t count, Visit visit)
{
    // Interning rewrites the caller's array in place and drops unknown tags; if none is left,
    // nothing can match and the table is not walked.
    count = Tags_Intern(tags, count, false);
    if (count == 0) return;
    CAssetTagMap& assets = AssetTags();
    for (int slot = 0; slot < assets.Capacity(); ++slot) {
        if (!assets.IsUsed(slot)) continue;
        const auto& entry = assets.Slot(slot);
        // An asset is visited once even if it carries several of the tags.
        if (HoldsAny(*entry.value, tags, count)) visit(KeyIndex(entry.key), KeyType(entry.key));
    }
}

} // namespace

bool TAGS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // Old tags go first, so a chunk with an unknown version also leaves none.
    Tags_Free();
    if (length < 8) return Reject("it is shorter than its header");
    const uint32_t version = GameFile_U32(payload);
    if (version != kTagsVersion) {
        g_OutputConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", int(version), int(kTagsVersion));
        return false;
    }
    const uint32_t tagCount = GameFile_U32(payload + 4);
    // The 12 bytes are the version, the tag count and the asset count that follows the names. With
    // 2 tags the chunk needs at least 20 bytes, which makes the read of the asset count below
    // valid.
    if (12 + 4 * uint64_t(tagCount) > length) return Reject("its tag count runs past its end");
    std::vector<const char*> names;
    if (!ReadTexts(payload + 8, tagCount, &names)) return Reject("a tag name lies outside the file");
    for (const char* name : names)
        TagNames().Insert(name, name);
    const uint8_t* assets = payload + 8 + 4 * uint64_t(tagCount);
    const uint32_t assetCount = GameFile_U32(assets);
    if (12 + 4 * uint64_t(tagCount) + 4 * uint64_t(assetCount) > length)
        return Reject("its asset count runs past its end");
    // Asset offsets count from the start of the file, so the payload's bounds are turned into file
    // offsets to compare with them.
    const uint64_t payloadStart = uint64_t(payload - fileStart);
    for (uint32_t i = 0; i < assetCount; ++i) {
        const uint64_t offset = GameFile_U32(assets + 4 + 4 * uint64_t(i));
        if (!ReadAssetRecord(fileStart, offset, payloadStart, payloadStart + length))
            return Reject("an asset record lies outside it");
    }
    return true;
}

// Replaces each tag by its canonical pointer and packs the known ones to the front. With `add`
// false and only "a" and "b" known, {"a", "x", "b"} becomes {"a", "b"} and 2 is returned; entries
// past the result are stale. `add` never creates an empty tag.
int32_t Tags_Intern(const char** tags, int32_t count, bool add)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* canonical = Canonical(tags[i]);
        if (canonical == nullptr && add && tags[i][0] != '\0') canonical = AddText(tags[i]);
        if (canonical != nullptr) tags[kept++] = canonical;
    }
    return kept;
}

bool Tags_AddToAsset(int32_t index, int32_t type, const char** tags, int32_t count)
{
    if (index < 0) return false;
    count = Tags_Intern(tags, count, true);
    STagList* list = FindList(index, type);
    if (list == nullptr) {
        list = new STagList();
        AssetTags().Insert(AssetKey(index, type), list);
    }
    list->tags.reserve(list->tags.size() + size_t(count));
    bool added = false;
    for (int32_t i = 0; i < count; ++i) {
        // The list grows during the loop, so a tag given twice in one call is also added once.
        if (Holds(*list, tags[i])) continue;
        list->tags.push_back(tags[i]);
        added = true;
    }
    return added;
}

bool Tags_RemoveFromAsset(int32_t index, int32_t type, const char** tags, int32_t count)
{
    STagList* list = index >= 0 ? FindList(index, type) : nullptr;
    if (list == nullptr) return false;
    // Unknown tags are not added here, since no asset can carry them.
    count = Tags_Intern(tags, count, false);
    bool removed = false;
    for (int32_t i = 0; i < count; ++i) {
        // The last tag fills the gap, so order is not kept: removing "a" from a, b, c leaves c, b.
        auto found = std::find(list->tags.begin(), list->tags.end(), tags[i]);
        if (found == list->tags.end()) continue;
        *found = list->tags.back();
        list->tags.pop_back();
        removed = true;
    }
    return removed;
}

// The emptied list stays in the table: the result is true even if it held nothing, and
// Tags_GetAssetTags then returns an empty list, not null.
bool Tags_ClearAsset(int32_t index, int32_t type)
{
    STagList* list = index >= 0 ? FindList(index, type) : nullptr;
    if (list == nullptr) return false;
    list->tags.clear();
    return true;
}

const STagList* Tags_GetAssetTags(int32_t index, int32_t type)
{
    return FindList(index, type);
}

bool Tags_AssetHasTags(int32_t index, int32_t type, const char** tags, int32_t count, bool all)
{
    const STagList* list = FindList(index, type);
    if (list == nullptr) return false;
    const int32_t known = Tags_Intern(tags, count, false);
    if (!all) return HoldsAny(*list, tags, known);
    // A tag that is not in the name table is on no asset, so one dropped by interning already
    // means that not all are present.
    if (known < count) return false;
    for (int32_t i = 0; i < known; ++i)
        if (!Holds(*list, tags[i])) return false;
    return true;
}

std::vector<const char*> Tags_GetAssets(const char** tags, int32_t count)
{
    std::vector<const char*> names;
    ForEachTaggedAsset(tags, count, [&names](int32_t index, int32_t type) {
        const char* name = Asset_GetNameByType(index, type);
        if (name != nullptr) names.push_back(name);
    });
    return names;
}

// A type of -1 takes every type. The ids carry no type, so index 3 of two types appears as 3
// twice.
std::vector<int32_t> Tags_GetAssetIds(const char** tags, int32_t type, int32_t count)
{
    std::vector<int32_t> ids;
    ForEachTaggedAsset(tags, count, [&ids, type](int32_t index, int32_t assetType) {
        if (type == -1 || assetType == type) ids.push_back(index);
    });
    return ids;
}

// The maps go before the owned texts they point into. Both pointers return to null, so the next
// use builds empty maps; tag pointers and lists obtained earlier are invalid from here on.
void Tags_Free()
{
    delete g_AssetTags;
    g_AssetTags = nullptr;
    delete g_TagNames;
    g_TagNames = nullptr;
    g_OwnedTexts.clear();
}
