// skeleton_instance.h: CSkeletonInstance, an instance's own skeleton over its sprite's shared
// skeleton data: the pose, the animation state (tracks and mixes) and the bounding-box state,
// posed from the instance's frame (image_index), with keyed events raised on the instance.
// Frames: scripts see animations in frames. S(sprite), the seconds per frame of a sprite,
// converts poses and frame counts of tracks; F, the frames per second of the game, converts
// positions, frame counts of named animations and event frames.
// Invariant: event code runs in the middle of a skeleton call (a pose, an animation change),
// and may change the instance's sprite there; the state is then detached, not freed, and goes
// when the outermost skeleton call using it returns (CSkeletonInstance::Release).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CSkeletonAssets;
class CSkeletonSprite;
class CSprite;
struct SkAnimation;
struct SkAnimationState;
struct SkAnimationStateData;
struct SkEvent;
struct SkSkeleton;
struct SkSkeletonBounds;
struct SkSkeletonData;
struct SkTrackEntry;

// S(sprite): 1 / the sprite's playback speed unless its speed is per game frame (or there is
// no sprite), else 1 / the game timer's rate. Infinite for a rate of 0.
double Skeleton_SecondsPerFrame(const CSprite* sprite);
// F: the game timer's rate for games of major version 2 or more, else the room speed (30
// without a room).
double Skeleton_FramesPerSecond();
// Seconds in frames of the sprite (duration / S).
float Skeleton_FramesOf(float seconds, const CSprite* sprite);

class CSkeletonInstance
{
  public:
    // Empty; set up over the sprite's skeleton data when it has some.
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    // Frees the state now, or marks it to go when the skeleton call using it returns.
    static void Release(CSkeletonInstance* state);

    // This record is new and empty: it becomes a copy of the source's animation (track 0),
    // skin, attachments, mixes and pose.
    CSkeletonInstance* CopyFrom(const CSkeletonInstance* source);
    // Poses the skeleton at a frame (wrapped into track 0's length) and place; raises the
    // instance's "Animation Update" event (other 58) when an instance is given.
    void Pose(float frame, float x, float y, float xScale, float yScale, float angle, CInstance* instance,
              CSprite* sprite);

    // Animations. A null name means the first animation (only on track 0 for the Ext form).
    // False when none was set or the new entry does not mix; a negative track sets nothing.
    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* instance);
    void SetMix(const char* from, const char* to, float duration);
    void ClearTrack(int32_t track);
    std::string GetAnimationName(int32_t track) const;
    // duration / S(sprite); 0 without an entry.
    float GetAnimationFrames(int32_t track, const CSprite* sprite) const;
    // 0 and a warning when no animation has the name.
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    float GetFramePosition(int32_t track) const;
    void SetFramePosition(int32_t track, float frame);
    bool IsAnimationFinished(int32_t track) const;
    bool IsAnimationLooping(int32_t track) const;
    // F x the time of every key of the event, in timeline order; false (with a warning) when
    // there is none.
    bool GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) const;

    // Skins and attachments by name. A null skin name means the default skin.
    void SetSkinByName(const char* name);
    std::string GetSkinName() const;
    void SetAttachment(const char* slot, const char* attachment);

    float m_lastFrame = 0.0f; // the frame of the last pose, unwrapped
    int32_t m_direction = 0;  // -1, 0 or 1: of the last frame step
    bool m_drawCollision = false;
    bool m_dirty = false; // pose again even when nothing changed
    float m_lastAngle = 0.0f;
    SkSkeleton* m_skeleton = nullptr; // null without skeleton data
    SkSkeletonBounds* m_bounds = nullptr;
    SkAnimation* m_currentAnimation = nullptr; // last set on track 0; not owned
    SkAnimationState* m_state = nullptr;
    SkAnimationStateData* m_stateData = nullptr;
    SkSkeletonData* m_skeletonData = nullptr; // inside m_assets

  private:
    friend class CSkeletonUse;
    ~CSkeletonInstance();
    void Setup(CSkeletonAssets* assets);
    SkTrackEntry* Entry(int32_t track) const;
    // Animation A on a track, as the animation functions set it; the new entry.
    SkTrackEntry* Start(SkAnimation* animation, int32_t track, bool loop, CInstance* instance);
    // Moves the animation state from the last frame to `frame` (pose step 4).
    void StepFrames(float frame, bool frameChanged, const CSprite* sprite);
    void StepBackTracks(float seconds);

    CSkeletonAssets* m_assets = nullptr; // held
    int32_t m_users = 0;                 // skeleton calls running on it
    bool m_detached = false;             // released while in use
};

// The entry and what it mixes from go back by `seconds` (a negative step).
void SkeletonTrack_StepBack(SkTrackEntry* entry, float seconds);
// Keyed events of a pose reach the context instance as its event 59 with a map in
// event_data; other kinds, and events without a context instance, are dropped.
void Skeleton_AnimationStateListener(SkAnimationState* state, int32_t kind, SkTrackEntry* entry,
                                     const SkEvent* event);
