// sequence.h: CSequence, a timed composition of tracks (object kind 8) with its own stores of
// broadcast-message and moment keyframes and the scripts bound to its events. Sequences read
// from the game data carry the from-data flag; sprites keep one of their own for their
// animation (in no table).
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/keyframe.h"
#include "sequence/sequence_base.h"

class CSequenceBaseTrack;
class CSequenceReader;

// One event binding of a sequence record: an event index (0 "event_create" .. 6
// "event_async_system", -1 none) and the name of the script it runs.
struct SSequenceEventBinding
{
    int32_t eventIndex;
    const char* scriptName;
};

class CSequence final : public CSequenceBaseClass
{
  public:
    CSequence();
    ~CSequence() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;

    // Fills a constructed sequence from the sequence record at the reader's cursor
    // (sequence_chunk.cpp); nothing for a null sequence or reader. False after a fault,
    // which the reader has reported.
    static bool Load(CSequence* sequence, CSequenceReader* reader);

    // The track becomes the first of the list (tracks list in the reverse order of adding).
    void AddTrack(CSequenceBaseTrack* track);
    // Maps the event index to the function id of the named script; nothing for index -1,
    // no name or a name that names no script.
    void BindEventScript(const SSequenceEventBinding& binding);
    void SetName(const char* name);

    // Applies the playback mode to a head position at the ends: one-shot clamps (finished
    // when the end in the direction of play is reached), loop wraps, ping-pong reflects and
    // turns the direction. `finished` and `wrapped` are only ever set. Nothing for null.
    static void WrapHeadPosition(const CSequence* sequence, float& head, float& direction, bool& finished,
                                 bool& wrapped);
    // The object indices the instance tracks use (nested sequences included), each once, in
    // the order met; a memory-manager array the caller frees, null when *count is 0.
    static int32_t* GetObjects(CSequence* sequence, int32_t* count);
    // Queues the message keyframes the head crossed from `from` to `to` on the pending sprite
    // messages, with `id` as their element id (sequence_events.cpp).
    static void QueueMessageEvents(CSequence* sequence, int32_t id, double fps, float speedFactor, float direction,
                                   float from, float to);

    int32_t m_id = 0; // its slot in the sequence table
    char* m_name = nullptr; // owned
    int32_t m_loopmode = 0; // 0 one-shot, 1 loop, 2 ping-pong
    float m_playbackSpeed = 30.0f;
    int32_t m_playbackSpeedType = 0; // 0 frames per second, 1 frames per game step
    float m_length = 0.0f;           // frames
    float m_xorigin = 0.0f, m_yorigin = 0.0f;
    float m_volume = 1.0f;
    bool m_fromData = false;
    CKeyFrameStore<CMessageEventKey*>* m_messageEventKeyframes;
    CKeyFrameStore<CMomentEventKey*>* m_momentKeyframes;
    CSequenceBaseTrack* m_firstTrack = nullptr;
    CSequenceBaseTrack* m_lastTrack = nullptr;
    int32_t m_eventScriptCount = 0; // named bindings read with the sequence
    CHashMap<int32_t, int32_t, SHashInt> m_eventScripts{8}; // event index -> function id
};

// The event property names by event index (0 .. 7; 7 "event_broadcast_message" has no index in
// the data); null outside.
const char* Sequence_EventName(int32_t eventIndex);

// The number of whole times x holds m (truncated, saturating; 0 for NaN or an m of 0 or
// less): the count whose parity tells a ping-pong head's direction.
int64_t Sequence_PingPongTurns(float x, float m);
// A head mapped into a sequence of `length` by its playback mode, as nested sequences and
// sprites' own sequences are: one-shot clamps to [0, length], loop wraps, ping-pong
// reflects. *direction (when given) becomes -1 or +1 in ping-pong mode.
float Sequence_ApplyLoopMode(int32_t loopmode, float head, float length, float* direction);
