// Instance and room commands through their built-ins, in running games: the errors they
// raise and the lines they print, instance changes and destruction with their events,
// activation by region, room navigation and the game's end.
#include "room/instance_commands.h"

#include "../runtime/running_game.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// The instances of object `index`, in creation order.
std::vector<CInstance*> InstancesOf(int32_t index)
{
    std::vector<CInstance*> list;
    for (auto* node = Object_Get(index)->m_instances.m_pFirst; node != nullptr; node = node->m_pNext)
        list.push_back(node->m_pObj);
    return list;
}

TestGame ThreeRooms()
{
    TestGame game;
    game.Object("o_a", {{EEvent::Destroy, TestPrint("a destroy")},
                        {EEvent::CleanUp, TestPrint("a clean up")},
                        {EEvent::Create, TestPrint("a create")}});
    game.Object("o_b", {{EEvent::PreCreate, TestPrint("b pre-create")}, {EEvent::Create, TestPrint("b create")}});
    game.Room("r0", {{"o_a", 10, 10}});
    game.Room("r1");
    game.Room("r2");
    return game;
}

struct SErrorCase
{
    const char* builtin;
    std::vector<RValue> args;
    int32_t room; // the room the game is in
    const char* message;
};

TEST(InstanceCommands, BadRequestsRaiseTheirErrorsAndChangeNothing)
{
    const SErrorCase cases[] = {
        {"instance_create_depth", {Real(0), Real(0), Real(0), Real(7)}, 0,
         "Creating instance for non-existing object: 7"},
        {"instance_create_layer", {Real(0), Real(0), TestGame_String("x"), Real(0)}, 0,
         "instance_create_layer :: specified layer \"x\" does not exist"},
        {"instance_create_depth", {Real(0), Real(0), Real(0), Real(0), Real(5)}, 0, "argument 5 needs to be a struct"},
        {"instance_change", {Real(7), Real(1)}, 0, "Asking to change into non-existing object: 7"},
        {"room_goto", {Real(99)}, 0, "Unexisting room number: 99"},
        {"room_goto_next", {}, 2, "Moving to next room after the last room."},
        {"room_goto_previous", {}, 0, "Moving to previous room before the first room."},
    };
    CRunningGame running(ThreeRooms());
    CInstance* a = InstancesOf(0).front();
    for (const SErrorCase& c : cases) {
        g_RunRoomIndex = c.room;
        running.ClearOutput();
        const std::string raised = ErrorOf([&] {
            RValue result = TestGame_CallBuiltin(c.builtin, a, c.args);
            RValue_Free(&result);
        });
        EXPECT_EQ(raised, c.message) << c.builtin;
        // Caught, the error leaves the game where it was.
        EXPECT_EQ(g_NewRoom, kRoomNone) << c.builtin;
        EXPECT_EQ(InstancesOf(0).size(), 1u) << c.builtin;
        EXPECT_EQ(a->m_objectIndex, 0) << c.builtin;
        EXPECT_TRUE(running.Lines().empty()) << c.builtin;
    }
    g_RunRoomIndex = 0;
}

// A layer id that names no layer is no error: a line, and no instance (-4).
TEST(InstanceCommands, AMissingLayerIdIsReportedAndMakesNothing)
{
    CRunningGame running(ThreeRooms());
    RValue made = TestGame_CallBuiltin("instance_create_layer", nullptr, {Real(0), Real(0), Real(12345), Real(0)});
    EXPECT_EQ(RValue_Kind(made), uint32_t(VALUE_REF));
    EXPECT_EQ(int32_t(made.v64), -4);
    EXPECT_EQ(running.m_debug.m_text, "Specified layer does not exist\n");
    EXPECT_EQ(InstancesOf(0).size(), 1u);
}

struct SChangeCase
{
    int32_t object;
    bool events;
    std::vector<std::string> lines;
};

TEST(InstanceCommands, ChangingTheObjectRunsTheEventsAskedFor)
{
    const SChangeCase cases[] = {
        {0, true, {}}, // its own object: nothing at all
        {1, false, {}},
        {1, true, {"a destroy", "a clean up", "b pre-create", "b create"}},
    };
    for (const SChangeCase& c : cases) {
        CRunningGame running(ThreeRooms());
        CInstance* a = InstancesOf(0).front();
        running.ClearOutput();
        TestGame_CallBuiltin("instance_change", a, {Real(c.object), RValue_MakeBool(c.events)});
        EXPECT_EQ(running.Lines(), c.lines) << c.object << " " << c.events;
        EXPECT_EQ(a->m_objectIndex, c.object);
        UpdateActiveLists();
        EXPECT_EQ(InstancesOf(c.object).size(), 1u) << c.object << " " << c.events;
    }
}

// Destroying from inside the destroy event does nothing more; destroying by id without the
// event runs the clean-up only.
TEST(InstanceCommands, DestructionRunsItsEventsOnce)
{
    TestGame game;
    game.Object("o_a", {{EEvent::Destroy, TestPrint("destroy") + TestCall("instance_destroy")},
                        {EEvent::CleanUp, TestPrint("clean up")}});
    game.Room("r0", {{"o_a"}, {"o_a"}});
    CRunningGame running(game);
    const std::vector<CInstance*> both = InstancesOf(0);
    running.ClearOutput();
    TestGame_CallBuiltin("instance_destroy", both[0]);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"destroy", "clean up"}));
    running.ClearOutput();
    TestGame_CallBuiltin("instance_destroy", both[0], {Real(both[1]->m_id), RValue_MakeBool(false)});
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"clean up"}));
    for (const CInstance* i : both)
        EXPECT_NE(i->m_instanceFlags & INSTF_DELETED, 0u);
    EXPECT_EQ(g_InstancesMarkedDeleted, 2);
    running.Frame(); // the end of the step removes them
    EXPECT_TRUE(InstancesOf(0).empty());
}

struct SRegionCase
{
    const char* builtin;
    bool inside;
    std::vector<bool> deactivated; // of the instances at x = 10, 20 (the edge) and 30
};

// The region (0, 0) to (20, 20): a box that only touches its edge counts as inside.
TEST(InstanceCommands, RegionsCountABoxOnTheirEdgeAsInside)
{
    const SRegionCase cases[] = {
        {"instance_deactivate_region", true, {true, true, false}},
        {"instance_deactivate_region", false, {false, false, true}},
        {"instance_activate_region", true, {false, false, true}},
        {"instance_activate_region", false, {true, true, false}},
    };
    TestGame game;
    game.Object("o_a");
    game.Room("r0", {{"o_a", 10, 10}, {"o_a", 20, 10}, {"o_a", 30, 10}});
    for (const SRegionCase& c : cases) {
        CRunningGame running(game);
        const std::vector<CInstance*> three = InstancesOf(0);
        std::vector<RValue> region = {Real(0), Real(0), Real(20), Real(20), RValue_MakeBool(c.inside)};
        if (std::string(c.builtin) == "instance_activate_region") {
            TestGame_CallBuiltin("instance_deactivate_all", nullptr, {RValue_MakeBool(false)});
        } else {
            region.push_back(RValue_MakeBool(false));
        }
        UpdateActiveLists();
        TestGame_CallBuiltin(c.builtin, nullptr, region);
        UpdateActiveLists();
        for (size_t i = 0; i < three.size(); ++i)
            EXPECT_EQ((three[i]->m_instanceFlags & INSTF_DEACTIVATED) != 0, c.deactivated[i])
                << c.builtin << " inside " << c.inside << " instance " << i;
    }
}

TEST(InstanceCommands, NeighbouringRoomsEndAtTheRoomOrdersEnds)
{
    CRunningGame running(ThreeRooms());
    const struct
    {
        const char* builtin;
        int32_t room;
        double want;
    } cases[] = {{"room_next", 0, 1}, {"room_next", 2, -1}, {"room_next", 99, -1},
                 {"room_previous", 2, 1}, {"room_previous", 0, -1}, {"room_previous", -1, -1}};
    for (const auto& c : cases) {
        RValue got = TestGame_CallBuiltin(c.builtin, nullptr, {Real(c.room)});
        EXPECT_EQ(got.real, c.want) << c.builtin << "(" << c.room << ")";
    }
}

// game_end prints its line and runs the game's end scripts once; a room change asked after
// it is refused, and a second game_end keeps the exit code.
TEST(InstanceCommands, GameEndKeepsItsCodeAndRefusesRoomChanges)
{
    TestGame game = ThreeRooms();
    game.GameEnd(TestPrint("end script"));
    CRunningGame running(game);
    running.ClearOutput();
    TestGame_CallBuiltin("game_end", nullptr, {Real(3)});
    TestGame_CallBuiltin("room_goto", nullptr, {Real(1)});
    TestGame_CallBuiltin("game_end", nullptr);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"###game_end###3", "end script", "###game_end###3"}));
    EXPECT_EQ(running.m_debug.m_text, "Unable to change room when exiting the game\n");
    EXPECT_EQ(g_ExitCode, 3);
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
    g_ExitCode = 0;
}

// A copy has the source's variables and a new id; the creation events run when asked.
TEST(InstanceCommands, ACopyTakesTheStateUnderANewId)
{
    CRunningGame running(ThreeRooms());
    CInstance* a = InstancesOf(0).front();
    a->m_x = 42;
    running.ClearOutput();
    RValue copy = TestGame_CallBuiltin("instance_copy", a, {RValue_MakeBool(true)});
    const std::vector<CInstance*> both = InstancesOf(0);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(int32_t(copy.v64), both[1]->m_id);
    EXPECT_NE(both[1]->m_id, a->m_id);
    EXPECT_EQ(both[1]->m_x, 42.0f);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"a create"}));
    EXPECT_EQ(Instance_Find(both[1]->m_id), both[1]);
}

} // namespace
