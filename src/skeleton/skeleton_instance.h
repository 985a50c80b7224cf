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
class CSkeletonSkin;
class CSkeletonSprite;
class CSprite;
struct SBoundingBox;
struct SSpritePlacement;
struct SkAnimation;
struct SkAtlas;
struct SkAnimationState;
struct SkAnimationStateData;
struct SkEvent;
struct SkRegionAttachment;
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

// Where a skeleton is posed: its frame (unwrapped), position, scales and angle (degrees),
// and the sprite whose playback speed the frame counts in (null: the game's rate).
struct SSkeletonPose
{
    float frame, x, y, xScale, yScale, angle;
    CSprite* sprite;
};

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

    // Skins (skeleton_parts.cpp). A null skin name means the default skin; setting a
    // skin by name drops a skin object held so far. A skin object of other skeleton data
    // changes nothing.
    void SetSkinByName(const char* name);
    std::string GetSkinName() const;
    // A new owned skin of the named skins, later ones over earlier ones; null without
    // skeleton data.
    CSkeletonSkin* CreateSkin(const char* name, const char* const* skins, int32_t count);
    void SetSkin(CSkeletonSkin* skin);
    // The skin object goes: the skeleton shows no skin and the object is unpinned.
    void DropSkinObject();

    // Attachments (skeleton_parts.cpp). Attachments made from sprites belong to this
    // state and to no skin; lookups by name find them after every skin.
    // With searchSkins false only the attachments made from sprites are looked at.
    void SetAttachment(const char* slot, const char* attachment, bool searchSkins = true);
    // The name when a skin or the made attachments have it for the slot, else null.
    const char* FindAttachment(const char* slot, const char* attachment) const;
    // "" when the slot is empty or missing.
    std::string GetAttachmentName(const char* slot) const;
    // A region of the sprite's frame (mod its frames) at (x, y) in its bone's space; false,
    // with a message, for a sprite without page entries.
    bool CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                    float xScale, float yScale, float rotation, uint32_t colour, float alpha);
    // A region over texture coordinates of a texture, on a one-page atlas of its own.
    void CreateAttachment(const char* name, const char* page, int32_t texture, float width, float height, float u,
                          float v, float u2, float v2, float x, float y, float xScale, float yScale, float rotation,
                          const float colour[4]);

    // Bones and slots (skeleton_parts.cpp). The bone functions answer false for a
    // missing bone or map and then change nothing; bone data is the sprite's, shared by
    // every state of it.
    bool GetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map);
    bool SetBoneData(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);
    // Opaque 0xFFBBGGRR; all bits set for a missing slot.
    uint32_t GetSlotColour(const char* slot) const;
    // 1 for a missing slot.
    float GetSlotAlpha(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    // Appends one new slot map (name, bone, current attachment) per slot to the list.
    void ListSlotData(int32_t list) const;

    // Collision (skeleton_collision.cpp). Each test poses the skeleton first; without bounds
    // every test is false.
    // The box of the bounds' polygons, rounded; false when the last pose left none.
    bool GetBoundingBox(SBoundingBox* box, const SSkeletonPose& pose);
    bool CollidePoint(const SSkeletonPose& pose, float x, float y);
    bool CollideLine(const SSkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollideRectangle(const SSkeletonPose& pose, float x1, float y1, float x2, float y2);
    // The ellipse inscribed in the rectangle.
    bool CollideEllipse(const SSkeletonPose& pose, float left, float top, float right, float bottom);
    // Against the solid mask pixels of a sprite placed as given.
    bool CollideSprite(const SSkeletonPose& pose, const CSprite* sprite, const SSpritePlacement& placement);
    // Against the polygons of another state: an edge of one crossing a polygon of this.
    bool CollideSkeleton(const SSkeletonPose& pose, CSkeletonInstance* other, const SSkeletonPose& otherPose);
    // The bounds of the current world transform: the polygon count; the box and polygon n
    // of a transform without the pose's angle. None of them poses.
    int32_t GetBoundsCount();
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    bool GetBounds(int32_t n, std::string* name, int32_t* count, std::vector<float>* points);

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
    CSkeletonSkin* m_skinObject = nullptr;    // pinned while held; null when the skin was set by name
    // Attachments made from sprites, each with its one-page atlas (same order); owned.
    std::vector<SkRegionAttachment*> m_createdAttachments;
    std::vector<SkAtlas*> m_attachmentAtlases;

    // The shared block of the skeleton data it was made over; null without one.
    CSkeletonAssets* Assets() const { return m_assets; }

  private:
    friend class CSkeletonUse;
    ~CSkeletonInstance();
    void Setup(CSkeletonAssets* assets);
    // Poses without an instance.
    void PoseAt(const SSkeletonPose& pose);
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

// Marks a state as in use for one skeleton call; the outermost call frees a state that event
// code released meanwhile.
class CSkeletonUse
{
  public:
    explicit CSkeletonUse(CSkeletonInstance* state) : m_state(state) { m_state->m_users++; }
    ~CSkeletonUse()
    {
        if (--m_state->m_users == 0 && m_state->m_detached) delete m_state;
    }
    CSkeletonUse(const CSkeletonUse&) = delete;
    CSkeletonUse& operator=(const CSkeletonUse&) = delete;

  private:
    CSkeletonInstance* m_state;
};

// A state made for one call and released when it ends.
class CTemporarySkeleton
{
  public:
    explicit CTemporarySkeleton(CSkeletonInstance* state) : m_state(state) {}
    ~CTemporarySkeleton() { CSkeletonInstance::Release(m_state); }
    CTemporarySkeleton(const CTemporarySkeleton&) = delete;
    CTemporarySkeleton& operator=(const CTemporarySkeleton&) = delete;
    CSkeletonInstance* operator->() const { return m_state; }
    CSkeletonInstance* Get() const { return m_state; }

  private:
    CSkeletonInstance* m_state;
};

// The entry and what it mixes from go back by `seconds` (a negative step).
void SkeletonTrack_StepBack(SkTrackEntry* entry, float seconds);
// Keyed events of a pose reach the context instance as its event 59 with a map in
// event_data; other kinds, and events without a context instance, are dropped.
void Skeleton_AnimationStateListener(SkAnimationState* state, int32_t kind, SkTrackEntry* entry,
                                     const SkEvent* event);
