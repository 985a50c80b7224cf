// sprite_runtime.cpp: sprites made while the game runs: loading image files and strips,
// copies, merges, frames from surfaces, alpha from another sprite and frames for saving.
// Every change of bitmaps ends with textures and owned frame entries rebuilt, so the sprite
// can be drawn at once.
#include "draw/nine_slice.h"
#include "draw/primitives.h"
#include "draw/sprite.h"
#include "draw/sprite_url_load.h"
#include "gfx/bitmap32.h"
#include "gfx/image_gif.h"
#include "gfx/image_jpeg.h"
#include "gfx/image_png.h"
#include "gfx/render_target.h"
#include "gfx/surface.h"
#include "gfx/tbitmap.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "skeleton/skeleton_sprite.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>

namespace {

bool IsUrl(const char* path)
{
    return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0;
}

// Longer than 4 characters and ending in ".json" (letter case ignored).
bool IsSkeletonFile(const char* path)
{
    const size_t length = std::strlen(path);
    // The length test keeps path + length - 5 from pointing before the text. The shortest match is
    // ".json" itself, where it points at the first character.
    return length > 4 && strcasecmp(path + length - 5, ".json") == 0;
}

// The extension from the last '.' is ".kvs", letter case ignored.
bool IsVectorFile(const char* path)
{
    // The last dot may sit in a folder name: "a.kvs/b" yields ".kvs/b", which does not compare
    // equal, so such a path is not taken for a vector file.
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr && strcasecmp(dot, ".kvs") == 0;
}

bool FileExists(const char* path)
{
    return LoadSave_SaveFileExists(path) || LoadSave_BundleFileExists(path);
}

// R, G, B, A pixels as a 32-bit TBitmap (owned by the caller).
std::unique_ptr<TBitmap> BitmapOfPixels(const uint8_t* pixels, int32_t width, int32_t height)
{
    // The loader is freed on return, while the bitmap it made passes to the caller through the
    // returned pointer.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels, width, height));
    return std::unique_ptr<TBitmap>(loader->MakeTBitmap(0));
}

// k, the factor by which a page was scaled down, is at least 1 so that an entry whose crop
// is smaller than its page rectangle cannot divide by zero.
int32_t PageScale(const TexturePageEntry* entry)
{
    // Integer division: a crop 128 wide stored 64 wide gives 2, while a crop of 40 in a rectangle
    // of 64 gives 0, which is raised to 1 below. A stored width of 0 skips the division.
    const int32_t k = entry->sourceWidth > 0 ? entry->cropWidth / entry->sourceWidth : 1;
    return std::max(k, 1);
}

// Pixel changes need bitmaps on both sides; false after raising for the side without.
bool BothHaveBitmaps(const char* name, const CSprite* destination, const CSprite* source)
{
    // The destination is tested first, so it is the one named when both lack bitmaps. Frames that
    // exist just as texture page entries do not count; Sprite_Duplicate reads such frames back
    // into m_bitmaps, which is why the message asks for a duplicate.
    for (const auto& [sprite, side] : {std::pair{destination, "destination"}, std::pair{source, "source"}}) {
        if (sprite->m_bitmaps.empty()) {
            KVError("%s() requires the %s sprite to have been duplicated", name, side);
            return false;
        }
    }
    return true;
}

} // namespace

// Call this once m_bitmaps, m_numFrames, m_width and m_height agree. Textures are made before the
// frame entries, the same order that CopyFrom, SetAlphaFromSprite and Sprite_Duplicate keep.
void CSprite::RebuildFrames()
{
    CreateTextures();
    BuildFrameEntries();
    RecalcBoundingBox();
    BuildMasksFromBitmaps();
}

// Name and index are not copied, because they belong to the table slot; Sprite_Assign and
// Sprite_Duplicate call Sprite_Publish afterwards to set them. The bounding box is taken over from
// the source, so it is not recalculated here.
void CSprite::CopyFrom(const CSprite* source)
{
    // A sprite copied onto itself must stop here, since Clear would wipe the fields about to be
    // read. A null or non-bitmap source leaves this sprite as it was.
    if (source == nullptr || source->m_type != kSpriteBitmap || source == this) return;
    Clear();
    m_width = source->m_width;
    m_height = source->m_height;
    m_bboxLeft = source->m_bboxLeft;
    m_bboxTop = source->m_bboxTop;
    m_bboxRight = source->m_bboxRight;
    m_bboxBottom = source->m_bboxBottom;
    m_transparent = source->m_transparent;
    m_smooth = source->m_smooth;
    m_preload = source->m_preload;
    m_bboxMode = source->m_bboxMode;
    m_useMask = source->m_useMask;
    m_xOrigin = source->m_xOrigin;
    m_yOrigin = source->m_yOrigin;
    m_numFrames = source->m_numFrames;
    m_radius = source->m_radius;
    // Entries the source does not own are shared by pointer. Entries it does own are not shared,
    // since they go when the source goes; line by line below, this sprite builds its own instead.
    if (!source->m_frames.empty() && !source->m_framesOwned) m_frames = source->m_frames;
    for (const CBitmap32* bitmap : source->m_bitmaps)
        m_bitmaps.push_back(new CBitmap32(*bitmap));
    CreateTextures();
    // The exact opposite of the sharing condition above: building entries here as well would
    // replace the shared ones.
    if (source->m_frames.empty() || source->m_framesOwned) BuildFrameEntries();
    BuildMasksFromBitmaps();
    // The nine-slice data is copied field by field into a new object, so that the two sprites can
    // change theirs independently. It is marked dirty because nothing derived from the source's
    // object comes along.
    if (const CNineSliceData* from = source->m_nineSlice; from != nullptr) {
        auto* copy = new CNineSliceData();
        copy->m_left = from->m_left;
        copy->m_top = from->m_top;
        copy->m_right = from->m_right;
        copy->m_bottom = from->m_bottom;
        copy->m_enabled = from->m_enabled;
        std::copy(std::begin(from->m_tileMode), std::end(from->m_tileMode), std::begin(copy->m_tileMode));
        copy->m_dirty = true;
        SetNineSliceData(copy);
    }
}

// Rebuilds m_bitmaps from the texture pages, one bitmap per frame at the page's resolution. It
// works on a separate list and swaps it in at the end, so a failure on a later frame leaves the
// sprite's existing bitmaps untouched.
bool CSprite::ReadBackFrames()
{
    if (m_type != kSpriteBitmap || m_frames.empty()) return false;
    std::vector<CBitmap32*> read;
    // Frees the bitmaps gathered so far and returns false, so that a failing step can leave with
    // one statement.
    auto fail = [&read] {
        for (CBitmap32* bitmap : read)
            delete bitmap;
        return false;
    };
    for (const TexturePageEntry* entry : m_frames) {
        if (entry == nullptr) return fail();
        // The page is requested before its device texture is fetched, and a texture that is still
        // null afterwards fails the whole read.
        Texture_GetForDraw(entry->textureId, false, true, true, false);
        D3DTexture* texture = Texture_GetDeviceTexture(entry->textureId);
        if (texture == nullptr) return fail();
        uint8_t* pixels =
            GR_D3D_ReadTextureRegion(texture, entry->sourceX, entry->sourceY, entry->sourceWidth, entry->sourceHeight);
        if (pixels == nullptr) return fail();
        const int32_t k = PageScale(entry);
        // The bitmap has the frame's full size before trimming, divided by the page scale. With a
        // crop of 100 stored in 50, k is 2; an untrimmed width of 120 then gives 60, and an
        // xOffset of 10 becomes column 5.
        auto* bitmap = new CBitmap32(entry->untrimmedWidth / k, entry->untrimmedHeight / k, 0u);
        const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
        // The trimmed margin is not covered by the copy below, so the whole bitmap starts as zero,
        // which is fully transparent.
        std::memset(bitmap->GetData(), 0, size_t(w) * size_t(h) * 4);
        const int x0 = entry->xOffset / k, y0 = entry->yOffset / k;
        for (int y = 0; y < entry->sourceHeight; y++) {
            // Rows and, below, columns that fall outside the bitmap are skipped. The divisions by
            // k round down, so the stored rectangle can reach past the edge: an untrimmed width of
            // 101 at k = 2 gives 50 columns, while the page may hold 51.
            if (y0 + y < 0 || y0 + y >= h) continue;
            for (int x = 0; x < entry->sourceWidth; x++) {
                if (x0 + x < 0 || x0 + x >= w) continue;
                // The destination is counted in whole pixels and the source in bytes, hence the
                // factor of 4 on the source side alone.
                std::memcpy(bitmap->GetData() + size_t(y0 + y) * w + (x0 + x),
                            pixels + (size_t(y) * entry->sourceWidth + x) * 4, 4);
            }
        }
        MemoryManager::Free(pixels);
        read.push_back(bitmap);
    }
    // From here nothing can fail, so the old bitmaps can be given up.
    for (CBitmap32* bitmap : m_bitmaps)
        delete bitmap;
    m_bitmaps = std::move(read);
    return true;
}

// The first frame sets the sprite's size and later frames are stretched to it: adding a 100x50
// surface to a 64x64 sprite stores a 64x64 frame. The sprite keeps its own bitmap built from the
// pixels, and does not take over the IBitmap.
void CSprite::AddFromSurface(IBitmap* pixels, bool removeBack, bool smooth, bool exact)
{
    auto* frame = new CBitmap32(pixels, removeBack, smooth, exact);
    if (m_numFrames == 0) {
        m_width = frame->GetWidth();
        m_height = frame->GetHeight();
    }
    frame->Stretch(m_width, m_height);
    m_bitmaps.push_back(frame);
    m_numFrames++;
    RebuildFrames();
}

void CSprite::Merge(const CSprite* source)
{
    if (m_numFrames == 0) {
        m_width = source->m_width;
        m_height = source->m_height;
    }
    if (!BothHaveBitmaps("sprite_merge", this, source)) return;
    // A sprite merged with itself appends a copy of the frames it had.
    const std::vector<CBitmap32*> from = source->m_bitmaps;
    // Looping over the copied list matters when source is this sprite: push_back may move the
    // vector's storage, and the loop would also run on into the frames it had just added.
    for (const CBitmap32* bitmap : from) {
        auto* copy = new CBitmap32(*bitmap);
        copy->Stretch(m_width, m_height);
        m_bitmaps.push_back(copy);
    }
    m_numFrames += source->m_numFrames;
    RebuildFrames();
}

// The two sprites may differ in frame count, because the source frames repeat. A source without
// frames is ignored without an error. Unlike Merge, this leaves the bounding box and the masks as
// they were.
void CSprite::SetAlphaFromSprite(const CSprite* source)
{
    if (source->m_numFrames == 0) return;
    if (!BothHaveBitmaps("sprite_set_alpha_from_sprite", this, source)) return;
    // With 5 frames here and 2 in the source, the alpha comes from source frames 0, 1, 0, 1, 0.
    // BothHaveBitmaps has ruled out an empty source list, so the remainder never divides by zero.
    for (size_t i = 0; i < m_bitmaps.size(); i++)
        m_bitmaps[i]->SetAlphaFromBitmap(source->m_bitmaps[i % source->m_bitmaps.size()]);
    CreateTextures();
    BuildFrameEntries();
}

// Turns the sprite into a single frame made from the pixels, dropping what it held before.
// Sprite_CreateCircle uses it on a sprite already in the table, so the slot's identity has to
// survive.
void CSprite::CreateFromBitmap(IBitmap* pixels, bool useMask, bool transparent, bool smooth, bool preload,
                               int32_t xOrigin, int32_t yOrigin, bool exact)
{
    // Name and index are held across Clear and put back, so the caller need not publish the sprite
    // again.
    const char* name = m_name;
    const int32_t index = m_index;
    Clear();
    m_name = name;
    m_index = index;
    auto* frame = new CBitmap32(pixels, transparent, smooth, exact);
    m_numFrames = 1;
    m_width = frame->GetWidth();
    m_height = frame->GetHeight();
    m_bboxMode = 0;
    m_useMask = useMask;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    m_bitmaps.push_back(frame);
    RebuildFrames();
}

// Returns a new copy that the caller must delete. The result is null for other sprite types, for n
// out of range, and for a frame without a bitmap, such as one that exists just on a texture page.
CBitmap32* CSprite::Save(int32_t n) const
{
    if (m_type != kSpriteBitmap || n < 0 || n >= m_numFrames || size_t(n) >= m_bitmaps.size()) return nullptr;
    return new CBitmap32(*m_bitmaps[size_t(n)]);
}

// Fills m_bitmaps from frames laid side by side, but builds no textures, entries or masks;
// LoadFromImageData does that through RebuildFrames.
void CSprite::LoadStrip(const uint8_t* pixels, int32_t width, int32_t height, bool removeBack, bool smooth,
                        int32_t frames)
{
    Clear();
    m_transparent = removeBack;
    m_smooth = smooth;
    m_numFrames = frames;
    if (pixels == nullptr) {
        g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    // Zero or a negative count means one frame, which also keeps the division below valid.
    frames = std::max(frames, 1);
    m_numFrames = frames;
    // Columns left over by the division are dropped: 100 pixels in 3 frames gives frames 33 wide,
    // at columns 0, 33 and 66, and column 99 is unused.
    m_width = width / frames;
    m_height = height;
    std::unique_ptr<TBitmap> image = BitmapOfPixels(pixels, width, height);
    const CBitmap32 strip(image.get(), removeBack, smooth, !removeBack);
    for (int32_t i = 0; i < frames; i++)
        m_bitmaps.push_back(new CBitmap32(strip, i * m_width, 0, m_width, m_height));
}

// The step shared by the decoders. The width test comes before LoadStrip, whose Clear would
// otherwise have emptied the sprite by the time the strip was refused.
bool CSprite::LoadFromImageData(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                                bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    // A strip too narrow to give every frame a column would make frames of no width.
    if (pixels != nullptr && width / std::max(frames, 1) < 1) return false;
    LoadStrip(pixels, width, height, removeBack, smooth, frames);
    m_bboxMode = 0;
    m_preload = true;
    m_useMask = precise;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    RebuildFrames();
    return true;
}

namespace {

using Decoder = uint8_t* (*)(const uint8_t* data, int size, int* width, int* height);

// Decodes with `decode` (pixels from the memory manager) into the sprite.
bool LoadDecoded(CSprite* sprite, Decoder decode, const uint8_t* bytes, int32_t length, int32_t frames, bool precise,
                 bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    int width = 0, height = 0;
    uint8_t* pixels = decode(bytes, length, &width, &height);
    // A failed decode stops at the null test, so width and height are read just after a successful
    // one. The pixels can be freed next, as the sprite's frames are CBitmap32 objects of its own.
    const bool ok = pixels != nullptr && sprite->LoadFromImageData(pixels, width, height, frames, precise,
                                                                   removeBack, smooth, xOrigin, yOrigin);
    MemoryManager::Free(pixels);
    return ok;
}

} // namespace

// A decoder of its own, so that no other image kept for the texture loader is touched.
bool CSprite::LoadPNGData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                          bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    PNGDecoder decoder;
    decoder.data = bytes;
    decoder.size = length;
    // ReadPNG's failure skips the load, and PNGDecoder_Free runs on both paths, so the decoder's
    // pixels do not leak.
    const bool ok = ReadPNG(&decoder) && LoadFromImageData(decoder.pixels, decoder.width, decoder.height, frames,
                                                           precise, removeBack, smooth, xOrigin, yOrigin);
    PNGDecoder_Free(&decoder);
    return ok;
}

bool CSprite::LoadJPEGData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                           bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    return LoadDecoded(this, ReadJPEG, bytes, length, frames, precise, removeBack, smooth, xOrigin, yOrigin);
}

bool CSprite::LoadGIFData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                          bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    return LoadDecoded(this, ReadGIF, bytes, length, frames, precise, removeBack, smooth, xOrigin, yOrigin);
}

// Picks the decoder by the leading bytes and not by the file name, so a PNG stored as "a.jpg"
// still loads. An unknown signature returns false with the sprite untouched.
bool CSprite::LoadImageData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                            bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    // The signature tests read up to 4 bytes, which this length makes available.
    if (bytes == nullptr || length < 4) return false;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return LoadJPEGData(bytes, length, frames, precise, removeBack, smooth, xOrigin, yOrigin);
    // The four characters are shared by both GIF versions, GIF87a and GIF89a.
    if (std::memcmp(bytes, "GIF8", 4) == 0)
        return LoadGIFData(bytes, length, frames, precise, removeBack, smooth, xOrigin, yOrigin);
    if (bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0)
        return LoadPNGData(bytes, length, frames, precise, removeBack, smooth, xOrigin, yOrigin);
    return false;
}

// For a skeleton, the frame count, flags and origin passed in are not used. A ".json" file that
// does not give a valid skeleton falls through to the image path, where its bytes must match an
// image signature.
bool CSprite::LoadFromFile(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                           int32_t xOrigin, int32_t yOrigin)
{
    if (IsSkeletonFile(name)) {
        CSkeletonSprite* skeleton = CSkeletonSprite::LoadFromFile(name);
        if (skeleton->IsValid()) {
            // Clear waits until the skeleton has proved valid, and comes before the assignments so
            // that it does not wipe them.
            Clear();
            m_skeleton = skeleton;
            m_numFrames = kSkeletonFrameCount;
            m_type = kSpriteSkeleton;
            return true;
        }
        delete skeleton;
    }
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveOrBundleFile(name, &size);
    if (data == nullptr) return false;
    const bool ok = LoadImageData(data, size, frames, precise, removeBack, smooth, xOrigin, yOrigin);
    MemoryManager::Free(data);
    return ok;
}

// The type changes just on success. A size below 0 is raised to 0 before the cast, since -1 as
// size_t would be an enormous length.
bool CSprite::LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin)
{
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveOrBundleFile(name, &size);
    if (data == nullptr) return false;
    const bool loaded = LoadVectorData(data, size_t(std::max(size, 0)), xOrigin, yOrigin);
    MemoryManager::Free(data);
    if (loaded) m_type = kSpriteVector;
    return loaded;
}

// Returns the new index, or -1 when nothing was loaded. The slot is appended first because both
// loading and downloading need a place to fill.
int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool removeBack, bool smooth, int32_t xOrigin,
                   int32_t yOrigin)
{
    if (path == nullptr) return -1;
    const int32_t index = Sprite_AppendSlot();
    if (IsUrl(path)) {
        // The options travel as bits: precise is 1, removeBack 2 and smooth 4, so precise with
        // smooth is 5.
        Sprite_StartDownload(index, path, frames, xOrigin, yOrigin,
                             int32_t(precise) | int32_t(removeBack) << 1 | int32_t(smooth) << 2);
        // A download is published at once, so the index and name are usable while the image is
        // still on its way.
        Sprite_Publish(index);
        return index;
    }
    CSprite* sprite = Sprite_Get(index);
    const bool loaded = FileExists(path) && (IsVectorFile(path)
                                                 ? sprite->LoadVectorFile(path, xOrigin, yOrigin)
                                                 : sprite->LoadFromFile(path, frames, precise, removeBack, smooth,
                                                                        xOrigin, yOrigin));
    if (!loaded) {
        // The slot has not been published yet, so no name map entry refers to it and it can be
        // removed from the end.
        Sprite_GiveUpLastSlot();
        return -1;
    }
    Sprite_Publish(index);
    return index;
}

// Keeps the index, so whatever refers to the sprite by number sees the new image. For a URL the
// result is false even though the download has been started, as no image has been loaded at that
// point.
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBack, bool smooth,
                    int32_t xOrigin, int32_t yOrigin)
{
    if (path == nullptr || index < 0 || index >= Sprite_Count()) return false;
    if (IsUrl(path)) {
        Sprite_FillSlot(index);
        Sprite_StartDownload(index, path, frames, xOrigin, yOrigin,
                             int32_t(precise) | int32_t(removeBack) << 1 | int32_t(smooth) << 2);
        return false;
    }
    // Tested before the slot is touched, so a missing file leaves the old sprite in place.
    if (!FileExists(path)) return false;
    CSprite* sprite = Sprite_FillSlot(index);
    const bool loaded = sprite->LoadFromFile(path, frames, precise, removeBack, smooth, xOrigin, yOrigin);
    // Publishing follows the load because a load clears the sprite, and name and index must be set
    // again.
    Sprite_Publish(index);
    Sprite_InvalidateInstanceBounds(index);
    return loaded;
}

// Gives the copy pixels of its own where possible, so that functions which need bitmaps work on
// it. When ReadBackFrames fails, the copy goes on sharing the source's frame entries.
int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Get(index);
    if (source == nullptr) return -1;
    // Appending may move the slot table, but the table holds pointers, so source stays valid.
    const int32_t copyIndex = Sprite_AddEmpty();
    CSprite* copy = Sprite_Get(copyIndex);
    copy->CopyFrom(source);
    if (copy->m_bitmaps.empty() && copy->ReadBackFrames()) {
        // The entries' values are kept because the list is emptied next, and their page scale is
        // still needed afterwards.
        std::vector<TexturePageEntry> remembered;
        for (const TexturePageEntry* entry : copy->m_frames)
            remembered.push_back(*entry);
        // These entries are shared with the source, so the list is dropped without deleting them
        // before owned ones are built.
        copy->m_frames.clear();
        copy->m_framesOwned = false;
        copy->CreateTextures();
        copy->BuildFrameEntries();
        for (size_t i = 0; i < copy->m_frames.size() && i < remembered.size(); i++) {
            TexturePageEntry* entry = copy->m_frames[i];
            const int32_t k = PageScale(&remembered[i]);
            // The bitmaps were read at page resolution, so the new entries are too small by k. A
            // frame read back 60 wide at k = 2 gets a crop of 120 again and draws at its former
            // size.
            entry->cropWidth = int16_t(entry->cropWidth * k);
            entry->cropHeight = int16_t(entry->cropHeight * k);
            entry->untrimmedWidth = entry->cropWidth;
            entry->untrimmedHeight = entry->cropHeight;
        }
    }
    Sprite_Publish(copyIndex);
    return copyIndex;
}

// Draws a filled 64x64 disc on a temporary surface and makes it the sprite's one frame. An unknown
// index is returned unchanged; a surface that cannot be made, targeted or read gives -1.
int32_t Sprite_CreateCircle(int32_t index)
{
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return index;
    constexpr int kSide = 64;
    const int surface = Surface_Create(kSide, kSide, -1);
    if (surface < 0) return -1;
    if (!Surface_PushTarget(0, surface)) {
        Surface_Free(surface, false);
        return -1;
    }
    GR_Draw_ClearAlpha(0, 0.0f); // a new target's pixels are not defined
    GR_Draw_Circle(kSide / 2.0f, kSide / 2.0f, kSide / 2.0f, false);
    std::unique_ptr<TBitmap> pixels(Surface_GetPixels(surface, 0, 0, kSide, kSide));
    // The target is popped before the surface is freed, so that drawing does not go on into a
    // freed surface.
    Surface_PopTarget();
    Surface_Free(surface, false);
    if (pixels == nullptr) return -1;
    sprite->CreateFromBitmap(pixels.get(), true, true, true, false, 0, 0, false);
    Sprite_InvalidateInstanceBounds(index);
    return index;
}

// Assigning a sprite to itself succeeds: CopyFrom returns at once and the publish writes the same
// name and index again.
bool Sprite_Assign(int32_t destination, int32_t source)
{
    CSprite* to = Sprite_Get(destination);
    const CSprite* from = Sprite_Get(source);
    if (to == nullptr || from == nullptr) return false;
    to->CopyFrom(from);
    Sprite_Publish(destination);
    return true;
}
