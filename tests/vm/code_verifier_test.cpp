// The check of bytecode blocks: what it refuses (with the offset it names), what valid code
// of every instruction form it lets through, and what it proves for the interpreter.
#include "vm/code_verifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamewriter/bytecode_assembler.h"
#include "vm/instructions.h"

namespace {

// Built-ins 0 and 1 are the try hooks; 2 to 9 are anything else; two scripts exist.
const SVerifierNames kNames = {10, 2, 0, 1};

// One run of the verifier as a test sees it: code carries the proofs and is looked at after ok is
// true, error names the refusal and is looked at after ok is false.
struct SChecked {
    bool ok = false;
    SVerifiedCode code;
    SVerifierError error;
};

// Assembles the text and hands it to Verifier_Check with the function set of kNames. The starts
// are byte offsets where execution may enter; by default the block has the single entry 0, while a
// test of entries passes its own list.
SChecked Check(const std::string& text, std::vector<uint32_t> starts = {0})
{
    CStringTable strings;
    // Only the bytes are kept. The verifier is not given the string table, so these tests say
    // nothing about whether the string operand of a push.s exists.
    std::vector<uint8_t> bytes = Asm_Assemble(text, strings).bytes;
    SChecked c;
    c.ok = Verifier_Check(bytes.data(), uint32_t(bytes.size()), starts.data(), starts.size(), kNames, &c.code,
                          &c.error);
    return c;
}

// Looks up the fact bits recorded for the instruction at a byte offset. An offset without a record
// yields 0, so a test expecting 0 passes both when no fact was stored and when one was stored with
// no bits set.
uint8_t FactAt(const SVerifiedCode& code, uint32_t offset)
{
    for (const SVerifierFact& f : code.facts)
        if (f.offset == offset) return f.bits;
    return 0;
}

// try_hook(catch, finally) with constant offsets, as compiled code calls it: 28 bytes, the
// call at 16.
std::string Hook(int catchOffset, int finallyOffset)
{
    // The finally offset is pushed first so that the catch offset ends on top, as the first
    // argument. Both are byte offsets from the start of the whole block, not from the hook: code
    // placed before this text shifts the handlers and they must be counted again. A finally of -1
    // means there is none.
    return " push.e " + std::to_string(finallyOffset) + "\n conv.i.v\n push.e " + std::to_string(catchOffset) +
           "\n conv.i.v\n call.i #0 2\n popz.v\n";
}

} // namespace

TEST(CodeVerifier, RefusesWhatWouldTouchMemoryItDoesNotOwn)
{
    struct SCase {
        const char* what;
        std::string code;
        // Compared as a prefix, so a row may give just the start of a longer message.
        const char* message;
        // Names the offending instruction, or the meeting point when two paths disagree. In the
        // row with different depths, bt at 4 pops the condition and jumps to 12 with 0 items,
        // while the other path runs push.e at 8 and arrives at 12 with 1, so 12 is reported. A bad
        // handler is blamed on the hook's call at 16, not on the handler's own offset.
        uint32_t offset;
    };
    // Branch operands written with @ count 4-byte words from the branch itself: b @2 at offset 0
    // goes to 8, and bf @-2 at offset 4 goes to -4. In the row with the open try block, a leading
    // push.e 7 shifts the hook by 4, so its code ends at 32, where popz.i tries to remove the 7
    // that the catch at 40 still expects beneath the thrown value.
    const SCase cases[] = {
        // 0x96...: a branch without its form bit, three words back into push.d's operand.
        {"branch into an operand", " push.d 1\n popz.d\n .word 0x967FFFFD\n", "branches to 4, inside an instruction",
         16},
        {"branch past the end", " b @2\n", "branches to 8, outside the code", 0},
        {"branch before the start", " push.e 1\n bf @-2\n", "branches to -4, outside the code", 4},
        {"operand cut off by the end", " .word 0xC0000000\n", "runs past the end of the code", 0},
        {"paths with different depths", " push.e 1\n bt join\n push.e 2\njoin:\n exit.i\n",
         "paths meet with 0 and 1 stack items", 12},
        {"paths with different items", " push.e 1\n bt join\n push.d 2\n b next\njoin:\n push.e 3\nnext:\n exit.i\n",
         "paths meet with an 8-byte number and a 4-byte number", 28},
        {"pop on an empty stack", " popz.v\n", "pops below the frame", 0},
        {"a real read as a string", " push.d 1\n conv.s.v\n exit.i\n",
         "takes a string where the stack holds an 8-byte number", 12},
        {"a real read as a value", " push.d 1\n call.i #2 1\n", "takes a value where the stack holds an 8-byte number",
         12},
        {"more arguments than the stack holds", " push.e 1\n conv.i.v\n call.i #2 3\n",
         "takes 3 values but the stack holds 1", 8},
        {"a call of no function", " call.i #50 0\n", "calls function 50, which does not exist", 0},
        {"a call of no script", " call.i #100002 0\n", "calls function 100002, which does not exist", 0},
        {"a call through argument 0 without arguments", " call.i #499999 0\n", "calls function 499999", 0},
        {"a string copied as a real", " push.s \"a\"\n dup.d 0\n", "copies a string as data type 0", 8},
        {"a copy that splits an item", " push.d 1\n dup.i 0\n", "splits a stack item", 12},
        {"a swap below the frame", " push.v self.x\n pop.e.v 5 1\n", "reaches below the frame", 8},
        {"a with-block left twice", " push.e -1\n pushenv done\ndone:\n popenv exit\n popenv exit\n",
         "leaves a with-block that is not on the stack", 12},
        {"a slot reference stored", " push.e 0\n push.v self.a[]&\n pop.v.v self.b\n",
         "takes a value where the stack holds a slot reference", 12},
        {"a value written through as a slot reference", " push.v self.v\n push.v self.a\n push.e 0\n popaf\n",
         "takes a slot reference where the stack holds a value", 20},
        {"a handler inside an instruction", Hook(2, -1), "names 2, no instruction, as a try block's handler", 16},
        {"a pop below an open try block", " push.e 7\n" + Hook(40, -1) + " popz.i\n exit.i\n popz.v\n exit.i\n",
         "pops below the stack a try block resumes with", 32},
        {"a stack-top target over nothing", " push.e -9\n push.v stack.x\n", "takes 1 value but the stack holds 0", 4},
    };
    for (const SCase& c : cases) {
        SChecked r = Check(c.code);
        EXPECT_FALSE(r.ok) << c.what;
        // A search backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(r.error.what.rfind(c.message, 0), 0u) << c.what << ": " << r.error.what;
        EXPECT_EQ(r.error.offset, c.offset) << c.what << ": " << r.error.what;
    }
}

// Every entry offset has to be the first byte of an instruction or the end of the code. Here
// push.d covers 0 to 11, popz.d is at 12 and exit.i at 16, so 0 and 16 are accepted and 4 falls
// into the operand of push.d.
TEST(CodeVerifier, EntriesMustStartOnInstructions)
{
    SChecked r = Check(" push.d 1\n popz.d\n exit.i\n", {0, 16, 4});
    EXPECT_FALSE(r.ok);
    // The index into the list of starts, not a byte offset: the third start is the bad one.
    EXPECT_EQ(r.error.entry, 2u);
    EXPECT_EQ(r.error.what, "starts inside an instruction");
    // A start at the end runs nothing.
    EXPECT_TRUE(Check(" exit.i\n", {4}).ok);
}

// Guards against a verifier that refuses too much. A row fails if any instruction in it is
// rejected, and the message then gives the reason and the offset.
TEST(CodeVerifier, ValidCodeOfEveryFormPasses)
{
    struct SCase {
        const char* what;
        std::string code;
    };
    // The stack has to balance by type as well as by count, so the first row pops its constants in
    // reverse order of the pushes. The 16-bit forms push.e and push.i.e leave an ordinary int,
    // which is why popz.i removes them. In both try rows the catch begins at 52 with popz.v, which
    // takes the thrown value off; the normal path branches over it.
    const SCase cases[] = {
        {"constants of every type",
         " push.d 1.5\n push.f 2\n push.i 3\n push.l 4\n push.b true\n push.s \"s\"\n push.e 5\n push.i.e 6\n"
         " popz.i\n popz.i\n popz.s\n popz.b\n popz.l\n popz.i\n popz.f\n popz.d\n"},
        {"variables", " push.v self.x\n push.l.v local.y\n push.g.v global.z\n push.b.v builtin.w\n pop.v.v self.x\n"
                      " pop.v.v local.y\n pop.v.v global.z\n popz.v\n push.e 1\n pop.i.i self.n\n"},
        {"arrays and references",
         " push.e 0\n push.v self.a[]\n popz.v\n push.v self.v\n push.e 1\n push.v self.a[]&\n push.e 2\n popaf\n"
         " push.v self.a\n push.e 0\n pushac\n push.e 1\n pushaf\n popz.v\n"},
        {"arithmetic on typed and variable operands",
         " push.e 1\n push.e 2\n add.i.i\n push.d 3\n mul.d.i\n conv.d.v\n push.v self.x\n sub.v.v\n"
         " push.s \"a\"\n push.s \"b\"\n add.s.s\n conv.s.v\n add.v.v mode 1\n neg.v.v\n not.v.v\n popz.v\n"
         " push.s \"7\"\n neg.s.s\n popz.v\n push.e 5\n push.l 2\n shl.l.i\n popz.l\n"},
        {"comparison and branches", " push.e 1\n push.e 2\n set.i.i lt\n bf skip\n push.e 1\n popz.i\nskip:\n"
                                    " push.v self.x\n push.v self.y\n set.v.v oeq\n bt skip\n"},
        {"a branch to the end", " push.e 1\n bt end\n exit.i\nend:\n"},
        {"dup and swaps", " push.v self.a\n push.v self.b\n dup.v 1\n dup.v swap 1 1\n popz.v\n popz.v\n popz.v\n"
                          " popz.v\n push.v self.b\n push.e 5\n push.v self.v\n pop.e.v 5 1\n popz.v\n popz.v\n"},
        {"calls", " push.e 1\n conv.i.v\n call.i #2 1\n call.i #100001 1\n push.i 100000\n conv.i.v\n"
                  " call.i #499999 2\n push.v self.f\n push.v self.s\n call.v 1\n call.i #500003 1\n popz.v\n"},
        {"with-blocks of every target", " push.e -3\n pushenv done\nbody:\n push.e 1\n popz.i\ndone:\n popenv body\n"
                                        " push.v self.o\n push.e -9\n pushenv d2\nb2:\n popenv exit\n b out\nd2:\n"
                                        " popenv b2\nout:\n push.v self.s\n pushenv object d3\nb3:\nd3:\n popenv b3\n"},
        {"try and catch",
         Hook(52, -1) + " push.e 1\n popz.i\n call.i #1 0\n popz.v\n b done\n popz.v\n call.i #1 0\n popz.v\ndone:\n"},
        // The finally block behind a catch is reached by the code's own paths, with nothing thrown
        // on the stack.
        {"try, catch and finally", Hook(52, 68) + " push.e 1\n popz.i\n call.i #1 0\n popz.v\n b fin\n popz.v\n"
                                                  " call.i #1 0\n popz.v\nfin:\n push.e 2\n popz.i\n"},
        {"extended breaks", " push.e 1\n chkindex\n setowner\n isstaticok\n popz.b\n setstatic\n savearef\n"
                            " restorearef\n push.v self.x\n break -10\n popz.b\n popz.v\n break\n"},
        {"ret and exit", " push.e 1\n bt value\n exit.i\nvalue:\n push.d 2\n ret.d\n"},
    };
    for (const SCase& c : cases) {
        SChecked r = Check(c.code);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error.what << " at " << r.error.offset;
    }
}

// Facts are recorded per instruction offset, and each program is checked for a fact both where it
// must hold and, for two of the three kinds of program, where a similar instruction must not have
// it.
TEST(CodeVerifier, ProvesTheFactsTheInterpreterAsksFor)
{
    // A stack-top target pushed as a constant consumes the value below it; a computed one does not.
    SChecked named = Check(" push.v self.o\n push.e -9\n push.v stack.x\n popz.v\n");
    ASSERT_TRUE(named.ok) << named.error.what;
    // push.v self.o takes 8 bytes and push.e 4, so the stack-top read sits at 12. The computed
    // variant below has the same layout, with conv.v.i in place of push.e, so just the origin of
    // the target differs.
    EXPECT_EQ(FactAt(named.code, 12), kFactNamedTarget);
    SChecked computed = Check(" push.v self.o\n conv.v.i\n push.v stack.x\n popz.v\n");
    ASSERT_TRUE(computed.ok) << computed.error.what;
    EXPECT_EQ(FactAt(computed.code, 12), 0);
    // A delete through a local target taken from the stack pushes its answer.
    SChecked deleted = Check(" push.e -7\n pop.v.~ stack.x\n popz.v\n");
    ASSERT_TRUE(deleted.ok) << deleted.error.what;
    EXPECT_EQ(FactAt(deleted.code, 4), kFactNamedTarget);
    // Only a slot reference is followed by pushaf.
    SChecked refs = Check(" push.e 0\n push.v self.a[]&\n push.e 1\n pushaf\n push.e 0\n pushaf\n popz.v\n");
    ASSERT_TRUE(refs.ok) << refs.error.what;
    // The pushaf at 16 works on the slot reference made by the push at 4. Its result is what the
    // second pushaf, at 24, works on, and that is no longer a slot reference.
    EXPECT_EQ(FactAt(refs.code, 16), kFactSlotReference);
    EXPECT_EQ(FactAt(refs.code, 24), 0);
}

// Checks two results for the whole block: the deepest stack on any path, and whether the code is
// sure to finish with a value on top.
TEST(CodeVerifier, MeasuresTheDeepestStackAndTheEnd)
{
    struct SCase {
        const char* what;
        const char* code;
        // In bytes, not items: an int counts 4, a real 8 and a value 16.
        uint32_t maxStack;
        bool endsWithValue;
    };
    // An int with a value above it needs 4 + 16 = 20 bytes. ret.i widens its 4-byte int to a
    // 16-byte value, so 16 is needed though just 4 were pushed. In the last row the paths reach
    // the end with a value and with an int: different stacks may meet there, unlike at an
    // instruction, but endsWithValue is then false because it has to hold for both.
    const SCase cases[] = {
        {"two reals, then a value", " push.d 1\n push.d 2\n popz.d\n popz.d\n push.v self.x\n", 16, true},
        {"a value over an int", " push.e 1\n push.v self.x\n popz.v\n", 20, false},
        {"a with-record counts at its largest", " push.e -1\n pushenv d\nb:\nd:\n popenv b\n exit.i\n", 40, false},
        {"ret makes its value whole", " push.e 1\n ret.i\n", 16, false},
        {"paths that end differently", " push.e 1\n bt e\n push.v self.x\n b end\ne:\n push.e 2\n b end\nend:\n", 16,
         false},
    };
    for (const SCase& c : cases) {
        SChecked r = Check(c.code);
        // Stops the test at the first refused program, since the measurements below mean something
        // only for accepted code.
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.what;
        EXPECT_EQ(r.code.maxStack, c.maxStack) << c.what;
        EXPECT_EQ(r.code.endsWithValue, c.endsWithValue) << c.what;
    }
}

// A hook call with constant offsets becomes a try site, and its catch is followed as a path of its
// own even when no branch leads there.
TEST(CodeVerifier, KeepsTheTrySitesItFollowed)
{
    // A catch entry that only the exception reaches.
    SChecked r = Check(Hook(56, -1) + " call.i #1 0\n popz.v\n exit.i\n b @0\n b @0\n b @0\n popz.v\n exit.i\n");
    ASSERT_TRUE(r.ok) << r.error.what;
    // Must stop the test on a mismatch, because the lines below index the first site.
    ASSERT_EQ(r.code.trySites.size(), 1u);
    EXPECT_EQ(r.code.trySites[0].hookOffset, 16u);
    // The hook ends at 28, then call.i takes 8 bytes, popz.v and exit.i 4 each, and three branches
    // 12, which gives 56. Those branches are filler behind exit.i that no path reaches.
    EXPECT_EQ(r.code.trySites[0].catchOffset, 56);
    EXPECT_EQ(r.code.trySites[0].finallyOffset, -1);
    // The catch entry is checked with the thrown value on top: two pops there are one too many.
    SChecked bad = Check(Hook(44, -1) + " exit.i\n b @0\n b @0\n b @0\n popz.v\n popz.v\n exit.i\n");
    EXPECT_FALSE(bad.ok);
    // The catch starts at 44 with one thrown value; the first popz.v removes it and the second, at
    // 48, finds nothing left.
    EXPECT_EQ(bad.error.offset, 48u);
    // Offsets computed at run time make no site: the hook refuses them when it runs.
    SChecked computed = Check(" push.v self.c\n push.v self.f\n call.i #0 2\n popz.v\n");
    ASSERT_TRUE(computed.ok) << computed.error.what;
    EXPECT_TRUE(computed.code.trySites.empty());
}
