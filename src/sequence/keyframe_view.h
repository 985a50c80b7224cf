// keyframe_view.h: the script view of keyframes, keyframe stores and keyframe data: the rows
// of their classes and the store's own `keyframes` property, whose read and write rules the
// sequence's and the track's keyframe properties share.
#pragma once

#include <cstdint>

#include "sequence/sequence_accessors.h"
#include "sequence/sequence_classes.h"

class IKeyframeStore;

// The rows of "SequenceKeyframe" and of the twelve keyframe-data classes; none for others.
SClassRows KeyframeView_Rows(ESequenceClass scriptClass);

// The store's keyframes as a new array (whole index), or keyframe i (raises out of range).
void KeyframeStore_GetKeyframes(IKeyframeStore* store, RValue& result, int32_t index);
// Takes an array's keyframes in array order; a value that is no array changes nothing, an
// entry that is no keyframe of the store's key class raises and changes nothing.
void KeyframeStore_SetKeyframes(IKeyframeStore* store, const RValue& value);
// The store's own `keyframes` accessor, bound to the store.
void KeyframeStore_AddKeyframesProperty(IKeyframeStore* store);
