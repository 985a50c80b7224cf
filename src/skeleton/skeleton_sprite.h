// skeleton_sprite.h: CSkeletonSprite, the skeleton data of a skeleton sprite (kind 2): read
// from a SPRT skeleton block or from a ".json" file with its ".atlas" beside it, over atlas
// pages that are engine textures. Also the instance a skeleton sprite is drawn for.
// Invariant: the skeleton data, its reader and its atlas are one block (CSkeletonAssets)
// that the sprite's record and every skeleton state made from it hold; the last holder to
// let go frees it, so deleting or replacing a sprite never leaves a state pointing at
// freed data. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSprite;
struct SkAtlas;
struct SkSkeleton;
struct SkSkeletonBounds;
struct SkSkeletonClipping;
struct SkSkeletonData;
struct SkSkeletonJson;

class CSkeletonAssets
{
  public:
    CSkeletonAssets() = default;
    CSkeletonAssets(const CSkeletonAssets&) = delete;
    CSkeletonAssets& operator=(const CSkeletonAssets&) = delete;

    void Retain() { m_holders++; }
    // The last holder frees the data, the reader and the atlas with its pages' textures.
    void Release();

    SkSkeletonJson* m_json = nullptr;
    SkSkeletonData* m_data = nullptr;
    SkAtlas* m_atlas = nullptr;

  private:
    ~CSkeletonAssets();
    int32_t m_holders = 1;
};

class CSkeletonSprite
{
  public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // From a SPRT skeleton block: `texts` is the JSON text, the atlas text right after it,
    // then the images (versions 2 and 3: `textureCount` entries of width, height, length and
    // bytes; versions 0 and 1: one image of the given length and page size). The caller has
    // checked that all of it lies in the file. The texts stay as stored; they are restored
    // into copies.
    static CSkeletonSprite* LoadFromData(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                         uint32_t textureCount);
    static CSkeletonSprite* LoadFromDataSingleTexture(const uint8_t* texts, uint32_t jsonLength,
                                                      uint32_t atlasLength, uint32_t textureLength,
                                                      uint32_t textureWidth, uint32_t textureHeight);
    // From "<folder><base>.json" and "<folder><base>.atlas" of the save area or the bundle;
    // page images are read from files named after the pages, in the same folder.
    static CSkeletonSprite* LoadFromFile(const char* name);
    // From texts as given (not scrambled); the pages take what PendingAtlasTextures holds.
    static CSkeletonSprite* LoadFromTexts(const char* json, uint32_t jsonLength, const char* atlas,
                                          uint32_t atlasLength, const char* folder);

    // The reader, the skeleton data and the atlas all exist.
    bool IsValid() const;
    void Free();
    // 0 without atlas.
    int GetAtlasPageCount() const;
    // The texture id of page n, the first page's for n <= 0 or beyond the last; -1 without
    // atlas or pages.
    int GetAtlasPageTexture(int page) const;
    // Why the last load failed (the atlas's or the reader's reason).
    const std::string& LoadError() const { return m_loadError; }
    SkSkeletonData* SkeletonData() const;
    CSkeletonAssets* Assets() const { return m_assets; }

    // Drawing (skeleton_draw.cpp). Every form switches the runtime's y axis downwards first.
    // Colours are 24-bit (red in the lowest byte), alpha 0..1, angles degrees.
    // A posed skeleton's triangles into the vertex builder, slot by slot in draw order.
    void Render(SkSkeleton* skeleton, uint32_t colour, float alpha);
    // Sprite drawing: the context instance's own state when it is one of this sprite's,
    // else a temporary one playing the first animation in the default skin.
    void Draw(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
              float alpha);
    // draw_skeleton: the instance's own state when given (it keeps the animation and skin),
    // else a temporary one. A null name means the first animation or the default skin.
    void DrawNamed(const char* animation, const char* skin, float frame, float x, float y, float xScale,
                   float yScale, float angle, uint32_t colour, float alpha, CInstance* instance);
    // draw_skeleton_instance: a copy of the state, which stays as it is.
    void DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin, float frame,
                      float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
    // draw_skeleton_time: the frame of the game's rate nearest the time, in seconds.
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xScale,
                  float yScale, float angle, uint32_t colour, float alpha);
    // draw_skeleton_collision: the bounding boxes' outlines in the draw colour (the colour
    // argument is not used); the frame rate that of `sprite`.
    void DrawCollision(const char* animation, float frame, float x, float y, float xScale, float yScale,
                       float angle, uint32_t colour, CSprite* sprite);

    // Hit test (skeleton_collision.cpp): the names of the slots whose attachment covers the
    // point, topmost first, into the list (emptied first); the instance's state is posed as
    // given and raises its "Animation Update" event.
    void FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame, float x,
                          float y, float xScale, float yScale, float angle, float px, float py, CDS_List* list);

    // Names in data order appended to a ds_list (skeleton_parts.cpp); ListSlotData appends
    // a new slot map (name, bone, setup attachment) per slot.
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;

  private:
    void LoadFiles(const char* atlasPath, const char* jsonPath, const char* folder);
    void Build(const char* json, uint32_t jsonLength, const char* atlas, uint32_t atlasLength,
               const char* folder);

    CSkeletonAssets* m_assets = nullptr; // held
    SkSkeletonClipping* m_clipper = nullptr; // made at the first clipping attachment drawn; owned
    std::string m_loadError;
};

// Slots draw with their own blend modes while this is on (draw_enable_skeleton_blendmodes).
extern bool g_SkeletonBlendModes;
// The bounds' box and each polygon as lines in the draw colour.
void SkeletonBounds_DrawOutlines(const SkSkeletonBounds* bounds);
// One line of an outline: a line primitive without a shader, else a textured line list.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
// The frame sprite drawing hands a skeleton sprite: wrapped into the frames of track 0 of
// the context instance's state of this sprite; without one, into the frames of the first
// animation (in the sprite's speed) and then counted at the game's rate, as a temporary
// state poses.
float SkeletonSprite_DrawFrame(const CSprite* sprite, float frame);

// Restores a stored text in place.
void SkeletonSprite_Descramble(uint8_t* text, uint32_t length);
// The SPRT reader's report of a skeleton block that did not load: "!" lines around
// "Spine Error Detected: <sprite> - <reason>", which also becomes the last error text.
void SkeletonSprite_ReportLoadError(const char* sprite, const char* reason);
const std::string& SkeletonSprite_LastError();
// The frames of a fresh state's track 0 for a skeleton sprite; 1 without skeleton data.
int32_t SkeletonSprite_DefaultFrameCount(const CSprite* sprite);

// The instance a skeleton sprite is drawn for, set around that one draw; null otherwise.
extern CInstance* g_SkeletonContextInstance;

// Sets g_SkeletonContextInstance for one scope and restores it on every way out.
class CSkeletonContextScope
{
  public:
    explicit CSkeletonContextScope(CInstance* instance) : m_saved(g_SkeletonContextInstance)
    {
        g_SkeletonContextInstance = instance;
    }
    ~CSkeletonContextScope() { g_SkeletonContextInstance = m_saved; }
    CSkeletonContextScope(const CSkeletonContextScope&) = delete;
    CSkeletonContextScope& operator=(const CSkeletonContextScope&) = delete;

  private:
    CInstance* m_saved;
};

// Atlas pages of a skeleton sprite: their count (0 for other sprites) and texture ids.
int Sprite_GetAtlasPageCount(int sprite);
int Sprite_GetAtlasPageTexture(int sprite, int page);
