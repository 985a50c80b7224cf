// The sequence element built-ins in a running game: a new element and its instance, the head,
// direction and restart rules, misses and rooms that are not running, destroying an element
// with the scripts and instances of its sequence, and a paused instance moved by its element.
#include "layer_fixture.h"

#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"

#include <cmath>

namespace {

// The tests call the built-ins by name, as a script would, and compare the answers with the
// element and the sequence instance behind them, which InstanceOf reaches.
class SequenceElementTest : public LayerSpriteGameTest
{
  protected:
    // Sequence 0 "seq" (60 frames) names scripts for its destroy and clean-up events and has
    // an instance track that makes an "o_driven" (object 0) from frame 0; sequence 1 "plain"
    // is empty. Room r0 has the layers "Seqs" and "Assets" (a sprite element "Hero"); r1 has
    // a layer "Other".
    void RunGame()
    {
        TestGame game = FourFrameGame();
        game.Script("scr_destroy", TestPrint("seq destroy"));
        game.Script("scr_clean", TestPrint("seq clean up"));
        game.Object("o_driven", {{EEvent::Destroy, TestPrint("driven destroy")},
                                 {EEvent::CleanUp, TestPrint("driven clean up")}});
        // The one keyframe covers all 60 frames, so the driven instance is due wherever the head
        // stands. The key's value 0 is the object's index.
        SSequenceTrack driven{.type = "InstanceTrack",
                              .name = "driven",
                              .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}};
        game.Sequence({.name = "seq",
                       .length = 60,
                       .tracks = {driven},
                       .bindings = {{1, "scr_destroy"}, {2, "scr_clean"}}});
        // With no tracks and no scripts, playing it prints nothing and makes no instances.
        game.Sequence({.name = "plain", .length = 30});
        game.Room("r0", {},
                  {.layers = {{.name = "Seqs", .depth = 0},
                              {.name = "Assets",
                               .depth = 50,
                               .type = ELayerType::Assets,
                               .sprites = {{.name = "Hero", .index = 0}}}}});
        game.Room("r1", {}, {.layers = {{.name = "Other", .depth = 0}}});
        Run(game);
        Sequence_Prepare(); // the event scripts become the sequence's methods, as at load
    }
    // The sequence may be given by name, by index or as a sequence object; the tests use all
    // three. The layer is looked up by name, so "Seqs" must exist in the room the built-ins
    // address.
    static double Create(const RValue& sequence, double x = 0, double y = 0)
    {
        return Real("layer_sequence_create", {S("Seqs"), N(x), N(y), sequence});
    }
    // Goes from the element's id to its stored index and from there to the manager's instance. The
    // cast is unchecked, so the id must be that of a sequence element; an id that is not found
    // gives null.
    static CSequenceInstance* InstanceOf(double element)
    {
        const auto* e = static_cast<const CLayerSequenceElement*>(Layer_FindElement(Room(), int32_t(element), nullptr));
        return e != nullptr ? g_SequenceManager.GetInstance(e->m_instanceIndex) : nullptr;
    }
    std::vector<std::string> Printed() const { return m_game->Lines(); }
};

TEST_F(SequenceElementTest, ANewElementPlaysItsSequenceFromTheStart)
{
    RunGame();
    const double id = Create(S("plain"), 10.5, -4);
    ASSERT_GE(id, 0);
    const struct
    {
        const char* getter;
        double value;
    } cases[] = {
        {"layer_sequence_get_x", 10.5},         {"layer_sequence_get_y", -4},
        {"layer_sequence_get_angle", 0},        {"layer_sequence_get_xscale", 1},
        {"layer_sequence_get_yscale", 1},       {"layer_sequence_get_headpos", 0},
        {"layer_sequence_get_headdir", 1},      {"layer_sequence_get_speedscale", 1},
        {"layer_sequence_get_length", 30},      {"layer_sequence_is_paused", 0},
        {"layer_sequence_is_finished", 0},
    };
    // The expected values come from three places: the position from the arguments, the length of
    // 30 from "plain", and the rest from the defaults of a new element.
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter;
    EXPECT_EQ(Real("layer_sequence_exists", {S("Seqs"), N(id)}), 1);
    // The element must be on the layer named, not merely somewhere in the room.
    EXPECT_EQ(Real("layer_sequence_exists", {S("Assets"), N(id)}), 0);
    // The argument here is the index of a sequence, not of an element: "plain" (1) is playing and
    // "seq" (0) is not.
    EXPECT_EQ(Real("sequence_instance_exists", {N(1)}), 1);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 0);

    // By index and by the sequence object the element hands out.
    RValue sequence = Call("layer_sequence_get_sequence", {N(id)});
    ASSERT_EQ(RValue_Kind(sequence), VALUE_OBJECT);
    const double again = Create(sequence);
    EXPECT_EQ(Real("layer_sequence_get_length", {N(again)}), 30);
    EXPECT_EQ(Real("layer_sequence_get_length", {N(Create(N(1)))}), 30);
    RValue instance = Call("layer_sequence_get_instance", {N(id)});
    EXPECT_EQ(RValue_Kind(instance), VALUE_OBJECT);
    // The same object the manager holds is handed out, not a copy of it.
    EXPECT_EQ(instance.obj, InstanceOf(id));
    // Both values hold objects and are released by hand, the sequence only after Create has used
    // it.
    RValue_Free(&instance);
    RValue_Free(&sequence);

    EXPECT_EQ(Error("layer_sequence_create", {S("Nowhere"), N(0), N(0), N(1)}),
              "layer_sequence_create() - could not find specified layer in current room");
    // Covers an unknown name and an index past the two sequences. The texts are compared whole, so
    // the line break that ends this message but not the one above matters.
    for (const RValue& unknown : {S("nope"), N(7)})
        EXPECT_EQ(Error("layer_sequence_create", {S("Seqs"), N(0), N(0), unknown}),
                  "layer_sequence_create() - couldn't find specified sequence\n");
    EXPECT_EQ(Error("layer_sequence_headpos", {N(id)}), "layer_sequence_headpos() - wrong number of arguments");
}

TEST_F(SequenceElementTest, HeadMovesInsideTheSequenceAndRestartsFromTheEndItLeaves)
{
    RunGame();
    const double id = Create(S("seq"));
    CSequenceInstance* instance = InstanceOf(id);
    ASSERT_NE(instance, nullptr);
    const struct
    {
        double position;
        float head;
    } heads[] = {{-5, 0}, {30.25, 30.25f}, {100, 60}, {60, 60}, {std::nan(""), 0}};
    // Positions are held between 0 and the length: -5 gives 0, 100 gives 60, and 60 itself is
    // allowed. NaN gives 0.
    for (const auto& c : heads) {
        // A value that none of the cases expects, so a setter that left the previous position
        // alone would show.
        instance->m_previousHeadPosition = 7;
        EXPECT_EQ(Real("layer_sequence_headpos", {N(id), N(c.position)}), -1);
        EXPECT_EQ(instance->m_headPosition, c.head) << c.position;
        EXPECT_EQ(instance->m_previousHeadPosition, c.head) << c.position << ": the jump crosses nothing";
    }
    const struct
    {
        double direction;
        float from, to;
    } directions[] = {{0, 1, 1}, {0.5, -1, 1}, {-2, 1, -1}, {0, -1, -1}, {std::nan(""), -1, -1}};
    // Only the sign counts: 0.5 turns a backward head forward, and -2 stores -1. Zero and NaN have
    // no sign to use and leave the direction as it was, which is why zero is tried from both
    // sides.
    for (const auto& c : directions) {
        instance->m_headDirection = c.from;
        Real("layer_sequence_headdir", {N(id), N(c.direction)});
        EXPECT_EQ(instance->m_headDirection, c.to) << c.direction << " from " << c.from;
    }

    const struct
    {
        bool finished;
        float direction, head;
    } plays[] = {{true, -1, 59}, {true, 1, 0}, {false, -1, 12}};
    // A finished sequence starts again at the end it plays away from: frame 0 forward, and 59
    // backward, one less than the length of 60. An unfinished one goes on from 12, even backward.
    for (const auto& c : plays) {
        instance->m_headPosition = instance->m_previousHeadPosition = 12;
        instance->m_finished = c.finished;
        instance->m_headDirection = c.direction;
        Real("layer_sequence_play", {N(id)});
        EXPECT_EQ(instance->m_headPosition, c.head) << c.finished << " " << c.direction;
        // The previous position moves along with the head, as it does for a jump by headpos.
        EXPECT_EQ(instance->m_previousHeadPosition, c.head);
        EXPECT_FALSE(instance->m_finished);
    }
    Real("layer_sequence_pause", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 1);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 1) << "paused still plays the sequence";
    Real("layer_sequence_play", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 0);
    // The speed scale keeps its sign and size, unlike the direction, which is cut down to 1 or -1.
    Real("layer_sequence_speedscale", {N(id), N(-2.5)});
    EXPECT_EQ(Real("layer_sequence_get_speedscale", {N(id)}), -2.5);
}

TEST_F(SequenceElementTest, MissesAnswerTheInitialResults)
{
    RunGame();
    // "Hero" is the only element on its layer, so the first one is a sprite: an id that exists but
    // is of the wrong kind. 9999 is the id that names nothing.
    const double sprite = Layer_FindByName(Room(), "Assets")->m_elements.m_pFirst->m_id;
    for (const double missing : {sprite, 9999.0}) {
        // The direction is the exception among the getters tried here: it answers 1 on a miss,
        // where the others answer -1.
        EXPECT_EQ(Real("layer_sequence_get_headdir", {N(missing)}), 1);
        for (const char* getter : {"layer_sequence_get_x", "layer_sequence_get_headpos", "layer_sequence_get_length",
                                   "layer_sequence_is_paused", "layer_sequence_get_sequence",
                                   "layer_sequence_get_instance", "layer_sequence_get_speedscale"})
            EXPECT_EQ(Real(getter, {N(missing)}), -1) << getter << " of " << missing;
    }
    // The message below is compared whole, so text left from earlier calls would make it fail.
    m_game->ClearOutput();
    EXPECT_EQ(Real("layer_sequence_x", {N(sprite), N(33)}), -1);
    EXPECT_EQ(m_game->m_debug.m_text, "layer_sequence_x() - invalid sequence element specified");
    // The setter must not write through the id of another kind of element; the sprite's x is still
    // 0, not 33.
    EXPECT_EQ(static_cast<const CLayerSpriteElement*>(Layer_FindElement(Room(), int32_t(sprite), nullptr))->m_x, 0);

    // In a room that is not running the element is only a description.
    Real("layer_set_target_room", {N(1)});
    const double id = Real("layer_sequence_create", {S("Other"), N(0), N(0), S("seq")});
    EXPECT_GE(id, 0);
    // The head belongs to a playing instance, and there is none here, so this is a miss. The x
    // below is kept by the element itself and can be read all the same.
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), -1);
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_x", {N(id)}), 0);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 0);
    // The target room stays set between calls, so it is put back once the checks on r1 are done.
    Real("layer_reset_target_room");
}

TEST_F(SequenceElementTest, DestroyRunsTheSequenceScriptsAndEndsWhatItMade)
{
    RunGame();
    const double id = Create(S("seq"));
    // Without this frame there would be no driven instance, and the last two lines expected below
    // would be missing.
    m_game->Frame(); // the instance track makes its instance
    ASSERT_EQ(Real("instance_number", {N(0)}), 1);
    m_game->ClearOutput();
    Real("layer_sequence_destroy", {N(id)});
    // The sequence's own scripts run before the events of the instance it made, and in both pairs
    // destroy comes before clean-up.
    const std::vector<std::string> expected = {"seq destroy", "seq clean up", "driven destroy", "driven clean up"};
    EXPECT_EQ(Printed(), expected);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 0);
    EXPECT_EQ(Real("layer_sequence_exists", {S("Seqs"), N(id)}), 0);
    m_game->Frame();
    // Counting after another frame also shows that the track does not make the instance again.
    EXPECT_EQ(Real("instance_number", {N(0)}), 0);

    // Any element goes by its id.
    const double sprite = Layer_FindByName(Room(), "Assets")->m_elements.m_pFirst->m_id;
    // Destroying does not check the kind of element, unlike the getters and setters, which treat a
    // sprite's id as a miss.
    Real("layer_sequence_destroy", {N(sprite)});
    EXPECT_EQ(Layer_FindElement(Room(), int32_t(sprite), nullptr), nullptr);
}

TEST_F(SequenceElementTest, APausedInstanceFollowsItsMovedElementOnce)
{
    RunGame();
    const double id = Create(S("seq"), 100, 50);
    // The instance must exist before the pause, since it is the track that makes it.
    m_game->Frame();
    const double driven = Real("instance_find", {N(0), N(0)});
    ASSERT_GE(driven, 0);
    Real("layer_sequence_pause", {N(id)});
    Real("layer_sequence_x", {N(id), N(120)});
    Real("layer_sequence_y", {N(id), N(70)});
    // The head stands still in this frame, so the only thing that can move the instance is the
    // change in its element's position.
    m_game->Frame();
    const CInstance* instance = Instance_Find(int32_t(driven));
    ASSERT_NE(instance, nullptr);
    // The track gives no offset of its own, so the instance stands exactly at the element, moved
    // from (100, 50) to (120, 70).
    EXPECT_EQ(instance->m_x, 120);
    EXPECT_EQ(instance->m_y, 70);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), InstanceOf(id)->m_headPosition);
}

} // namespace
