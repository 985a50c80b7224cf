// sequence_drive.cpp: see sequence_drive.h; also the set-up walks of CSequenceInstance.
#include "sequence/sequence_drive.h"

#include <cmath>
#include <vector>

#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "draw/sprite.h"
#include "platform/matrix.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/layer.h"
#include "runtime/run_timing.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/sprite_sequence.h"
#include "sequence/track_eval.h"
#include "value/gc.h"
#include "value/real_to_integer.h"

namespace {

// The keys of a keyframe, copied first: a script run for one key (a create event) may
// change the keyframe's channel map.
template <class K> void KeysOf(const Keyframe<K*>* keyframe, std::vector<K*>& keys)
{
    // The caller's vector is reused for keyframe after keyframe, so it is emptied first; unused
    // channel slots and null keys are left out, which lets callers dereference each entry without
    // a check.
    keys.clear();
    auto* channels = keyframe->m_channels;
    for (int c = 0; c < channels->Capacity(); ++c)
        if (channels->IsUsed(c) && channels->Slot(c).value != nullptr)
            keys.push_back(channels->Slot(c).value);
}

// The walks into the sequences a sequence track's keys name, on the current track path.
template <class Walk> void WalkNestedSequences(CSequenceBaseTrack* track, Walk walk)
{
    // A track whose store does not hold sequence keys, or has none, ends the walk here without
    // calling walk.
    CKeyFrameStore<CSequenceTrackKey*>* store =
        KeyframeStore_As<CSequenceTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr) return;
    std::vector<CSequenceTrackKey*> keys;
    for (int32_t i = 0; i < store->m_count; ++i) {
        Keyframe<CSequenceTrackKey*>* keyframe = store->m_keyframes[i];
        // The path grows in a fixed order: keyframe, key, then nested sequence. Per-key records
        // are looked up by the whole path, so evaluation must enter the same objects in the same
        // order or it will not find what the set-up stored.
        CTrackPathScope onKeyframe(keyframe);
        KeysOf(keyframe, keys);
        for (CSequenceTrackKey* key : keys) {
            // A key with sequence index -1 names nothing, and an index the manager cannot resolve
            // is skipped two lines further on.
            if (key->m_sequence == -1) continue;
            CTrackPathScope onKey(key);
            CSequence* nested = g_SequenceManager.GetSequence(key->m_sequence);
            if (nested == nullptr) continue;
            // The walk goes on only if the path accepted the nested sequence; otherwise its tracks
            // are left out and the next key is tried.
            CTrackPathScope onNested(nested, true);
            if (onNested.Entered()) walk(nested->m_firstTrack);
        }
        if (i >= store->m_count) break;
    }
}

// Searches the sibling list from the given track on, not its children. A null result is a valid
// argument for SyncAudio, whose loop then runs zero times.
CSequenceBaseTrack* FirstOfType(CSequenceBaseTrack* first, int32_t type)
{
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        if (t->m_type == type) return t;
    return nullptr;
}

// The loop mode of a sprite's own sequence applied to a position in its frames.
float SpriteSequencePosition(const CSequence* sequence, float x)
{
    return Sequence_ApplyLoopMode(sequence->m_loopmode, x, sequence->m_length, nullptr);
}

// Frames of the sprite's sequence per frame of the playing sequence.
float SpriteSequenceRate(const CSequence* own, const CSequence* playing)
{
    // Speed type 0 is a speed per second, so the two speeds divide directly: 15 against 30 gives
    // 0.5 sprite frames per sequence frame.
    if (own->m_playbackSpeedType == 0) return own->m_playbackSpeed / playing->m_playbackSpeed;
    // For other types the sprite speed counts per game step, so it is first multiplied by the
    // game's frame rate: speed 1 at 60 steps a second against a sequence at 30 gives 1 * 60 / 30 =
    // 2.
    return own->m_playbackSpeed * float(g_GameTimer.GetFPS() / playing->m_playbackSpeed);
}

// A 0..1 channel as a byte of a colour.
uint32_t ColourByte(float value)
{
    // 1.0 becomes 255. The mask keeps a result outside 0 to 255 from spilling into the
    // neighbouring channels when the bytes are shifted together.
    return uint32_t(Real_ToInt32Saturated(double(value) * 255.0)) & 0xFF;
}

// The image index an instance's sprite sequence shows at the node's image position.
void SetImageIndexFromSprite(CInstance* instance, const TrackEvalNode* node, const CSequence* playing)
{
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    const CSequence* own = sprite != nullptr ? sprite->m_sequence : nullptr;
    // A negative image position means there is none to work from; the instance then keeps the
    // image index it has.
    if (own == nullptr || node->m_imagePosition < 0.0f) return;
    CSequenceBaseTrack* frames = own->m_firstTrack;
    // Only a sequence that begins with a sprite-frames track can be asked for an image, so the
    // track type and its store are tested before the lookup.
    if (frames == nullptr || frames->m_type != TRACK_SPRITE_FRAMES ||
        frames->GetLinkedKeyframeStore() == nullptr)
        return;
    // The node's position counts frames of the playing sequence. With a rate of 0.5, position 12
    // becomes sprite frame 6, which the sprite's own loop mode then folds into its length.
    const float x = SpriteSequencePosition(own, node->m_imagePosition * SpriteSequenceRate(own, playing));
    instance->m_imageIndex = SpriteSequence_ImageAt(own, x);
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------------------

void CSequenceInstance::SyncAudio(CSequenceBaseTrack* first)
{
    // Each level of the recursion has its own vector, so walking a nested sequence or child track
    // does not overwrite the keys being looped over here.
    std::vector<CAudioTrackKey*> keys;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next) {
        // The scope lasts for the whole loop body, so the child walk at its end still runs below
        // this track's entry in the path. A track that cannot be entered is skipped with
        // everything under it.
        CTrackPathScope onTrack(t, true);
        if (!onTrack.Entered()) continue;
        if (t->m_type == TRACK_AUDIO) {
            CKeyFrameStore<CAudioTrackKey*>* store =
                KeyframeStore_As<CAudioTrackKey>(t->GetLinkedKeyframeStore());
            for (int32_t i = 0; store != nullptr && i < store->m_count; ++i) {
                CTrackPathScope onKeyframe(store->m_keyframes[i]);
                KeysOf(store->m_keyframes[i], keys);
                for (CAudioTrackKey* key : keys) {
                    if (key->m_soundIndex == -1) continue;
                    CTrackPathScope onKey(key);
                    // One emitter per path: a key that already has a state keeps it. This makes
                    // the walk repeatable and also covers tracks reached twice in one walk, such
                    // as clip mask children, which are visited here by type and again by the
                    // general child walk.
                    if (m_audioStates.Find(g_TrackPath) != nullptr) continue;
                    const int32_t emitter = Audio_CreateEmitter();
                    // The state starts with no voice (-1) and direction 1; the evaluation starts
                    // the sound later. If no emitter could be made, nothing is stored, so the next
                    // walk tries again and the evaluation passes over the key.
                    if (emitter != -1) m_audioStates.Insert(g_TrackPath, {-1, 1, emitter});
                }
            }
        } else if (t->m_type == TRACK_CLIPMASK) {
            SyncAudio(FirstOfType(t->m_firstChild, TRACK_CLIPMASK_MASK));
            SyncAudio(FirstOfType(t->m_firstChild, TRACK_CLIPMASK_SUBJECT));
        } else if (t->m_type == TRACK_SEQUENCE) {
            // The nested sequence's tracks are walked with the key and sequence still on the path,
            // so two keys that name the same sequence get separate emitters.
            WalkNestedSequences(t, [this](CSequenceBaseTrack* nested) { SyncAudio(nested); });
        }
        SyncAudio(t->m_firstChild);
    }
}

namespace {

// A driven instance made for the sequence instance: on the layer, or at depth 0.
CInstance* CreateDriven(CSequenceInstance* owner, int32_t object, int32_t layerId)
{
    // Both calls create at 0, 0 and pass the owner along; the place in the room is set later by
    // Sequence_EvaluateInstanceTrack, and only when a position applies.
    if (layerId == -1) return Command_InstanceCreateDepth(object, 0.0f, 0.0f, 0, owner, nullptr);
    return Command_InstanceCreateLayer(object, 0.0f, 0.0f, layerId, owner, nullptr);
}

} // namespace

// Gives each instance key a record under its track path. With replace -1 it only fills gaps; with
// another value it swaps the records of keys with that object index, or of all keys with an object
// when replace is -3. Calls may be repeated: keys that already have an instance are left alone.
void CSequenceInstance::SyncInstances(CSequenceBaseTrack* first, int32_t replace, int32_t replacement,
                                      int32_t layerId)
{
    std::vector<CInstanceTrackKey*> keys;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next) {
        CTrackPathScope onTrack(t, true);
        if (!onTrack.Entered()) continue;
        if (t->m_type == TRACK_INSTANCE) {
            CKeyFrameStore<CInstanceTrackKey*>* store =
                KeyframeStore_As<CInstanceTrackKey>(t->GetLinkedKeyframeStore());
            // The count is read again each time: a create event may edit the store.
            for (int32_t i = 0; store != nullptr && i < store->m_count; ++i) {
                CTrackPathScope onKeyframe(store->m_keyframes[i]);
                // The keys are copied because creating or destroying an instance below runs
                // scripts that may edit the keyframe's channels while the loop is still going.
                KeysOf(store->m_keyframes[i], keys);
                for (CInstanceTrackKey* key : keys) {
                    if (key->m_objectIndex == -1) continue;
                    CTrackPathScope onKey(key);
                    // This pointer refers to an entry of the map, so it must not be used after an
                    // insert, a removal or a script that may cause one.
                    SSequenceDrivenInstance* record = m_drivenInstances.Find(g_TrackPath);
                    if (replace == -3 || (replace != -1 && replace == key->m_objectIndex)) {
                        if (record != nullptr) {
                            // The record is copied before it is removed, since its fields are
                            // still needed. Removal comes before the destroy, so that scripts run
                            // by the destroy no longer find the old record.
                            const SSequenceDrivenInstance old = *record;
                            m_drivenInstances.Remove(g_TrackPath);
                            CInstance* instance =
                                old.instanceId >= 0 ? Instance_Find(old.instanceId) : nullptr;
                            // Only instances this code created are destroyed; one that was handed
                            // in from outside (created is 0) is let go but lives on.
                            if (old.created == 1 && instance != nullptr) instance->PerformDestroy();
                        }
                        // The value decides what the replacement is: above 9999 it is an instance
                        // id, stored with created 0, otherwise an object index. So 100025 attaches
                        // that existing instance, while 12 only notes object 12 as the override;
                        // its instance is made by a later walk that does not match the
                        // replacement.
                        if (replacement > 9999)
                            m_drivenInstances.Insert(g_TrackPath, {key, -1, replacement, 0});
                        else
                            m_drivenInstances.Insert(g_TrackPath, {key, replacement, -1, 1});
                    } else if (record != nullptr) {
                        // A record without an override has nothing to create, and one with an
                        // instance id already has its instance. Only a noted override that is
                        // still waiting goes on.
                        if (record->objectOverride == -1 || record->instanceId != -1) continue;
                        // The object is read out now because the record may be gone or moved once
                        // the create event has run.
                        const int32_t object = record->objectOverride;
                        CInstance* made = CreateDriven(this, object, layerId);
                        // The create event may have changed the map: look the record up again.
                        record = m_drivenInstances.Find(g_TrackPath);
                        if (made != nullptr && record != nullptr) {
                            record->instanceId = made->m_id;
                            GC_WriteBarrier(this, made);
                        }
                    } else {
                        CInstance* made = CreateDriven(this, key->m_objectIndex, layerId);
                        // A failed creation stores no record, so a later walk tries this key
                        // again.
                        if (made == nullptr) continue;
                        m_drivenInstances.Insert(g_TrackPath, {key, -1, made->m_id, 1});
                        // The map now refers to the new instance through its id, so the collector
                        // is told that this sequence instance holds it.
                        GC_WriteBarrier(this, made);
                    }
                }
            }
        } else if (t->m_type == TRACK_SEQUENCE) {
            WalkNestedSequences(
                t, [&](CSequenceBaseTrack* nested) { SyncInstances(nested, replace, replacement, layerId); });
        }
        // The same replacement and layer go down to child tracks, so one call covers the whole
        // tree, nested sequences included.
        SyncInstances(t->m_firstChild, replace, replacement, layerId);
    }
}

// ---- Per step -------------------------------------------------------------------------------

void Sequence_EvaluateAudioTrack(CSequenceInstance* instance, CSequence* sequence, TrackEvalNode* node,
                                 const Matrix& world, CSequenceBaseTrack* track, float head,
                                 float previousHead, float direction)
{
    // Both fields are reset first, so the early return and tracks without a running sound report
    // -1 and not last step's values.
    node->m_payload.audio.emitterIndex = -1;
    node->m_payload.audio.soundIndex = -1;
    CKeyFrameStore<CAudioTrackKey*>* store =
        KeyframeStore_As<CAudioTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr) return;
    int32_t active = store->FindKeyframeAt(head, sequence->m_length);
    // With active at -1 no keyframe index matches, so the loop below stops every voice of the
    // track. Pausing, finishing and hiding therefore need no separate stop code.
    if (instance->m_finished || instance->m_paused || !track->IsVisible()) active = -1;
    // Three volumes multiply: an instance at 0.5, a node at 0.5 and a sequence at 1 give 0.25.
    const float gain = instance->m_volume * node->m_gain * sequence->m_volume;
    for (int32_t i = 0; i < store->m_count; ++i) {
        Keyframe<CAudioTrackKey*>* keyframe = store->m_keyframes[i];
        CTrackPathScope onKeyframe(keyframe);
        auto* channels = keyframe->m_channels;
        for (int c = 0; c < channels->Capacity(); ++c) {
            if (!channels->IsUsed(c)) continue;
            CAudioTrackKey* key = channels->Slot(c).value;
            CTrackPathScope onKey(key);
            // The state is the one SyncAudio stored under this same path. A key without one, for
            // instance because no emitter was available, stays silent.
            SSequenceAudioState* state = instance->m_audioStates.Find(g_TrackPath);
            if (state == nullptr || key == nullptr) continue;
            // Keys of keyframes not under the head lose their voice and forget it, so that they
            // start afresh when the head comes back to them.
            if (i != active) {
                if (state->voice != -1) Audio_StopSound(state->voice);
                state->voice = -1;
                continue;
            }
            // A voice goes on only while the head keeps moving the way it did when the voice
            // started. A turn, a jump back by looping (head 2 after 58 while playing forward) or a
            // head that did not move stops it, and the block below starts it at the right place.
            if (state->voice != -1 && (float(state->direction) * direction <= 0.0f ||
                                       (head - previousHead) * float(state->direction) <= 0.0f)) {
                Audio_StopSound(state->voice);
                state->voice = -1;
            }
            if (state->voice == -1) {
                state->direction = direction > 0.0f ? 1 : direction < 0.0f ? -1 : 0;
                SAudioPlayParams params(state->emitter, key->m_soundIndex, key->m_playbackMode == 0, 1.0f);
                state->voice = Audio_PlaySound(params);
                // When no voice could be had, the node still reports the emitter but keeps sound
                // index -1, and the start is tried again on the next evaluation.
                if (state->voice == -1) {
                    node->m_payload.audio.emitterIndex = state->emitter;
                    continue;
                }
                // The frames already played within the keyframe. For a keyframe at 10 with length
                // 20 and the head at 15, playing forward gives 5 and playing backward 20 - 1 + 10
                // - 15 = 14, never below 0.
                const float offset =
                    state->direction > 0
                        ? head - keyframe->m_frame
                        : std::fmax(0.0f, keyframe->m_length - 1.0f + keyframe->m_frame - head);
                const float rate = instance->m_speedScale * sequence->m_playbackSpeed;
                // Dividing by the playback rate turns frames into time, so 15 frames at rate 30
                // start the sound at 0.5. A rate of 0 must not reach the division.
                Audio_SetTrackPosition(state->voice, rate > 0.0f ? offset / rate : offset);
            }
            // Gain, pitch and position are set on each evaluation and not just at the start, so a
            // running sound follows the node's animation and movement.
            Audio_SetEmitterGain(state->emitter, gain);
            Audio_SetEmitterPitch(state->emitter, node->m_pitch);
            Audio_SetEmitterPosition(state->emitter, world.m[12], world.m[13], 0.0f);
            node->m_payload.audio.emitterIndex = state->emitter;
            // The payload carries the playing voice here, not the key's sound asset. With several
            // channels the last one that plays is the one reported.
            node->m_payload.audio.soundIndex = state->voice;
        }
    }
}

void Sequence_EvaluateInstanceTrack(CSequenceInstance* instance, CLayerSequenceElement* element,
                                    CSequence* sequence, TrackEvalNode* node, const Matrix& world,
                                    CSequenceBaseTrack* track, float head)
{
    node->m_payload.instanceID = -4;
    CKeyFrameStore<CInstanceTrackKey*>* store =
        KeyframeStore_As<CInstanceTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr) return;
    const float* w = world.m;
    // Radians to degrees with the sign turned, because y runs down while angles count
    // anticlockwise: w[0] = 0 and w[1] = -1 give 90.
    float angle = -57.2957763671875f * std::atan2(w[1], w[0]);
    // The scales are the lengths of the matrix's first two rows and so come out positive; a
    // mirroring has to be put back below.
    float xscale = std::sqrt(w[0] * w[0] + w[1] * w[1]);
    float yscale = std::sqrt(w[4] * w[4] + w[5] * w[5]);
    // A negative determinant means one axis is mirrored. If the angle disagrees with the node's
    // rotation, the mirror is taken to be in x: with rotation 0 and x scale -1 the matrix reads as
    // -180, which becomes -360, the same as 0, with x scale -1. If the angles agree, y is
    // mirrored. Two mirrored axes cancel out and read as a half turn.
    if (w[5] * w[0] - w[4] * w[1] < 0.0f) {
        if (std::fabs(angle - node->m_rotation) > 0.0001f) {
            angle -= 180.0f;
            xscale = -xscale;
        } else {
            yscale = -yscale;
        }
    }
    // Without a layer element there are no overrides, and the blend and alpha defaults, white and
    // 1, change nothing.
    const uint32_t elementFlags = element != nullptr ? element->m_overrides : 0u;
    const uint32_t blend = element != nullptr ? element->m_blend : 0xFFFFFFFFu;
    const float alpha = element != nullptr ? element->m_alpha : 1.0f;
    // A shifted layer moves the instance even if no track sets its position, so the position has
    // to be written in that case too.
    const bool offset = element != nullptr && element->m_pLayer != nullptr &&
                        (element->m_pLayer->m_xoffset != 0.0f || element->m_pLayer->m_yoffset != 0.0f);
    // Only parameters marked here or overridden by the element are written. The rest stay under
    // the instance's own control, so its scripts can still change them.
    const uint32_t set = node->m_setMask;
    const int32_t active = store->FindKeyframeAt(head, sequence->m_length);
    for (int32_t i = 0; i < store->m_count; ++i) {
        Keyframe<CInstanceTrackKey*>* keyframe = store->m_keyframes[i];
        CTrackPathScope onKeyframe(keyframe);
        auto* channels = keyframe->m_channels;
        for (int c = 0; c < channels->Capacity(); ++c) {
            if (!channels->IsUsed(c)) continue;
            CTrackPathScope onKey(channels->Slot(c).value);
            const SSequenceDrivenInstance* record = instance->m_drivenInstances.Find(g_TrackPath);
            CInstance* driven =
                record != nullptr && record->instanceId >= 0 ? Instance_Find(record->instanceId) : nullptr;
            // The record may name an instance that has since been destroyed; looking it up by id
            // each step makes that case a plain skip.
            if (driven == nullptr) continue;
            // Ownership is marked before the check for the active keyframe, so hidden instances
            // also know the sequence instance that drives them.
            driven->m_instanceFlags |= INSTF_IN_SEQUENCE | INSTF_SEQUENCE_OWNED;
            driven->m_pSequenceInstance = instance;
            GC_WriteBarrier(driven, instance);
            // Instances of other keyframes are only hidden. They keep their last position, scale
            // and colour until their keyframe is reached.
            if (i != active) {
                driven->m_instanceFlags &= ~INSTF_VISIBLE;
                continue;
            }
            node->m_payload.instanceID = driven->m_id;
            driven->m_instanceFlags |= INSTF_VISIBLE;
            if ((set & kParamPosition) != 0 || (elementFlags & kParamPosition) != 0 || offset)
                driven->SetPosition(w[12], w[13]);
            if ((set & kParamRotation) != 0 || (elementFlags & kParamRotation) != 0)
                driven->SetImageAngle(angle);
            if ((set & kParamScale) != 0 || (elementFlags & kParamScale) != 0) {
                driven->SetImageXScale(xscale);
                driven->SetImageYScale(yscale);
            }
            const bool white = (blend & 0xFFFFFF) == 0xFFFFFF;
            if ((set & kParamBlendMultiply) != 0 || !white || alpha != 1.0f) {
                float r = node->m_colormultiply[0], g = node->m_colormultiply[1],
                      b = node->m_colormultiply[2];
                // The element's blend holds red in the low byte, then green, then blue. A blend of
                // 0x0000FF thus keeps red and takes green and blue to 0.
                if (!white) {
                    r *= float(blend & 0xFF) / 255.0f;
                    g *= float((blend >> 8) & 0xFF) / 255.0f;
                    b *= float((blend >> 16) & 0xFF) / 255.0f;
                }
                // Blend and alpha are written straight to the fields, so the default-draw flag has
                // to be refreshed after each of them.
                driven->m_imageBlend = ColourByte(b) << 16 | ColourByte(g) << 8 | ColourByte(r);
                driven->UpdateDefaultDrawFlag();
                driven->m_imageAlpha = alpha * node->m_colormultiply[3];
                driven->UpdateDefaultDrawFlag();
            }
            if ((set & kParamImageSpeed) != 0) {
                driven->m_imageSpeed = node->m_imagespeed;
                // An animated speed moves the image only if no track gives the index itself; an
                // explicit index is written below and wins.
                if ((set & kParamImageIndex) == 0) SetImageIndexFromSprite(driven, node, sequence);
            }
            if ((set & kParamImageIndex) != 0) driven->m_imageIndex = node->m_imageindex;
        }
    }
}

void Sequence_EvaluateGraphicTrack(CSequenceInstance* instance, TrackEvalNode* node,
                                   CSequenceBaseTrack* track, float previousHead, float head, float direction,
                                   CSequence* sequence, bool changed)
{
    // Stays -1 unless the head is on a keyframe whose key names an existing sprite.
    node->m_payload.spriteIndex = -1;
    CKeyFrameStore<CGraphicTrackKey*>* store =
        KeyframeStore_As<CGraphicTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr) return;
    const int32_t at = store->FindKeyframeAt(head, sequence->m_length);
    Keyframe<CGraphicTrackKey*>* keyframe = store->At(at);
    CGraphicTrackKey* key = keyframe != nullptr ? keyframe->GetFirstKey() : nullptr;
    if (key == nullptr || !Sprite_Exists(key->m_spriteIndex)) return;
    const CSprite* sprite = Sprite_Get(key->m_spriteIndex);
    node->m_payload.spriteIndex = key->m_spriteIndex;
    // The origin is added to the node's value, so doing this without a fresh evaluation would add
    // it again each step. An axis whose origin a script has set is left as it is.
    if (changed) {
        if ((node->m_valueFlags & kNodeScriptXOrigin) == 0) node->m_xorigin += float(sprite->m_xOrigin);
        if ((node->m_valueFlags & kNodeScriptYOrigin) == 0) node->m_yorigin += float(sprite->m_yOrigin);
    }
    CSequence* own = sprite->m_sequence;
    // Sprite messages come from its frames advancing. There is nothing to raise if the image index
    // is given directly or the sprite has fewer than two frames.
    if (own == nullptr || (node->m_valueFlags & kNodeImageIndexGiven) != 0 || sprite->m_numFrames < 2) return;
    const float frame = keyframe->m_frame;
    const float span = store->GetKeyframeLength(at, sequence->m_length);
    const float rate = SpriteSequenceRate(own, sequence);
    // Clamps a head position to the keyframe and counts sprite frames from its start. For a
    // keyframe at 10 with span 20 and rate 0.5, head 16 gives 3 and head 50 stops at 10.
    auto local = [&](float x) { return (std::fmin(std::fmax(x, frame), frame + span) - frame) * rate; };
    float to = local(head);
    // With an image speed given, the node's accumulated image position replaces the head, since
    // the frames then no longer advance in step with the sequence.
    if ((node->m_valueFlags & kNodeImageSpeedGiven) != 0 && node->m_imagePosition >= 0.0f)
        to = node->m_imagePosition * rate;
    to = SpriteSequencePosition(own, to);
    const float from = local(previousHead);
    CSequenceBaseTrack* frames = own->m_firstTrack;
    // The messages go to the sprite list under the sequence instance's id and are delivered later
    // by Sprite_DispatchMessageEvents, not during this evaluation.
    if (frames != nullptr && frames->m_type == TRACK_SPRITE_FRAMES)
        CSequence::QueueMessageEvents(own, instance->m_id, double(g_FPS), own->m_playbackSpeed, direction,
                                      from, to);
}
