// sequence_drive.h: what audio, instance and graphic tracks do outside the sequence each
// step: audio keys play on emitters of their own that follow the node, instance keys show,
// move and colour the instance they drive (only the one whose keyframe is under the head is
// visible), and a graphic key's sprite adds its origin and raises its own sequence's
// messages. The per-key state is found by the current track path.
#pragma once

struct Matrix;
class CLayerSequenceElement;
class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
class TrackEvalNode;

void Sequence_EvaluateAudioTrack(CSequenceInstance* instance, CSequence* sequence, TrackEvalNode* node,
                                 const Matrix& world, CSequenceBaseTrack* track, float head,
                                 float previousHead, float direction);
void Sequence_EvaluateInstanceTrack(CSequenceInstance* instance, CLayerSequenceElement* element,
                                    CSequence* sequence, TrackEvalNode* node, const Matrix& world,
                                    CSequenceBaseTrack* track, float head);
// `changed`: the node's parameters were re-evaluated this step (the sprite origin is added
// only then).
void Sequence_EvaluateGraphicTrack(CSequenceInstance* instance, TrackEvalNode* node,
                                   CSequenceBaseTrack* track, float previousHead, float head, float direction,
                                   CSequence* sequence, bool changed);
