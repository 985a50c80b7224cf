// game_step.h: the game step that the frame runs once per frame, its event passes, the
// event-pass counter and the lists of instance changes that events queue during a step.
// Invariants:
// - the lists hold only instances that exist; whatever frees an instance takes it out of
//   them first (PendingList_Remove);
// - after every pass the queued changes are applied (UpdateActiveLists), and once a pass
//   has asked for a room change no further pass runs in that step.
#pragma once

#include <cstdint>
#include <vector>

#include "value/property_storage.h"

class CInstance;

// Every pass over instances takes the counter's value and advances it; an instance made
// later than the pass began (a larger pass stamp) gets none of that pass's events.
extern int64_t g_EventPassCounter;
// The counter's value for a pass that starts now.
int64_t Run_TakePassValue();

// Instances given another object during the step (instance flag INSTF_OBJECT_CHANGED).
extern SPtrList g_ChangedObjectList;
// Instances whose activation flipped during the step, in the order of the flips.
extern SPtrList g_ActivationChangeList;
// Instances whose depth changed during the step.
extern SPtrList g_DepthChangeList;
// Particle systems whose depth changed, by id; the particle module appends.
extern std::vector<int32_t> g_ParticleDepthChangeList;

// Removes every occurrence of the instance, keeping the order of the rest; true when it
// was listed.
bool PendingList_Remove(SPtrList* list, CInstance* instance);
// Takes an instance that is destroyed or freed out of the pending lists; while activation
// changes wait, also out of the current room's lists.
void Run_RemovePendingInstance(CInstance* instance);
// Start-up: the changed-object and depth-change lists are emptied.
void Run_ClearPendingLists();
// Room end: the room's activation changes are applied and the list emptied.
void Run_ClearActivationChanges();

// The game step: every pass of events over the current room's instances, in fixed order.
void Run_Update();
// Applies the queued instance changes (activations, object changes, depth changes,
// particle-system depths) and polls streamed audio.
void UpdateActiveLists();
// Legacy headers move each instance of the depth-change list to its place in the active
// list; layer mode moves it to a layer of its depth.
void Run_ApplyPendingDepthChanges();

// The passes of the step that belong here.
constexpr int32_t kStepNormal = 0, kStepBegin = 1, kStepEnd = 2;
void HandleStep(int32_t kind);
void HandleAlarm();
void Run_HandleTimelines();
void Run_UpdateTimeSources();
