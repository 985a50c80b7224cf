// track_eval.h: the evaluation of a playing sequence's tracks into its tree of nodes
// (TrackEvalNode): each step the parameter sub-tracks give node values at the head, a node's
// local matrix is built from them and composed with its parent's, and nested sequences map
// the parent's head into their own. Nodes are kept from step to step at their place in the
// lists and re-evaluated only when their head moved.
#pragma once

#include <cstdint>

struct Matrix;
class CLayerSequenceElement;
class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
class TrackEvalNode;

// The parameter bits with a meaning of their own (1 << the parameter kind).
constexpr uint32_t kParamRotation = 1u << 8;
constexpr uint32_t kParamBlendMultiply = 1u << 10;
constexpr uint32_t kParamPosition = 1u << 14;
constexpr uint32_t kParamScale = 1u << 15;
constexpr uint32_t kParamOrigin = 1u << 16;
constexpr uint32_t kParamImageSpeed = 1u << 17;
constexpr uint32_t kParamImageIndex = 1u << 18;

// The node's value flags.
constexpr uint8_t kNodeScriptXOrigin = 1;
constexpr uint8_t kNodeScriptYOrigin = 2;
constexpr uint8_t kNodeImageSpeedGiven = 4;
constexpr uint8_t kNodeImageIndexGiven = 8;

// matrix = matrix x T(-origin) x S(scale) x R(rotation degrees) x T(position).
void Sequence_BuildLocalMatrix(Matrix& matrix, float posx, float posy, float scalex, float scaley,
                               float rotation, float xorigin, float yorigin);

// The nested-sequence part of a sequence track: phase 0 (before the node's matrix) adds the
// nested sequence's origin when `changed`; phase 1 evaluates the nested tracks at the head
// the nested sequence maps the parent's head to.
void Sequence_EvaluateSequenceTrack(CSequenceInstance* instance, CLayerSequenceElement* element,
                                    CSequence* sequence, TrackEvalNode* node, Matrix& world,
                                    CSequenceBaseTrack* track, float head, float previousHead,
                                    float direction, int32_t phase, bool changed);
