// skeleton_instance.cpp: see skeleton_instance.h.
#include "skeleton/skeleton_instance.h"

#include "draw/sprite.h"
#include "ds/ds_async_map.h"
#include "ds/ds_value.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_state.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "skeleton/sk_animation.h"
#include "skeleton/sk_animation_state.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_attachment_loader.h"
#include "skeleton/sk_bounds.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_skin.h"
#include "skeleton/skeleton_sprite.h"
#include "value/math_builtins.h"

#include <climits>
#include <cmath>

namespace {

// Performed under EVENT_OTHER by Pose, once the animation is applied and before world transforms
// are computed. The number below is performed by the state listener for a keyed event.
constexpr int32_t kOtherAnimationUpdate = 58;
constexpr int32_t kOtherAnimationEvent = 59;

// v itself when m <= 0 or 0 <= v < m, else wrapped into [0, m).
float Wrap(float v, float m)
{
    if (m <= 0.0f || (v >= 0.0f && v < m)) return v;
    // fmod keeps the sign of v, so m is added and the remainder taken again. With m = 10, -3 gives
    // -3, then 7, then 7; 23 gives 3, then 13, then 3.
    return std::fmod(std::fmod(v, m) + m, m);
}

SkAnimation* FindAnimation(SkSkeletonData* data, const char* name)
{
    return data != nullptr && name != nullptr ? SkSkeletonData_FindAnimation(data, name) : nullptr;
}

void WarnMissingAnimation(const char* name)
{
    g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
}

// Publishes an event's map as event_data for one event, then destroys it and restores the
// outer value. The event's code may destroy the map itself, and another may have its slot.
class CEventDataScope
{
  public:
    // Remembers which map the handle meant and which event_data was current, so that events nested
    // in one another each get theirs back.
    explicit CEventDataScope(int32_t map)
        : m_map(map), m_made(DsMap_Get(map)), m_outer(g_EventState.eventDataMap)
    {
        g_EventState.eventDataMap = map;
    }
    ~CEventDataScope()
    {
        if (m_map >= 0) {
            // Held over both the lookup and the destruction, so the slot cannot change hands
            // between them.
            DsMutexHold hold;
            if (DsMap_Get(m_map) == m_made) DsMap_Destroy(m_map);
        }
        g_EventState.eventDataMap = m_outer;
    }
    // A copy would destroy the map and restore the outer value a second time.
    CEventDataScope(const CEventDataScope&) = delete;
    CEventDataScope& operator=(const CEventDataScope&) = delete;

  private:
    int32_t m_map;
    // Kept for comparison only; it is not dereferenced, since the event may already have destroyed
    // the map.
    const CDS_Map* m_made;
    int32_t m_outer;
};

// The animation of that name; a warning when there is none (nothing without skeleton data).
const SkAnimation* FindAnimationOrWarn(SkSkeletonData* data, const char* name)
{
    if (data == nullptr) return nullptr;
    const SkAnimation* animation = FindAnimation(data, name);
    if (animation == nullptr) WarnMissingAnimation(name);
    return animation;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Frame units

double Skeleton_SecondsPerFrame(const CSprite* sprite)
{
    // Here the playback speed counts frames per second: 25 gives 0.04 s a frame. A speed of 0
    // gives infinity, which StepFrames tests for.
    if (sprite != nullptr && sprite->m_speedType != 1) return 1.0 / double(sprite->m_playbackSpeed);
    return 1.0 / g_GameTimer.GetFPS();
}

double Skeleton_FramesPerSecond()
{
    // The rate for frame positions, frame counts and event frames. Stepping and GetAnimationFrames
    // use Skeleton_SecondsPerFrame instead, so the two can disagree for one animation.
    if (g_HeaderMajor2OrLater) return g_GameTimer.GetFPS();
    return g_Run.currentRoom != nullptr ? double(g_Run.currentRoom->m_speed) : 30.0;
}

float Skeleton_FramesOf(float seconds, const CSprite* sprite)
{
    // 2 seconds at 0.04 s a frame make 50 frames.
    return float(double(seconds) / Skeleton_SecondsPerFrame(sprite));
}

// ---------------------------------------------------------------------------------------------
// Life

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    // Without skeleton data Setup is skipped, and the instance relies on the null tests in the
    // other methods.
    if (sprite != nullptr && sprite->SkeletonData() != nullptr) Setup(sprite->Assets());
}

CSkeletonInstance::~CSkeletonInstance()
{
    DropSkinObject();
    // Taken down in reverse of Setup: the state before the data it was created with, and the
    // shared assets last, because the skeleton was built from their data.
    SkAnimationState_Dispose(m_state);
    SkAnimationStateData_Dispose(m_stateData);
    if (m_skeleton != nullptr) {
        SkSkeletonBounds_Dispose(m_bounds);
        SkSkeleton_Dispose(m_skeleton);
    }
    // The atlases' pages keep their textures: they are the sprites'.
    for (size_t i = 0; i < m_createdAttachments.size(); i++) {
        // The two vectors run in parallel: atlas i belongs to attachment i.
        SkAtlas_Dispose(m_attachmentAtlases[i]);
        SkAttachment_Dispose(m_createdAttachments[i]);
    }
    if (m_assets != nullptr) m_assets->Release();
}

void CSkeletonInstance::Release(CSkeletonInstance* state)
{
    if (state == nullptr) return;
    // While the state is in use it is only marked as detached; otherwise it is deleted here.
    // Either way the caller must give up its pointer.
    if (state->m_users > 0)
        state->m_detached = true;
    else
        delete state;
}

void CSkeletonInstance::Setup(CSkeletonAssets* assets)
{
    // Paired with the Release in the destructor, which also runs when the skeleton below could not
    // be created.
    assets->Retain();
    m_assets = assets;
    m_skeletonData = assets->m_data;
    m_skeleton = SkSkeleton_Create(m_skeletonData);
    // Leaves the state and bounds unmade, which is why later methods test m_skeleton or m_state
    // before using them.
    if (m_skeleton == nullptr) return;
    m_stateData = SkAnimationStateData_Create(m_skeletonData);
    m_state = SkAnimationState_Create(m_stateData);
    m_state->rendererObject = this;
    m_state->listener = Skeleton_AnimationStateListener;
    // A null name picks the first animation on track 0, so a new instance has something to play
    // whenever its data holds an animation.
    if (!m_skeletonData->animations.empty()) SetAnimation(nullptr, true, nullptr);
    SetSkinByName(nullptr);
    m_bounds = SkSkeletonBounds_Create();
}

CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance* source)
{
    // Call this on an instance that has not been set up: Setup overwrites the pointers without
    // freeing earlier ones. A source without assets leaves this one as it was.
    if (source->m_assets == nullptr) return this;
    Setup(source->m_assets);
    if (m_skeleton == nullptr || source->m_skeleton == nullptr) return this;
    CSkeletonUse use(this);
    if (source->m_state->trackCount > 0) {
        // Only track 0 is carried over, looked up again by name, and it starts looped whatever the
        // source's setting.
        const std::string name = source->GetAnimationName(0);
        if (SkAnimation* animation = FindAnimation(m_skeletonData, name.c_str())) {
            const SkTrackEntry* entry = Start(animation, 0, true, nullptr);
            m_currentAnimation = animation;
            // Without a blend the animation begins at frame 0, and the dirty flag makes the next
            // Pose apply it even if the frame number is unchanged. SetAnimationExt follows the
            // same rule.
            if (!(entry->mixDuration > 0.0f)) {
                m_lastFrame = 0.0f;
                m_dirty = true;
            }
        }
    }
    if (CSkeletonSkin* object = source->m_skinObject) {
        m_skinObject = object;
        object->Pin();
        // The skin object is shared with the source, not duplicated; the pin taken above is for
        // this instance's use of it.
        if (m_skeleton->skin != object->m_skin) SkSkeleton_SetSkin(m_skeleton, object->m_skin);
        SkSkeleton_SetSlotsToSetupPose(m_skeleton);
    } else {
        // Skins always have names here; a source without skin gives "", which no skin has.
        const std::string skin = source->GetSkinName();
        // Setup has already chosen a skin, so the slots are reset only when the source's differs.
        if (GetSkinName() != skin) {
            SkSkeleton_SetSkinByName(m_skeleton, skin);
            SkSkeleton_SetSlotsToSetupPose(m_skeleton);
        }
    }
    // Rebuilt before the slots are filled, because the slot loop below finds attachments by name
    // and may need these.
    for (size_t i = 0; i < source->m_createdAttachments.size(); i++) {
        const SkRegionAttachment& made = *source->m_createdAttachments[i];
        const SkAtlasRegion& region = *made.region;
        const float colour[4] = {made.colour.r, made.colour.g, made.colour.b, made.colour.a};
        CreateAttachment(made.name.c_str(), region.page->name.c_str(), region.page->texture, made.width, made.height,
                         region.u, region.v, region.u2, region.v2, made.x, made.y, made.scaleX, made.scaleY,
                         made.rotation, colour);
    }
    for (const SkSlotData& data : m_skeletonData->slots) {
        const SkSlot* from = SkSkeleton_FindSlot(source->m_skeleton, data.name);
        if (from == nullptr) continue;
        // An empty slot in the source passes null, so an attachment put there by the setup pose
        // does not stay.
        SetAttachment(data.name.c_str(),
                      from->attachment != nullptr ? from->attachment->name.c_str() : nullptr);
    }
    // Copied after the animation was started, so these blend times affect later changes and not
    // the start above.
    for (const SkMix& mix : source->m_stateData->mixes)
        SetMix(mix.from->name.c_str(), mix.to->name.c_str(), mix.duration);
    m_drawCollision = source->m_drawCollision;
    const SkSkeleton& pose = *source->m_skeleton;
    const float rootScaleX = pose.bones.empty() ? 1.0f : pose.bones[0].scaleX;
    const float rootScaleY = pose.bones.empty() ? 1.0f : pose.bones[0].scaleY;
    // Makes a nonzero x differ from the one passed next, so Pose sees a change: with 40, -40 is
    // compared to 40. At 0 the other comparisons decide.
    m_skeleton->x = -pose.x;
    // The null instance means that no update event is performed for the copy.
    Pose(source->m_lastFrame, pose.x, pose.y, rootScaleX, rootScaleY, source->m_lastAngle, nullptr, nullptr);
    // With no direction remembered, the copy's first step is not taken for a wrap past either end.
    m_direction = 0;
    m_dirty = false;
    return this;
}

// ---------------------------------------------------------------------------------------------
// Posing

void CSkeletonInstance::Pose(float frame, float x, float y, float xScale, float yScale, float angle,
                             CInstance* instance, CSprite* sprite)
{
    if (m_skeleton == nullptr) return;
    // Event code can run before this function ends, through the state's listener or the update
    // event, and the members are still needed afterwards.
    CSkeletonUse use(this);
    // A skeleton mirrored on one axis turns the other way.
    const float turn = (xScale < 0.0f) != (yScale < 0.0f) ? -angle : angle;
    const bool frameChanged = std::fabs(double(m_lastFrame) - double(frame)) > g_MathEpsilon;
    // m_lastAngle holds the turn after mirroring, so it is compared with turn and not with angle.
    if (m_dirty || frameChanged || x != m_skeleton->x || y != m_skeleton->y || xScale != m_skeleton->scaleX ||
        yScale != m_skeleton->scaleY || turn != m_lastAngle) {
        if (sprite == nullptr && instance != nullptr) sprite = Sprite_Get(instance->m_spriteIndex);
        // Time advances first, then the tracks are applied to the bones; the placement follows and
        // takes effect in the world transform below.
        StepFrames(frame, frameChanged, sprite);
        SkAnimationState_Apply(m_state, m_skeleton);
        m_skeleton->x = x;
        m_skeleton->y = y;
        m_skeleton->scaleX = xScale;
        m_skeleton->scaleY = yScale;
        m_lastAngle = turn;
        m_dirty = false;
    } else if (instance == nullptr) {
        // Nothing changed and there is no event to perform, so the transforms from the last call
        // still hold. With an instance the work goes on, since its event may move bones.
        return;
    }
    // Comes after the animation is applied, which would overwrite bone changes, and before the
    // world transforms, which must include them.
    if (instance != nullptr) Event_Perform(instance, instance, EVENT_OTHER, kOtherAnimationUpdate);
    SkBone* root = m_skeleton->bones.empty() ? nullptr : &m_skeleton->bones[0];
    const float rotation = root != nullptr ? root->rotation : 0.0f;
    // The turn is added for this computation only. A root at 10 with a turn of 30 is transformed
    // at 40 and put back to 10, so repeated calls do not add up.
    if (root != nullptr) root->rotation += turn;
    SkSkeleton_UpdateWorldTransform(m_skeleton);
    // Needs the world transforms just computed, so it must follow them.
    SkSkeletonBounds_Update(m_bounds, m_skeleton, true);
    if (root != nullptr) root->rotation = rotation;
}

void CSkeletonInstance::StepFrames(float frame, bool frameChanged, const CSprite* sprite)
{
    const double secondsPerFrame = Skeleton_SecondsPerFrame(sprite);
    // A playback speed of 0 (or a game timer without rate) has no time per frame to step by.
    if (!std::isfinite(secondsPerFrame)) return;
    // Track 0 sets the length, in frames, that frame numbers wrap at: 2 s at 0.04 s a frame is 50.
    // Without an animation there it is 0, and Wrap leaves the numbers alone.
    const SkTrackEntry* first = Entry(0);
    const float length = first != nullptr && first->animation != nullptr
                             ? float(double(first->animation->duration) / secondsPerFrame)
                             : 0.0f;
    float f1 = Wrap(frame, length), f0 = Wrap(m_lastFrame, length);
    // There are no frames to step through, so a newly started animation gets a flat second of time
    // instead. m_lastFrame stays as it is.
    if (m_dirty && length == 0.0f) {
        SkAnimationState_Update(m_state, 1.0f);
        return;
    }
    // Frames a whole length apart are the same position: with length 50, going from 0 to 50 takes
    // no step.
    if (!frameChanged || f0 == f1) return;
    int32_t direction = 0;
    // A direction is recorded only for steps under half the length. A longer jump may be a wrap or
    // a real jump, so it leaves 0 for the next call.
    if (std::fabs(f1 - f0) < length / 2.0f) direction = f1 > f0 ? 1 : (f1 < f0 ? -1 : 0);
    // m_direction still holds the previous step's result here. With length 50, playing forwards
    // from 48 to 1 turns f1 into 51, a step of 3 frames and not -47; backwards from 1 to 48 turns
    // f0 into 51, a step of -3.
    if (m_direction > 0 && f1 < f0)
        f1 += length; // wrapped forwards
    else if (m_direction < 0 && f1 > f0)
        f0 += length; // wrapped backwards
    float seconds = float(double(f1 - f0) * secondsPerFrame);
    if (seconds < 0.0f) {
        // The state cannot run backwards: track times are rewound directly, firing nothing.
        StepBackTracks(seconds);
        seconds = 0.0f;
    }
    SkAnimationState_Update(m_state, seconds);
    m_direction = direction;
    // Stored unwrapped, because Pose compares it with the caller's raw frame number.
    m_lastFrame = frame;
}

void CSkeletonInstance::StepBackTracks(float seconds)
{
    for (SkTrackEntry* entry : m_state->tracks) {
        // seconds is negative here, so adding it rewinds.
        entry->trackTime += seconds;
        SkeletonTrack_StepBack(entry, seconds);
        if (entry->trackTime >= 0.0f) continue;
        const float duration = entry->animation->duration;
        // A looping track re-enters from its end: -0.5 with a duration of 2 becomes 1.5. Other
        // tracks, and those without duration, stop at 0.
        entry->trackTime =
            entry->loop && duration > 0.0f ? duration - std::fmod(-entry->trackTime, duration) : 0.0f;
    }
}

void SkeletonTrack_StepBack(SkTrackEntry* entry, float seconds)
{
    SkTrackEntry* from = entry->mixingFrom;
    if (from == nullptr) return;
    // Walks the chain of animations still being blended out, the oldest first. The entry's own
    // track time is left to the caller.
    SkeletonTrack_StepBack(from, seconds);
    // The outgoing animation rewinds at its own time scale and stops at 0: from 0.5 with -0.1 s at
    // scale 2 it goes to 0.3.
    from->trackTime = std::max(0.0f, from->trackTime + seconds * from->timeScale);
    // The blend itself still moves forwards, so it can finish while playback runs backwards.
    entry->mixTime += std::fabs(seconds);
}

// ---------------------------------------------------------------------------------------------
// Animations

SkTrackEntry* CSkeletonInstance::Entry(int32_t track) const
{
    // Bad track numbers and a missing state give null, so callers need only one pointer test.
    if (m_state == nullptr || track < 0 || track >= m_state->trackCount) return nullptr;
    return SkAnimationState_GetCurrent(m_state, track);
}

SkTrackEntry* CSkeletonInstance::Start(SkAnimation* animation, int32_t track, bool loop, CInstance* instance)
{
    const SkTrackEntry* current = SkAnimationState_GetCurrent(m_state, track);
    // With no blend time from the current animation to the new one, an empty animation is put on
    // the track first, and the new one then follows that instead of the old one.
    if (current != nullptr && current->animation != nullptr &&
        SkAnimationStateData_GetMix(m_stateData, current->animation, animation) == 0.0f) {
        SkAnimationState_SetEmptyAnimation(m_state, track, 0.0f);
        // Lets a sliver of time pass between the two changes for an instance whose image speed is
        // 0.
        if (instance != nullptr && instance->m_imageSpeed == 0.0f) SkAnimationState_Update(m_state, 0.001f);
    }
    return SkAnimationState_SetAnimation(m_state, track, animation, loop);
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance)
{
    return SetAnimationExt(name, 0, loop, instance);
}

// Returns true only when track 0 begins a blend. False covers both failure and a start without a
// blend, so it does not tell whether the animation was found.
bool CSkeletonInstance::SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* instance)
{
    if (m_state == nullptr || track < 0) return false;
    // A null name means the first animation, but on track 0 only. An unknown name fails here
    // without a warning.
    SkAnimation* animation = name != nullptr ? FindAnimation(m_skeletonData, name)
                             : track == 0 && !m_skeletonData->animations.empty()
                                 ? &m_skeletonData->animations[0]
                                 : nullptr;
    if (animation == nullptr) return false;
    CSkeletonUse use(this);
    const SkTrackEntry* entry = Start(animation, track, loop, instance);
    // Frame numbers follow track 0, so other tracks leave the current animation, the last frame
    // and the dirty flag untouched.
    if (track != 0) return false;
    m_currentAnimation = animation;
    // During a blend the last frame is kept, so stepping carries on from the number the caller
    // already uses.
    if (entry->mixDuration > 0.0f) return true;
    m_lastFrame = 0.0f;
    m_dirty = true;
    return false;
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (m_stateData == nullptr || from == nullptr || to == nullptr) return;
    SkAnimationStateData_SetMixByName(m_stateData, from, to, duration);
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    // Entry filters out tracks that are out of range or empty.
    if (Entry(track) != nullptr) SkAnimationState_ClearTrack(m_state, track);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const SkTrackEntry* entry = Entry(track);
    return entry != nullptr && entry->animation != nullptr ? entry->animation->name : std::string();
}

float CSkeletonInstance::GetAnimationFrames(int32_t track, const CSprite* sprite) const
{
    const SkTrackEntry* entry = Entry(track);
    if (entry == nullptr || entry->animation == nullptr) return 0.0f;
    // Measured in the sprite's frames, the same unit StepFrames uses for its length.
    return Skeleton_FramesOf(entry->animation->duration, sprite);
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const SkAnimation* animation = FindAnimationOrWarn(m_skeletonData, name);
    return animation != nullptr ? animation->duration : 0.0f;
}

int32_t CSkeletonInstance::GetAnimationFrameCount(const char* name) const
{
    const SkAnimation* animation = FindAnimationOrWarn(m_skeletonData, name);
    if (animation == nullptr) return 0;
    // Adding a half rounds to the nearest frame: 1.01 s at 30 is 30.3, then 30.8, cut to 30.
    const double frames = Skeleton_FramesPerSecond() * double(animation->duration) + 0.5;
    // Written as a negation so that NaN gives 0 too; the limit below avoids an undefined
    // conversion to int32_t.
    if (!(frames > 0.0)) return 0;
    return frames >= double(INT32_MAX) ? INT32_MAX : int32_t(frames);
}

float CSkeletonInstance::GetFramePosition(int32_t track) const
{
    const SkTrackEntry* entry = Entry(track);
    const double rate = Skeleton_FramesPerSecond();
    if (entry == nullptr || entry->animation == nullptr || !(rate > 0.0)) return 0.0f;
    // Track time keeps growing over loops, so it is wrapped: 5 s into a 2 s animation at 30 is
    // frame 150 of 60, reported as 30.
    return Wrap(float(rate * double(entry->trackTime)), float(rate * double(entry->animation->duration)));
}

void CSkeletonInstance::SetFramePosition(int32_t track, float frame)
{
    SkTrackEntry* entry = Entry(track);
    const double rate = Skeleton_FramesPerSecond();
    if (entry == nullptr || entry->animation == nullptr || !(rate > 0.0)) return;
    // The reverse of GetFramePosition: frame 75 of a 2 s animation at 30 wraps to 15 and sets 0.5
    // s.
    entry->trackTime = float(double(Wrap(frame, float(rate * double(entry->animation->duration)))) / rate);
    // Makes the next Pose apply the new time even when its own arguments have not changed.
    m_dirty = true;
}

bool CSkeletonInstance::IsAnimationFinished(int32_t track) const
{
    const SkTrackEntry* entry = Entry(track);
    // A looping entry does not count as finished, however long it has run.
    return entry != nullptr && entry->animation != nullptr && !entry->loop &&
           entry->trackTime >= entry->animation->duration;
}

bool CSkeletonInstance::IsAnimationLooping(int32_t track) const
{
    const SkTrackEntry* entry = Entry(track);
    return entry != nullptr && entry->loop;
}

bool CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName,
                                       std::vector<float>* frames) const
{
    // Emptied first, so every failure leaves an empty list. True means that at least one frame was
    // found.
    frames->clear();
    const char* a = animationName != nullptr ? animationName : "";
    const char* e = eventName != nullptr ? eventName : "";
    const SkAnimation* animation = FindAnimationOrWarn(m_skeletonData, a);
    if (animation == nullptr) return false;
    if (animation->timelines.empty()) {
        g_DebugConsole->Output("WARNING: Animation \"%s\" has no timelines\n", a);
        return false;
    }
    const SkTimeline* keys = SkAnimation_FindEventTimeline(animation);
    if (keys == nullptr) {
        g_DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", a);
        return false;
    }
    const double rate = Skeleton_FramesPerSecond();
    // One entry for each matching key, in timeline order: a key at 0.5 s with a rate of 30 gives
    // 15.
    for (const SkEvent& event : keys->events)
        if (event.data->name == e) frames->push_back(float(rate * double(event.time)));
    if (!frames->empty()) return true;
    g_DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", e, a);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keyed events

void Skeleton_AnimationStateListener(SkAnimationState*, int32_t kind, SkTrackEntry* entry,
                                     const SkEvent* event)
{
    // Other kinds of notification from the state are ignored; only keyed events reach the game.
    if (kind != SK_LISTENER_EVENT || event == nullptr || event->data == nullptr) return;
    CInstance* instance = g_SkeletonContextInstance;
    // Without a current instance there is nobody to perform the event on, so it is dropped before
    // a map is made.
    if (instance == nullptr) return;
    const SkEventData& data = *event->data;
    // The key's own string comes first, then the default in the event's data, then an empty one.
    const char* text = event->hasString ? event->stringValue.c_str()
                       : data.hasString ? data.stringValue.c_str()
                                        : "";
    // Each of the five entries is a key, a number and a string; numeric entries pass a null
    // string.
    const int32_t map = DsMap_CreateFromPairs(
        5, "name", 0.0, data.name.c_str(), "track", double(entry->trackIndex), nullptr, "integer",
        double(event->intValue), nullptr, "float", double(event->floatValue), nullptr, "string", 0.0, text);
    // Must be a named local: it keeps the map published until the event returns, then cleans up.
    const CEventDataScope published(map);
    Event_Perform(instance, instance, EVENT_OTHER, kOtherAnimationEvent);
}
