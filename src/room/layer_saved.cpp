// layer_saved.cpp: see layer_saved.h. Save files live in a user-writable area, so a record
// is read whole into plain fields and checked before any layer is made: every count is
// bounded by the bytes left, and a record that runs short makes nothing.
#include "room/layer_saved.h"

#include <cstring>
#include <memory>

#include "platform/memory_manager.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "vm/argument_readers.h"
#include "vm/save_record.h"

namespace {

// Smallest record of each kind: 4 bytes a value (a string takes at least its zero byte).
constexpr int32_t kSavedBackgroundSize = 13 * 4;
// Seven numbers and the zero byte of an empty name, 29 bytes. The cells are not counted, as a map
// of 0 x 0 has none.
constexpr int32_t kSavedTilemapSize = 7 * 4 + 1;
// The ten values of WriteSprite. A value added there has to be added here and in ReadSprite as
// well.
constexpr int32_t kSavedSpriteSize = 10 * 4;
// The thirteen values of WriteTile, the visible flag taking 4 bytes like the rest.
constexpr int32_t kSavedTileSize = 13 * 4;

bool IsMethod(const RValue& value)
{
    return RValue_Kind(value) == VALUE_OBJECT;
}

// A script value as the record keeps it: the index, -1 for a method.
int32_t SavedScript(const RValue& script)
{
    // The kind is tested first, so that an object is never handed to the integer conversion.
    return IsMethod(script) ? -1 : RValue_ToInt32(&script);
}

// An effect held as an object has no index to save, so it is written as -1, just like no effect at
// all.
int32_t SavedEffect(const RValue& effect)
{
    const uint32_t kind = RValue_Kind(effect);
    return kind == VALUE_UNDEFINED || kind == VALUE_OBJECT ? -1 : RValue_ToInt32(&effect);
}

// The cells stand between the animation frame and the mask with no count of their own: ReadTilemap
// works it out from width and height, so exactly width * height words must be written.
void WriteTilemap(CSaveWriter& out, const CLayerTilemapElement& map)
{
    out.S32(map.m_backgroundIndex);
    out.String(map.m_pName);
    out.F32(map.m_x);
    out.F32(map.m_y);
    out.S32(map.m_mapWidth);
    out.S32(map.m_mapHeight);
    out.F32(map.m_animationFrame);
    // A map without a cell array has 0 cells to copy, and the second loop writes zeros in their
    // place: at 3 x 2 that is six zero words. With an array the second loop does nothing. The
    // product is formed in 64 bits.
    const int64_t cells = map.m_pTiles != nullptr ? int64_t(map.m_mapWidth) * map.m_mapHeight : 0;
    for (int64_t i = 0; i < cells; ++i)
        out.U32(map.m_pTiles[i]);
    for (int64_t i = cells; i < int64_t(map.m_mapWidth) * map.m_mapHeight; ++i)
        out.U32(0);
    out.U32(map.m_mask);
}

// ReadSprite takes the values back in exactly this order; the record has no tags that would show a
// mismatch.
void WriteSprite(CSaveWriter& out, const CLayerSpriteElement& s)
{
    out.S32(s.m_spriteIndex);
    out.F32(s.m_imageSpeed);
    out.S32(s.m_speedType);
    out.F32(s.m_xscale);
    out.F32(s.m_yscale);
    out.F32(s.m_angle);
    out.U32(s.m_blend);
    out.F32(s.m_alpha);
    out.F32(s.m_x);
    out.F32(s.m_y);
}

// The order is shared with ReadTile, so the two have to change together.
void WriteTile(CSaveWriter& out, const CLayerTileElement& t)
{
    out.Flag(t.m_visible);
    out.S32(t.m_spriteIndex);
    out.F32(t.m_x);
    out.F32(t.m_y);
    out.S32(t.m_width);
    out.S32(t.m_height);
    out.F32(t.m_xscale);
    out.F32(t.m_yscale);
    out.F32(t.m_reserved);
    out.U32(t.m_blend);
    out.F32(t.m_alpha);
    out.S32(t.m_sourceLeft);
    out.S32(t.m_sourceTop);
}

// Visits the elements in list order and picks them by the same type test that Serialise counts
// with, so the number written before a group matches its records.
template <class F> void ForEachOfKind(const CLayer& layer, int32_t kind, F write)
{
    for (const CLayerElementBase* e = layer.m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_type == kind) write(e);
}

// Mirrors CLayer::SaveBackgroundElement value by value. The blend colour travels as a signed word
// and is cast back, which keeps its bits.
void ReadBackground(CSaveReader& in, CLayerBackgroundData& b)
{
    b.visible = in.Flag();
    b.foreground = in.Flag();
    b.spriteIndex = in.S32();
    b.htiled = in.Flag();
    b.vtiled = in.Flag();
    b.xscale = in.F32();
    b.yscale = in.F32();
    b.stretch = in.Flag();
    b.blend = uint32_t(in.S32());
    b.alpha = in.F32();
    b.imageIndex = in.F32();
    b.imageSpeed = in.F32();
    b.speedType = in.S32();
}

// Fills one record, or marks the reader failed and leaves the rest of the record unread.
void ReadTilemap(CSaveReader& in, SSavedTilemap& t)
{
    t.tileset = in.S32();
    t.name = in.String();
    t.x = in.F32();
    t.y = in.F32();
    t.width = in.S32();
    t.height = in.S32();
    t.frame = in.F32();
    const int64_t cells = int64_t(t.width) * int64_t(t.height);
    // Each size is tested for its sign because two negatives would pass as a product: -2 x -3 is
    // 6. Comparing with the bytes left before the resize keeps a damaged size from asking for more
    // memory than the save could fill; 100 x 100 cells need 40000 bytes.
    if (t.width < 0 || t.height < 0 || cells > in.Left() / 4) {
        in.Fail("tilemap of %d x %d cells at byte %d does not fit in the save", t.width, t.height, in.ValueStart());
        return;
    }
    t.cells.resize(size_t(cells));
    for (uint32_t& cell : t.cells)
        cell = in.U32();
    t.mask = in.U32();
}

// The blend is kept signed here; Layer_MakeSaved casts it back to unsigned.
void ReadSprite(CSaveReader& in, SSavedSprite& s)
{
    s.sprite = in.S32();
    s.speed = in.F32();
    s.speedType = in.S32();
    s.xscale = in.F32();
    s.yscale = in.F32();
    s.angle = in.F32();
    s.blend = in.S32();
    s.alpha = in.F32();
    s.x = in.F32();
    s.y = in.F32();
}

// The tile element serves as a plain holder of values here. It is linked to no layer, and
// Layer_MakeSaved copies its fields into one from the pool.
void ReadTile(CSaveReader& in, CLayerTileElement& t)
{
    t.m_visible = in.Flag();
    t.m_spriteIndex = in.S32();
    t.m_x = in.F32();
    t.m_y = in.F32();
    t.m_width = in.S32();
    t.m_height = in.S32();
    t.m_xscale = in.F32();
    t.m_yscale = in.F32();
    t.m_reserved = in.F32();
    t.m_blend = in.U32();
    t.m_alpha = in.F32();
    t.m_sourceLeft = in.S32();
    t.m_sourceTop = in.S32();
}

} // namespace

// Opens its own writer on the buffer in the middle of Serialise's output, so its thirteen values
// have to land right after what the outer writer has put there.
void CLayer::SaveBackgroundElement(const CLayerBackgroundData& b, IBuffer* buffer)
{
    CSaveWriter out(buffer);
    out.Flag(b.visible);
    out.Flag(b.foreground);
    out.S32(b.spriteIndex);
    out.Flag(b.htiled);
    out.Flag(b.vtiled);
    out.F32(b.xscale);
    out.F32(b.yscale);
    out.Flag(b.stretch);
    out.S32(int32_t(b.blend));
    out.F32(b.alpha);
    out.F32(b.imageIndex);
    out.F32(b.imageSpeed);
    out.S32(b.speedType);
}

// Writes the layer's own fields, then four groups, each led by its count: backgrounds, tilemaps,
// sprites, tiles. Layer_ReadSaved expects this order. Elements of other kinds are not written, and
// how the kinds were mixed in the list is not kept.
void CLayer::Serialise(IBuffer* buffer) const
{
    CSaveWriter out(buffer);
    out.S32(m_id);
    out.String(m_pName);
    out.S32(m_depth);
    out.F32(m_xoffset);
    out.F32(m_yoffset);
    out.F32(m_hspeed);
    out.F32(m_vspeed);
    out.Flag(m_visible);
    out.Flag(m_dynamic);
    out.S32(SavedScript(m_beginScript));
    out.S32(SavedScript(m_endScript));
    out.S32(SavedEffect(m_effect));
    out.S32(m_shaderID);
    // One slot more than there are kinds, as the type itself is the index and may equal
    // kLayerElementKinds.
    int32_t counts[kLayerElementKinds + 1] = {};
    // The unsigned comparison also turns away negative types: -1 becomes 4294967295 and is not
    // counted.
    for (const CLayerElementBase* e = m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (uint32_t(e->m_type) <= uint32_t(kLayerElementKinds)) ++counts[e->m_type];
    // A background element without its record writes the defaults, so that the count holds.
    out.S32(counts[LAYER_ELEMENT_BACKGROUND]);
    ForEachOfKind(*this, LAYER_ELEMENT_BACKGROUND, [&](const CLayerElementBase* e) {
        const auto* background = static_cast<const CLayerBackgroundElement*>(e);
        SaveBackgroundElement(background->m_pBackground ? *background->m_pBackground : CLayerBackgroundData{},
                              buffer);
    });
    out.S32(counts[LAYER_ELEMENT_TILEMAP]);
    ForEachOfKind(*this, LAYER_ELEMENT_TILEMAP,
                  [&](const CLayerElementBase* e) { WriteTilemap(out, *static_cast<const CLayerTilemapElement*>(e)); });
    out.S32(counts[LAYER_ELEMENT_SPRITE]);
    ForEachOfKind(*this, LAYER_ELEMENT_SPRITE,
                  [&](const CLayerElementBase* e) { WriteSprite(out, *static_cast<const CLayerSpriteElement*>(e)); });
    out.S32(counts[LAYER_ELEMENT_TILE]);
    ForEachOfKind(*this, LAYER_ELEMENT_TILE,
                  [&](const CLayerElementBase* e) { WriteTile(out, *static_cast<const CLayerTileElement*>(e)); });
}

// Fills plain data only and touches no room. The result must not go to Layer_MakeSaved unless this
// returns true, as after a failure some fields hold no saved value.
bool Layer_ReadSaved(CSaveReader& in, SSavedLayer* out)
{
    SSavedLayer& saved = *out;
    saved.id = in.S32();
    saved.name = in.String();
    saved.depth = in.S32();
    saved.x = in.F32();
    saved.y = in.F32();
    saved.hspeed = in.F32();
    saved.vspeed = in.F32();
    saved.visible = in.Flag();
    saved.dynamic = in.Flag();
    saved.beginScript = in.ScriptRef("layer begin script");
    saved.endScript = in.ScriptRef("layer end script");
    saved.effect = in.S32();
    saved.shader = in.S32();
    // The smallest record size goes along with the count, so the vector is not sized for more
    // records than the bytes left could hold: 520 bytes allow at most ten backgrounds.
    saved.backgrounds.resize(size_t(in.Count(kSavedBackgroundSize, "background element count")));
    for (CLayerBackgroundData& b : saved.backgrounds)
        ReadBackground(in, b);
    saved.tilemaps.resize(size_t(in.Count(kSavedTilemapSize, "tilemap element count")));
    // A tilemap that fails stops in the middle of its record, so the ones after it are not tried.
    // The other loops leave the verdict to the final Ok.
    for (SSavedTilemap& t : saved.tilemaps)
        if (in.Ok()) ReadTilemap(in, t);
    saved.sprites.resize(size_t(in.Count(kSavedSpriteSize, "sprite element count")));
    for (SSavedSprite& s : saved.sprites)
        ReadSprite(in, s);
    saved.tiles.resize(size_t(in.Count(kSavedTileSize, "tile element count")));
    for (CLayerTileElement& t : saved.tiles)
        ReadTile(in, t);
    return in.Ok();
}

// Expects a record that Layer_ReadSaved accepted. The layer keeps its saved id, while its elements
// get new ones, as the record holds none for them.
void Layer_MakeSaved(CRoom* room, const SSavedLayer& saved, bool instantiate)
{
    CLayer* layer = Layer_TakeLayer();
    layer->m_id = saved.id;
    // Raises the floor for new ids, so that a layer made later does not get this one's id.
    Layer_SetMaxDataId(saved.id);
    layer->m_pName = MemoryManager_Strdup(saved.name.c_str());
    layer->m_depth = saved.depth;
    layer->m_xoffset = saved.x;
    layer->m_yoffset = saved.y;
    layer->m_hspeed = saved.hspeed;
    layer->m_vspeed = saved.vspeed;
    layer->m_visible = saved.visible;
    layer->m_dynamic = saved.dynamic;
    // The layer joins the room before its scripts and effect are set, the order
    // Layer_CopyRoomLayers uses too.
    Layer_InsertByDepth(room, layer);
    const RValue begin = RValue_MakeReal(saved.beginScript), end = RValue_MakeReal(saved.endScript),
                 effect = RValue_MakeInt32(saved.effect);
    layer->SetBeginScript(&begin);
    layer->SetEndScript(&end);
    layer->SetEffect(&effect);
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
    layer->m_shaderID = saved.shader;

    // Id, link, start, in that order: linking enters the element in the room's map, and starting
    // works on an element that is already in its layer. Without `instantiate` the elements are
    // linked but not started.
    auto add = [&](CLayerElementBase* element) {
        element->m_id = Layer_NewElementId();
        Layer_LinkElement(room, layer, element, false);
        if (instantiate) Layer_InstantiateElement(room, layer, element);
    };
    for (const CLayerBackgroundData& data : saved.backgrounds) {
        CLayerBackgroundElement* element = Layer_TakeBackgroundElement();
        element->m_pBackground = std::make_unique<CLayerBackgroundData>(data);
        add(element);
    }
    for (const SSavedTilemap& t : saved.tilemaps) {
        CLayerTilemapElement* element = Layer_NewTilemapElement();
        element->m_backgroundIndex = t.tileset;
        Layer_SetElementName(element, t.name.c_str());
        element->m_x = t.x;
        element->m_y = t.y;
        element->m_mapWidth = t.width;
        element->m_mapHeight = t.height;
        element->m_animationFrame = t.frame;
        // Sized by the cells that were read; ReadTilemap made that number equal to width * height,
        // so it agrees with the map size set above.
        const size_t bytes = sizeof(uint32_t) * t.cells.size();
        element->m_pTiles = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
        if (bytes > 0) std::memcpy(element->m_pTiles, t.cells.data(), bytes);
        element->m_mask = t.mask;
        add(element);
    }
    for (const SSavedSprite& s : saved.sprites) {
        CLayerSpriteElement* element = Layer_TakeSpriteElement();
        element->m_spriteIndex = s.sprite;
        element->m_imageSpeed = s.speed;
        element->m_speedType = s.speedType;
        element->m_xscale = s.xscale;
        element->m_yscale = s.yscale;
        element->m_angle = s.angle;
        // Undoes the signed reading in ReadSprite without changing a bit.
        element->m_blend = uint32_t(s.blend);
        element->m_alpha = s.alpha;
        element->m_x = s.x;
        element->m_y = s.y;
        add(element);
    }
    for (const CLayerTileElement& t : saved.tiles) {
        CLayerTileElement* element = Layer_TakeTileElement();
        Layer_CopyTileFields(element, t);
        add(element);
    }
}
