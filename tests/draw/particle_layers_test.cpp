// Particle systems on room layers: where a new system goes, the relink after a depth change,
// part_system_layer and _create_layer, the move of part_system_clear, and (through the
// built player) drawing on a layer and persistent systems following their layer into the
// next rooms; outside layer mode no layer is touched.
#include "particle_fixture.h"

#include "../runtime/player_process.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "runtime/run_state.h"

#include <sstream>

namespace {

// Tests run in-process in a started 200 x 150 game, where built-ins go through Real and Do and
// results are checked in the room's own layer records. A depth change is only queued until
// UpdateActiveLists, so a test that skips that call still sees the old layer.
class ParticleLayersTest : public ParticleGameTest
{
  protected:
    // In layer mode the room has "Top" at depth -100 and "Instances" at 0, and the depths expected
    // below rest on these. A legacy room gets record version 1 and no layer list.
    void StartRoom(bool legacy = false)
    {
        TestGame game = ParticleGame(legacy);
        game.Object("o_idle");
        SRoomOptions room{.width = kW, .height = kH};
        if (legacy)
            room.recordVersion = 1;
        else
            room.layers = {{.name = "Top", .depth = -100}, {.name = "Instances", .depth = 0}};
        game.Room("r0", {{"o_idle", 0, 0}}, room);
        StartAndClear(game);
    }

    static CRoom* Room() { return g_Run.currentRoom; }

    // Asks the built-in for the layer id and looks it up afresh on each call, so it shows where
    // the system is now. It gives null when the room has no layer of that id.
    static CLayer* LayerOf(double system)
    {
        return Layer_FindById(Room(), int32_t(Real("part_system_get_layer", {N(system)})));
    }
};

TEST_F(ParticleLayersTest, ANewSystemSitsAtDepth0AndFollowsItsDepthWhenChangesApply)
{
    StartRoom();
    const double ps = Real("part_system_create", {});
    const CLayer* layer = LayerOf(ps);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_depth, 0);
    EXPECT_TRUE(layer->m_dynamic);
    // The id is kept because UpdateActiveLists below removes this layer; `layer` must not be read
    // after that.
    const int32_t first = layer->m_id;
    // The fraction is cut toward zero, so -50.7 becomes layer depth -50, where rounding would give
    // -51.
    Do("part_system_depth", {N(ps), N(-50.7)});
    EXPECT_EQ(LayerOf(ps)->m_depth, 0); // only queued
    UpdateActiveLists();
    ASSERT_NE(LayerOf(ps), nullptr);
    EXPECT_EQ(LayerOf(ps)->m_depth, -50);
    EXPECT_TRUE(LayerOf(ps)->m_dynamic);
    EXPECT_EQ(Layer_FindById(Room(), first), nullptr) << "the dynamic layer it left empty goes";
    // A destroyed system leaves its layer.
    const int32_t id = ParticleSystem_Get(int32_t(ps))->m_elementId;
    // The element id was read while the system still existed, as its record is the place it comes
    // from.
    Do("part_system_destroy", {N(ps)});
    EXPECT_EQ(Layer_FindElement(Room(), id, nullptr), nullptr);
}

TEST_F(ParticleLayersTest, NamedLayersTakeSystemsAndClearMovesThemBackTo0)
{
    StartRoom();
    // "Top" belongs to the room, so unlike a dynamic layer it stays when its last system leaves:
    // `top` is still compared and its id still used after the clear below.
    const CLayer* top = Layer_FindByName(Room(), "Top");
    const double ps = Real("part_system_create", {});
    // The call answers -1 here and also for the unknown name further down, so the result says
    // nothing about success; the layer has to be checked.
    EXPECT_EQ(Real("part_system_layer", {N(ps), S("Top")}), -1);
    EXPECT_EQ(LayerOf(ps), top);
    // The system takes over the depth of the layer it joins.
    EXPECT_EQ(ParticleSystem_Get(int32_t(ps))->m_depth, -100.0f);
    // Unlike part_system_depth, the clear moves the system at once, with no UpdateActiveLists in
    // between.
    Do("part_system_clear", {N(ps)});
    ASSERT_NE(LayerOf(ps), nullptr);
    EXPECT_EQ(LayerOf(ps)->m_depth, 0);
    // A layer can be given by id as well as by name.
    EXPECT_EQ(Real("part_system_layer", {N(ps), N(top->m_id)}), -1);
    EXPECT_EQ(LayerOf(ps), top);
    // An unknown name leaves the system on the layer it had.
    EXPECT_EQ(Real("part_system_layer", {N(ps), S("Nope")}), -1);
    EXPECT_EQ(LayerOf(ps), top);

    // The lower-case "top" finds "Top", so the name lookup ignores case. The second argument, 1,
    // makes the system persistent, which is stored the other way round as m_destroyAtRoomEnd
    // false.
    const double onTop = Real("part_system_create_layer", {S("top"), N(1)});
    EXPECT_EQ(LayerOf(onTop), top);
    EXPECT_EQ(ParticleSystem_Get(int32_t(onTop))->m_depth, -100.0f);
    EXPECT_FALSE(ParticleSystem_Get(int32_t(onTop))->m_destroyAtRoomEnd);
    const double shortCall = Real("part_system_create_layer", {N(top->m_id)}); // persistent: false
    EXPECT_TRUE(ParticleSystem_Get(int32_t(shortCall))->m_destroyAtRoomEnd);
    int32_t highest = 0, length = 0;
    // Counted before the failing call, so the check after it shows that no half-made system stays
    // in the table.
    const int32_t live = ParticleSystem_CountLive(&highest, &length);
    EXPECT_EQ(Real("part_system_create_layer", {S("Nope"), N(0)}), -1);
    EXPECT_EQ(ParticleSystem_CountLive(&highest, &length), live);
}

// A legacy room has no layers, and particle systems give it none.
TEST_F(ParticleLayersTest, OutsideLayerModeNoLayerIsMade)
{
    StartRoom(true);
    const double ps = Real("part_system_create", {});
    // -1 is the element id of a system that sits on no layer.
    EXPECT_EQ(ParticleSystem_Get(int32_t(ps))->m_elementId, -1);
    // Creating, changing depth, applying changes and clearing are the steps that touch layers in
    // layer mode; here all four leave the count at 0.
    Do("part_system_depth", {N(ps), N(5)});
    UpdateActiveLists();
    Do("part_system_clear", {N(ps)});
    EXPECT_EQ(Room()->m_layers.m_count, 0);
    // Outside layer mode these built-ins cannot even be found by name.
    for (const char* layerOnly : {"part_system_create_layer", "part_system_get_layer", "part_system_layer"}) {
        int32_t id = 0;
        EXPECT_FALSE(Function_Find(layerOnly, &id)) << layerOnly;
    }
}

TEST_F(ParticleLayersTest, TheResourceCountsSeeTheTables)
{
    StartRoom();
    Do("part_system_create", {});
    Do("part_system_create", {});
    // Freeing slot 0 tells the three system numbers apart: one live system, highest index 1, and a
    // table still 2 long.
    Do("part_system_destroy", {N(0)});
    Do("part_emitter_create", {N(1)});
    Do("part_type_create", {});
    RValue counts = Call("debug_event", {S("ResourceCounts"), N(1)});
    ASSERT_EQ(RValue_Kind(counts), VALUE_OBJECT);
    const std::pair<const char*, double> want[] = {
        {"partSystemCount", 1},           {"partSystemMaxIndex", 1}, {"partSystemArrayAllocatedSize", 2},
        {"partEmitterCount", 1},          {"partTypeCount", 1},      {"partTypeMaxIndex", 0},
        {"partTypeArrayAllocatedSize", 1}};
    for (const auto& [name, value] : want) {
        const RValue* v = counts.obj->FindValue(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->real, value) << name;
    }
    // Each `v` points into this object, so it is freed only after the last read.
    RValue_Free(&counts);
}

// Code that prints "@" and the value the code pushes.
std::string Show(const std::string& pushValue)
{
    // "@" is pushed first, so add.v.v joins it in front of the text of the value. `pushValue` must
    // leave exactly one value on the stack.
    return "push.s \"@\"\nconv.s.v\n" + pushValue +
           "call.i string 1\nadd.v.v\ncall.i show_debug_message 1\npopz.v\n";
}

std::string Global(const char* name)
{
    return std::string("push.v global.") + name + "\n";
}

std::string CallOn(const char* name, const std::string& pushArgs, int argc)
{
    // `pushArgs` has to push the last argument first. The result stays on the stack, so the caller
    // must pop it, drop it with popz.v or use it as the argument of another call.
    return pushArgs + "call.i " + name + " " + std::to_string(argc) + "\n";
}

std::vector<std::string> Said(const std::string& output)
{
    // Keeps just the lines that Show marked, without the mark, so other output of the player does
    // not disturb the comparison.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '@') lines.push_back(line.substr(1));
    return lines;
}

class ParticleRoomsRun : public PlayerRunTest
{
};

// Room r0 draws two systems on its layer "Top", read back once the frame is drawn; a persistent
// one follows "Top" into r1 (found there) and r2 (made there at its depth) with its
// particles; the other is gone after r0, and the effects start each room empty.
TEST_F(ParticleRoomsRun, PersistentSystemsFollowTheirLayerIntoTheNextRooms)
{
    // System a is made with persistent 0 and b with 1, which is their only difference. Arguments
    // are pushed in reverse: the flag comes before the layer name, and for the size the two zeros
    // come before 0.5 and 0.5.
    const std::string setup =
        "push.i 0\nconv.i.v\npush.s \"Top\"\nconv.s.v\ncall.i part_system_create_layer 2\n"
        "pop.v.v global.a\n"
        "push.i 1\nconv.i.v\npush.s \"Top\"\nconv.s.v\ncall.i part_system_create_layer 2\n"
        "pop.v.v global.b\n"
        "call.i part_type_create 0\npop.v.v global.t\n" +
        CallOn("part_type_shape", "push.i 2\nconv.i.v\n" + Global("t"), 2) + "popz.v\n" +
        CallOn("part_type_colour1", "push.i 255\nconv.i.v\n" + Global("t"), 2) + "popz.v\n" +
        CallOn("part_type_size",
               "push.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0.5\nconv.d.v\n"
               "push.d 0.5\nconv.d.v\n" +
                   Global("t"),
               5) +
        "popz.v\n";
    // The height is fixed at 75, the row the probe reads. The type keeps its default life of 100
    // steps, long enough for b's particles to be counted in the later rooms.
    auto burst = [](const char* system, int x, int count) {
        return CallOn("part_particles_create",
                      "push.i " + std::to_string(count) + "\nconv.i.v\n" + Global("t") +
                          "push.i 75\nconv.i.v\npush.i " + std::to_string(x) + "\nconv.i.v\n" +
                          Global(system),
                      5) +
               "popz.v\n";
    };
    // a and b take slots 0 and 1, so the two systems of the effects get 2 and 3. That is why the
    // next room asks for the count of system 3. The effect sits at 20, 20, away from the probed
    // pixels.
    const std::string create = setup + burst("b", 100, 3) + burst("a", 40, 1) +
                               Call("effect_create_above", {1, 20, 20, 1, 0xFFFFFF});
    // Pixel 100 belongs to b, 40 to a, and 160 is bare background, which proves that the colour
    // 255 comes from the particles.
    const std::string probe = Show(Call("draw_getpixel", {100, 75}, true)) +
                              Show(Call("draw_getpixel", {40, 75}, true)) +
                              Show(Call("draw_getpixel", {160, 75}, true)) + Call("room_goto_next", {});
    // The id from part_system_get_layer stays on the stack as the single argument of `what`.
    auto layerOfB = [](const char* what) {
        return Show(CallOn(what, CallOn("part_system_get_layer", Global("b"), 1), 1));
    };
    const std::string check1 = Show(CallOn("part_system_exists", Global("a"), 1)) +
                               Show(CallOn("part_particles_count", Global("b"), 1)) +
                               layerOfB("layer_get_name") + layerOfB("layer_get_depth") +
                               Show(Call("part_particles_count", {3}, true)) + Call("room_goto_next", {});
    const std::string check2 = layerOfB("layer_get_name") + layerOfB("layer_get_depth") +
                               Show(CallOn("part_particles_count", Global("b"), 1)) + Call("game_end", {0});
    TestGame game;
    game.Header().windowWidth = 200;
    game.Header().windowHeight = 150;
    game.Object("o_setup", {{EEvent::Create, create}});
    game.Object("o_probe", {SEventCode(EEvent::Draw, 75, probe)}); // draw GUI end: the frame is whole
    game.Object("o_check1", {{EEvent::Create, check1}});
    game.Object("o_check2", {{EEvent::Create, check2}});
    SRoomOptions r0{.width = 200, .height = 150};
    // The probe has a layer of its own, apart from the one under test.
    r0.layers = {
        {.name = "Probe", .depth = -300}, {.name = "Top", .depth = -100}, {.name = "Instances", .depth = 0}};
    SRoomInstance probeInstance("o_probe");
    probeInstance.layer = "Probe";
    game.Room("r0", {{"o_setup", 0, 0}, probeInstance}, r0);
    SRoomOptions r1{.width = 200, .height = 150};
    r1.layers = {{.name = "Top", .depth = -200}, {.name = "Instances", .depth = 0}};
    game.Room("r1", {{"o_check1", 0, 0}}, r1);
    // This room names no "Top", so the persistent system needs one made for it.
    game.Room("r2", {{"o_check2", 0, 0}}, {.width = 200, .height = 150});
    const SRun run = Run("-game " + game.Write(Path("rooms.win")), "timeout 60 ");
    // The first three are the pixels in r0, the next five come from r1 and the last three from r2.
    // In r1 "Top" has that room's own depth, -200; in r2 it is made at -100, the depth from r0 and
    // not the one b met in r1.
    const std::vector<std::string> want = {"255",  "255", "0",   "0",    "3", "Top",
                                           "-200", "0",   "Top", "-100", "3"};
    EXPECT_EQ(Said(run.output), want) << run.output;
}

} // namespace
