// The built-ins that treat a layer as a set of instances, in a running game: activating and
// deactivating a layer, moving instances between layers, asking what a layer holds, the
// instance of an instance element and destroying a layer's instances.
#include "layer_fixture.h"

#include <algorithm>
#include <cstdio>

namespace {

// The tests start a small real game, call the layer built-ins by name as the interpreter does, and
// then read the running room's layers, the instances' flags and the console text. A game must be
// started first, because the helpers that look up layers and instances work on the current room.
// Some effects show as soon as the call returns, others only after m_game->Frame() has run a step,
// so the place of a Frame call between two checks matters. Tests that set g_LayerTargetRoom
// redirect the built-ins to another room, and the fixture's TearDown puts it back to -1.
class LayerActivationTest : public LayerGameTest
{
  protected:
    // r0: "A" at 100 holds instances 0 (o_base) and 1 (o_child), "B" at 0 holds instance 2
    // (o_other); "A" also has a sprite element. Destroy events print the object's name.
    void RunGame()
    {
        TestGame game;
        game.Object("o_base", {{EEvent::Destroy, TestPrint("base destroyed")}});
        game.Object("o_child", {{EEvent::Destroy, TestPrint("child destroyed")}}, {.parent = "o_base"});
        game.Object("o_other", {{EEvent::Destroy, TestPrint("other destroyed")}});
        SRoomInstance base("o_base"), child("o_child"), other("o_other");
        base.layer = child.layer = "A";
        other.layer = "B";
        // The sprite element sits on a layer of its own, "Art", which gives
        // InstanceOfAnElementIsAReference an element that holds no instance.
        SRoomLayer assets{.name = "Art", .depth = 200, .type = ELayerType::Assets};
        assets.sprites = {{.name = "s", .index = 0}};
        // The order of the rooms counts: r0 is index 0 and runs first, r1 is index 1, and the
        // tests use these indices as g_LayerTargetRoom.
        game.Room("r0", {base, child, other}, {.layers = {{"A", 100}, {"B", 0}, assets}});
        game.Room("r1", {}, {.layers = {{"Far", 0}}});
        Run(game);
    }
    // The flag changes within the built-in call, while the list that InDeactivatedList looks at
    // changes only in the step. Checking both tells a queued change from an applied one.
    static bool Deactivated(const CInstance* i) { return (i->m_instanceFlags & INSTF_DEACTIVATED) != 0; }
    static bool InDeactivatedList(const CInstance* i) { return i->m_pRoomList == &Room()->m_deactivated; }
    static RValue Has(const char* layer, double what)
    {
        // The raw value is returned, not a double as from Real, so that a test can also check that
        // its kind is VALUE_BOOL.
        return Call("layer_has_instance", {S(layer), N(what)});
    }
};

TEST_F(LayerActivationTest, DeactivatingAndActivatingALayerQueuesForTheStep)
{
    RunGame();
    EXPECT_EQ(Real("instance_deactivate_layer", {S("A")}), 0);
    EXPECT_TRUE(Deactivated(Placed(0)));
    EXPECT_TRUE(Deactivated(Placed(1)));
    EXPECT_FALSE(Deactivated(Placed(2)));
    EXPECT_FALSE(InDeactivatedList(Placed(0))) << "the step moves it";
    m_game->Frame();
    EXPECT_TRUE(InDeactivatedList(Placed(0)));
    EXPECT_TRUE(InDeactivatedList(Placed(1)));
    // The deactivated instances stand at the end of their layer's list.
    const CLayerElementBase* last = Named("A")->m_elements.m_pLast;
    EXPECT_EQ(last->m_type, LAYER_ELEMENT_INSTANCE);

    EXPECT_EQ(Real("instance_activate_layer", {S("A")}), 0);
    // Activation works in the same two stages: the flag is cleared at once and the next frame
    // takes the instance off the deactivated list.
    EXPECT_FALSE(Deactivated(Placed(0)));
    EXPECT_FALSE(Deactivated(Placed(1)));
    m_game->Frame();
    EXPECT_FALSE(InDeactivatedList(Placed(0)));
    EXPECT_FALSE(InDeactivatedList(Placed(1)));

    // Both in one step: every instance stays active.
    Real("instance_deactivate_layer", {S("A")});
    // No frame runs between the two calls, so a single step meets both requests and must leave the
    // instances active.
    Real("instance_activate_layer", {S("A")});
    m_game->Frame();
    for (int n : {0, 1, 2})
        EXPECT_FALSE(InDeactivatedList(Placed(n))) << n;

    // A room that is not running holds no instances: nothing changes, nothing breaks.
    g_LayerTargetRoom = 0;
    // Index 0 is r0, but r0 is not persistent, so the target is its asset and not the running
    // room. "A" exists there too, yet the running instance 0 keeps its flag clear.
    Real("instance_deactivate_layer", {S("A")});
    EXPECT_FALSE(Deactivated(Placed(0)));
    EXPECT_EQ(Real("instance_activate_layer", {S("Nowhere")}), 0);
}

TEST_F(LayerActivationTest, AddingMovesAnInstanceAndTakesTheLayersDepth)
{
    RunGame();
    // No layer of r0 stands at depth 300, so the instance gets a dynamic layer of its own. That
    // layer's id is saved now because the move to "B" overwrites m_nLayerID.
    CInstance* loose = Room()->CreateInstanceAtDepth(0, 0, 300, 0);
    const int32_t dynamicId = loose->m_nLayerID;
    ASSERT_NE(Layer_FindById(Room(), dynamicId), nullptr);
    EXPECT_EQ(Real("layer_add_instance", {S("B"), N(loose->m_id)}), -1);
    EXPECT_EQ(Layer_FindById(Room(), dynamicId), nullptr) << "the emptied dynamic layer goes";
    EXPECT_EQ(LayerOf(loose), Named("B"));
    // The instance came from depth 300 and now has the 0 of "B". layer_element_move differs here:
    // it leaves the depth alone.
    EXPECT_EQ(loose->m_depth, 0);

    // Onto the layer it is on already: it stays, and so does a dynamic layer it alone fills.
    CInstance* alone = Room()->CreateInstanceAtDepth(0, 0, 400, 0);
    const int32_t aloneLayer = alone->m_nLayerID;
    // Taking the instance off first would empty the dynamic layer and so remove it, as in the move
    // above. A move onto the same layer therefore has to leave both untouched.
    Real("layer_add_instance", {N(aloneLayer), N(alone->m_id)});
    EXPECT_EQ(alone->m_nLayerID, aloneLayer);
    EXPECT_NE(Layer_FindById(Room(), aloneLayer), nullptr);
    EXPECT_TRUE((alone->m_instanceFlags & INSTF_ON_LAYER) != 0);

    EXPECT_EQ(Error("layer_add_instance", {S("Nowhere"), N(loose->m_id)}),
              "layer_add_instance() - could not find specified layer in current room");
    EXPECT_EQ(Error("layer_add_instance", {S("B"), N(123456)}),
              "layer_add_instance() - could not find specified instance");
    EXPECT_EQ(Error("layer_add_instance", {S("B")}), "layer_add_instance() - wrong number of arguments");
}

// In a room that is not running only the id is used: an element is made for it all the
// same, and taken off the layer that held it.
TEST_F(LayerActivationTest, AddingInAnotherRoomMovesTheDescription)
{
    RunGame();
    g_LayerTargetRoom = 1;
    CRoom* far = Layer_GetTargetRoom();
    ASSERT_NE(far, Room());
    const CLayer* layer = Layer_FindByName(far, "Far");
    // No instance has the id 777777. In the running room such an id raises an error, as 123456
    // does in the test above, but here it is accepted.
    Real("layer_add_instance", {S("Far"), N(777777)});
    EXPECT_EQ(Layer_GetInstanceLayerId(far, 777777), layer->m_id);
    // layer_create follows the target room as well, so "Near" is made in r1 beside "Far".
    Real("layer_create", {N(50), S("Near")});
    Real("layer_add_instance", {S("Near"), N(777777)});
    EXPECT_EQ(Layer_GetInstanceLayerId(far, 777777), Layer_FindByName(far, "Near")->m_id);
    // "Far" has lost its only element but still exists, since the layer pointer taken before the
    // move is read here.
    EXPECT_EQ(ElementIds(layer).size(), 0u);
    g_LayerTargetRoom = -1;
    EXPECT_EQ(Instance_Find(777777), nullptr);
}

TEST_F(LayerActivationTest, RemovingTakesTheInstanceOffOnlyFromItsOwnLayer)
{
    RunGame();
    CInstance* other = Placed(2);
    // A wrong layer is reported on the console and not raised as an error; the answer is -1, the
    // same as for a successful call, so only the text and the layer tell them apart.
    EXPECT_EQ(Real("layer_remove_instance", {S("A"), N(other->m_id)}), -1);
    EXPECT_EQ(m_game->m_debug.m_text, "layer_remove_instance() - instance not on specified layer\n");
    EXPECT_EQ(LayerOf(other), Named("B"));

    // The same layer ids in the room asset: the running room's element is on another layer.
    m_game->ClearOutput();
    g_LayerTargetRoom = 0;
    ASSERT_NE(Layer_GetTargetRoom(), Room());
    Real("layer_remove_instance", {S("B"), N(other->m_id)});
    char line[128];
    // The fixed text has 60 characters and two 32-bit ids take at most 11 each, so the line needs
    // 83 bytes with its terminator and fits in 128.
    std::snprintf(line, sizeof line, "Layer system integrity compromised, instance %d not on layer %d\n",
                  other->m_id, Named("B")->m_id);
    EXPECT_EQ(m_game->m_debug.m_text, line);
    EXPECT_EQ(LayerOf(other), Named("B"));
    g_LayerTargetRoom = -1;

    m_game->ClearOutput();
    Real("layer_remove_instance", {S("B"), N(other->m_id)});
    EXPECT_EQ((other->m_instanceFlags & INSTF_ON_LAYER), 0u);
    EXPECT_EQ(other->m_nLayerID, -1);
    EXPECT_EQ(other->m_depth, 0) << "the depth stays";
    EXPECT_EQ(ElementIds(Named("B")).size(), 0u);
    // The second removal finds no layer to leave. As the output was cleared before the first one,
    // the exact comparison also shows that the successful removal printed nothing.
    Real("layer_remove_instance", {S("B"), N(other->m_id)});
    EXPECT_EQ(m_game->m_debug.m_text, "layer_remove_instance() - instance not on any layer\n");

    EXPECT_EQ(Error("layer_remove_instance", {S("Nowhere"), N(other->m_id)}),
              "layer_remove_instance() - could not find specified layer in current room");
    EXPECT_EQ(Error("layer_remove_instance", {S("B"), N(-3)}),
              "layer_remove_instance() - could not find specified instance");
}

TEST_F(LayerActivationTest, HasInstanceByInstanceIdOrByObjectAndItsDescendants)
{
    RunGame();
    // The object indices are read from the running instances, so the cases do not depend on how
    // the writer numbers its objects.
    const int32_t base = Placed(0)->m_objectIndex, child = Placed(1)->m_objectIndex,
                  other = Placed(2)->m_objectIndex;
    const struct
    {
        const char* layer;
        double what;
        bool has;
    } cases[] = {
        {"A", double(base), true},
        {"A", double(child), true},
        {"B", double(child), false},
        {"B", double(base), false},
        {"B", double(other), true},
        {"A", 999, false},
        {"A", double(Placed(0)->m_id), true},
        {"B", double(Placed(0)->m_id), false},
    };
    for (const auto& c : cases) {
        RValue v = Has(c.layer, c.what);
        EXPECT_EQ(RValue_Kind(v), VALUE_BOOL) << c.what;
        EXPECT_EQ(RValue_ToReal(&v) != 0, c.has) << c.layer << " " << c.what;
    }
    // The eight cases print nothing, not even object index 999, which matches nothing. A console
    // line comes only from an unknown instance id or an unknown layer, as below.
    EXPECT_EQ(m_game->m_debug.m_text, "");
    // An id of 100000 or more is always an instance id.
    RValue unknown = Has("A", 100999);
    EXPECT_EQ(RValue_ToReal(&unknown), 0);
    RValue missingLayer = Has("Nowhere", base);
    EXPECT_EQ(RValue_ToReal(&missingLayer), 0);
    EXPECT_EQ(m_game->m_debug.m_text,
              "layer_has_instance() - could not find specified instance\n"
              "layer_has_instance() - could not find specified layer in current room\n");
}

TEST_F(LayerActivationTest, InstanceOfAnElementIsAReference)
{
    RunGame();
    const CLayerElementBase* element = nullptr;
    for (const CLayerElementBase* e = Named("B")->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_type == LAYER_ELEMENT_INSTANCE) element = e;
    ASSERT_NE(element, nullptr);
    RValue ref = Call("layer_instance_get_instance", {N(element->m_id)});
    EXPECT_EQ(RValue_Kind(ref), VALUE_REF);
    // The tag fills the upper 32 bits and the instance id the lower 32; an id of 100001 would give
    // a lower half of 0x186A1. The cast to uint32_t keeps a negative id from spreading its sign
    // over the tag.
    EXPECT_EQ(ref.v64, int64_t(uint64_t(kInstanceRefTag) << 32 | uint32_t(Placed(2)->m_id)));
    const int32_t sprite = Named("Art")->m_elements.m_pFirst->m_id;
    // A sprite element and an unknown element id get the same answer, -4.
    EXPECT_EQ(Real("layer_instance_get_instance", {N(sprite)}), -4);
    EXPECT_EQ(Real("layer_instance_get_instance", {N(99999)}), -4);
}

TEST_F(LayerActivationTest, DestroyInstancesRunsTheirDestroyEventsAndKeepsTheRest)
{
    RunGame();
    // This puts an element that is no instance on "A", which must be the one left after the
    // layer's two instances are destroyed.
    const int32_t sprite = int32_t(Real("layer_sprite_create", {S("A"), N(0), N(0), N(0)}));
    m_game->ClearOutput();
    EXPECT_EQ(Real("layer_destroy_instances", {S("A")}), -1);
    std::vector<std::string> lines = m_game->Lines();
    // Sorting makes the check independent of the order in which the two destroy events run.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"base destroyed", "child destroyed"}));
    EXPECT_EQ(ElementIds(Named("A")), (std::vector<int32_t>{sprite}));
    EXPECT_FALSE(Placed(2)->m_instanceFlags & INSTF_DELETED);

    // An emptied dynamic layer stays.
    CInstance* loose = Room()->CreateInstanceAtDepth(0, 0, 300, 0);
    const int32_t dynamicId = loose->m_nLayerID;
    Real("layer_destroy_instances", {N(dynamicId)});
    EXPECT_NE(Layer_FindById(Room(), dynamicId), nullptr);
    EXPECT_TRUE(loose->m_instanceFlags & INSTF_DELETED);

    Real("layer_destroy_instances", {S("Nowhere")});
    EXPECT_EQ(m_game->m_debug.m_text, "layer_destroy_instances() - can't find specified layer\n");
    EXPECT_EQ(Error("layer_destroy_instances", {}), "layer_destroy_instances() - takes one argument");
}

// A destroy event that destroys the layer itself ends the walk without harm.
TEST_F(LayerActivationTest, DestroyEventsMayDestroyTheLayer)
{
    TestGame game;
    // The event pushes "A", converts it to a variable, calls layer_destroy with that one argument
    // and drops the result so that the stack stays balanced.
    game.Object("o_wrecker", {{EEvent::Destroy, "push.s \"A\"\nconv.s.v\ncall.i layer_destroy 1\npopz.v\n" +
                                                    TestPrint("wrecked")}});
    // Two instances are needed: the first destroy event removes the layer while the other instance
    // is still on it, and both must end up flagged as deleted.
    SRoomInstance one("o_wrecker"), two("o_wrecker");
    one.layer = two.layer = "A";
    game.Room("r0", {one, two}, {.layers = {{"A", 0}}});
    Run(game);
    Real("layer_destroy_instances", {S("A")});
    EXPECT_EQ(Named("A"), nullptr);
    EXPECT_TRUE(Placed(0)->m_instanceFlags & INSTF_DELETED);
    EXPECT_TRUE(Placed(1)->m_instanceFlags & INSTF_DELETED);
}

} // namespace
