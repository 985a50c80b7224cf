// sprite.cpp: the sprite record: clearing, textures and frame entries of bitmap frames, the
// origin and radius, the nine-slice attachment with its collector proxy, and the sprite's
// own sequence with the frame keys of its sprite-frames track.
#include "draw/sprite.h"

#include "draw/nine_slice.h"
#include "draw/vector_sprite.h"
#include "skeleton/skeleton_sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "platform/memory_manager.h"
#include "sequence/sequence.h"
#include "sequence/sequence_track.h"
#include "value/gc.h"
#include "value/real_to_integer.h"

#include <algorithm>
#include <cmath>

// Keeps a sprite's frames, textures, origin and attachments consistent as they are built, replaced
// and released. Bitmaps become textures in CreateTextures, and BuildFrameEntries then copies those
// texture ids into page entries, so it has to run second. The m_framesOwned flag decides whether
// entries are freed here or merely forgotten. The nine-slice object and the sequence belong to the
// collector: one is held through a proxy, the other as a root. The free functions at the end look
// a sprite up by index and read its sequence's keyframes.
CSprite::CSprite() = default;

CSprite::~CSprite()
{
    // Also takes back what is registered elsewhere, such as the sequence's root and owned page
    // entries, which would otherwise outlive the sprite.
    Clear();
}

void CSprite::Clear()
{
    FreeVectorData();
    delete m_skeleton;
    m_skeleton = nullptr;
    // Borrowed entries are only dropped from the list; owned ones are unregistered before deletion
    // so that the registry keeps no dangling address.
    if (m_framesOwned) {
        for (TexturePageEntry* entry : m_frames) {
            TexturePageEntry_Unregister(entry);
            delete entry;
        }
    }
    m_frames.clear();
    m_framesOwned = false;
    for (CBitmap32* bitmap : m_bitmaps)
        delete bitmap;
    m_bitmaps.clear();
    SetNineSliceData(nullptr);
    // Goes through the setter because nulling the field alone would leave the sequence rooted.
    SetSequence(nullptr);
    // Has to precede clearing the list, which holds the only ids to free by.
    FreeTextures();
    m_textureIds.clear();
    m_numFrames = 0;
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0.0f;
    m_width = m_height = 1;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_bboxMode = 0;
    m_useMask = true;
    m_xOrigin = m_yOrigin = 0;
    m_storedMasks = nullptr;
    m_storedMaskCount = 0;
    FreeMasks();
    m_name = nullptr;
    m_index = 0;
    m_type = kSpriteBitmap;
}

void CSprite::FreeTextures()
{
    for (int32_t& id : m_textureIds) {
        if (id >= 0) Texture_Free(id);
        // The slot stays but is marked empty, so a second call frees nothing twice.
        id = -1;
    }
}

void CSprite::CreateTextures()
{
    FreeTextures();
    // A non-empty list that is not owned means borrowed entries, whose textures are not made from
    // m_bitmaps.
    if (!m_frames.empty() && !m_framesOwned) return;
    m_textureIds.assign(m_bitmaps.size(), -1);
    for (size_t i = 0; i < m_bitmaps.size(); i++) {
        m_textureIds[i] = Texture_CreateFromBitmap(m_bitmaps[i]);
        if (m_preload && m_textureIds[i] >= 0) Texture_Preload(m_textureIds[i]);
    }
}

void CSprite::BuildFrameEntries()
{
    if (!m_frames.empty() && !m_framesOwned) return;
    for (TexturePageEntry* entry : m_frames) {
        TexturePageEntry_Unregister(entry);
        delete entry;
    }
    m_frames.clear();
    for (size_t i = 0; i < m_bitmaps.size(); i++) {
        const auto w = int16_t(m_bitmaps[i]->GetWidth()), h = int16_t(m_bitmaps[i]->GetHeight());
        // The id is copied, so entries must be rebuilt after textures are recreated; a bitmap
        // without a texture gets -1.
        const auto texture = int16_t(i < m_textureIds.size() ? m_textureIds[i] : -1);
        // A 64 x 32 bitmap gives 0, 0, 64, 32, 0, 0, 64, 32, 64, 32: nothing trimmed, no offset.
        auto* entry = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture};
        TexturePageEntry_Register(entry);
        m_frames.push_back(entry);
    }
    m_framesOwned = true;
}

int64_t CSprite::GetTexture(int32_t n) const
{
    const int32_t count = !m_frames.empty() ? int32_t(m_frames.size()) : int32_t(m_textureIds.size());
    // The zero count must leave here, before the modulo divides by it.
    if (m_type == kSpriteVector || count == 0) return -1;
    // C++ remainders keep the sign, hence the added count: with 4 frames, -1 gives -1 + 4 = 3, and
    // 5 gives 1 + 4 = 5, then 1.
    n = ((n % count) + count) % count;
    if (!m_frames.empty()) return int64_t(reinterpret_cast<intptr_t>(m_frames[size_t(n)]));
    return m_textureIds[size_t(n)];
}

SFrameBounds CSprite::GetFrameBounds(int32_t n) const
{
    if (n < 0 || n >= m_numFrames) return {0.0f, 0.0f, 0.0f, 0.0f};
    if (m_type == kSpriteVector) {
        if (m_vector == nullptr || size_t(n) >= m_vector->timeline.frames.size()) return {0.0f, 0.0f, 0.0f, 0.0f};
        const VectorFrame& f = m_vector->timeline.frames[size_t(n)];
        return {f.left, f.top, f.right, f.bottom};
    }
    if (HasPageEntries()) {
        const TexturePageEntry* e = FrameEntry(n);
        if (e == nullptr) return {0.0f, 0.0f, 0.0f, 0.0f};
        // An entry with xOffset 3 and sourceWidth 10 spans 3 to 13.
        return {float(e->xOffset), float(e->yOffset), float(e->xOffset + e->sourceWidth),
                float(e->yOffset + e->sourceHeight)};
    }
    if (size_t(n) >= m_bitmaps.size()) return {0.0f, 0.0f, 0.0f, 0.0f};
    float* b = m_bitmaps[size_t(n)]->GetOpaqueBounds();
    // The four values are copied out first, since the array is the caller's to free.
    const SFrameBounds bounds{b[0], b[1], b[2], b[3]};
    MemoryManager::Free(b);
    return bounds;
}

void CSprite::ComputeRadius()
{
    const float cx[4] = {0.0f, float(m_width), 0.0f, float(m_width)};
    const float cy[4] = {0.0f, 0.0f, float(m_height), float(m_height)};
    int32_t radius = 0;
    // The farthest corner wins: a 30 x 40 frame gives 50 with its origin at 0, 0 and 25 with it at
    // 15, 20.
    for (int i = 0; i < 4; i++) {
        const float dx = cx[i] - float(m_xOrigin), dy = cy[i] - float(m_yOrigin);
        // Sizes and origins come from the data file: a corner too far off saturates.
        radius = std::max(radius, Real_ToInt32Saturated(std::ceil(std::sqrt(dx * dx + dy * dy))));
    }
    m_radius = radius;
}

void CSprite::SetOffset(int32_t x, int32_t y)
{
    m_xOrigin = x;
    m_yOrigin = y;
    ComputeRadius();
}

void CSprite::SetNineSliceData(CNineSliceData* nineSlice)
{
    m_nineSlice = nineSlice;
    if (nineSlice == nullptr) {
        // The proxy is detached before its pointer is dropped, so it no longer refers to this
        // sprite.
        if (m_proxy != nullptr) m_proxy->Detach();
        m_proxy = nullptr;
        return;
    }
    // Replacing one object with another reuses the existing proxy.
    if (m_proxy == nullptr) m_proxy = new Sprite_GCProxy(this);
    GC_WriteBarrier(m_proxy, nineSlice);
}

void CSprite::MarkCollectorValues(uint32_t* bitmap, int32_t bitmapSlots) const
{
    if (m_nineSlice != nullptr) m_nineSlice->MarkForGC(bitmap, bitmapSlots);
}

void CSprite::ForgetProxy()
{
    // No Detach here, as the proxy is already freed; with both pointers null, a later Clear does
    // not touch it.
    m_proxy = nullptr;
    m_nineSlice = nullptr;
}

bool CSprite::NineSliceEnabled() const
{
    return m_nineSlice != nullptr && m_nineSlice->m_enabled;
}

float Math_WrapFloat(float x, float m)
{
    if (m <= 0.0f || (x >= 0.0f && x < m)) return x;
    // The inner fmod may be negative, so m is added: x = -1, m = 4 gives 3. The outer one brings x
    // = -4 from 4 back to 0.
    return std::fmod(std::fmod(x, m) + m, m);
}

void CSprite::SetSequence(CSequence* sequence)
{
    // Setting the same sequence again must not add a second root.
    if (m_sequence == sequence) return;
    if (m_sequence != nullptr) GC_RemoveRoot(m_sequence);
    m_sequence = sequence;
    if (sequence != nullptr) GC_AddRoot(sequence);
}

bool Sprite_FramesFromSequence(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    return sprite != nullptr && sprite->m_sequence != nullptr;
}

CKeyFrameStore<CSpriteFramesTrackKey*>* Sprite_GetFrameKeyStore(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr || sprite->m_sequence == nullptr) return nullptr;
    CSequenceBaseTrack* track = sprite->m_sequence->m_firstTrack;
    // Only the first track is considered, and its type is checked before the store is treated as
    // sprite-frame keys.
    if (track == nullptr || track->m_type != TRACK_SPRITE_FRAMES) return nullptr;
    return KeyframeStore_As<CSpriteFramesTrackKey>(track->GetLinkedKeyframeStore());
}

int32_t Sprite_GetFrameKeyCount(int32_t index)
{
    const CKeyFrameStore<CSpriteFramesTrackKey*>* store = Sprite_GetFrameKeyStore(index);
    return store != nullptr ? store->m_count : 0;
}

bool Sprite_GetFrameKey(int32_t index, int32_t key, float* frame, float* length)
{
    const CKeyFrameStore<CSpriteFramesTrackKey*>* store = Sprite_GetFrameKeyStore(index);
    const Keyframe<CSpriteFramesTrackKey*>* keyframe = store != nullptr ? store->At(key) : nullptr;
    // On failure the outputs are left unwritten, so callers must test the result before reading
    // them.
    if (keyframe == nullptr) return false;
    *frame = keyframe->m_frame;
    *length = keyframe->m_length;
    return true;
}
