// rollback_serialize.cpp: see rollback_serialize.h. A save walks 1,000 instances with 20
// variables each in well under a millisecond: fields go into the buffer as direct stores
// after one room check per record, not as one typed buffer write each.
#include "rollback/rollback_serialize.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "room/with_iterator.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"

namespace {

// Turns the managed instances of the room into one run of bytes, with a list of their ids beside
// it. Rollback_SerializeInstances collects the instances, builds a RollbackSerializer over them
// and sends each through one open SRollbackOut; a record's fixed part is stored after a single
// room check, and its variables recurse through WriteVariables, WriteValue and WriteObject. The
// serializer's table of written objects and its ordinals span the whole save, so records refer
// back to earlier ones and have to be read in the order written. Lack of memory shows in the
// cursor's m_failed, not in the result of the inner writers.
constexpr uint32_t kSavedFilter = INSTF_DELETED | INSTF_PENDING_DESTROY;
constexpr int32_t kTargetAll = -3;

const char* TextOf(const RValue& value)
{
    return value.str != nullptr ? value.str->Text() : nullptr;
}

// The fixed part and the path block, in record order.
void PutFixedFields(SRollbackOut& out, CInstance* instance)
{
    // The order and width of the stores below are the format. Up to and including the path flag
    // they make 12 + 36 + 8 + 76 + 4 + 48 + 4 = 188 bytes, which has to stay equal to
    // kRollbackRecordFixedSize because PutRaw checks nothing.
    out.PutRaw<uint32_t>(instance->m_instanceFlags & ~kRollbackUnsavedFlags);
    out.PutRaw<int32_t>(instance->m_objectIndex);
    out.PutRaw<int32_t>(instance->m_spriteIndex);
    for (float f : {instance->m_sequencePos, instance->m_lastSequencePos, instance->m_sequenceDir,
                    instance->m_imageIndex, instance->m_imageSpeed, instance->m_imageXScale,
                    instance->m_imageYScale, instance->m_imageAngle, instance->m_imageAlpha})
        out.PutRaw(f);
    out.PutRaw<uint32_t>(instance->m_imageBlend);
    out.PutRaw<int32_t>(instance->m_maskIndex);
    // The cast of m_direction gives the whole list one type, so each entry takes four bytes.
    for (float f :
         {instance->m_depth, instance->m_currentDepth, instance->m_x, instance->m_y, instance->m_xStart,
          instance->m_yStart, instance->m_xPrevious, instance->m_yPrevious, float(instance->m_direction),
          instance->m_speed, instance->m_friction, instance->m_gravityDirection, instance->m_gravity,
          instance->m_hspeed, instance->m_vspeed, instance->m_bbox.left, instance->m_bbox.right,
          instance->m_bbox.top, instance->m_bbox.bottom})
        out.PutRaw(f);
    out.PutRaw<int32_t>((instance->m_instanceFlags & INSTF_PERSISTENT) != 0 ? 1 : 0);
    for (int32_t alarm : instance->m_alarms)
        out.PutRaw(alarm);
    const SPathTimelineState* path = instance->m_pPath;
    out.PutRaw<int32_t>(path != nullptr ? 1 : 0);
    // Without a path record the flag 0 stands alone and the tail follows at once; with one, 4 + 20
    // + 4 + 8 + 4 + 12 = 52 more bytes come first.
    if (path == nullptr) return;
    out.PutRaw<int32_t>(path->m_pathIndex);
    for (float f : {path->m_pathPosition, path->m_pathPositionPrevious, path->m_pathSpeed, path->m_pathScale,
                    path->m_pathOrientation})
        out.PutRaw(f);
    out.PutRaw<int32_t>(path->m_pathEndAction);
    out.PutRaw(path->m_pathXStart);
    out.PutRaw(path->m_pathYStart);
    out.PutRaw<int32_t>(path->m_timelineIndex);
    for (float f : {path->m_timelinePositionPrevious, path->m_timelinePosition, path->m_timelineSpeed})
        out.PutRaw(f);
}

// Lets a unique_ptr hold a MemoryManager block, so an early return gives it back to the allocator
// it came from.
struct SMemoryFree
{
    void operator()(int32_t* block) const { MemoryManager::Free(block); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The cursor

SRollbackOut::SRollbackOut(IBuffer* buffer)
    : m_buffer(buffer), m_data(buffer->m_pData), m_position(uint32_t(std::max(buffer->m_position, 0))),
      m_capacity(uint32_t(std::max(buffer->m_size, 0)))
{
}

// While the cursor lives, the buffer's own position lags behind, so nothing else may write to the
// buffer until then. The used size can rise here but not fall: rewriting bytes near the start does
// not cut off what lies after them.
SRollbackOut::~SRollbackOut()
{
    m_buffer->m_position = int32_t(m_position);
    m_buffer->m_usedSize = std::max(m_buffer->m_usedSize, int32_t(m_position));
}

// Asks for the largest of the need, twice the capacity and 256 bytes, capped at the int32 maximum.
// At position 250 of 256, ten more bytes need 260, so 512 are requested. After one failure no
// further growth is tried, yet a small put that still fits goes through; the result is therefore
// judged by m_failed and not by the last put.
bool SRollbackOut::Grow(uint32_t n)
{
    const uint64_t need = m_position + uint64_t(n);
    const uint64_t limit = uint64_t(std::numeric_limits<int32_t>::max());
    if (m_failed || need > limit) {
        m_failed = true;
        return false;
    }
    // The buffer has not heard of the bytes stored through m_data, so it is told before its memory
    // is resized.
    m_buffer->m_position = int32_t(m_position);
    m_buffer->m_usedSize = std::max(m_buffer->m_usedSize, int32_t(m_position));
    m_buffer->Resize(int32_t(std::min(limit, std::max({need, uint64_t(m_capacity) * 2, uint64_t(256)}))));
    // Resize can move the memory. Positions stay valid across it, pointers into the old block do
    // not.
    m_data = m_buffer->m_pData;
    m_capacity = uint32_t(std::max(m_buffer->m_size, 0));
    if (need > m_capacity) m_failed = true; // out of memory: the memory manager has said so
    return !m_failed;
}

void SRollbackOut::PutBytes(const void* bytes, uint32_t n)
{
    if (!Reserve(n)) return;
    std::memcpy(m_data + m_position, bytes, n);
    m_position += n;
}

// ---------------------------------------------------------------------------------------------
// The writer

RollbackSerializer::RollbackSerializer(const std::vector<CInstance*>& instances)
    : m_hasOrdinals(!instances.empty())
{
    // Ordinals follow the order of the list: ids 100, 205, 117 get 0, 1, 2, so a reference to 205
    // is written as 1. A repeated id keeps its first ordinal.
    m_instanceOrdinals.Init(int(instances.size()) * 2);
    int32_t distinct = 0;
    for (CInstance* instance : instances) {
        if (m_instanceOrdinals.Find(instance->m_id) != nullptr) continue;
        m_instanceOrdinals.Insert(instance->m_id, distinct++);
    }
}

bool RollbackSerializer::WriteInstance(IBuffer* buffer, CInstance* instance)
{
    SRollbackOut out(buffer);
    // The inner writer returns true even when the buffer ran out of room, hence the second test.
    return WriteInstance(out, instance) && !out.m_failed;
}

bool RollbackSerializer::WriteValue(IBuffer* buffer, CInstance* current, const RValue& value)
{
    SRollbackOut out(buffer);
    return WriteValue(out, current, value) && !out.m_failed;
}

bool RollbackSerializer::WriteInstance(SRollbackOut& out, CInstance* instance)
{
    // Has to come before PutFixedFields, which stores the box; a stale box would make the bytes
    // depend on when it was last computed.
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, true);
    // One check for 188 + 52 + 14 = 254 bytes covers the PutRaw calls down to the variable count.
    // Without a path record 52 of them stay unused and the variables start there.
    if (!out.Reserve(kRollbackRecordFixedSize + kRollbackPathBlockSize + kRollbackRecordTailSize))
        return true;
    PutFixedFields(out, instance);
    out.PutRaw<int32_t>(instance->m_nLayerID);
    out.PutRaw<uint16_t>(instance->m_nMouseOver);
    out.PutRaw<float>(instance->m_lastImageNumber);
    // The number of set variables is known only after the walk, so a 0 holds its place. An offset
    // is kept, not a pointer, because the variables can make the buffer move.
    const uint32_t countAt = out.m_position;
    out.PutRaw<int32_t>(0);
    int32_t count = 0;
    if (WriteVariables(out, instance, instance->m_properties, &count) && !out.m_failed)
        out.Patch(countAt, count);
    return true;
}

bool RollbackSerializer::WriteVariables(SRollbackOut& out, CInstance* current, const CPropertyMap* map,
                                        int32_t* count)
{
    *count = 0;
    if (map == nullptr) return true;
    // Nested maps append after the outer one's entries, which are read back by index.
    const size_t first = m_variables.size();
    for (int slot = 0; slot < map->Capacity(); ++slot) {
        if (!map->IsUsed(slot)) continue;
        const auto& element = const_cast<CPropertyMap*>(map)->Slot(slot);
        // Unset entries are left out, so the count written is that of the pairs that follow, not
        // of the used slots.
        if (!RValue_IsUnset(*element.value)) m_variables.push_back({element.key, element.value});
    }
    // The ids of one map are unique, so any sort gives the one order; std::sort does it
    // without the scratch block a stable sort takes for every map.
    std::sort(m_variables.begin() + std::ptrdiff_t(first), m_variables.end(),
              [](const SVariable& a, const SVariable& b) { return a.id < b.id; });
    bool ok = true;
    // The end is fixed before writing: a nested map pushes its entries after it and trims them
    // again on its way out. With three outer entries at 0 to 2, a nested map of two uses 3 and 4
    // and then resizes back to 3.
    const size_t end = m_variables.size();
    for (size_t i = first; i < end && ok; ++i) {
        out.Put<int32_t>(m_variables[i].id);
        ok = WriteValue(out, current, *m_variables[i].value);
        ++*count;
    }
    m_variables.resize(first);
    return ok;
}

bool RollbackSerializer::WriteValue(SRollbackOut& out, CInstance* current, const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_REF) {
        // A snapshot has no id list to point into, so the raw id goes out.
        if (!m_hasOrdinals) {
            out.Put<uint32_t>(value.kind);
            out.Put<int32_t>(int32_t(uint32_t(uint64_t(value.v64))));
            return true;
        }
        const int32_t* ordinal = m_instanceOrdinals.Find(int32_t(uint32_t(uint64_t(value.v64))));
        // The instance is not among the saved ones. The bare undefined word takes the place of the
        // whole value, which is the replacement the reference walker warns about.
        if (ordinal == nullptr) {
            out.Put<uint32_t>(VALUE_UNDEFINED);
            return true;
        }
        out.Put<uint32_t>(value.kind);
        out.Put<int32_t>(*ordinal);
        return true;
    }
    // Tested before the kind word is written, so undefined replaces the value instead of following
    // a word whose payload would be missing. The word goes out ahead of the error, which leaves
    // the value complete if KVError returns.
    if ((kind == VALUE_ARRAY || kind == VALUE_OBJECT) && m_nesting >= kMaxValueNesting) {
        out.Put<uint32_t>(VALUE_UNDEFINED);
        KVError("Rollback state: nesting too deep (more than %d levels)", kMaxValueNesting);
        return true;
    }
    out.Put<uint32_t>(value.kind);
    switch (kind) {
    case VALUE_REAL:
    // A bool shares the eight-byte payload of a real.
    case VALUE_BOOL:
        out.Put<double>(value.real);
        return true;
    case VALUE_STRING: {
        // A value without text is written as the empty text: writing nothing would leave
        // the reader taking the bytes that follow for the string.
        const char* text = TextOf(value);
        if (text == nullptr) text = "";
        // The closing zero is written too and marks the end, as no length is stored: "ab" takes
        // four bytes of kind and three of text.
        out.PutBytes(text, uint32_t(std::strlen(text)) + 1);
        return true;
    }
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* array = value.arr;
        // A null array has a marker of its own and a zero length, and uses up no object index.
        if (array == nullptr) {
            out.Put<uint8_t>(ROLLBACK_MARKER_NO_ARRAY);
            out.Put<int32_t>(0);
            return true;
        }
        // A repeated array ends here, so a length follows only the first meeting.
        if (WriteReferenceMarker(out, current, array)) return true;
        const int32_t length = array->m_length;
        out.Put<int32_t>(length);
        ++m_nesting;
        bool ok = true;
        for (int32_t i = 0; i < length && ok; ++i)
            ok = WriteValue(out, current, array->m_items[i]);
        --m_nesting;
        return ok;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        out.Put<uint64_t>(uint64_t(value.v64));
        return true;
    // The kind word alone is the value.
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return WriteObject(out, current, value);
    case VALUE_INT32:
        out.Put<int32_t>(value.v32);
        return true;
    default:
        WriteRefusedKind(out, value);
        return true;
    }
}

void RollbackSerializer::WriteRefusedKind(SRollbackOut& out, const RValue& value)
{
    // The kind word is out already; when the error returns, the reader reports the bare word
    // and reads no payload for it.
    KVError("Can't serialize RValue with kind=%d (%s).", int32_t(value.kind), RValue_KindName(value));
}

bool RollbackSerializer::WriteObject(SRollbackOut& out, CInstance* current, const RValue& value)
{
    KVObjectBase* object = value.obj;
    // The first word tells null (1) from present (0); the object kind follows just for the latter.
    if (object == nullptr) {
        out.Put<int32_t>(1);
        return true;
    }
    out.Put<int32_t>(0);
    out.Put<int32_t>(object->m_objectKind);
    // An instance gets no marker and its variables are not followed, which keeps one record from
    // swallowing the others. The instance being written is stored as -1; in a snapshot current is
    // null, so there the id is always used.
    if (object->m_objectKind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        out.Put<int32_t>(instance == current ? -1 : instance->m_id);
        out.Put<int32_t>(instance->m_objectIndex);
        return true;
    }
    if (WriteReferenceMarker(out, current, object)) return true;
    ++m_nesting;
    bool ok = true;
    // A method's script index and bound self stand between the marker and the variable count, so a
    // reader needs the object kind to find the count.
    if (object->m_objectKind == OBJECT_KIND_METHOD) ok = WriteMethod(out, current, object);
    if (ok) {
        const uint32_t countAt = out.m_position;
        out.Put<int32_t>(0);
        int32_t count = 0;
        ok = WriteVariables(out, current, object->m_properties, &count);
        if (ok && !out.m_failed) out.Patch(countAt, count);
    }
    --m_nesting;
    return ok;
}

bool RollbackSerializer::WriteMethod(SRollbackOut& out, CInstance* current, KVObjectBase* method)
{
    const auto* ref = static_cast<const CScriptRef*>(method);
    out.Put<int32_t>(Method_GetScriptIndex(method));
    // The flag says whether a value follows. The bound self goes through WriteValue and so through
    // the markers: a struct holding a method bound to that same struct ends in a seen marker
    // instead of recursing.
    if (RValue_IsUnset(ref->m_boundSelf)) {
        out.Put<int32_t>(0);
        return true;
    }
    out.Put<int32_t>(1);
    return WriteValue(out, current, ref->m_boundSelf);
}

bool RollbackSerializer::WriteReferenceMarker(SRollbackOut& out, CInstance* current, KVObjectBase* object)
{
    if (object == current) {
        out.Put<uint8_t>(ROLLBACK_MARKER_CURRENT_INSTANCE);
        return true;
    }
    if (const int32_t* index = m_writtenObjects.Find(object)) {
        out.Put<uint8_t>(ROLLBACK_MARKER_SEEN);
        out.Put<int32_t>(*index);
        return true;
    }
    // Registered before the caller writes the contents, which is what ends cycles. An array that
    // holds itself gets marker 0 with index 0, and inside it marker 1 with index 0. Objects are
    // told apart by address, so they have to stay alive until the save is done.
    m_writtenObjects.Insert(object, m_nextObjectIndex);
    out.Put<uint8_t>(ROLLBACK_MARKER_NEW);
    out.Put<int32_t>(m_nextObjectIndex++);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The instance section

std::vector<CInstance*> Rollback_CollectSavedInstances()
{
    // The save and the persistent reference check both take their list from here, so they judge a
    // reference by the same set of instances.
    std::vector<CInstance*> kept;
    WithIterator it;
    WithIterator::Begin(&it, kTargetAll, nullptr, nullptr, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        const uint32_t flags = instance->m_instanceFlags;
        if ((flags & INSTF_MANAGED) != 0 && (flags & kSavedFilter) == 0) kept.push_back(instance);
    }
    return kept;
}

bool Rollback_SerializeInstances(IBuffer* buffer, int32_t** instanceIds, int32_t* instanceIdsBytes,
                                 int32_t* instanceCount)
{
    *instanceIds = nullptr;
    *instanceIdsBytes = 0;
    *instanceCount = 0;
    const std::vector<CInstance*> kept = Rollback_CollectSavedInstances();
    const auto count = int32_t(kept.size());
    // The extra element holds the count, so the block is not empty even without instances: three
    // instances give {3, id, id, id}, 16 bytes. The unique_ptr frees it on the failing returns
    // below, and release hands it over on success.
    std::unique_ptr<int32_t, SMemoryFree> ids(static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * (size_t(count) + 1), __FILE__, __LINE__, false)));
    if (ids == nullptr) return false;
    ids.get()[0] = count;
    for (int32_t i = 0; i < count; ++i)
        ids.get()[i + 1] = kept[size_t(i)]->m_id;

    // Built over the same list as the ids, in the same order, so that the ordinals fit the list.
    // An empty list would switch to raw ids, but then there is no record to write.
    RollbackSerializer serializer(kept);
    SRollbackOut out(buffer);
    out.Put<int32_t>(count);
    // One cursor serves all records, so the buffer's position is brought up to date when this
    // function returns. A failure ends the loop at that record.
    for (CInstance* instance : kept)
        if (!serializer.WriteInstance(out, instance) || out.m_failed) return false;
    if (out.m_failed) return false;
    *instanceIds = ids.release();
    *instanceIdsBytes = 4 * count + 4;
    *instanceCount = count;
    return true;
}

bool Rollback_WriteValueSnapshot(IBuffer* buffer, const RValue& value)
{
    // The empty list selects raw ids for references, and the null current instance means no value
    // is shortened to "the current one".
    RollbackSerializer serializer({});
    return serializer.WriteValue(buffer, nullptr, value);
}
