// background.h: the background table. A background is an image of the data file; in layer
// mode the same asset is a tileset with tile metrics and a tile-id table. Records point into
// the loaded data file for their page entry and tile ids, so the file stays loaded while
// they live. Names are owned copies. Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

class CBackground
{
  public:
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // The page entry's address, or -1 when the background has none.
    int64_t GetTexture() const;
    // The image-cell number of entry `i` of the tile-id table; the caller keeps i inside
    // 0 .. tile count x frames per tile - 1.
    uint32_t TileId(int64_t i) const;

    // Each draws nothing (false) without a page entry. Angles are degrees.
    bool DrawTiled(float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown, float areaLeft,
                   float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const;
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xScale, float yScale,
                  uint32_t colour, float alpha) const;
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale,
                     float yScale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha) const;

    int32_t m_width = 0, m_height = 0; // the page entry's untrimmed size; 0 without one
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    TexturePageEntry* m_pageEntry = nullptr; // inside the data file
    int32_t m_tileWidth = 0, m_tileHeight = 0;
    int32_t m_borderX = 0, m_borderY = 0;
    int32_t m_columns = 0;
    int32_t m_framesPerTile = 0;
    int32_t m_tileCount = 0;
    int64_t m_frameTime = 0;                // microseconds per animation frame
    const uint8_t* m_tileIds = nullptr;     // tile count x frames per tile u32, in the data file
};

// Chunk dispatch, start-up and shutdown: the table emptied before the chunks are read, the
// BGND chunk (every offset and count checked against the data file; a bad one fails the
// load with "Malformed BGND chunk: ..."), the binding after the graphics device starts and
// the release at shutdown.
void Background_Clear();
bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Background_InitTextures();
void Background_FreeAll();

// Null for an index outside the table or an empty slot.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// The lowest non-empty slot whose name equals the text exactly; -1 when none.
int32_t Background_Find(const char* name);
// "<undefined>" for an index outside the table or an empty slot.
const char* Background_GetName(int32_t index);

// What rooms and layers ask by index; false, or nothing drawn, when the index names no
// background.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);
// A tileset's animation: microseconds per frame and frames per tile.
bool Tileset_GetAnimation(int32_t index, int64_t* frameTime, int32_t* frames);
void Background_DrawTiled(int32_t index, float x, float y, float xScale, float yScale, bool tileAcross,
                          bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);
void Background_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha);
