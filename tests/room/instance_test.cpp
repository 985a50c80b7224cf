// Instances of written games' objects: construction defaults and the flags their objects
// give, the sprite, transform and alarm rules, object changes, copies, activation, and
// variables taken from a struct.
#include "room/instance.h"

#include "room_fixture.h"
#include "value/object.h"
#include "vm/variable_ids.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Instances made here belong to no room, so the fixture keeps their pointers itself and collects
// them when a test ends.
class InstanceTest : public RoomGameTest
{
  protected:
    // Must stand being called twice for one test: the object change test calls it by hand after
    // each pass and the framework calls it again at the end. Clearing the list keeps a second call
    // from collecting the same instances again.
    void TearDown() override
    {
        for (CInstance* instance : m_made)
            instance->Collect();
        m_made.clear();
        RoomGameTest::TearDown();
    }

    // An instance in no room, in its object's lists.
    CInstance* Make(const char* object, float x = 0, float y = 0)
    {
        // The size is read before the push, so ids run upwards from the base: the first instance
        // gets kInstanceIdBase, the second kInstanceIdBase + 1. A null name passes object index
        // -1, which gives an instance without an object.
        m_made.push_back(new CInstance(x, y, kInstanceIdBase + int32_t(m_made.size()),
                                       object != nullptr ? Object_FindByName(object) : -1, true));
        return m_made.back();
    }

    // Holds what Make created until TearDown collects it.
    std::vector<CInstance*> m_made;
};

TEST_F(InstanceTest, WithoutAnObjectOnlyTheConstructionDefaults)
{
    Load(TestGame());
    CInstance* i = Make(nullptr, 3.5f, -2.0f);
    // This bit is set even with no object; the flag words in the next test all contain it too.
    EXPECT_EQ(i->m_instanceFlags, 0x1000000u);
    // The index reads 0 although Make passed -1, so the index alone can't tell "no object" from
    // object 0. The null m_pObject does.
    EXPECT_EQ(i->m_objectIndex, 0);
    EXPECT_EQ(i->m_pObject, nullptr);
    EXPECT_EQ(i->m_spriteIndex, 0);
    EXPECT_EQ(i->m_maskIndex, 0);
    EXPECT_EQ(i->m_depth, 0.0f);
    EXPECT_EQ(i->m_gravityDirection, 270.0f);
    EXPECT_EQ(i->m_nMouseOver, 2);
    // The same -1 that a sprite change writes back, as the sprite test below checks.
    EXPECT_EQ(i->m_lastImageNumber, -1.0f);
    EXPECT_EQ(i->m_nLayerID, -1);
    EXPECT_EQ(i->m_destroyFrame, -1);
    EXPECT_EQ(i->m_collisionStamp, -1);
    EXPECT_EQ(i->m_imageSpeed, 1.0f);
    EXPECT_EQ(i->m_imageYScale, 1.0f);
    EXPECT_EQ(i->m_imageBlend, 0xFFFFFFu);
    // Previous and start positions begin at the position given to the constructor. One axis of
    // each is sampled, with unlike x and y so that mixing them up would show.
    EXPECT_EQ(i->m_xPrevious, 3.5f);
    EXPECT_EQ(i->m_yStart, -2.0f);
    // -1 is the idle value, and also what GetAlarm returns for an index out of range.
    for (int32_t a = 0; a < kAlarmCount; ++a)
        EXPECT_EQ(i->m_alarms[a], -1) << a;
    // Compared by pointer: the instance refers to the one shared prototype and has no copy of its
    // own.
    EXPECT_EQ(i->m_prototype, Instance_GetPrototype());
    EXPECT_STREQ(i->m_prototype->m_className, "[[Instance]]");
}

TEST_F(InstanceTest, ObjectGivesFlagsDepthMaskAndSprite)
{
    struct SCase
    {
        const char* object;
        SObjectOptions options;
        uint32_t flags;
    };
    // The words add up from single bits. Each case has 0x1000008; visible adds 0x10, solid 0x20,
    // persistent 0x40 and managed 0x200000. So o_solid is 0x1000008 + 0x10 + 0x20 = 0x1000038, and
    // o_managed, being hidden, is 0x1000008 + 0x200000 = 0x1200008. Sprite, mask and depth leave
    // the word as it is for o_plain.
    const SCase cases[] = {
        {"o_plain", {}, 0x1000018},
        {"o_hidden", {.visible = false}, 0x1000008},
        {"o_solid", {.solid = true}, 0x1000038},
        {"o_kept", {.persistent = true}, 0x1000058},
        {"o_managed", {.visible = false, .managed = true}, 0x1200008},
        {"o_shaped", {.sprite = 3, .mask = 7, .depth = -20}, 0x1000018},
    };
    TestGame game;
    // All objects go into the game before Load, because Make looks them up by name in the loaded
    // game; hence two loops over the same cases.
    for (const SCase& c : cases)
        game.Object(c.object, {}, c.options);
    Load(game);
    for (const SCase& c : cases) {
        CInstance* i = Make(c.object);
        EXPECT_EQ(i->m_instanceFlags, c.flags) << c.object;
        EXPECT_EQ(i->m_depth, float(c.options.depth)) << c.object;
        EXPECT_EQ(i->m_maskIndex, c.options.mask) << c.object;
        // For o_shaped this is 3 although the test adds no sprite: the index is taken over as a
        // plain number.
        EXPECT_EQ(i->m_spriteIndex, c.options.sprite) << c.object;
        EXPECT_TRUE(InObjectList(c.object, i)) << c.object;
    }
    // Another object: out of the old object's lists, into the new one's.
    CInstance* moved = Make("o_plain");
    // Here the lists change at once, unlike ChangeObject further down, which leaves the instance
    // in its old list until the change is applied.
    moved->SetObjectIndex(Object_FindByName("o_solid"), true);
    EXPECT_FALSE(InObjectList("o_plain", moved));
    EXPECT_TRUE(InObjectList("o_solid", moved));
    // o_plain is not solid, so the bit can only have come from the new object: its flags are taken
    // along with its index.
    EXPECT_NE(moved->m_instanceFlags & INSTF_SOLID, 0u);
}

// Changing to the same sprite changes nothing; to another (here one that does not exist,
// so with no frames) resets an image index whose whole part is 0 or more.
TEST_F(InstanceTest, SpriteChangesResetTheImageIndexPastTheFrames)
{
    Load(TestGame());
    CInstance* i = Make(nullptr);
    // Gives the first case its "same sprite" start. The cases share this instance and each begins
    // with the sprite the last one set, so their order matters.
    i->SetSpriteIndex(4);
    struct SCase
    {
        int32_t sprite;
        float imageIndex;
        float wantIndex;
        bool changes;
    };
    // With no frames the limit is 0. 2.7 has whole part 2, which is not below 0, so it resets.
    // -0.5 cuts to 0, not down to -1, and resets too. -1.5 cuts to -1, which is below 0, and
    // stays.
    const SCase cases[] = {{4, 3.5f, 3.5f, false}, {5, 2.7f, 0.0f, true}, {6, -0.5f, 0.0f, true}, {7, -1.5f, -1.5f, true}};
    for (const SCase& c : cases) {
        i->m_imageIndex = c.imageIndex;
        // 4 is a marker that differs from the -1 a change writes, so an untouched value can be
        // told from a reset one.
        i->m_lastImageNumber = 4.0f;
        // The flag has to be cleared by hand in every round, or a mark left by the previous case
        // would pass for one made by this case.
        i->m_instanceFlags &= ~INSTF_BBOX_STALE;
        i->SetSpriteIndex(c.sprite);
        EXPECT_EQ(i->m_spriteIndex, c.sprite);
        EXPECT_EQ(i->m_imageIndex, c.wantIndex) << c.sprite;
        EXPECT_EQ(i->m_lastImageNumber, c.changes ? -1.0f : 4.0f) << c.sprite;
        EXPECT_EQ((i->m_instanceFlags & INSTF_BBOX_STALE) != 0, c.changes) << c.sprite;
    }
    EXPECT_EQ(i->GetImageNumber(), 0.0f);
}

TEST_F(InstanceTest, TransformSettersMarkTheBoxOnlyOnAChange)
{
    Load(TestGame());
    CInstance* i = Make(nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        // A member pointer lets one table drive three different setters.
        void (CInstance::*set)(float);
        float value;
        bool stale;
    };
    // State carries over from row to row. Angle 0 and x scale 1 equal the defaults, so they mark
    // nothing; 30 marks once and its repeat does not. NaN is unequal even to itself, so setting it
    // twice counts as a change both times.
    const SCase cases[] = {
        {&CInstance::SetImageAngle, 0.0f, false},  {&CInstance::SetImageAngle, 30.0f, true},
        {&CInstance::SetImageAngle, 30.0f, false}, {&CInstance::SetImageAngle, nan, true},
        {&CInstance::SetImageAngle, nan, true},    {&CInstance::SetImageXScale, 1.0f, false},
        {&CInstance::SetImageXScale, 2.0f, true},  {&CInstance::SetImageYScale, -1.0f, true},
    };
    for (const SCase& c : cases) {
        i->m_instanceFlags &= ~INSTF_BBOX_STALE;
        (i->*c.set)(c.value);
        EXPECT_EQ((i->m_instanceFlags & INSTF_BBOX_STALE) != 0, c.stale) << c.value;
    }
    i->m_instanceFlags &= ~INSTF_BBOX_STALE;
    // 0 is the mask index the instance was made with, so this is no change.
    i->SetMaskIndex(0);
    EXPECT_EQ(i->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    i->SetMaskIndex(9);
    EXPECT_NE(i->m_instanceFlags & INSTF_BBOX_STALE, 0u);

    // The default-draw flag follows scales, angle, blend and alpha.
    i->SetImageAngle(0.0f);
    // The flag needs all its conditions at once. The angle has just gone from NaN back to 0 and
    // the x scale now goes from 2 to 1, yet one odd y scale is enough to keep it clear.
    i->SetImageXScale(1.0f);
    EXPECT_EQ(i->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u); // the y scale is still -1
    i->SetImageYScale(1.0f);
    EXPECT_NE(i->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
}

TEST_F(InstanceTest, AlarmsOutsideZeroToElevenAreIgnoredAndReadMinusOne)
{
    Load(TestGame());
    CInstance* i = Make(nullptr);
    // Only 0 and 11, the two ends of the valid range, are stored. Game code differs: the alarm
    // variable takes an index outside 0..11 as alarm 0, as the cases in
    // instance_variables_test.cpp show.
    for (int32_t index : {-1, 0, 11, 12, 1000})
        i->SetAlarm(index, 7);
    for (int32_t index : {-1, 12, 1000, INT32_MIN})
        EXPECT_EQ(i->GetAlarm(index), -1) << index;
    EXPECT_EQ(i->GetAlarm(0), 7);
    EXPECT_EQ(i->GetAlarm(11), 7);
    // A neighbour of a written alarm still has its idle value.
    EXPECT_EQ(i->GetAlarm(1), -1);
}

// instance_change takes the new object's defaults at once but stays in the old object's
// lists until the change list is applied; the managed flag keeps its value. Outside layer
// mode the depth follows the object too and the instance is queued for its new depth.
TEST_F(InstanceTest, ChangeObjectMovesBetweenObjectListsWhenApplied)
{
    // Each pass loads its own game and makes its own room, so nothing queued in one mode reaches
    // the other.
    for (const bool layerMode : {true, false}) {
        Load(TestGame()
                 .Object("o_from", {}, {.mask = 1, .depth = 10})
                 .Object("o_to", {}, {.sprite = -1, .mask = 2, .depth = -5, .visible = false, .solid = true,
                                      .managed = true}));
        // The bool becomes 1 or 0; 1 turns layer mode on.
        g_GameHeader.majorVersion2 = layerMode;
        CRoom* room = NewRoom();
        Run_SetCurrentRoom(room);
        // Made first and with the same depth as i, so that a move of i in the active list can be
        // seen.
        CInstance* near = room->CreateInstance(0, 0, Object_FindByName("o_from"));
        CInstance* i = room->CreateInstance(0, 0, Object_FindByName("o_from"));

        i->ChangeObject(Object_FindByName("o_to"));
        EXPECT_EQ(i->m_objectIndex, Object_FindByName("o_to"));
        EXPECT_EQ(i->m_maskIndex, 2);
        EXPECT_EQ(i->m_spriteIndex, -1);
        // o_to is hidden, solid and managed. Visible is dropped and solid taken, but managed stays
        // clear because o_from did not have it. The changed bit marks the list move as still due.
        EXPECT_EQ(i->m_instanceFlags & (INSTF_VISIBLE | INSTF_SOLID | INSTF_MANAGED | INSTF_OBJECT_CHANGED),
                  INSTF_SOLID | INSTF_OBJECT_CHANGED);
        EXPECT_EQ(i->m_depth, layerMode ? 10.0f : -5.0f);
        EXPECT_EQ(g_DepthChangeList.count, layerMode ? 0 : 1);
        EXPECT_TRUE(InObjectList("o_from", i));
        EXPECT_FALSE(InObjectList("o_to", i));
        ASSERT_EQ(g_ChangedObjectList.count, 1);

        // Also carries out the pending object change: the instance leaves the old object's lists,
        // joins the new one's, and the old object pointer goes back to null.
        i->ResortByDepth();
        EXPECT_FALSE(InObjectList("o_from", i));
        EXPECT_TRUE(InObjectList("o_to", i));
        EXPECT_EQ(i->m_pOldObject, nullptr);
        // Lower depths come first: outside layer mode i at -5 goes ahead of near at 10. In layer
        // mode both are still at 10 and the order of creation stands.
        EXPECT_EQ(Active(room), layerMode ? (std::vector<CInstance*>{near, i}) : (std::vector<CInstance*>{i, near}));
        // The instance was moved within the list, not linked in a second time.
        EXPECT_EQ(room->m_active.m_count, 2);
        // Ends the pass by hand, since the next one loads a new game.
        TearDown();
    }
}

TEST_F(InstanceTest, CopyTakesEverythingButThePathStartPoint)
{
    Load(TestGame().Object("o").Object("o_other"));
    CInstance* source = Make("o", 5, 6);
    // A word that no object in these tests gives, so it shows that the flags are copied whole and
    // not worked out again from the object.
    source->m_instanceFlags = 0x1234567;
    source->m_imageIndex = 2.5f;
    source->m_hspeed = -3.0f;
    source->m_depth = 40.0f;
    source->SetAlarm(3, 9);
    source->SetPathIndex(3);
    source->SetPathPosition(0.25f);
    source->SetPathPositionPrevious(0.125f);
    source->SetPathSpeed(2.0f);
    source->SetPathScale(1.5f);
    source->SetPathOrientation(90.0f);
    source->SetPathEndAction(2);
    source->SetTimelineIndex(4);
    source->SetTimelinePosition(7.0f);
    source->SetTimelineSpeed(2.0f);
    // Non-zero on purpose: the copy must still read 0 for both, so a start point carried over
    // would show.
    source->m_pPath->m_pathXStart = 100.0f;
    source->m_pPath->m_pathYStart = 200.0f;
    const int32_t hp = Variable_FindOrAdd("hp");
    RValue text = TestGame_String("keep");
    RValue_Copy(source->GetOrAddMapSlot(hp), &text);
    // The slot has its own share of the string, so giving up the local one leaves the source's
    // variable intact.
    RValue_Free(&text);

    // Starts with another object than the source, so the copy has to change object lists as well
    // as fields.
    CInstance* copy = Make("o_other");
    copy->CopyFrom(source, true);
    // The id is copied too, so from here on two instances carry the same one.
    EXPECT_EQ(copy->m_id, source->m_id);
    EXPECT_EQ(copy->m_instanceFlags, 0x1234567u);
    EXPECT_EQ(copy->m_objectIndex, source->m_objectIndex);
    EXPECT_TRUE(InObjectList("o", copy));
    EXPECT_FALSE(InObjectList("o_other", copy));
    EXPECT_EQ(copy->m_imageIndex, 2.5f);
    EXPECT_EQ(copy->m_hspeed, -3.0f);
    EXPECT_EQ(copy->m_depth, 40.0f);
    EXPECT_EQ(copy->m_xStart, 5.0f);
    EXPECT_EQ(copy->GetAlarm(3), 9);
    ASSERT_NE(copy->m_pPath, nullptr);
    const SPathTimelineState& path = *copy->m_pPath;
    EXPECT_EQ(path.m_pathIndex, 3);
    EXPECT_EQ(path.m_pathPosition, 0.25f);
    EXPECT_EQ(path.m_pathPositionPrevious, 0.125f);
    EXPECT_EQ(path.m_pathSpeed, 2.0f);
    EXPECT_EQ(path.m_pathScale, 1.5f);
    EXPECT_EQ(path.m_pathOrientation, 90.0f);
    EXPECT_EQ(path.m_pathEndAction, 2);
    EXPECT_EQ(path.m_timelineIndex, 4);
    EXPECT_EQ(path.m_timelinePosition, 7.0f);
    EXPECT_EQ(path.m_timelineSpeed, 2.0f);
    EXPECT_EQ(path.m_pathXStart, 0.0f);
    EXPECT_EQ(path.m_pathYStart, 0.0f);
    const RValue* copied = copy->FindMapSlot(hp);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(RValue_Kind(*copied), uint32_t(VALUE_STRING));
    EXPECT_EQ(copied->str, source->FindMapSlot(hp)->str); // shared, as value copies share
}

// Activation flips the flag at once and queues the list move; activating an active
// instance changes nothing and marks no candidate list stale.
TEST_F(InstanceTest, ActivationQueuesListMovesOnlyOnAChange)
{
    Load(TestGame());
    CInstance* i = Make(nullptr);
    // Cleared first, so that a flag found set below was set by the call under test.
    g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = false;
    i->Activate();
    EXPECT_EQ(g_ActivationChangeList.count, 0);
    EXPECT_FALSE(g_ActiveCandidatesStale || g_DeactivatedCandidatesStale);

    i->Deactivate();
    EXPECT_NE(i->m_instanceFlags & INSTF_DEACTIVATED, 0u);
    EXPECT_EQ(g_ActivationChangeList.count, 1);
    EXPECT_TRUE(g_ActiveCandidatesStale && g_DeactivatedCandidatesStale);

    i->m_instanceFlags |= INSTF_IN_DEACTIVATED_LIST; // as the activation pass leaves it
    // Emptied so that the count of 1 below comes from Activate alone and not from the earlier
    // Deactivate.
    PtrList_Free(&g_ActivationChangeList);
    i->Activate();
    EXPECT_EQ(i->m_instanceFlags & INSTF_DEACTIVATED, 0u);
    EXPECT_EQ(g_ActivationChangeList.count, 1);

    PtrList_Free(&g_ActivationChangeList);
    i->SetDeactivated(true); // the flag only
    EXPECT_NE(i->m_instanceFlags & INSTF_DEACTIVATED, 0u);
    EXPECT_EQ(g_ActivationChangeList.count, 0);
}

// A struct's variables go onto the instance; a method bound to the struct is bound to the
// instance in both places.
TEST_F(InstanceTest, VariablesFromAStructRebindTheStructsMethods)
{
    Load(TestGame());
    CInstance* i = Make(nullptr);
    KVObjectBase* values = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t hp = Variable_FindOrAdd("hp");
    const int32_t act = Variable_FindOrAdd("act");
    const int32_t other = Variable_FindOrAdd("other_method");
    *values->GetOrAddMapSlot(hp) = RValue_MakeReal(5);
    // Bound to the struct itself, which is the case that gets rebound; the other method below has
    // no such binding.
    auto* method = new CScriptRef();
    method->m_boundSelf = RValue_MakeObject(values);
    *values->GetOrAddMapSlot(act) = RValue_MakeObject(method);
    auto* unbound = new CScriptRef();
    *values->GetOrAddMapSlot(other) = RValue_MakeObject(unbound);

    Instance_ApplyVariables(i, values);
    EXPECT_EQ(i->FindMapSlot(hp)->real, 5.0);
    const RValue* mine = i->FindMapSlot(act);
    ASSERT_EQ(RValue_Kind(*mine), uint32_t(VALUE_OBJECT));
    // The instance gets a method object of its own instead of sharing the struct's.
    ASSERT_NE(mine->obj, method);
    EXPECT_EQ(static_cast<CScriptRef*>(mine->obj)->m_boundSelf.obj, i);
    // The struct's own method is altered as well: called through the struct, it now acts on the
    // instance.
    EXPECT_EQ(method->m_boundSelf.obj, i);
    EXPECT_EQ(i->FindMapSlot(other)->obj, unbound); // not bound to the struct: shared as it is
}

} // namespace
