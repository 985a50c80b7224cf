// instance.h: running instances of objects (object kind 1 among script objects).
// Seam: so far only what with-blocks and instance lookup need (id, object, liveness flags,
// the with-iteration links); the room module grows this into the full instance record.
// Invariant: an instance is findable by id from construction to destruction.
#pragma once

#include <cstdint>

#include "value/object.h"

// Instance flag bits (games see these numbers through the debugger).
constexpr uint32_t INSTF_DELETED = 0x1;
constexpr uint32_t INSTF_DEACTIVATED = 0x2;
constexpr uint32_t INSTF_PENDING_DESTROY = 0x100000;
constexpr uint32_t INSTF_MANAGED = 0x200000;  // managed by the rollback layer
constexpr uint32_t INSTF_NOT_LIVE = INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;

constexpr int32_t kInstanceIdBase = 100000;

class CInstance : public KVObjectBase
{
  public:
    CInstance(int32_t id, int32_t objectIndex);
    ~CInstance() override;
    void Free(bool keepSmallMap) override;

    bool IsLive() const { return (m_instanceFlags & INSTF_NOT_LIVE) == 0; }

    int32_t m_id;
    int32_t m_objectIndex;
    uint32_t m_instanceFlags = 0;  // INSTF_*
    // Links of the with-iteration list; all null while the instance is in no such list.
    CInstance* m_withNext = nullptr;
    CInstance* m_withPrev = nullptr;
    void* m_withList = nullptr;
};

// The instance with that id, null when none exists.
CInstance* Instance_Find(int32_t id);

