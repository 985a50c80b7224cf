// The script table: lookups by name, id and code index, names as games see them, and calls
// from native code.
#include "vm/script.h"

#include <gtest/gtest.h>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// GoogleTest builds a new fixture object for every test, so each test loads its own game into a
// fresh m_game and no script table carries over.
class ScriptTest : public ::testing::Test
{
  protected:
    SLoadedCode m_game;
};

} // namespace

TEST_F(ScriptTest, FindByPlainAndPrefixedNames)
{
    // The order of the Script calls fixes the indices the table below expects: plain is 0, the
    // prefixed script 1 and the two named twice 2 and 3.
    m_game.Load(TestGame()
                    .Script("plain", "exit.i\n")
                    .Script("vxl_Script_prefixed", "exit.i\n")
                    .Script("twice", "exit.i\n")
                    .Script("twice", "exit.i\n")
                    .Build());
    struct SCase
    {
        const char* name;
        int32_t findIndex; // Script_FindIndex: an id
        int32_t find;      // Script_Find: an index
    };
    const SCase cases[] = {
        {"plain", kScriptIdBase + 0, 0},
        {"prefixed", kScriptIdBase + 1, -1}, // only the stored form matches exactly
        {"vxl_Script_prefixed", kScriptIdBase + 1, 1},
        {"twice", kScriptIdBase + 3, 3}, // the higher index wins
        {"missing", -1, -1},
        {"", -1, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Script_FindIndex(c.name), c.findIndex) << c.name;
        EXPECT_EQ(Script_Find(c.name), c.find) << c.name;
    }
    EXPECT_EQ(Script_FindIndex(nullptr), -1);
}

TEST_F(ScriptTest, NamesAndExistenceByIdOrIndex)
{
    m_game.Load(TestGame().Script("plain", "exit.i\n").Script("vxl_Script_prefixed", "exit.i\n").Build());
    EXPECT_STREQ(Script_GetName(0), "plain");
    EXPECT_STREQ(Script_GetName(kScriptIdBase), "plain");
    EXPECT_STREQ(Script_GetName(kScriptIdBase + 1), "prefixed");
    // With two scripts loaded, 2 and kScriptIdBase + 2 are the first values past the end in the
    // two accepted forms, index and id.
    for (int32_t unknown : {99999, 2, -1, kScriptIdBase + 2}) {
        EXPECT_STREQ(Script_GetName(unknown), "<undefined>") << unknown;
        EXPECT_FALSE(Script_Exists(unknown)) << unknown;
    }
    EXPECT_TRUE(Script_Exists(1));
    EXPECT_TRUE(Script_Exists(kScriptIdBase + 1));

    CScript* second = Script_Get(1);
    // The code index is read from the script itself, so the check does not depend on how the code
    // entries are numbered.
    EXPECT_EQ(Script_FindByCodeIndex(second->m_codeIndex), second);
    EXPECT_EQ(Script_FindByCodeIndex(999), nullptr);
}

TEST_F(ScriptTest, CallFromNativeCodeConsumesItsArguments)
{
    m_game.Load(
        TestGame().Script("second", ".args 2\n push.v argscope.#1\n ret.v\n").Script("empty", "").Build());
    // The second argument is a string so that its release shows: its kind goes from VALUE_STRING
    // to VALUE_UNDEFINED once the call has consumed it.
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeUndefined()};
    RValue_SetString(&args[1], "kept");
    RValue result = RValue_MakeUndefined();

    // Empty code: true at once, arguments untouched.
    EXPECT_TRUE(Script_Call(kScriptIdBase + 1, nullptr, nullptr, 2, &result, args));
    ASSERT_EQ(RValue_Kind(args[1]), VALUE_STRING);
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);

    // Called by index here and by id above, as both forms are accepted. The script returns
    // argscope.#1, the second argument counted from zero. The result must stay readable although
    // both arguments are already released, so it holds the text in its own right and is freed
    // separately below.
    EXPECT_TRUE(Script_Call(0, nullptr, nullptr, 2, &result, args));
    ASSERT_EQ(RValue_Kind(result), VALUE_STRING);
    EXPECT_STREQ(result.str->Text(), "kept");
    EXPECT_EQ(RValue_Kind(args[0]), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(args[1]), VALUE_UNDEFINED);
    EXPECT_EQ(g_VMArgs, nullptr); // the outer argument area is back
    EXPECT_EQ(g_VMArgCount, 0);
    RValue_Free(&result);

    // Only ids up to kScriptIdBase + 1 exist, so the call reports false. Null arguments go with a
    // count of 0.
    EXPECT_FALSE(Script_Call(kScriptIdBase + 7, nullptr, nullptr, 0, &result, nullptr));
}
