// Sequence elements drawn with their layer: where the element places the sequence, which
// sprite frame a graphic track shows at a head, nested sequences at their local time, the
// track colour, clip masks through the stencil buffer, and text boxes cut to their frame.
// Sequences come from the data file; elements from layer_sequence_create, held at a head
// (speed scale 0) and evaluated by the step's sequence pass before the layers draw.
#include "font_fixture.h"
#include "sprite_fixture.h"

#include "draw/draw_state.h"
#include "draw/room_draw.h"
#include "draw/text_layout.h"
#include "room/instance.h"
#include "runtime/run_state.h"
#include "sequence/sequence_lifecycle.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSceneWidth = 160, kSceneHeight = 100;

// A parameter sub-track of that kind with one value (or two channels) over the whole sequence.
constexpr int32_t kPosition = 14, kImageSpeed = 17, kImageIndex = 18, kFrameSize = 20;
SSequenceTrack Param(int32_t kind, const char* name, float a, float b = 0.0f)
{
    return {.type = "RealTrack",
            .name = name,
            .subType = kind,
            .keyframes = {{.frame = 0, .length = 60, .keys = {{.channel = 0, .real = a}, {.channel = 1, .real = b}}}}};
}

SSequenceTrack Graphic(int32_t sprite, std::vector<SSequenceTrack> params = {}, float frame = 0, float length = 60)
{
    return {.type = "GraphicTrack",
            .name = "g",
            .subTracks = std::move(params),
            .keyframes = {{.frame = frame, .length = length, .keys = {{.value = sprite}}}}};
}

// Places a sequence element and draws the layers with its instance evaluated at the head.
template <class Base> class SequenceScene : public Base
{
  protected:
    static void AddRoom(TestGame& game)
    {
        game.Header().windowWidth = kSceneWidth;
        game.Header().windowHeight = kSceneHeight;
        game.Room("r0", {}, {.width = kSceneWidth, .height = kSceneHeight, .layers = {{.name = "Seqs", .depth = 0}}});
    }
    static double Place(const char* sequence, double x, double y)
    {
        const double id = Base::Real("layer_sequence_create", {TestGame_String("Seqs"), Base::N(x), Base::N(y),
                                                               TestGame_String(sequence)});
        Base::Do("layer_sequence_speedscale", {Base::N(id), Base::N(0)});
        return id;
    }
    static void DrawAt(std::initializer_list<double> elements, double head)
    {
        for (const double id : elements)
            Base::Do("layer_sequence_headpos", {Base::N(id), Base::N(head)});
        Sequence_UpdateAll();
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 7);
        Room_DrawLayers({0, 0, float(kSceneWidth), float(kSceneHeight)});
    }
};

// Object 0 "o_quad" shows the quadrants. Sprites 0-5 of the sprite fixture, then 6 "spr_fps"
// (its four colour frames at 15 frames a second) and 7 "spr_own", whose own sequence shows
// frame 2 (blue) for its first 2 frames only, and 8 "spr_half", red in its top four rows and
// clear below.
class SequenceDrawTest : public SequenceScene<SpriteDrawTest>
{
  protected:
    void StartWith(std::vector<SSequence> sequences, const char* script = nullptr)
    {
        TestGame game = SpriteGame();
        if (script != nullptr) game.Script("scr_step", script);
        game.Object("o_quad", {}, {.sprite = kSprQuad});
        game.Sprite({.name = "spr_fps", .width = 8, .height = 8, .frames = {1, 2, 3, 4}, .layoutVersion = 1,
                     .playbackSpeed = 15});
        SSequenceTrack frames{.type = "SpriteFramesTrack",
                              .name = "frames",
                              .keyframes = {{.frame = 0, .length = 2, .keys = {{.value = 2}}}}};
        game.Sprite({.name = "spr_own", .width = 8, .height = 8, .frames = {1, 2, 3, 4}, .layoutVersion = 2,
                     .sequence = SSequence{.length = 10, .tracks = {frames}}});
        game.PageEntry({16, 4, 8, 8, 0, 0, 8, 8, 8, 8, 0});
        game.Sprite({.name = "spr_half", .width = 8, .height = 8, .frames = {5}});
        for (SSequence& s : sequences)
            game.Sequence(std::move(s));
        AddRoom(game);
        StartAndClear(game);
    }
};

TEST_F(SequenceDrawTest, TheElementPlacesTheSequenceOriginAndScalesIt)
{
    // The red frame at (10, 10) and the quadrants with their origin (8, 8) at (20, 10), the
    // element doubling x; a parameter track before them takes no node.
    StartWith({{.name = "placed",
                .xorigin = 10,
                .yorigin = 10,
                .tracks = {Param(0, "x", 1), Graphic(kSprQuad, {Param(kPosition, "position", 20, 10)}),
                           Graphic(kSprFrames, {Param(kPosition, "position", 10, 10)})}}});
    const double id = Place("placed", 100, 50);
    Do("layer_sequence_xscale", {N(id), N(2)});
    DrawAt({id}, 0);
    const struct
    {
        int x, y;
        uint32_t colour;
    } pixels[] = {
        {100, 50, kRed},    {99, 50, kBlack}, {100, 49, kBlack}, {103, 57, kRed},    {100, 58, kBlack},
        {120, 50, kYellow}, {119, 50, kBlue}, {120, 49, kGreen}, {135, 57, kYellow}, {136, 50, kBlack},
        {120, 58, kBlack},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(Pixel(p.x, p.y), p.colour) << PrintPixel(p.x, p.y);
}

// Game code's view: a sequence built from the constructors and the objects' properties plays,
// and a method in its "event_step" moves the drawn sprite through its node.
TEST_F(SequenceDrawTest, ASequenceBuiltByScriptDrawsAndItsStepScriptMovesIt)
{
    // self.activeTracks[0].posx = 50 (self: the sequence instance)
    StartWith({}, "push.i 0\npush.v self.activeTracks[]\npush.d 50\nconv.d.v\npop.v.v stacktop.posx\nexit.i\n");
    const auto set = [](const RValue& object, const char* name, RValue value) {
        Variable_SetValue(object.obj, Variable_FindOrAdd(name), kWholeValueIndex, &value);
        RValue_Free(&value);
    };
    const auto one = [](const RValue& object) {
        RefDynamicArrayOfRValue* array = Array_Create();
        array->Resize(1);
        *array->Element(0) = object;
        RValue value = RValue_MakeArray(array);
        array->DecRef();
        return value;
    };
    RValue sequence = Call("sequence_create", {});
    RValue track = Call("sequence_track_new", {N(1)});
    RValue keyframe = Call("sequence_keyframe_new", {N(1)});
    RValue data = Call("sequence_keyframedata_new", {N(1)});
    set(data, "spriteIndex", N(kSprFrames));
    set(keyframe, "length", N(60));
    set(keyframe, "channels", one(data));
    set(track, "keyframes", one(keyframe));
    set(sequence, "length", N(60));
    set(sequence, "tracks", one(track));
    const double id = Real("layer_sequence_create", {TestGame_String("Seqs"), N(20), N(10), sequence});
    Do("layer_sequence_speedscale", {N(id), N(0)});
    DrawAt({id}, 0);
    EXPECT_EQ(Pixel(22, 12), kRed);
    EXPECT_EQ(Pixel(72, 12), kBlack);

    RValue instance = Call("layer_sequence_get_instance", {N(id)});
    RValue node = RValue_MakeUndefined();
    Variable_GetValue(instance.obj, Variable_FindOrAdd("activeTracks"), 0, &node, false, false);
    ASSERT_EQ(RValue_Kind(node), VALUE_OBJECT);
    RValue sprite = RValue_MakeUndefined();
    Variable_GetValue(node.obj, Variable_FindOrAdd("spriteIndex"), kWholeValueIndex, &sprite, false, false);
    EXPECT_EQ(sprite.real, kSprFrames);

    const double script = Real("asset_get_index", {TestGame_String("scr_step")});
    set(sequence, "event_step", Call("method", {RValue_MakeUndefined(), N(script)}));
    Sequence_UpdateAll();
    SequenceManager_PerformRoomEvent(g_Run.currentRoom, 3, 0);
    VertexBuilder_Flush();
    GR_D3D_Clear(kBlack, 1.0f, 7);
    Room_DrawLayers({0, 0, float(kSceneWidth), float(kSceneHeight)});
    EXPECT_EQ(Pixel(72, 12), kRed);
    EXPECT_EQ(Pixel(22, 12), kBlack);
}

TEST_F(SequenceDrawTest, ATurnedElementScalesBeforeItTurnsAsASpriteDoes)
{
    StartWith({{.name = "quad", .length = 60, .tracks = {Graphic(kSprQuad)}}});
    const double id = Place("quad", 60, 50);
    Do("layer_sequence_xscale", {N(id), N(2)});
    Do("layer_sequence_angle", {N(id), N(90)});
    DrawAt({id}, 0);
    std::vector<uint32_t> element;
    for (int y = 26; y < 76; y += 3)
        for (int x = 36; x < 86; x += 3)
            element.push_back(Pixel(x, y));
    GR_D3D_Clear(kBlack, 1.0f, 7);
    Do("draw_sprite_ext", {N(kSprQuad), N(0), N(60), N(50), N(2), N(1), N(90), N(0xFFFFFF), N(1)});
    std::vector<uint32_t> sprite;
    for (int y = 26; y < 76; y += 3)
        for (int x = 36; x < 86; x += 3)
            sprite.push_back(Pixel(x, y));
    EXPECT_EQ(element, sprite);
    EXPECT_NE(Pixel(62, 64), kBlack) << "twice as long along the turned x axis";
    EXPECT_EQ(Pixel(70, 50), kBlack) << "and no wider across it";
}

TEST_F(SequenceDrawTest, GraphicTracksShowTheFrameOfTheSpriteTime)
{
    StartWith({{.name = "fps", .playbackSpeed = 30, .length = 60, .tracks = {Graphic(6)}},
               {.name = "late", .length = 60, .tracks = {Graphic(kSprFrames, {}, 50, 10)}},
               {.name = "early", .length = 60, .tracks = {Graphic(kSprFrames, {}, 40, 10)}},
               {.name = "own", .length = 60, .tracks = {Graphic(7)}},
               {.name = "index", .length = 60, .tracks = {Graphic(6, {Param(kImageIndex, "image_index", 2.7f)})}},
               {.name = "high", .length = 60, .tracks = {Graphic(6, {Param(kImageIndex, "image_index", 9)})}},
               {.name = "fast", .length = 60, .tracks = {Graphic(6, {Param(kImageSpeed, "image_speed", 2)})}}});
    const double fps = Place("fps", 0, 0), late = Place("late", 20, 0), early = Place("early", 40, 0),
                 own = Place("own", 60, 0), index = Place("index", 80, 0), high = Place("high", 100, 0),
                 fast = Place("fast", 120, 0);
    const struct
    {
        double head;
        uint32_t fps, late, early, own, fast;
    } cases[] = {
        // 15 sprite frames a second in a sequence of 30: half a sprite frame per frame; an
        // image speed of 2 makes it a whole one.
        {0, kRed, kBlack, kBlack, kBlue, kRed},
        {1, kRed, kBlack, kBlack, kBlue, kGreen},
        {10, kGreen, kBlack, kBlack, kBlack, kBlue}, // the sprite's own sequence has no key at 10
        {20, kBlue, kBlack, kBlack, kBlack, kRed},
        {30, kWhite, kBlack, kBlack, kBlack, kBlue},
        {42, kGreen, kBlack, kBlue, kBlack, kBlue}, // a sprite of 30 a second: frame 2 of its key
        {50, kGreen, kRed, kBlack, kBlack, kBlue},  // a key's end is not in it
        {60, kBlue, kBlue, kBlack, kBlack, kRed},   // the last key ends at the length: still drawn at it
    };
    for (const auto& c : cases) {
        DrawAt({fps, late, early, own, index, high, fast}, c.head);
        EXPECT_EQ(Pixel(2, 2), c.fps) << "fps at " << c.head;
        EXPECT_EQ(Pixel(22, 2), c.late) << "late at " << c.head;
        EXPECT_EQ(Pixel(42, 2), c.early) << "early at " << c.head;
        EXPECT_EQ(Pixel(62, 2), c.own) << "own at " << c.head;
        EXPECT_EQ(Pixel(122, 2), c.fast) << "fast at " << c.head;
        // An image index holds its frame, whole and inside the sprite, at every head.
        EXPECT_EQ(Pixel(82, 2), kBlue) << "index at " << c.head;
        EXPECT_EQ(Pixel(102, 2), kWhite) << "high at " << c.head;
    }
}

TEST_F(SequenceDrawTest, NestedSequencesDrawAtTheirLocalTime)
{
    // The inner sequence shows the quadrants only at its frame 19; the outer one plays it
    // from frame 10 for 20 frames.
    SSequenceTrack nested{.type = "SequenceTrack",
                          .name = "inner",
                          .keyframes = {{.frame = 10, .length = 20, .keys = {{.value = 1}}}}};
    StartWith({{.name = "outer", .length = 60, .tracks = {nested}},
               {.name = "inner", .length = 30, .tracks = {Graphic(kSprQuad, {}, 19, 1)}}});
    const double id = Place("outer", 40, 40);
    const struct
    {
        double head;
        uint32_t colour;
    } cases[] = {{28, kBlack}, {29, kYellow}, {29.5, kYellow}, {30, kBlack}, {9, kBlack}};
    for (const auto& c : cases) {
        DrawAt({id}, c.head);
        EXPECT_EQ(Pixel(40, 40), c.colour) << "head " << c.head;
    }
}

TEST_F(SequenceDrawTest, ASequenceThatNestsItselfDrawsItsOwnTracksOnce)
{
    SSequenceTrack self{.type = "SequenceTrack",
                        .name = "self",
                        .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
    StartWith({{.name = "self", .length = 60, .tracks = {self, Graphic(kSprFrames)}}});
    const double id = Place("self", 0, 0);
    DrawAt({id}, 0);
    EXPECT_EQ(Pixel(2, 2), kRed);
    EXPECT_EQ(Pixel(9, 2), kBlack);
}

TEST_F(SequenceDrawTest, DrivenInstancesDrawWithTheSequenceAtTheirOwnPlace)
{
    SSequenceTrack driven{.type = "InstanceTrack",
                          .name = "quad",
                          .subTracks = {Param(kPosition, "position", 10, 5)},
                          .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
    StartWith({{.name = "driven", .length = 60, .tracks = {driven}}});
    const double id = Place("driven", 40, 30);
    DrawAt({id}, 0);
    // The quadrants' origin at the instance's place, (40, 30) + (10, 5).
    EXPECT_EQ(Pixel(50, 35), kYellow);
    EXPECT_EQ(Pixel(49, 34), kRed);
    EXPECT_EQ(Pixel(42, 27), kRed);
    EXPECT_EQ(Pixel(41, 26), kBlack);
    // Hidden, it draws nowhere.
    RValue found = Call("instance_find", {N(0), N(0)});
    CInstance* instance = Instance_Find(RValue_ToInt32(&found));
    ASSERT_NE(instance, nullptr);
    instance->m_instanceFlags &= ~INSTF_VISIBLE;
    VertexBuilder_Flush();
    GR_D3D_Clear(kBlack, 1.0f, 7);
    Room_DrawLayers({0, 0, float(kSceneWidth), float(kSceneHeight)});
    EXPECT_EQ(Pixel(50, 35), kBlack);
}

TEST_F(SequenceDrawTest, TrackColourMultipliesTheElementBlend)
{
    SSequenceTrack multiply{.type = "ColourTrack",
                            .name = "blend_multiply",
                            .subType = 10,
                            .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = int32_t(0xFF000080)}}}}};
    StartWith({{.name = "tinted", .length = 60, .tracks = {Graphic(kSprFrames, {multiply})}}});
    const double id = Place("tinted", 0, 0);
    DrawAt({id}, 0);
    EXPECT_EQ(Pixel(2, 2), 0xFF000080u);
}

TEST_F(SequenceDrawTest, ClipMasksShowTheSubjectOnlyWhereTheMaskDrew)
{
    // The masks are at (8, 0): the first is clear in its lower half; the first subject puts
    // the quadrants' green, the second their red, over the mask. The first clip is drawn
    // first (tracks load front first).
    constexpr int32_t kSprHalf = 8;
    const auto clip = [](int32_t mask, float subjectX, float subjectY) {
        return SSequenceTrack{
            .type = "ClipMaskTrack",
            .name = "clip",
            .subTracks = {{.type = "ClipMask_Subject",
                           .name = "subject",
                           .subTracks = {Graphic(kSprQuad, {Param(kPosition, "position", subjectX, subjectY)})}},
                          {.type = "ClipMask_Mask",
                           .name = "mask",
                           .subTracks = {Graphic(mask, {Param(kPosition, "position", 8, 0)})}}}};
    };
    StartWith({{.name = "once", .length = 60, .tracks = {clip(kSprHalf, 8, 8)}},
               {.name = "twice", .length = 60, .tracks = {clip(kSprFrames, 16, 8), clip(kSprFrames, 8, 8)}}});
    const double once = Place("once", 40, 20), twice = Place("twice", 40, 60);
    DrawAt({once, twice}, 0);
    const struct
    {
        int x, y;
        uint32_t colour;
    } pixels[] = {
        {48, 20, kGreen}, {55, 23, kGreen}, {55, 24, kBlack}, {47, 20, kBlack}, {56, 20, kBlack},
        {48, 60, kRed},   {55, 67, kRed},   {47, 60, kBlack}, {56, 60, kBlack}, {48, 68, kBlack},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
    // Drawn again, the stencil is as it was before.
    DrawAt({once, twice}, 0);
    EXPECT_EQ(Pixel(48, 20), kGreen);
    EXPECT_EQ(Pixel(48, 60), kRed);
}

// Text tracks with the page font of the font fixture (H: 8 wide, line height 12).
class SequenceTextTest : public SequenceScene<FontTest>
{
  protected:
    void StartWith(bool wrap)
    {
        TestGame game = FontGame();
        SSequenceTrack text{
            .type = "TextTrack",
            .name = "text",
            .subTracks = {Param(kFrameSize, "frameSize", 100, 20)},
            .keyframes = {{.frame = 0,
                           .length = 60,
                           .keys = {{.text = "HHHHHHHHHHHHHHHH", .wrap = wrap ? 1 : 0, .font = 0}}}}};
        game.Sequence({.name = "text", .length = 60, .tracks = {text}});
        AddRoom(game);
        StartAndClear(game);
    }
    static int FirstLitRow(int x)
    {
        for (int y = 0; y < kSceneHeight; y++)
            if (Pixel(x, y) == kOpaqueWhite) return y;
        return -1;
    }
};

TEST_F(SequenceTextTest, WrappedTextWiderThanItsFrameIsCutToTheFrame)
{
    for (const bool wrap : {true, false}) {
        StartWith(wrap);
        GR_Text_SetFont(-1);
        GR_Draw_SetColour(0x00FF00);
        GR_Draw_SetAlpha(0.5f);
        const uint32_t colour = g_DrawColour;
        const float alpha = GR_Draw_GetAlpha();
        const double id = Place("text", 10, 10);
        DrawAt({id}, 0);
        const int row = FirstLitRow(12);
        ASSERT_GE(row, 10) << wrap;
        // The 13th H covers 96-101: the frame ends after 100.
        EXPECT_EQ(Pixel(10 + 100, row), kOpaqueWhite) << wrap;
        EXPECT_EQ(Pixel(10 + 101, row), wrap ? kOpaqueBlack : kOpaqueWhite) << wrap;
        EXPECT_EQ(Pixel(10 + 104, row), wrap ? kOpaqueBlack : kOpaqueWhite) << wrap;
        // The line's glyphs are 10 high from row 22 (12 below the frame's top): the frame
        // ends after row 30.
        EXPECT_EQ(row, 22) << wrap;
        EXPECT_EQ(Pixel(10 + 100, 30), kOpaqueWhite) << wrap;
        EXPECT_EQ(Pixel(10 + 100, 31), wrap ? kOpaqueBlack : kOpaqueWhite) << wrap;
        EXPECT_EQ(GR_Text_GetFont(), -1);
        EXPECT_EQ(g_DrawColour, colour);
        EXPECT_EQ(GR_Draw_GetAlpha(), alpha);
        TearDown();
    }
}

} // namespace
