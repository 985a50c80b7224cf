// sequence_events.h: how sequences talk to the game: the event scripts bound to a sequence
// (run as methods with the sequence instance as self), the moments of its moment keyframes,
// and the broadcast messages of its message keyframes, delivered to the sequences'
// "event_broadcast_message" scripts and to the instances' broadcast-message events with a
// ds_map in event_data. Crossed keyframes wait in three pending lists: sequence messages
// and moments for the end of the sequence update, sprite messages until after the step
// event. The collector keeps every listed keyframe and instance alive.
#pragma once

#include <cstdint>

#include "sequence/keyframe.h"

class CSequenceInstance;
using MessageKeyframe = Keyframe<CMessageEventKey*>;
using MomentKeyframe = Keyframe<CMomentEventKey*>;

// Drops the pending sequence messages and moments (the start of the sequence update).
void Sequence_ClearPending();
void Sequence_QueueMessage(MessageKeyframe* keyframe, int32_t elementId);
void Sequence_QueueMoment(MomentKeyframe* keyframe, CSequenceInstance* instance);
void Sequence_QueueSpriteMessage(MessageKeyframe* keyframe, int32_t id);
void Sequence_DispatchMessageEvents();
void Sequence_RunMoments();
// The sequence instance being updated stays alive while scripts run inside its update.
void Sequence_SetUpdating(CSequenceInstance* instance);
