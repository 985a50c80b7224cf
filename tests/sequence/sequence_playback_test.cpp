// Playing sequences: games from the writer run frame by frame in this process, with a
// sequence element on a room layer; the heads, the messages and moments the scripts print,
// the event scripts' place in the step, and the instances, sounds and nested sequences the
// tracks drive.
#include "../audio/session_bus.h"
#include "../runtime/running_game.h"

#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "audio/audio_lifecycle.h"
#include "draw/sprite.h"
#include "gamewriter/audio_writer.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/track_path.h"
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// show_debug_message(value) of code that pushes one value.
std::string PrintPushed(const std::string& push)
{
    // The pushed code must leave exactly one variable-typed value on the stack. The call takes it
    // as its single argument, and popz.v drops the call's result, so the stack is level again and
    // several of these snippets can be strung together in one script.
    return push + "call.i show_debug_message 1\npopz.v\n";
}

// show_debug_message(event_data[? key]).
std::string PrintEventData(const std::string& key)
{
    // Arguments are pushed last to first, so the key goes on before the map. The key needs
    // conv.s.v because call arguments are variables, while event_data is already pushed as one.
    // The lookup result stays on the stack as the single value PrintPushed wants.
    return PrintPushed("push.s \"" + key +
                       "\"\nconv.s.v\npush.v builtin.event_data\ncall.i ds_map_find_value 2\n");
}

// The sound a voice plays; -1 for a voice that is gone.
int32_t SoundOf(int32_t voice)
{
    const CNoise* noise = Audio_FindVoice(voice);
    return noise != nullptr ? noise->m_soundIndex : -1;
}

// All the texts share one key of one keyframe, so they are crossed together and delivered one
// after the other in list order.
SSequenceKeyframe Message(float frame, std::vector<std::string> messages)
{
    return {.frame = frame, .length = 1, .keys = {{.messages = std::move(messages)}}};
}

// The key's text is the name of a script the test has added to the game, not code.
SSequenceKeyframe Moment(float frame, std::string script)
{
    return {.frame = frame, .length = 1, .keys = {{.text = std::move(script)}}};
}

// A room "r" whose layer "Seq" (x offset `xoffset`) holds one element of sequence 0.
SRoomOptions SequenceRoom(SLayerAsset element, float xoffset = 0.0f)
{
    // The element is a copy and its index is overwritten, so callers choose its place and starting
    // head but not its sequence. A test that wants another sequence adds a second element to
    // layers[0], which is "Seq".
    element.index = 0;
    SRoomLayer layer{.name = "Seq", .depth = 0, .type = ELayerType::Assets};
    layer.x = xoffset;
    layer.sequences = {element};
    return {.layers = {layer, {.name = "Instances", .depth = 10}}};
}

// Holds one running game at a time. The helpers read the global room of that game, so they work
// between Run and the reset of m_game, and the pointers they return must not be used after that
// reset.
class SequencePlaybackTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The game goes before the sprites its room may still be showing. The reset does nothing
        // when the test has already ended its last game.
        m_game.reset();
        Sprite_FreeAll();
    }

    void Run(const TestGame& game)
    {
        // The new game is built before the assignment destroys the old one, so a test that runs
        // several games must reset m_game between them. Otherwise two games would overlap on the
        // same globals.
        m_game = std::make_unique<CRunningGame>(game);
        // ASSERT_TRUE returns from the function it stands in, so a failed load ends Run and not
        // the test body that called it.
        ASSERT_TRUE(m_game->m_loaded);
    }
    // The instance of the room's first sequence element.
    static CSequenceInstance* Playing()
    {
        // Goes from the room to the element's id, to the element, to its instance index, to the
        // instance, afresh on each call, and gives null where a link is missing. With two sequence
        // elements in the room, the second is never looked at.
        CRoom* room = g_Run.currentRoom;
        if (room == nullptr || room->m_sequenceElementIds.empty()) return nullptr;
        auto* element = static_cast<CLayerSequenceElement*>(
            Layer_FindElement(room, room->m_sequenceElementIds[0], nullptr));
        return element != nullptr ? g_SequenceManager.GetInstance(element->m_instanceIndex) : nullptr;
    }
    // Unlike Playing, this checks nothing: there must be a current room with at least one sequence
    // element.
    static int32_t ElementId() { return g_Run.currentRoom->m_sequenceElementIds[0]; }
    // The instances of an object, in the room's order.
    static std::vector<CInstance*> InstancesOf(int32_t object)
    {
        // Walks the room's active list. Visibility is not looked at, so instances that a track has
        // hidden are counted too.
        std::vector<CInstance*> found;
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i->m_objectIndex == object) found.push_back(i);
        return found;
    }
    std::vector<std::string> Lines() const { return m_game->Lines(); }
    // Runs one step of a game whose sequence drives one instance of object "driven" through
    // an instance track with these sub-tracks; that instance, or null.
    CInstance* DriveOne(std::vector<SSequenceTrack> subTracks)
    {
        // Objects are numbered in the order they are added, so "driven" is 1. That is the value in
        // the instance track's key and the index given to InstancesOf below.
        TestGame game;
        game.Object("o");
        game.Object("driven");
        SSequenceTrack track{.type = "InstanceTrack",
                             .subTracks = std::move(subTracks),
                             .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = 1}}}}};
        // With playbackSpeedType 1 the speed counts frames per step, so one step moves the head
        // from 0 to 1. Without it the speed is frames per second, and 30 moves the head by 0.5 a
        // step.
        game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
        game.Room("r", {{"o"}}, SequenceRoom({}));
        Run(game);
        m_game->Frames(1);
        const std::vector<CInstance*> driven = InstancesOf(1);
        // Two or more instances also give null, so a track that made its instance twice fails the
        // caller's null check. The room owns the instance, so it is gone once m_game is reset.
        return driven.size() == 1 ? driven[0] : nullptr;
    }

    std::unique_ptr<CRunningGame> m_game;
};

// Each case starts the head at a given frame, runs some steps and compares the head, its direction
// and the printed messages. A message counts as crossed when the head passes its frame, even if no
// step lands on it: 0.2 lies inside the first half-frame step from 0 to 0.5.
TEST_F(SequencePlaybackTest, TheHeadMovesByThePlaybackModeAndCrossedKeyframesArriveOnce)
{
    // Each handler prints the message it got.
    const std::string handler = PrintEventData("message");
    struct SCase
    {
        const char* name;
        int32_t loopmode;
        float start;
        float speed; // frames per second at 60 steps a second
        int frames;
        float head;
        float direction;
        std::vector<std::string> lines;
    };
    // In the loop case 59.5 + 1 = 60.5, which wraps to 0.5, so 59.8, 60 and then 0.2 are crossed
    // in one step. In ping-pong the same 60.5 is folded back to 59.5 and 59.8 is crossed twice, up
    // and down. The 125-step case shows that five steps spent at the end deliver nothing more.
    const SCase cases[] = {
        // +0.5 a step: the step that reaches 60 clamps, finishes and still delivers "end".
        {"one-shot", 0, 0.0f, 30.0f, 120, 60.0f, 1.0f, {"at 0.2", "at 59.8", "end"}},
        {"one-shot after the end", 0, 0.0f, 30.0f, 125, 60.0f, 1.0f, {"at 0.2", "at 59.8", "end"}},
        {"loop", 1, 59.5f, 60.0f, 1, 0.5f, 1.0f, {"at 59.8", "end", "at 0.2"}},
        {"ping-pong", 2, 59.5f, 60.0f, 1, 59.5f, -1.0f, {"at 59.8", "end", "at 59.8"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestGame game;
        // Messages arrive in event 76 of Other. The handler sits on an ordinary instance that has
        // no link to the sequence, so delivery is to the room's instances at large.
        game.Object("o", {{EEvent::Other, 76, handler}});
        game.Sequence(
            {.loopmode = c.loopmode,
             .playbackSpeed = c.speed,
             .length = 60,
             .messages = {Message(0.2f, {"at 0.2"}), Message(59.8f, {"at 59.8"}), Message(60, {"end"})}});
        game.Room("r", {{"o"}}, SequenceRoom({.frame = c.start}));
        Run(game);
        m_game->Frames(c.frames);
        // A one-shot that has finished keeps its instance on the layer, so this must hold after
        // the end as well.
        ASSERT_NE(Playing(), nullptr);
        EXPECT_FLOAT_EQ(Playing()->m_headPosition, c.head);
        EXPECT_EQ(Playing()->m_headDirection, c.direction);
        EXPECT_EQ(Playing()->m_finished, c.loopmode == 0);
        std::vector<std::string> lines = Lines();
        EXPECT_EQ(lines, c.lines);
        m_game.reset();
    }
}

TEST_F(SequencePlaybackTest, EventScriptsRunAroundTheStepEventsAndNotWhilePaused)
{
    auto print = [](const char* text) { return TestPrint(text); };
    TestGame game;
    game.Script("scr_begin", print("seq begin"))
        .Script("scr_step", print("seq step"))
        .Script("scr_end", print("seq end"))
        .Script("scr_clean", print("seq clean"))
        .Script("scr_moment", print("moment"));
    game.Object("o", {{EEvent::Step, 1, print("obj begin")},
                      {EEvent::Step, 0, print("obj step")},
                      {EEvent::Step, 2, print("obj end")},
                      {EEvent::Other, 76, print("obj message")}});
    // Each binding pairs an event index with a script. The output expected below ties 4 to the
    // begin step, 3 to the step, 5 to the end step and 2 to the clean-up. The message and the
    // moment share frame 0.5, so the one step from 0 to 1 crosses both.
    game.Sequence({.loopmode = 1,
                   .playbackSpeed = 1,
                   .playbackSpeedType = 1,
                   .length = 60,
                   .messages = {Message(0.5f, {"m"})},
                   .bindings = {{4, "scr_begin"}, {3, "scr_step"}, {5, "scr_end"}, {2, "scr_clean"}},
                   .moments = {Moment(0.5f, "scr_moment")}});
    game.Room("r", {{"o"}}, SequenceRoom({}));
    Run(game);
    m_game->Frames(1);
    // Each event script runs just before the objects' event of the same stage. The head moves
    // between the begin step and the step, which is why the message and the moment stand there,
    // the message first.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"seq begin", "obj begin", "obj message", "moment",
                                                 "seq step", "obj step", "seq end", "obj end"}));

    m_game->ClearOutput();
    Playing()->Pause();
    m_game->Frames(2);
    // Two steps give the objects' three events twice and nothing from the sequence: no event
    // script, no message and no moment.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"obj begin", "obj step", "obj end", "obj begin", "obj step",
                                                 "obj end"}));
    // The first step brought the head to 1, and the two paused steps added nothing to it.
    const float paused = Playing()->m_headPosition;
    EXPECT_FLOAT_EQ(paused, 1.0f);

    // The game's end tears the room down: the clean-up script runs, paused or not.
    m_game->ClearOutput();
    Run_GameEnd();
    // The test has just run the game's end itself, so the game is marked as ended.
    m_game->m_ended = true;
    EXPECT_EQ(Lines(), (std::vector<std::string>{"seq clean"}));
}

TEST_F(SequencePlaybackTest, MessagesReachTheSequenceScriptsFirstThenTheInstancesWithTheirEventData)
{
    // One delivery prints four lines from this: the word "handler", the event's type, the
    // element's id and the message. The expected list repeats that group for "a" and for "b".
    const std::string report = TestPrint("handler") + PrintEventData("event_type") +
                               PrintEventData("element_id") + PrintEventData("message");
    TestGame game;
    game.Script("scr_broadcast", TestPrint("sequence"))
        .Script("scr_moment", TestPrint("moment") + "push.d 1\nconv.d.v\npop.v.v self.moment_self\n");
    // Each delivery to "o" makes a listener of object "late".
    game.Object("o", {{EEvent::Other, 76, report + TestCall("instance_create_depth", {0, 0, 0, 1})},
                      {EEvent::Step, 0, PrintPushed("push.v builtin.event_data\n")}});
    // This is the second object added, so its index is 1, the last argument of the create call
    // above.
    game.Object("late", {{EEvent::Other, 76, TestPrint("late")}});
    game.Sequence({.playbackSpeed = 1,
                   .playbackSpeedType = 1,
                   .length = 60,
                   .messages = {Message(0.5f, {"a", "b"})},
                   .moments = {Moment(0.5f, "scr_moment")}});
    game.Room("r", {{"o"}}, SequenceRoom({}));
    Run(game);
    // No binding index names the broadcast script: scripts set it on the sequence.
    CSequence* sequence = g_SequenceManager.GetSequence(0);
    ASSERT_NE(sequence, nullptr);
    // The method can be bound only once the game is loaded, because the sequence object does not
    // exist before Run. The number leads to scr_broadcast, the first script added, as the
    // "sequence" lines in the expected output show.
    RValue method =
        TestGame_CallBuiltin("method", nullptr, {RValue_MakeUndefined(), RValue_MakeReal(100000)});
    sequence->AddRValue("event_broadcast_message", &method, 0);
    // One step crosses 0.5, so "a", "b" and the moment all fall into it before the objects' step
    // event. That event prints event_data itself, and the closing -1 shows the map is no longer
    // set once the deliveries are over.
    m_game->Frames(1);
    const std::string id = std::to_string(ElementId());
    // The instance made while "a" was delivered hears "b" only; the one made for "b" nothing.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"sequence", "handler", "sequence event", id, "a", "sequence",
                                        "handler", "sequence event", id, "b", "late", "moment", "-1"}));
    // The moment ran with the sequence instance as self.
    const RValue* marked = Playing()->FindValue("moment_self");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(RValue_ToReal(marked), 1.0);
}

// A track "position" under an instance track: keys (0, 0) at 0 and (60, 30) at 60, lerped.
SSequenceTrack PositionTrack(bool creation)
{
    // Channel 0 drives x and channel 1 drives y, so halfway, at head 30, the track gives (30, 15).
    // With creationOnly the value is applied when the instance is made and not on later steps.
    return {
        .type = "RealTrack",
        .name = "position",
        .subType = 14,
        .creationOnly = creation,
        .interpolation = 1,
        .keyframes = {
            {.frame = 0, .length = 1, .keys = {{.channel = 0, .real = 0}, {.channel = 1, .real = 0}}},
            {.frame = 60, .length = 1, .keys = {{.channel = 0, .real = 60}, {.channel = 1, .real = 30}}}}};
}

TEST_F(SequencePlaybackTest, InstanceTracksMakeMoveAndShowTheirInstances)
{
    for (bool creation : {false, true}) {
        SCOPED_TRACE(creation ? "creation track" : "plain track");
        TestGame game;
        game.Object("o");
        game.Object("driven");
        SSequenceTrack track{.type = "InstanceTrack",
                             .name = "driven",
                             .subTracks = {PositionTrack(creation)},
                             .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = 1}}}}};
        game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
        // From -1 the first step evaluates at 0 (a one-shot head clamps there), then 30 more.
        game.Room("r", {{"o"}}, SequenceRoom({.x = 100, .y = 50, .frame = -1}, 10.0f));
        Run(game);
        m_game->Frames(31);
        const std::vector<CInstance*> driven = InstancesOf(1);
        ASSERT_EQ(driven.size(), 1u);
        // The element's x of 100 plus the layer's offset of 10 gives 110, and the plain track adds
        // its 30 at head 30 to make 140. Vertically there is no layer offset: 50 + 15 = 65. The
        // creation track was applied at head 0, where it gives (0, 0), so the instance stays at
        // (110, 50).
        EXPECT_EQ(driven[0]->m_x, creation ? 110.0f : 140.0f);
        EXPECT_EQ(driven[0]->m_y, creation ? 50.0f : 65.0f);
        EXPECT_EQ(driven[0]->m_pSequenceInstance, Playing());
        m_game.reset();
    }

    // Keys at 0 and 60: at head 70 only the second key's instance shows.
    TestGame game;
    game.Object("o");
    game.Object("first");
    game.Object("second");
    SSequenceTrack track{.type = "InstanceTrack",
                         .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 1}}},
                                       {.frame = 60, .length = 40, .keys = {{.value = 2}}}}};
    game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
    game.Room("r", {{"o"}}, SequenceRoom({.frame = 69}));
    Run(game);
    m_game->Frames(1);
    // Both instances exist although the head went straight from 69 to 70 and never lay under the
    // first key. The one whose key is not under the head is hidden, yet still belongs to the
    // sequence.
    ASSERT_EQ(InstancesOf(1).size(), 1u);
    ASSERT_EQ(InstancesOf(2).size(), 1u);
    const CInstance* first = InstancesOf(1)[0];
    const CInstance* second = InstancesOf(2)[0];
    EXPECT_FALSE(first->m_instanceFlags & INSTF_VISIBLE);
    EXPECT_TRUE(first->m_instanceFlags & INSTF_IN_SEQUENCE);
    EXPECT_TRUE(second->m_instanceFlags & INSTF_VISIBLE);
    EXPECT_EQ(second->m_pSequenceInstance, Playing());
    // Reads the owner the way a script does, by name, to check that the variable yields the
    // sequence instance itself as an object reference.
    RValue owner =
        TestGame_CallBuiltin("variable_instance_get", nullptr,
                             {RValue_MakeReal(second->m_id), TestGame_String("sequence_instance")});
    EXPECT_EQ(RValue_Kind(owner), VALUE_OBJECT);
    EXPECT_EQ(owner.obj, Playing());

    // The element goes with the room: the instances the sequence made go with it.
    const int32_t firstId = first->m_id;
    // The id is saved beforehand because the pointer may be dangling after this call. The check
    // then accepts either outcome, an id that is no longer found or an instance that is found but
    // no longer live.
    g_SequenceManager.DestroyInstance(Playing());
    EXPECT_EQ(Instance_Find(firstId) != nullptr && Instance_Find(firstId)->IsLive(), false);
}

TEST_F(SequencePlaybackTest, ABlendTrackColoursTheDrivenInstance)
{
    struct SCase
    {
        uint32_t colour; // 0xAABBGGRR
        uint32_t blend;  // 0xBBGGRR
        float alpha;
    };
    // The top byte becomes the alpha and the lower three the blend: 0x80FF0000 gives 128 / 255,
    // about 0.502, and 0xFF0000, while 0xFF0000FF gives 1.0 and 0x0000FF.
    const SCase cases[] = {{0x80FF0000u, 0xFF0000u, 128.0f / 255.0f}, {0xFF0000FFu, 0x0000FFu, 1.0f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.colour);
        // The key holds a signed 32-bit value. Both colours have the top bit set and so do not fit
        // as positive numbers; the cast keeps their bits.
        SSequenceTrack blend{
            .type = "ColourTrack",
            .name = "blend_multiply",
            .subType = 10,
            .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = int32_t(c.colour)}}}}};
        const CInstance* driven = DriveOne({blend});
        ASSERT_NE(driven, nullptr);
        EXPECT_EQ(driven->m_imageBlend, c.blend);
        EXPECT_NEAR(driven->m_imageAlpha, c.alpha, 1e-6);
        m_game.reset();
    }
}

TEST_F(SequencePlaybackTest, APausedSequenceFollowsItsElementOnceWhenMoved)
{
    TestGame game;
    game.Object("o");
    game.Object("driven");
    SSequenceTrack track{.type = "InstanceTrack",
                         .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = 1}}}}};
    game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
    game.Room("r", {{"o"}}, SequenceRoom({.x = 10, .y = 20}));
    Run(game);
    m_game->Frames(1);
    ASSERT_EQ(InstancesOf(1).size(), 1u);
    CInstance* driven = InstancesOf(1)[0];
    EXPECT_EQ(driven->m_x, 0.0f) << "without a position track or a move the place is the instance's own";
    // Pausing drops the in-sequence flag at once, before any further step runs.
    Playing()->Pause();
    EXPECT_FALSE(driven->m_instanceFlags & INSTF_IN_SEQUENCE) << "pausing lets go";
    auto* element =
        static_cast<CLayerSequenceElement*>(Layer_FindElement(g_Run.currentRoom, ElementId(), nullptr));
    // Writing the field directly moves the element without marking it as changed, so the next step
    // must leave the instance where it is.
    element->m_x = 50.0f;
    m_game->Frames(1);
    EXPECT_EQ(driven->m_x, 0.0f) << "a paused sequence is not evaluated without the element's change flag";
    // The mark makes the next step evaluate the paused sequence a single time, which carries the
    // instance to the element's new x of 50. That step also clears the mark, so the steps after it
    // leave the instance alone again.
    element->m_overrides = 0x4000; // as the layer built-ins mark a move
    m_game->Frames(1);
    EXPECT_EQ(driven->m_x, 50.0f);
    EXPECT_EQ(element->m_overrides, 0u);
    EXPECT_FLOAT_EQ(Playing()->m_headPosition, 1.0f) << "the head stays";
}

TEST_F(SequencePlaybackTest, AMirroredTransformFlipsOneScaleOfTheDrivenInstance)
{
    struct SCase
    {
        float scalex, scaley;
        float xscale, yscale;
    };
    // With the angle equal to the node's rotation the y scale flips, else the x scale.
    const SCase cases[] = {{1, -1, 1, -1}, {-1, 1, -1, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.scalex);
        SSequenceTrack scale{
            .type = "RealTrack",
            .name = "scale",
            .subType = 15,
            .keyframes = {{.frame = 0,
                           .length = 100,
                           .keys = {{.channel = 0, .real = c.scalex}, {.channel = 1, .real = c.scaley}}}}};
        const CInstance* driven = DriveOne({scale});
        ASSERT_NE(driven, nullptr);
        EXPECT_FLOAT_EQ(driven->m_imageXScale, c.xscale);
        EXPECT_FLOAT_EQ(driven->m_imageYScale, c.yscale);
        m_game.reset();
    }
}

TEST_F(SequencePlaybackTest, AnImageSpeedTrackIntegratesFromItsGraphicKeyframe)
{
    TestGame game;
    game.Object("o");
    // The speed track covers frames 0 to 100, but its integral starts at frame 10, where the
    // graphic keyframe above it starts, and not at its own first key.
    SSequenceTrack speed{.type = "RealTrack",
                         .name = "image_speed",
                         .subType = 17,
                         .keyframes = {{.frame = 0, .length = 100, .keys = {{.real = 2}}}}};
    SSequenceTrack graphic{.type = "GraphicTrack",
                           .subTracks = {speed},
                           .keyframes = {{.frame = 10, .length = 50, .keys = {{.value = -1}}}}};
    game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {graphic}});
    game.Room("r", {{"o"}}, SequenceRoom({.frame = 19}));
    Run(game);
    m_game->Frames(1); // head 20
    // The node pointer is kept and read again five steps later, so this also relies on the
    // sequence reusing the node from step to step.
    const TrackEvalNode* node = Playing()->m_activeTracks;
    ASSERT_NE(node, nullptr);
    // Ten frames since the graphic key at 10, times a speed of 2, make 20. At head 25 it is
    // fifteen frames and so 30.
    EXPECT_FLOAT_EQ(node->m_imagePosition, 20.0f);
    EXPECT_FLOAT_EQ(node->m_imagespeed, 2.0f);
    m_game->Frames(5); // head 25
    EXPECT_FLOAT_EQ(node->m_imagePosition, 30.0f);
}

TEST_F(SequencePlaybackTest, AnOverrideAdoptsAnInstanceTheSequenceThenLetsGo)
{
    TestGame game;
    game.Object("o");
    game.Object("driven");
    SSequenceTrack track{.type = "InstanceTrack",
                         .subTracks = {PositionTrack(false)},
                         .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = 1}}}}};
    game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
    game.Room("r", {{"o", 5, 5}}, SequenceRoom({}));
    Run(game);
    m_game->Frames(1);
    ASSERT_EQ(InstancesOf(1).size(), 1u);
    // The id is kept rather than the pointer, since this instance is destroyed by the override
    // below.
    const int32_t made = InstancesOf(1)[0]->m_id;
    CSequenceInstance* playing = Playing();
    CSequence* sequence = g_SequenceManager.GetSequence(0);
    {
        // The sequence must be on the track path while its tracks are synced. The inner block
        // takes it off again before the next step runs.
        CTrackPathScope onPath(sequence);
        playing->SyncInstances(sequence->m_firstTrack, -3, TestGame::kFirstInstanceId, -1);
    }
    EXPECT_FALSE(Instance_Find(made) != nullptr && Instance_Find(made)->IsLive()) << "the made one goes";
    m_game->Frames(1); // head 2
    CInstance* adopted = Instance_Find(TestGame::kFirstInstanceId);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->m_pSequenceInstance, playing);
    // The position track now drives the room's own instance: at head 2 it gives (2, 1), which
    // replaces the (5, 5) the instance was placed at.
    EXPECT_EQ(adopted->m_x, 2.0f);
    EXPECT_EQ(adopted->m_y, 1.0f);
    g_SequenceManager.DestroyInstance(playing);
    // Destroying the sequence instance removes the instances it made itself, but an adopted one is
    // just released, with its flag and back pointer cleared.
    ASSERT_TRUE(adopted->IsLive()) << "an adopted instance stays";
    EXPECT_FALSE(adopted->m_instanceFlags & INSTF_IN_SEQUENCE);
    EXPECT_EQ(adopted->m_pSequenceInstance, nullptr);
}

TEST_F(SequencePlaybackTest, NestedSequencesPlayAtTheirOwnRate)
{
    TestGame game;
    game.Object("o");
    // This track does nothing of its own. It gives the nested node a child, and the child's
    // m_lastHead is where the inner head can be read.
    SSequenceTrack inner{.type = "GroupTrack", .name = "inner"};
    SSequenceTrack nested{.type = "SequenceTrack",
                          .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 1}}}}};
    game.Sequence({.playbackSpeed = 30, .length = 60, .tracks = {nested}});
    game.Sequence({.loopmode = 1, .playbackSpeed = 60, .length = 200, .tracks = {inner}});
    game.Room("r", {{"o"}}, SequenceRoom({}));
    Run(game);
    m_game->Frames(10); // the parent's head: 5
    const TrackEvalNode* node = Playing()->m_activeTracks;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_payload.nested.sequenceID, 1);
    ASSERT_NE(node->m_firstChild, nullptr);
    // The inner sequence moves 60 / 60 = 1 frame a step, so ten steps bring it to 10. Had it
    // followed the parent's head, this would be 5.
    EXPECT_FLOAT_EQ(node->m_firstChild->m_lastHead, 10.0f);
}

TEST_F(SequencePlaybackTest, AudioKeysPlayWhileTheirKeyframeIsUnderTheHead)
{
    TestGame game;
    game.Options().flags |= kOptionAudio;
    game.Sound({.name = "a", .data = Wave_Pcm16(1, 44100, std::vector<int16_t>(44100, 1000))});
    game.Sound({.name = "b", .data = Wave_Pcm16(1, 44100, std::vector<int16_t>(44100, 1000))});
    game.Object("o");
    SSequenceTrack audio{.type = "AudioTrack",
                         .keyframes = {{.frame = 0, .length = 30, .keys = {{.value = 0, .mode = 1}}},
                                       {.frame = 30, .length = 30, .keys = {{.value = 1, .mode = 1}}}}};
    game.Sequence({.playbackSpeed = 30, .length = 60, .tracks = {audio}});
    game.Room("r", {{"o"}}, SequenceRoom({.frame = 29}));
    Run(game);
    Audio_Init(); // as the game preparation does
    Audio_PrepareSounds();
    // The states sit in a table with gaps, so each slot is tested for use first. A state outlives
    // its voice and then holds -1, which is skipped here.
    auto voices = [] {
        std::vector<int32_t> playing;
        CSequenceInstance* instance = Playing();
        for (int i = 0; i < instance->m_audioStates.Capacity(); ++i)
            if (instance->m_audioStates.IsUsed(i) && instance->m_audioStates.ValueAt(i).voice != -1)
                playing.push_back(instance->m_audioStates.ValueAt(i).voice);
        return playing;
    };
    m_game->Frames(1); // head 29.5
    std::vector<int32_t> at29 = voices();
    ASSERT_EQ(at29.size(), 1u);
    EXPECT_EQ(SoundOf(at29[0]), 0);
    m_game->Frames(1); // head 30
    std::vector<int32_t> at30 = voices();
    ASSERT_EQ(at30.size(), 1u);
    EXPECT_EQ(SoundOf(at30[0]), 1);
    // The voice of the first key stops when the head leaves that key, in the same step that starts
    // the second one.
    EXPECT_FALSE(Audio_IsPlaying(at29[0]));
    // The one-shot head reaches 60 after 60 more steps: the voices stop, the emitters stay.
    m_game->Frames(60);
    EXPECT_TRUE(Playing()->m_finished);
    EXPECT_EQ(voices(), std::vector<int32_t>{});
    EXPECT_FALSE(Audio_IsPlaying(at30[0]));
    // The states remain in the table after the end, and each one in use must still name an emitter
    // that exists.
    for (int i = 0; i < Playing()->m_audioStates.Capacity(); ++i) {
        if (Playing()->m_audioStates.IsUsed(i)) {
            EXPECT_NE(Audio_GetEmitter(Playing()->m_audioStates.ValueAt(i).emitter), nullptr);
        }
    }
    // The game is torn down while audio is still up, because its sequence instance still holds
    // emitters. TearDown then finds no game left to reset.
    m_game.reset();
    Audio_Shutdown();
}

// A two-frame sprite whose own sequence (a frame a step) carries the message "spr" at 0.5.
SSprite SpriteWithMessage()
{
    SSequenceTrack frames{.type = "SpriteFramesTrack",
                          .keyframes = {{.frame = 0, .length = 1, .keys = {{.value = 0}}},
                                        {.frame = 1, .length = 1, .keys = {{.value = 1}}}}};
    return {.name = "spr",
            .frames = {-1, -1},
            .layoutVersion = 2,
            .playbackSpeed = 60,
            .sequence = SSequence{.loopmode = 1,
                                  .playbackSpeed = 60,
                                  .length = 2,
                                  .messages = {Message(0.5f, {"spr"})},
                                  .tracks = {frames}}};
}

TEST_F(SequencePlaybackTest, SpriteSequencesRaiseSpriteEventsAfterTheStepEvent)
{
    const std::string handler =
        PrintEventData("event_type") + PrintEventData("element_id") + PrintEventData("message");
    // An instance animating the sprite: its own id comes with the message.
    TestGame game;
    game.Sprite(SpriteWithMessage());
    // The step handler's line marks where the step event falls, so the expected order proves that
    // the sprite's message comes after it.
    game.Object("o", {{EEvent::Other, 76, handler}, {EEvent::Step, 0, TestPrint("step")}}, {.sprite = 0});
    game.Room("r", {{"o"}});
    Run(game);
    m_game->Frames(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"step", "sprite event",
                                                 std::to_string(TestGame::kFirstInstanceId), "spr"}));
    EXPECT_EQ(InstancesOf(0)[0]->m_imageIndex, 1.0f);
    m_game.reset();

    // A sprite element on a layer: the element's id comes with the message.
    TestGame layered;
    layered.Sprite(SpriteWithMessage());
    // This object has no sprite. It merely listens, which shows that the message of a layer's
    // sprite reaches instances that have nothing to do with the element.
    layered.Object("o", {{EEvent::Other, 76, handler}});
    SRoomLayer assets{.name = "Assets", .type = ELayerType::Assets};
    assets.sprites = {{.index = 0}};
    layered.Room("r", {{"o"}}, {.layers = {assets, {.name = "Instances", .depth = 10}}});
    Run(layered);
    m_game->Frames(1);
    const CLayerElementBase* element = Layer_FindByName(g_Run.currentRoom, "Assets")->m_elements.m_pFirst;
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"sprite event", std::to_string(element->m_id), "spr"}));
    EXPECT_EQ(static_cast<const CLayerSpriteElement*>(element)->m_imageIndex, 1.0f);
    m_game.reset();

    // Through a graphic track the sequence instance's id stands in for the element's.
    TestGame shown;
    shown.Sprite(SpriteWithMessage());
    shown.Object("o", {{EEvent::Other, 76, handler}});
    SSequenceTrack graphic{.type = "GraphicTrack",
                           .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
    shown.Sequence({.playbackSpeed = 60, .length = 60, .tracks = {graphic}});
    shown.Room("r", {{"o"}}, SequenceRoom({}));
    Run(shown);
    m_game->Frames(1);
    // The two ids must differ, or the comparison below could not tell which of them was sent.
    ASSERT_NE(Playing()->m_id, ElementId());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"sprite event", std::to_string(Playing()->m_id), "spr"}));
}

// Passing means above all that three steps come to an end: neither the self-nesting nor the
// bouncing in a range of length 0 may run on forever.
TEST_F(SequencePlaybackTest, MalformedAndSelfReferringSequencesRunClean)
{
    TestGame game;
    game.Object("o");
    // Sequence 0 nests itself; sequence 1 is a ping-pong of length 0 with a binding index
    // no event has.
    SSequenceTrack self{.type = "SequenceTrack",
                        .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
    // Key value 0 is object "o" itself, so the sequence makes further instances of the object
    // already placed in the room.
    SSequenceTrack instances{.type = "InstanceTrack",
                             .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
    game.Script("scr", TestPrint("never"));
    game.Sequence({.loopmode = 1,
                   .playbackSpeed = 1,
                   .playbackSpeedType = 1,
                   .length = 60,
                   .tracks = {self, instances}});
    game.Sequence({.loopmode = 2,
                   .playbackSpeed = 1,
                   .playbackSpeedType = 1,
                   .length = 0,
                   .messages = {Message(0, {"zero"})},
                   .bindings = {{9, "scr"}}});
    SRoomOptions room = SequenceRoom({});
    room.layers[0].sequences.push_back({.index = 1});
    game.Room("r", {{"o"}}, room);
    Run(game);
    m_game->Frames(3);
    int32_t count = 0;
    // The self-reference is followed without going round in circles, and object 0 is counted once.
    // The caller owns the returned array and frees it through MemoryManager.
    int32_t* objects = CSequence::GetObjects(g_SequenceManager.GetSequence(0), &count);
    EXPECT_EQ(count, 1);
    MemoryManager::Free(objects);
    // The script bound to index 9 is the one source of this text, so finding it would mean that
    // some event had matched the index.
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("never"), std::string::npos);
}

} // namespace
