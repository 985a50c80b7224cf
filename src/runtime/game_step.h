// game_step.h: the game step that the frame runs once per frame, the event-pass counter
// and the lists of instance changes that events queue during a step.
// The step's passes are not built yet: until they are, a step changes nothing. The
// counter and the lists are real: with-iteration and the async pass read them.
// Invariant: the lists hold only instances that exist; whatever frees an instance takes
// it out of them first (PendingList_Remove).
#pragma once

#include <cstdint>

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

// Removes every occurrence of the instance, keeping the order of the rest; true when it
// was listed.
bool PendingList_Remove(SPtrList* list, CInstance* instance);
// Takes an instance that is destroyed or freed out of the pending lists; while activation
// changes wait, also out of the current room's lists.
void Run_RemovePendingInstance(CInstance* instance);

// The game step: every pass of events over the current room's instances.
void Run_Update();
// Applies the queued instance changes (new, destroyed, re-parented, re-layered instances).
void UpdateActiveLists();
