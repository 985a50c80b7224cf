// game_step.cpp: see game_step.h. The passes of other subsystems (network, input, layer
// effects, sequences, physics, collisions, particles) are called in their places; the
// object-list passes walk, for each object that has the event in ascending index order,
// that object's own instances in creation order.
#include "runtime/game_step.h"

#include "audio/audio_lifecycle.h"
#include "draw/draw_lifecycle.h"
#include "draw/sprite.h"
#include "gfx/gfx_lifecycle.h"
#include "input/input_lifecycle.h"
#include "net/net_lifecycle.h"
#include "physics/physics_world.h"
#include "platform/timing.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "runtime/async_events.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/other_events.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/time_source.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/timeline.h"
#include "vm/debug_overlay.h"
#include "vm/profiler.h"

int64_t g_EventPassCounter = 0;
SPtrList g_ChangedObjectList;
SPtrList g_ActivationChangeList;
SPtrList g_DepthChangeList;
std::vector<int32_t> g_ParticleDepthChangeList;

namespace {

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherEndOfPath = 8;

bool LayerMode()
{
    return g_GameHeader.majorVersion2;
}

// Applies the queued changes; true when the step ends here.
bool ApplyAndStop()
{
    UpdateActiveLists();
    return g_NewRoom != kRoomNone;
}

// What the first pass saw, for the passes that only run when some instance needs them.
struct SStepNeeds
{
    bool timelines = false;
    bool paths = false;
};

// Previous positions and the animation of every instance of the active list.
SStepNeeds PrepareInstances(CRoom* room)
{
    SStepNeeds needs;
    if (room == nullptr) return needs;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext; // the animation end event may change the list
        instance->m_xPrevious = instance->m_x;
        instance->m_yPrevious = instance->m_y;
        if (SPathTimelineState* path = instance->m_pPath) {
            instance->SetPathPositionPrevious(path->m_pathPosition);
            needs.paths = needs.paths || path->m_pathIndex >= 0;
        }
        // A destroyed instance waiting for its removal gets no animation end event.
        if (instance->IsLive()) instance->AdvanceAnimation();
        needs.timelines = needs.timelines || (instance->m_instanceFlags & INSTF_TIMELINE_RUNNING) != 0;
        instance = next;
    }
    return needs;
}

// Friction, gravity, paths and speeds move every instance; a physics world does all of it
// (and raises the collision events) in a room that has one.
void Motion(CRoom* room, bool anyPath)
{
    if (room == nullptr) return;
    if (room->m_pPhysicsWorld != nullptr) {
        const int32_t rate = LayerMode() ? int32_t(g_GameTimer.GetFPS()) : room->m_speed;
        PhysicsWorldUpdate(room->m_pPhysicsWorld, rate, anyPath);
        return;
    }
    CProfilerStage stage(kProfileSectionHandleInstanceMovement);
    const int64_t pass = Run_TakePassValue();
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        // A destroyed or deactivated instance waits for its removal: it neither moves nor
        // reaches the end of its path.
        if (instance->IsLive()) {
            if (instance->m_friction != 0.0f || instance->m_gravity != 0.0f) instance->ApplyFrictionGravity();
            if (instance->FollowPath() && instance->m_passStamp <= pass)
                Event_Perform(instance, instance, EVENT_OTHER, kOtherEndOfPath);
            instance->SetPosition(instance->m_x + instance->m_hspeed, instance->m_y + instance->m_vspeed);
        }
        instance = next;
    }
}

// The moments of one instance's timeline that this step passes: forwards those in
// [p, p + s), backwards those in (p + s, p], at speed 0 those from the previous position up
// to p. What the moments remove of the timeline (or the whole timeline) lives until the
// scope ends, so `timeline` stays readable throughout.
void RunTimelineMoments(CInstance* instance, int32_t timelineIndex, const CTimeLine* timeline)
{
    CTimelineMomentScope scope;
    SPathTimelineState& state = *instance->m_pPath;
    const float position = state.m_timelinePosition;
    const float speed = state.m_timelineSpeed;
    const float previous = state.m_timelinePositionPrevious;
    // Each moment may move the position; the moments already chosen still run, unless a
    // moment deleted the timeline: its index then names the next one, or none.
    auto raise = [&](int32_t moment) {
        if (TimeLine_Get(timelineIndex) != timeline) return false;
        Event_PerformTimelineMoment(instance, instance, timelineIndex, moment);
        return true;
    };
    if (speed == 0.0f) {
        const int32_t end = timeline->FindMomentIndex(position);
        for (int32_t m = timeline->FindMomentIndex(previous); m < end; ++m)
            if (!raise(m)) break;
    } else if (speed > 0.0f) {
        const int32_t end = timeline->FindMomentIndex(position + speed);
        for (int32_t m = timeline->FindMomentIndex(position); m < end; ++m)
            if (!raise(m)) break;
    } else {
        const int32_t end = timeline->FindLastMomentAtOrBefore(position + speed);
        for (int32_t m = timeline->FindLastMomentAtOrBefore(position); m > end; --m)
            if (!raise(m)) break;
    }
    if (state.m_timelinePosition == position) instance->SetTimelinePosition(position + speed);
    instance->SetTimelinePositionPrevious(position);
    if ((instance->m_instanceFlags & INSTF_TIMELINE_LOOP) == 0) return;
    const float last = float(timeline->GetMomentTime(timeline->GetMomentCount() - 1));
    if (speed >= 0.0f && state.m_timelinePosition > last)
        instance->SetTimelinePosition(0.0f);
    else if (speed < 0.0f && state.m_timelinePosition < 0.0f)
        instance->SetTimelinePosition(last);
}

} // namespace

int64_t Run_TakePassValue()
{
    return g_EventPassCounter++;
}

bool PendingList_Remove(SPtrList* list, CInstance* instance)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    }
    const bool found = kept != list->count;
    list->count = kept;
    return found;
}

void Run_RemovePendingInstance(CInstance* instance)
{
    if (g_ActivationChangeList.count > 0) {
        PendingList_Remove(&g_ActivationChangeList, instance);
        if (g_Run.currentRoom != nullptr) g_Run.currentRoom->RemoveInstance(instance);
    }
    if (g_DepthChangeList.count > 0) PendingList_Remove(&g_DepthChangeList, instance);
    if (g_ChangedObjectList.count > 0) PendingList_Remove(&g_ChangedObjectList, instance);
}

void Run_ClearPendingLists()
{
    g_ChangedObjectList.count = 0;
    g_DepthChangeList.count = 0;
}

void Run_ClearActivationChanges()
{
    if (g_Run.currentRoom != nullptr) g_Run.currentRoom->UpdateActiveLists();
    g_ActivationChangeList.count = 0;
}

// ---------------------------------------------------------------------------------------------
// The step

void Run_Update()
{
    CSectionScope section(kSectionUpdateColour, "Update");
    CRoom* room = g_Run.currentRoom;
    const SStepNeeds needs = PrepareInstances(room);
    if (room != nullptr) room->UpdateLayers();

    SequenceManager_PerformRoomEvent(room, EVENT_STEP, kStepBegin);
    HandleStep(kStepBegin);
    if (ApplyAndStop()) return;
    Network_Tick();
    if (ApplyAndStop()) return;
    if (needs.timelines) Run_HandleTimelines();
    if (ApplyAndStop()) return;
    Run_UpdateTimeSources();
    if (ApplyAndStop()) return;
    HandleAlarm();
    if (ApplyAndStop()) return;
    IO_DispatchKeyboardEvents();
    if (ApplyAndStop()) return;
    Joystick_DispatchEvents();
    if (ApplyAndStop()) return;
    HandleMouse();
    if (ApplyAndStop()) return;

    EffectsManager_Step();
    Sequence_UpdateAll();
    SequenceManager_PerformRoomEvent(room, EVENT_STEP, kStepNormal);
    HandleStep(kStepNormal);
    if (ApplyAndStop()) return;
    Sprite_DispatchMessageEvents();
    SequenceMessages_Clear();
    Motion(room, needs.paths);
    if (ApplyAndStop()) return;
    HandleOther();
    if (ApplyAndStop()) return;
    Run_HandleAsyncEvents();
    if (ApplyAndStop()) return;
    if (room == nullptr || room->m_pPhysicsWorld == nullptr) {
        HandleCollision();
        if (ApplyAndStop()) return;
    }
    SequenceManager_PerformRoomEvent(room, EVENT_STEP, kStepEnd);
    HandleStep(kStepEnd);
    if (ApplyAndStop()) return;
    ParticleSystem_UpdateAll();
}

void HandleStep(int32_t kind)
{
    CProfilerStage stage(kProfileSectionHandleStep);
    Event_ForEachListener(EVENT_STEP, kind, Run_TakePassValue(), [kind](CObjectResource* object, CInstance* instance) {
        Event_PerformListener(object, instance, EVENT_STEP, kind);
    });
}

void HandleAlarm()
{
    CProfilerStage stage(kProfileSectionHandleAlarm);
    const int64_t pass = Run_TakePassValue();
    for (int32_t alarm = 0; alarm < kAlarmCount; ++alarm) {
        // An alarm set to n fires in the n-th step after; one set to 0 turns off unfired.
        Event_ForEachListener(EVENT_ALARM, alarm, pass, [alarm](CObjectResource*, CInstance* instance) {
            int32_t& steps = instance->m_alarms[alarm];
            if (steps >= 0 && --steps == 0) Event_Perform(instance, instance, EVENT_ALARM, alarm);
        });
    }
}

void Run_HandleTimelines()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    const int64_t pass = Run_TakePassValue();
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        const bool eligible = instance->IsLive() && instance->m_passStamp <= pass &&
                              (instance->m_instanceFlags & INSTF_TIMELINE_RUNNING) != 0 && instance->m_pPath;
        const int32_t index = eligible ? instance->m_pPath->m_timelineIndex : -1;
        const CTimeLine* timeline = index >= 0 ? TimeLine_Get(index) : nullptr;
        if (timeline != nullptr && timeline->GetMomentCount() > 0) RunTimelineMoments(instance, index, timeline);
        instance = next;
    }
}

void Run_UpdateTimeSources()
{
    TimeSource_UpdateAll(g_FrameDelta);
}

// ---------------------------------------------------------------------------------------------
// Animation

// The sprite is looked up once: nothing before the frame count is read can change it.
void CInstance::AdvanceAnimation()
{
    const CSprite* sprite = Sprite_Get(m_spriteIndex);
    if (!LayerMode() || sprite == nullptr) {
        m_imageIndex += m_imageSpeed;
    } else if (sprite->m_sequence != nullptr) {
        Sequence_AdvanceSpriteFrames(this, false);
        return;
    } else {
        const float speed = sprite->m_playbackSpeed;
        const double rate = g_GameTimer.GetFPS();
        if (sprite->m_speedType != 0)
            m_imageIndex += m_imageSpeed * speed;
        else if (rate != 0.0)
            m_imageIndex += float(speed / rate) * m_imageSpeed;
    }
    // One wrap at most; without frames (n = 0) every step ends the animation.
    const float n = sprite == nullptr                  ? 0.0f
                    : sprite->m_type != kSpriteSkeleton ? float(sprite->m_numFrames)
                                                        : GetImageNumber();
    if (m_imageIndex >= n)
        m_imageIndex -= n;
    else if (m_imageIndex < 0.0f)
        m_imageIndex += n;
    else
        return;
    // Most games have no animation end event at all: the dispatch would find none.
    if (Object_AnyHasEvent(EVENT_OTHER, kOtherAnimationEnd))
        Event_Perform(this, this, EVENT_OTHER, kOtherAnimationEnd);
}

// ---------------------------------------------------------------------------------------------
// Queued changes

void UpdateActiveLists()
{
    CProfilerStage stage(kProfileSectionUpdateActiveLists);
    if (g_ActivationChangeList.count > 0) {
        if (g_Run.currentRoom != nullptr) g_Run.currentRoom->UpdateActiveLists();
        g_ActivationChangeList.count = 0;
    }
    if (g_ChangedObjectList.count > 0) {
        for (int32_t i = 0; i < g_ChangedObjectList.count; ++i) {
            auto* instance = static_cast<CInstance*>(g_ChangedObjectList.items[i]);
            instance->ResortByDepth();
            instance->m_instanceFlags &= ~INSTF_OBJECT_CHANGED;
        }
        g_ChangedObjectList.count = 0;
    }
    if (g_DepthChangeList.count > 0) Run_ApplyPendingDepthChanges();
    for (int32_t system : g_ParticleDepthChangeList)
        ParticleSystem_RelinkLayer(system);
    g_ParticleDepthChangeList.clear();
    Audio_PollOgg();
}

void Run_ApplyPendingDepthChanges()
{
    CRoom* room = g_Run.currentRoom;
    SPtrList& list = g_DepthChangeList;
    if (room != nullptr && LayerMode()) {
        for (int32_t i = 0; i < list.count; ++i)
            Layer_UpdateInstanceDepth(room, static_cast<CInstance*>(list.items[i]));
    } else if (room != nullptr) {
        // All of them leave first, so each finds its place among the others' new depths.
        int32_t moved = 0;
        for (int32_t i = 0; i < list.count; ++i) {
            auto* instance = static_cast<CInstance*>(list.items[i]);
            if ((instance->m_instanceFlags & INSTF_DEACTIVATED) == 0 && RoomList_Unlink(&room->m_active, instance))
                list.items[moved++] = instance;
        }
        for (int32_t i = 0; i < moved; ++i)
            RoomList_InsertByDepth(&room->m_active, static_cast<CInstance*>(list.items[i]));
    }
    list.count = 0;
}
