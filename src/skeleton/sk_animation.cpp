// sk_animation.cpp: see sk_animation.h.
#include "skeleton/sk_animation.h"

#include "skeleton/sk_skeleton.h"

#include <algorithm>

namespace {

// The key at or before `time` and the weight of the key after it (0 when there is none).
struct SKeyPosition
{
    // Index into the timeline's times, and into its names for attachment keys.
    size_t key;
    // From 0 up to 1; at 0 the following key is not read, so it need not exist.
    float weight;
};

// Needs ascending, non-empty times. With keys at 0, 1 and 3, time 2 gives key 1 and weight (2 - 1)
// / 2 = 0.5; time 5 gives key 2 and weight 0.
SKeyPosition FindKey(const std::vector<float>& times, float time)
{
    const auto after = std::upper_bound(times.begin(), times.end(), time);
    if (after == times.begin()) return {0, 0.0f};
    const auto key = size_t(after - times.begin()) - 1;
    if (after == times.end()) return {key, 0.0f};
    const float span = *after - times[key];
    return {key, span > 0.0f ? (time - times[key]) / span : 1.0f};
}

// Value `index` of the keys around `at`, interpolated.
float Interpolate(const SkTimeline& timeline, SKeyPosition at, int32_t index)
{
    const size_t count = size_t(SkTimeline_ValueCount(timeline.type));
    // Values lie flat, `count` to a key: with two values per key, value 1 of key 2 is at 2 * 2 + 1
    // = 5.
    const float v0 = timeline.values[at.key * count + size_t(index)];
    // This return also keeps the last key from reading past the end of the values.
    if (at.weight == 0.0f) return v0;
    const float v1 = timeline.values[(at.key + 1) * count + size_t(index)];
    return v0 + (v1 - v0) * at.weight;
}

// From 10 towards 20 with alpha 0.25 gives 12.5.
void Mix(float* value, float target, float alpha)
{
    *value += (target - *value) * alpha;
}

void ApplyTimeline(const SkTimeline& timeline, SkSkeleton* skeleton, float time, float alpha)
{
    // FindKey answers key 0 even for no keys, so an empty timeline must stop here.
    if (timeline.times.empty()) return;
    const SKeyPosition at = FindKey(timeline.times, time);
    switch (timeline.type) {
    case SkTimelineType::Rotate: {
        SkBone& bone = skeleton->bones[size_t(timeline.target)];
        // Rotation and translation keys are offsets added to the bone's data values.
        Mix(&bone.rotation, bone.data->rotation + Interpolate(timeline, at, 0), alpha);
        break;
    }
    case SkTimelineType::Translate: {
        SkBone& bone = skeleton->bones[size_t(timeline.target)];
        Mix(&bone.x, bone.data->x + Interpolate(timeline, at, 0), alpha);
        Mix(&bone.y, bone.data->y + Interpolate(timeline, at, 1), alpha);
        break;
    }
    case SkTimelineType::Scale: {
        SkBone& bone = skeleton->bones[size_t(timeline.target)];
        // Scale keys are factors on the data's scale, so a key of 1 aims at that scale.
        Mix(&bone.scaleX, bone.data->scaleX * Interpolate(timeline, at, 0), alpha);
        Mix(&bone.scaleY, bone.data->scaleY * Interpolate(timeline, at, 1), alpha);
        break;
    }
    case SkTimelineType::Colour: {
        SkColour& colour = skeleton->slots[size_t(timeline.target)].colour;
        // Colour keys are absolute and ignore the slot's data.
        Mix(&colour.r, Interpolate(timeline, at, 0), alpha);
        Mix(&colour.g, Interpolate(timeline, at, 1), alpha);
        Mix(&colour.b, Interpolate(timeline, at, 2), alpha);
        Mix(&colour.a, Interpolate(timeline, at, 3), alpha);
        break;
    }
    case SkTimelineType::Attachment: {
        SkSlot& slot = skeleton->slots[size_t(timeline.target)];
        // A name cannot be blended, so the key switches the attachment outright whatever the
        // weight or alpha; an empty name removes it.
        const std::string& name = timeline.names[at.key];
        SkSlot_SetAttachment(
            &slot, name.empty() ? nullptr : SkSkeleton_GetAttachment(skeleton, slot.data->index, name));
        break;
    }
    case SkTimelineType::Event:
        break;
    }
}

} // namespace

void SkAnimation_Apply(const SkAnimation* animation, SkSkeleton* skeleton, float time, float alpha)
{
    for (const SkTimeline& timeline : animation->timelines)
        ApplyTimeline(timeline, skeleton, time, alpha);
}

const SkTimeline* SkAnimation_FindEventTimeline(const SkAnimation* animation)
{
    // A negative index means that there is no event timeline.
    const int32_t index = animation->eventTimeline;
    return index >= 0 ? &animation->timelines[size_t(index)] : nullptr;
}
