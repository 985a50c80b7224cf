// rollback_instances.cpp: see rollback_instances.h.
#include "rollback/rollback_instances.h"

#include "platform/hash_map.h"
#include "rollback/rollback_deserialize.h"
#include "rollback/rollback_serialize.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/instance_list.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/with_iterator.h"
#include "runtime/main_loop.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/vm_error.h"

namespace {

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetAll = -3;
// The fewest bytes a record takes: the fixed part and the tail.
constexpr uint32_t kMinRecordBytes = kRollbackRecordFixedSize + kRollbackRecordTailSize;

// A new instance that has not reached the room leaves its object's lists and the collision
// lists again when it does not get there, however it fails.
class CUnfinishedInstance
{
  public:
    explicit CUnfinishedInstance(CInstance* instance) : m_instance(instance) {}
    ~CUnfinishedInstance()
    {
        if (m_instance != nullptr) m_instance->Unlink(); // unpinned: the collector takes it
    }
    CUnfinishedInstance(const CUnfinishedInstance&) = delete;
    CUnfinishedInstance& operator=(const CUnfinishedInstance&) = delete;
    void Release() { m_instance = nullptr; }

  private:
    CInstance* m_instance;
};

// The saved layer back where the instance is on no layer; a layer id the room no longer has
// is never looked into.
void CheckLayer(CRoom* room, CInstance* instance)
{
    if (instance->m_nLayerID == -1) return;
    CLayer* saved = Layer_FindById(room, instance->m_nLayerID);
    const int32_t holding = Layer_GetInstanceLayerId(room, instance->m_id);
    if (saved == nullptr) {
        instance->m_nLayerID = holding;
        Layer_AddInstanceByDepth(room, instance);
        return;
    }
    if (saved->m_id == holding) return;
    instance->m_nLayerID = holding;
    Layer_AddInstance(room, saved, instance);
}

// Destroyed at once, without its destroy event. A deferred destruction it was waiting for is
// dropped first: the end-of-step removal would run its clean-up event a second time.
void DestroyNow(CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_PENDING_DESTROY) != 0) {
        instance->m_instanceFlags &= ~(INSTF_PENDING_DESTROY | INSTF_PENDING_DESTROY_EVENT);
        --g_DeferredDestructions;
    }
    Instance_Destroy(instance, instance, kTargetSelf, false, true);
}

// The managed instances of the room that are in the state, by record; the others are
// destroyed unless their destruction was deferred at or before the saved frame.
std::vector<CInstance*> MapLiveInstances(const std::vector<int32_t>& ids)
{
    CHashMap<int32_t, int32_t, SHashInt> recordOf(int(ids.size()) * 2 + 8);
    for (size_t i = ids.size(); i-- > 0;)
        recordOf.Insert(ids[i], int32_t(i)); // the first record of an id wins
    std::vector<CInstance*> live(ids.size(), nullptr);
    const int64_t frame = Run_GetCurrentFrame();
    WithIterator it;
    WithIterator::Begin(&it, kTargetAll, nullptr, nullptr, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        const uint32_t flags = instance->m_instanceFlags;
        if ((flags & INSTF_MANAGED) == 0) continue;
        if (const int32_t* record = recordOf.Find(instance->m_id)) {
            live[size_t(*record)] = instance;
        } else if ((flags & INSTF_PENDING_DESTROY) == 0 || instance->m_destroyFrame > frame) {
            DestroyNow(instance);
        }
    }
    return live;
}

} // namespace

bool Rollback_DeserializeInstances(IBuffer* buffer, const int32_t* instanceIds, int32_t instanceIdsBytes)
{
    if (instanceIds == nullptr || instanceIdsBytes < 4) return false;
    const int32_t count = instanceIds[0];
    if (count < 0 || count > instanceIdsBytes / 4 - 1) return false;
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return false;
    std::vector<int32_t> ids(instanceIds + 1, instanceIds + 1 + count);
    const std::vector<CInstance*> live = MapLiveInstances(ids);

    RollbackDeserializer reader(ids);
    {
        SRollbackIn in(buffer);
        int32_t written;
        if (!in.Take(&written)) return false; // the id list, not this, says how many follow
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        CInstance* instance = live[i];
        // Not reached by the walk: deactivated since the saved frame, or no longer managed.
        // Made again it would stand beside it under the same id.
        if (instance == nullptr) instance = Instance_Find(ids[i]);
        if (instance == nullptr) {
            KVError("Trying to resurrect an instance which has been deleted!");
            if (!Rollback_ResurrectInstance(ids[i], buffer, &reader)) return false;
            continue;
        }
        if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) instance->Activate();
        if (!Rollback_ReadInstance(&reader, buffer, instance, false)) return false;
        CheckLayer(room, instance);
    }
    reader.ResolvePendingInstances();
    return true;
}

bool Rollback_ResurrectInstance(int32_t id, IBuffer* buffer, RollbackDeserializer* deserializer)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return false;
    auto* instance = new CInstance(0.0f, 0.0f, id, Object_GetInternalIndex(), false);
    CUnfinishedInstance unfinished(instance);
    if (!Rollback_ReadInstance(deserializer, buffer, instance, true)) return false;
    unfinished.Release();
    room->AddInstance(instance);
    return true;
}

CDetachedInstances::~CDetachedInstances()
{
    for (CInstance* instance : m_instances)
        instance->Collect();
}

bool Rollback_ReadDetachedInstances(IBuffer* buffer, CDetachedInstances* out)
{
    int32_t count;
    {
        SRollbackIn in(buffer);
        if (!in.Take(&count)) return false;
        if (count < 0 || uint64_t(count) * kMinRecordBytes > in.Remaining()) return false;
    }
    RollbackDeserializer reader({});
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
        out->m_instances.push_back(instance);
        const bool read = Rollback_ReadInstance(&reader, buffer, instance, true, false);
        instance->RemoveFromCollision(); // taking its object's settings queued it there
        if (!read) return false;
    }
    return true;
}
