// sequence_instance.h: CSequenceInstance, one playing sequence (object kind 9) with its head
// and the per-path state of the sounds and instances its tracks drive, and TrackEvalNode, one
// evaluated track of a playing instance (object kind 18), the tree the room renderer draws.
#pragma once

#include <cstdint>

#include "sequence/sequence_base.h"
#include "sequence/track_path.h"

class CInstanceTrackKey;
class CSequence;
class CSequenceBaseTrack;
class TrackEvalNode;

// The sound one audio key plays, reached through one track path.
struct SSequenceAudioState
{
    int32_t voice = -1;
    int32_t direction = 1; // the head direction when the voice started
    int32_t emitter = -1;  // -1 once freed
};

// The instance one instance key drives, reached through one track path.
struct SSequenceDrivenInstance
{
    CInstanceTrackKey* key = nullptr;
    int32_t objectOverride = -1; // object made instead of the key's, -1 none
    int32_t instanceId = -1;
    uint8_t created = 0; // 1 when the sequence instance made it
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
