// sprite_sequence.cpp: see sprite_sequence.h.
#include "sequence/sprite_sequence.h"

#include "draw/sprite.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/layer.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "sequence/sequence.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_track.h"

namespace {

// Moves the play head of sprites that carry their own sequence, both for layer elements and for
// instances. Each step adds a signed distance to the head, lets the sequence wrap it, looks up the
// frame at the wrapped position and then queues messages for the stretch from old head to new. A
// sprite without a sequence leaves its owner untouched.
constexpr int32_t kOtherAnimationEnd = 7;

// The head's move in one step: the sprite's speed per step, by its unit.
float SpriteStep(const CSprite* sprite, double fps)
{
    // A nonzero speed type means the speed is already per step. Otherwise it is per second: speed
    // 15 at 60 fps moves the head 0.25 a step. A zero fps gives no movement instead of a division
    // by zero.
    if (sprite->m_speedType != 0) return sprite->m_playbackSpeed;
    return fps != 0.0 ? float(double(sprite->m_playbackSpeed) / fps) : 0.0f;
}

} // namespace

float SpriteSequence_ImageAt(const CSequence* sequence, float position)
{
    // Only the first track is examined, so a sprite-frames track further down the list is not
    // found.
    CSequenceBaseTrack* frames = sequence != nullptr ? sequence->m_firstTrack : nullptr;
    if (frames == nullptr || frames->m_type != TRACK_SPRITE_FRAMES) return -1.0f;
    CKeyFrameStore<CSpriteFramesTrackKey*>* store =
        KeyframeStore_As<CSpriteFramesTrackKey>(frames->GetLinkedKeyframeStore());
    if (store == nullptr) return -1.0f;
    Keyframe<CSpriteFramesTrackKey*>* keyframe =
        store->At(store->FindKeyframeAt(position, sequence->m_length));
    CSpriteFramesTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
    return key != nullptr ? float(key->m_imageIndex) : -1.0f;
}

void SpriteSequence_AdvanceElement(CLayerSpriteElement* element, double fps)
{
    const CSprite* sprite = Sprite_Get(element->m_spriteIndex);
    CSequence* sequence = sprite != nullptr ? sprite->m_sequence : nullptr;
    if (sequence == nullptr) return;
    // The old position is kept before the head moves, because the message queue needs both ends of
    // the step.
    const float from = element->m_sequenceHeadPosition;
    element->m_sequenceHeadPosition +=
        SpriteStep(sprite, fps) * element->m_sequenceHeadDirection * element->m_imageSpeed;
    bool finished = false, wrapped = false;
    CSequence::WrapHeadPosition(sequence, element->m_sequenceHeadPosition, element->m_sequenceHeadDirection,
                                finished, wrapped);
    element->m_imageIndex = SpriteSequence_ImageAt(sequence, element->m_sequenceHeadPosition);
    CSequence::QueueMessageEvents(sequence, element->m_id, fps, sprite->m_playbackSpeed,
                                  element->m_sequenceHeadDirection, from, element->m_sequenceHeadPosition);
}

void Sequence_AdvanceSpriteFrames(CInstance* instance, bool quiet)
{
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    CSequence* sequence = sprite != nullptr ? sprite->m_sequence : nullptr;
    if (sequence == nullptr) return;
    const double fps = g_GameTimer.GetFPS();
    // Saved before the move and also on quiet steps, so the field holds the head as it stood
    // before the latest step.
    instance->m_lastSequencePos = instance->m_sequencePos;
    instance->m_sequencePos += SpriteStep(sprite, fps) * instance->m_sequenceDir * instance->m_imageSpeed;
    bool finished = false, wrapped = false;
    CSequence::WrapHeadPosition(sequence, instance->m_sequencePos, instance->m_sequenceDir, finished,
                                wrapped);
    instance->m_imageIndex = SpriteSequence_ImageAt(sequence, instance->m_sequencePos);
    // Quiet holds back the messages only; the head, the image index and the event below are
    // unaffected.
    if (!quiet)
        CSequence::QueueMessageEvents(sequence, instance->m_id, fps, sequence->m_playbackSpeed,
                                      instance->m_sequenceDir, instance->m_lastSequencePos,
                                      instance->m_sequencePos);
    // Performed last, so the event's code finds the new position and image index already stored on
    // the instance.
    if (wrapped) Event_Perform(instance, instance, EVENT_OTHER, kOtherAnimationEnd);
}
