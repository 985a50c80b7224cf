// Objects from written games, loaded through the chunk pass: the OBJT layouts, the internal
// object, parents and inherited events, collision expansion, instance lists, and broken
// chunks that must fail the load without reading outside the image.
#include "runtime/object_resource.h"

#include "game_fixture.h"
#include "runtime/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test writes a small game with TestGame, loads its bytes through TestGame_Load, then asks
// the global object table what came out. ObjectResourceTest holds the load log and the instances a
// test makes, and frees both the instances and the game after each test. ObjectChunkDamageTest
// builds on it: it finds the words of a good image that the reader follows, overwrites them one at
// a time and expects the load to fail with a report. The event code is a bare exit because the
// tests look at which event is found, not at what it runs.
constexpr const char* kNop = "exit.i\n";

class ObjectResourceTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Instances sit in the lists of their objects, so they go first, while those objects are
        // still loaded.
        m_instances.Clear();
        TestGame_Free();
    }

    // Gives back the load's verdict instead of asserting it, because some tests expect a refusal
    // and then read the reason from m_log.
    bool Load(const TestGame& game) { return TestGame_Load(game.Build(), &m_log); }

    // Returns the live table entry, so a reference taken before a change shows the change, and it
    // must not be used after TestGame_Free. An unknown name records a failure but does not stop
    // the test.
    static const CObjectResource& Obj(const char* name)
    {
        const CObjectResource* object = Object_Get(Object_FindByName(name));
        EXPECT_NE(object, nullptr) << name;
        // Static, so that the reference returned for an unknown name outlives the call and the
        // caller's next member access has something to read.
        static const CObjectResource none;
        return object != nullptr ? *object : none;
    }

    // The index of the object whose event answers (type, number) for `name`; -1 for none.
    static int32_t OwnerOf(const char* name, int32_t type, int32_t number)
    {
        // GetEvent also answers with inherited events, so the owner tells which object in the
        // parent chain supplied the code. Indexes start at 0, which leaves -1 free for "no event".
        const CEvent* event = Obj(name).GetEvent(type, number);
        return event != nullptr ? event->m_owner : -1;
    }

    CTestInstances m_instances;
    std::string m_log;
};

TEST_F(ObjectResourceTest, TableWithEmptySlotsMarkerSpriteAndTheInternalObject)
{
    SObjectOptions marked;
    // The top bit is a marker on top of sprite 3. Loading must split the two: 3 goes to the object
    // and 0x80000000 to g_ObjectSpriteMarker.
    marked.sprite = int32_t(0x80000003u);
    SObjectOptions plain;
    // -1 has the top bit set as well (0xFFFFFFFF), yet it must come through as -1 and not be split
    // like the marked index.
    plain.sprite = -1;
    plain.depth = -7;
    plain.mask = 5;
    plain.solid = true;
    plain.persistent = true;
    plain.visible = false;
    plain.managed = true;
    TestGame game;
    game.Object("o_marked", {}, marked).EmptyObjectSlot().Object("o_plain", {}, plain);
    // Fills slots 3 to 9. With o_marked at 0, the empty slot at 1 and o_plain at 2, that makes ten
    // written slots.
    for (int i = 3; i < 10; ++i)
        game.Object("o_" + std::to_string(i));
    // The marker is a global that an earlier load may have set, so it is cleared to prove that
    // this load sets it.
    g_ObjectSpriteMarker = 0;
    ASSERT_TRUE(Load(game)) << m_log;

    // Ten written slots plus the internal object, which the load appends at the next free index,
    // 10.
    EXPECT_EQ(Object_Count(), 11);
    EXPECT_EQ(Object_GetInternalIndex(), 10);
    EXPECT_STREQ(Object_GetName(10), "__KVInternalObject__10");
    // An empty slot keeps its index and is counted, but holds no object. Its name reads the same
    // as that of an index outside the table, such as 11 or -1 below.
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_STREQ(Object_GetName(11), "<undefined>");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");

    EXPECT_EQ(Obj("o_marked").m_spriteIndex, 3);
    EXPECT_EQ(g_ObjectSpriteMarker, 0x80000000u);
    const CObjectResource& p = Obj("o_plain");
    EXPECT_EQ(p.m_spriteIndex, -1);
    EXPECT_EQ(p.m_depth, -7);
    EXPECT_EQ(p.m_maskIndex, 5);
    // Compared as a whole, so a stray flag fails too. OBJRF_VISIBLE is absent because the options
    // turn it off; the tree and expanded flags come from the load, as no option here asks for
    // them.
    EXPECT_EQ(p.m_flags,
              OBJRF_SOLID | OBJRF_PERSISTENT | OBJRF_TREE_ALLOWED | OBJRF_EXPANDED | OBJRF_MANAGED);
    EXPECT_TRUE(Object_IsManaged(2));
    EXPECT_FALSE(Object_IsManaged(0));
    EXPECT_TRUE(g_ObjectManagedPresent);
    EXPECT_EQ(Obj("o_marked").m_flags, OBJRF_VISIBLE | OBJRF_TREE_ALLOWED | OBJRF_EXPANDED);
    EXPECT_NE(m_log.find("Collision Event time(microsecs)="), std::string::npos) << m_log;
}

// The physics block changes shape with the bytecode version; the event list after it must
// still be found, so each layout also carries a step event.
TEST_F(ObjectResourceTest, PhysicsLayoutsOfEachBytecodeVersion)
{
    // Friction, awake and kinematic are given values that differ from the ones versions 6 and 8
    // report, so the results show whether each was read from the file.
    SObjectOptions options;
    options.physics.enabled = true;
    options.physics.sensor = true;
    options.physics.shape = 2;
    options.physics.density = 0.75f;
    options.physics.group = -3;
    options.physics.friction = 0.9f;
    options.physics.awake = false;
    options.physics.kinematic = true;
    options.physics.vertices = {{1, 2}, {3, 4}, {5, 6}};
    struct SCase
    {
        uint8_t version;
        bool physics;
        float friction;
        bool awake;
        bool kinematic;
    };
    // Version 5 gives no physics at all. Versions 6 and 8 report friction 0.2, awake and not
    // kinematic, whatever the options say; 9 and 17 report the written values. The neighbours 5
    // and 6, and 8 and 9, stand on either side of a change.
    const SCase cases[] = {
        {5, false, 0.0f, false, false}, {6, true, 0.2f, true, false},  {8, true, 0.2f, true, false},
        {9, true, 0.9f, false, true},   {17, true, 0.9f, false, true},
    };
    for (const SCase& c : cases) {
        TestGame game;
        game.BytecodeVersion(c.version).Object("o_body", {{EEvent::Step, kNop}}, options).Object("o_after");
        ASSERT_TRUE(Load(game)) << "version " << int(c.version) << "\n" << m_log;
        const CObjectResource& o = Obj("o_body");
        EXPECT_EQ(o.m_physicsEnabled, c.physics) << int(c.version);
        EXPECT_EQ(o.m_physicsSensor, c.physics) << int(c.version);
        EXPECT_EQ(o.m_physicsShape, c.physics ? 2 : 0) << int(c.version);
        EXPECT_EQ(o.m_physicsDensity, c.physics ? 0.75f : 0.0f) << int(c.version);
        EXPECT_EQ(o.m_physicsGroup, c.physics ? -3 : 0) << int(c.version);
        EXPECT_EQ(o.m_physicsFriction, c.friction) << int(c.version);
        EXPECT_EQ(o.m_physicsAwake, c.awake) << int(c.version);
        EXPECT_EQ(o.m_physicsKinematic, c.kinematic) << int(c.version);
        // Asserted rather than expected, because the vertex array is indexed next.
        ASSERT_EQ(o.m_physicsVertexCount, c.physics ? 3 : 0) << int(c.version);
        if (c.physics) {
            // Vertices are stored flat as x, y pairs: three of them make six floats, so index 0 is
            // the first x and index 5 the last y.
            EXPECT_EQ(o.m_pPhysicsVertices[0], 1.0f);
            EXPECT_EQ(o.m_pPhysicsVertices[5], 6.0f);
        }
        EXPECT_TRUE(o.HasEvent(EVENT_STEP, 0)) << int(c.version);
        EXPECT_TRUE(Object_Exists(1)) << int(c.version);
        // Each pass loads a new game, so the old one is freed here and not left to TearDown, which
        // runs only once.
        TestGame_Free();
    }
}

TEST_F(ObjectResourceTest, InheritanceNearestAncestorWinsAndOwnEventsWinOverAll)
{
    ASSERT_TRUE(
        Load(TestGame()
                 .Object("o_grand", {{EEvent::Step, kNop}, {EEvent::Alarm, 1, kNop}, {EEvent::Draw, kNop}})
                 .Object("o_parent", {{EEvent::Alarm, 1, kNop}}, {.parent = "o_grand"})
                 .Object("o_child", {{EEvent::Draw, kNop}}, {.parent = "o_parent"})))
        << m_log;
    const int32_t grand = Object_FindByName("o_grand");
    const int32_t parent = Object_FindByName("o_parent");
    const int32_t child = Object_FindByName("o_child");
    // Step exists only in o_grand, two levels up. Alarm 1 is in both ancestors and the nearer
    // o_parent answers; Draw is in o_grand and o_child, and the child's own wins.
    EXPECT_EQ(OwnerOf("o_child", EVENT_STEP, 0), grand);
    EXPECT_EQ(OwnerOf("o_child", EVENT_ALARM, 1), parent);
    EXPECT_EQ(OwnerOf("o_child", EVENT_DRAW, 0), child);
    EXPECT_EQ(OwnerOf("o_child", EVENT_CREATE, 0), -1);
    // GetOwnEvent leaves out what was inherited: the same step event that GetEvent finds is null
    // here.
    EXPECT_EQ(Obj("o_child").GetOwnEvent(EVENT_STEP, 0), nullptr);
    EXPECT_NE(Obj("o_child").GetOwnEvent(EVENT_DRAW, 0), nullptr);

    EXPECT_EQ(Obj("o_child").m_pParent, &Obj("o_parent"));
    // Only direct children are held, so o_child, a grandchild, does not add to the count.
    EXPECT_EQ(Obj("o_grand").m_children.Count(), 1);
    EXPECT_TRUE(Object_IsAncestor(&Obj("o_child"), grand));
    // An object is not its own ancestor.
    EXPECT_FALSE(Object_IsAncestor(&Obj("o_child"), child));
    EXPECT_TRUE(Object_IsA(child, grand));
    EXPECT_FALSE(Object_IsA(grand, child));

    CObjectResource* c = Object_Get(child);
    // Takes out only the inherited entries: Step goes while the child's own Draw stays.
    // InheritEvents then fills them in again from the parent chain, with the same nearest-first
    // choice, so Alarm 1 is o_parent's once more.
    c->RemoveInheritedEvents();
    EXPECT_EQ(c->GetEvent(EVENT_STEP, 0), nullptr);
    EXPECT_NE(c->GetEvent(EVENT_DRAW, 0), nullptr);
    c->InheritEvents();
    EXPECT_EQ(OwnerOf("o_child", EVENT_ALARM, 1), parent);
}

TEST_F(ObjectResourceTest, CollisionEventsAnswerTheOtherObjectsDescendants)
{
    ASSERT_TRUE(
        Load(TestGame()
                 .Object("o_x", {SEventCode::Collision("o_p", kNop), SEventCode::Collision("o_q", kNop)})
                 .Object("o_p")
                 .Object("o_q", {}, {.parent = "o_p"})
                 .Object("o_r", {}, {.parent = "o_p"})
                 .Object("o_s", {}, {.parent = "o_q"})
                 .Object("o_xchild", {}, {.parent = "o_x"})))
        << m_log;
    const CObjectResource& x = Obj("o_x");
    const CEvent* withP = x.GetEvent(EVENT_COLLISION, Object_FindByName("o_p"));
    const CEvent* withQ = x.GetEvent(EVENT_COLLISION, Object_FindByName("o_q"));
    ASSERT_NE(withP, nullptr);
    ASSERT_NE(withQ, nullptr);
    // o_q descends from o_p, but o_x has its own event for o_q, and spreading the o_p event to
    // descendants must not overwrite it.
    EXPECT_NE(withP, withQ);
    // o_x names no event for o_r, so the one for its parent o_p answers. The pointers are equal:
    // descendants share the event and get no copy.
    EXPECT_EQ(x.GetEvent(EVENT_COLLISION, Object_FindByName("o_r")), withP);
    EXPECT_EQ(x.GetEvent(EVENT_COLLISION, Object_FindByName("o_s")), withQ); // under X's own X-Q
    // Both sides combine: o_xchild inherits from o_x, including the entries that were added for
    // descendants of the other object.
    EXPECT_EQ(Obj("o_xchild").GetEvent(EVENT_COLLISION, Object_FindByName("o_r")), withP);
    EXPECT_NE(x.m_flags & OBJRF_EXPANDED, 0u);
}

TEST_F(ObjectResourceTest, InstanceListsCoverTheObjectAndEveryAncestor)
{
    ASSERT_TRUE(Load(TestGame()
                         .Object("o_base")
                         .Object("o_mid", {}, {.parent = "o_base"})
                         .Object("o_leaf", {}, {.parent = "o_mid"})))
        << m_log;
    // Make already puts the instance in the lists; the counts below are right without a call to
    // AddInstance.
    CInstance* leaf = m_instances.Make(Object_FindByName("o_leaf"));
    CInstance* mid = m_instances.Make(Object_FindByName("o_mid"));
    EXPECT_EQ(Obj("o_leaf").m_instances.m_count, 1);
    EXPECT_EQ(Obj("o_mid").m_instances.m_count, 1);
    EXPECT_EQ(Obj("o_base").m_instances.m_count, 0);
    // The recursive list holds the instances of the object and of its descendants: none of
    // o_base's own here, but o_leaf's and o_mid's. The leaf was made first and stands first.
    EXPECT_EQ(Obj("o_base").m_instancesRecursive.m_count, 2);
    EXPECT_EQ(Obj("o_base").m_instancesRecursive.m_pFirst->m_pObj, leaf);
    EXPECT_EQ(Obj("o_mid").m_instancesRecursive.m_count, 2);

    // One call on the instance's own object also takes it off the recursive lists of the
    // ancestors.
    Object_Get(mid->m_objectIndex)->RemoveInstance(mid);
    EXPECT_EQ(Obj("o_base").m_instancesRecursive.m_count, 1);
    EXPECT_EQ(Obj("o_mid").m_instances.m_count, 0);
    // Put back so that both lists of o_mid and o_base's recursive list have something to lose when
    // all are cleared.
    Object_Get(mid->m_objectIndex)->AddInstance(mid);
    Object_ClearAllInstanceLists();
    EXPECT_EQ(Obj("o_base").m_instancesRecursive.m_count, 0);
    EXPECT_EQ(Obj("o_leaf").m_instances.m_count, 0);
}

// Instances leave from anywhere in the lists; those left keep the order they joined in,
// in the object's own list and in every ancestor's.
TEST_F(ObjectResourceTest, RemovalsKeepTheJoiningOrderOfTheRest)
{
    ASSERT_TRUE(Load(TestGame().Object("o_base").Object("o_leaf", {}, {.parent = "o_base"}))) << m_log;
    std::vector<CInstance*> made;
    // Even positions are o_leaf instances and odd ones o_base, so both kinds alternate in o_base's
    // recursive list.
    for (int i = 0; i < 8; i++)
        made.push_back(m_instances.Make(Object_FindByName(i % 2 == 0 ? "o_leaf" : "o_base")));
    auto ids = [](const SLinkedList<CInstance>& list) {
        std::vector<int32_t> out;
        for (auto* node = list.m_pFirst; node != nullptr; node = node->m_pNext)
            out.push_back(node->m_pObj->m_id);
        return out;
    };
    // Covers the end, the start and the middle: in o_leaf's list 6 is last and 0 first, while 3
    // leaves from the middle of o_base's own list. What remains is 2 in o_leaf and 1, 5, 7 in
    // o_base.
    for (int i : {6, 0, 3, 4})
        Object_Get(made[size_t(i)]->m_objectIndex)->RemoveInstance(made[size_t(i)]);
    // An instance that comes back joins at the end and does not regain its old place, so o_base's
    // recursive order becomes 1, 2, 5, 7, 0.
    Object_Get(made[0]->m_objectIndex)->AddInstance(made[0]);
    EXPECT_EQ(ids(Obj("o_leaf").m_instances), (std::vector<int32_t>{made[2]->m_id, made[0]->m_id}));
    EXPECT_EQ(ids(Obj("o_base").m_instances), (std::vector<int32_t>{made[1]->m_id, made[5]->m_id, made[7]->m_id}));
    EXPECT_EQ(ids(Obj("o_base").m_instancesRecursive),
              (std::vector<int32_t>{made[1]->m_id, made[2]->m_id, made[5]->m_id, made[7]->m_id, made[0]->m_id}));
}

TEST_F(ObjectResourceTest, AddedAndDeletedObjectsKeepTheOthersSound)
{
    ASSERT_TRUE(
        Load(TestGame().Object("o_base", {{EEvent::Step, kNop}}).Object("o_child", {}, {.parent = "o_base"})))
        << m_log;
    // o_base and o_child take 0 and 1 and the internal object 2, so added objects start at 3.
    EXPECT_EQ(Object_Add(), 3);
    EXPECT_EQ(Object_Add(), 4);
    EXPECT_STREQ(Object_GetName(4), "__KVInternalObject__4");
    EXPECT_EQ(Object_FindByName("__KVInternalObject__3"), 3);

    Object_Delete(Object_FindByName("o_base"));
    EXPECT_EQ(Object_FindByName("o_base"), -1);
    EXPECT_EQ(Obj("o_child").GetEvent(EVENT_STEP, 0), nullptr); // its inherited entry went too
    // The parent link is cleared as well, since it would otherwise point at the deleted object.
    EXPECT_EQ(Obj("o_child").m_pParent, nullptr);
    // Deleting empties the slot but does not close the gap, so the indexes of the other objects
    // stay valid.
    EXPECT_EQ(Object_Count(), 5);
}

// Broken OBJT chunks: each field that the reader follows, pointed outside the image or
// given a count that does not fit, fails the load with a malformed-chunk report.
class ObjectChunkDamageTest : public ObjectResourceTest
{
  protected:
    // One object with one step event (type 3, record 0) and no physics vertices.
    static std::vector<uint8_t> Game() { return TestGame().Object("o_one", {{EEvent::Step, kNop}}).Build(); }

    struct SPlaces
    {
        // Offsets from the start of the image, each one the place of a word or structure that the
        // damage cases overwrite or reach through.
        uint32_t payload, entry, vertexCount, eventList, stepList, record, action;
    };
    static SPlaces Find(const std::vector<uint8_t>& bytes)
    {
        CDataFileReader reader(bytes);
        SPlaces p{};
        // The 8 bytes skipped are the chunk's name and length. The payload opens with the entry
        // count, followed by the entry offsets.
        p.payload = reader.FindChunk("OBJT")->offset + 8;
        p.entry = *reader.U32(p.payload + 4);
        p.vertexCount = p.entry + 68;
        // This distance is fixed only because the object has no physics vertices, which would push
        // the event list further on.
        p.eventList = p.entry + 84;
        // The event list is a count followed by one offset per event type, so step, type 3, is
        // found at 4 + 4 * 3 = 16 bytes in. The list it leads to has the same shape, with one
        // offset per event.
        p.stepList = *reader.U32(p.eventList + 4 + 4 * EVENT_STEP);
        p.record = *reader.U32(p.stepList + 4);
        p.action = *reader.U32(p.record + 8);
        return p;
    }
    static void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
    {
        std::memcpy(&bytes[at], &value, 4);
    }
};

TEST_F(ObjectChunkDamageTest, EveryOffsetAndCountIsCheckedAgainstTheImage)
{
    const std::vector<uint8_t> good = Game();
    const SPlaces p = Find(good);
    const uint32_t size = uint32_t(good.size());
    struct SCase
    {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    // Several counts are picked to wrap in 32-bit arithmetic: 0x40000000 offsets of 4 bytes, or
    // 0x20000000 vertices of 8, come to exactly 2^32, which wraps to 0 and would seem to fit.
    // Offsets such as size - 20 start inside the image but leave too little room, as an action's
    // code index alone lies 32 bytes in.
    const SCase cases[] = {
        {"entry count", p.payload, 1000},
        {"entry offset", p.payload + 4, size - 8},
        {"name reference", p.entry, size + 100},
        {"vertex count", p.vertexCount, 0x20000000},
        {"event type count", p.eventList, 0x40000000},
        {"type list offset", p.eventList + 4 + 4 * EVENT_STEP, size + 4},
        {"event count", p.stepList, 0x3FFFFFFF},
        {"record offset", p.stepList + 4, size - 4},
        {"action count", p.record + 4, 0x40000001},
        {"action offset", p.record + 8, size - 20},
        {"code index", p.action + 32, 1000},
        {"negative code index", p.action + 32, 0xFFFFFFFF},
    };
    for (const SCase& c : cases) {
        // A fresh copy for each case, so that exactly one word is wrong at a time.
        std::vector<uint8_t> bytes = good;
        Put(bytes, c.at, c.value);
        EXPECT_FALSE(TestGame_Load(bytes, &m_log)) << c.what;
        EXPECT_NE(m_log.find("Malformed OBJT chunk: "), std::string::npos) << c.what << "\n" << m_log;
        TestGame_Free();
    }
    // The untouched image must load, which shows that the patched words caused the refusals and
    // that failed loads leave nothing behind to block a later one.
    ASSERT_TRUE(TestGame_Load(good, &m_log)) << m_log;
}

TEST_F(ObjectChunkDamageTest, RawCodeIndexIsCheckedAgainstTheCodeTable)
{
    TestGame game;
    game.Object("o_bad", {SEventCode::RawCodeIndex(EEvent::Create, 0, 50)});
    EXPECT_FALSE(Load(game));
    // The search text stops before the size of the code table, so the test does not depend on how
    // many entries the game has.
    EXPECT_NE(m_log.find("Malformed OBJT chunk: object 0: event (0, 0) names code entry 50 of "),
              std::string::npos)
        << m_log;
}

TEST_F(ObjectChunkDamageTest, ASecondObjectChunkReplacesTheFirst)
{
    TestGame game;
    // The extra chunk is only a zero entry count. The second chunk replaces the table instead of
    // adding to it, so the internal object is all that is left, at index 0.
    game.Object("o_a").Object("o_b", {}, {.parent = "o_a"}).Object("o_c").RawChunk("OBJT", {0, 0, 0, 0});
    ASSERT_TRUE(Load(game)) << m_log;
    EXPECT_EQ(Object_Count(), 1);
    EXPECT_EQ(Object_FindByName("o_a"), -1);
    EXPECT_STREQ(Object_GetName(0), "__KVInternalObject__0");
}

TEST_F(ObjectChunkDamageTest, ParentCycleIsRefusedNamingTheObject)
{
    TestGame game;
    game.Object("o_a", {}, {.parent = "o_b"})
        .Object("o_b", {}, {.parent = "o_a"})
        .Object("o_self", {}, {.parent = "o_self"});
    // All three objects are in a cycle, but the report names the lowest index.
    EXPECT_FALSE(Load(game));
    EXPECT_NE(m_log.find("Malformed OBJT chunk: object 0 (o_a) is its own ancestor"), std::string::npos)
        << m_log;

    TestGame_Free();
    // On its own, o_self checks the shortest cycle, an object that is its own parent, which the
    // first game hides behind o_a.
    TestGame alone;
    alone.Object("o_self", {}, {.parent = "o_self"});
    EXPECT_FALSE(Load(alone));
    EXPECT_NE(m_log.find("object 0 (o_self) is its own ancestor"), std::string::npos) << m_log;
}

} // namespace
