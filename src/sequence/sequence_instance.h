// sequence_instance.h: CSequenceInstance, one playing sequence (object kind 9) with its head
// and the per-path state of the sounds and instances its tracks drive, and TrackEvalNode, one
// evaluated track of a playing instance (object kind 18), the tree the room renderer draws.
#pragma once

#include <cstdint>

#include "platform/matrix.h"
#include "sequence/sequence_base.h"
#include "sequence/track_path.h"

class CInstanceTrackKey;
class CLayerSequenceElement;
class CSequence;
class CSequenceBaseTrack;
class TrackEvalNode;

// The sound one audio key plays, reached through one track path (plain data: the map
// moves its cells with memset and memcpy).
struct SSequenceAudioState
{
    int32_t voice;     // -1 none
    int32_t direction; // the head direction when the voice started
    int32_t emitter;   // -1 once freed
};

// The instance one instance key drives, reached through one track path.
struct SSequenceDrivenInstance
{
    CInstanceTrackKey* key;
    int32_t objectOverride; // object made instead of the key's, -1 none
    int32_t instanceId;     // -1 none
    uint8_t created;        // 1 when the sequence instance made it
};

class CSequenceInstance final : public CSequenceBaseClass
{
  public:
    CSequenceInstance();
    ~CSequenceInstance() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void ReleaseWeakRefs() override;

    // Every voice stopped and every emitter freed; the map is left without storage.
    void ReleaseAudioStates();
    // The driven instances leave the sequence (in_sequence and sequence-driven cleared, no
    // sequence_instance); those it made are destroyed (destroy and clean-up events).
    void ReleaseDrivenInstances();
    // Marks (or unmarks) every driven instance that exists as in the sequence.
    void SetInstancesDriven(bool driven);
    // Pausing pauses the voices and lets go of the driven instances until the next
    // evaluation; playing resumes the voices. Each does nothing in the state it makes.
    void Pause();
    void Play();

    // The per-step walks (sequence_drive.cpp). SyncAudio makes an emitter for every audio key
    // the track list reaches; SyncInstances makes or adopts the instance of every instance
    // key: without an override (replace -1) the key's object, or its record's override; an
    // override of object `replace` (-3: every object) by `replacement` (an object index, or
    // an instance id above 9999 to adopt). New instances go on layer `layerId`, or at depth
    // 0 for -1. Both key their records by the current track path.
    void SyncAudio(CSequenceBaseTrack* first);
    void SyncInstances(CSequenceBaseTrack* first, int32_t replace, int32_t replacement, int32_t layerId);

    // Builds and updates the evaluation nodes at *slot (owned by `parent`) for the track list
    // and its subtrees at the head (track_eval.cpp). `world` is changed during the walk and
    // holds its entry value again on return; `force` re-evaluates nodes whose head did not
    // move.
    void EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, TrackEvalNode** slot,
                        KVObjectBase* parent, Matrix& world, CSequenceBaseTrack* parentTrack,
                        CSequenceBaseTrack* first, float head, float previousHead, float direction, bool force);

    // Queue the message and moment keyframes that the latest advance crossed
    // (sequence_events.cpp).
    void QueueMessageEvents(CSequence* sequence, int32_t elementId, double fps);
    void QueueMoments(CSequence* sequence, double fps);

    int32_t m_id = -1; // its slot in the instance table
    TrackEvalNode* m_activeTracks = nullptr;
    int32_t m_sequence = -1; // index in the sequence table
    float m_headPosition = 0.0f;
    float m_previousHeadPosition = 0.0f;
    float m_headDirection = 1.0f;
    float m_speedScale = 1.0f;
    float m_volume = 1.0f;
    bool m_paused = false;
    bool m_finished = false;
    bool m_setUp = false;
    bool m_wrapped = false;
    int32_t m_cachedElementId = -1;
    // The voice and emitter of each audio key, and the instance of each instance key, by
    // the track path that reached the key.
    TrackPathMap<SSequenceAudioState> m_audioStates{8};
    TrackPathMap<SSequenceDrivenInstance> m_drivenInstances{8};
};

class TrackEvalNode final : public CSequenceBaseClass
{
  public:
    explicit TrackEvalNode(TrackEvalNode* parent = nullptr);
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;

    CSequenceBaseTrack* m_track = nullptr;
    float m_matrix[16] = {};
    float m_lastHead = -1.0f;
    uint8_t m_valueFlags = 0; // 1 x origin, 2 y origin (by script), 4 image speed, 8 image index
    uint32_t m_creationMask = 0;
    uint32_t m_setMask = 0; // 1 << subType of every parameter that got a value
    float m_posx = 0.0f, m_posy = 0.0f;
    float m_rotation = 0.0f;
    float m_scalex = 1.0f, m_scaley = 1.0f;
    float m_colormultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // red, green, blue, alpha
    float m_coloradd[4] = {};
    float m_xorigin = 0.0f, m_yorigin = 0.0f;
    float m_gain = 1.0f, m_pitch = 1.0f, m_falloff = 0.0f;
    float m_imageindex = 0.0f, m_imagespeed = 1.0f, m_imagePosition = 0.0f;
    // By the type of m_track: graphic, audio, instance, sequence or text values.
    union {
        int32_t spriteIndex;
        struct
        {
            int32_t emitterIndex;
            int32_t soundIndex;
        } audio;
        int32_t instanceID;
        struct
        {
            CSequence* sequence;
            int32_t sequenceID;
        } nested;
        struct
        {
            float frameSizeX, frameSizeY, characterSpacing, lineSpacing, paragraphSpacing;
        } text;
    } m_payload = {};
    TrackEvalNode* m_next = nullptr;
    TrackEvalNode* m_parent;
    TrackEvalNode* m_firstChild = nullptr;
};
