// rollback_deserialize.h: the reader of rollback states (rollback_serialize.h) and of the
// player preferences' value snapshots: values, shared and cyclic arrays and structs rebuilt
// from their reference markers, methods made again through the method built-in, instance
// references resolved by id, and instance records read into instances.
// Invariants: every read stays inside the buffer's block, and a value or record that runs
// out fails its read; a count is checked against the bytes left before anything is made for
// it. What the reader makes belongs to the collector from the moment it is stored (each
// store passes the write barrier from its container). A script error raised while reading
// (a malformed value reported) leaves every slot a valid value and the buffer positioned
// after the last byte consumed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hash_map.h"
#include "value/rvalue.h"

class CInstance;
class IBuffer;
class KVObjectBase;

// The reader's cursor over the buffer's block [position, size).
struct SRollbackIn
{
    explicit SRollbackIn(IBuffer* buffer);
    // Leaves the buffer's position after the bytes consumed.
    ~SRollbackIn();
    SRollbackIn(const SRollbackIn&) = delete;
    SRollbackIn& operator=(const SRollbackIn&) = delete;

    uint32_t Remaining() const { return m_end - m_position; }
    template <class T> bool Take(T* value)
    {
        if (Remaining() < sizeof(T)) [[unlikely]]
            return false;
        __builtin_memcpy(value, m_data + m_position, sizeof(T));
        m_position += uint32_t(sizeof(T));
        return true;
    }
    template <class T> T TakeRaw() // after a check of Remaining
    {
        T value;
        __builtin_memcpy(&value, m_data + m_position, sizeof(T));
        m_position += uint32_t(sizeof(T));
        return value;
    }
    // A zero-terminated text inside the block; false when it has no zero.
    bool TakeString(const char** text, int32_t* length);

    IBuffer* m_buffer;
    const uint8_t* m_data;
    uint32_t m_position;
    uint32_t m_end;
};

class RollbackDeserializer
{
  public:
    // The saved-instance ids in record order (the list without its count); an empty list
    // turns instance mapping off, so ref values read back as the ids they hold.
    explicit RollbackDeserializer(std::vector<int32_t> savedIds);

    // Bytes from another machine (a relay peer's preferences): a ptr value reads back as
    // undefined, so no foreign address reaches native code.
    void SetForeign(bool foreign) { m_foreign = foreign; }

    // One value into the slot. `current` is the instance whose record is read (null for a
    // snapshot); `container` holds the slot (the write barrier's container, and the
    // provisional self of a method made for it).
    bool ReadValue(IBuffer* buffer, CInstance* current, KVObjectBase* container, RValue* slot);
    bool ReadValue(SRollbackIn& in, CInstance* current, KVObjectBase* container, RValue* slot);
    // One variable entry (id, value) into the object's own slot of that id.
    bool ReadVariable(SRollbackIn& in, CInstance* current, KVObjectBase* object);
    // int32 V and V variable entries; into a throwaway struct when `object` is null.
    bool ReadVariables(SRollbackIn& in, CInstance* current, KVObjectBase* object);
    // Fills the object values that named instances missing when they were read; once, after
    // the last record of a state.
    void ResolvePendingInstances();

  private:
    enum class EMarker
    {
        Resolved, // the object is known (maybe null); no contents follow
        Contents, // a new object was made (maybe null); its contents follow
        Failed,   // the bytes ran out
    };
    EMarker ReadReferenceMarker(SRollbackIn& in, CInstance* current, KVObjectBase* container,
                                KVObjectBase** object, int32_t objectKind, RValue* slot);
    KVObjectBase* CreateObjectOfKind(int32_t objectKind, KVObjectBase* container);
    bool ReadArray(SRollbackIn& in, CInstance* current, KVObjectBase* container, RValue* slot, uint32_t word);
    bool ReadObject(SRollbackIn& in, CInstance* current, KVObjectBase* container, RValue* slot);
    bool ReadInstanceObject(SRollbackIn& in, CInstance* current, KVObjectBase* container, RValue* slot);
    bool ReadMethod(SRollbackIn& in, CInstance* current, KVObjectBase* container, int32_t index, RValue* slot,
                    KVObjectBase** made);
    // A slot no one reads, for what must be consumed without a target.
    RValue* DiscardSlot();
    KVObjectBase* Throwaway();

    struct SPending
    {
        RValue* slot;
        KVObjectBase* container;
        int32_t id;
        int32_t objectIndex;
    };

    std::vector<int32_t> m_savedIds;
    CHashMap<int32_t, KVObjectBase*, SHashInt> m_objectsRead{64};
    std::vector<SPending> m_pending;
    KVObjectBase* m_throwaway = nullptr;
    int32_t m_nesting = 0; // arrays and objects around the value being read
    bool m_foreign = false;
};

// One instance record at the buffer's position into the instance. A new instance takes the
// record's object (linked into its lists when `link` and the record leaves it active); an
// existing one keeps its object. False when the record runs out or, for a new instance,
// names no object.
bool Rollback_ReadInstance(RollbackDeserializer* deserializer, IBuffer* buffer, CInstance* instance,
                           bool isNew, bool link = true);

// Reads back a value written by Rollback_WriteValueSnapshot.
bool Rollback_ReadValueSnapshot(IBuffer* buffer, RValue* out, bool foreign);
