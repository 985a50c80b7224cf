// The sprite built-ins as game code calls them: queries of existing and missing sprites,
// box and origin changes with the instances they refresh, sprites from files, addresses and
// surfaces, PNG saving read back, copying and its refusals, deletion while instances show
// the sprite, playback speed and nine-slice settings.
#include "runtime/sprite_resource_builtins.h"

#include "../draw/sprite_fixture.h"
#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/image_png.h"
#include "platform/load_save.h"
#include "runtime/main_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Two channels change with x and one with y, so a shifted column, a swapped row or a mixed-up
// channel shows in a comparison. Colour(6, 2) is 0xFF2E12C2: 46, 18 and 194 under full alpha. The
// channels stay within a byte for x up to 200 and y up to 28.
uint32_t Colour(int x, int y)
{
    return 0xFF000000u | uint32_t(40 + x) << 16 | uint32_t(y * 9) << 8 | uint32_t(200 - x);
}

std::vector<uint8_t> Rgba(int width, int height)
{
    return RgbaImage(width, height, Colour);
}

// The R, G, B, A pixels of a PNG in the save area; empty when there is none.
std::vector<uint8_t> SavedPixels(const char* name, int* width, int* height)
{
    // When the file is missing or does not decode, width and height keep the caller's values, so
    // callers start them at 0 or check the pixels.
    int size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(name, &size);
    if (bytes == nullptr) return {};
    PNGDecoder decoder;
    decoder.data = bytes;
    decoder.size = size;
    std::vector<uint8_t> pixels;
    if (ReadPNG(&decoder)) {
        *width = decoder.width;
        *height = decoder.height;
        // The pixels are copied out before the decoder is freed; each takes 4 bytes.
        pixels.assign(decoder.pixels, decoder.pixels + size_t(decoder.width) * decoder.height * 4);
    }
    // Both releases run after a failed decode too: the decoder's own storage first, then the file
    // bytes it was reading from.
    PNGDecoder_Free(&decoder);
    MemoryManager::Free(bytes);
    return pixels;
}

// Gives the tests two games to start and short ways to call built-ins with plain numbers. A test
// starts one of the games first, since the sprites, instances and files it names exist only after
// that.
class SpriteResourceBuiltinsTest : public SpriteDrawTest
{
  protected:
    // Two instances show spr_frames, one uses it only as its mask.
    void StartGame(int32_t major = 2)
    {
        // The major version goes into the header before the game is loaded, because it decides
        // which built-ins are registered.
        TestGame game = SpriteGame();
        game.Header().major = major;
        game.Object("o_show", {}, {.sprite = kSprFrames});
        game.Object("o_masked", {}, {.sprite = kSprQuad, .mask = kSprFrames});
        game.Room("r0", {{"o_show", 10, 10}, {"o_show", 30, 20}, {"o_masked", 40, 30}},
                  {.width = kWidth, .height = kHeight});
        StartAndClear(game);
    }

    void StartWithFiles()
    {
        TestGame game = SpriteGame();
        game.Object("o_show", {}, {.sprite = kSprQuad});
        game.Room("r0", {{"o_show", 10, 10}}, {.width = kWidth, .height = kHeight});
        // The one file beside the game is a 12 x 5 PNG, wide enough to be cut into 2 frames of 6
        // or 3 frames of 4.
        Start(game, {{"pic.png", Image_EncodePNG(Rgba(12, 5), 12, 5)}});
    }

    static std::vector<RValue> Args(const std::vector<double>& values)
    {
        std::vector<RValue> args;
        for (double v : values)
            args.push_back(N(v));
        return args;
    }
    static double R(const char* name, const std::vector<double>& values) { return Real(name, Args(values)); }
    static std::string E(const char* name, const std::vector<double>& values) { return ErrorOf(name, Args(values)); }

    // The instances of the current room in order, with their refresh flags cleared.
    static std::vector<CInstance*> ClearedInstances()
    {
        std::vector<CInstance*> instances;
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
            // Clearing the flag first means that a flag found later was set by the call under
            // test, not left over from the room start.
            i->m_instanceFlags &= ~INSTF_BBOX_STALE;
            instances.push_back(i);
        }
        return instances;
    }
    // The answers keep the order of the instances passed in, which is room order, so they can be
    // compared with a fixed pattern.
    static std::vector<bool> Stale(const std::vector<CInstance*>& instances)
    {
        std::vector<bool> stale;
        for (const CInstance* i : instances)
            stale.push_back((i->m_instanceFlags & INSTF_BBOX_STALE) != 0);
        return stale;
    }

    static double AddFile(const char* name, double frames)
    {
        // After the name come the frame count, two options left at 0 and the origin (1, 2).
        std::vector<RValue> args{Text(name)};
        for (double v : {frames, 0.0, 0.0, 1.0, 2.0})
            args.push_back(N(v));
        return Real("sprite_add", std::move(args));
    }
};

TEST_F(SpriteResourceBuiltinsTest, QueriesOfExistingAndMissingSprites)
{
    StartGame();
    struct SCase
    {
        const char* name;
        double sprite;
        double want;
    };
    // A missing sprite gives 0 from sprite_exists but -1 from the getters, so -1 there means that
    // there is no sprite rather than a size or an offset.
    const SCase cases[] = {
        {"sprite_exists", kSprQuad, 1},         {"sprite_exists", 99, 0},
        {"sprite_exists", -1, 0},               {"sprite_get_number", kSprFrames, 4},
        {"sprite_get_number", 99, -1},          {"sprite_get_width", kSprQuad, 16},
        {"sprite_get_height", 99, -1},          {"sprite_get_xoffset", kSprQuad, 8},
        {"sprite_get_yoffset", 99, -1},         {"sprite_get_bbox_mode", kSprQuad, 0},
        {"sprite_get_bbox_mode", 99, -1},       {"sprite_get_bbox_left", 99, -1},
        {"sprite_get_speed", kSprQuad, 30},     {"sprite_get_speed_type", kSprQuad, 0},
        {"sprite_get_tpe", kSprQuad, 0},        {"sprite_set_cache_size", kSprQuad, 0},
    };
    // Every call gets a second argument of 0, so built-ins that take one can share the table with
    // those that need only the sprite.
    for (const SCase& c : cases)
        EXPECT_EQ(R(c.name, {c.sprite, 0}), c.want) << c.name << " " << c.sprite;
    RValue name = Call("sprite_get_name", Args({kSprFrames}));
    // The value is freed only after its text has been compared.
    EXPECT_STREQ(KVGetString(&name, 0), "spr_frames");
    RValue_Free(&name);
    RValue none = Call("sprite_get_name", Args({99}));
    EXPECT_STREQ(KVGetString(&none, 0), "<undefined>");
    RValue_Free(&none);

    // The three calls use different missing ids, so each console line can be matched to the call
    // that wrote it.
    CCaptureConsole console(g_DebugConsole);
    EXPECT_EQ(R("sprite_get_speed", {99}), -1.0);
    EXPECT_EQ(R("sprite_get_speed_type", {98}), -1.0);
    R("sprite_set_speed", {97, 5, 1});
    EXPECT_EQ(console.m_lines,
              (std::vector<std::string>{"Sprite id 99 not found\n", "Sprite id 98 not found\n",
                                        "Sprite id 97 not found\n"}));
    // The speed keeps its fraction, and the type changes with it from the 0 seen in the table to
    // 1.
    R("sprite_set_speed", {kSprQuad, 12.5, 1});
    EXPECT_EQ(R("sprite_get_speed", {kSprQuad}), 12.5);
    EXPECT_EQ(R("sprite_get_speed_type", {kSprQuad}), 1.0);
}

TEST_F(SpriteResourceBuiltinsTest, SpeedBuiltInsNeedAMajorVersion2Header)
{
    StartGame(1);
    int32_t index = -1;
    EXPECT_FALSE(Function_Find("sprite_get_speed", &index));
    EXPECT_FALSE(Function_Find("sprite_set_speed", &index));
    // The nine-slice built-ins do not depend on the major version. Finding one shows that the
    // table was filled and only the speed rows were left out.
    EXPECT_TRUE(Function_Find("sprite_get_nineslice", &index));
}

TEST_F(SpriteResourceBuiltinsTest, BoxAndOriginChangesRefreshTheInstancesShowingTheSprite)
{
    StartGame();
    // The order is that of the room: two o_show instances, then o_masked, which draws spr_quad and
    // has spr_frames only as its mask.
    const std::vector<bool> shown{true, true, false}; // the masked instance is left alone
    std::vector<CInstance*> instances = ClearedInstances();
    ASSERT_EQ(instances.size(), 3u);

    // Outside manual mode the box stays, but the instances are still refreshed.
    const double right = R("sprite_get_bbox_right", {kSprFrames});
    R("sprite_set_bbox", {kSprFrames, 1, 1, 31.9, 3});
    EXPECT_EQ(R("sprite_get_bbox_right", {kSprFrames}), right);
    EXPECT_EQ(Stale(instances), shown);

    // The flags are cleared before each change; without this, the marks of the previous call would
    // make the next check pass by themselves.
    instances = ClearedInstances();
    R("sprite_set_bbox_mode", {kSprFrames, 2});
    EXPECT_EQ(Stale(instances), shown);
    // In manual mode, set just above, the new box is taken: 31.9 becomes 31 and -2.7 becomes -2,
    // where rounding down would give -3.
    R("sprite_set_bbox", {kSprFrames, -2.7, 1, 31.9, 3});
    EXPECT_EQ(R("sprite_get_bbox_right", {kSprFrames}), 31.0);
    EXPECT_EQ(R("sprite_get_bbox_left", {kSprFrames}), -2.0); // truncated toward zero
    EXPECT_EQ(R("sprite_get_bbox_mode", {kSprFrames}), 2.0);

    instances = ClearedInstances();
    R("sprite_set_offset", {kSprFrames, 3, 4});
    EXPECT_EQ(R("sprite_get_xoffset", {kSprFrames}), 3.0);
    EXPECT_EQ(R("sprite_get_yoffset", {kSprFrames}), 4.0);
    EXPECT_EQ(Stale(instances), shown);
    R("sprite_set_offset", {99, 3, 4}); // nothing
}

TEST_F(SpriteResourceBuiltinsTest, RefusalsOfVectorSkeletonAndPageOnlySprites)
{
    StartGame();
    // A sprite that exists but has no frames, which is a different case from the missing id 99.
    const int32_t added = Sprite_AddEmpty();
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    // The destination comes first in the argument lists and the source second. The rows also fix
    // the order of the checks: merging a skeleton into spr_quad reports the skeleton, although
    // spr_quad has not been duplicated either. The texts are compared whole, and for a skeleton
    // sprite some built-ins use the wording for vector sprites.
    const SCase cases[] = {
        {"sprite_duplicate", {kSprVector}, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate", {kSprSkeleton}, "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_assign", {kSprQuad, 99}, "Cannot assign to or from non-existing sprite"},
        {"sprite_assign", {kSprVector, kSprSkeleton},
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", {kSprQuad, kSprVector},
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign", {kSprSkeleton, kSprQuad},
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge", {99, kSprQuad}, "Cannot merge to or from non-existing sprite"},
        {"sprite_merge", {kSprQuad, kSprSkeleton},
         "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", {kSprQuad, kSprFrames}, "sprite_merge() requires the destination sprite to have been duplicated"},
        {"sprite_add_from_surface", {kSprVector, 0, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_add_from_surface", {kSprSkeleton, 0, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_surface: not supported with vector sprites"},
        {"sprite_add_from_surface", {kSprQuad, 0, 0, 0, 4, 4, 0, 0},
         "sprite_add_from_surface() requires the destination sprite to have been duplicated"},
        {"sprite_collision_mask", {kSprVector, 0, 0, 0, 0, 1, 1, 0, 0}, ""}, // no frames: nothing
        {"sprite_collision_mask", {kSprSkeleton, 0, 0, 0, 0, 1, 1, 0, 0},
         "sprite_collision_mask: not supported for vector sprites"},
        {"sprite_set_alpha_from_sprite", {kSprVector, kSprQuad},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite", {kSprQuad, kSprSkeleton},
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is "
         "a vector sprite"},
        {"sprite_set_alpha_from_sprite", {99, kSprSkeleton}, ""},
        {"sprite_set_alpha_from_sprite", {kSprQuad, double(added)}, ""}, // a source without frames: nothing
        {"sprite_get_nineslice", {kSprQuad, 1},
         "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument"},
        {"sprite_set_nineslice", {kSprQuad},
         "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(E(c.name, c.args), c.error) << c.name;
    // sprite_save takes sprite, frame and file name, while sprite_save_strip below takes no frame.
    // The name is text, so it is appended after the numbers.
    std::vector<RValue> save = Args({kSprVector, 0});
    save.push_back(Text("v.png"));
    EXPECT_EQ(ErrorOf("sprite_save", std::move(save)), "sprite_save: not supported for vector sprites");
    std::vector<RValue> strip = Args({kSprSkeleton});
    strip.push_back(Text("s.png"));
    EXPECT_EQ(ErrorOf("sprite_save_strip", std::move(strip)), "sprite_save_strip: not supported for vector sprites");
}

TEST_F(SpriteResourceBuiltinsTest, AddedSpritesSaveTheirPixels)
{
    StartWithFiles();
    // New sprites go to the end of the table, so this count is also the index the next one gets.
    // The failed add must leave it as it is.
    const int32_t count = Sprite_Count();
    EXPECT_EQ(AddFile("missing.png", 1), -1.0);
    EXPECT_EQ(Sprite_Count(), count);

    const double index = AddFile("pic.png", 2); // two 6 x 5 frames, origin (1, 2)
    ASSERT_EQ(index, double(count));
    EXPECT_EQ(R("sprite_get_number", {index}), 2.0);
    EXPECT_EQ(R("sprite_get_xoffset", {index}), 1.0);
    // sprite_add leaves the precise mask off here, unlike sprite_replace in the next test.
    EXPECT_FALSE(Sprite_Get(int32_t(index))->m_useMask);

    std::vector<RValue> save = Args({index, 1});
    save.push_back(Text("frame1.png"));
    Do("sprite_save", std::move(save));
    int width = 0, height = 0;
    std::vector<uint8_t> frame = SavedPixels("frame1.png", &width, &height);
    // The sizes are fatal checks because the row comparison below reads 5 rows of 24 bytes and
    // would run past the end of a smaller image.
    ASSERT_EQ(width, 6);
    ASSERT_EQ(height, 5);
    const std::vector<uint8_t> all = Rgba(12, 5);
    // A saved row is 6 pixels of 4 bytes, 24 in all; a source row is 12 pixels, 48 bytes. Frame 1
    // is the right half, so its row y starts at y * 48 + 24 in the source.
    for (int y = 0; y < 5; y++)
        EXPECT_TRUE(std::equal(frame.begin() + y * 24, frame.begin() + y * 24 + 24, all.begin() + y * 48 + 24))
            << "row " << y;

    std::vector<RValue> strip = Args({index});
    strip.push_back(Text("strip.png"));
    Do("sprite_save_strip", std::move(strip));
    // The strip puts the two frames side by side again, which gives back the original 12 x 5 image
    // byte for byte.
    EXPECT_EQ(SavedPixels("strip.png", &width, &height), all);
    EXPECT_EQ(width, 12);

    // Pixels only on a page: a line on the console and no file.
    CCaptureConsole console(g_DebugConsole);
    std::vector<RValue> pageStrip = Args({kSprQuad});
    pageStrip.push_back(Text("page.png"));
    Do("sprite_save_strip", std::move(pageStrip));
    std::vector<RValue> pageFrame = Args({kSprQuad, 0});
    pageFrame.push_back(Text("page.png"));
    Do("sprite_save", std::move(pageFrame));
    EXPECT_EQ(console.m_lines, (std::vector<std::string>{"sprite_save_strip() failed - Missing bitmap data\n",
                                                         "sprite_save() failed - no bitmap data available\n"}));
    // Both calls above were given this name, so one check covers the two.
    EXPECT_FALSE(LoadSave_SaveFileExists("page.png"));
}

TEST_F(SpriteResourceBuiltinsTest, ReplaceDuplicateAssignAndMerge)
{
    StartWithFiles();
    std::vector<RValue> missing = Args({99});
    missing.push_back(Text("pic.png"));
    for (double v : {1.0, 0.0, 0.0, 0.0, 0.0})
        missing.push_back(N(v));
    // The file exists, so the -1 comes from the missing sprite and not from the loading.
    EXPECT_EQ(Real("sprite_replace", std::move(missing)), -1.0);

    // The changes below are made to duplicates, since merging and adding from a surface refuse a
    // destination that has not been duplicated.
    const double copy = R("sprite_duplicate", {kSprQuad});
    EXPECT_EQ(R("sprite_get_width", {copy}), 16.0);
    EXPECT_EQ(R("sprite_duplicate", {99}), -1.0);

    std::vector<RValue> replace = Args({copy});
    replace.push_back(Text("pic.png"));
    for (double v : {3.0, 0.0, 0.0, 0.0, 0.0})
        replace.push_back(N(v));
    // Success is reported as 1, not as the sprite's index. The 12 pixels cut into 3 frames make
    // the sprite 4 wide.
    EXPECT_EQ(Real("sprite_replace", std::move(replace)), 1.0);
    EXPECT_EQ(R("sprite_get_width", {copy}), 4.0);
    EXPECT_TRUE(Sprite_Get(int32_t(copy))->m_useMask); // replaced sprites collide precisely

    const double other = R("sprite_duplicate", {kSprQuad});
    // The 3 frames of copy are appended to the single frame of other, which makes 4. The
    // destination keeps its own width of 16 although the added frames came from a sprite 4 wide.
    R("sprite_merge", {other, copy});
    EXPECT_EQ(R("sprite_get_number", {other}), 4.0);
    EXPECT_EQ(R("sprite_get_width", {other}), 16.0);
    // Assigning takes over the size and origin of the source: the width goes from 4 back to 16 and
    // the x origin becomes 8.
    R("sprite_assign", {copy, kSprQuad});
    EXPECT_EQ(R("sprite_get_width", {copy}), 16.0);
    EXPECT_EQ(R("sprite_get_xoffset", {copy}), 8.0);
    // The name is not assigned along with the rest. If it were, the lookup could lead to the
    // source sprite instead of the copy.
    EXPECT_EQ(Sprite_Find(Sprite_GetName(int32_t(copy))), int32_t(copy));

    R("sprite_collision_mask", {copy, 0, 1, 0, 0, 0, 0, 1, 0});
    EXPECT_FALSE(Sprite_Get(int32_t(copy))->m_useMask);
}

TEST_F(SpriteResourceBuiltinsTest, SpritesFromSurfacesAndAddresses)
{
    StartGame();
    const int32_t count = Sprite_Count();
    // A surface that does not exist still gives a new, empty sprite.
    EXPECT_EQ(R("sprite_create_from_surface", {1234, 0, 0, 8, 8, 0, 0, 0, 0}), double(count));
    // The index returned for a missing surface is therefore no sign of success; the frame count of
    // 0 is.
    EXPECT_EQ(R("sprite_get_number", {double(count)}), 0.0);

    const double surface = R("surface_create", {8, 8});
    // The surface is the drawing target only for the clear and is released before its pixels are
    // taken.
    R("surface_set_target", {surface});
    R("draw_clear", {255}); // red
    R("surface_reset_target", {});
    // Takes the 4 x 3 area at (2, 2), with both options off and the origin at (1, 1). The area
    // lies inside the 8 x 8 surface, so its pixels are all red.
    const double made = R("sprite_create_from_surface", {surface, 2, 2, 4, 3, 0, 0, 1, 1});
    // The pointer is used again after the calls that add frames, so the test relies on them
    // changing this sprite in place.
    const CSprite* sprite = Sprite_Get(int32_t(made));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->m_numFrames, 1);
    EXPECT_EQ(sprite->m_width, 4);
    EXPECT_EQ(sprite->m_height, 3);
    EXPECT_EQ(sprite->m_bitmaps[0]->GetData()[0], kRed);
    EXPECT_TRUE(sprite->m_useMask);
    // The area here is 8 x 8, while the sprite's size was fixed at 4 x 3 by its first frame.
    R("sprite_add_from_surface", {made, surface, 0, 0, 8, 8, 0, 0});
    EXPECT_EQ(sprite->m_numFrames, 2);
    EXPECT_EQ(sprite->m_bitmaps[1]->GetWidth(), 4); // stretched to the sprite
    R("sprite_add_from_surface", {made, 4321, 0, 0, 8, 8, 0, 0}); // no surface: nothing
    EXPECT_EQ(sprite->m_numFrames, 2);

    // An address gives its index at once; the sprite stays empty until the image arrives.
    std::vector<RValue> url{Text("http://127.0.0.1:1/missing.png")};
    for (double v : {1.0, 0.0, 0.0, 0.0, 0.0})
        url.push_back(N(v));
    const double downloading = Real("sprite_add", std::move(url));
    // The sprite takes the last place in the table before anything has arrived. Code that gets
    // such an index must cope with a sprite that exists and has 0 frames.
    EXPECT_EQ(downloading, double(Sprite_Count() - 1));
    EXPECT_EQ(R("sprite_exists", {downloading}), 1.0);
    EXPECT_EQ(R("sprite_get_number", {downloading}), 0.0);
}

TEST_F(SpriteResourceBuiltinsTest, DeletingASpriteInstancesShowKeepsTheGameRunning)
{
    StartGame();
    EXPECT_EQ(R("sprite_delete", {kSprFrames}), 1.0);
    // A second deletion finds nothing and answers -1, so deleting twice does no harm to the table.
    EXPECT_EQ(R("sprite_delete", {kSprFrames}), -1.0);
    EXPECT_EQ(R("sprite_exists", {kSprFrames}), 0.0);
    EXPECT_EQ(Sprite_Find("spr_frames"), -1);
    // The instances in the room were set up with the deleted sprite, or with it as their mask.
    // Running whole frames takes them through the frame's work while that sprite is gone.
    for (int i = 0; i < 3; i++)
        Run_Frame();
    EXPECT_EQ(g_RunState, 1);
    // Changes to the deleted sprite do nothing.
    R("sprite_set_offset", {kSprFrames, 1, 1});
    R("sprite_set_bbox", {kSprFrames, 1, 1, 2, 2});
    // The old index now behaves like one that never existed: duplicating it gives -1, as it does
    // for 99 in the tests above.
    EXPECT_EQ(R("sprite_duplicate", {kSprFrames}), -1.0);
}

TEST_F(SpriteResourceBuiltinsTest, NineSliceSettingsAttachAndDetach)
{
    StartGame();
    RValue first = Call("sprite_get_nineslice", Args({kSprQuad}));
    ASSERT_EQ(RValue_Kind(first), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(first.obj, Sprite_Get(kSprQuad)->m_nineSlice);
    RValue again = Call("sprite_get_nineslice", Args({kSprQuad}));
    // Asking again gives the same object, so a change made through one result is seen through the
    // other.
    EXPECT_EQ(again.obj, first.obj);
    RValue_Free(&again);
    RValue_Free(&first);

    // sprite_set_nineslice answers -1 when it succeeds as well as when it refuses, so the result
    // says nothing. The checks look at m_nineSlice and the console instead. A second argument of
    // -1 detaches the settings.
    EXPECT_EQ(R("sprite_set_nineslice", {kSprQuad, -1}), -1.0);
    EXPECT_EQ(Sprite_Get(kSprQuad)->m_nineSlice, nullptr);

    RValue made = Call("sprite_nineslice_create", {});
    ASSERT_EQ(RValue_Kind(made), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(made.obj->m_objectKind, OBJECT_KIND_NINESLICE);
    std::vector<RValue> attach = Args({kSprFrames});
    // The argument list gets a copy of the value; made itself stays in use, since its object is
    // compared with the sprite's down to the end of the test.
    attach.push_back(made);
    EXPECT_EQ(Real("sprite_set_nineslice", std::move(attach)), -1.0);
    EXPECT_EQ(Sprite_Get(kSprFrames)->m_nineSlice, made.obj);

    CCaptureConsole console(g_DebugConsole);
    std::vector<RValue> text = Args({kSprFrames});
    // The text "-1" is not taken for the number -1: it is refused and detaches nothing. The number
    // 0 below is refused in the same way.
    text.push_back(Text("-1"));
    EXPECT_EQ(Real("sprite_set_nineslice", std::move(text)), -1.0);
    EXPECT_EQ(R("sprite_set_nineslice", {kSprFrames, 0}), -1.0);
    EXPECT_EQ(R("sprite_get_nineslice", {99}), -1.0);
    // The second argument is valid here, so the line on the console is about the missing sprite.
    EXPECT_EQ(R("sprite_set_nineslice", {99, -1}), -1.0);
    const std::string invalid = "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n";
    // Four lines in the order of the calls: two refused arguments, then the missing sprite once
    // for the getter and once for the setter. The calls that attach or detach successfully write
    // nothing.
    EXPECT_EQ(console.m_lines, (std::vector<std::string>{invalid, invalid, "Sprite id 99 not found\n",
                                                         "Sprite id 99 not found\n"}));
    EXPECT_EQ(Sprite_Get(kSprFrames)->m_nineSlice, made.obj); // still attached
}

} // namespace
