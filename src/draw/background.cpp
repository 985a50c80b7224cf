// background.cpp: the background table and the BGND chunk; see background.h.
#include "draw/background.h"

#include "gfx/texture_page_entry.h"
#include "gfx/textured_quad.h"
#include "runtime/game_file.h"
#include "runtime/run_settings.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the BGND chunk into a table of backgrounds and answers lookups, size queries and draw
// calls by index. BGND_Load walks the chunk's offset list and has a CBackgroundEntryReader check
// and fill one record per used slot; one bad entry empties the whole table. The records keep
// pointers into the data file for page entries and tile ids, while names are copied. Lookups go
// through Background_Get, which turns a bad index or an empty slot into null, and drawing is
// passed on to the texture page entry.
constexpr uint32_t kEntryHeadSize = 24; // name, three flags, page entry, tileset version
// Counted from the start of the entry, so it takes in the 24 bytes of kEntryHeadSize; the tile ids
// begin right after it.
constexpr uint32_t kTilesetHeadSize = 64;
constexpr uint32_t kTilesetVersion = 2;

struct SBackgroundTable
{
    std::vector<std::unique_ptr<CBackground>> backgrounds; // null: empty slot
    std::vector<std::string> names;                        // parallel; empty for an empty slot
};

// The static is built on the first call, so the table exists whenever another source file's
// start-up code asks for it.
SBackgroundTable& Table()
{
    static SBackgroundTable table;
    return table;
}

void FreeTable()
{
    SBackgroundTable& t = Table();
    t.backgrounds.clear();
    t.names.clear();
}

// Reads one BGND entry; every read is checked against the data file first.
class CBackgroundEntryReader
{
  public:
    CBackgroundEntryReader(uint8_t* file, uint32_t slot) : m_file(file), m_slot(slot) {}
    bool Read(CBackground* background, uint32_t entry, const char** name);

  private:
    // Reports the problem and returns false, so a check can report and leave in one return
    // statement.
    bool Fail(const char* what, uint64_t detail)
    {
        GameFile_Malformed("BGND", "background %u: %s (%" PRIu64 ")", m_slot, what, detail);
        return false;
    }
    // Does no range check itself: the caller must have passed the bytes at this offset through
    // GameFile_Contains first.
    uint32_t U32(uint64_t at) const { return GameFile_U32(m_file + at); }
    // A metric word that must fit a non-negative int32.
    bool Metric(uint64_t at, const char* what, int32_t* out)
    {
        // The word is read unsigned, so 2147483647 passes and 2147483648, which would turn
        // negative as an int32, is refused.
        const uint32_t v = U32(at);
        if (v > uint32_t(INT32_MAX)) return Fail(what, v);
        *out = int32_t(v);
        return true;
    }
    bool ReadTileset(CBackground* b, uint64_t entry);

    uint8_t* m_file;
    uint32_t m_slot;
};

// Fills the record step by step and may leave it half filled on failure, so the caller must drop
// it when this returns false.
bool CBackgroundEntryReader::Read(CBackground* b, uint32_t entry, const char** name)
{
    if (!GameFile_Contains(entry, kEntryHeadSize)) return Fail("entry lies outside the file", entry);
    if (!GameFile_String(U32(entry), name)) return Fail("name lies outside the file", U32(entry));
    b->m_transparent = U32(entry + 4) != 0;
    b->m_smooth = U32(entry + 8) != 0;
    b->m_preload = U32(entry + 12) != 0;
    const uint32_t page = U32(entry + 16);
    // Offset 0 means no page entry: the pointer stays null, the size stays 0 and the draw methods
    // return false.
    if (page != 0) {
        // The entry is used in place through a cast, not copied, so its full size must lie in the
        // file and its offset must be even.
        if (!GameFile_Contains(page, sizeof(TexturePageEntry)) || page % 2 != 0)
            return Fail("page entry lies outside the file", page);
        b->m_pageEntry = reinterpret_cast<TexturePageEntry*>(m_file + page);
        b->m_width = b->m_pageEntry->untrimmedWidth;
        b->m_height = b->m_pageEntry->untrimmedHeight;
    }
    // Without tileset data the load still succeeds, and the metrics keep their zeros and m_tileIds
    // its null. The version word at 20 lies inside the head checked above.
    if (!g_HeaderMajor2OrLater || U32(entry + 20) < kTilesetVersion) return true;
    return ReadTileset(b, entry);
}

bool CBackgroundEntryReader::ReadTileset(CBackground* b, uint64_t entry)
{
    // Read checked 24 bytes; the metrics reach up to byte 64, so the longer head needs its own
    // check before any of them is read.
    if (!GameFile_Contains(entry, kTilesetHeadSize)) return Fail("tileset metrics run past the file", entry);
    if (!Metric(entry + 24, "tile width out of range", &b->m_tileWidth) ||
        !Metric(entry + 28, "tile height out of range", &b->m_tileHeight) ||
        !Metric(entry + 32, "border x out of range", &b->m_borderX) ||
        !Metric(entry + 36, "border y out of range", &b->m_borderY) ||
        !Metric(entry + 40, "column count out of range", &b->m_columns) ||
        !Metric(entry + 44, "frames per tile out of range", &b->m_framesPerTile) ||
        !Metric(entry + 48, "tile count out of range", &b->m_tileCount))
        return false;
    // The low half comes first: words 5 and 1 give 4294967296 + 5 = 4294967301.
    b->m_frameTime = int64_t(uint64_t(U32(entry + 56)) | uint64_t(U32(entry + 60)) << 32);
    // Multiplied in 64 bits. Both factors are at most 2147483647, so even the product times 4
    // below stays under 2 to the 64th and cannot wrap past the check.
    const uint64_t ids = uint64_t(b->m_tileCount) * uint64_t(b->m_framesPerTile);
    if (!GameFile_Contains(entry + kTilesetHeadSize, ids * 4)) return Fail("tile-id table runs past the file", ids);
    b->m_tileIds = m_file + entry + kTilesetHeadSize;
    return true;
}

} // namespace

int64_t CBackground::GetTexture() const
{
    return m_pageEntry != nullptr ? int64_t(reinterpret_cast<intptr_t>(m_pageEntry)) : -1;
}

// Entries are 4 bytes apart, so i = 5 reads at byte 20. The background must have tileset data, as
// m_tileIds is null otherwise.
uint32_t CBackground::TileId(int64_t i) const
{
    return GameFile_U32(m_tileIds + 4 * i);
}

bool CBackground::DrawTiled(float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown,
                            float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                            float alpha) const
{
    return m_pageEntry != nullptr &&
           TexturePageEntry_DrawTiled(m_pageEntry, 0.0f, 0.0f, x, y, xScale, yScale, tileAcross, tileDown,
                                      areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
}

bool CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xScale,
                           float yScale, uint32_t colour, float alpha) const
{
    return m_pageEntry != nullptr && TexturePageEntry_DrawPart(m_pageEntry, left, top, width, height, x, y,
                                                               xScale, yScale, 0.0f, colour, alpha);
}

bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale,
                              float yScale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                              uint32_t colour4, float alpha) const
{
    // Callers give degrees and the page entry takes radians: 90 becomes about 1.5708.
    const float radians = angle * 3.1415927f / 180.0f;
    return m_pageEntry != nullptr &&
           TexturePageEntry_DrawGeneral(m_pageEntry, left, top, width, height, x, y, xScale, yScale, radians,
                                        colour1, colour2, colour3, colour4, alpha);
}

void Background_Clear()
{
    FreeTable();
}

// The payload is a count followed by that many 32-bit offsets, which are measured from the start
// of the data file and not from the chunk.
bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    // Dividing the room left avoids the overflow that 4 * count could have: a length of 12 allows
    // (12 - 4) / 4 = 2 entries.
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("BGND", "table of %u backgrounds does not fit in %u bytes", count, length);
        return false;
    }
    SBackgroundTable& t = Table();
    // Emptied before resizing, so that a second load starts from null slots instead of keeping old
    // records.
    FreeTable();
    t.backgrounds.resize(count);
    t.names.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t entry = GameFile_U32(payload + 4 + 4 * i);
        // An offset of 0 leaves the slot empty but still uses up its index, so later backgrounds
        // keep their numbers.
        if (entry == 0) continue;
        auto background = std::make_unique<CBackground>();
        const char* name = nullptr;
        if (!CBackgroundEntryReader(fileStart, i).Read(background.get(), entry, &name)) {
            FreeTable();
            return false;
        }
        // A std::string must not be built from a null pointer, so a missing name becomes empty
        // text.
        t.names[i] = name != nullptr ? name : "";
        t.backgrounds[i] = std::move(background);
    }
    return true;
}

// Backgrounds of the data file draw from their page entries on the texture pages, which
// the texture chunk binds: there is nothing of their own to make.
void Background_InitTextures()
{
}

void Background_FreeAll()
{
    FreeTable();
}

CBackground* Background_Get(int32_t index)
{
    const SBackgroundTable& t = Table();
    // The cast folds both bounds into one test: -1 becomes 4294967295, which is beyond the table.
    return uint32_t(index) < t.backgrounds.size() ? t.backgrounds[size_t(index)].get() : nullptr;
}

bool Background_Exists(int32_t index)
{
    return Background_Get(index) != nullptr;
}

int32_t Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    const SBackgroundTable& t = Table();
    for (size_t i = 0; i < t.backgrounds.size(); i++)
        if (t.backgrounds[i] != nullptr && t.names[i] == name) return int32_t(i);
    return -1;
}

const char* Background_GetName(int32_t index)
{
    // The text belongs to the table, so the pointer is good until the table is next cleared or
    // loaded.
    return Background_Exists(index) ? Table().names[size_t(index)].c_str() : "<undefined>";
}

bool Background_GetSize(int32_t index, int32_t* width, int32_t* height)
{
    const CBackground* b = Background_Get(index);
    if (b == nullptr) return false;
    *width = b->GetWidth();
    *height = b->GetHeight();
    return true;
}

// A background without tileset data also returns true, with 0 for both values, so a caller must
// allow for zero frames. The outputs are untouched on false.
bool Tileset_GetAnimation(int32_t index, int64_t* frameTime, int32_t* frames)
{
    const CBackground* b = Background_Get(index);
    if (b == nullptr) return false;
    *frameTime = b->m_frameTime;
    *frames = b->m_framesPerTile;
    return true;
}

void Background_DrawTiled(int32_t index, float x, float y, float xScale, float yScale, bool tileAcross,
                          bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha)
{
    if (const CBackground* b = Background_Get(index))
        b->DrawTiled(x, y, xScale, yScale, tileAcross, tileDown, areaLeft, areaTop, areaWidth, areaHeight, colour,
                     alpha);
}

void Background_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha)
{
    if (const CBackground* b = Background_Get(index))
        b->DrawPart(left, top, width, height, x, y, xScale, yScale, colour, alpha);
}
