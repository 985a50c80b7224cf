// Skeleton instances of a started game: frames in the sprite's and the game's units, the pose
// from image_index (forwards firing keyed events as event 59 with its map, backwards
// rewinding), animation changes, copies, and the instance's hooks (image_index rescaling,
// image_number, sprite changes, marking on every move).
#include "skeleton/skeleton_instance.h"

#include "../platform/file_area_fixture.h"
#include "../runtime/running_game.h"
#include "draw/sprite.h"
#include "gfx/texture.h"
#include "ds/ds_async_map.h"
#include "skeleton/sk_animation_state.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Prints "update" in event 58; in event 59 prints the map's five values and keeps its index
// in global.map, then runs `more`.
std::string PrintMapCode()
{
    std::string code;
    for (const char* key : {"name", "track", "integer", "float", "string"})
        code += std::string("push.s \"") + key +
                "\"\nconv.s.v\npush.v builtin.event_data\ncall.i ds_map_find_value 2\n"
                "call.i show_debug_message 1\npopz.v\n";
    return code + "push.v builtin.event_data\npop.v.v global.map\n";
}

class SkeletonInstanceTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        Texture_FreeAll();
        FileAreaTest::TearDown();
    }

    // o_hero (sprite 0, the hero skeleton) in room r0; spr_plain (1) is a bitmap sprite and
    // spr_still (2) the hero at playback speed 0. `onEvent` runs at the end of event 59.
    static TestGame Game(const std::string& onEvent = "")
    {
        TestGame game;
        game.Header().gameSpeed = 30;
        const SSpriteSkeleton block{
            .json = HeroJson(), .atlas = HeroAtlas(), .textures = {{16, 16, PlainPng(16, 16)}}};
        game.Sprite({.name = "spr_hero", .layoutVersion = 1, .type = 2, .skeleton = block});
        game.Sprite({.name = "spr_plain", .width = 4, .height = 4, .frames = {}});
        game.Sprite(
            {.name = "spr_still", .layoutVersion = 1, .type = 2, .playbackSpeed = 0, .skeleton = block});
        game.Object("o_hero",
                    {{EEvent::Other, 58, TestPrint("update")}, {EEvent::Other, 59, PrintMapCode() + onEvent}},
                    {.sprite = 0});
        game.Room("r0", {{"o_hero", 10, 20}});
        return game;
    }

    static CInstance* Hero() { return g_Run.currentRoom->m_active.m_pFirst; }
    // Poses the hero at a frame for its own draw, with it as the context instance.
    static void PoseAt(float frame)
    {
        CInstance* hero = Hero();
        CSkeletonContextScope context(hero);
        hero->GetSkeletonAnimation()->Pose(frame, hero->m_x, hero->m_y, 1, 1, 0, hero, nullptr);
    }
    static std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& what)
    {
        std::vector<std::string> kept;
        for (const std::string& line : lines)
            if (line != what) kept.push_back(line);
        return kept;
    }
};

TEST_F(SkeletonInstanceTest, FramesCountInTheSpritesAndTheGamesUnits)
{
    CRunningGame game(Game());
    CInstance* hero = Hero();
    CSkeletonInstance* state = hero->GetSkeletonAnimation();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(hero->GetImageNumber(), 30.0f);
    EXPECT_EQ(state->GetAnimationName(0), "walk");
    std::vector<float> frames;
    EXPECT_TRUE(state->GetEventFrames("walk", "step", &frames));
    EXPECT_EQ(frames, (std::vector<float>{0, 15}));
    EXPECT_EQ(state->GetAnimationFrameCount("idle"), 15);
    EXPECT_EQ(state->GetAnimationDuration("idle"), 0.5f);
    game.ClearOutput();
    EXPECT_EQ(state->GetAnimationDuration("none"), 0.0f);
    EXPECT_EQ(game.m_debug.m_text, "WARNING: Could not find animation \"none\"\n");
    struct SWarning
    {
        const char *animation, *event, *text;
    };
    for (const SWarning& w :
         {SWarning{"nope", "step", "WARNING: Could not find animation \"nope\"\n"},
          SWarning{"idle", "step", "WARNING: Animation \"idle\" has no timelines\n"},
          SWarning{"walk", "hop",
                   "WARNING: Could not find event with name \"hop\" in animation \"walk\"\n"}}) {
        game.ClearOutput();
        EXPECT_FALSE(state->GetEventFrames(w.animation, w.event, &frames));
        EXPECT_EQ(game.m_debug.m_text, w.text);
    }
    state->SetFramePosition(0, 45);
    EXPECT_EQ(state->GetFramePosition(0), 15.0f);
    for (int32_t track : {-1, 7}) {
        EXPECT_EQ(state->GetAnimationName(track), "");
        EXPECT_EQ(state->GetAnimationFrames(track, nullptr), 0.0f);
        EXPECT_EQ(state->GetFramePosition(track), 0.0f);
        EXPECT_FALSE(state->IsAnimationLooping(track));
        EXPECT_FALSE(state->IsAnimationFinished(track));
    }
    EXPECT_TRUE(state->IsAnimationLooping(0));
}

TEST_F(SkeletonInstanceTest, ANewAnimationRescalesImageIndexToItsLength)
{
    CRunningGame game(Game());
    CInstance* hero = Hero();
    CSkeletonInstance* state = hero->GetSkeletonAnimation();
    hero->GetImageIndex();
    hero->m_imageIndex = 8;
    state->m_lastFrame = 9;
    EXPECT_FALSE(state->SetAnimation("idle", true, hero)); // no mix: it starts over
    state->m_lastFrame = 9;
    EXPECT_EQ(hero->GetImageIndex(), 4.0f);
    EXPECT_EQ(state->m_lastFrame, 4.0f); // halved, then truncated
    EXPECT_EQ(hero->GetImageNumber(), 15.0f);
    // A mix set for the change keeps the frame going.
    state->SetMix("idle", "walk", 0.25f);
    EXPECT_TRUE(state->SetAnimation("walk", true, hero));
    EXPECT_FALSE(state->SetAnimation("nope", true, hero));
    EXPECT_FALSE(state->SetAnimationExt("idle", -1, true, hero));
    EXPECT_EQ(state->m_state->trackCount, 1);
    EXPECT_FALSE(state->SetAnimationExt("idle", 2, false, hero)); // other tracks always answer false
    EXPECT_EQ(state->GetAnimationName(2), "idle");
    EXPECT_EQ(state->m_currentAnimation->name, "walk");
}

TEST_F(SkeletonInstanceTest, AnUnchangedPoseOnlyRaisesTheUpdateEventAgain)
{
    CRunningGame game(Game());
    game.ClearOutput();
    PoseAt(0);
    SkBone& arm = Hero()->GetSkeletonAnimation()->m_skeleton->bones[1];
    arm.rotation = 33;
    PoseAt(0);
    EXPECT_EQ(arm.rotation, 33.0f); // the animation was not applied again
    EXPECT_EQ(game.Lines(), (std::vector<std::string>{"update", "update"}));
    EXPECT_NEAR(arm.a, std::cos(33 * 3.14159265 / 180), 1e-6); // but the world transform was
}

TEST_F(SkeletonInstanceTest, ForwardStepsFireKeyedEventsAsEvent59WithTheirMap)
{
    CRunningGame game(Game());
    for (float frame = 0; frame <= 28; frame += 4)
        PoseAt(frame);
    game.ClearOutput();
    PoseAt(1); // forwards across the loop point: the key at frame 0
    EXPECT_EQ(Without(game.Lines(), "update"), (std::vector<std::string>{"step", "0", "3", "0.50", "s"}));
    const int32_t map = int32_t(TestGame_GlobalReal("map"));
    EXPECT_GE(map, 0);
    EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_EQ(g_EventState.eventDataMap, -1);
    // Events of a pose with no instance to raise them on are dropped.
    game.ClearOutput();
    Hero()->GetSkeletonAnimation()->Pose(16, 10, 20, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(game.Lines().empty());
}

TEST_F(SkeletonInstanceTest, BackwardStepsRewindWithoutEvents)
{
    struct SCase
    {
        bool loop;
        float start, to, frame;
    };
    // From frame 20 (a jump: no direction) to 10 rewinds ten frames from `start`.
    const SCase cases[] = {{true, 12, 10, 2}, {false, 1, 10, 0}, {true, 1, 10, 21}};
    for (const SCase& c : cases) {
        CRunningGame game(Game());
        CSkeletonInstance* state = Hero()->GetSkeletonAnimation();
        state->SetAnimation("walk", c.loop, nullptr);
        PoseAt(0);
        PoseAt(20);
        state->SetFramePosition(0, c.start);
        game.ClearOutput();
        PoseAt(c.to);
        EXPECT_EQ(state->m_direction, -1);
        EXPECT_NEAR(state->GetFramePosition(0), c.frame, 1e-3) << c.loop << " " << c.start;
        PoseAt(c.to - 3);
        EXPECT_EQ(Without(game.Lines(), "update"), std::vector<std::string>{}) << c.loop << " " << c.start;
    }
}

TEST_F(SkeletonInstanceTest, DirtyWithoutAnimationAdvancesOneSecondAndSpeedZeroNothing)
{
    CRunningGame game(Game());
    CSkeletonInstance* state = Hero()->GetSkeletonAnimation();
    state->SetAnimationExt("walk", 1, false, nullptr);
    state->ClearTrack(0);
    state->m_dirty = true;
    PoseAt(0);
    EXPECT_EQ(SkAnimationState_GetCurrent(state->m_state, 1)->trackTime, 1.0f);
    EXPECT_TRUE(state->IsAnimationFinished(1));
    // At playback speed 0 a frame lasts forever: nothing steps, not even when dirty.
    CInstance* hero = Hero();
    hero->SetSpriteIndex(2);
    CSkeletonInstance* still = hero->GetSkeletonAnimation();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(hero->GetImageNumber(), 0.0f);
    still->ClearTrack(0);
    still->SetAnimationExt("walk", 1, true, nullptr);
    still->m_dirty = true;
    PoseAt(5);
    EXPECT_EQ(SkAnimationState_GetCurrent(still->m_state, 1)->trackTime, 0.0f);
}

TEST_F(SkeletonInstanceTest, ACopyKeepsAnimationSkinMixesAndPose)
{
    CRunningGame game(Game());
    CInstance* hero = Hero();
    CSkeletonInstance* state = hero->GetSkeletonAnimation();
    state->SetAnimation("idle", true, hero);
    state->SetSkinByName("alt");
    state->SetMix("idle", "walk", 0.25f);
    state->SetAttachment("hand", nullptr);
    PoseAt(6);
    state->m_drawCollision = true;
    CInstance* copy = Command_InstanceCopy(hero, false); // instance_copy
    ASSERT_NE(copy, nullptr);
    CSkeletonInstance* twin = copy->m_pSkeletonAnim;
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin, state);
    EXPECT_EQ(twin->GetAnimationName(0), "idle");
    EXPECT_EQ(twin->GetSkinName(), "alt");
    EXPECT_EQ(twin->m_skeleton->slots[1].attachment, nullptr);
    EXPECT_EQ(twin->m_skeleton->slots[0].attachment, state->m_skeleton->slots[0].attachment);
    EXPECT_EQ(SkAnimationStateData_GetMix(twin->m_stateData, &twin->m_skeletonData->animations[1],
                                          &twin->m_skeletonData->animations[0]),
              0.25f);
    EXPECT_TRUE(twin->m_drawCollision);
    EXPECT_EQ(twin->m_lastFrame, 6.0f);
    EXPECT_EQ(twin->m_direction, 0);
    EXPECT_EQ(twin->m_skeleton->x, 10.0f);
}

TEST_F(SkeletonInstanceTest, ASpriteChangeInEventCodeDetachesTheStateBeingPosed)
{
    // Event 59 changes the sprite mid-pose: the pose goes on over a state the instance no
    // longer has, which goes when the pose returns.
    CRunningGame game(Game("push.i 1\nconv.i.v\npop.v.v self.sprite_index\n"));
    CInstance* hero = Hero();
    CSkeletonInstance* state = hero->GetSkeletonAnimation();
    {
        CSkeletonContextScope context(hero);
        state->Pose(0, 0, 0, 1, 1, 0, hero, nullptr);
        state->Pose(1, 0, 0, 1, 1, 0, hero, nullptr); // fires "step" at frame 0
    }
    EXPECT_EQ(hero->m_spriteIndex, 1);
    EXPECT_EQ(hero->m_pSkeletonAnim, nullptr);
    EXPECT_EQ(hero->GetImageNumber(), 0.0f);
}

TEST_F(SkeletonInstanceTest, InstanceHooksFollowTheSprite)
{
    CRunningGame game(Game());
    CInstance* hero = Hero();
    CSkeletonInstance* state = hero->GetSkeletonAnimation();
    EXPECT_EQ(hero->GetSkeletonAnimation(), state);
    // Every move marks a skeleton instance, also one to where it is.
    hero->m_instanceFlags &= ~INSTF_BBOX_STALE;
    hero->SetPosition(hero->m_x, hero->m_y);
    EXPECT_NE(hero->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    hero->SetSpriteIndex(0);
    EXPECT_EQ(hero->m_pSkeletonAnim, state); // the same sprite changes nothing
    hero->m_imageIndex = 40;
    hero->SetSpriteIndex(1);
    EXPECT_EQ(hero->GetSkeletonAnimation(), nullptr);
    EXPECT_EQ(hero->m_imageIndex, 0.0f);
    hero->m_instanceFlags &= ~INSTF_BBOX_STALE;
    hero->SetPosition(hero->m_x, hero->m_y);
    EXPECT_EQ(hero->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    hero->m_imageIndex = 12;
    hero->SetSpriteIndex(0);
    ASSERT_NE(hero->GetSkeletonAnimation(), nullptr);
    EXPECT_EQ(hero->m_imageIndex, 12.0f); // within walk's 30 frames
    EXPECT_EQ(hero->GetSkeletonAnimation()->GetAnimationName(0), "walk");
    // The animation step runs image_index through the track's frames.
    hero->m_imageIndex = 29.5f;
    game.Frame();
    EXPECT_NEAR(hero->GetImageIndex(), 0.5f, 1e-4);
}

} // namespace

namespace {

TEST_F(SkeletonInstanceTest, AnInstanceOfASpriteWhoseSkeletonDidNotLoadHasNoStateAndTheGameRuns)
{
    TestGame game;
    game.Header().gameSpeed = 30;
    game.Sprite({.name = "spr_broken",
                 .layoutVersion = 1,
                 .type = 2,
                 .skeleton = SSpriteSkeleton{.version = 4, .json = HeroJson(), .atlas = HeroAtlas()}});
    game.Object("o_hero", {{EEvent::Step, TestPrint("step")}}, {.sprite = 0});
    game.Room("r0", {{"o_hero", 10, 20}});
    CRunningGame running(game);
    CInstance* hero = Hero();
    EXPECT_EQ(hero->GetSkeletonAnimation(), nullptr);
    EXPECT_EQ(hero->GetImageNumber(), 0.0f);
    running.Frames(3);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"step", "step", "step"}));
}

} // namespace
