// room_saved.cpp: see room_saved.h. The record has no tag, length or version: the fields
// follow each other in the order the writer and the reader share.
#include "room/room_saved.h"

#include <algorithm>

#include "room/instance_list.h"
#include "room/layer_manager.h"
#include "value/gc.h"
#include "vm/code.h"
#include "vm/vm_error.h"

namespace {

// Smallest records: 4 bytes a value, a text at least its zero byte.
constexpr int32_t kSavedTileBytes = 14 * 4;
// Comes to 65 bytes. It must not exceed the smallest layer the writer can produce, or the count
// check in Room_ReadSaved would refuse a valid save.
constexpr int32_t kSavedLayerMinBytes = 16 * 4 + 1;

// Takes the fields in exactly the order SaveBackground writes them. Nothing in the record marks a
// field, so a change to one side alone shifts every value after it.
void ReadBackground(CSaveReader& in, SRoomBackgroundRecord& b)
{
    b.visible = in.Flag();
    b.foreground = in.Flag();
    b.index = in.S32();
    b.x = in.F32();
    b.y = in.F32();
    b.tileHorizontally = in.Flag();
    b.tileVertically = in.Flag();
    b.hspeed = in.F32();
    b.vspeed = in.F32();
    b.xscale = in.F32();
    b.yscale = in.F32();
    b.blend = in.S32();
    b.alpha = in.F32();
}

// Counterpart of SaveTile: 14 values of 4 bytes, the 56 of kSavedTileBytes. A new tile field has
// to go into all three.
void ReadTile(CSaveReader& in, SRoomTile& t)
{
    t.x = in.F32();
    t.y = in.F32();
    t.backgroundIndex = in.S32();
    t.sourceLeft = in.S32();
    t.sourceTop = in.S32();
    t.width = in.S32();
    t.height = in.S32();
    t.depth = in.F32();
    t.id = in.S32();
    t.xscale = in.F32();
    t.yscale = in.F32();
    t.blend = uint32_t(in.S32());
    t.alpha = in.F32();
    t.visible = in.Flag();
}

// Reads a count and then that many instances. Both instance lists of a room pass the same
// `variables`, so each instance finds its own through firstVariable, an index that stays valid
// while the vector grows.
bool ReadInstances(CSaveReader& in, std::vector<SSavedInstance>* out, std::vector<SSavedVariable>* variables,
                   const char* what)
{
    out->resize(size_t(in.Count(kSavedInstanceMinBytes, what)));
    for (SSavedInstance& instance : *out)
        if (!Instance_ReadSaved(in, &instance, variables)) return false;
    // Also catches a failed count that left the loop nothing to read.
    return in.Ok();
}

// The instance made from its record, pinned while the room holds it.
CInstance* MakeInstance(const SSavedInstance& saved, std::vector<SSavedVariable>& variables, bool link)
{
    // The constructor arguments are only placeholders; Deserialise fills the instance from the
    // record.
    auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
    // Takes a pointer into the shared vector, which works because reading has finished and the
    // vector no longer grows.
    instance->Deserialise(saved, variables.data() + saved.firstVariable, link);
    GC_AddRoot(instance);
    return instance;
}

} // namespace

void CRoom::SaveBackground(const SRoomBackgroundRecord& b, IBuffer* buffer)
{
    CSaveWriter out(buffer);
    out.Flag(b.visible);
    out.Flag(b.foreground);
    out.S32(b.index);
    out.F32(b.x);
    out.F32(b.y);
    out.Flag(b.tileHorizontally);
    out.Flag(b.tileVertically);
    out.F32(b.hspeed);
    out.F32(b.vspeed);
    out.F32(b.xscale);
    out.F32(b.yscale);
    out.S32(b.blend);
    out.F32(b.alpha);
}

void CRoom::SaveView(const SRoomViewRecord& v, IBuffer* buffer)
{
    CSaveWriter out(buffer);
    out.Flag(v.visible);
    // Position and size are saved as whole numbers, so a viewX of 12.75 loads as 12.0. The angle
    // below keeps its fraction.
    for (float f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight})
        out.S32Truncated(f);
    for (int32_t port : {v.portX, v.portY, v.portWidth, v.portHeight})
        out.S32(port);
    out.F32(v.angle);
    for (int32_t n : {v.borderHorizontal, v.borderVertical, v.speedHorizontal, v.speedVertical, v.objectIndex,
                      v.surfaceId, v.cameraId})
        out.S32(n);
}

// Walks the fields by pointer in the same groups and order as SaveView; the two lists must stay
// identical.
void CRoom::LoadView(SRoomViewRecord* v, CSaveReader& in)
{
    v->visible = in.Flag();
    for (float* f : {&v->viewX, &v->viewY, &v->viewWidth, &v->viewHeight})
        *f = float(in.S32());
    for (int32_t* port : {&v->portX, &v->portY, &v->portWidth, &v->portHeight})
        *port = in.S32();
    v->angle = in.F32();
    for (int32_t* n : {&v->borderHorizontal, &v->borderVertical, &v->speedHorizontal, &v->speedVertical,
                       &v->objectIndex, &v->surfaceId, &v->cameraId})
        *n = in.S32();
}

void CRoom::SaveTile(const SRoomTile& t, IBuffer* buffer)
{
    CSaveWriter out(buffer);
    out.F32(t.x);
    out.F32(t.y);
    out.S32(t.backgroundIndex);
    out.S32(t.sourceLeft);
    out.S32(t.sourceTop);
    out.S32(t.width);
    out.S32(t.height);
    out.F32(t.depth);
    out.S32(t.id);
    out.F32(t.xscale);
    out.F32(t.yscale);
    out.S32(int32_t(t.blend));
    out.F32(t.alpha);
    out.Flag(t.visible);
}

void CRoom::Serialise(IBuffer* buffer)
{
    if (m_pPhysicsWorld != nullptr) KVError("ERROR: game_save unavailable for rooms using physics");
    CSaveWriter out(buffer);
    out.String(m_caption.empty() ? nullptr : m_caption.c_str());
    out.S32(m_width);
    out.S32(m_height);
    out.S32(m_speed);
    out.Flag(m_persistent);
    out.U32(m_colour);
    out.Flag(m_showColour);
    // A text is written even when there is no creation code or it has no name, because the reader
    // takes one at this place regardless.
    const char* creation = m_pCreationCode != nullptr ? m_pCreationCode->m_name : nullptr;
    out.String(creation != nullptr ? creation : "");
    // No count is written for backgrounds or views, so kRoomBackgroundCount and kRoomViewCount are
    // part of the format.
    for (const SRoomBackgroundRecord& background : m_backgrounds)
        SaveBackground(background, buffer);
    out.Flag(m_viewsEnabled);
    for (const SRoomViewRecord& view : m_views)
        SaveView(view, buffer);
    out.S32(int32_t(m_tiles.size()));
    for (const SRoomTile& tile : m_tiles)
        SaveTile(tile, buffer);
    // The reader trusts this count while the loop follows the links, so m_count must match the
    // chain exactly or everything behind it is read out of place.
    out.S32(m_layers.m_count);
    for (const CLayer* layer = m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext)
        layer->Serialise(buffer);
    // Active instances first, then deactivated, as Room_ReadSaved expects them. Each list goes out
    // in its own order, which the load rebuilds.
    for (const SRoomInstanceList* list : {&m_active, &m_deactivated}) {
        out.S32(list->m_count);
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pRoomNext)
            instance->Serialise(buffer);
    }
}

bool Room_ReadSaved(CSaveReader& in, SSavedRoom* out)
{
    SSavedRoom& r = *out;
    r.caption = in.String();
    r.width = in.S32();
    r.height = in.S32();
    r.speed = in.S32();
    r.persistent = in.Flag();
    r.colour = in.U32();
    r.showColour = in.Flag();
    in.String(); // the creation code ran when the room started; a loaded room is no new one
    for (SRoomBackgroundRecord& background : r.backgrounds)
        ReadBackground(in, background);
    r.viewsEnabled = in.Flag();
    for (SRoomViewRecord& view : r.views)
        CRoom::LoadView(&view, in);
    // The count is checked against the bytes left before the resize: with 560 bytes left, at most
    // 10 tiles pass, so a broken count can't ask for a huge allocation.
    r.tiles.resize(size_t(in.Count(kSavedTileBytes, "tile count")));
    for (SRoomTile& tile : r.tiles)
        ReadTile(in, tile);
    r.layers.resize(size_t(in.Count(kSavedLayerMinBytes, "layer count")));
    std::vector<int32_t> ids;
    for (SSavedLayer& layer : r.layers) {
        if (!Layer_ReadSaved(in, &layer)) return false;
        ids.push_back(layer.id);
    }
    // The room finds its layers by id: two of one id would leave one of them unreachable.
    std::sort(ids.begin(), ids.end());
    const auto twice = std::adjacent_find(ids.begin(), ids.end());
    // There is no return here: the reader stays failed, and ReadInstances then returns false.
    if (twice != ids.end()) in.Fail("layer id %d is saved twice in one room", *twice);
    return ReadInstances(in, &r.active, &r.variables, "instance count") &&
           ReadInstances(in, &r.deactivated, &r.variables, "deactivated instance count");
}

// Uses up the record: the tiles are moved out, so `r` can't make a second room.
void CRoom::Deserialise(SSavedRoom& r, bool relink)
{
    m_caption = r.caption;
    m_width = r.width;
    m_height = r.height;
    m_speed = r.speed;
    m_persistent = r.persistent;
    m_colour = r.colour;
    m_showColour = r.showColour;
    std::copy(std::begin(r.backgrounds), std::end(r.backgrounds), std::begin(m_backgrounds));
    m_viewsEnabled = r.viewsEnabled;
    std::copy(std::begin(r.views), std::end(r.views), std::begin(m_views));
    m_tiles = std::move(r.tiles);
    // Points at the last tile, or is -1 without tiles: 3 tiles give 2.
    m_lastTile = int32_t(m_tiles.size()) - 1;
    // Layers come before the instances, which are put on them below when `relink` is set.
    for (const SSavedLayer& layer : r.layers)
        Layer_MakeSaved(this, layer, relink);
    for (const SSavedInstance& saved : r.active) {
        CInstance* instance = MakeInstance(saved, r.variables, relink);
        // Inserting in saved order keeps instances of equal depth in the order they had.
        RoomList_InsertByDepth(&m_active, instance);
        // Without `relink` the instance is only pinned and listed in this room; the id map and the
        // layers don't know it.
        if (!relink) continue;
        InstanceMap_Add(instance);
        Layer_AddInstanceByDepth(this, instance);
    }
    for (const SSavedInstance& saved : r.deactivated) {
        CInstance* instance = MakeInstance(saved, r.variables, relink);
        RoomList_Append(&m_deactivated, instance);
        // Set here whatever flags the record held, so that the flag agrees with the list the
        // instance is in.
        instance->m_instanceFlags |= INSTF_IN_DEACTIVATED_LIST;
        if (!relink) continue;
        // Deactivated instances are entered in the id map and on a layer just like active ones.
        InstanceMap_Add(instance);
        Layer_AddInstanceByDepth(this, instance);
    }
}
