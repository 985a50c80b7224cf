// The per-event object lists and the collision pairs, built from games' event maps.
#include "runtime/event_lists.h"

#include "game_fixture.h"
#include "runtime/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kNop = "exit.i\n";
constexpr uint64_t kPairsBit = uint64_t(1) << 57;

class EventListsTest : public ::testing::Test
{
  protected:
    void TearDown() override { TestGame_Free(); }

    // Loads the game and builds the lists; the pair report is kept in m_report.
    void Build(const TestGame& game)
    {
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        CCaptureConsole output(g_OutputConsole);
        Object_BuildEventLists();
        m_report = output.m_text;
    }

    static std::vector<int32_t> List(int32_t type, int32_t number)
    {
        int32_t count = 0;
        const int32_t* items = Object_GetEventList(type, number, &count);
        return std::vector<int32_t>(items, items + count);
    }

    static uint32_t Flags(const char* name) { return Object_Get(Object_FindByName(name))->m_flags; }

    std::string m_report;
};

TEST_F(EventListsTest, ListsHoldOwnAndInheritedHandlersInIndexOrder)
{
    Build(TestGame()
              .Object("o_child", {{EEvent::Draw, 78, kNop}}, {.parent = "o_base"})
              .Object("o_base", {{EEvent::Step, kNop}, {EEvent::Alarm, 12, kNop}, {EEvent::Draw, 77, kNop}})
              .Object("o_other", {{EEvent::Step, kNop}, {EEvent::Other, 62, kNop}, {EEvent::CleanUp, kNop}}));
    struct SCase
    {
        int32_t type, number;
        std::vector<int32_t> objects;
    };
    const SCase cases[] = {
        {EVENT_STEP, 0, {0, 1, 2}}, // the child under its own index, before its parent
        {EVENT_ALARM, 12, {0, 1}},  {EVENT_DRAW, 77, {0, 1}},
        {EVENT_DRAW, 78, {}},                               // past the draw lists
        {EVENT_OTHER, 62, {2}},     {EVENT_CLEANUP, 0, {}}, // clean-up gets no lists
        {EVENT_STEP, 1, {}},        {15, 0, {}},
        {EVENT_STEP, 256, {}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(List(c.type, c.number), c.objects) << "(" << c.type << ", " << c.number << ")";

    // A rebuild starts the lists afresh.
    Object_Get(0)->RemoveInheritedEvents();
    Object_BuildEventLists();
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{1, 2}));
}

TEST_F(EventListsTest, ObjectsCollidingWithEachOtherMakeOnePair)
{
    Build(TestGame()
              .Object("o_a", {SEventCode::Collision("o_b", kNop)})
              .Object("o_b", {SEventCode::Collision("o_a", kNop)})
              .Object("o_c", {SEventCode::Collision("o_c", kNop)})
              .Object("o_idle"));
    EXPECT_TRUE(Object_HasCollisionPair(0, 1));
    EXPECT_TRUE(Object_HasCollisionPair(1, 0));
    EXPECT_TRUE(Object_HasCollisionPair(2, 2));
    EXPECT_FALSE(Object_HasCollisionPair(0, 2));
    EXPECT_NE(Flags("o_a") & OBJRF_COLLIDES, 0u);
    EXPECT_NE(Flags("o_c") & OBJRF_COLLIDES, 0u);
    EXPECT_EQ(Flags("o_idle") & OBJRF_COLLIDES, 0u);
    // Five objects with the internal one, three with collision events, two pair keys.
    EXPECT_NE(
        m_report.find(" usecs for 5 object types obj_col_numb=0 physobjcount=3 resizes 0 final size 2\n"),
        std::string::npos)
        << m_report;
    EXPECT_EQ(m_report.rfind("CreateColPairs took ", 0), 0u) << m_report;
}

// Without bit 57 of the header's function mask the pairs are made only for games with a
// physics or a managed object; the colliding objects are marked either way.
TEST_F(EventListsTest, PairsOnlyWhenTheHeaderOrAPhysicsOrManagedObjectAsks)
{
    struct SCase
    {
        const char* name;
        uint64_t mask;
        bool physics, managed, pairs;
    };
    const SCase cases[] = {
        {"mask bit clear", ~kPairsBit, false, false, false},
        {"mask bit set", ~uint64_t(0), false, false, true},
        {"physics object", ~kPairsBit, true, false, true},
        {"managed object", ~kPairsBit, false, true, true},
    };
    for (const SCase& c : cases) {
        TestGame game;
        game.Header().functionMask = c.mask;
        SObjectOptions options;
        options.physics.enabled = c.physics;
        options.managed = c.managed;
        game.Object("o_a", {SEventCode::Collision("o_b", kNop)}).Object("o_b").Object("o_extra", {}, options);
        Build(game);
        EXPECT_EQ(Object_HasCollisionPair(0, 1), c.pairs) << c.name;
        EXPECT_NE(Flags("o_a") & OBJRF_COLLIDES, 0u) << c.name;
        EXPECT_NE(Flags("o_b") & OBJRF_COLLIDES, 0u) << c.name;
        const std::string counts =
            c.pairs ? "physobjcount=1 resizes 0 final size 1\n" : "physobjcount=0 resizes 0 final size 0\n";
        EXPECT_NE(m_report.find(counts), std::string::npos) << c.name << ": " << m_report;
        TestGame_Free();
    }
}

} // namespace
