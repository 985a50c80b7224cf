// track_eval.cpp: see track_eval.h.
#include "sequence/track_eval.h"

#include <cmath>

#include "platform/matrix.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence.h"
#include "sequence/sequence_drive.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "value/gc.h"

namespace {

// Walks a playing sequence's tracks depth first and keeps one node per evaluated track. For a
// changed node the parameter sub-tracks are read first, then the local matrix is built from them,
// then inherited values are merged; the children come last because they depend on all three. The
// world matrix goes down the recursion by reference and is put back after each track. Nested
// sequences re-enter the same walk under the node of their track, with the head mapped into their
// own frames. The shared current track path stops a track or sequence from being entered inside
// itself.
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

void SetIdentity(Matrix& m)
{
    // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A packed 0xAABBGGRR colour into four components 0..1.
void UnpackColour(uint32_t colour, float out[4])
{
    // Red is the lowest byte: 0xFF000080 gives red 128/255, green and blue 0, alpha 1.
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = float((colour >> 24) & 0xFF) / 255.0f;
}

// Reads one value of a parameter track: its own evaluate operation, or the linked track's.
bool ReadChannel(CSequenceBaseTrack* track, int32_t channel, float head, float length, void* out)
{
    // A link takes precedence over the track's own type and keys. The type test below is what
    // makes the downcast valid, since only real and colour tracks are read as parameter tracks
    // here.
    if (track->GetLinkedTrack() != nullptr) return track->EvaluateLinked(channel, head, length, out);
    if (track->m_type != TRACK_REAL && track->m_type != TRACK_COLOUR) return false;
    return static_cast<CSequenceParameterTrack*>(track)->Evaluate(channel, head, length, out);
}

bool ReadReal(CSequenceBaseTrack* track, int32_t channel, float head, float length, float* out)
{
    // The type is tested first, so for a track that is not real nothing is evaluated and `out`
    // keeps its value.
    return track->m_type == TRACK_REAL && ReadChannel(track, channel, head, length, out);
}

// A colour parameter: a colour track's packed colour, or a real track's value taken as one;
// `fallback` when the track gives nothing.
uint32_t ReadColour(CSequenceBaseTrack* track, float head, float length, uint32_t fallback)
{
    if (track->m_type == TRACK_COLOUR) {
        uint32_t colour = 0;
        return ReadChannel(track, 0, head, length, &colour) ? colour : fallback;
    }
    float value = 0.0f;
    if (!ReadReal(track, 0, head, length, &value)) return fallback;
    // Converting a float outside the range of uint32_t is undefined, so large values saturate and
    // negative ones become 0; NaN fails both comparisons and also gives 0. A value of 255.0
    // becomes 0x000000FF, which is full red with alpha 0.
    return value >= 4294967295.0f ? 0xFFFFFFFFu : value > 0.0f ? uint32_t(value) : 0u;
}

// One parameter track's value into the node's fields of its kind.
void ReadParameter(CSequenceBaseTrack* owner, CSequenceBaseTrack* s, int32_t kind, float head, float length,
                   TrackEvalNode* node)
{
    // The kind is also the bit number in the node's masks: kind 5 is bit 0x20, which
    // MergeWithParent combines as the gain. A kind without a case changes nothing in the node.
    switch (kind) {
    case 5:
        ReadReal(s, 0, head, length, &node->m_gain);
        break;
    case 6:
        ReadReal(s, 0, head, length, &node->m_pitch);
        break;
    case 7:
        ReadReal(s, 0, head, length, &node->m_falloff);
        break;
    case 8:
        ReadReal(s, 0, head, length, &node->m_rotation);
        break;
    case 9:
        // The fallbacks are the neutral values of the later merge: 0 adds nothing, and all ones
        // multiplies by 1.
        UnpackColour(ReadColour(s, head, length, 0u), node->m_coloradd);
        break;
    case 10:
        UnpackColour(ReadColour(s, head, length, 0xFFFFFFFFu), node->m_colormultiply);
        break;
    case 14:
        ReadReal(s, 0, head, length, &node->m_posx);
        ReadReal(s, 1, head, length, &node->m_posy);
        break;
    case 15:
        ReadReal(s, 0, head, length, &node->m_scalex);
        ReadReal(s, 1, head, length, &node->m_scaley);
        break;
    case 16:
        ReadReal(s, 0, head, length, &node->m_xorigin);
        ReadReal(s, 1, head, length, &node->m_yorigin);
        break;
    case 17: {
        ReadReal(s, 0, head, length, &node->m_imagespeed);
        node->m_valueFlags |= kNodeImageSpeedGiven;
        // -1 stands for no integrated position, and stays unless every condition below holds.
        node->m_imagePosition = -1.0f;
        if (s->m_type != TRACK_REAL || (owner->m_type != TRACK_GRAPHIC && owner->m_type != TRACK_INSTANCE))
            break;
        IKeyframeStore* store = owner->GetLinkedKeyframeStore();
        if (store == nullptr) break;
        const int32_t at = store->FindKeyframeAt(head, length);
        const float frame = store->GetKeyframeFrame(at);
        float integral = 0.0f;
        // The speed is integrated from the start of the owner's keyframe to the head, not from the
        // start of the sequence, so each keyframe counts its images afresh. The TRACK_REAL test
        // above makes the cast valid.
        if (at >= 0 && static_cast<CSequenceParameterTrack*>(s)->IntegrateChannel(0, frame, head, &integral))
            node->m_imagePosition = integral;
        break;
    }
    case 18:
        ReadReal(s, 0, head, length, &node->m_imageindex);
        node->m_valueFlags |= kNodeImageIndexGiven;
        break;
    case 20:
        ReadReal(s, 0, head, length, &node->m_payload.text.frameSizeX);
        ReadReal(s, 1, head, length, &node->m_payload.text.frameSizeY);
        break;
    case 21:
        ReadReal(s, 0, head, length, &node->m_payload.text.characterSpacing);
        break;
    case 22:
        ReadReal(s, 0, head, length, &node->m_payload.text.lineSpacing);
        break;
    case 23:
        ReadReal(s, 0, head, length, &node->m_payload.text.paragraphSpacing);
        break;
    default:
        break;
    }
}

// The node takes the values only its parent has, and combines the others with the parent's.
void MergeWithParent(TrackEvalNode* n, const TrackEvalNode* p)
{
    // Must be computed before the masks are joined, or the bits that came from the parent alone
    // could no longer be told apart. The joined mask is what the node's children then see, so
    // values pass down through tracks that do not set them.
    const uint32_t onlyParent = p->m_setMask & ~n->m_setMask;
    n->m_setMask |= p->m_setMask;
    const uint32_t mask = n->m_setMask;
    // With gain 0.8 on the node and 0.5 on the parent the result is 0.4; if only the parent sets
    // it, 0.5 is copied; if neither does, the field is left alone. Additive values are not
    // clamped, so 0.6 + 0.7 gives 1.3.
    auto combine = [&](uint32_t bit, float& value, float parent, bool add) {
        if ((mask & bit) == 0) return;
        if ((onlyParent & bit) != 0)
            value = parent;
        else
            value = add ? value + parent : value * parent;
    };
    for (int i = 0; i < 4; ++i) {
        combine(kParamBlendMultiply, n->m_colormultiply[i], p->m_colormultiply[i], false);
        combine(1u << 9, n->m_coloradd[i], p->m_coloradd[i], true);
    }
    // Position, scale, rotation and origin have no line here because they reach the children
    // through the matrices.
    combine(1u << 5, n->m_gain, p->m_gain, false);
    combine(1u << 6, n->m_pitch, p->m_pitch, false);
    combine(1u << 7, n->m_falloff, p->m_falloff, false);
    combine(kParamImageSpeed, n->m_imagespeed, p->m_imagespeed, false);
    combine(kParamImageIndex, n->m_imageindex, p->m_imageindex, true);
}

// world = node x world.
void PreMultiply(Matrix& world, const float node[16])
{
    Matrix local;
    for (int i = 0; i < 16; ++i)
        local.m[i] = node[i];
    // The old world is copied so that the product is not written over one of its own operands.
    const Matrix outer = world;
    Matrix_Multiply(&world, local, outer);
}

} // namespace

// The origin point always lands on the position, whatever the scale and rotation. With origin (8,
// 4), scale 2, rotation 0 and position (100, 50) the translation is (-16 + 100, -8 + 50) = (84,
// 42), and the point (8, 4) then maps to (84 + 16, 42 + 8) = (100, 50).
void Sequence_BuildLocalMatrix(Matrix& matrix, float posx, float posy, float scalex, float scaley,
                               float rotation, float xorigin, float yorigin)
{
    // T(-origin) x S x R x P in closed form; R as Matrix_RotationZ makes it.
    const float angle = rotation * kDegToRad;
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix local;
    SetIdentity(local);
    local.m[0] = scalex * c;
    local.m[1] = -scalex * s;
    local.m[4] = scaley * s;
    local.m[5] = scaley * c;
    // The translation uses the scaled and rotated cells, so those four must be filled in first.
    local.m[12] = -xorigin * local.m[0] - yorigin * local.m[4] + posx;
    local.m[13] = -xorigin * local.m[1] - yorigin * local.m[5] + posy;
    const Matrix outer = matrix;
    Matrix_Multiply(&matrix, outer, local);
}

bool CSequenceBaseTrack::EvaluateLinked(int32_t channel, float position, float length, void* out)
{
    // Only the last track of the chain is evaluated. Its type is checked again because the links
    // may end at a track that has no parameter channels.
    CSequenceBaseTrack* end = GetLinkedChainEnd();
    if (end == nullptr || (end->m_type != TRACK_REAL && end->m_type != TRACK_COLOUR)) return false;
    return static_cast<CSequenceParameterTrack*>(end)->Evaluate(channel, position, length, out);
}

// An ordinary sub-track is read on every call, and a later one of the same kind overwrites an
// earlier one. A creation track is read once: its bit is kept in m_creationMask and later calls
// skip it, leaving the field as it was. A bit missing from `mask` is forgotten, so that creation
// track is read again. Gain (0x20), for example, is re-read on each evaluation while `mask` lacks
// 0x20.
void CSequenceBaseTrack::EvaluateParameters(float head, float length, TrackEvalNode* node, uint32_t mask)
{
    uint32_t taken = node->m_creationMask & mask & ~kParamOrigin;
    // The origin restarts from zero because nested sequences add theirs to it after this call. For
    // the same reason its bit is never remembered as taken: a creation track's origin has to be
    // read again each time.
    node->m_xorigin = node->m_yorigin = 0.0f;
    node->m_setMask = 0;
    node->m_valueFlags = 0;
    node->m_creationMask = taken;
    for (CSequenceBaseTrack* s = m_firstChild; s != nullptr; s = s->m_next) {
        if (!s->IsParameterTrack() || !s->IsEnabled()) continue;
        const int32_t kind = s->m_subType;
        // The unsigned comparison also rejects negative kinds, which would otherwise be an invalid
        // shift.
        const uint32_t bit = uint32_t(kind) < 32u ? 1u << kind : 0u;
        if (!s->m_creationTrack) {
            taken &= ~bit;
        } else {
            // Already read on an earlier call, or already set in this one by another sub-track.
            if ((taken & bit) != 0 || (node->m_setMask & bit) != 0) continue;
            taken |= bit;
        }
        ReadParameter(this, s, kind, head, length, node);
        node->m_setMask |= bit;
    }
    // The loop may have added bits outside `mask` or the origin bit, so both are filtered out
    // again.
    node->m_creationMask = taken & mask & ~kParamOrigin;
}

// `slot` points at the link that holds the next node, either a parent's first child or a sibling's
// next, so nodes are found and created by position. Tracks that are skipped take no node and do
// not advance it. `sequence` must not be null.
void CSequenceInstance::EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence,
                                       TrackEvalNode** slot, KVObjectBase* parent, Matrix& world,
                                       CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head,
                                       float previousHead, float direction, bool force)
{
    TrackEvalNode* parentNode = parent != nullptr && parent->m_objectKind == OBJECT_KIND_EVAL_NODE
                                    ? static_cast<TrackEvalNode*>(parent)
                                    : nullptr;
    const float length = sequence->m_length;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next) {
        if (t->IsParameterTrack() || !t->IsEnabled()) continue;
        // The scope lasts for the whole loop body, so the track is on the path while its nested
        // sequences and children are walked and is off it before the next sibling.
        CTrackPathScope onPath(t, true);
        if (!onPath.Entered()) continue;
        TrackEvalNode* node = *slot;
        if (node == nullptr) {
            node = new TrackEvalNode(parentNode);
            *slot = node;
            GC_WriteBarrier(parent, node);
        }
        node->m_track = t;
        GC_WriteBarrier(node, t);

        const bool changed = force || node->m_lastHead != head;
        if (changed) {
            // A bit is withheld when the parent has a value for it that did not come from a
            // creation track. That value can change at every step and is merged into the node's
            // field, so the node's own creation value must be read afresh before each merge.
            const uint32_t mask =
                parentNode == nullptr ? ~0u : (~parentNode->m_setMask | parentNode->m_creationMask);
            t->EvaluateParameters(head, length, node, mask);
            node->m_lastHead = head;
        }
        // Phase 0 has to come before the matrix is built, since it adds the nested sequence's
        // origin to the node's.
        if (t->m_type == TRACK_GRAPHIC)
            Sequence_EvaluateGraphicTrack(this, node, t, previousHead, head, direction, sequence, changed);
        else if (t->m_type == TRACK_SEQUENCE)
            Sequence_EvaluateSequenceTrack(this, element, sequence, node, world, t, head, previousHead,
                                           direction, 0, changed);
        if (changed) {
            Matrix local;
            SetIdentity(local);
            Sequence_BuildLocalMatrix(local, node->m_posx, node->m_posy, node->m_scalex, node->m_scaley,
                                      node->m_rotation, node->m_xorigin, node->m_yorigin);
            if (parentNode != nullptr) {
                if (parentTrack == nullptr || (parentTrack->m_traits & 1) == 0) {
                    // The parent's matrix begins by subtracting its origin; adding it here cancels
                    // that, so a child at (0, 0) lands on the parent's position instead of its top
                    // left. The lowest bit of the parent track's m_traits turns this off.
                    local.m[12] += parentNode->m_xorigin;
                    local.m[13] += parentNode->m_yorigin;
                }
                MergeWithParent(node, parentNode);
            }
            // Kept in the node because a step with an unchanged head skips this block and still
            // needs the matrix below.
            for (int i = 0; i < 16; ++i)
                node->m_matrix[i] = local.m[i];
        }
        // Siblings all start from the parent's world matrix, so this track's product must be
        // undone before the next one.
        const Matrix saved = world;
        PreMultiply(world, node->m_matrix);
        if (t->m_type == TRACK_AUDIO)
            Sequence_EvaluateAudioTrack(this, sequence, node, world, t, head, previousHead, direction);
        else if (t->m_type == TRACK_SEQUENCE)
            Sequence_EvaluateSequenceTrack(this, element, sequence, node, world, t, head, previousHead,
                                           direction, 1, changed);
        else if (t->m_type == TRACK_INSTANCE)
            Sequence_EvaluateInstanceTrack(this, element, sequence, node, world, t, head);
        // Passing `changed` as `force` re-evaluates the children whenever this node was, since
        // their merged values came from it. Parameter sub-tracks are in the same list and are
        // passed over by the walk.
        if (t->m_firstChild != nullptr)
            EvaluateTracks(element, sequence, &node->m_firstChild, node, world, t, t->m_firstChild, head,
                           previousHead, direction, changed);
        world = saved;
        slot = &node->m_next;
    }
}

void Sequence_EvaluateSequenceTrack(CSequenceInstance* instance, CLayerSequenceElement* element,
                                    CSequence* sequence, TrackEvalNode* node, Matrix& world,
                                    CSequenceBaseTrack* track, float head, float previousHead,
                                    float direction, int32_t phase, bool changed)
{
    // Cleared on each call, so the node names no nested sequence unless phase 1 finds a keyframe
    // under the head.
    node->m_payload.nested.sequence = nullptr;
    node->m_payload.nested.sequenceID = -1;
    CKeyFrameStore<CSequenceTrackKey*>* store =
        KeyframeStore_As<CSequenceTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr || sequence == nullptr) return;
    float speed = sequence->m_playbackSpeed;
    float d = direction;
    // A negative speed is turned into a positive one with the direction reversed: speed -2 going
    // forward becomes speed 2 going backward.
    if (speed < 0.0f) {
        speed = -speed;
        d = -d;
    }
    int32_t firsts[2], lasts[2];
    store->GetKeyframesCrossed(sequence->m_loopmode, speed, sequence->m_length, previousHead, head, d, firsts,
                               lasts, false, false);
    for (int r = 0; r < 2; ++r) {
        // There can be two ranges of keyframe indices; a negative first index or one past its last
        // marks an empty range.
        if (firsts[r] < 0 || firsts[r] > lasts[r]) continue;
        for (int32_t i = firsts[r]; i <= lasts[r]; ++i) {
            Keyframe<CSequenceTrackKey*>* keyframe = store->At(i);
            CSequenceTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
            CSequence* nested = key != nullptr ? g_SequenceManager.GetSequence(key->m_sequence) : nullptr;
            if (nested == nullptr) continue;
            // Declared outermost first, so their destructors pop in the reverse order, as the path
            // needs. Only the sequence is guarded: one that is already being walked ends the
            // descent here.
            CTrackPathScope onKeyframe(keyframe), onKey(key), onNested(nested, true);
            if (!onKeyframe.Entered() || !onKey.Entered() || !onNested.Entered()) continue;
            const float frame = keyframe->m_frame;
            const float span =
                store->GetKeyframeLength(i, sequence->m_length) + (keyframe->m_stretch ? 1.0f : 0.0f);
            const float h = std::trunc(head);
            // The crossed ranges may include keyframes the head has passed, so only one that holds
            // the head's whole frame goes on. A keyframe at 10 of length 5 holds heads from 10 up
            // to but not including 15; with m_stretch set, up to but not including 16.
            if (!(frame <= h && h < frame + span)) continue;
            if (phase == 0) {
                // Without a change the origin was not reset by EvaluateParameters, and adding
                // again would make it grow at every step.
                if (!changed) continue;
                if ((node->m_valueFlags & kNodeScriptXOrigin) == 0) node->m_xorigin += nested->m_xorigin;
                if ((node->m_valueFlags & kNodeScriptYOrigin) == 0) node->m_yorigin += nested->m_yorigin;
                continue;
            }
            node->m_payload.nested.sequence = nested;
            node->m_payload.nested.sequenceID = nested->m_id;
            GC_WriteBarrier(node, nested);
            // Nested frames per outer frame. With speed type 0, an outer speed of 60 and a nested
            // one of 30 give 0.5; with other types the nested speed is itself the factor. The
            // ratio stays 1 when the outer speed is 0, which avoids the division.
            float ratio = 1.0f;
            if (sequence->m_playbackSpeed != 0.0f)
                ratio = sequence->m_playbackSpeedType == 0
                            ? nested->m_playbackSpeed / sequence->m_playbackSpeed
                            : nested->m_playbackSpeed;
            auto local = [&](float x) {
                // The position is clamped to the keyframe before scaling: with frame 10, span 5
                // and ratio 0.5, 14 maps to 2, and 8 maps to 0.
                return (std::fmin(std::fmax(x, frame), frame + span) - frame) * ratio;
            };
            float localDirection = previousHead > head ? -1.0f : 1.0f;
            const float localHead =
                Sequence_ApplyLoopMode(nested->m_loopmode, local(head), nested->m_length, &localDirection);
            // The nested tracks hang under this track's node, so they inherit its merged values
            // and its world matrix.
            instance->EvaluateTracks(element, nested, &node->m_firstChild, node, world, track,
                                     nested->m_firstTrack, localHead, local(previousHead), localDirection,
                                     changed);
        }
    }
}
