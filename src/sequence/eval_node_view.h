// eval_node_view.h: the script view of evaluation nodes ("SequenceEvalNode").
#pragma once

#include <cstdint>

#include "sequence/sequence_accessors.h"

class TrackEvalNode;

SClassRows EvalNodeView_Rows();
// The node list from `first` as a new array (whole index), or its element i (raises out of
// range): an instance's and a node's `activeTracks`.
void EvalNode_GetList(RValue& result, TrackEvalNode* first, int32_t index);
