// sk_animation_state.h: animation playback for one skeleton: tracks that each play a track
// entry (an animation, looping or not, at its own track time), mixing from the entry they
// replaced, and keyed events for a listener.
// - A new entry's mix duration is the mix set for (the track's animation, the new one), 0
//   unless set; with 0 the old entry goes at once, otherwise the new one mixes from it
//   until its mix time reaches the mix duration. It mixes from that entry alone: what the
//   old entry was still mixing from goes, so a chain of mixes is never longer than two.
// - Tracks grow on demand and are kept sparsely: a track index costs nothing until it is
//   used. Higher tracks apply over lower ones.
// - Keyed events fire when track time passes them forwards in Update, across the loop point
//   too (at most two passes over the keys per update); setting track time fires none.
//   The listener runs after the walk over the tracks, so it may change them: entries that go
//   meanwhile stay readable until the outermost Update returns.
#pragma once

#include "skeleton/sk_data.h"

#include <vector>

struct SkSkeleton;
struct SkAnimationState;

struct SkMix
{
    const SkAnimation* from;
    const SkAnimation* to;
    float duration; // seconds
};

struct SkAnimationStateData
{
    SkSkeletonData* skeletonData = nullptr;
    std::vector<SkMix> mixes; // in the order they were first set
};

struct SkTrackEntry
{
    SkAnimation* animation = nullptr;
    SkTrackEntry* mixingFrom = nullptr; // owned; the entry this one mixes from
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0.0f; // seconds since the entry started; not wrapped
    float timeScale = 1.0f;
    float mixTime = 0.0f;
    float mixDuration = 0.0f;
};

// The kinds the listener hears; only keyed events are reported.
constexpr int32_t SK_LISTENER_EVENT = 5;
using SkAnimationStateListener = void (*)(SkAnimationState* state, int32_t kind, SkTrackEntry* entry,
                                          const SkEvent* event);

struct SkQueuedEvent
{
    SkTrackEntry* entry;
    const SkEvent* event;
};

struct SkAnimationState
{
    SkAnimationStateData* data = nullptr;
    std::vector<SkTrackEntry*> tracks; // current entries by ascending track index
    int64_t trackCount = 0;            // one more than the highest track index used
    void* rendererObject = nullptr;    // the host's
    SkAnimationStateListener listener = nullptr;
    // Private to the state: events waiting for the listener, the depth of Update calls
    // delivering them, and the entries let go meanwhile.
    std::vector<SkQueuedEvent> queue;
    int32_t delivering = 0;
    std::vector<SkTrackEntry*> retired;
};

SkAnimationStateData* SkAnimationStateData_Create(SkSkeletonData* data);
void SkAnimationStateData_Dispose(SkAnimationStateData* data);
void SkAnimationStateData_SetMix(SkAnimationStateData* data, const SkAnimation* from, const SkAnimation* to,
                                 float duration);
// Names that no animation has change nothing.
void SkAnimationStateData_SetMixByName(SkAnimationStateData* data, const std::string& from,
                                       const std::string& to, float duration);
float SkAnimationStateData_GetMix(const SkAnimationStateData* data, const SkAnimation* from,
                                  const SkAnimation* to);

SkAnimationState* SkAnimationState_Create(SkAnimationStateData* data);
void SkAnimationState_Dispose(SkAnimationState* state);
// Advances every entry by delta seconds (times its time scale) and delivers the events
// passed. A delta that is not a finite number changes nothing.
void SkAnimationState_Update(SkAnimationState* state, float delta);
// Poses the skeleton by every track, lowest first.
void SkAnimationState_Apply(SkAnimationState* state, SkSkeleton* skeleton);
// The new current entry of the track. A negative track does nothing (null).
SkTrackEntry* SkAnimationState_SetAnimation(SkAnimationState* state, int32_t track, SkAnimation* animation,
                                            bool loop);
// An entry that plays nothing, with the given mix duration.
SkTrackEntry* SkAnimationState_SetEmptyAnimation(SkAnimationState* state, int32_t track, float mixDuration);
SkTrackEntry* SkAnimationState_GetCurrent(const SkAnimationState* state, int32_t track);
void SkAnimationState_ClearTrack(SkAnimationState* state, int32_t track);
