// tilemap_builtins.cpp: see tilemap_builtins.h. Every handler sets its initial result first,
// then checks its argument count and works on the target room; an element that is not a
// tilemap counts as missing. Cells are stored as given; masks apply only when a tile is
// drawn or its index checked against the tileset.
#include "room/tilemap_builtins.h"

#include "draw/background.h"
#include "draw/tileset.h"
#include "gfx/transforms.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/tile_element_builtins.h"
#include "runtime/resource_builtins.h"
#include "runtime/run_state.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Script handlers for tilemaps, which are layer elements holding a grid of 32-bit tile words. A
// handler gets its answer out through `result`, which starts as the failure value and is replaced
// once the work succeeds. Handlers that change or read a map look it up by element id through
// TilemapArgument, and the by-pixel ones then go through PixelTilemap and PointCell to turn a room
// position into a cell. Tile words are split by kTileIndexMask into an index and the flag bits
// named here, and IndexFits tests that index under the map's mask and the shared
// g_TilemapGlobalMask. Tilemap_RegisterBuiltins at the end ties the script names to the handlers.
constexpr uint32_t kTileFlagBits = ~kTileIndexMask;

// Stands in for KVCheckArgCount where a built-in needs its own error text. The caller must return
// at once on false, since the arguments it expects may not be there.
bool CheckCount(int argc, int want, const char* message)
{
    if (argc == want) return true;
    KVError("%s", message);
    return false;
}

// Returns a word as an unsigned number, used for cells and masks read back. A double holds every
// 32-bit value exactly, so no bits are lost: 0x80000001 comes out as 2147483649.
RValue Word(uint32_t word)
{
    return RValue_MakeReal(double(word));
}

// Returns the same 32 bits as Word but read as signed, used by the tile_set_* handlers. A word
// with its top bit set turns negative: 0x80000001 comes out as -2147483647.
RValue SignedWord(uint32_t word)
{
    return RValue_MakeReal(double(int32_t(word)));
}

// The tilemap an element argument names in the target room, with its layer; null when
// missing or of another kind.
CLayerTilemapElement* TilemapArgument(RValue* args, int32_t index, CLayer** layer = nullptr)
{
    CLayer* owner = nullptr;
    CLayerElementBase* e = Layer_FindElement(Layer_GetTargetRoom(), KVGetInt32(args, index), &owner);
    // The type test has to come before the cast below, because element ids are shared by all kinds
    // of element.
    if (e == nullptr || e->m_type != LAYER_ELEMENT_TILEMAP) return nullptr;
    // The layer is written only on a hit, so callers start theirs at null.
    if (layer != nullptr) *layer = owner;
    return static_cast<CLayerTilemapElement*>(e);
}

// The same, writing "<name>() - couldn't find specified tilemap\n" on a miss.
CLayerTilemapElement* ReportedTilemap(const char* name, RValue* args, CLayer** layer = nullptr)
{
    CLayerTilemapElement* map = TilemapArgument(args, 0, layer);
    if (map == nullptr) g_DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
    return map;
}

// Whether a word's masked index lies inside the tileset (always, without a tileset).
bool IndexFits(const CLayerTilemapElement* map, uint32_t word)
{
    const CBackground* tileset = Background_Get(map->m_backgroundIndex);
    // Both masks are applied before the comparison, so it is the index left after masking that
    // counts. With a map mask of 127 and nothing cleared by the global mask, an index of 200
    // becomes 72 and fits a tileset of 100 tiles.
    const uint32_t index = map->m_mask & g_TilemapGlobalMask & word & kTileIndexMask;
    // Valid indices run from 0 to the tile count less one. The widening to 64 bits keeps a large
    // index from turning negative and passing.
    return tileset == nullptr || int64_t(index) < tileset->m_tileCount;
}

// A point in room coordinates against the map: the unclamped column and row, false when
// the point lies outside. Everything in single precision, the reciprocal taken first.
bool PointCell(const CLayerTilemapElement* map, const CLayer* layer, const CBackground* tileset, float px, float py,
               float* column, float* row)
{
    // The layer's offset moves its maps, so it is added to the map's own position. Without a layer
    // the offset counts as 0.
    const float left = map->m_x + (layer != nullptr ? layer->m_xoffset : 0.0f);
    const float top = map->m_y + (layer != nullptr ? layer->m_yoffset : 0.0f);
    const float tw = float(tileset->m_tileWidth), th = float(tileset->m_tileHeight);
    const float dx = px - left, dy = py - top;
    // The left and top edges belong to the map, the right and bottom ones do not. The test is
    // written as a negation so that a NaN also counts as outside. A tile size or map size of 0
    // fails here too, which keeps the reciprocals below from dividing by zero. Example: with
    // 16-pixel tiles, 10 columns and a left edge of 32, a px of 50 gives a dx of 18 and column 1,
    // while a px of 192 gives 160 and is outside.
    if (!(dx >= 0.0f && dx < tw * float(map->m_mapWidth) && dy >= 0.0f && dy < th * float(map->m_mapHeight)))
        return false;
    *column = std::floor((1.0f / tw) * dx);
    *row = std::floor((1.0f / th) * dy);
    // A point inside can still yield a column equal to the map's width, because the product with
    // the reciprocal may round up. With tiles 3 wide and 10 columns, a dx of 29.999998 gives
    // column 10. Code that indexes cells must therefore pass the results through Clamp.
    return true;
}

// Turns a column or row from PointCell into a valid cell index from 0 to size - 1. For a size of
// 10, 8 stays 8 and 10 becomes 9. The size must be at least 1, which holds once PointCell has
// returned true.
int32_t Clamp(float v, int32_t size)
{
    // Written as a negation so that a NaN goes to 0 and never reaches the integer conversion.
    if (!(v >= 0.0f)) return 0;
    return v < float(size - 1) ? int32_t(v) : size - 1;
}

// The checks the by-pixel built-ins share: missing (console), no cells and no tileset
// (errors). Null when a check failed.
CLayerTilemapElement* PixelTilemap(const char* name, RValue* args, CLayer** layer, const CBackground** tileset,
                                   const char* cellsError = "")
{
    // ReportedTilemap fills in the layer, which PointCell later needs for its offset. The tileset
    // is written only after the map and its cells have been found, so callers may use both outputs
    // only when the returned map is not null.
    CLayerTilemapElement* map = ReportedTilemap(name, args, layer);
    if (map == nullptr) return nullptr;
    if (map->m_pTiles == nullptr) {
        KVError("%s() - tilemap element corrupted%s", name, cellsError);
        return nullptr;
    }
    *tileset = Background_Get(map->m_backgroundIndex);
    if (*tileset == nullptr) {
        KVError("%s() - could not find tileset for this map%s", name, cellsError);
        return nullptr;
    }
    // From here the caller can rely on a map with cells and on a tileset to take the tile size
    // from.
    return map;
}

// ---------------------------------------------------------------------------------------------
// Tilemap elements

void F_LayerTilemapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result is -1 until the element has been added, so scripts can tell a failed creation
    // from an element id.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 6)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    // The layer is checked before the element is made, so a bad layer leaves nothing behind to
    // free.
    if (layer == nullptr) {
        KVError("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTilemapElement* map = Layer_NewTilemapElement();
    map->m_x = KVGetFloat(args, 1);
    map->m_y = KVGetFloat(args, 2);
    map->m_backgroundIndex = KVGetInt32(args, 3);
    // A negative size makes a map without cells, as a size of 0 does.
    map->m_mapWidth = std::max(0, KVGetInt32(args, 4));
    map->m_mapHeight = std::max(0, KVGetInt32(args, 5));
    // Both sizes are widened before multiplying. A map of 50000 by 50000 has 2500000000 cells,
    // which would overflow a signed 32-bit product.
    const size_t cells = size_t(map->m_mapWidth) * size_t(map->m_mapHeight);
    if (cells > 0)
        map->m_pTiles =
            static_cast<uint32_t*>(MemoryManager::Alloc(sizeof(uint32_t) * cells, __FILE__, __LINE__, true));
    // The element is added last, when its position, tileset and cells are already set. The value
    // Layer_AddElement returns becomes the script's result, and the last argument tells it whether
    // the target room is the one now running.
    result = RValue_MakeReal(Layer_AddElement(room, layer, map, room == g_Run.currentRoom));
}

// The result stays -1 on every path, so a script can't tell from it whether something was
// destroyed.
void F_LayerTilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room != nullptr) Layer_DestroyElement(room, KVGetInt32(args, 0), true, false);
}

// Looks only through the elements of the named layer, so a tilemap that sits on another layer of
// the same room gives 0.
void F_LayerTilemapExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = KVGetInt32(args, 1);
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_id == id) {
            // The first element with the id settles the answer, and one of another kind leaves it
            // at 0.
            if (e->m_type == LAYER_ELEMENT_TILEMAP) result = RValue_MakeReal(1);
            return;
        }
}

// Finds the tilemap belonging to a layer by name: the element whose name equals the layer's,
// ignoring case. Returns its id, or -1 when there is none.
void F_LayerTilemapGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // strcasecmp needs two real strings, so an unnamed layer ends the search here and unnamed
    // elements are skipped in the loop.
    if (layer->m_pName == nullptr) return;
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_pName != nullptr && strcasecmp(e->m_pName, layer->m_pName) == 0) {
            // Only the first element with a matching name is considered. If it is of another kind,
            // the result stays -1 even if a tilemap with that name follows.
            if (e->m_type == LAYER_ELEMENT_TILEMAP) result = RValue_MakeReal(e->m_id);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Tile words

template <uint32_t Bit>
void F_TileSetBit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    const auto word = uint32_t(KVGetInt32(args, 0));
    // The switch is on only above 0.5, so 1 sets the bit and 0 or 0.5 clears it. The other bits of
    // the word are kept. The new word is only returned; no map changes until a script stores it,
    // for instance with tilemap_set.
    result = SignedWord(KVGetFloat(args, 1) > 0.5f ? word | Bit : word & ~Bit);
}

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Index 0 is the empty tile, which is also what F_TileGetEmpty tests for. The flag bits
    // survive, so an emptied word need not be 0.
    result = SignedWord(uint32_t(KVGetInt32(args, 0)) & kTileFlagBits);
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    const auto word = uint32_t(KVGetInt32(args, 0));
    // The old index is cleared first, since OR alone would mix its bits with those of the new one.
    result = SignedWord((word & kTileFlagBits) | uint32_t(KVGetInt32(args, 1)));
}

// tile_get_*: the part of the word that `Mask` selects, as 0 or 1 for a flag bit; the
// count message carries the older "tilemap_tile_" name.
template <uint32_t Mask>
void F_TileGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args, const char* message)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, message)) return;
    const uint32_t part = uint32_t(KVGetInt32(args, 0)) & Mask;
    // The index is returned as a number, while a flag is reduced to 0 or 1 so that scripts don't
    // see the value of the bit itself.
    result = RValue_MakeReal(Mask == kTileIndexMask ? double(part) : (part != 0 ? 1.0 : 0.0));
}

void F_TileGetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    // Only the index decides, so a word with index 0 counts as empty even when flag bits are set.
    result = RValue_MakeReal((uint32_t(KVGetInt32(args, 0)) & kTileIndexMask) == 0 ? 1 : 0);
}

// This and the next three wrappers exist because the function table takes handlers with five
// parameters, while F_TileGet needs the error text as a sixth.
void F_TileGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TileGet<kTileIndexMask>(result, self, other, argc, args, "tilemap_tile_get_index() - wrong number of arguments");
}

void F_TileGetFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TileGet<kTileFlip>(result, self, other, argc, args, "tilemap_tile_get_flip() - wrong number of arguments");
}

void F_TileGetMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TileGet<kTileMirror>(result, self, other, argc, args,
                           "tilemap_tile_get_mirror() - wrong number of arguments");
}

void F_TileGetRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TileGet<kTileRotate>(result, self, other, argc, args,
                           "tilemap_tile_get_rotate() - wrong number of arguments");
}

// ---------------------------------------------------------------------------------------------
// Tilemap settings

void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The index is stored without looking it up. If it names no tileset, that shows only later:
    // IndexFits then accepts any index, and the by-pixel and tile size built-ins raise an error.
    if (CLayerTilemapElement* map = TilemapArgument(args, 0)) map->m_backgroundIndex = KVGetInt32(args, 1);
}

// The field is a template argument, so one body serves both the x and the y setter. The result is
// -1 even when the write took place.
template <float CLayerTilemapElement::*Field>
void F_TilemapSetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerTilemapElement* map = TilemapArgument(args, 0)) map->*Field = KVGetFloat(args, 1);
}

template <float CLayerTilemapElement::*Field>
void F_TilemapGetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerTilemapElement* map = TilemapArgument(args, 0)) result = RValue_MakeReal(map->*Field);
}

// Serves the width, the height and the tileset index. A missing map leaves -1.
template <int32_t CLayerTilemapElement::*Field>
void F_TilemapGetInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerTilemapElement* map = TilemapArgument(args, 0)) result = RValue_MakeReal(map->*Field);
}

template <int32_t CBackground::*Field>
void F_TilemapGetTileSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args, const char* name)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayerTilemapElement* map = TilemapArgument(args, 0);
    if (map == nullptr) return;
    // The tile size belongs to the tileset and not to the map, so it is looked up on each call and
    // follows a change made through tilemap_tileset.
    const CBackground* tileset = Background_Get(map->m_backgroundIndex);
    if (tileset == nullptr)
        KVError("%s() - could not find tileset for this map", name);
    else
        result = RValue_MakeReal(tileset->*Field);
}

void F_TilemapGetTileWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TilemapGetTileSize<&CBackground::m_tileWidth>(result, self, other, argc, args, "tilemap_get_tile_width");
}

void F_TilemapGetTileHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_TilemapGetTileSize<&CBackground::m_tileHeight>(result, self, other, argc, args, "tilemap_get_tile_height");
}

// Goes through SetSize rather than writing the field, because cells are addressed as row times
// width plus column and the cell array has to match the size. The height is passed back unchanged.
void F_TilemapSetWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerTilemapElement* map = TilemapArgument(args, 0)) map->SetSize(KVGetInt32(args, 1), map->m_mapHeight);
}

void F_TilemapSetHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerTilemapElement* map = TilemapArgument(args, 0)) map->SetSize(map->m_mapWidth, KVGetInt32(args, 1));
}

// ---------------------------------------------------------------------------------------------
// Cells

void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeBool(false);
    if (!CheckCount(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* map = ReportedTilemap("tilemap_set", args);
    if (map == nullptr) return;
    // A map without cells is an ordinary case here and gets only a console line, whereas
    // tilemap_get raises an error for it.
    if (map->m_pTiles == nullptr) {
        g_DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const auto word = uint32_t(KVGetInt32(args, 1));
    const int32_t column = KVGetInt32(args, 2), row = KVGetInt32(args, 3);
    // Cells outside the map are refused without a message. This check must come before the write,
    // which has no bounds of its own.
    if (column < 0 || column >= map->m_mapWidth || row < 0 || row >= map->m_mapHeight) return;
    if (!IndexFits(map, word)) {
        g_DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells lie row after row: in a map 10 wide, column 3 of row 2 is cell 23. The word is stored
    // whole, with the bits that the masks would hide.
    map->m_pTiles[size_t(row) * size_t(map->m_mapWidth) + size_t(column)] = word;
    result = RValue_MakeBool(true);
}

void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeBool(false);
    if (!KVCheckArgCount(argc, 4)) return;
    CLayer* layer = nullptr;
    const CBackground* tileset = nullptr;
    CLayerTilemapElement* map = PixelTilemap("tilemap_set_at_pixel", args, &layer, &tileset, "\n");
    if (map == nullptr) return;
    const auto word = uint32_t(KVGetInt32(args, 1));
    float column = 0, row = 0;
    // The position is tested before the tile index, so a point outside the map returns false
    // silently even if the index is bad too.
    if (!PointCell(map, layer, tileset, KVGetFloat(args, 2), KVGetFloat(args, 3), &column, &row)) return;
    if (!IndexFits(map, word)) {
        g_DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    // Needed before indexing, since PointCell may return a column or row one past the last.
    const int32_t c = Clamp(column, map->m_mapWidth), r = Clamp(row, map->m_mapHeight);
    map->m_pTiles[size_t(r) * size_t(map->m_mapWidth) + size_t(c)] = word;
    result = RValue_MakeBool(true);
}

void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 3)) return;
    const CLayerTilemapElement* map = ReportedTilemap("tilemap_get", args);
    if (map == nullptr) return;
    if (map->m_pTiles == nullptr) {
        KVError("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t column = KVGetInt32(args, 1), row = KVGetInt32(args, 2);
    // Leaves -1 for a cell outside the map. A stored word can't be mistaken for it, because Word
    // never returns a negative number.
    if (column < 0 || column >= map->m_mapWidth || row < 0 || row >= map->m_mapHeight) return;
    result = Word(map->m_pTiles[size_t(row) * size_t(map->m_mapWidth) + size_t(column)]);
}

void F_TilemapGetAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 3)) return;
    CLayer* layer = nullptr;
    const CBackground* tileset = nullptr;
    const CLayerTilemapElement* map = PixelTilemap("tilemap_get_at_pixel", args, &layer, &tileset);
    if (map == nullptr) return;
    float column = 0, row = 0;
    if (!PointCell(map, layer, tileset, KVGetFloat(args, 1), KVGetFloat(args, 2), &column, &row)) return;
    // Clamped for the same reason as in tilemap_set_at_pixel, so a point at the far edge reads the
    // last cell.
    const int32_t c = Clamp(column, map->m_mapWidth), r = Clamp(row, map->m_mapHeight);
    result = Word(map->m_pTiles[size_t(r) * size_t(map->m_mapWidth) + size_t(c)]);
}

// The unclamped column (or row) under a point.
template <bool Row>
void F_TilemapGetCellAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 3)) return;
    CLayer* layer = nullptr;
    const CBackground* tileset = nullptr;
    const char* name = Row ? "tilemap_get_cell_y_at_pixel" : "tilemap_get_cell_x_at_pixel";
    const CLayerTilemapElement* map = PixelTilemap(name, args, &layer, &tileset);
    if (map == nullptr) return;
    float column = 0, row = 0;
    // The value goes out as PointCell left it, so close to the far edge it can equal the width or
    // height. -1 means the point is outside.
    if (PointCell(map, layer, tileset, KVGetFloat(args, 1), KVGetFloat(args, 2), &column, &row))
        result = RValue_MakeReal(Row ? row : column);
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CLayerTilemapElement* map = TilemapArgument(args, 0);
    if (map == nullptr) return;
    if (map->m_pTiles == nullptr) {
        KVError("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const auto word = uint32_t(KVGetInt32(args, 1));
    // Fills width times height words, which relies on the cell array always having that length.
    // The word is not checked against the tileset, unlike in tilemap_set.
    std::fill_n(map->m_pTiles, size_t(map->m_mapWidth) * size_t(map->m_mapHeight), word);
}

// ---------------------------------------------------------------------------------------------
// Masks and the animation frame

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // One value shared by all tilemaps. It takes effect at once in IndexFits, where it is combined
    // with each map's own mask, and stored cells are not touched.
    g_TilemapGlobalMask = KVGetUint32(args, 0);
}

// Takes no arguments and doesn't look at the count, so it has no failure value.
void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = Word(g_TilemapGlobalMask);
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // Changes which words tilemap_set accepts from now on, since IndexFits applies this mask.
    // Cells already stored keep all their bits.
    if (CLayerTilemapElement* map = ReportedTilemap("tilemap_set_mask", args)) map->m_mask = KVGetUint32(args, 1);
}

void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerTilemapElement* map = ReportedTilemap("tilemap_get_mask", args)) result = Word(map->m_mask);
}

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerTilemapElement* map = ReportedTilemap("tilemap_get_frame", args))
        result = RValue_MakeReal(map->m_animationFrame);
}

// ---------------------------------------------------------------------------------------------
// Drawing on demand

// The forced depth, else the calling instance's depth, else the current drawing depth; as
// a whole number inside the depth range.
float DrawDepth(CInstance* self)
{
    // A forced depth is returned as it is, without the truncation and clamping below.
    if (g_LayerDepthForced) return g_LayerForcedDepth;
    // The instance is tested before its depth is read, as the built-in may be called without a
    // valid one.
    const float depth = Instance_IsInstance(self) ? self->m_depth : GR_D3D_GetDepth();
    // Truncation goes toward zero: 12.7 becomes 12 and -12.7 becomes -12.
    return GR_D3D_ClampDepth(std::trunc(depth));
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 5)) return;
    const CBackground* tileset = Background_Get(KVGetInt32(args, 0));
    if (tileset == nullptr) {
        g_DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const auto word = uint32_t(KVGetInt32(args, 1));
    // Only the index bits are compared here. No tilemap is involved, so neither a map's mask nor
    // the global mask plays a part in this check.
    if (int64_t(word & kTileIndexMask) >= tileset->m_tileCount) {
        g_DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = KVGetInt32(args, 2);
    Tile_Draw(tileset, word, frame, KVGetFloat(args, 3), KVGetFloat(args, 4), DrawDepth(self));
}

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 3)) return;
    CLayerTilemapElement* map = ReportedTilemap("draw_tilemap", args);
    if (map == nullptr) return;
    if (map->m_pTiles == nullptr) {
        KVError("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const float x = KVGetFloat(args, 1), y = KVGetFloat(args, 2);
    // The bounds may be stale, for instance after a script has moved a view, so they are brought
    // up to date before being passed to Tilemap_Draw.
    if (GR_D3D_VisibleBoundsInvalid()) GR_D3D_UpdateVisibleBounds();
    Tilemap_Draw(GR_D3D_GetVisibleBounds(), nullptr, map, x, y, DrawDepth(self));
}

} // namespace

// Links each script name to its handler, with the argument count as the last value. That count has
// to agree with the one the handler checks. The template handlers appear once per bit, field or
// axis they serve.
void Tilemap_RegisterBuiltins()
{
    Function_Add("layer_tilemap_create", F_LayerTilemapCreate, 6);
    Function_Add("layer_tilemap_destroy", F_LayerTilemapDestroy, 1);
    Function_Add("layer_tilemap_exists", F_LayerTilemapExists, 2);
    Function_Add("layer_tilemap_get_id", F_LayerTilemapGetId, 1);
    Function_Add("tile_set_empty", F_TileSetEmpty, 1);
    Function_Add("tile_set_index", F_TileSetIndex, 2);
    Function_Add("tile_set_flip", F_TileSetBit<kTileFlip>, 2);
    Function_Add("tile_set_mirror", F_TileSetBit<kTileMirror>, 2);
    Function_Add("tile_set_rotate", F_TileSetBit<kTileRotate>, 2);
    Function_Add("tile_get_empty", F_TileGetEmpty, 1);
    Function_Add("tile_get_index", F_TileGetIndex, 1);
    Function_Add("tile_get_flip", F_TileGetFlip, 1);
    Function_Add("tile_get_mirror", F_TileGetMirror, 1);
    Function_Add("tile_get_rotate", F_TileGetRotate, 1);
    TileElement_RegisterBuiltins();
    Function_Add("tilemap_tileset", F_TilemapTileset, 2);
    Function_Add("tilemap_x", F_TilemapSetFloat<&CLayerTilemapElement::m_x>, 2);
    Function_Add("tilemap_y", F_TilemapSetFloat<&CLayerTilemapElement::m_y>, 2);
    Function_Add("tilemap_set", F_TilemapSet, 4);
    Function_Add("tilemap_set_at_pixel", F_TilemapSetAtPixel, 4);
    // The handler is not defined among those above; it is registered here alongside the tilemap
    // names.
    Function_Add("tileset_get_name", F_TilesetGetName, 1);
    Function_Add("tilemap_get_tileset", F_TilemapGetInt<&CLayerTilemapElement::m_backgroundIndex>, 1);
    Function_Add("tilemap_get_tile_width", F_TilemapGetTileWidth, 1);
    Function_Add("tilemap_get_tile_height", F_TilemapGetTileHeight, 1);
    Function_Add("tilemap_get_width", F_TilemapGetInt<&CLayerTilemapElement::m_mapWidth>, 1);
    Function_Add("tilemap_get_height", F_TilemapGetInt<&CLayerTilemapElement::m_mapHeight>, 1);
    Function_Add("tilemap_set_width", F_TilemapSetWidth, 2);
    Function_Add("tilemap_set_height", F_TilemapSetHeight, 2);
    Function_Add("tilemap_get_x", F_TilemapGetFloat<&CLayerTilemapElement::m_x>, 1);
    Function_Add("tilemap_get_y", F_TilemapGetFloat<&CLayerTilemapElement::m_y>, 1);
    Function_Add("tilemap_get", F_TilemapGet, 3);
    Function_Add("tilemap_get_at_pixel", F_TilemapGetAtPixel, 3);
    Function_Add("tilemap_get_cell_x_at_pixel", F_TilemapGetCellAtPixel<false>, 3);
    Function_Add("tilemap_get_cell_y_at_pixel", F_TilemapGetCellAtPixel<true>, 3);
    Function_Add("tilemap_clear", F_TilemapClear, 2);
    Function_Add("tilemap_set_global_mask", F_TilemapSetGlobalMask, 1);
    Function_Add("tilemap_get_global_mask", F_TilemapGetGlobalMask, 0);
    Function_Add("tilemap_set_mask", F_TilemapSetMask, 2);
    Function_Add("tilemap_get_mask", F_TilemapGetMask, 1);
    Function_Add("tilemap_get_frame", F_TilemapGetFrame, 1);
    Function_Add("draw_tile", F_DrawTile, 5);
    Function_Add("draw_tilemap", F_DrawTilemap, 3);
}
