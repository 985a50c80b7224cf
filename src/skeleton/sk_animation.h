// sk_animation.h: applying an animation's timelines to a skeleton. Keys interpolate linearly;
// before the first key the first holds, after the last the last. A keyed value moves the
// current one towards it by alpha (1 replaces it), so an animation mixes over another.
#pragma once

#include "skeleton/sk_data.h"

struct SkSkeleton;

// Every timeline but the event timeline, at `time` seconds into the animation.
void SkAnimation_Apply(const SkAnimation* animation, SkSkeleton* skeleton, float time, float alpha);
// The animation's event timeline; null when it has none.
const SkTimeline* SkAnimation_FindEventTimeline(const SkAnimation* animation);
