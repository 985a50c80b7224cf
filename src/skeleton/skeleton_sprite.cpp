// skeleton_sprite.cpp: see skeleton_sprite.h.
#include "skeleton/skeleton_sprite.h"

#include "draw/sprite.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_clipping.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_json.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_scramble.h"
#include "skeleton/skeleton_textures.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// Turns JSON and atlas texts into one CSkeletonAssets block and answers queries on the finished
// record. The block and file loaders first settle the pending texture list, because atlas pages
// take their textures while the atlas is being created. The atlas is made next, then the reader
// over it, then the skeleton data. A load that fails still returns a record: IsValid is false and
// m_loadError holds the parser's reason where there was one.
CInstance* g_SkeletonContextInstance = nullptr;

namespace {

// Empty until the first report, then the latest one; a later successful load does not clear it.
std::string g_LastError;

uint32_t ReadU32(const uint8_t* at)
{
    // Assembled low byte first, so `at` needs no alignment and the host's byte order does not
    // matter: 2C 01 00 00 gives 300.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The two stored texts restored into terminated copies.
struct SRestoredTexts
{
    // The atlas text starts right at the end of the JSON, with no separator: lengths 5 and 3 take
    // bytes 0 to 4 and 5 to 7.
    SRestoredTexts(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength)
        : json(texts, texts + jsonLength), atlas(texts + jsonLength, texts + jsonLength + atlasLength)
    {
        // Each text gets its own call, since the key starts again from the seed for the atlas.
        SkeletonSprite_Descramble(json.data(), jsonLength);
        SkeletonSprite_Descramble(atlas.data(), atlasLength);
        // The terminator goes on after restoring, which would otherwise change it; the lengths
        // handed to the parsers do not count it.
        json.push_back(0);
        atlas.push_back(0);
    }
    const char* Json() const { return reinterpret_cast<const char*>(json.data()); }
    const char* Atlas() const { return reinterpret_cast<const char*>(atlas.data()); }

    std::vector<uint8_t> json, atlas;
};

// A file of the save area or the bundle, freed with the holder.
struct SFileText
{
    explicit SFileText(const std::string& name)
    {
        bytes = LoadSave_ReadSaveOrBundleFile(name.c_str(), &size);
    }
    ~SFileText() { MemoryManager::Free(bytes); }
    // A copy would free the same buffer a second time.
    SFileText(const SFileText&) = delete;
    SFileText& operator=(const SFileText&) = delete;
    const char* Text() const { return reinterpret_cast<const char*>(bytes); }

    uint8_t* bytes = nullptr;
    int size = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The shared block

CSkeletonAssets::~CSkeletonAssets()
{
    // Taken down in the reverse of the order of loading: the data, the reader that made it, then
    // the atlas the reader was created over.
    SkSkeletonData_Dispose(m_data);
    SkSkeletonJson_Dispose(m_json);
    // Must live across the atlas's disposal, as SkAtlasPage_DisposeTexture frees a texture only
    // while such a scope is open.
    CAtlasTextureRelease release;
    SkAtlas_Dispose(m_atlas);
}

void CSkeletonAssets::Release()
{
    // The count starts at 1 for the creator, so a block retained twice goes at the third Release.
    // The caller must not touch the block afterwards.
    if (--m_holders == 0) delete this;
}

// ---------------------------------------------------------------------------------------------
// Loading

void CSkeletonSprite::Build(const char* json, uint32_t jsonLength, const char* atlas, uint32_t atlasLength,
                            const char* folder)
{
    // The sprite is the block's first holder, so there is no Retain here. Expects a record that
    // has no block yet.
    m_assets = new CSkeletonAssets();
    m_assets->m_atlas = SkAtlas_Create(atlas, atlasLength, folder, &m_loadError);
    if (m_assets->m_atlas == nullptr) return;
    m_assets->m_json = SkSkeletonJson_Create(m_assets->m_atlas);
    m_assets->m_data = SkSkeletonJson_ReadSkeletonData(m_assets->m_json, json, jsonLength);
    // Copied into the record, so the reason outlives the reader.
    if (m_assets->m_data == nullptr) m_loadError = m_assets->m_json->error;
}

CSkeletonSprite* CSkeletonSprite::LoadFromTexts(const char* json, uint32_t jsonLength, const char* atlas,
                                                uint32_t atlasLength, const char* folder)
{
    // The result is never null, even after a failed load; the caller owns it and has to ask
    // IsValid.
    auto* sprite = new CSkeletonSprite();
    sprite->Build(json, jsonLength, atlas, atlasLength, folder);
    return sprite;
}

CSkeletonSprite* CSkeletonSprite::LoadFromData(const uint8_t* texts, uint32_t jsonLength,
                                               uint32_t atlasLength, uint32_t textureCount)
{
    // Entries left from an earlier load would otherwise go to this atlas's first pages.
    PendingAtlasTextures_Clear();
    const uint8_t* next = texts + jsonLength + atlasLength;
    for (uint32_t i = 0; i < textureCount; i++) {
        // An entry is a 12-byte header (width at 0, height at 4, length at 8) followed by its
        // bytes, so a length of 500 moves `next` on by 512.
        const uint32_t length = ReadU32(next + 8);
        PendingAtlasTextures_Add(next + 12, length, ReadU32(next), ReadU32(next + 4));
        // Added in 64 bits, so a length near the 32-bit limit does not wrap.
        next += 12 + uint64_t(length);
    }
    const SRestoredTexts restored(texts, jsonLength, atlasLength);
    return LoadFromTexts(restored.Json(), jsonLength, restored.Atlas(), atlasLength, "");
}

CSkeletonSprite* CSkeletonSprite::LoadFromDataSingleTexture(const uint8_t* texts, uint32_t jsonLength,
                                                            uint32_t atlasLength, uint32_t textureLength,
                                                            uint32_t textureWidth, uint32_t textureHeight)
{
    PendingAtlasTextures_Clear();
    // Size and length come from the caller, not from an entry header; with one entry pending, each
    // page gets a texture of this image.
    PendingAtlasTextures_Add(texts + jsonLength + atlasLength, textureLength, textureWidth, textureHeight);
    const SRestoredTexts restored(texts, jsonLength, atlasLength);
    return LoadFromTexts(restored.Json(), jsonLength, restored.Atlas(), atlasLength, "");
}

CSkeletonSprite* CSkeletonSprite::LoadFromFile(const char* name)
{
    const size_t length = std::strlen(name);
    // Ends just behind the last slash of either kind, or at 0 without one: "units/hero.v2.json"
    // gives 6, so the folder is "units/".
    size_t folderEnd = length;
    while (folderEnd > 0 && name[folderEnd - 1] != '/' && name[folderEnd - 1] != '\\')
        folderEnd--;
    // Searched only in the file name, so a dot in a folder name cuts nothing off. In
    // "units/hero.v2.json" the last dot is at 13, and 13 - 6 leaves the 7 characters "hero.v2".
    const char* dot = std::strrchr(name + folderEnd, '.');
    const std::string folder(name, folderEnd);
    const std::string base(name + folderEnd,
                           dot != nullptr ? size_t(dot - name) - folderEnd : length - folderEnd);
    // With nothing pending, the pages read their own image files.
    PendingAtlasTextures_Clear();
    auto* sprite = new CSkeletonSprite();
    sprite->LoadFiles((folder + base + ".atlas").c_str(), (folder + base + ".json").c_str(), folder.c_str());
    return sprite;
}

void CSkeletonSprite::LoadFiles(const char* atlasPath, const char* jsonPath, const char* folder)
{
    const SFileText atlas(atlasPath), json(jsonPath);
    // With either file missing no block is made, and m_loadError stays empty.
    if (atlas.bytes == nullptr || json.bytes == nullptr) return;
    m_assets = new CSkeletonAssets();
    m_assets->m_atlas = SkAtlas_Create(atlas.Text(), size_t(atlas.size), folder, &m_loadError);
    if (m_assets->m_atlas == nullptr) {
        g_DebugConsole->Output("Error: %s\n", m_loadError.c_str());
        return;
    }
    const SkAtlas& pages = *m_assets->m_atlas;
    if (!pages.regions.empty()) {
        const SkAtlasRegion& region = *pages.regions[0];
        g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", region.name.c_str(), region.x,
                               region.y);
    }
    if (!pages.pages.empty()) {
        const SkAtlasPage& page = *pages.pages[0];
        g_DebugConsole->Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width,
                               page.height);
    }
    m_assets->m_json = SkSkeletonJson_Create(m_assets->m_atlas);
    m_assets->m_data = SkSkeletonJson_ReadSkeletonData(m_assets->m_json, json.Text(), size_t(json.size));
    if (m_assets->m_data == nullptr) {
        m_loadError = m_assets->m_json->error;
        g_DebugConsole->Output("Error: %s\n", m_loadError.c_str());
        return;
    }
    if (const SkSkin* skin = m_assets->m_data->defaultSkin)
        g_DebugConsole->Output("Default skin name: %s\n", skin->name.c_str());
}

// ---------------------------------------------------------------------------------------------
// The record

bool CSkeletonSprite::IsValid() const
{
    // A load that stopped half way keeps its block with the parts made so far, so each part is
    // tested.
    return m_assets != nullptr && m_assets->m_json != nullptr && m_assets->m_data != nullptr &&
           m_assets->m_atlas != nullptr;
}

void CSkeletonSprite::Free()
{
    // Gives up only this record's hold; a skeleton state that retained the block keeps the data
    // alive.
    if (m_assets != nullptr) m_assets->Release();
    m_assets = nullptr;
    SkSkeletonClipping_Dispose(m_clipper);
    m_clipper = nullptr;
}

SkSkeletonData* CSkeletonSprite::SkeletonData() const
{
    return m_assets != nullptr ? m_assets->m_data : nullptr;
}

int CSkeletonSprite::GetAtlasPageCount() const
{
    return m_assets != nullptr && m_assets->m_atlas != nullptr ? int(m_assets->m_atlas->pages.size()) : 0;
}

int CSkeletonSprite::GetAtlasPageTexture(int page) const
{
    const int count = GetAtlasPageCount();
    // A count above 0 also proves that the block and its atlas exist, which the last line relies
    // on.
    if (count == 0) return -1;
    const int n = page <= 0 || page >= count ? 0 : page;
    return m_assets->m_atlas->pages[size_t(n)]->texture;
}

void SkeletonSprite_Descramble(uint8_t* text, uint32_t length)
{
    // The key depends only on the position, not on the text, so restoring has to start at the
    // first byte. The subtraction wraps within a byte: 3 - 5 gives 254.
    uint8_t key = kSkeletonScrambleSeed;
    for (uint32_t i = 0; i < length; i++) {
        text[i] = uint8_t(text[i] - key);
        key = SkeletonScramble_NextKey(key);
    }
}

void SkeletonSprite_ReportLoadError(const char* sprite, const char* reason)
{
    static const std::string bang(77, '!');
    g_OutputConsole->Output("%s\n%s\n", bang.c_str(), bang.c_str());
    g_LastError = std::string("Spine Error Detected: ") + (sprite != nullptr ? sprite : "") + " - " +
                  (reason != nullptr ? reason : "") + "\n";
    // Printed through "%s", so a percent sign in a sprite name is not read as a format.
    g_OutputConsole->Output("%s", g_LastError.c_str());
    g_OutputConsole->Output("%s\n%s\n", bang.c_str(), bang.c_str());
}

const std::string& SkeletonSprite_LastError()
{
    // A reference to the live text: the next report changes it, so copy it to keep it.
    return g_LastError;
}

int32_t SkeletonSprite_DefaultFrameCount(const CSprite* sprite)
{
    const SkSkeletonData* data = sprite->m_skeleton != nullptr ? sprite->m_skeleton->SkeletonData() : nullptr;
    if (data == nullptr) return 1;
    if (data->animations.empty()) return 0;
    // What a fresh state shows on track 0: its first animation, in the sprite's frames.
    const float frames = Skeleton_FramesOf(data->animations[0].duration, sprite);
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(frames > 0.0f)) return 0;
    // float(INT32_MAX) rounds up to 2147483648, so whatever passes this test fits the cast, which
    // drops the fraction: 29.9 gives 29.
    return frames >= float(INT32_MAX) ? INT32_MAX : int32_t(frames);
}

int Sprite_GetAtlasPageCount(int sprite)
{
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->m_type == kSpriteSkeleton && s->m_skeleton != nullptr
               ? s->m_skeleton->GetAtlasPageCount()
               : 0;
}

int Sprite_GetAtlasPageTexture(int sprite, int page)
{
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->m_type == kSpriteSkeleton && s->m_skeleton != nullptr
               ? s->m_skeleton->GetAtlasPageTexture(page)
               : -1;
}
