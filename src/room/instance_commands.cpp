// instance_commands.cpp: see instance_commands.h. Walks over room lists read each
// successor before acting on an instance, so the action may destroy it or make others.
#include "room/instance_commands.h"

#include <memory>

#include "draw/sprite.h"
#include "platform/console.h"
#include "rollback/rollback_state.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room/with_iterator.h"
#include "runtime/code_chunks.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/game_file.h"
#include "runtime/game_step.h"
#include "runtime/main_loop.h"
#include "runtime/object_resource.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"
#include "sequence/sequence_instance.h"
#include "vm/code.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"

// Carries out instance and room commands on the current room. Creation makes the instance first
// and then hands it to RunCreation for its events, while destruction by target goes through
// DestroyOne, which either defers it to the rollback layer or runs the events and marks the
// instance deleted. Bulk activation commands mostly walk the room's lists through Candidates with
// an action, choosing instances by their flags because list membership can lag behind them. Those
// walks and the deletions share the two stale marks, which decide when a cached candidate list is
// rebuilt. Room and game commands run no transition themselves but store a code in g_NewRoom,
// which is why a later command can still replace an earlier one.
bool g_ActiveCandidatesStale = true;
bool g_DeactivatedCandidatesStale = true;
int32_t g_TransitionKind = 0;

namespace {

// Caches filled by Candidates and handed out by reference. They hold plain pointers and own
// nothing, so their contents count only while the matching stale mark is false.
std::vector<CInstance*> g_ActiveCandidates;
std::vector<CInstance*> g_DeactivatedCandidates;
// True while Command_GameEnd runs the end scripts, so that a Game_End called from one of them does
// not start the whole sequence again.
bool g_GameEndScriptsRunning = false;

void MarkCandidatesStale(const CInstance* instance)
{
    // The deactivated flag tells which cached list could hold the instance, so the other cache
    // stays valid.
    if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0)
        g_DeactivatedCandidatesStale = true;
    else
        g_ActiveCandidatesStale = true;
}

void MarkDeleted(CInstance* instance)
{
    // The flag is tested before it is set, so marking the same instance twice raises the counter
    // once.
    if ((instance->m_instanceFlags & INSTF_DELETED) == 0) ++g_InstancesMarkedDeleted;
    instance->m_instanceFlags |= INSTF_DELETED;
    MarkCandidatesStale(instance);
}

// The owner's mark, the creation events of a new instance, then the created flag.
void RunCreation(CInstance* instance, CSequenceInstance* owner, KVObjectBase* variables)
{
    if (owner != nullptr) {
        instance->m_instanceFlags |= INSTF_SEQUENCE_CREATED | INSTF_IN_SEQUENCE | INSTF_SEQUENCE_OWNED;
        instance->m_pSequenceInstance = owner;
        // The instance now refers to the owner, and the garbage collector has to be told of a
        // reference stored by hand like this.
        GC_WriteBarrier(instance, owner);
    }
    Event_Perform(instance, instance, EVENT_PRECREATE, 0);
    // Applied between the two events, so the given variables override what pre-create set and are
    // already there when the create event reads them.
    if (variables != nullptr) Instance_ApplyVariables(instance, variables);
    Event_Perform(instance, instance, EVENT_CREATE, 0);
    instance->m_instanceFlags |= INSTF_CREATED;
}

bool CheckObject(int32_t object)
{
    // KVError may come back to its caller, so the result is still false after the error and the
    // create commands then answer null.
    if (Object_Exists(object)) return true;
    KVError("Creating instance for non-existing object: %d", object);
    return false;
}

// Steps 2 to 5 of instance_change, for an instance.
void ChangeInstance(CInstance* instance, int32_t object, bool performEvents)
{
    // Changing to the object it already has does nothing at all: no events run even when
    // performEvents is true.
    if (object == instance->m_objectIndex) return;
    if (!performEvents) {
        instance->ChangeObject(object);
        return;
    }
    // An instance that changes object from within its own destruction already has this flag, so
    // destroy and clean-up do not run a second time. Pre-create and create below still do.
    if ((instance->m_instanceFlags & INSTF_DESTROYED) == 0) {
        Event_Perform(instance, instance, EVENT_DESTROY, 0);
        Event_Perform(instance, instance, EVENT_CLEANUP, 0);
    }
    // Placed between the two pairs of events: destroy and clean-up run while the instance still
    // has the old object, pre-create and create once it has the new one.
    instance->ChangeObject(object);
    Event_Perform(instance, instance, EVENT_PRECREATE, 0);
    Event_Perform(instance, instance, EVENT_CREATE, 0);
}

bool ObjectExistsForChange(int32_t object)
{
    if (Object_Exists(object)) return true;
    KVError("Asking to change into non-existing object: %d", object);
    return false;
}

// One instance that a destroy command names.
void DestroyOne(KVObjectBase* target, bool performEvent, bool immediate)
{
    if (!Instance_IsInstance(target)) {
        KVError("not an instance");
        return;
    }
    auto* instance = static_cast<CInstance*>(target);
    if (Object_IsManaged(instance->m_objectIndex) && g_RollbackReadOnlyDepth > 0)
        KVError("Unable to destroy managed object during draw or destroy event and before the rollback start "
                "event.");
    uint32_t& flags = instance->m_instanceFlags;
    // Deactivated instances are left alone as well as deleted ones, and this holds for immediate
    // requests too.
    if ((flags & (INSTF_DELETED | INSTF_DEACTIVATED)) != 0) return;
    if (!immediate && (flags & INSTF_MANAGED) != 0 && Run_IsRollbackActive()) {
        // The rollback layer destroys it once its frame is confirmed.
        if ((flags & INSTF_PENDING_DESTROY) != 0) return;
        flags |= INSTF_PENDING_DESTROY;
        ++g_DeferredDestructions;
        instance->m_destroyFrame = Run_GetCurrentFrame();
        // Keeps the caller's choice for the time when the deferred destruction is carried out.
        if (performEvent)
            flags |= INSTF_PENDING_DESTROY_EVENT;
        else
            flags &= ~INSTF_PENDING_DESTROY_EVENT;
        return;
    }
    if (performEvent) {
        instance->PerformDestroy();
        return;
    }
    // Leaving out the destroy event does not leave out clean-up, which runs before the instance is
    // marked deleted.
    Event_Perform(instance, instance, EVENT_CLEANUP, 0);
    MarkDeleted(instance);
}

// ---------------------------------------------------------------------------------------------
// Candidates and regions

bool IsLive(const CInstance* instance)
{
    return (instance->m_instanceFlags & INSTF_NOT_LIVE) == 0;
}

bool IsOnlyDeactivated(const CInstance* instance)
{
    // Masks out the not-live bits and requires that the deactivated bit is the sole one left. An
    // instance that is deactivated and also carries another of those bits fails, so it cannot be
    // activated again by a walk.
    return (instance->m_instanceFlags & INSTF_NOT_LIVE) == INSTF_DEACTIVATED;
}

// Calls visit for each instance of the list that passes the test.
template <typename Visit> void WalkList(const SRoomInstanceList& list, bool (*test)(const CInstance*), Visit visit)
{
    for (CInstance* instance = list.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if (test(instance)) visit(instance);
        instance = next;
    }
}

// Works in two modes. Without an action it returns the cache, refilling it first if stale. With an
// action it visits the instances directly and never touches the cache, so the returned list is
// then whatever it held before and should be ignored. The reference is to a shared list that a
// later refill clears, so don't keep it across calls that may change instances.
const std::vector<CInstance*>& Candidates(bool active, CandidateAction action, void* user)
{
    std::vector<CInstance*>& list = active ? g_ActiveCandidates : g_DeactivatedCandidates;
    bool& stale = active ? g_ActiveCandidatesStale : g_DeactivatedCandidatesStale;
    if (action == nullptr && !stale) return list;
    if (action == nullptr) {
        list.clear();
        stale = false;
    } else {
        // The action is expected to change instances, so the cache is given up before the walk
        // begins.
        stale = true;
    }
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return list;
    auto take = [&](CInstance* instance) {
        if (action != nullptr)
            action(instance, user);
        else
            list.push_back(instance);
    };
    // While activation changes wait, instances are not yet in the list their flags say.
    if (active) {
        // The live instances of the active list come first. An instance activated while changes
        // are waiting still sits in m_deactivated with its flag already cleared, and the second
        // walk picks it up there by its flags.
        WalkList(room->m_active, IsLive, take);
        if (g_ActivationChangeList.count > 0) WalkList(room->m_deactivated, IsLive, take);
    } else {
        // The mirror case: an instance just deactivated may still sit in m_active, so that list is
        // searched too while changes wait.
        if (g_ActivationChangeList.count > 0) WalkList(room->m_active, IsOnlyDeactivated, take);
        WalkList(room->m_deactivated, IsOnlyDeactivated, take);
    }
    return list;
}

// A rectangle given by its edges, not its size: left 10 and width 32 are stored as left 10 and
// right 42. When inside is false, the commands act on what lies outside the rectangle.
struct SRegion
{
    float left, top, right, bottom;
    bool inside;
};

// Touching counts as inside.
bool BoxOutsideRegion(const SBoundingBox& box, const SRegion& region)
{
    // The comparisons are strict, so a shared edge is not a gap: with region.right at 100, a box
    // whose left is 100 is not outside, while one at 100.5 is.
    return box.top > region.bottom || region.top > box.bottom || box.left > region.right || region.left > box.right;
}

const SBoundingBox& FreshBox(CInstance* instance)
{
    // Recomputed on demand, since a region test on a box from before a move would pick the wrong
    // instances.
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, true);
    return instance->m_bbox;
}

void DeactivateIfInRegion(CInstance* instance, const SRegion& region)
{
    if (!IsLive(instance)) return;
    // One comparison serves both modes. With inside true, a touching box gives false != true and
    // is deactivated; with inside false, a box fully outside gives true != false and is
    // deactivated. The other two combinations leave the instance alone.
    if (BoxOutsideRegion(FreshBox(instance), region) != region.inside) instance->Deactivate();
}

void ActivateIfInRegion(CInstance* instance, void* user)
{
    const SRegion& region = *static_cast<const SRegion*>(user);
    bool outside;
    // With neither a sprite nor a mask there is no shape to make a box from, so the position is
    // tested as a point. Its edges are inclusive as well.
    if (Sprite_Exists(instance->m_spriteIndex) || Sprite_Exists(instance->m_maskIndex)) {
        outside = BoxOutsideRegion(FreshBox(instance), region);
    } else {
        outside = instance->m_y > region.bottom || region.top > instance->m_y || instance->m_x > region.right ||
                  instance->m_x < region.left;
    }
    if (outside != region.inside && IsOnlyDeactivated(instance)) instance->Activate();
}

// Self when it is an instance that is neither deleted nor waiting for destruction.
CInstance* UsableSelf(CInstance* self)
{
    // The type is checked before the flags are read. A deactivated self still passes, which
    // Instance_DeactivateAll relies on to bring self back after deactivating it.
    if (!Instance_IsInstance(self)) return nullptr;
    return (self->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) == 0 ? self : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creating, copying and changing

CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth, CSequenceInstance* owner,
                                       KVObjectBase* variables)
{
    CRoom* room = g_Run.currentRoom;
    // Without a current room the result is null and no error is raised, even for a missing object,
    // because the room is tested first.
    if (room == nullptr || !CheckObject(object)) return nullptr;
    CInstance* instance = room->CreateInstanceAtDepth(x, y, float(depth), object);
    if (instance == nullptr) return nullptr;
    RunCreation(instance, owner, variables);
    return instance;
}

CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, CSequenceInstance* owner,
                                       KVObjectBase* variables)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr || !CheckObject(object)) return nullptr;
    CLayer* layer = Layer_FindById(room, layerId);
    if (layer == nullptr) {
        g_DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    CInstance* instance = room->CreateInstanceOnLayer(x, y, layer, object);
    if (instance == nullptr) return nullptr;
    RunCreation(instance, owner, variables);
    return instance;
}

CInstance* Command_InstanceCreateLayerByName(int32_t object, float x, float y, const char* name,
                                             KVObjectBase* variables)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr || !CheckObject(object)) return nullptr;
    CLayer* layer = Layer_FindByName(room, name);
    if (layer == nullptr) {
        KVError("instance_create_layer :: specified layer \"%s\" does not exist", name);
        return nullptr;
    }
    CInstance* instance = room->CreateInstanceOnLayer(x, y, layer, object);
    if (instance == nullptr) return nullptr;
    RunCreation(instance, nullptr, variables);
    return instance;
}

CInstance* Command_InstanceCopy(KVObjectBase* self, bool performEvents)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return nullptr;
    if (!Instance_IsInstance(self)) {
        // Nothing to copy even when the error returns.
        KVError("instance_copy : source is not an instance");
        return nullptr;
    }
    auto* source = static_cast<CInstance*>(self);
    const int32_t id = Instance_TakeNextId();
    // The room takes over the new instance through AddInstance below; nothing here deletes it.
    auto* copy = new CInstance(source->m_x, source->m_y, id, source->m_objectIndex, false);
    copy->CopyFrom(source, true);
    // Set again after CopyFrom, so the copy is sure to carry its own id and not the source's.
    copy->m_id = id;
    // The copy has not been placed on a layer yet, so the source's mark must not be on it when the
    // room receives it.
    copy->m_instanceFlags &= ~INSTF_ON_LAYER;
    room->AddInstance(copy);
    if (performEvents) RunCreation(copy, nullptr, nullptr);
    return copy;
}

void Command_InstanceChange(KVObjectBase* instance, int32_t object, bool performEvents)
{
    if (!ObjectExistsForChange(object)) return;
    if (!Instance_IsInstance(instance)) {
        KVError("not an instance");
        return;
    }
    ChangeInstance(static_cast<CInstance*>(instance), object, performEvents);
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents)
{
    // Tested once before the walk, so a missing object raises one error and not one for each
    // instance at the point.
    if (!ObjectExistsForChange(object)) return;
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        // The shape is tested when the walk reaches the instance, so events run for earlier ones
        // can still move a later one onto the point or away from it.
        if (instance->CollisionPoint(x, y, true)) ChangeInstance(instance, object, performEvents);
        instance = next;
    }
}

void Command_PositionDestroy(float x, float y)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if (instance->CollisionPoint(x, y, true)) instance->PerformDestroy();
        instance = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Destroying

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvent, bool immediate)
{
    WithIterator it;
    WithIterator::Begin(&it, target, self, other, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        // The iterator moves on before the instance is destroyed, because its events can run code
        // that changes what is being iterated.
        WithIterator::Next(&it);
        DestroyOne(instance, performEvent, immediate);
    }
}

void CInstance::PerformDestroy()
{
    if (!Instance_IsInstance(this)) {
        KVError("not an instance");
        return;
    }
    if ((m_instanceFlags & INSTF_DESTROYED) != 0) return;
    // Set before the events run. If the destroy event destroys its own instance, the call comes
    // back here through DestroyOne and returns at the test above instead of recursing without end.
    m_instanceFlags |= INSTF_DESTROYED;
    Event_Perform(this, this, EVENT_DESTROY, 0);
    Event_Perform(this, this, EVENT_CLEANUP, 0);
    // Comes after both events, so they still run on an instance that this call has not yet marked
    // deleted.
    MarkDeleted(this);
}

// ---------------------------------------------------------------------------------------------
// Activation

const std::vector<CInstance*>& Instance_GetActiveCandidates(CandidateAction action, void* user)
{
    return Candidates(true, action, user);
}

const std::vector<CInstance*>& Instance_GetDeactivatedCandidates(CandidateAction action, void* user)
{
    return Candidates(false, action, user);
}

void Instance_ActivateAll()
{
    Instance_GetDeactivatedCandidates(
        [](CInstance* instance, void*) {
            // Queued without duplicates, so an instance whose state flips several times before the
            // changes are applied has one entry.
            PtrList_AddUnique(&g_ActivationChangeList, instance);
            instance->SetDeactivated(false);
        },
        nullptr);
}

void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    if (target == -1 || target == -2) {
        // Self and other are activated without the candidate test, but a deleted one or one
        // awaiting destruction is refused.
        if (CInstance* instance = UsableSelf(target == -1 ? self : other)) instance->Activate();
        return;
    }
    if (target == -3) {
        Instance_GetDeactivatedCandidates([](CInstance* instance, void*) { instance->Activate(); }, nullptr);
        return;
    }
    // Ids start at kInstanceIdBase and anything smaller that gets this far is taken as an object
    // index.
    if (target >= kInstanceIdBase) {
        CInstance* instance = Instance_Find(target);
        if (instance != nullptr && IsOnlyDeactivated(instance)) instance->Activate();
        return;
    }
    Instance_GetDeactivatedCandidates(
        [](CInstance* instance, void* user) {
            // A candidate action is a plain function pointer and cannot capture, so the object
            // index travels through user. Pointing at the parameter is enough because the walk
            // ends before this function returns.
            if (Object_IsA(instance->m_objectIndex, *static_cast<int32_t*>(user))) instance->Activate();
        },
        &target);
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    SRegion region{left, top, left + width, top + height, inside};
    Instance_GetDeactivatedCandidates(ActivateIfInRegion, &region);
}

void Instance_DeactivateAll(CInstance* self, bool notMe)
{
    Instance_GetActiveCandidates(
        [](CInstance* instance, void*) {
            if (IsLive(instance)) instance->Deactivate();
        },
        nullptr);
    if (!notMe) return;
    // Self was deactivated along with the rest, so it is activated again afterwards instead of
    // being skipped in the walk.
    if (CInstance* instance = UsableSelf(self)) instance->Activate();
}

void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target)
{
    WithIterator it;
    WithIterator::Begin(&it, target, self, other, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        if (Instance_IsInstance(instance) && IsLive(instance)) instance->Deactivate();
    }
}

void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                               bool notMe)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    const SRegion region{left, top, left + width, top + height, inside};
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        DeactivateIfInRegion(instance, region);
        instance = next;
    }
    // While changes wait, an instance activated a moment ago is live but still in this list.
    // DeactivateIfInRegion passes over those that are not live.
    if (g_ActivationChangeList.count > 0) {
        for (CInstance* instance = room->m_deactivated.m_pFirst; instance != nullptr;) {
            CInstance* next = instance->m_pRoomNext;
            DeactivateIfInRegion(instance, region);
            instance = next;
        }
    }
    if (!notMe) return;
    CInstance* me = UsableSelf(self);
    // Unlike in Instance_DeactivateAll, self may not have been hit by the region, so it is
    // activated only if it is now deactivated.
    if (me != nullptr && (me->m_instanceFlags & INSTF_DEACTIVATED) != 0) me->Activate();
}

// ---------------------------------------------------------------------------------------------
// Rooms and the game

void Command_RoomGoto(int32_t index)
{
    if (g_NewRoom == kRoomEndGame || g_NewRoom == kRoomEndGameWithCode) {
        g_DebugConsole->Output("Unable to change room when exiting the game\n");
        return;
    }
    // Reset even when the room turns out not to exist, but left alone when the game is already
    // ending.
    g_TransitionKind = 0;
    // Checked first: a caught error leaves the pending code as it was.
    if (!Room_Exists(index)) {
        KVError("Unexisting room number: %d", index);
        // Reached only if the error returns instead of being thrown; the game then ends.
        g_NewRoom = kRoomEndGameWithCode;
        return;
    }
    g_NewRoom = index;
}

void Command_RoomRestart()
{
    // Goes through Command_RoomGoto, so a restart also resets the transition kind and is refused
    // while the game is ending.
    Command_RoomGoto(g_RunRoomIndex);
}

void Command_RoomGotoNext()
{
    // The last room has no successor to look up, so this case is reported here and does not reach
    // Command_RoomGoto.
    if (g_RunRoomIndex == Room_Last()) {
        KVError("Moving to next room after the last room.");
        g_NewRoom = kRoomEndGameWithCode;
        return;
    }
    Command_RoomGoto(Room_Next(g_RunRoomIndex));
}

void Command_RoomGotoPrevious()
{
    if (g_RunRoomIndex == Room_First()) {
        KVError("Moving to previous room before the first room.");
        g_NewRoom = kRoomEndGameWithCode;
        return;
    }
    Command_RoomGoto(Room_Previous(g_RunRoomIndex));
}

void Command_GameEnd()
{
    g_GameEndScriptsRunning = true;
    // The end scripts belong to no instance, so the global object stands in as both self and
    // other.
    auto* global = reinterpret_cast<CInstance*>(Variable_GetGlobalObject());
    for (int32_t i = 0; i < g_GameEndList.count; ++i) {
        // The list is a table of 4-byte indices in the game file, so entry 3 is read 12 bytes
        // after its start.
        const int32_t index = GameFile_I32(g_GameEndList.indices + 4 * i);
        // An index that names no code chunk is skipped and the remaining scripts still run. The
        // negative test comes first because the cast would turn -1 into a huge unsigned number.
        if (index < 0 || uint32_t(index) >= CodeChunk_Count()) continue;
        const auto code = std::make_unique<CCode>(index, 0);
        // Starts as undefined so that the free below has a valid value to work on even when the
        // script throws before giving a result.
        RValue result = RValue_MakeUndefined();
        // One failing script neither stops the others nor the end of the game.
        try {
            Code_ExecuteOrReport(global, global, code.get(), &result, 0);
        } catch (const KVVXLException& e) {
            VM_ReportUnhandledException(e.m_value);
        }
        RValue_Free(&result);
    }
    // With a count of -1 the loop condition fails at once, so a later call runs no scripts and
    // just asks for the end again.
    g_GameEndList.count = -1;
    g_GameEndScriptsRunning = false;
    // Stored after the scripts, so a room change that one of them asked for is overwritten.
    g_NewRoom = kRoomEndGame;
}

void Command_GameRestart()
{
    g_NewRoom = kRoomRestartGame;
}

void Game_End(bool hasExitCode, int32_t exitCode)
{
    // Comes before the test for running scripts, so an end script can still change the exit code.
    // The console line, printed before the scripts start, keeps the earlier code.
    if (hasExitCode) g_ExitCode = exitCode;
    if (g_GameEndScriptsRunning) return;
    g_OutputConsole->Output("###game_end###%d\n", g_ExitCode);
    Command_GameEnd();
}
