// sk_animation_state.cpp: see sk_animation_state.h.
#include "skeleton/sk_animation_state.h"

#include "skeleton/sk_animation.h"

#include <algorithm>
#include <cmath>

namespace {

// What an empty entry plays: nothing, for no time.
SkAnimation* EmptyAnimation()
{
    // One instance serves every empty entry; entries do not own their animation, so retiring one
    // leaves it alone.
    static SkAnimation empty;
    return &empty;
}

// An entry and what it mixes from go: at once, or after the listener calls when they run.
void Retire(SkAnimationState* state, SkTrackEntry* entry)
{
    while (entry != nullptr) {
        // Read before the entry may be deleted, since the walk goes on down the whole chain.
        SkTrackEntry* from = entry->mixingFrom;
        // During a delivery, queued events and the listener may still point to the entry, so
        // SDelivery deletes it at the end.
        if (state->delivering > 0)
            state->retired.push_back(entry);
        else
            delete entry;
        entry = from;
    }
}

// Keyed events with times in [from, to).
void QueueKeys(SkAnimationState* state, SkTrackEntry* entry, const SkTimeline& keys, float from, float to)
{
    // The range is half open: a key exactly at `to` waits for the next update, which starts from
    // there, so it does not fire twice.
    for (size_t i = 0; i < keys.times.size(); i++)
        if (keys.times[i] >= from && keys.times[i] < to) state->queue.push_back({entry, &keys.events[i]});
}

// The events of the entry's animation that track time passes going from `from` to `to`.
void QueueEvents(SkAnimationState* state, SkTrackEntry* entry, float from, float to)
{
    const SkTimeline* keys = SkAnimation_FindEventTimeline(entry->animation);
    if (keys == nullptr) return;
    const float duration = entry->animation->duration;
    // Without looping, track time compares directly with key times; a duration of 0 would also
    // make fmod below give NaN.
    if (!entry->loop || duration <= 0.0f) {
        QueueKeys(state, entry, *keys, from, to);
        return;
    }
    float start = std::fmod(from, duration);
    // fmod keeps the sign of its first argument: -0.5 with duration 2 stays -0.5 and is lifted to
    // 1.5.
    if (start < 0.0f) start += duration;
    const float end = start + (to - from);
    QueueKeys(state, entry, *keys, start, std::min(end, duration));
    // With duration 2, going from 1.5 to 2.5 queues [1.5, 2) and then [0, 0.5). A step of 7 from
    // 1.5 is cut to [1.5, 2) and one full pass [0, 2).
    if (end > duration) QueueKeys(state, entry, *keys, 0.0f, std::min(end - duration, duration));
}

// The entries an entry mixes from move on by delta; a finished mix lets them go.
void AdvanceMix(SkAnimationState* state, SkTrackEntry* entry, float delta)
{
    SkTrackEntry* from = entry->mixingFrom;
    if (from == nullptr) return;
    // The old entry keeps its own time scale but queues no events, while the mix itself below runs
    // on unscaled delta.
    from->trackTime += delta * from->timeScale;
    AdvanceMix(state, from, delta);
    entry->mixTime += delta;
    if (entry->mixTime < entry->mixDuration) return;
    // Cleared first, because Retire may delete the entry at once.
    entry->mixingFrom = nullptr;
    Retire(state, from);
}

// Ends a delivery also when the listener's code leaves by an exception (a script error).
struct SDelivery
{
    explicit SDelivery(SkAnimationState* state) : m_state(state) { m_state->delivering = 1; }
    ~SDelivery()
    {
        // The queue goes before the retired entries, as it may hold pointers to them.
        m_state->queue.clear();
        m_state->delivering = 0;
        for (SkTrackEntry* entry : m_state->retired)
            delete entry;
        m_state->retired.clear();
    }
    SDelivery(const SDelivery&) = delete;
    SDelivery& operator=(const SDelivery&) = delete;

    SkAnimationState* m_state;
};

// The listener hears every queued event, also those that its own calls queue.
void Deliver(SkAnimationState* state)
{
    // An Update called by the listener returns here with its events queued, and the outer loop
    // below reaches them.
    if (state->delivering > 0 || state->queue.empty()) return;
    const SDelivery delivery(state);
    // Indexed, with each event copied out, because the listener's calls can grow the queue and
    // move its storage.
    for (size_t i = 0; i < state->queue.size(); i++) {
        const SkQueuedEvent queued = state->queue[i];
        if (state->listener != nullptr) state->listener(state, SK_LISTENER_EVENT, queued.entry, queued.event);
    }
}

// Seconds into the animation: wrapped when looping, else held at the end.
float AnimationTime(const SkTrackEntry* entry)
{
    const float duration = entry->animation->duration;
    // There is no lower bound: a negative track time goes through, and the keys then hold their
    // first value.
    if (!entry->loop) return std::min(entry->trackTime, duration);
    if (duration <= 0.0f) return 0.0f;
    const float time = std::fmod(entry->trackTime, duration);
    return time < 0.0f ? time + duration : time;
}

void ApplyEntry(const SkTrackEntry* entry, SkSkeleton* skeleton, float alpha)
{
    if (const SkTrackEntry* from = entry->mixingFrom) {
        // The old entry is applied at full alpha and the new one over it. With mixTime 0.25 and
        // mixDuration 1, a value keyed by both ends up 75% old and 25% new.
        ApplyEntry(from, skeleton, alpha);
        if (entry->mixDuration > 0.0f) alpha *= std::min(1.0f, entry->mixTime / entry->mixDuration);
    }
    SkAnimation_Apply(entry->animation, skeleton, AnimationTime(entry), alpha);
}

// Where the track's entry is or would go in the sorted list.
size_t TrackPosition(const SkAnimationState* state, int32_t track)
{
    // Relies on ascending track indices: with tracks 0 and 5 in use, track 3 gives position 1,
    // before track 5.
    const auto at =
        std::lower_bound(state->tracks.begin(), state->tracks.end(), track,
                         [](const SkTrackEntry* entry, int32_t index) { return entry->trackIndex < index; });
    return size_t(at - state->tracks.begin());
}

bool HoldsTrack(const SkAnimationState* state, size_t position, int32_t track)
{
    return position < state->tracks.size() && state->tracks[position]->trackIndex == track;
}

SkTrackEntry* Start(SkAnimationState* state, int32_t track, SkAnimation* animation, bool loop,
                    float mixDuration)
{
    // Checked before the allocation, so a refused call has nothing to free.
    if (track < 0 || animation == nullptr) return nullptr;
    auto* entry = new SkTrackEntry();
    entry->animation = animation;
    entry->loop = loop;
    entry->trackIndex = track;
    entry->mixDuration = mixDuration;
    const size_t position = TrackPosition(state, track);
    if (HoldsTrack(state, position, track)) {
        SkTrackEntry* current = state->tracks[position];
        if (mixDuration > 0.0f) {
            // What the current entry was mixing from goes first, which keeps the chain at two
            // entries.
            Retire(state, current->mixingFrom);
            current->mixingFrom = nullptr;
            // Ownership of the old entry passes to the new one; from here on it is freed through
            // the chain.
            entry->mixingFrom = current;
        } else {
            Retire(state, current);
        }
        state->tracks[position] = entry;
    } else {
        state->tracks.insert(state->tracks.begin() + std::ptrdiff_t(position), entry);
    }
    // Widened to 64 bits so that the highest int32 index plus one does not overflow. Clearing a
    // track does not lower the count.
    state->trackCount = std::max(state->trackCount, int64_t(track) + 1);
    return entry;
}

} // namespace

SkAnimationStateData* SkAnimationStateData_Create(SkSkeletonData* data)
{
    auto* stateData = new SkAnimationStateData();
    stateData->skeletonData = data;
    return stateData;
}

void SkAnimationStateData_Dispose(SkAnimationStateData* data)
{
    // The mixes go with it; the skeleton data is not deleted here.
    delete data;
}

void SkAnimationStateData_SetMix(SkAnimationStateData* data, const SkAnimation* from, const SkAnimation* to,
                                 float duration)
{
    for (SkMix& mix : data->mixes) {
        // A pair has a direction: a mix from A to B says nothing about B to A. Overwriting keeps
        // one entry per pair, so GetMix can stop at its first match.
        if (mix.from == from && mix.to == to) {
            mix.duration = duration;
            return;
        }
    }
    data->mixes.push_back({from, to, duration});
}

void SkAnimationStateData_SetMixByName(SkAnimationStateData* data, const std::string& from,
                                       const std::string& to, float duration)
{
    const SkAnimation* a = SkSkeletonData_FindAnimation(data->skeletonData, from);
    const SkAnimation* b = SkSkeletonData_FindAnimation(data->skeletonData, to);
    if (a != nullptr && b != nullptr) SkAnimationStateData_SetMix(data, a, b, duration);
}

float SkAnimationStateData_GetMix(const SkAnimationStateData* data, const SkAnimation* from,
                                  const SkAnimation* to)
{
    for (const SkMix& mix : data->mixes)
        if (mix.from == from && mix.to == to) return mix.duration;
    return 0.0f;
}

SkAnimationState* SkAnimationState_Create(SkAnimationStateData* data)
{
    auto* state = new SkAnimationState();
    state->data = data;
    return state;
}

void SkAnimationState_Dispose(SkAnimationState* state)
{
    if (state == nullptr) return;
    for (SkTrackEntry* entry : state->tracks)
        Retire(state, entry);
    delete state;
}

void SkAnimationState_Update(SkAnimationState* state, float delta)
{
    // A NaN added to a track time would stay there through all later updates.
    if (!std::isfinite(delta)) return;
    for (SkTrackEntry* entry : state->tracks) {
        const float step = delta * entry->timeScale;
        // Queued from the track time before it moves. A negative step rewinds the entry without
        // firing events.
        if (step > 0.0f) QueueEvents(state, entry, entry->trackTime, entry->trackTime + step);
        entry->trackTime += step;
        AdvanceMix(state, entry, delta);
    }
    // Must follow the loop: a listener that sets or clears a track changes state->tracks, which
    // would invalidate the loop's iterators.
    Deliver(state);
}

void SkAnimationState_Apply(SkAnimationState* state, SkSkeleton* skeleton)
{
    for (const SkTrackEntry* entry : state->tracks)
        ApplyEntry(entry, skeleton, 1.0f);
}

SkTrackEntry* SkAnimationState_SetAnimation(SkAnimationState* state, int32_t track, SkAnimation* animation,
                                            bool loop)
{
    // Looked up before Start replaces the entry, since the mix depends on the animation that is
    // leaving. An unused track has none and starts with a mix of 0.
    const SkTrackEntry* current = SkAnimationState_GetCurrent(state, track);
    const float mix =
        current != nullptr ? SkAnimationStateData_GetMix(state->data, current->animation, animation) : 0.0f;
    return Start(state, track, animation, loop, mix);
}

SkTrackEntry* SkAnimationState_SetEmptyAnimation(SkAnimationState* state, int32_t track, float mixDuration)
{
    return Start(state, track, EmptyAnimation(), false, mixDuration);
}

SkTrackEntry* SkAnimationState_GetCurrent(const SkAnimationState* state, int32_t track)
{
    const size_t position = TrackPosition(state, track);
    return HoldsTrack(state, position, track) ? state->tracks[position] : nullptr;
}

void SkAnimationState_ClearTrack(SkAnimationState* state, int32_t track)
{
    const size_t position = TrackPosition(state, track);
    if (!HoldsTrack(state, position, track)) return;
    SkTrackEntry* entry = state->tracks[position];
    // Taken out of the list before Retire may delete it, so the list does not keep a dead pointer.
    state->tracks.erase(state->tracks.begin() + std::ptrdiff_t(position));
    Retire(state, entry);
}
