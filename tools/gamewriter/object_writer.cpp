// object_writer.cpp: see object_writer.h.
#include "gamewriter/object_writer.h"

namespace {

// Writes the object table, in which each used slot becomes a record of plain fields, an optional
// physics block and nested event lists. Control runs from the slot table to WriteObject, which
// calls WritePhysics and then WriteEvents. The bytecode version decides whether physics is written
// and how long its fixed part is.
void WritePhysics(CDataFileImage& image, const SObjectPhysics& p, uint8_t version)
{
    image.I32(p.enabled ? 1 : 0);
    image.I32(p.sensor ? 1 : 0);
    image.I32(p.shape);
    image.F32(p.density);
    image.F32(p.restitution);
    image.I32(p.group);
    image.F32(p.linearDamping);
    image.F32(p.angularDamping);
    image.U32(static_cast<uint32_t>(p.vertices.size()));
    // These fields sit between the vertex count and the vertices, so a reader has to know the
    // version to find the first vertex.
    if (version >= 9) {
        image.F32(p.friction);
        image.I32(p.awake ? 1 : 0);
        image.I32(p.kinematic ? 1 : 0);
    }
    for (const auto& [x, y] : p.vertices) {
        image.F32(x);
        image.F32(y);
    }
}

// One list per event type; each record has one action whose word at offset 32 is the code
// index.
void WriteEvents(CDataFileImage& image, const std::map<std::pair<int32_t, int32_t>, int32_t>& events)
{
    // The outer list has a fixed length: a type without events still gets an entry, bound to an
    // empty inner list.
    const auto types = image.NewLabels(kEventTypeCount);
    image.List(types);
    for (int32_t t = 0; t < kEventTypeCount; ++t) {
        image.Bind(types[size_t(t)]);
        std::vector<std::pair<int32_t, int32_t>> ofType; // (number, code)
        // The map is sorted by (type, number), so the records of one type come out in ascending
        // number. A key whose type lies outside 0 to kEventTypeCount - 1 matches no pass and is
        // not written.
        for (const auto& [key, code] : events)
            if (key.first == t) ofType.emplace_back(key.second, code);
        const auto records = image.NewLabels(ofType.size());
        image.List(records);
        for (size_t r = 0; r < records.size(); ++r) {
            image.Bind(records[r]);
            image.I32(ofType[r].first);
            image.U32(1);
            const CDataFileImage::Label action = image.NewLabel();
            image.RefTo(action);
            image.Bind(action);
            // The action is bound just before these zero bytes, which is what puts the code index
            // at its offset 32.
            image.Zero(32);
            image.I32(ofType[r].second);
        }
    }
}

void WriteObject(CDataFileImage& image, const SObjectRecord& object, uint8_t version,
                 const StringRefWriter& stringRef)
{
    const SObjectOptions& o = object.options;
    stringRef(object.name);
    image.I32(o.sprite);
    image.I32(o.visible ? 1 : 0);
    image.I32(o.managed ? 1 : 0);
    image.I32(o.solid ? 1 : 0);
    image.I32(o.depth);
    image.I32(o.persistent ? 1 : 0);
    image.I32(object.parentIndex);
    image.I32(o.mask);
    // Below version 6 the event lists follow the mask directly.
    if (version >= 6) WritePhysics(image, o.physics, version);
    WriteEvents(image, object.events);
}

} // namespace

void ObjectWriter_WriteOBJT(CDataFileImage& image, const std::vector<SObjectRecord>& objects,
                            uint8_t bytecodeVersion, const StringRefWriter& stringRef)
{
    const uint32_t chunk = image.BeginChunk("OBJT");
    image.SlotTable(
        objects, [](const SObjectRecord& object) { return object.empty; },
        [&](const SObjectRecord& object) { WriteObject(image, object, bytecodeVersion, stringRef); });
    image.EndChunk(chunk);
}
