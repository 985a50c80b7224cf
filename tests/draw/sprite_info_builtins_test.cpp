// The sprite information built-ins on the drawing tests' sprites: a frame's uvs and texture
// (negative frames from self's image_index, others wrapped), the struct of sprite_get_info,
// and the errors for missing sprites, other kinds and a self that is no instance.
#include "sprite_fixture.h"

#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "value/object.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

namespace {

// Both indices continue the numbering of the sprites SpriteGame adds, in the order of the two
// game.Sprite calls in SetUp. A sprite added to SpriteGame, or a swap of those calls, shifts them.
constexpr int kSprNoFrames = 6;
constexpr int kSprTimed = 7;

// Runs each test in a started game with one instance, m_self, whose image_index the tests set by
// hand. Built-ins are called by name through the base fixture, and the helpers below turn their
// results into plain C++ values, so that a wrong kind of result shows up as a failed comparison.
class SpriteInfoTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        // Sprites and the object are added to the game description first, since StartAndClear
        // starts the game from it; the instance is made last, in the running game.
        TestGame game = SpriteGame();
        game.Sprite({.name = "spr_none", .width = 8, .height = 8});
        // Its own sequence: 12 frames a step, two messages at 0.5, frames 1 and 0 of spr_frames' pages.
        SSequenceTrack frames{.type = "SpriteFramesTrack",
                              .keyframes = {{.frame = 0, .length = 2, .keys = {{.value = 1}}},
                                            {.frame = 2, .length = 3, .keys = {{.value = 0}}}}};
        // The two keys cover 2 + 3 = 5 frames, the length of the sequence. They name images 1 and
        // then 0, so reporting a key's position in place of its value would fail the test.
        game.Sprite({.name = "spr_timed",
                     .width = 8,
                     .height = 8,
                     .frames = {1, 2},
                     .layoutVersion = 2,
                     .sequence = SSequence{.playbackSpeed = 12,
                                           .playbackSpeedType = 1,
                                           .length = 5,
                                           .messages = {{.frame = 0.5f, .length = 1, .keys = {{.messages = {"a", "b"}}}}},
                                           .tracks = {frames}}});
        game.Object("o_probe");
        StartAndClear(game);
        m_self = m_instances.Make(0);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the instances go before the base fixture takes its own state down.
        m_instances.Clear();
        SpriteDrawTest::TearDown();
    }

    // Copies the numbers out and frees the array, so callers have nothing to release. A result
    // that is no array gives an empty vector, which equals none of the expected lists.
    std::vector<double> Uvs(double sprite, double frame, CInstance* self)
    {
        RValue v = Call("sprite_get_uvs", {N(sprite), N(frame)}, self);
        std::vector<double> out;
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; ++i)
                out.push_back(v.arr->Element(i)->real);
        RValue_Free(&v);
        return out;
    }
    // The uvs of frame f of spr_frames: 8 x 8 at (16 + 8f, 0) of the 48 x 16 page.
    static std::vector<double> FrameUvs(int f)
    {
        // Computed in float and only then widened, because the tests compare exactly. Frame 1 runs
        // from 24/48 = 0.5 to 32/48 across, and from 0 to 8/16 = 0.5 down.
        const float rw = 1.0f / 48.0f, rh = 1.0f / 16.0f;
        return {float(16 + 8 * f) * rw, 0.0, float(24 + 8 * f) * rw, float(8) * rh, 0, 0, 1, 1};
    }
    // A member of a struct result read as game code reads it; unset when missing.
    static RValue Get(const RValue& info, const char* name)
    {
        // Stays undefined when info is no object, so a failed call reads as a missing member. The
        // caller frees the returned value.
        RValue v = RValue_MakeUndefined();
        if (RValue_Kind(info) == VALUE_OBJECT)
            Variable_GetValue(info.obj, Variable_FindOrAdd(name), kWholeValueIndex, &v, false, false);
        return v;
    }
    // The same as a real; -1000 when missing or no number.
    static double Member(const RValue& info, const char* name)
    {
        RValue v = Get(info, name);
        // Booleans count as numbers here, so a flag compares equal to 1. The fallback is -1000
        // because -1 is a real answer for frame_speed and frame_type.
        const double d = RValue_Kind(v) == VALUE_REAL || RValue_Kind(v) == VALUE_BOOL ? v.real : -1000;
        RValue_Free(&v);
        return d;
    }
    static bool Has(const RValue& info, const char* name)
    {
        RValue v = Get(info, name);
        // Both kinds mean missing: Get starts from undefined, and a lookup can leave unset behind.
        const bool has = RValue_Kind(v) != VALUE_UNDEFINED && RValue_Kind(v) != VALUE_UNSET;
        RValue_Free(&v);
        return has;
    }

    CTestInstances m_instances;
    // Comes from m_instances, which TearDown clears; the tests never free it themselves.
    CInstance* m_self = nullptr;
};

TEST_F(SpriteInfoTest, UvsOfAFrameWrappedOrFromImageIndex)
{
    m_self->m_imageIndex = 2.7f;
    EXPECT_EQ(Uvs(kSprFrames, -1, m_self), FrameUvs(2)); // floor(2.7)
    // spr_frames has four frames, so 5 wraps to 1. The image_index of 2.7 plays no part, as the
    // frame is not negative.
    EXPECT_EQ(Uvs(kSprFrames, 5, m_self), FrameUvs(1));
    // Tells floor from truncation: floor(-0.5) is -1, which wraps to frame 3, while truncation
    // would give frame 0.
    m_self->m_imageIndex = -0.5f;
    EXPECT_EQ(Uvs(kSprFrames, -1, m_self), FrameUvs(3)); // floor -1 counts from the end
    // Without frames there is no page rectangle to report, and the answer is the whole 0 to 1
    // range.
    EXPECT_EQ(Uvs(kSprNoFrames, 0, m_self), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST_F(SpriteInfoTest, TextureOfAFrameIsItsPageEntry)
{
    const CSprite* frames = Sprite_Get(kSprFrames);
    RValue texture = Call("sprite_get_texture", {N(kSprFrames), N(5)}, m_self);
    ASSERT_EQ(RValue_Kind(texture), VALUE_PTR);
    // Compares addresses: the handle is the sprite's own page entry for the wrapped frame 5 - 4 =
    // 1, not a copy.
    EXPECT_EQ(texture.ptr, frames->FrameEntry(1));
    // The handle draws: texture_get_uvs of it answers that frame's uvs.
    RValue uvs = Call("texture_get_uvs", {texture});
    ASSERT_EQ(RValue_Kind(uvs), VALUE_ARRAY);
    // The left edge is enough, since the frames lie side by side and each starts at a different u.
    EXPECT_EQ(uvs.arr->Element(0)->real, FrameUvs(1)[0]);
    RValue_Free(&uvs);
    m_self->m_imageIndex = 3.2f;
    texture = Call("sprite_get_texture", {N(kSprFrames), N(-1)}, m_self);
    EXPECT_EQ(texture.ptr, frames->FrameEntry(3));
}

TEST_F(SpriteInfoTest, RefusedSpritesAndSelves)
{
    // Self is passed as a CInstance*, so a struct arrives under the same pointer type. The
    // built-in has to look at the object's kind before it reads an image_index.
    auto* structSelf = reinterpret_cast<CInstance*>(KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    // Index 99 lies past the last sprite and -1 before the first. Skeleton sprites get the vector
    // wording from sprite_get_uvs but a message of their own from sprite_get_texture, so the two
    // texts can't be merged.
    const struct
    {
        const char* name;
        double sprite, frame;
        CInstance* self;
        const char* message;
    } cases[] = {
        {"sprite_get_uvs", 99, 0, m_self, "Trying to get texture from non-existing sprite."},
        {"sprite_get_texture", -1, 0, m_self, "Trying to get texture from non-existing sprite."},
        {"sprite_get_uvs", kSprVector, 0, m_self, "sprite_get_uvs: not supported for vector sprites"},
        {"sprite_get_uvs", kSprSkeleton, 0, m_self, "sprite_get_uvs: not supported for vector sprites"},
        {"sprite_get_texture", kSprVector, 0, m_self, "sprite_get_texture: not supported for vector sprites"},
        {"sprite_get_texture", kSprSkeleton, 0, m_self,
         "sprite_get_texture: not supported for skeleton based sprites"},
        // A negative frame reads image_index only from an instance.
        {"sprite_get_uvs", kSprFrames, -1, structSelf, "sprite_get_uvs() must be called in an instance context"},
        {"sprite_get_texture", kSprFrames, -1, nullptr,
         "sprite_get_texture() must be called in an instance context"},
        {"sprite_get_uvs", kSprFrames, 0, structSelf, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.name, {N(c.sprite), N(c.frame)}, c.self), c.message) << c.name << " " << c.sprite;
}

TEST_F(SpriteInfoTest, InfoDescribesTheSpriteAndItsFrames)
{
    RValue info = Call("sprite_get_info", {N(kSprQuad)});
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    // The two -1 values are what a sprite reports without playback settings of its own; spr_timed
    // below gives 12 and 1. The box is compared with the loaded sprite, so the test doesn't depend
    // on the fixture's mask settings.
    const struct
    {
        const char* member;
        double value;
    } cases[] = {
        {"width", 16},          {"height", 16},          {"xoffset", 8},    {"yoffset", 8},
        {"type", 0},            {"num_subimages", 1},    {"frame_speed", -1}, {"frame_type", -1},
        {"transparent", 1},     {"preload", 1},          {"bbox_left", Sprite_Get(kSprQuad)->m_bboxLeft},
        {"bbox_bottom", Sprite_Get(kSprQuad)->m_bboxBottom},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Member(info, c.member), c.value) << c.member;
    RValue name = Get(info, "name");
    ASSERT_EQ(RValue_Kind(name), VALUE_STRING);
    EXPECT_STREQ(name.str->Text(), "spr_quad");
    RValue_Free(&name);
    // Members that don't apply are absent from the struct, so game code can test for their
    // presence.
    EXPECT_FALSE(Has(info, "messages"));
    EXPECT_FALSE(Has(info, "frame_info"));
    EXPECT_FALSE(Has(info, "nineslice"));
    RValue frames = Get(info, "frames");
    ASSERT_EQ(RValue_Kind(frames), VALUE_ARRAY);
    ASSERT_EQ(frames.arr->m_length, 1);
    // A plain copy of the element that still refers to the array's data: it is not freed itself
    // and must not be used after frames is.
    const RValue frame = *frames.arr->Element(0);
    EXPECT_EQ(Member(frame, "w"), 16);
    EXPECT_EQ(Member(frame, "original_height"), 16);
    // Here the texture is the numeric id of the page, unlike the pointer sprite_get_texture
    // returns.
    EXPECT_EQ(Member(frame, "texture"), PageEntry(0)->textureId);
    RValue_Free(&frames);
    RValue_Free(&info);

    RValue nine = Call("sprite_get_info", {N(kSprNine)});
    RValue slices = Get(nine, "nineslice");
    ASSERT_EQ(RValue_Kind(slices), VALUE_OBJECT);
    EXPECT_EQ(slices.obj->m_objectKind, OBJECT_KIND_NINESLICE);
    RValue_Free(&slices);
    RValue_Free(&nine);

    RValue vector = Call("sprite_get_info", {N(kSprVector)});
    EXPECT_EQ(Member(vector, "type"), 1);
    // A vector sprite has no page frames to list, so the member is left out.
    EXPECT_FALSE(Has(vector, "frames"));
    RValue_Free(&vector);

    // Unlike the uvs and texture built-ins, a missing sprite raises no error here but answers
    // undefined.
    RValue missing = Call("sprite_get_info", {N(99)});
    EXPECT_EQ(RValue_Kind(missing), VALUE_UNDEFINED);
}

TEST_F(SpriteInfoTest, InfoOfASpriteWithItsOwnSequenceDescribesItsPlaybackMessagesAndFrameKeys)
{
    RValue info = Call("sprite_get_info", {N(kSprTimed)});
    EXPECT_EQ(Member(info, "frame_speed"), 12);
    EXPECT_EQ(Member(info, "frame_type"), 1);
    RValue messages = Get(info, "messages");
    ASSERT_EQ(RValue_Kind(messages), VALUE_ARRAY);
    // One key with two texts becomes two entries, in the order of the texts and both at frame 0.5.
    ASSERT_EQ(messages.arr->m_length, 2);
    const char* texts[] = {"a", "b"};
    for (int32_t i = 0; i < 2; ++i) {
        const RValue message = *messages.arr->Element(i);
        EXPECT_EQ(Member(message, "frame"), 0.5);
        RValue text = Get(message, "message");
        ASSERT_EQ(RValue_Kind(text), VALUE_STRING);
        EXPECT_STREQ(text.str->Text(), texts[i]);
        RValue_Free(&text);
    }
    RValue frameInfo = Get(info, "frame_info");
    ASSERT_EQ(RValue_Kind(frameInfo), VALUE_ARRAY);
    ASSERT_EQ(frameInfo.arr->m_length, 2);
    // Each row holds the frame, duration and image_index of one key, in track order.
    const double keys[2][3] = {{0, 2, 1}, {2, 3, 0}};
    for (int32_t i = 0; i < 2; ++i) {
        const RValue key = *frameInfo.arr->Element(i);
        EXPECT_EQ(Member(key, "frame"), keys[i][0]) << i;
        EXPECT_EQ(Member(key, "duration"), keys[i][1]) << i;
        EXPECT_EQ(Member(key, "image_index"), keys[i][2]) << i;
    }
    RValue_Free(&frameInfo);
    RValue_Free(&messages);
    RValue_Free(&info);
}

} // namespace
