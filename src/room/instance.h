// instance.h: running instances of objects (object kind 1 among script objects).
// Seam: so far only what with-blocks, instance lookup and event dispatch need (id, object,
// flags, alarms, the pass stamp, the room-list and with-iteration links); the room module
// grows this into the full instance record.
// Invariant: an instance is findable by id from construction to destruction.
#pragma once

#include <cstdint>

#include "value/object.h"

// Instance flag bits (games see these numbers through the debugger).
constexpr uint32_t INSTF_DELETED = 0x1;
constexpr uint32_t INSTF_DEACTIVATED = 0x2;
constexpr uint32_t INSTF_PERSISTENT = 0x40;
constexpr uint32_t INSTF_OBJECT_CHANGED = 0x40000;      // queued on the changed-object list
constexpr uint32_t INSTF_IN_DEACTIVATED_LIST = 0x80000; // still in the room's deactivated list
constexpr uint32_t INSTF_PENDING_DESTROY = 0x100000;
constexpr uint32_t INSTF_MANAGED = 0x200000; // managed by the rollback layer
constexpr uint32_t INSTF_NOT_LIVE = INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;

constexpr int32_t kInstanceIdBase = 100000;
constexpr int32_t kAlarmCount = 12;

class CInstance : public KVObjectBase
{
  public:
    // Takes the event-pass counter's value as its pass stamp.
    CInstance(int32_t id, int32_t objectIndex);
    ~CInstance() override;
    void Free(bool keepSmallMap) override;

    bool IsLive() const { return (m_instanceFlags & INSTF_NOT_LIVE) == 0; }

    // Alarm `index` (0 to 11); -1 for any other index.
    int32_t GetAlarm(int32_t index) const;
    // Sets alarm `index` (0 to 11); other indices are ignored.
    void SetAlarm(int32_t index, int32_t value);

    int32_t m_id;
    int32_t m_objectIndex;
    uint32_t m_instanceFlags = 0;  // INSTF_*
    int64_t m_passStamp;           // the event-pass counter when the instance was made
    int32_t m_alarms[kAlarmCount]; // steps until the alarm fires; -1 off
    // Links of the room's active or deactivated list; null at either end.
    CInstance* m_pRoomNext = nullptr;
    CInstance* m_pRoomPrev = nullptr;
    // Links of the with-iteration list; all null while the instance is in no such list.
    CInstance* m_withNext = nullptr;
    CInstance* m_withPrev = nullptr;
    void* m_withList = nullptr;
};

// The instance with that id, null when none exists.
CInstance* Instance_Find(int32_t id);

// Whether the object is an instance. A with-target can yield the global object (target -5)
// where an instance would stand; only instances have instance flags to test.
inline bool Instance_IsInstance(const KVObjectBase* object)
{
    return object != nullptr && object->m_objectKind == OBJECT_KIND_INSTANCE;
}
