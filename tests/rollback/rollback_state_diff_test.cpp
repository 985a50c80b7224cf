// The comparison of two states: what identical states print, one line for each difference,
// base value first, under the field's or variable's label, and what is not a difference.
#include "rollback_state_fixture.h"

#include "rollback/rollback_state_diff.h"
#include "vm/vm_services.h"

namespace {

class RollbackStateDiffTest : public RollbackStateTest
{
  protected:
    // The lines of one comparison of the two states.
    std::vector<std::string> Diff(const SSavedState& base, const SSavedState& rollback)
    {
        CCaptureConsole debug(g_DebugConsole);
        RollbackStateDiff context;
        Rollback_DiffStates(&context, base.bytes.data(), int32_t(base.bytes.size()), rollback.bytes.data(),
                            int32_t(rollback.bytes.size()));
        return debug.m_lines;
    }
    // Its lines between the byte position and the end.
    std::vector<std::string> Findings(const SSavedState& base, const SSavedState& rollback)
    {
        const std::vector<std::string> lines = Diff(base, rollback);
        // With fewer than three lines the range below would end before it begins. The placeholder
        // makes the comparison in the test fail with a readable text instead.
        if (lines.size() < 3) return {"(too few lines)"};
        return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
    }
};

TEST_F(RollbackStateDiffTest, IdenticalStatesPrintTheFrameOfTheDiffOnly)
{
    KVObjectBase* s = NewStruct();
    // The struct holds itself, so the comparison has to recognise data it has already visited in
    // order to finish.
    SetObject(s, "me", s);
    SetObject(Of("o_managed")[0], "rb_struct", s);
    const SSavedState state = SaveState();
    // The position equals the size of the state, which shows that the comparison read through to
    // the last byte.
    EXPECT_EQ(Diff(state, state), (std::vector<std::string>{
                                      "============= Diff =============\n",
                                      "Diff at byte position " + std::to_string(state.bytes.size()) + "\n",
                                      "=========== End Diff ===========\n",
                                  }));
}

TEST_F(RollbackStateDiffTest, EachDifferenceIsOneLineBaseFirst)
{
    // The lambdas below capture this pointer by reference, so they follow it when the loop
    // replaces the game and assigns the new instance.
    CInstance* a = Of("o_managed")[0];
    struct SCase
    {
        const char* label;
        std::function<void()> before; // sets the base state up
        std::function<void()> after;  // makes the rollback state differ
        std::vector<std::string> lines;
    };
    // The lengths 428 and 432 come from 8 + 4 + 2 * 202 = 416 bytes for two instances, plus a
    // 4-byte id and a 4-byte kind word, plus 4 bytes for an int32 or 8 for a real. In the single
    // precision case 1e-12 is far below the spacing of floats near 1, about 1.2e-7, so both values
    // round to 1.
    const SCase cases[] = {
        {"x", [] {}, [&] { a->m_x = 12.5f; }, {"Instance 0 (o_managed) diff in i_x: 10.000000 12.500000\n"}},
        {"an alarm", [] {}, [&] { a->SetAlarm(3, 5); }, {"Instance 0 (o_managed) diff in timer[]: -1 5\n"}},
        {"int32 against real",
         [&] { SetValue(a, "rb_v", RValue_MakeInt32(1)); },
         [&] { SetReal(a, "rb_v", 1); },
         {"Diff in state len: base: 428 rollback: 432\n",
          "Instance 0 (o_managed) diff in kind of rvalues of varMap.rb_v: 7 0\n"}},
        {"reals equal in single precision",
         [&] { SetReal(a, "rb_v", 1.0); },
         [&] { SetReal(a, "rb_v", 1.0 + 1e-12); },
         {}},
        {"a struct member",
         [&] {
             KVObjectBase* s = NewStruct();
             SetReal(s, "n", 1);
             SetObject(s, "me", s); // compared once, after n
             SetObject(a, "rb_v", s);
         },
         [&] { SetReal(Var(a, "rb_v")->obj, "n", 2); },
         {"Instance 0 (o_managed) diff in varMap.rb_v.varMap.n: 1.000000 2.000000\n"}},
        {"an array element",
         [&] {
             SetValue(a, "rb_v", NewArray({1, 2}));
         },
         [&] { *Var(a, "rb_v")->arr->Element(1) = RValue_MakeReal(3); },
         {"Instance 0 (o_managed) diff in varMap.rb_v[1]: 2.000000 3.000000\n"}},
        {"a text",
         [&] {
             // The variable is created as undefined first, so that there is a slot for the text to
             // be set in.
             SetValue(a, "rb_v", RValue_MakeUndefined());
             RValue_SetString(Var(a, "rb_v"), "ab");
         },
         [&] { RValue_SetString(Var(a, "rb_v"), "ac"); },
         {"Instance 0 (o_managed) diff in varMap.rb_v: ab ac\n"}},
    };
    for (const SCase& c : cases) {
        // The old game must go before the new one starts. Assigning alone would not do that,
        // because make_unique builds the new game before the pointer lets go of the old one.
        m_game.reset();
        Sprite_FreeAll();
        m_game = std::make_unique<CRunningGame>(RollbackStateGame());
        // The room and the instance belonged to the destroyed game, so both pointers are fetched
        // again before a case uses them.
        m_room = g_Run.currentRoom;
        a = Of("o_managed")[0];
        c.before();
        // The base is a copy in bytes, so changing the live struct or array afterwards does not
        // change it.
        const SSavedState base = SaveState();
        c.after();
        EXPECT_EQ(Findings(base, SaveState()), c.lines) << c.label;
    }
}

TEST_F(RollbackStateDiffTest, DifferentCountsCompareNoInstance)
{
    const SSavedState base = SaveState();
    Create("o_managed", 1, 1);
    // Frame 9 differs from the 7 that the base has by default, so the frame line is tested
    // together with the length and the count. The list ends at the count: with 2 instances against
    // 3, no fields are compared.
    const SSavedState rollback = SaveState(9);
    EXPECT_EQ(Findings(base, rollback), (std::vector<std::string>{
                                            "Diff in current frame: base: 7 rollback: 9\n",
                                            "Diff in state len: base: " + std::to_string(base.bytes.size()) +
                                                " rollback: " + std::to_string(rollback.bytes.size()) + "\n",
                                            "Diff in number of instances: 2 != 3\n",
                                        }));
}

TEST_F(RollbackStateDiffTest, StatesThatDoNotReadSaySo)
{
    const SSavedState base = SaveState();
    SSavedState cut = base;
    // One missing byte damages the end of the last record while the frame number and the record
    // count still read.
    cut.bytes.resize(cut.bytes.size() - 1);
    const std::vector<std::string> lines = Findings(base, cut);
    ASSERT_FALSE(lines.empty());
    // The shorter length prints a difference of its own, so the test looks at the last finding and
    // not at the whole list.
    EXPECT_EQ(lines.back(), "Couldn't deserialize rollback instances\n");
}

} // namespace
