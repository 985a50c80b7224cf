// layer_saved.cpp: one layer with its backgrounds, tilemaps, sprites and tiles read back
// from a saved game; see layer_manager.h. Save files live in a user-writable area, so the
// whole record is read and checked before anything is made: every count is bounded by the
// bytes left in the buffer, and a record that runs short adds nothing.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"

namespace {

// Smallest record of each kind: 4 bytes a value (a string takes at least its zero byte).
constexpr int64_t kSavedBackgroundSize = 13 * 4;
constexpr int64_t kSavedTilemapSize = 7 * 4 + 1;
constexpr int64_t kSavedSpriteSize = 10 * 4;
constexpr int64_t kSavedTileSize = 13 * 4;

class CSavedReader
{
  public:
    explicit CSavedReader(IBuffer* buffer) : m_buffer(buffer) {}

    bool Ok() const { return m_ok; }
    double Number(int type)
    {
        RValue value = RValue_MakeUndefined();
        if (!m_ok || m_buffer->Read(type, &value) != 0) {
            m_ok = false;
            RValue_Free(&value);
            return 0;
        }
        const double number = RValue_ToReal(&value);
        RValue_Free(&value);
        return number;
    }
    int32_t S32() { return int32_t(Number(eBuffer_S32)); }
    uint32_t U32() { return uint32_t(Number(eBuffer_U32)); }
    float F32() { return float(Number(eBuffer_F32)); }
    bool Flag() { return Number(eBuffer_S32) > 0.5; }
    std::string String()
    {
        char* text = m_ok ? m_buffer->ReadString() : nullptr;
        if (text == nullptr) {
            m_ok = false;
            return {};
        }
        std::string copy = text;
        MemoryManager::Free(text);
        return copy;
    }
    // A count of records of at least `size` bytes each that the rest of the buffer can hold.
    int32_t Count(int64_t size)
    {
        const int32_t count = S32();
        if (count < 0 || count > Left() / size) m_ok = false;
        return m_ok ? count : 0;
    }
    int64_t Left() const { return std::max<int64_t>(0, int64_t(m_buffer->m_size) - m_buffer->m_position); }
    void Fail() { m_ok = false; }

  private:
    IBuffer* m_buffer;
    bool m_ok = true;
};

struct SSavedTilemap
{
    int32_t tileset;
    std::string name;
    float x, y;
    int32_t width, height;
    float frame;
    std::vector<uint32_t> cells;
    uint32_t mask;
};

struct SSavedSprite
{
    int32_t sprite;
    float speed;
    int32_t speedType;
    float xscale, yscale, angle;
    int32_t blend;
    float alpha, x, y;
};

struct SSavedLayer
{
    int32_t id;
    std::string name;
    int32_t depth;
    float x, y, hspeed, vspeed;
    bool visible, dynamic;
    int32_t beginScript, endScript, effect, shader;
    std::vector<CLayerBackgroundData> backgrounds;
    std::vector<SSavedTilemap> tilemaps;
    std::vector<SSavedSprite> sprites;
    std::vector<CLayerTileElement> tiles;
};

bool ReadRecord(CSavedReader& in, SSavedLayer& saved)
{
    saved.id = in.S32();
    saved.name = in.String();
    saved.depth = in.S32();
    saved.x = in.F32();
    saved.y = in.F32();
    saved.hspeed = in.F32();
    saved.vspeed = in.F32();
    saved.visible = in.Flag();
    saved.dynamic = in.Flag();
    saved.beginScript = in.S32();
    saved.endScript = in.S32();
    saved.effect = in.S32();
    saved.shader = in.S32();
    saved.backgrounds.resize(size_t(in.Count(kSavedBackgroundSize)));
    for (CLayerBackgroundData& b : saved.backgrounds) {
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
    saved.tilemaps.resize(size_t(in.Count(kSavedTilemapSize)));
    for (SSavedTilemap& t : saved.tilemaps) {
        t.tileset = in.S32();
        t.name = in.String();
        t.x = in.F32();
        t.y = in.F32();
        t.width = in.S32();
        t.height = in.S32();
        t.frame = in.F32();
        const int64_t cells = int64_t(t.width) * int64_t(t.height);
        if (!in.Ok() || t.width < 0 || t.height < 0 || cells > in.Left() / 4) {
            in.Fail();
            return false;
        }
        t.cells.resize(size_t(cells));
        for (uint32_t& cell : t.cells)
            cell = in.U32();
        t.mask = in.U32();
    }
    saved.sprites.resize(size_t(in.Count(kSavedSpriteSize)));
    for (SSavedSprite& s : saved.sprites) {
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
    saved.tiles.resize(size_t(in.Count(kSavedTileSize)));
    for (CLayerTileElement& t : saved.tiles) {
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
    return in.Ok();
}

} // namespace

bool Layer_ReadSaved(CRoom* room, IBuffer* buffer)
{
    if (room == nullptr || buffer == nullptr) return false;
    CSavedReader in(buffer);
    SSavedLayer saved;
    if (!ReadRecord(in, saved)) return false;

    CLayer* layer = Layer_TakeLayer();
    layer->m_id = saved.id;
    layer->m_pName = MemoryManager_Strdup(saved.name.c_str());
    layer->m_depth = saved.depth;
    layer->m_xoffset = saved.x;
    layer->m_yoffset = saved.y;
    layer->m_hspeed = saved.hspeed;
    layer->m_vspeed = saved.vspeed;
    layer->m_visible = saved.visible;
    layer->m_dynamic = saved.dynamic;
    Layer_InsertByDepth(room, layer);
    const RValue begin = RValue_MakeReal(saved.beginScript), end = RValue_MakeReal(saved.endScript),
                 effect = RValue_MakeInt32(saved.effect);
    layer->SetBeginScript(&begin);
    layer->SetEndScript(&end);
    layer->SetEffect(&effect);
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
    layer->m_shaderID = saved.shader;

    const bool start = room == g_Run.currentRoom;
    auto add = [&](CLayerElementBase* element) {
        element->m_id = Layer_NewElementId();
        Layer_LinkElement(room, layer, element, false);
        if (start) Layer_InstantiateElement(room, layer, element);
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
    return true;
}
