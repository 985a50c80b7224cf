// rollback_serialize.h: the rollback state buffer's instance section and its writer.
// A state is: uint64 frame, int32 N, N instance records, the all-player previous input, the
// 72-byte random state; the frame, input and random state are the session listener's. Beside
// the buffer goes the saved-instance id list: N + 1 int32 (N, then the records' ids).
// Every number is little-endian with no padding. A record is 188 fixed bytes (flags, object,
// sprite, the image, depth, position and motion fields, the box, persistent, twelve alarms,
// the path flag), 52 more when the instance has its path and timeline record, then a 14-byte
// tail (layer id, mouse-over bits, last image number, variable count) and the variables in
// ascending id, so the bytes of a state depend only on what it holds.
// A value is its whole 32-bit kind word and the kind's payload. Arrays and non-instance
// objects carry a reference marker: the first meeting (0) writes an index and the contents,
// later ones (1) only the index, so shared and cyclic data are written once. Instances are
// written by id, ref values by their ordinal in the id list.
// Invariant: the writer never reads outside what it is given and never allocates a script
// object; a script error it raises (a refused kind, nesting too deep) leaves the buffer's
// position after the last byte written and hands out no id list.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hash_map.h"
#include "value/property_storage.h"
#include "value/rvalue.h"

class CInstance;
class IBuffer;
class KVObjectBase;

// Sizes of a record's pieces.
constexpr int32_t kRollbackRecordFixedSize = 188;
constexpr int32_t kRollbackPathBlockSize = 52;
constexpr int32_t kRollbackRecordTailSize = 14;
// Flags that say which lists hold an instance, not what it is: never saved.
constexpr uint32_t kRollbackUnsavedFlags = 0x400 | 0x8000; // on a layer, in the collision tree

// Reference markers.
enum ERollbackMarker : uint8_t
{
    ROLLBACK_MARKER_NEW = 0,
    ROLLBACK_MARKER_SEEN = 1,
    ROLLBACK_MARKER_CURRENT_INSTANCE = 2,
    ROLLBACK_MARKER_NO_ARRAY = 3,
};

// The writer's cursor: stores straight into the buffer's memory, growing it by doubling.
struct SRollbackOut
{
    explicit SRollbackOut(IBuffer* buffer);
    // Leaves the buffer's position after the bytes written.
    ~SRollbackOut();
    SRollbackOut(const SRollbackOut&) = delete;
    SRollbackOut& operator=(const SRollbackOut&) = delete;

    // Room for n more bytes; false (and `failed` set) when the buffer could not grow.
    bool Reserve(uint32_t n)
    {
        if (m_position + uint64_t(n) <= m_capacity) [[likely]]
            return true;
        return Grow(n);
    }
    template <class T> void PutRaw(T value) // after Reserve
    {
        __builtin_memcpy(m_data + m_position, &value, sizeof value);
        m_position += uint32_t(sizeof value);
    }
    template <class T> void Put(T value)
    {
        if (Reserve(sizeof value)) PutRaw(value);
    }
    void PutBytes(const void* bytes, uint32_t n);
    // Overwrites an int32 written earlier at `at`.
    void Patch(uint32_t at, int32_t value) { __builtin_memcpy(m_data + at, &value, sizeof value); }

    IBuffer* m_buffer;
    uint8_t* m_data;
    uint32_t m_position;
    uint32_t m_capacity;
    bool m_failed = false;

  private:
    bool Grow(uint32_t n);
};

// The context of one save (or one standalone value snapshot).
class RollbackSerializer
{
  public:
    // Over the instances a state saves; an empty list (a snapshot) has no instance ordinals,
    // and its ref values keep their raw ids.
    explicit RollbackSerializer(const std::vector<CInstance*>& instances);

    // Each writes at the buffer's position and leaves it after what was written.
    bool WriteInstance(IBuffer* buffer, CInstance* instance);
    bool WriteValue(IBuffer* buffer, CInstance* current, const RValue& value);
    // The same through a cursor that stays open across records.
    bool WriteInstance(SRollbackOut& out, CInstance* instance);

  private:
    bool WriteVariables(SRollbackOut& out, CInstance* current, const CPropertyMap* map, int32_t* count);
    bool WriteValue(SRollbackOut& out, CInstance* current, const RValue& value);
    bool WriteObject(SRollbackOut& out, CInstance* current, const RValue& value);
    // True when no contents are to follow (the object was written before, or is the
    // current instance); false when the caller writes them.
    bool WriteReferenceMarker(SRollbackOut& out, CInstance* current, KVObjectBase* object);
    bool WriteMethod(SRollbackOut& out, CInstance* current, KVObjectBase* method);
    void WriteRefusedKind(SRollbackOut& out, const RValue& value);

    struct SVariable
    {
        int32_t id;
        const RValue* value;
    };

    int32_t m_nextObjectIndex = 0;
    CHashMap<KVObjectBase*, int32_t, SHashObjectPtr> m_writtenObjects{64};
    CHashMap<int32_t, int32_t, SHashInt> m_instanceOrdinals{8};
    bool m_hasOrdinals;
    int32_t m_nesting = 0;              // arrays and objects around the value being written
    std::vector<SVariable> m_variables; // the maps being written, innermost last
};

// The instances of the current room a state saves, in the order the iteration over all
// instances yields them: managed, neither deleted nor pending destruction.
std::vector<CInstance*> Rollback_CollectSavedInstances();

// Writes int32 N and the N records at the buffer's position (the frame number is already
// there). Hands out the saved-instance id list (a MemoryManager block the holder frees with
// MemoryManager::Free), its byte length 4N + 4, and N. False, with nothing handed out, when
// the buffer could not grow.
bool Rollback_SerializeInstances(IBuffer* buffer, int32_t** instanceIds, int32_t* instanceIdsBytes,
                                 int32_t* instanceCount);

// The standalone value snapshot of the player preferences: one value, no current instance.
bool Rollback_WriteValueSnapshot(IBuffer* buffer, const RValue& value);
