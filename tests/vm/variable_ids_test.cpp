// Variable ids: the shared name list, built-in ids and the old-layout list.
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "collect_at_exit.h"
#include "value/object.h"
#include "vm/variable_builtin.h"

namespace {

bool GetNothing(CInstance*, int32_t, RValue*) { return true; }

// Replaces the full built-in table with two rows, so the tests can rely on x being id 0 and
// room_speed id 1. The name tables and the layout are reset too, because both are shared state
// that one test could leave changed for the next.
class VariableIdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the two Add calls: ids follow the row order, so leftover rows would
        // shift them.
        Variable_BuiltIn_Free();
        Variable_BuiltIn_Add("x", GetNothing, nullptr);
        Variable_BuiltIn_Add("room_speed", GetNothing, nullptr);
        // The small capacity matters to the growth test, which adds 21 names.
        Variable_InitTables(4, 4);
        Variable_SetNewLayout(true);
    }
    void TearDown() override
    {
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }
};

} // namespace

TEST_F(VariableIdsTest, LoadedNamesGetIdsFrom100000AndBuiltinsKeepTheirRow)
{
    EXPECT_EQ(Variable_FindOrAddLoaded("score"), kVariableIdBase);
    // A built-in answers with its row and uses up no id, so "lives" below gets 100001, not 100002.
    EXPECT_EQ(Variable_FindOrAddLoaded("room_speed"), 1);
    EXPECT_EQ(Variable_FindOrAddLoaded("lives"), kVariableIdBase + 1);
    EXPECT_EQ(Variable_FindOrAddLoaded("score"), kVariableIdBase);
    EXPECT_EQ(Variable_Find("lives"), kVariableIdBase + 1);
    EXPECT_EQ(Variable_Find("room_speed"), -1);  // built-ins are not in the name hash
    EXPECT_EQ(Variable_Find("X"), -1);
}

TEST_F(VariableIdsTest, RunTimeNamesShareOneIdWhateverObjectUsesThem)
{
    // "member" takes 100000 and name0 to name19 take 100001 to 100020, which is why base + 20
    // names "name19". Growing the list must keep both the earlier ids and their text.
    int32_t first = Variable_FindOrAdd("member");
    for (int i = 0; i < 20; ++i)  // the list grows past its reserved capacity
        Variable_FindOrAdd(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(Variable_FindOrAdd("member"), first);
    EXPECT_STREQ(Variable_GetName(first), "member");
    EXPECT_STREQ(Variable_GetName(kVariableIdBase + 20), "name19");
}

TEST_F(VariableIdsTest, NamesOfIds)
{
    Variable_FindOrAddLoaded("a");
    EXPECT_STREQ(Variable_GetName(0), "x");
    EXPECT_STREQ(Variable_GetName(kVariableIdBase), "a");
    // One loaded name fills only id 100000. Ids from the base up are looked for among the loaded
    // names, lower ones among the two built-in rows, so the two kinds of miss give different
    // placeholders.
    EXPECT_STREQ(Variable_GetName(kVariableIdBase + 1), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(2), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(-1), "<unknown built-in variable>");
}

TEST_F(VariableIdsTest, OldLayoutListFindsNamesOnce)
{
    // GetName has to follow this switch: the names added below are read back by id from the
    // old-layout list.
    Variable_SetNewLayout(false);
    int32_t id = Variable_FindOrAddOld("speed2");
    EXPECT_EQ(id, kVariableIdBase);
    EXPECT_EQ(Variable_FindOrAddOld("other"), kVariableIdBase + 1);
    EXPECT_EQ(Variable_FindOrAddOld("speed2"), id);
    EXPECT_EQ(Variable_FindOrAddOld("x"), 0);
    EXPECT_STREQ(Variable_GetName(kVariableIdBase + 1), "other");
    EXPECT_STREQ(Variable_GetName(kVariableIdBase + 2), "<unknown variable>");
}

TEST_F(VariableIdsTest, ScopesAndExtraNames)
{
    Variable_FindOrAddLoaded("hp");
    // An extra name brings its own id, which need not continue the sequence from 100000.
    Variable_AddName("alias", 123456);
    EXPECT_EQ(Variable_Find("alias"), 123456);
    EXPECT_EQ(Variable_FindForScope("hp", 1), kVariableIdBase);
    // Scope 3 finds the built-in "x" but not a loaded name, although "hp" has an id in scope 1.
    EXPECT_EQ(Variable_FindForScope("hp", 3), -1);
    EXPECT_EQ(Variable_FindForScope("x", 3), 0);
    EXPECT_EQ(Variable_FindForInstance(nullptr, "hp"), kVariableIdBase);
}

// A cached look-up of a name with no id yet answers -1 until the name joins, whichever way it
// joins, and again after the tables start over.
TEST_F(VariableIdsTest, CachedLookUpsSeeNamesThatJoinLater)
{
    // "other" joins first and takes 100000, so "length" gets 100001 in the first two ways; the
    // third sets 4242 itself.
    const struct {
        const char* how;
        void (*join)();
        int32_t id;
    } ways[] = {
        {"loaded", [] { Variable_FindOrAddLoaded("length"); }, kVariableIdBase + 1},
        {"at run time", [] { Variable_FindOrAdd("length"); }, kVariableIdBase + 1},
        {"extra name", [] { Variable_AddName("length", 4242); }, 4242},
    };
    for (const auto& way : ways) {
        Variable_InitTables(4, 4);
        // A fresh cache for each way, so no answer carries over from the previous one.
        SNameIdCache cache;
        EXPECT_EQ(Variable_FindCached("length", &cache), -1) << way.how;
        // An unrelated name joins after the first miss; it must not turn that miss into a hit. The
        // second of the two look-ups that follow repeats the question with nothing changed.
        Variable_FindOrAddLoaded("other");
        EXPECT_EQ(Variable_FindCached("length", &cache), -1) << way.how;
        EXPECT_EQ(Variable_FindCached("length", &cache), -1) << way.how;
        way.join();
        EXPECT_EQ(Variable_FindCached("length", &cache), way.id) << way.how;
        // The cache now holds a found id, which must be dropped once the tables are rebuilt
        // without the name.
        Variable_InitTables(4, 4);
        EXPECT_EQ(Variable_FindCached("length", &cache), -1) << way.how;
    }
}

TEST_F(VariableIdsTest, LocalsObject)
{
    KVObjectBase* locals = VM_CreateLocals(3);
    ASSERT_NE(locals, nullptr);
    EXPECT_STREQ(locals->m_className, "Locals");
    EXPECT_EQ(locals->m_objectKind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(locals->m_slotCount, 3);
    locals->Collect();
}
