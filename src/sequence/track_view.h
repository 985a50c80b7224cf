// track_view.h: the script view of tracks ("SequenceTrack", "SequenceRealTrack",
// "SequenceColourTrack", "SequenceClipMaskTrack"), and the reading and taking of track arrays
// that a sequence's `tracks` shares.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/sequence_accessors.h"
#include "sequence/sequence_classes.h"

class CSequenceBaseTrack;

SClassRows TrackView_Rows(ESequenceClass scriptClass);

// The list from `first` as a new array (whole index), or its element i (raises out of range).
void Track_GetList(RValue& result, CSequenceBaseTrack* first, int32_t index);
// The tracks of an array given to a `tracks` property, each once at its first place; false
// (nothing to change) for a value that is no array, or after raising for an element index,
// an array without storage or an entry that is no track.
bool Track_TakeList(const RValue& value, int32_t index, std::vector<CSequenceBaseTrack*>* tracks);
// Empties a list before it is refilled: its tracks keep no links to each other, so one the
// collector frees leaves no dangling neighbour behind.
void Track_ClearList(CSequenceBaseTrack** first, CSequenceBaseTrack** last);
