// Variable access by object, target and global scope over a small room of fake instances:
// built-in ids on instances and structs, prototype reads, target walks, global flags and
// methods, the managed-object guard, the save-game record and the diagnostic texts.
#include "vm/variable_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/game_fixture.h"
#include "collect_at_exit.h"
#include "platform/buffer.h"
#include "raised_message.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "room/with_iterator.h"
#include "runtime/game_step.h"
#include "runtime/run_state.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/value_serialise.h"
#include "vm/value_slots.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kWhole = kWholeValueIndex;
// These ids rest on the order in which SetUp adds the names: "points" is first, "vigour" second
// and "sqrt" third. That is why error texts about kScore speak of 'points'.
constexpr int32_t kScore = kVariableIdBase; // named ids used below
constexpr int32_t kHealth = kVariableIdBase + 1;
constexpr int32_t kSqrt = kVariableIdBase + 2;

// Only has to exist under a name that is also a variable name, so that the globals test can see
// the fallback to a function.
void F_Sqrt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(2);
}

class VariableAccessTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The built-ins come first, then the tables, then the names, whose order gives kScore,
        // kHealth and kSqrt their ids. The function table is emptied before "sqrt" is added, so it
        // holds nothing else.
        Variable_BuiltIn_Init();
        Variable_InitTables(4, 4);
        Variable_FindOrAddLoaded("points");
        Variable_FindOrAddLoaded("vigour");
        Variable_FindOrAddLoaded("sqrt");
        Function_FreeTable();
        Function_Add("sqrt", F_Sqrt, 1);
        // Objects: 0 "o_enemy", 1 "o_boss" (child of 0), 2 "o_wall"; the wall is managed.
        SObjectOptions wall;
        wall.managed = true;
        ASSERT_TRUE(TestGame_LoadObjects(TestGame()
                                             .Object("o_enemy")
                                             .Object("o_boss", {}, {.parent = "o_enemy"})
                                             .Object("o_wall", {}, wall)
                                             .Build()));
        m_global = KVObject_Alloc(3, VALUE_UNSET, OBJECT_KIND_STRUCT);
        Variable_SetGlobalObject(m_global);
        Variable_ResetGlobalDefined();
    }
    // The order matters. The two lists hold pointers to instances and are freed before those die.
    // Each instance leaves its object before it is collected, and the objects go only after the
    // loop, which still looks them up. The rollback globals are reset because the managed-object
    // test leaves them changed.
    void TearDown() override
    {
        PtrList_Free(&g_ChangedObjectList);
        PtrList_Free(&g_ActivationChangeList);
        g_Run.currentRoom = nullptr;
        g_RollbackManaged = false;
        g_RollbackReadOnlyDepth = 0;
        Variable_SetGlobalObject(nullptr);
        for (CInstance* i : m_instances) {
            if (CObjectResource* o = Object_Get(i->m_objectIndex)) o->RemoveInstance(i);
            i->Collect();
        }
        Object_FreeAll();
        GameFile_FreeImage();
        Function_FreeTable();
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }

    // `listed`: in its object's instance lists.
    CInstance* Make(int32_t id, int32_t object, uint32_t flags = 0, bool listed = true)
    {
        // At x = its id, so that reading x (id 0) tells the instances apart.
        auto* instance = new CInstance(float(id), 0, id, object, false);
        // Entered in the id map in every case, so an unlisted instance can still be found by id.
        // All instances are remembered for TearDown, which collects them; tests must not do so
        // themselves.
        InstanceMap_Add(instance);
        instance->m_instanceFlags = flags;
        if (CObjectResource* o = Object_Get(object); o != nullptr && listed) o->AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    // Not part of SetUp, because some tests need the state before any room is entered.
    void EnterRoom() { m_room.Enter(); }

    // The read step, then, when it held, the globals replaced.
    static bool LoadGlobals(IBuffer* buffer)
    {
        CSaveReader in(buffer);
        SSavedGlobals staged;
        // A record that fails to read returns here, before Variable_LoadGlobals could touch the
        // current globals.
        if (!Variable_ReadSavedGlobals(in, &staged)) return false;
        Variable_LoadGlobals(&staged);
        return true;
    }

    // For slots that hold a real: the kind is not checked. A failed read is reported but does not
    // stop the test, so the returned number then means nothing.
    static double ReadReal(KVObjectBase* object, int32_t id)
    {
        RValue r = RValue_MakeUnset();
        EXPECT_TRUE(Variable_GetValue(object, id, kWhole, &r, false, false));
        return r.real;
    }

    KVObjectBase* m_global = nullptr;
    std::vector<CInstance*> m_instances;
    CTestRoom m_room;
};

} // namespace

TEST_F(VariableAccessTest, BuiltinIdsReachGettersOnlyOnInstances)
{
    CInstance* player = Make(100001, 0);
    EXPECT_EQ(ReadReal(player, 0), 100001.0); // x through the instance record

    KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue r = RValue_MakeUnset();
    // The same id 0 that reaches the x getter on an instance is an ordinary member name on a
    // struct. Until something writes it, the read reports false and leaves the result unset.
    EXPECT_FALSE(Variable_GetValue(s, 0, kWhole, &r, false, false)); // "x" of a struct: no member yet
    EXPECT_TRUE(RValue_IsUnset(r));
    RValue five = RValue_MakeReal(5);
    EXPECT_TRUE(Variable_SetValue(s, 0, kWhole, &five));
    EXPECT_EQ(ReadReal(s, 0), 5.0);

    // A read-only instance row refuses the write.
    EXPECT_EQ(
        ErrorOf([&] { Variable_SetValue(player, Variable_BuiltIn_Find("object_index"), kWhole, &five); }),
        "unable to set built in variable object_index\n");
}

TEST_F(VariableAccessTest, ReadsFollowThePrototypeAndMakeArraysForWriting)
{
    KVObjectBase* proto = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Linked by hand: only the prototype gets kScore, so a read of 9 through `s` must have
    // followed the link.
    s->m_prototype = proto;
    RValue nine = RValue_MakeReal(9);
    Variable_SetValue(proto, kScore, kWhole, &nine);
    EXPECT_EQ(ReadReal(s, kScore), 9.0);
    EXPECT_EQ(s->FindMapSlot(kScore), nullptr); // the read made no own slot

    RValue element = RValue_MakeUndefined();
    // Neither object has kHealth. A plain read would find nothing, but a read for writing at index
    // 0 creates an array in the object's own slot, in contrast to the read above, which must leave
    // no slot behind.
    ASSERT_TRUE(Variable_GetValue(s, kHealth, 0, &element, true, true));
    RValue* own = s->FindMapSlot(kHealth);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(RValue_Kind(*own), VALUE_ARRAY);
}

TEST_F(VariableAccessTest, TargetsFindLiveInstances)
{
    EnterRoom();
    CInstance* sleeper = Make(100001, 0, INSTF_DEACTIVATED);
    m_room.SetActive({sleeper});
    RValue r = RValue_MakeUnset();
    // Target 0 is an object index, and its only instance is deactivated, so the walk finds none
    // and sets the not-found flag. The next read names the instance by id, succeeds and clears the
    // flag again.
    EXPECT_FALSE(Variable_GetByTarget(0, 0, kWhole, &r, false, false));
    EXPECT_TRUE(g_VariableTargetNotFound);
    EXPECT_TRUE(Variable_GetByTarget(100001, 0, kWhole, &r, false, false)); // by id it still answers
    EXPECT_FALSE(g_VariableTargetNotFound);
    EXPECT_EQ(r.real, 100001.0);

    // All: the first live instance of the room.
    CInstance* awake = Make(100005, 2);
    // The sleeper stands first in the room, so the answer 100005 shows that it was passed over and
    // not just absent.
    m_room.SetActive({sleeper, awake});
    EXPECT_TRUE(Variable_GetByTarget(-3, 0, kWhole, &r, false, false));
    EXPECT_EQ(r.real, 100005.0);
    m_room.SetActive({sleeper});

    // A boss whose activation is queued counts for its parent object.
    CInstance* boss = Make(100002, 1, 0, false);
    PtrList_AddUnique(&g_ActivationChangeList, boss);
    EXPECT_TRUE(Variable_GetByTarget(0, 0, kWhole, &r, false, false));
    EXPECT_EQ(r.real, 100002.0);
}

TEST_F(VariableAccessTest, WritesByTarget)
{
    CInstance* a = Make(100001, 0);
    CInstance* b = Make(100002, 0);
    // Placed between `a` and `b` in the room below, so the write has to pass over it and still
    // reach `b`.
    CInstance* dead = Make(100003, 0, INSTF_DELETED);
    // Not in its object's lists; the write reaches it through the changed-object list and its
    // parent object 0.
    CInstance* boss = Make(100004, 1, 0, false);
    RValue seven = RValue_MakeReal(7);

    EXPECT_FALSE(Variable_SetByTarget(-3, kScore, kWhole, &seven)); // no room: nothing, no error
    EnterRoom();
    // The same call that quietly returned false without a room raises once a room is entered and
    // has no instance to offer.
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(-3, kScore, kWhole, &seven); }),
              "Unable to find any instance for object index '-3'");
    m_room.SetActive({a, dead, b});
    PtrList_AddUnique(&g_ChangedObjectList, boss);
    // A write by target goes to every matching live instance, while a read by target answers from
    // one of them.
    EXPECT_TRUE(Variable_SetByTarget(0, kScore, kWhole, &seven));
    EXPECT_EQ(ReadReal(a, kScore), 7.0);
    EXPECT_EQ(ReadReal(b, kScore), 7.0);
    EXPECT_EQ(ReadReal(boss, kScore), 7.0);
    EXPECT_EQ(dead->FindMapSlot(kScore), nullptr);

    // Three forms of the message: an object without instances is given by name, an index with no
    // object behind it shows '(null)', and an instance id carries no name part.
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(2, kScore, kWhole, &seven); }),
              "Unable to find any instance for object index '2' name 'o_wall'");
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(9, kScore, kWhole, &seven); }),
              "Unable to find any instance for object index '9' name '(null)'");
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(100099, kScore, kWhole, &seven); }),
              "Unable to find any instance for object index '100099'");
}

TEST_F(VariableAccessTest, GlobalsKeepTheirFlagsAndFallBackToFunctions)
{
    RValue one = RValue_MakeReal(1);
    ASSERT_TRUE(Variable_SetGlobal(kScore, kWhole, &one));
    RValue* slot = m_global->FindMapSlot(kScore);
    EXPECT_EQ(slot->flags, RVF_DEFAULT);
    // Changed by hand so that the second write shows the rule: a new slot gets RVF_DEFAULT, and
    // writing to an existing one keeps the flags it has.
    slot->flags = RVF_ENUMERABLE;
    Variable_SetGlobal(kScore, kWhole, &one);
    EXPECT_EQ(slot->flags, RVF_ENUMERABLE);

    RValue method = RValue_MakeUnset();
    // No global of this name was ever set, so the read falls back to the function "sqrt" and wraps
    // it as a method object.
    ASSERT_TRUE(Variable_GetGlobal(kSqrt, kWhole, &method, false, false));
    EXPECT_EQ(RValue_Kind(method), VALUE_OBJECT);
    EXPECT_EQ(method.obj->m_objectKind, OBJECT_KIND_METHOD);

    // Having a value does not make a global count as defined: kScore was written above and still
    // answers 0. An id below the range answers 0 as well.
    EXPECT_EQ(Variable_IsGlobalDefined(kScore), 0);
    EXPECT_EQ(Variable_IsGlobalDefined(-1), 0);
}

TEST_F(VariableAccessTest, ManagedInstancesAreGuarded)
{
    CInstance* wall = Make(100001, 2);
    CInstance* enemy = Make(100002, 0);
    RValue one = RValue_MakeReal(1);
    g_RollbackManaged = true;
    // With a depth above 0, writes to managed instances are refused, and the current reason is
    // appended to the message.
    g_RollbackReadOnlyDepth = 1;
    g_RollbackReadOnlyReason = "Managed object can't be changed during the draw event";
    EXPECT_EQ(
        ErrorOf([&] { Variable_SetValue(wall, kScore, kWhole, &one); }),
        "Writing to variable 'points' in managed object 'o_wall' which is read-only. Managed object can't be "
        "changed during the draw event");
    // The refusal comes before the slot is made, so the instance is left without a trace of the
    // write.
    EXPECT_EQ(wall->FindMapSlot(kScore), nullptr);
    // Depth 0 allows writes again, which leaves the second guard to be seen alone: a managed
    // instance may not hold a reference to an unmanaged one.
    g_RollbackReadOnlyDepth = 0;
    g_RollbackReadOnlyReason = "No error";
    RValue ref = RValue_MakeRef(enemy->m_id, kInstanceRefTag);
    EXPECT_EQ(
        ErrorOf([&] { Variable_SetValue(wall, kScore, kWhole, &ref); }),
        "Writing reference to unmanaged object 'o_enemy' to variable 'points' in managed object 'o_wall'.");
    EXPECT_TRUE(Variable_SetValue(enemy, kScore, kWhole, &ref)); // unmanaged objects are free
}

TEST_F(VariableAccessTest, SaveGameRecordRoundTripsAndRefusesOtherGames)
{
    RValue one = RValue_MakeReal(1), text = RValue_MakeUndefined();
    RValue_SetString(&text, "hi");
    Variable_SetGlobal(kScore, kWhole, &one);
    Variable_SetGlobal(kHealth, kWhole, &text);
    // The global keeps its own hold on the text, so the local can go before the record is saved.
    RValue_Free(&text);
    Buffer_Standard saved(16, eBuffer_Grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&saved));

    RValue two = RValue_MakeReal(2);
    // Changes the live value after saving, so that reading 1 later can only come from the record.
    Variable_SetGlobal(kScore, kWhole, &two);
    saved.Seek(0, 0);
    ASSERT_TRUE(LoadGlobals(&saved));
    EXPECT_EQ(m_global->FindMapSlot(kScore)->real, 1.0);
    EXPECT_STREQ(m_global->FindMapSlot(kHealth)->str->Text(), "hi");

    // Records of another game or broken ones change nothing.
    auto record = [](int32_t count, int32_t tableLength) {
        auto* b = new Buffer_Standard(16, eBuffer_Grow, 1);
        RValue n = RValue_MakeInt32(count);
        b->Write(eBuffer_S32, &n);
        for (int32_t i = 0; i < count; ++i) {
            RValue v = RValue_MakeReal(5);
            RValue_Serialise(b, &v);
        }
        n = RValue_MakeInt32(tableLength);
        b->Write(eBuffer_S32, &n);
        b->Seek(0, 0);
        return b;
    };
    struct SCase
    {
        const char* what;
        int32_t count;
        int32_t tableLength;
    };
    // The game has three globals, so a count other than 3 fails on the count, with the cause
    // checked below. With a count of 3 the table length decides: negative, huge, or promising 2
    // entries that do not follow.
    const SCase cases[] = {{"fewer globals", 2, 0},       {"more globals", 4, 0},
                           {"negative count", -1, 0},     {"negative table", 3, -4},
                           {"huge table", 3, 0x7FFFFFFF}, {"table cut short", 3, 2}};
    for (const SCase& c : cases) {
        IBuffer* b = record(c.count, c.tableLength);
        CSaveReader in(b);
        SSavedGlobals staged;
        EXPECT_FALSE(Variable_ReadSavedGlobals(in, &staged)) << c.what;
        if (c.count != 3) {
            EXPECT_EQ(in.Cause(), "Save game format has changed") << c.what;
        }
        // Every value in these records is 5, so a global still at 1 shows that nothing staged got
        // through.
        EXPECT_EQ(m_global->FindMapSlot(kScore)->real, 1.0) << c.what;
        delete b;
    }
}

TEST_F(VariableAccessTest, TargetNamesAndDebugText)
{
    CInstance* enemy = Make(100001, 0);
    EXPECT_STREQ(Variable_GetTargetName(enemy, nullptr, -1), "o_enemy");
    KVObjectBase* player = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The name of a struct comes from its class name: the script prefix is cut off, and a
    // generated name such as ___struct___17 shrinks to "struct".
    player->m_className = "vxl_Script_Player";
    EXPECT_STREQ(Variable_GetTargetName(reinterpret_cast<CInstance*>(player), nullptr, -1), "Player");
    player->m_className = "___struct___17";
    EXPECT_STREQ(Variable_GetTargetName(reinterpret_cast<CInstance*>(player), nullptr, -1), "struct");
    // Cleared so that the flag seen below must come from the call with target -2, which finds
    // nothing.
    g_VariableTargetNotFound = false;
    EXPECT_STREQ(Variable_GetTargetName(nullptr, nullptr, -2), "<unknown_object>");
    EXPECT_TRUE(g_VariableTargetNotFound);

    RValue array = RValue_MakeUndefined();
    // Counting down makes the first write, at index 30, create all 31 elements. Only element 0 has
    // a fraction, to show both number forms: 2.5 prints as 2.500000 and 2.0 as 2.
    for (int32_t i = 30; i >= 0; --i) {
        RValue v = RValue_MakeReal(i == 0 ? 2.5 : 2.0);
        RValue_SetIndexed(&array, &v, nullptr, i);
    }
    TErrStreamConsole console;
    RValue_ToDebugString(&console, &array);
    std::string text = console.Text();
    EXPECT_EQ(text.rfind("{ 2.500000 ,2 ,2", 0), 0u) << text;
    // The last nine characters are compared: a long array is cut off with dots before the closing
    // brace.
    EXPECT_EQ(text.substr(text.size() - 9), ",2 ...  }") << text;
    // The pointer is kept because freeing the slot drops it, while the array itself still has to
    // be collected.
    RefDynamicArrayOfRValue* storage = array.arr;
    RValue_Free(&array);
    storage->Collect();
}
