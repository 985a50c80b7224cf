// rollback_deserialize.cpp: see rollback_deserialize.h. The bytes may come from a buggy or
// hostile peer, so the reader trusts no count, index or kind: each is checked where it is
// used, and what cannot be read becomes undefined or ends the read.
#include "rollback/rollback_deserialize.h"

#include <cstring>

#include "platform/buffer.h"
#include "rollback/rollback_serialize.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "runtime/object_resource.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

namespace {

// Flags that say which lists hold an instance: a record read into it keeps its own.
constexpr uint32_t kListFlags =
    INSTF_ON_LAYER | INSTF_IN_COLLISION_TREE | INSTF_OBJECT_CHANGED | INSTF_IN_DEACTIVATED_LIST;
// The fewest bytes one value and one variable entry take.
constexpr uint32_t kMinValueBytes = 4;
// A value takes at least its kind word, and a variable entry puts a four-byte id before that.
// These minimums bound the counts found in the data: with 100 bytes left, at most 25 elements or
// 12 variables can be real, so a larger count is refused before anything is sized for it.
constexpr uint32_t kMinVariableBytes = 8;

// Releases what the slot held and leaves a valid undefined value with a zero payload. ReadValue
// builds on that zero: once the kind is set to object, the slot is an object value holding null
// until something is stored.
void SetEmpty(RValue* slot)
{
    RValue_Free(slot);
    slot->v64 = 0;
    slot->flags = 0;
    slot->kind = VALUE_UNDEFINED;
}

// One level deeper while it lives.
struct SNesting
{
    // The level is held by reference and lowered in the destructor, so each early return of a
    // failed read restores it.
    explicit SNesting(int32_t& level) : m_level(level) { ++m_level; }
    ~SNesting() { --m_level; }
    SNesting(const SNesting&) = delete;
    SNesting& operator=(const SNesting&) = delete;
    int32_t& m_level;
};

// Writes the payload only. The caller must have set the slot's kind to object already, as
// ReadValue does before it calls ReadObject.
void StoreObject(RValue* slot, KVObjectBase* container, KVObjectBase* object)
{
    slot->obj = object;
    GC_WriteBarrier(container, object);
}

float TakeFloat(SRollbackIn& in)
{
    return in.TakeRaw<float>();
}

// The order of the reads is the layout of the record. Nothing is checked here, because ReadRecord
// has compared the bytes left with the fixed size beforehand.
void ReadFixedFields(SRollbackIn& in, CInstance* instance)
{
    instance->m_spriteIndex = in.TakeRaw<int32_t>();
    for (float* f : {&instance->m_sequencePos, &instance->m_lastSequencePos, &instance->m_sequenceDir,
                     &instance->m_imageIndex, &instance->m_imageSpeed, &instance->m_imageXScale,
                     &instance->m_imageYScale, &instance->m_imageAngle, &instance->m_imageAlpha})
        *f = TakeFloat(in);
    instance->m_imageBlend = in.TakeRaw<uint32_t>();
    instance->m_maskIndex = in.TakeRaw<int32_t>();
    for (float* f :
         {&instance->m_depth, &instance->m_currentDepth, &instance->m_x, &instance->m_y, &instance->m_xStart,
          &instance->m_yStart, &instance->m_xPrevious, &instance->m_yPrevious})
        *f = TakeFloat(in);
    instance->m_direction = TakeFloat(in);
    for (float* f : {&instance->m_speed, &instance->m_friction, &instance->m_gravityDirection,
                     &instance->m_gravity, &instance->m_hspeed, &instance->m_vspeed, &instance->m_bbox.left,
                     &instance->m_bbox.right, &instance->m_bbox.top, &instance->m_bbox.bottom})
        *f = TakeFloat(in);
    // The record carries persistence separately from the flag word. It is applied after that word
    // and so decides the bit, whatever the word held.
    if (in.TakeRaw<int32_t>() > 0)
        instance->m_instanceFlags |= INSTF_PERSISTENT;
    else
        instance->m_instanceFlags &= ~INSTF_PERSISTENT;
    for (int32_t& alarm : instance->m_alarms)
        alarm = in.TakeRaw<int32_t>();
}

// Through the setters, which keep the path step's caches right and clamp the positions.
void ReadPathBlock(SRollbackIn& in, CInstance* instance)
{
    instance->SetPathIndex(in.TakeRaw<int32_t>());
    instance->SetPathPosition(TakeFloat(in));
    instance->SetPathPositionPrevious(TakeFloat(in));
    instance->SetPathSpeed(TakeFloat(in));
    instance->SetPathScale(TakeFloat(in));
    instance->SetPathOrientation(TakeFloat(in));
    instance->SetPathEndAction(in.TakeRaw<int32_t>());
    instance->SetPathXStart(TakeFloat(in));
    instance->SetPathYStart(TakeFloat(in));
    instance->SetTimelineIndex(in.TakeRaw<int32_t>());
    // Here the previous position comes before the current one, the reverse of the path fields
    // above. The calls must keep this order to match the bytes.
    instance->SetTimelinePositionPrevious(TakeFloat(in));
    instance->SetTimelinePosition(TakeFloat(in));
    instance->SetTimelineSpeed(TakeFloat(in));
}

// Reads the fixed part, an optional path block, a short tail and then the instance's variables.
// Fields are written as they are read, so a false return can leave the instance partly
// overwritten.
bool ReadRecord(RollbackDeserializer& reader, SRollbackIn& in, CInstance* instance, bool isNew, bool link)
{
    // This one check covers the unchecked reads down to the word that announces the path block.
    if (in.Remaining() < uint32_t(kRollbackRecordFixedSize)) return false;
    const uint32_t flags = in.TakeRaw<uint32_t>();
    // Kept because the next line overwrites the flags, while both the list bits and the count of
    // deferred destructions need the earlier state.
    const uint32_t before = instance->m_instanceFlags;
    instance->m_instanceFlags = (flags & ~kListFlags) | (before & kListFlags);
    // The room's count of deferred destructions follows the flag of its instances.
    if (link && (before & INSTF_PENDING_DESTROY) != (flags & INSTF_PENDING_DESTROY))
        g_DeferredDestructions += (flags & INSTF_PENDING_DESTROY) != 0 ? 1 : -1;
    // Read for existing instances too, though only a new one uses it, so that the cursor stays in
    // step with the record.
    const int32_t objectIndex = in.TakeRaw<int32_t>();
    if (isNew) {
        if (!Object_Exists(objectIndex)) return false;
        // The object is set before the fields are read, so anything this call puts into those
        // fields gives way to the record's values.
        instance->SetObjectIndex(objectIndex, link && (flags & INSTF_DEACTIVATED) == 0);
    }
    ReadFixedFields(in, instance);
    if (in.TakeRaw<int32_t>() > 0) {
        // The block is optional, so the first check cannot count on it and it needs its own.
        if (in.Remaining() < uint32_t(kRollbackPathBlockSize)) return false;
        ReadPathBlock(in, instance);
    }
    // The reads below take ten bytes: four, two and four. The variable count after them is checked
    // by ReadVariables.
    if (in.Remaining() < uint32_t(kRollbackRecordTailSize - 4)) return false;
    instance->m_nLayerID = in.TakeRaw<int32_t>();
    instance->m_nMouseOver = in.TakeRaw<uint16_t>();
    instance->m_lastImageNumber = TakeFloat(in);
    // A restored place is a move: the tree entry of an instance that has one follows it.
    if ((instance->m_instanceFlags & INSTF_IN_COLLISION_TREE) != 0) instance->MarkCollisionDirty();
    // The instance is passed in two roles: as the current instance that markers in the values may
    // refer to, and as the object whose slots are filled.
    return reader.ReadVariables(in, instance, instance);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cursor

SRollbackIn::SRollbackIn(IBuffer* buffer)
    : m_buffer(buffer), m_data(buffer->m_pData), m_position(uint32_t(std::max(buffer->m_position, 0))),
      m_end(uint32_t(std::max(buffer->m_size, 0)))
{
    // Remaining subtracts unsigned numbers, so the position must never pass the end. With position
    // 120 and size 100 it would wrap to about four billion and each bounds check would pass; after
    // the clamp it is 0.
    if (m_position > m_end) m_position = m_end;
}

SRollbackIn::~SRollbackIn()
{
    // The buffer's own position is stale while the cursor lives. Nested reads must therefore pass
    // the cursor along and not open a second one on the same buffer.
    m_buffer->m_position = int32_t(m_position);
}

// The text returned points into the buffer's block and is not a copy. When no zero is found,
// nothing is consumed and the outputs are left untouched.
bool SRollbackIn::TakeString(const char** text, int32_t* length)
{
    const auto* start = m_data + m_position;
    const void* zero = std::memchr(start, 0, Remaining());
    if (zero == nullptr) return false;
    *text = reinterpret_cast<const char*>(start);
    *length = int32_t(static_cast<const uint8_t*>(zero) - start);
    // Steps over the terminator, which the length leaves out: "abc" gives length 3 and moves the
    // cursor by 4.
    m_position += uint32_t(*length) + 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Values

RollbackDeserializer::RollbackDeserializer(std::vector<int32_t> savedIds) : m_savedIds(std::move(savedIds))
{
}

bool RollbackDeserializer::ReadValue(IBuffer* buffer, CInstance* current, KVObjectBase* container,
                                     RValue* slot)
{
    // The reader outlives this cursor and keeps its table of objects, so a value read in a later
    // call can refer to an object made in an earlier one.
    SRollbackIn in(buffer);
    return ReadValue(in, current, container, slot);
}

// The slot is emptied first and simple values get their kind last, so a read that runs out leaves
// undefined. False means the read cannot go on; true with an undefined value means the value was
// rejected or dropped but the bytes after it may still be read.
bool RollbackDeserializer::ReadValue(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                     RValue* slot)
{
    SetEmpty(slot);
    uint32_t word;
    if (!in.Take(&word)) return false;
    // Only the masked kind selects the case. The whole word is what gets stored, so the bits
    // outside the mask are kept.
    const uint32_t kind = word & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    // A bool is stored as an eight-byte double like a real; the kind word alone tells them apart.
    case VALUE_BOOL: {
        double real;
        if (!in.Take(&real)) return false;
        slot->real = real;
        break;
    }
    case VALUE_STRING: {
        const char* text;
        int32_t length;
        if (!in.TakeString(&text, &length)) return false;
        slot->str = RefString_CreateN(text, length);
        break;
    }
    case VALUE_ARRAY:
        return ReadArray(in, current, container, slot, word);
    case VALUE_PTR:
    case VALUE_INT64: {
        int64_t raw;
        if (!in.Take(&raw)) return false;
        // The eight bytes are already consumed at this point, so dropping the pointer does not
        // shift the values after it.
        if (kind == VALUE_PTR && m_foreign) return true; // stays undefined
        slot->v64 = raw;
        break;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        break;
    case VALUE_OBJECT:
        // The kind is set before the object is read because a null object and an instance not
        // found yet both return with the payload still zero. ReadMethod also takes the word back
        // from the slot.
        slot->kind = word;
        return ReadObject(in, current, container, slot);
    case VALUE_INT32: {
        int32_t v32;
        if (!in.Take(&v32)) return false;
        slot->v32 = v32;
        break;
    }
    case VALUE_REF: {
        int32_t r;
        if (!in.Take(&r)) return false;
        int32_t id = r;
        if (!m_savedIds.empty()) {
            // The unsigned comparison rejects negative indices as well. With saved ids 100005 and
            // 100009, index 1 gives 100009, while 2 and -1 are reported.
            if (uint32_t(r) < uint32_t(m_savedIds.size())) {
                id = m_savedIds[size_t(r)];
            } else {
                // The slot is completed before the error is reported, so it holds a whole ref
                // value, with the unmapped number, even if the error ends the read.
                slot->v64 = int64_t(uint64_t(kInstanceRefTag) << 32 | uint32_t(r));
                slot->kind = word;
                KVError("Instance mapping is enabled but we tried to deserialise an out of range index. %d "
                        "is not "
                        "in [0, %d].",
                        r, int32_t(m_savedIds.size()));
                return true;
            }
        }
        // The tag fills the upper 32 bits. Casting the id to unsigned stops the sign of a negative
        // id from spreading into them: -1 would otherwise overwrite the tag with ones.
        slot->v64 = int64_t(uint64_t(kInstanceRefTag) << 32 | uint32_t(id));
        break;
    }
    default:
        // Any other kind would make the slot a value whose payload release and the
        // interpreter misread: it stays undefined.
        KVError("Invalid RValue in deserialisation.");
        return true;
    }
    slot->kind = word;
    return true;
}

bool RollbackDeserializer::ReadArray(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                     RValue* slot, uint32_t word)
{
    // Arrays and objects share this counter. The limit bounds the recursion, so deeply nested
    // input fails the read before it can exhaust the native stack.
    if (m_nesting >= kMaxValueNesting) return false;
    SNesting nesting(m_nesting);
    KVObjectBase* object = nullptr;
    const EMarker marker = ReadReferenceMarker(in, current, container, &object, OBJECT_KIND_ARRAY, slot);
    if (marker == EMarker::Failed) return false;
    // Only a resolved marker can bring another kind here, since a new object is made as an array.
    // No contents follow such a marker, so returning true leaves the cursor in the right place.
    // The test must come before the cast below.
    if (object != nullptr && object->m_objectKind != OBJECT_KIND_ARRAY) {
        // A marker naming a struct or the instance where an array stands.
        KVError("Invalid RValue in deserialisation.");
        return true;
    }
    auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
    slot->kind = word;
    slot->arr = array;
    // A resolved marker without an object has been reported or names an absent current instance;
    // the slot stays an array value holding null. If contents should follow, there is nowhere to
    // put them and the read fails.
    if (array == nullptr) return marker == EMarker::Resolved;
    GC_WriteBarrier(container, array);
    if (marker == EMarker::Resolved) {
        array->IncRef(); // one reference for each value that holds it
        return true;
    }
    int32_t length;
    if (!in.Take(&length)) return false;
    // The product is taken in 64 bits: a length of 1,073,741,824 times 4 would wrap to 0 in 32
    // bits and pass.
    if (length < 0 || uint64_t(length) * kMinValueBytes > in.Remaining()) return false;
    // Sized once, before any element is read. A pending instance reference keeps the address of
    // its element, which a later resize could move.
    array->Resize(length);
    for (int32_t i = 0; i < length; ++i)
        if (!ReadValue(in, current, array, array->Element(i))) return false;
    return true;
}

RollbackDeserializer::EMarker RollbackDeserializer::ReadReferenceMarker(SRollbackIn& in, CInstance* current,
                                                                        KVObjectBase* container,
                                                                        KVObjectBase** object,
                                                                        int32_t objectKind, RValue* slot)
{
    *object = nullptr;
    uint8_t marker;
    if (!in.Take(&marker)) return EMarker::Failed;
    int32_t index;
    switch (marker) {
    case ROLLBACK_MARKER_NEW:
        if (!in.Take(&index)) return EMarker::Failed;
        // A method cannot be made empty and filled later, because it is built from the function
        // number that follows. ReadMethod therefore makes it, records its index and fills the slot
        // itself.
        if (objectKind == OBJECT_KIND_METHOD)
            return ReadMethod(in, current, container, index, slot, object) ? EMarker::Contents
                                                                           : EMarker::Failed;
        *object = CreateObjectOfKind(objectKind, container);
        // Recorded before its contents are read, which is what lets cycles work: if array 5 holds
        // itself, its element is a seen marker with index 5 and finds the array still being
        // filled.
        if (*object != nullptr) m_objectsRead.Insert(index, *object);
        return EMarker::Contents;
    case ROLLBACK_MARKER_SEEN:
        if (!in.Take(&index)) return EMarker::Failed;
        if (KVObjectBase** found = m_objectsRead.Find(index))
            *object = *found;
        else
            KVError("RefID %d has no object (malformed input?).", index);
        return EMarker::Resolved;
    case ROLLBACK_MARKER_CURRENT_INSTANCE:
        *object = current;
        return EMarker::Resolved;
    // No index follows this marker, so the new object is not recorded and no later marker can name
    // it.
    case ROLLBACK_MARKER_NO_ARRAY:
        *object = CreateObjectOfKind(objectKind, container);
        return EMarker::Contents;
    default:
        KVError("Invalid ReferenceKind %d (malformed input?).", int32_t(marker));
        // Counted as resolved with a null object, so the caller reads no contents for a marker it
        // cannot interpret.
        return EMarker::Resolved;
    }
}

KVObjectBase* RollbackDeserializer::CreateObjectOfKind(int32_t objectKind, KVObjectBase* container)
{
    KVObjectBase* object;
    switch (objectKind) {
    case OBJECT_KIND_STRUCT:
        object = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObject(object);
        object->m_className = "___struct___";
        break;
    case OBJECT_KIND_ARRAY:
        object = Array_Create();
        break;
    default:
        // Weak references, containers and the rest, and the curve kinds until curves exist.
        KVError("No idea how to create OBJECT_KIND=%d.", objectKind);
        // The contents of such an object are still consumed: ReadObject passes the null on, and
        // ReadVariables reads them into the throwaway struct, which keeps the cursor in step.
        return nullptr;
    }
    GC_WriteBarrier(container, object);
    return object;
}

bool RollbackDeserializer::ReadObject(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                      RValue* slot)
{
    if (m_nesting >= kMaxValueNesting) return false;
    int32_t isNull;
    if (!in.Take(&isNull)) return false;
    // The slot is already an object value with a zero payload, which is the null object.
    if (isNull > 0) return true;
    int32_t objectKind;
    if (!in.Take(&objectKind)) return false;
    // An instance is stored as a reference by id and not with its contents, so it adds no nesting
    // level and has no marker.
    if (objectKind == OBJECT_KIND_INSTANCE) return ReadInstanceObject(in, current, container, slot);
    SNesting nesting(m_nesting); // a method's bound self is read inside its marker
    KVObjectBase* object = nullptr;
    const EMarker marker = ReadReferenceMarker(in, current, container, &object, objectKind, slot);
    if (marker == EMarker::Failed) return false;
    // For a new method the slot was filled by ReadMethod. If no method could be made, the slot may
    // hold another kind, and an object pointer must not be written into it.
    if (objectKind != OBJECT_KIND_METHOD || marker == EMarker::Resolved) StoreObject(slot, container, object);
    if (marker == EMarker::Resolved) return true;
    return ReadVariables(in, current, object);
}

// The id -1 stands for the instance whose record is being read; other ids are looked up among the
// instances that exist now.
bool RollbackDeserializer::ReadInstanceObject(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                              RValue* slot)
{
    int32_t id;
    int32_t objectIndex;
    if (!in.Take(&id) || !in.Take(&objectIndex)) return false;
    if (id == -1) {
        StoreObject(slot, container, current);
        return true;
    }
    if (CInstance* found = Instance_Find(id)) {
        StoreObject(slot, container, found);
        return true;
    }
    // The instance may only appear with a later record, so the slot's address is kept and its
    // object stays null until ResolvePendingInstances runs. The object index serves only the error
    // text.
    m_pending.push_back({slot, container, id, objectIndex});
    return true;
}

bool RollbackDeserializer::ReadMethod(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                      int32_t index, RValue* slot, KVObjectBase** made)
{
    int32_t function;
    if (!in.Take(&function)) return false;
    // Bound first to the container, as method() binds it; a snapshot's value has none, and
    // the unbound method() hands out a shared method whose self must never be written.
    RValue args[2];
    args[0].obj = container != nullptr ? container : Throwaway();
    args[0].flags = 0;
    args[0].kind = VALUE_OBJECT;
    args[1] = RValue_MakeReal(function);
    // Saved because the call below uses the slot for its result and replaces the kind word.
    const uint32_t word = slot->kind;
    F_Method(*slot, current, current, 2, args);
    CScriptRef* method = nullptr;
    // The function number comes from the data, so the result is tested before the cast. Without a
    // method the remaining bytes are still read, but into a discard slot.
    if (RValue_Kind(*slot) == VALUE_OBJECT && slot->obj != nullptr &&
        slot->obj->m_objectKind == OBJECT_KIND_METHOD) {
        method = static_cast<CScriptRef*>(slot->obj);
        slot->kind = word;
        GC_WriteBarrier(container, method);
        // Recorded before the bound self is read, so a self whose variables hold this same method
        // finds it.
        m_objectsRead.Insert(index, method);
    }
    *made = method;
    int32_t bound;
    if (!in.Take(&bound)) return false;
    if (bound <= 0) {
        // The method was saved without a bound self, so the provisional one given to the built-in
        // is removed.
        if (method != nullptr) RValue_SetUnset(&method->m_boundSelf);
        return true;
    }
    if (method == nullptr) return ReadValue(in, current, Throwaway(), DiscardSlot());
    // The method is the container here, so the write barrier names the object that holds the self.
    // ReadValue releases the provisional self before storing the saved one.
    return ReadValue(in, current, method, &method->m_boundSelf);
}

bool RollbackDeserializer::ReadVariables(SRollbackIn& in, CInstance* current, KVObjectBase* object)
{
    int32_t count;
    if (!in.Take(&count)) return false;
    if (count < 0 || uint64_t(count) * kMinVariableBytes > in.Remaining()) return false;
    // A null object means its kind could not be made. Its entries are read all the same, so the
    // value after them starts at the right byte.
    if (object == nullptr) object = Throwaway();
    for (int32_t i = 0; i < count; ++i)
        if (!ReadVariable(in, current, object)) return false;
    return true;
}

bool RollbackDeserializer::ReadVariable(SRollbackIn& in, CInstance* current, KVObjectBase* object)
{
    int32_t id;
    if (!in.Take(&id)) return false;
    // The slot is added when the object does not have this id yet, so the variables in the data
    // need not exist beforehand.
    RValue* slot = object->GetOrAddSlot(id);
    SetEmpty(slot);
    // The scope lasts until the whole value is read. An object nested in the value opens a scope
    // of its own for each of its variables.
    CGCOwnerScope owner(object);
    return ReadValue(in, current, object, slot);
}

// Made on first use and then shared by the whole reader. Entries with equal ids overwrite each
// other, which is harmless as nobody reads them.
KVObjectBase* RollbackDeserializer::Throwaway()
{
    // Unpinned and held by nothing: the collector takes it with what was read into it.
    if (m_throwaway == nullptr) m_throwaway = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    return m_throwaway;
}

RValue* RollbackDeserializer::DiscardSlot()
{
    // A heap cell, not a local: a pending instance reference may point at it.
    return Throwaway()->GetOrAddMapSlot(0);
}

void RollbackDeserializer::ResolvePendingInstances()
{
    std::vector<SPending> pending;
    // The list is emptied before the loop, so each entry is used once even if an error report
    // leaves the function early.
    pending.swap(m_pending);
    for (const SPending& p : pending) {
        CInstance* found = Instance_Find(p.id);
        if (found == nullptr) {
            KVError("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id,
                    p.objectIndex, Object_GetName(p.objectIndex));
            // The slot keeps its null object, and the remaining references are still resolved.
            continue;
        }
        // A later entry of the same id (malformed input) may have replaced the value.
        if (RValue_Kind(*p.slot) == VALUE_OBJECT && p.slot->obj == nullptr)
            StoreObject(p.slot, p.container, found);
    }
}

// ---------------------------------------------------------------------------------------------
// Records and snapshots

bool Rollback_ReadInstance(RollbackDeserializer* deserializer, IBuffer* buffer, CInstance* instance,
                           bool isNew, bool link)
{
    // The cursor closes when this function returns, so after a successful read the buffer stands
    // at the byte behind the record, ready for the next one.
    SRollbackIn in(buffer);
    return ReadRecord(*deserializer, in, instance, isNew, link);
}

bool Rollback_ReadValueSnapshot(IBuffer* buffer, RValue* out, bool foreign)
{
    // A new reader for each snapshot, so its reference indices cannot meet those of another.
    // Without saved ids, ref values keep the ids they hold.
    RollbackDeserializer reader({});
    reader.SetForeign(foreign);
    // There is no current instance and no container: an instance id of -1 reads back as a null
    // object, and a method gets the throwaway struct as its provisional self.
    return reader.ReadValue(buffer, nullptr, nullptr, out);
}
