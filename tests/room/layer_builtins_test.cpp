// The layer built-ins called as the interpreter calls them, in running games: finding,
// making, ordering and destroying layers, their settings, the target room, element moves
// and listings, the forced depth, and the errors and console lines of misuse.
#include "layer_fixture.h"

#include "runtime/room_flow.h"

namespace {

// The tests run a small game and call the layer built-ins by name with numbers and strings, then
// compare the answers, the room's layer list and the exact console text. Two kinds of misuse are
// kept apart: a wrong argument count or type raises an error that is caught as a string, while an
// unknown layer or element usually gives a fallback answer and a console line. Console text piles
// up in m_game, so a test clears it before comparing. The target room and the forced depth are
// global state that the fixture resets after each test.
class LayerBuiltinsTest : public LayerGameTest
{
  protected:
    // r0: "Back" at 100 and "Instances" at 0 holding one instance; r1 persistent.
    void RunGame()
    {
        TestGame game;
        game.Object("o");
        SRoomInstance placed("o");
        placed.layer = "Instances";
        game.Room("r0", {placed}, {.layers = {{"Back", 100}, {"Instances", 0}}});
        // Persistence is the difference that matters between the rooms: a target index naming the
        // running room leads to the asset for r0 but to the running room itself for r1.
        game.Room("r1", {}, {.persistent = true, .layers = {{"Kept", 0}}});
        Run(game);
    }
    // Named gives null for a name that the running room lacks, so this may be called only for
    // layers known to exist.
    static int32_t Id(const char* name) { return Named(name)->m_id; }
};

TEST_F(LayerBuiltinsTest, CreatedLayersStandInDepthOrderAndAreFound)
{
    RunGame();
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(100)}), (std::vector<double>{double(Id("Back"))}));
    // A depth without layers gives an array holding a single -1, not an empty array; a plain
    // number would show up as -1000 from Reals.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(55)}), (std::vector<double>{-1}));
    const double first = Real("layer_create", {N(100)});
    const double second = Real("layer_create", {N(100), S("Second")});
    EXPECT_GT(first, Id("Back"));
    EXPECT_EQ(second, first + 1);
    // Layers of equal depth keep the order in which they were made: a new one goes behind those
    // already there.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(100)}),
              (std::vector<double>{double(Id("Back")), first, second}));
    const double down = Real("layer_create", {N(200)});
    const double up = Real("layer_create", {N(0)});
    Real("layer_depth", {N(down), N(100)});
    Real("layer_depth", {N(up), N(100)});
    // The list runs from the lowest depth to the highest. Among equals, a layer's place depends on
    // where it came from: "down" fell from 200 to 100 and stands before the others at 100, while
    // "up" rose from 0 to 100 and stands after them.
    EXPECT_EQ(Reals("layer_get_all"),
              (std::vector<double>{double(Id("Instances")), down, double(Id("Back")), first, second, up}));

    // An unnamed layer is named after its id in lower-case hexadecimal.
    const double unnamed = Real("layer_create", {N(0)});
    char name[32];
    // An id of 26, for example, gives "_layer_1a".
    std::snprintf(name, sizeof name, "_layer_%x", unsigned(unnamed));
    EXPECT_EQ(Real("layer_get_id", {S(name)}), unnamed) << name;
    EXPECT_EQ(Real("layer_get_id", {S("second")}), second) << "any letter case";
    EXPECT_EQ(Real("layer_get_id", {S("nothing")}), -1);

    // Dynamic layers are never listed.
    Room()->CreateInstanceAtDepth(0, 0, 100, 0);
    // The five are "Back", first, second, down and up; the dynamic layer just made at the same
    // depth is left out. The seven below add "Instances" and the unnamed layer at 0.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(100)}).size(), 5u);
    EXPECT_EQ(Reals("layer_get_all").size(), 7u);
}

// The settings pairs, each a setter and its getter, on a layer named by id and by name.
TEST_F(LayerBuiltinsTest, SettersAndGettersByIdAndName)
{
    RunGame();
    struct SCase
    {
        const char* setter;
        const char* getter;
        double value;
        double stored;
    };
    const SCase cases[] = {
        {"layer_x", "layer_get_x", 12.5, 12.5},           {"layer_y", "layer_get_y", -3, -3},
        {"layer_hspeed", "layer_get_hspeed", 0.25, 0.25}, {"layer_vspeed", "layer_get_vspeed", 2, 2},
        {"layer_set_visible", "layer_get_visible", 0, 0}, {"layer_shader", "layer_get_shader", 7, 7},
    };
    for (const SCase& c : cases) {
        // The setter gets the id and the getter the name in lower case, so each pair covers both
        // ways of naming a layer. The -1 says nothing about success, as the setter gives it for an
        // unknown id too.
        EXPECT_EQ(Real(c.setter, {N(Id("Back")), N(c.value)}), -1) << c.setter;
        EXPECT_EQ(Real(c.getter, {S("back")}), c.stored) << c.getter;
        EXPECT_EQ(Real(c.setter, {N(99999), N(c.value)}), -1) << c.setter;
    }
    EXPECT_EQ(Real("layer_get_depth", {S("Back")}), 100);
    // Each getter has its own fallback for an unknown layer: 0 for the position, but -1 for the
    // shader and the depth.
    EXPECT_EQ(Real("layer_get_x", {N(99999)}), 0);
    EXPECT_EQ(Real("layer_get_shader", {N(99999)}), -1);
    EXPECT_EQ(Real("layer_get_depth", {N(99999)}), -1);
    EXPECT_EQ(Real("layer_exists", {N(Id("Back"))}), 1);
    // A string always names a layer, also when it looks like an id.
    char id[16];
    std::snprintf(id, sizeof id, "%d", Id("Back"));
    EXPECT_EQ(Real("layer_exists", {S(id)}), 0);
    // Once a layer carries the digits as its name, the same string finds it, which shows that the
    // string was looked up as a name and never turned into a number.
    Real("layer_create", {N(3), S(id)});
    EXPECT_EQ(Real("layer_exists", {S(id)}), 1);

    RValue name = Call("layer_get_name", {N(Id("Back"))});
    ASSERT_EQ(RValue_Kind(name), uint32_t(VALUE_STRING));
    EXPECT_STREQ(name.str->Text(), "Back");
    // The string result is released only after its text has been read; Text() must not be used
    // past this point.
    RValue_Free(&name);
    // Layer_Create is called directly because the built-in would give an unnamed layer a generated
    // name. The null name must come back as an empty string.
    CLayer* bare = Layer_Create(Room(), 5, nullptr);
    RValue empty = Call("layer_get_name", {N(bare->m_id)});
    ASSERT_EQ(RValue_Kind(empty), uint32_t(VALUE_STRING));
    EXPECT_STREQ(empty.str->Text(), "");
    RValue_Free(&empty);
    EXPECT_EQ(Real("layer_get_name", {N(99999)}), -1);

    // Earlier calls with the id 99999 may have printed already, and the comparison below takes the
    // whole text, line by line in the order of the calls.
    m_game->ClearOutput();
    EXPECT_EQ(Real("layer_get_visible", {N(99999)}), 0);
    Real("layer_set_visible", {N(99999), N(1)});
    Real("layer_destroy", {N(99999)});
    Real("layer_depth", {N(99999), N(1)});
    Real("layer_get_depth", {N(99999)});
    Real("layer_get_all_elements", {N(99999)});
    EXPECT_EQ(m_game->m_debug.m_text, "layer_get_visible() - could not find specified layer in current room\n"
                                      "layer_set_visible() - could not find specified layer in current room\n"
                                      "layer_destroy() - layer not found in current room\n"
                                      "layer_depth() - can't find specified layer\n"
                                      "layer_get_depth() - layer not found in current room\n"
                                      "layer_get_all_elements() - can't find specified layer\n");
}

TEST_F(LayerBuiltinsTest, MisuseRaisesItsMessage)
{
    RunGame();
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    const SCase cases[] = {
        {"layer_create", {}, "layer_create() - must have at least 1 argument"},
        {"layer_get_id_at_depth", {1, 2}, "layer_get_id_at_depth() - takes a single argument"},
        {"layer_depth", {1}, "layer_depth() - wrong number of parameters"},
        {"layer_element_move", {1}, "layer_element_move() - takes two parameters"},
        {"layer_get_all", {1}, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_all_elements", {}, "layer_get_all_elements() - takes one argument"},
        {"layer_get_name", {}, "layer_get_name() - takes a layer name or ID"},
        {"layer_get_element_layer", {}, "layer_get_element_layer() - takes a single parameter"},
        {"layer_get_element_type", {}, "layer_get_element_type() - takes a single parameter"},
        {"layer_force_draw_depth", {1}, "layer_force_draw_depth() - takes two parameters"},
        {"layer_x", {1}, "layer_x() - wrong number of arguments"},
        {"layer_get_visible", {}, "layer_get_visible() - wrong number of arguments"},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        // The argument list is moved into the call, so it is built afresh for each case.
        EXPECT_EQ(Error(c.name, std::move(args)), c.message) << c.name;
    }
    EXPECT_EQ(Error("layer_script_begin", {N(Id("Back")), S("x")}),
              "layer_script_begin :: invalid script reference");
    EXPECT_EQ(Error("layer_script_end", {N(Id("Back")), S("x")}),
              "layer_script_end :: invalid script reference");
    // -1 is no script: stored, and no instance is made to run it.
    Real("layer_script_begin", {N(Id("Back")), N(-1)});
    EXPECT_EQ(Real("layer_get_script_begin", {N(Id("Back"))}), -1);
    // This has to be checked before script 0 is set below, since that call makes the instance that
    // runs layer scripts.
    EXPECT_EQ(Layer_GetScriptInstance(), nullptr);
    Real("layer_script_end", {N(Id("Back")), N(0)});
    EXPECT_EQ(Real("layer_get_script_end", {N(Id("Back"))}), 0);
    ASSERT_NE(Layer_GetScriptInstance(), nullptr);
    EXPECT_EQ(Layer_GetScriptInstance()->m_id, 0);
}

// The target room: none chosen, an index past the rooms, the running room's own index
// (its asset unless it is persistent), and no room at all.
TEST_F(LayerBuiltinsTest, TheTargetRoomDecidesWhereBuiltinsAct)
{
    RunGame();
    EXPECT_EQ(Real("layer_get_target_room"), -1);
    // The index is stored as given, without a check against the number of rooms; only the lookup
    // of the room falls back to the running one.
    Real("layer_set_target_room", {N(9999)});
    EXPECT_EQ(Real("layer_get_target_room"), 9999);
    EXPECT_EQ(Real("layer_get_id", {S("Back")}), Id("Back")) << "no such room: the running one";

    Real("layer_set_target_room", {N(0)});
    const double inAsset = Real("layer_create", {N(7), S("InAsset")});
    EXPECT_EQ(Named("InAsset"), nullptr) << "r0 is not persistent: its asset changed";
    EXPECT_NE(Layer_FindById(Room_Find(0), int32_t(inAsset)), nullptr);
    Real("layer_reset_target_room");
    EXPECT_EQ(Real("layer_get_target_room"), -1);

    // Setting g_NewRoom only requests the change; the frame carries it out, and r1 is the running
    // room afterwards.
    g_NewRoom = 1;
    m_game->Frame();
    Real("layer_set_target_room", {N(1)});
    Real("layer_create", {N(7), S("InRoom")});
    EXPECT_NE(Named("InRoom"), nullptr) << "r1 is persistent: the running room itself";
    // The running room and the asset found by index are separate objects, so the layer made in one
    // is not seen in the other.
    EXPECT_EQ(Layer_FindByName(Room_Find(1), "InRoom"), nullptr);

    Real("layer_reset_target_room");
    // The pointer is kept so that the room can be put back at the end; until then helpers such as
    // Named must not be used, as they read the current room.
    CRoom* running = g_Run.currentRoom;
    Run_SetCurrentRoom(nullptr);
    EXPECT_EQ(Real("layer_get_all"), -1);
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(0)}), (std::vector<double>{-1}));
    // With a room running, two arguments raise an error, as in MisuseRaisesItsMessage. Without one
    // the call answers before it looks at the count.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(0), N(1)}), (std::vector<double>{-1})) << "no count check";
    Run_SetCurrentRoom(running);
}

TEST_F(LayerBuiltinsTest, ElementsMoveListAndReportTheirLayer)
{
    RunGame();
    CInstance* instance = Placed(0);
    CInstance* deep = Room()->CreateInstanceAtDepth(0, 0, 30, 0);
    const CLayer* dynamic = LayerOf(deep);
    // Find gives a pointer to the stored element pointer, hence the double dereference; the id
    // must be in the map.
    const int32_t element = (*Room()->m_instanceElementMap.Find(deep->m_id))->m_id;
    EXPECT_EQ(Real("layer_get_element_layer", {N(element)}), dynamic->m_id);
    EXPECT_EQ(Real("layer_get_element_type", {N(element)}), LAYER_ELEMENT_INSTANCE);

    // Moved to "Back": it keeps its depth, and the dynamic layer it left stays, empty.
    Real("layer_element_move", {N(element), N(Id("Back"))});
    EXPECT_EQ(LayerOf(deep), Named("Back"));
    // The depth stays 30 although "Back" is at 100, and the emptied dynamic layer remains.
    // layer_add_instance does the opposite in both respects.
    EXPECT_EQ(deep->m_depth, 30.0f);
    ASSERT_NE(Layer_FindById(Room(), dynamic->m_id), nullptr);
    EXPECT_EQ(dynamic->m_elements.m_count, 0);
    EXPECT_EQ(Real("layer_get_element_layer", {N(element)}), Id("Back"));

    // An instance destroyed earlier in the step is left out of the listing.
    const int32_t kept = (*Room()->m_instanceElementMap.Find(instance->m_id))->m_id;
    Real("layer_element_move", {N(kept), N(Id("Back"))});
    EXPECT_EQ(Reals("layer_get_all_elements", {S("Back")}).size(), 2u);
    // No frame follows before the listing, so the destroyed instance's element must be skipped by
    // the built-in itself: two ids become one.
    Instance_Destroy(nullptr, nullptr, deep->m_id, true, false);
    EXPECT_EQ(Reals("layer_get_all_elements", {S("Back")}), (std::vector<double>{double(kept)}));

    m_game->ClearOutput();
    Real("layer_element_move", {N(987654), N(Id("Back"))});
    // The element is valid here and only the layer is unknown, so the message names the target
    // layer.
    Real("layer_element_move", {N(kept), N(987654)});
    Real("layer_get_element_layer", {N(987654)});
    Real("layer_get_element_type", {N(987654)});
    EXPECT_EQ(m_game->m_debug.m_text, "layer_element_move() - can't find specified element\n"
                                      "layer_element_move() - can't find target layer\n"
                                      "layer_get_element_layer() - can't find specified element\n"
                                      "layer_get_element_type() - can't find specified element\n");
    EXPECT_NE(Error("layer_element_move", {N(kept), S("Back")}), "") << "the target layer is an id only";
}

// layer_depth gives the layer's instances the new depth for the step to apply; the same
// depth changes nothing. layer_destroy takes the layer's instances with it.
TEST_F(LayerBuiltinsTest, DepthAndDestroyCarryTheInstances)
{
    RunGame();
    CInstance* instance = Placed(0);
    // "Instances" is at 0 already, so nothing may be queued; the list would otherwise make the
    // step move instances needlessly.
    Real("layer_depth", {S("Instances"), N(0)});
    EXPECT_EQ(g_DepthChangeList.count, 0);
    Real("layer_depth", {S("Instances"), N(150)});
    EXPECT_EQ(instance->m_depth, 150.0f);
    EXPECT_EQ(g_DepthChangeList.count, 1);
    // "Instances" went from 0 to 150 and now stands behind "Back". Neither entry ends in "*", so
    // no dynamic layer was made for the instance.
    EXPECT_EQ(Depths(), (std::vector<std::string>{"100", "150"}));
    m_game->Frame();
    EXPECT_EQ(LayerOf(instance), Named("Instances")) << "the step finds it at its layer's depth";

    Real("layer_destroy", {S("Instances")});
    EXPECT_EQ(Named("Instances"), nullptr);
    // No frame has run since layer_destroy, and the instance is still there to be read with its
    // deleted flag set.
    EXPECT_NE(instance->m_instanceFlags & INSTF_DELETED, 0u);
}

TEST_F(LayerBuiltinsTest, ForcedDepthIsClampedAndKept)
{
    RunGame();
    // Real turns an undefined result into -9999, so this checks that the call returns nothing. The
    // depth 20000 is cut to 16000, and -30000 below to -16000.
    EXPECT_EQ(Real("layer_force_draw_depth", {N(1), N(20000)}), -9999) << "no result";
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 1);
    EXPECT_EQ(Real("layer_get_forced_depth"), 16000);
    // Switching the forcing off still stores the depth given, so the getter answers 50 while the
    // flag is 0.
    Real("layer_force_draw_depth", {N(0), N(50)});
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 0);
    EXPECT_EQ(Real("layer_get_forced_depth"), 50);
    Real("layer_force_draw_depth", {N(1), N(-30000)});
    EXPECT_EQ(Real("layer_get_forced_depth"), -16000);
}

} // namespace
