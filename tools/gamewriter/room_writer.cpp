// room_writer.cpp: see room_writer.h.
#include "gamewriter/room_writer.h"

#include <stdexcept>
#include <utility>

namespace {

// Writes room records as a fixed header of fields and references, followed by the lists those
// references point to. WriteRoom drives the work: it creates the labels, writes the header, then
// binds each label just before the matching list is written. WriteLayers sorts the room's
// instances into layers, and WriteLayer adds the data that belongs to the layer's type. The writer
// keeps only references and the pointer to the layer id counter, so the image, the counter and
// stringRef must outlive it.
class CRoomWriter
{
  public:
    CRoomWriter(CDataFileImage& image, int32_t* nextLayerId, const StringRefFn& stringRef)
        : m_image(image), m_nextLayerId(nextLayerId), m_stringRef(stringRef)
    {
    }

    void WriteRoom(const SRoomRecordData& room);

  private:
    // An empty text becomes a zero word and makes no call to m_stringRef, so the field takes its
    // place in the record either way.
    void OptionalString(const std::string& text)
    {
        if (text.empty())
            m_image.U32(0);
        else
            m_stringRef(text);
    }
    void WriteBackgrounds(const std::vector<SRoomLegacyBackground>& backgrounds);
    void WriteViews(const std::vector<SRoomView>& views);
    void WriteInstances(const std::vector<SRoomPlacement>& instances);
    void WriteTiles(const std::vector<SRoomLegacyTile>& tiles);
    void WriteLayers(const SRoomRecordData& room);
    void WriteLayer(const SRoomLayer& layer, const std::vector<int32_t>& instanceIds);
    void WriteAssets(const SRoomLayer& layer);

    CDataFileImage& m_image;
    // Shared with the caller and advanced in place, which lets numbering continue from one room to
    // the next.
    int32_t* m_nextLayerId;
    const StringRefFn& m_stringRef;
};

void CRoomWriter::WriteRoom(const SRoomRecordData& room)
{
    const SRoomOptions& o = room.options;
    // All labels are made up front because the header refers to lists that come later. The last
    // two are neither referenced nor bound when the record version has no such list.
    const CDataFileImage::Label backgrounds = m_image.NewLabel(), views = m_image.NewLabel(),
                                instances = m_image.NewLabel(), tiles = m_image.NewLabel(),
                                layers = m_image.NewLabel(), sequences = m_image.NewLabel();
    // The room name goes to m_stringRef even when empty, unlike the caption, for which an empty
    // text becomes 0.
    m_stringRef(room.name);
    OptionalString(o.caption);
    m_image.I32(o.width);
    m_image.I32(o.height);
    m_image.I32(o.speed);
    m_image.I32(o.persistent ? 1 : 0);
    m_image.U32(o.colour);
    m_image.I32(o.showColour ? 1 : 0);
    m_image.I32(room.creationCode);
    // The third bit is inverted: it is set when clearDisplayBuffer is off. With views enabled and
    // the other two options false the word is 1 | 0 | 4 = 5; with all three true it is 1 | 2 | 0 =
    // 3.
    m_image.U16(static_cast<uint16_t>((o.viewsEnabled ? 1 : 0) | (o.clearViewBackground ? 2 : 0) |
                                      (o.clearDisplayBuffer ? 0 : 4)));
    m_image.U16(static_cast<uint16_t>(o.recordVersion));
    m_image.RefTo(backgrounds);
    m_image.RefTo(views);
    m_image.RefTo(instances);
    m_image.RefTo(tiles);
    m_image.I32(o.physics ? 1 : 0);
    m_image.Zero(16);
    m_image.F32(o.gravityX);
    m_image.F32(o.gravityY);
    m_image.F32(o.pixelsToMetres);
    // The header itself grows with the record version: version 1 ends at pixelsToMetres, version 2
    // adds one reference and version 3 adds both. The same conditions guard the Bind calls below,
    // and the two places must change together, or a reference would be left without a target.
    if (o.recordVersion > 1) m_image.RefTo(layers);
    if (o.recordVersion > 2) m_image.RefTo(sequences);

    m_image.Bind(backgrounds);
    WriteBackgrounds(o.backgrounds);
    m_image.Bind(views);
    WriteViews(o.views);
    m_image.Bind(instances);
    WriteInstances(room.instances);
    m_image.Bind(tiles);
    WriteTiles(o.tiles);
    if (o.recordVersion > 1) {
        m_image.Bind(layers);
        WriteLayers(room);
    }
    if (o.recordVersion > 2) {
        m_image.Bind(sequences);
        m_image.U32(static_cast<uint32_t>(o.sequences.size()));
        for (int32_t sequence : o.sequences)
            m_image.I32(sequence);
    }
}

void CRoomWriter::WriteBackgrounds(const std::vector<SRoomLegacyBackground>& backgrounds)
{
    const auto entries = m_image.NewLabels(backgrounds.size());
    m_image.List(entries);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const SRoomLegacyBackground& b = backgrounds[i];
        m_image.Bind(entries[i]);
        // The order in the braces is the order in the file. The flags are cast because a braced
        // list in a range-for needs a single element type.
        for (int32_t field : {int32_t(b.visible), int32_t(b.foreground), b.background, b.x, b.y,
                              int32_t(b.tileHorizontally), int32_t(b.tileVertically), b.hspeed, b.vspeed,
                              int32_t(b.stretch)})
            m_image.I32(field);
    }
}

void CRoomWriter::WriteViews(const std::vector<SRoomView>& views)
{
    const auto entries = m_image.NewLabels(views.size());
    m_image.List(entries);
    for (size_t i = 0; i < views.size(); ++i) {
        const SRoomView& view = views[i];
        m_image.Bind(entries[i]);
        // Fourteen words per view, in file order; a new field in the middle would move those after
        // it.
        for (int32_t field : {int32_t(view.visible), view.viewX, view.viewY, view.viewWidth, view.viewHeight,
                              view.portX, view.portY, view.portWidth, view.portHeight, view.borderX,
                              view.borderY, view.speedX, view.speedY, view.followObject})
            m_image.I32(field);
    }
}

void CRoomWriter::WriteInstances(const std::vector<SRoomPlacement>& instances)
{
    const auto entries = m_image.NewLabels(instances.size());
    m_image.List(entries);
    for (size_t i = 0; i < instances.size(); ++i) {
        const SRoomPlacement& p = instances[i];
        // Position, scale, colour and angle come from the definition, while the id, object index
        // and code indices were resolved beforehand and come from the placement. def is
        // dereferenced without a check, so it must point to a live SRoomInstance.
        const SRoomInstance& inst = *p.def;
        m_image.Bind(entries[i]);
        m_image.I32(inst.x);
        m_image.I32(inst.y);
        m_image.I32(p.objectIndex);
        m_image.I32(p.id);
        m_image.I32(p.creationCode);
        m_image.F32(inst.scaleX);
        m_image.F32(inst.scaleY);
        m_image.F32(inst.imageSpeed);
        m_image.I32(inst.imageIndex);
        m_image.U32(inst.colour);
        m_image.F32(inst.angle);
        m_image.I32(p.preCreateCode);
    }
}

void CRoomWriter::WriteTiles(const std::vector<SRoomLegacyTile>& tiles)
{
    const auto entries = m_image.NewLabels(tiles.size());
    m_image.List(entries);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const SRoomLegacyTile& t = tiles[i];
        m_image.Bind(entries[i]);
        // Nine integers, then two floats and a colour, make a record of 12 words or 48 bytes.
        for (int32_t field : {t.x, t.y, t.background, t.sourceLeft, t.sourceTop, t.width, t.height, t.depth, t.id})
            m_image.I32(field);
        m_image.F32(t.xscale);
        m_image.F32(t.yscale);
        m_image.U32(t.colour);
    }
}

void CRoomWriter::WriteLayers(const SRoomRecordData& room)
{
    // Works on a copy, so that the default layer can be added without changing the caller's room.
    std::vector<SRoomLayer> roomLayers = room.options.layers;
    if (roomLayers.empty()) roomLayers.push_back({"Instances", 0});
    // Runs parallel to roomLayers: members[l] collects the ids for roomLayers[l], in the order the
    // instances are placed.
    std::vector<std::vector<int32_t>> members(roomLayers.size());
    for (const SRoomPlacement& p : room.instances) {
        // The layer count stands for "not found" and also keeps the loop going, so the first match
        // wins. Take the layers "sky" (Background), "a" and "b" (both Instances): an instance with
        // no layer name gets index 1, one naming "b" gets 2, and one naming "sky" gets 0, which
        // the type check below rejects.
        size_t layer = roomLayers.size();
        for (size_t l = 0; l < roomLayers.size() && layer == roomLayers.size(); ++l) {
            const bool match = p.def->layer.empty() ? roomLayers[l].type == ELayerType::Instances
                                                    : roomLayers[l].name == p.def->layer;
            if (match) layer = l;
        }
        // The first test must come first, since it keeps roomLayers[layer] from being read past
        // the end. Matching by name ignores the type, so the type is checked here.
        if (layer == roomLayers.size() || roomLayers[layer].type != ELayerType::Instances)
            throw std::invalid_argument("room " + room.name + ": no instance layer for an instance of " +
                                        p.def->object);
        members[layer].push_back(p.id);
    }
    const auto entries = m_image.NewLabels(roomLayers.size());
    m_image.List(entries);
    for (size_t l = 0; l < roomLayers.size(); ++l) {
        m_image.Bind(entries[l]);
        WriteLayer(roomLayers[l], members[l]);
    }
}

void CRoomWriter::WriteLayer(const SRoomLayer& layer, const std::vector<int32_t>& instanceIds)
{
    OptionalString(layer.name);
    // An id of 0 means "assign one". With the counter at 7, layers with ids 0, 50 and 0 are
    // written as 7, 50 and 8; an explicit id does not advance the counter.
    m_image.I32(layer.id != 0 ? layer.id : (*m_nextLayerId)++);
    m_image.I32(static_cast<int32_t>(layer.type));
    m_image.I32(layer.depth);
    m_image.F32(layer.x);
    m_image.F32(layer.y);
    m_image.F32(layer.hspeed);
    m_image.F32(layer.vspeed);
    m_image.I32(layer.visible ? 1 : 0);
    m_image.I32(layer.effectEnabled ? 1 : 0);
    OptionalString(layer.effectType);
    // The count is written even when it is 0, because the data for the layer type starts right
    // after the properties.
    m_image.U32(static_cast<uint32_t>(layer.effectProperties.size()));
    for (const SLayerEffectProperty& property : layer.effectProperties) {
        m_image.I32(property.kind);
        OptionalString(property.name);
        OptionalString(property.value);
    }
    // The common part above is the same for each layer; what follows has no length or marker of
    // its own, so a reader depends on the type word written earlier. A type not listed here adds
    // nothing.
    switch (layer.type) {
    case ELayerType::Instances:
        // Only ids are stored here. The full instance records are in the room's own instance list.
        m_image.U32(static_cast<uint32_t>(instanceIds.size()));
        for (int32_t id : instanceIds)
            m_image.I32(id);
        break;
    case ELayerType::Background:
        m_image.I32(1); // visible
        m_image.I32(0); // foreground
        m_image.I32(layer.sprite);
        m_image.I32(0); // horizontal tiling
        m_image.I32(0); // vertical tiling
        m_image.I32(0); // stretch
        m_image.U32(layer.colour);
        m_image.F32(0.0f);
        m_image.F32(1.0f);
        m_image.I32(0);
        break;
    case ELayerType::Assets:
        WriteAssets(layer);
        break;
    case ELayerType::Tilemap:
        m_image.I32(layer.tileset);
        m_image.I32(layer.mapWidth);
        m_image.I32(layer.mapHeight);
        // No cell count is written, so cells must hold mapWidth * mapHeight entries: a 3 by 2 map
        // needs 6. The size is not checked here.
        for (uint32_t cell : layer.cells)
            m_image.U32(cell);
        break;
    default:
        break;
    }
}

void CRoomWriter::WriteAssets(const SRoomLayer& layer)
{
    // The three references form a small header, and the lists follow in the same order, each bound
    // where it begins.
    const CDataFileImage::Label tiles = m_image.NewLabel(), sprites = m_image.NewLabel(),
                                sequences = m_image.NewLabel();
    m_image.RefTo(tiles);
    m_image.RefTo(sprites);
    m_image.RefTo(sequences);
    m_image.Bind(tiles);
    const auto tileEntries = m_image.NewLabels(layer.tiles.size());
    m_image.List(tileEntries);
    for (size_t i = 0; i < layer.tiles.size(); ++i) {
        const SLayerTile& t = layer.tiles[i];
        m_image.Bind(tileEntries[i]);
        // The two closing zeros fill the places where WriteTiles puts depth and id, so both kinds
        // of tile record have the same length.
        for (int32_t field : {t.x, t.y, t.sprite, t.sourceLeft, t.sourceTop, t.width, t.height, 0, 0})
            m_image.I32(field);
        m_image.F32(t.xscale);
        m_image.F32(t.yscale);
        m_image.U32(t.colour);
    }
    // Sprites and sequences share one record layout, so a single loop writes both. The pairs hold
    // pointers, which avoids copying the vectors.
    for (const auto& [label, assets] : {std::pair{sprites, &layer.sprites}, std::pair{sequences, &layer.sequences}}) {
        m_image.Bind(label);
        const auto entries = m_image.NewLabels(assets->size());
        m_image.List(entries);
        for (size_t i = 0; i < assets->size(); ++i) {
            const SLayerAsset& a = (*assets)[i];
            m_image.Bind(entries[i]);
            OptionalString(a.name);
            m_image.I32(a.index);
            m_image.I32(a.x);
            m_image.I32(a.y);
            m_image.F32(a.xscale);
            m_image.F32(a.yscale);
            m_image.U32(a.colour);
            m_image.F32(a.speed);
            m_image.I32(a.speedType);
            m_image.F32(a.frame);
            m_image.F32(a.rotation);
        }
    }
}

} // namespace

// A single writer serves the whole table. Afterwards *nextLayerId holds the next number that has
// not been handed out.
void RoomWriter_WriteROOM(CDataFileImage& image, const std::vector<SRoomRecordData>& rooms, int32_t* nextLayerId,
                          const StringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("ROOM");
    CRoomWriter writer(image, nextLayerId, stringRef);
    image.SlotTable(
        rooms, [](const SRoomRecordData& room) { return room.empty; },
        [&](const SRoomRecordData& room) { writer.WriteRoom(room); });
    image.EndChunk(chunk);
}
