// sprite.h: CSprite, the engine's animated image asset (frames of one size, an origin, a
// bounding box, an optional nine-slice setting), and the sprite table that holds every
// sprite by index with a name map beside it.
// A sprite's frames are all of one kind: texture page entries (sprites from the data file,
// whose entries and masks stay in the loaded file, and bitmap sprites once their entries are
// built) or whole textures made from its bitmaps.
// Invariants: indices are never reused (a deleted sprite leaves an empty slot); the name map's
// keys are the table's own name texts, so the map is emptied before those texts are freed.
// Main thread only.
#pragma once

#include "draw/record_proxy.h"
#include "value/object.h"

#include <cstdint>
#include <vector>

class CBitmap32;
class CDS_List;
class IBitmap;
class CInstance;
struct SBoundingBox;
class CNineSliceData;
class CSkeletonSprite;
class CSprite;
class CSequence;
class CSpriteFramesTrackKey;
template <class T> class CKeyFrameStore;
struct TexturePageEntry;
struct VectorFrameObject;
struct VectorItem;
struct VectorSpriteData;
struct SVectorDraw;
struct SVectorPlace;

// Sprite kinds.
constexpr int32_t kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2;
constexpr int32_t kSkeletonFrameCount = 2147483647;

// Where an instance puts a sprite for a precise test: the frame (its image index,
// truncated), its bounding box in room coordinates, its position, scales and angle (degrees).
struct SSpritePlacement
{
    int32_t frame;
    const SBoundingBox* box;
    float x, y, xScale, yScale, angle;
};

// A frame's rectangle that holds pixels, in frame pixels.
struct SFrameBounds
{
    float left, top, right, bottom;
};

// The collector's handle through which a sprite keeps its nine-slice object alive; it
// exists exactly while a nine-slice object is attached.
class Sprite_GCProxy final : public CRecordProxy<CSprite>
{
  public:
    using CRecordProxy::CRecordProxy;
};

class CSprite
{
  public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Back to the defaults, releasing what the sprite owns; playback speed and type, radius,
    // rotated bounds, per-frame masks and the from-data-file flag stay.
    void Clear();
    // One texture per bitmap frame (nothing for a sprite whose page entries lie in the file).
    void CreateTextures();
    // One owned page entry per bitmap frame, covering its whole texture.
    void BuildFrameEntries();
    void FreeTextures();
    // Frame n wrapped into the frames (negative n counts from the end): its page entry's
    // address when the sprite has page entries, else its texture id; -1 for vector sprites
    // and sprites without frames.
    int64_t GetTexture(int32_t n) const;
    // The origin, and the radius that follows from it.
    void SetOffset(int32_t x, int32_t y);
    // Attaches (or, with null, detaches) the nine-slice object; the proxy comes and goes with it.
    void SetNineSliceData(CNineSliceData* nineSlice);
    // Takes the sequence that times the frames (pinned while held); null lets go of it.
    void SetSequence(CSequence* sequence);
    // The nine-slice object, for the collector's marking through the proxy.
    void MarkCollectorValues(uint32_t* bitmap, int32_t bitmapSlots) const;
    // The collector freed the proxy and the object with it (its last sweep at exit).
    void ForgetProxy();
    void ComputeRadius();
    bool NineSliceEnabled() const;
    // Frame n's rectangle that holds pixels: a vector frame's bounds, a page entry's trimmed
    // rectangle or a bitmap's opaque bounds; all 0 for n outside the frames.
    SFrameBounds GetFrameBounds(int32_t n) const;
    bool HasPageEntries() const { return !m_frames.empty(); }
    // A sprite timed by its own sequence draws nothing for a negative frame (the general and
    // simple draws and the integer forms; the instance forms still draw).
    bool SequenceFrameNegative(float frame) const { return m_sequence != nullptr && frame < 0.0f; }
    // Frame k's page entry, or null; frame k's whole texture, or -1.
    TexturePageEntry* FrameEntry(int32_t k) const { return size_t(k) < m_frames.size() ? m_frames[size_t(k)] : nullptr; }
    int32_t FrameTexture(int32_t k) const { return size_t(k) < m_textureIds.size() ? m_textureIds[size_t(k)] : -1; }

    // Drawing (sprite_draw.cpp). Frames of the float forms are floored (Draw) or truncated
    // (DrawSimple); angles are degrees; colour -1 is white; alpha 0..1.
    void Draw(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
              float alpha);
    void DrawSimple(float frame, float x, float y);
    void DrawForInstance(CInstance* instance);
    void DrawSimpleForInstance(CInstance* instance);
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xScale,
                  float yScale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    // Vector sprites (vector_sprite_load.cpp, vector_sprite.cpp). The data is a ".kvs" file's
    // bytes or a SPRT entry's after its version word and entry list; false, with nothing
    // kept, for null data or data that does not hold together within `length` bytes.
    bool LoadVectorData(const uint8_t* data, size_t length, int32_t xOrigin, int32_t yOrigin);
    void FreeVectorData();
    void DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross,
                         bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                         uint32_t colour, float alpha);

    // Collision masks and the bounding box (sprite_mask.cpp). A mask has one bit per frame
    // pixel, rows of (width + 7) / 8 bytes from the top, the leftmost pixel in the most
    // significant bit, set = solid.
    // The mask of frame n (wrapped into the masks; one mask serves every frame without
    // per-frame masks): a built mask, else a stored one, else null (solid everywhere).
    const uint8_t* GetMaskData(int32_t n) const;
    // Whether pixel (x, y) is solid in the mask; every pixel of a null mask is.
    bool MaskPixelSet(int32_t x, int32_t y, const uint8_t* mask) const;
    // sprite_collision_mask: the box by mode (0 automatic from alpha above the tolerance,
    // 1 full image, 2 the rectangle clamped to the frame) and one mask per frame by kind (0
    // alpha not 0, 1 none, 2 ellipse, 3 diamond, others empty); without separate masks every
    // mask also holds frame 0. Bitmap sprites only; data-file frames keep their box and masks.
    void BuildCollisionMask(bool separate, int32_t mode, float left, float top, float right, float bottom,
                            int32_t kind, uint32_t alphaTolerance);
    // One mask per bitmap frame (alpha not 0) for a precise bitmap sprite made at run time.
    void BuildMasksFromBitmaps();
    // Radius and box again after the frames, origin or mode changed.
    void RecalcBoundingBox();
    // Modes 0 to 2; another value, or the current mode, changes nothing.
    void SetBoundingBoxMode(int32_t mode);
    // Only in mode 2 (manual); the values are kept as given.
    void SetBoundingBox(float left, float top, float right, float bottom);
    // The box of the sprite drawn at these scales, relative to the drawing position before
    // rotation: right and bottom exclusive, or a closed box one unit smaller under the
    // legacy collision option.
    void ComputeBoundingBox(SBoundingBox* out, float xScale, float yScale) const;
    void FreeMasks();
    // The precise-collision kind: 1 frame masks, 2 a rectangle that turns with the
    // instance, 0 an axis-aligned rectangle.
    int32_t CollisionKind() const { return m_useMask ? 1 : (m_rotatedBounds ? 2 : 0); }

    // Precise tests (sprite_collision.cpp): whether a solid mask pixel of this sprite,
    // placed as given, lies in the other shape. The integer positions and shapes come
    // rounded to the nearest integer (ties to even) from the caller.
    bool CollideSprite(const SSpritePlacement& a, const CSprite* other, const SSpritePlacement& b) const;
    bool CollideSpriteCompat(const SSpritePlacement& a, const CSprite* other, const SSpritePlacement& b) const;
    bool CollideRectangle(const SSpritePlacement& a, float left, float top, float right, float bottom) const;
    bool CollideRectangleCompat(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y, float xScale,
                                float yScale, float angle, int32_t left, int32_t top, int32_t right,
                                int32_t bottom) const;
    bool CollideEllipse(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y, float xScale, float yScale,
                        float angle, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    bool CollideLine(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y, float xScale, float yScale,
                     float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool CollidePoint(int32_t frame, int32_t x, int32_t y, float xScale, float yScale, float angle, int32_t px,
                      int32_t py) const;
    // The slots of a skeleton sprite whose attachments cover (x, y), topmost first, into the
    // list, the instance's skeleton posed at its image_index (wrapped into its track 0) and
    // place (skeleton_collision.cpp); false for another kind or without instance or list.
    bool FindSkeletonSlotsAtPoint(CInstance* instance, float x, float y, CDS_List* list);

    // Sprites made at run time (sprite_runtime.cpp). Pixels come as TBitmaps of 32 bits;
    // `exact` keeps their alpha, else it becomes opaque before the background is removed.
    // Textures, owned frame entries, box and masks again after the bitmaps changed.
    void RebuildFrames();
    // A copy of a bitmap sprite: frames, box, flags and nine-slice settings; nothing for
    // another kind. Page entries of a data-file source are shared, not copied.
    void CopyFrom(const CSprite* source);
    // The frames read back from their texture pages into bitmaps; false when a page or its
    // pixels cannot be had.
    bool ReadBackFrames();
    // Appends one frame stretched to the sprite's size (the image's size for the first).
    void AddFromSurface(IBitmap* pixels, bool removeBack, bool smooth, bool exact);
    // Appends the source's frames stretched to this sprite's size; raises when either has
    // no bitmaps.
    void Merge(const CSprite* source);
    // Each frame's alpha at most the grey level of source frame (i mod source frames).
    void SetAlphaFromSprite(const CSprite* source);
    // One frame from the image; keeps the sprite's index and name.
    void CreateFromBitmap(IBitmap* pixels, bool useMask, bool transparent, bool smooth, bool preload,
                          int32_t xOrigin, int32_t yOrigin, bool exact);
    // A copy of bitmap frame n, or null (the caller deletes it).
    CBitmap32* Save(int32_t n) const;
    // A file of the save area or the bundle: a skeleton (".json"), else an image known by
    // its first bytes (PNG, JPEG, GIF) cut into `frames` frames side by side.
    bool LoadFromFile(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                      int32_t xOrigin, int32_t yOrigin);
    // Decoded R, G, B, A pixels, rows top first; false when the image has fewer columns than frames.
    bool LoadFromImageData(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                           bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin);
    void LoadStrip(const uint8_t* pixels, int32_t width, int32_t height, bool removeBack, bool smooth,
                   int32_t frames);
    bool LoadPNGData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack, bool smooth,
                     int32_t xOrigin, int32_t yOrigin);
    bool LoadJPEGData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                      bool smooth, int32_t xOrigin, int32_t yOrigin);
    bool LoadGIFData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack, bool smooth,
                     int32_t xOrigin, int32_t yOrigin);
    // Decodes by the first bytes (JPEG, GIF, PNG); false when none decodes.
    bool LoadImageData(const uint8_t* bytes, int32_t length, int32_t frames, bool precise, bool removeBack,
                       bool smooth, int32_t xOrigin, int32_t yOrigin);
    bool LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin);

    std::vector<CBitmap32*> m_bitmaps;       // bitmap frames; owned
    std::vector<int32_t> m_textureIds;       // one per bitmap frame; -1 none
    std::vector<TexturePageEntry*> m_frames; // one per frame; owned only with m_framesOwned
    CSkeletonSprite* m_skeleton = nullptr;   // owned
    VectorSpriteData* m_vector = nullptr;    // owned: a vector sprite's items and timeline
    const uint8_t* m_storedMasks = nullptr;  // the SPRT entry's masks, inside the data file
    std::vector<std::vector<uint8_t>> m_masks; // built masks, each height x (width + 7) / 8 bytes
    const char* m_name = nullptr;            // the table's name text
    CNineSliceData* m_nineSlice = nullptr;   // the collector owns it; reachable through m_proxy
    CSequence* m_sequence = nullptr;         // its own sequence; pinned while held
    Sprite_GCProxy* m_proxy = nullptr;
    int32_t m_bboxMode = 0; // 0 automatic, 1 full image, 2 manual
    float m_bboxLeft = 0.0f, m_bboxTop = 0.0f, m_bboxRight = 0.0f, m_bboxBottom = 0.0f; // inclusive
    int32_t m_numFrames = 0;
    int32_t m_width = 1, m_height = 1;
    int32_t m_xOrigin = 0, m_yOrigin = 0;
    int32_t m_radius = 0; // largest distance from the origin to a frame corner, rounded up
    int32_t m_index = 0;
    int32_t m_storedMaskCount = 0;
    float m_playbackSpeed = 30.0f;
    int32_t m_speedType = 0; // 0 frames per second, 1 frames per game step
    int32_t m_type = kSpriteBitmap;
    bool m_fromDataFile = false; // a vector sprite read from the data file
    bool m_useMask = true;       // precise collision
    bool m_rotatedBounds = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_perFrameMasks = true;
    bool m_framesOwned = false; // the frames list and its entries were made here
    bool m_masksOwned = false;  // m_masks was built here and goes with the sprite

  private:
    // Where and how one general draw puts its frame.
    struct SSpriteTransform
    {
        float frame; // as given: the skeleton drawer turns it into animation time
        float x, y, xScale, yScale, angle;
        uint32_t colour;
        float alpha;
    };
    void DrawTransformed(int32_t k, const SSpriteTransform& t, CInstance* instance, const char* entryPath,
                         const char* texturePath);
    void DrawUntransformed(int32_t k, float frame, int32_t nineSliceFrame, float x, float y, CInstance* instance,
                           const char* entryPath, const char* texturePath);
    // The steps of DrawVector (vector_sprite.cpp): one object of the frame, one shape item.
    void DrawVectorObject(const VectorFrameObject& object, const SVectorDraw& draw, bool antiAlias);
    void DrawVectorShape(const VectorItem& shape, const SVectorPlace& place);
};

// x unchanged when m <= 0 or 0 <= x < m, else fmod(fmod(x, m) + m, m), in single precision.
float Math_WrapFloat(float x, float m);

// The table.
void Sprite_Init();
bool SPRT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Sprite_InitTextures();
// Null outside the table or for an empty slot.
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// -1 when no sprite has that name.
int32_t Sprite_Find(const char* name);
// "<undefined>" when there is no sprite at the index.
const char* Sprite_GetName(int32_t index);
// Sprites made at run time. A new slot (named "__newsprite" and its index, holding an
// empty sprite) not yet in the name map; the last slot given up again; a slot's sprite
// given its index and name and entered in the name map.
int32_t Sprite_AppendSlot();
void Sprite_GiveUpLastSlot();
void Sprite_Publish(int32_t index);
// A new empty sprite, published; its index.
int32_t Sprite_AddEmpty();
// The sprite of a slot inside the table, a new empty one when the slot is empty; null
// outside the table.
CSprite* Sprite_FillSlot(int32_t index);
// The sprite goes, its slot stays empty and its name leaves the name map; false when there
// is none.
bool Sprite_Delete(int32_t index);
// A sprite from a file of the save area or the bundle, or from an "http://" or "https://"
// address (empty until the download completes); -1 when the file is missing or unreadable.
int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool removeBack, bool smooth,
                   int32_t xOrigin, int32_t yOrigin);
// The sprite at index loaded again from a file or address; true when a file loaded.
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBack, bool smooth,
                    int32_t xOrigin, int32_t yOrigin);
// A copy as a new sprite, frames of a data-file sprite read back from their pages; -1
// when there is no sprite at index.
int32_t Sprite_Duplicate(int32_t index);
// The destination becomes a copy of the source; false when either is missing.
bool Sprite_Assign(int32_t destination, int32_t source);
// The sprite becomes one 64 x 64 frame of a filled circle (radius 32 at 32, 32) in the draw
// colour, drawn on a surface made for it; the index, -1 when no surface could be drawn and
// read (the sprite is then left as it was). An index without a sprite is left alone.
int32_t Sprite_CreateCircle(int32_t index);
// Slots, empty ones included.
int32_t Sprite_Count();
int32_t Sprite_CountLive();
void Sprite_FreeAll();
// The number of frames of a sprite; 0 when the index names no sprite; for a skeleton sprite
// the frames of what a fresh skeleton state plays on track 0 (1 without skeleton data).
int32_t Sprite_GetFrameCount(int32_t index);
// The sprite's playback speed and its unit (0 frames per second, 1 frames per game step);
// false when the index names no sprite.
bool Sprite_GetPlaybackSpeed(int32_t index, float* speed, int32_t* speedType);
// Every instance of the current room (active or deactivated) whose sprite is `index` gets
// its box recomputed when next needed; the sprite built-ins call it after changing a
// sprite's box or origin (room/instance_collision.cpp).
void Sprite_InvalidateInstanceBounds(int32_t index);
// The texture id of a sprite's first frame (its page entry's texture, or its first whole
// texture); -1 when the sprite does not exist or has no frames.
int Sprite_GetFirstFrameTextureId(int sprite);
// Whether the sprite's frames are timed by a sequence of its own.
bool Sprite_FramesFromSequence(int32_t index);
// The keyframes of the sprite-frames track that heads the sprite's own sequence: their store
// (null without such a track), how many (0 without one), and for keyframe `key` its frame and
// length.
CKeyFrameStore<CSpriteFramesTrackKey*>* Sprite_GetFrameKeyStore(int32_t index);
int32_t Sprite_GetFrameKeyCount(int32_t index);
bool Sprite_GetFrameKey(int32_t index, int32_t key, float* frame, float* length);
