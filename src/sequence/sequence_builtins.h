// sequence_builtins.h: the sequence and track built-ins, and the constructors of tracks,
// keyframes and keyframe data (only for games of header major version 2 or more).
#pragma once

#include <cstdint>

class CSequenceBaseTrack;
struct RValue;

// Sequences and tracks: from sequence_create to sequence_track_get_keyframe.
void Sequence_RegisterBuiltins();
// sequence_track_new, sequence_keyframe_new and sequence_keyframedata_new.
void Sequence_RegisterConstructors();

// A track object is that track (an object of another kind names none); anything else is a
// track id of the track table. Null when nothing matches.
CSequenceBaseTrack* SequenceTrack_FromValue(RValue* args, int32_t index);
