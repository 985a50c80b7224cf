// The assembler's encodings and its round trip through the disassembler.
#include "gamewriter/bytecode_assembler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gamewriter/bytecode_disassembler.h"

namespace {

// Assembles short texts and compares the resulting words, recorded references and error messages
// with values written out by hand. One test also passes the code through Disasm_Code and expects
// its input text back unchanged; assembly and disassembly share one CStringTable there, because
// string operands are indices into it. Words turns the byte vector into 32-bit words, so that
// expected values can be written as whole instructions, and drops trailing bytes that do not fill
// a word.
std::vector<uint32_t> Words(const SAssembledCode& code)
{
    std::vector<uint32_t> words(code.bytes.size() / 4);
    // The copy takes the host's byte order, so the hexadecimal words below match only on a
    // little-endian machine, where the first byte of the code is the low byte of the word.
    std::memcpy(words.data(), code.bytes.data(), words.size() * 4);
    return words;
}

// Branch forms first, so the label offsets are easy to check by eye.
constexpr const char* kEveryForm = R"(.args 2
.flags 4
L0:
    b L0
L4:
    bt L24
    bf L0
    pushenv L24
    pushenv object L4
    popenv L4
L24:
    popenv exit
    b @1000
    b @-100
    push.d 1.5
    push.d -0
    push.d 1e+300
    push.d inf
    push.f 0.1
    push.i -2147483648
    push.l 5000000000
    push.b true
    push.b false
    push.b 7
    push.s "hello \"world\"\n\t\\ \x01 caf√©"
    push.s #77
    push.ds 3
    push.e -7
    push.~
    push.u
    push.v self.x
    push.v other.y[]
    push.v all.z[]&
    push.v noone.w[+]
    push.v global.score
    push.v builtin.room
    push.v local.i
    push.v -8.a
    push.v stacktop.b
    push.v member.c
    push.v -11.d
    push.v argscope.e
    push.v argument.argument0
    push.v static.counter
    push.v stack.f
    push.v stack.g[]
    push.v 3.objvar
    push.v 100005.instvar
    push.v -100.far
    push.v self.#42
    pushv.v
    pushv.v -1
    push.l.v local.i
    push.g.v global.score
    push.b.v builtin.room
    push.i.e 12
    push.i.i -3
    pop.v.v self.x
    pop.i.v global.score[]
    pop.v.i local.i
    pop.e.v 5 1
    pop.e.v -2 -1
    popv.v.v
    popv.v.v -7
    dup.i 0
    dup.v 3
    dup.v swap 1 2
    conv.i.v
    conv.v.b truth
    conv.v.d number
    conv.s.v truth number
    mul.d.d
    div.d.i
    rem.i.i
    mod.l.l
    add.s.s
    add.v.v mode 1
    sub.f.d
    and.b.b
    or.v.v mode 2
    xor.i.l
    neg.d.d
    not.b.b mode 1
    shl.i.i
    shr.i.i clearsign
    shr.v.v clearsign mode 2
    set.d.d lt
    set.d.d le
    set.i.i eq
    set.s.s ne
    set.l.i ge
    set.v.v gt
    set.v.v olt
    set.v.v ogt
    set.v.v ole
    set.v.v oge
    set.v.v in
    set.v.v oeq
    set.v.v one
    set.v.v seq
    set.v.v sne
    set.i.i 0
    call.i show_debug_message 1
    call.i scr_move 0
    call.i #123 2
    call.v 2
    ret.v
    ret.d
    exit.i
    popz.v
    popz.s
    break
    break 5
    break -10
    chkindex
    pushaf
    popaf
    pushac
    setowner
    isstaticok
    setstatic
    savearef
    restorearef
    break.e
    chkindex.u.v
)";

TEST(BytecodeAssembler, DisassemblyGivesBackTheTextOfEveryForm)
{
    CStringTable strings;
    // This first pass is needed only for its size. The appended branch takes one word, so the
    // label after it lies at body.bytes.size() + 4, and its name must equal that byte offset
    // because the disassembler names labels that way.
    SAssembledCode body = Asm_Assemble(kEveryForm, strings);
    // A forward branch to the end of the code needs the final size in its label.
    const std::string end = std::to_string(body.bytes.size() + 4);
    const std::string text = std::string(kEveryForm) + "    b L" + end + "\nL" + end + ":\n";
    SAssembledCode code = Asm_Assemble(text, strings);
    EXPECT_EQ(Disasm_Code(code, strings), text);
}

struct SEncodingCase
{
    const char* text;
    std::vector<uint32_t> words;
};

TEST(BytecodeAssembler, EncodesWordsAsTheInstructionSetLaysThemOut)
{
    // An instruction word holds the opcode in the top byte, the types in the next and a 16-bit
    // field below. For add.i.v that gives 0x0C520000, with the second type v (5) above the first
    // type i (2). Operand words follow, low word first for 64-bit values, so 1.5 has its zero half
    // in front. An instance id such as 100007 leaves 7 in the field and sets 0x40000000 in the
    // operand, hence 0xE0000000 instead of 0xA0000000.
    const SEncodingCase cases[] = {
        {"push.d 1.5", {0xC0000000, 0x00000000, 0x3FF80000}},
        {"push.f 1", {0xC0010000, 0x3F800000}},
        {"push.i -2", {0xC0020000, 0xFFFFFFFE}},
        {"push.l -1", {0xC0030000, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"push.b true", {0xC0040000, 1}},
        {"push.e -1", {0xC00FFFFF}},
        {"push.i.e 300", {0x840F012C}},
        {"push.v self.x", {0xC005FFFF, 0xA0000000}},
        {"push.v other.x[]", {0xC005FFFE, 0x20000000}},
        {"push.v global.x[]&", {0xC005FFFB, 0x30000000}},
        {"push.v local.x[+]", {0xC005FFF9, 0xB0000000}},
        {"push.v stack.x[]", {0xC0050000, 0x00000000}},
        {"push.v 100007.x", {0xC0050007, 0xE0000000}},
        {"push.v self.#5", {0xC005FFFF, 0xA0000005}},
        {"push.g.v global.x", {0xC205FFFB, 0xA0000000}},
        {"pop.v.i self.x", {0x4525FFFF, 0xA0000000}},
        {"pop.e.v 5 -1", {0x455FFF05}},
        {"popv.v.v", {0x05550000}},
        {"dup.v swap 3 2", {0x86059003}},
        {"conv.v.b truth", {0x07450100}},
        {"add.i.v", {0x0C520000}},
        {"shr.i.i clearsign mode 1", {0x14228100}},
        {"set.d.d eq", {0x15000300}},
        {"call.i f 3", {0xD9020003, 0}},
        {"call.v 2", {0x99050002}},
        {"ret.v", {0x9C050000}},
        {"popz.i", {0x9E020000}},
        {"break", {0xFFFF0000}},
        {"chkindex", {0xFFFFFFFF}},
        {"break -10", {0xFFFFFFF6}},
        {".word 0x12345678", {0x12345678}},
    };
    for (const SEncodingCase& c : cases) {
        CStringTable strings;
        EXPECT_EQ(Words(Asm_Assemble(c.text, strings)), c.words) << c.text;
    }
}

TEST(BytecodeAssembler, BranchOffsetsCountWordsFromTheBranch)
{
    CStringTable strings;
    SAssembledCode code = Asm_Assemble("top: b top\n"   // 0: offset 0, a branch to itself
                                       "    push.d 2\n" // 4: three words
                                       "    bt top\n"   // 16: back four words
                                       "    bf done\n"  // 20: forward two words
                                       "    pushenv object done\n"
                                       "done:\n"
                                       "    b @-4194304\n", // the most negative offset
                                       strings);
    const std::vector<uint32_t> w = Words(code);
    EXPECT_EQ(w[0], 0xB6000000u);
    // The branch is word 4 and its target word 0, so the offset is -4, kept as a 23-bit two's
    // complement number that leaves bit 23 clear.
    EXPECT_EQ(w[4], 0xB7000000u | (uint32_t(-4) & 0x7FFFFF));
    EXPECT_EQ(w[5], 0xB8000002u);
    // The object form sets bit 23, next to an offset of 1 from word 6 to word 7.
    EXPECT_EQ(w[6], 0xBA800001u);
    // -4194304 is -(2^22), the lowest value that 23 signed bits can hold, and leaves just bit 22
    // set.
    EXPECT_EQ(w[7], 0xB6400000u);
    EXPECT_EQ(code.labels.at("done"), 28u);
}

TEST(BytecodeAssembler, RecordsReferencesForTheWriterToChain)
{
    CStringTable strings;
    // Each variable instruction and the call take two words, so the seven variable references
    // start at bytes 0 to 48 and the call at 56, with its operand in word 15. The final push.s
    // starts at 64 and has its operand in word 17.
    SAssembledCode code =
        Asm_Assemble("push.v local.i\n push.l.v self.j\n pop.v.v global.g\n push.b.v self.room\n"
                     "push.v builtin.x\n push.v self.hp\n push.v local.i\n call.i scr_a 0\n push.s \"t\"\n",
                     strings);
    ASSERT_EQ(code.variables.size(), 7u);
    EXPECT_EQ(code.variables[0].offset, 0u);
    EXPECT_EQ(code.variables[0].scope, EVariableScope::Local);
    EXPECT_EQ(code.variables[1].scope, EVariableScope::Local); // push.l reads a local
    EXPECT_EQ(code.variables[2].scope, EVariableScope::Global);
    // The .b form decides the scope here, even though the text says self.
    EXPECT_EQ(code.variables[3].scope, EVariableScope::Builtin);
    EXPECT_EQ(code.variables[4].scope, EVariableScope::Builtin);
    EXPECT_EQ(code.variables[5].scope, EVariableScope::Instance);
    // local.i occurs twice and gives two entries in variables, but its name is listed once, in
    // order of first use.
    EXPECT_EQ(code.locals, (std::vector<std::string>{"i", "j"}));
    ASSERT_EQ(code.functions.size(), 1u);
    EXPECT_EQ(code.functions[0].name, "scr_a");
    EXPECT_EQ(code.functions[0].offset, 56u);
    // Operand words of references carry only their flags until the writer chains them.
    EXPECT_EQ(Words(code)[15], 0u);
    EXPECT_EQ(strings.Text(Words(code)[17]), "t");
}

TEST(BytecodeAssembler, RejectsBadTextNamingTheLine)
{
    // Two of the range cases sit one step past a limit: 2147483648 is one more than the largest
    // int32, and 4194304 is one more than the largest 23-bit branch offset.
    const std::pair<const char*, const char*> cases[] = {
        {"pushh.i 1", "unknown instruction"},
        {"push.q 1", "unknown type suffix"},
        {"add.i 1", "unknown instruction"}, // two types needed
        {"push.i 2147483648", "out of range"},
        {"push.e 40000", "out of range"},
        {"push.d abc", "not a number"},
        {"push.s hello", "string constant expected"},
        {"push.s \"open", "unterminated string"},
        {"push.v x", "variable reference expected"},
        {"push.v nobody.x", "unknown instance target"},
        {"push.v 200000.x", "out of range"},
        {"push.l.i local.x", "takes the type .v"},
        {"pop.d.v self.x", "pop takes"},
        {"b nowhere", "unknown label"},
        {"b @4194304", "out of range"},
        {"x:\nx:", "label defined twice"},
        {"set.d.d sometimes", "not an integer"},
        {"call.d f 1", "takes the type .i"},
        {"chkindex.i", "no operand bytes"},
        {"conv.v.b maybe", "conv takes"},
        {".bogus 1", "unknown directive"},
        {"ret.v 1", "expected 0 operand"},
    };
    for (const auto& [text, message] : cases) {
        CStringTable strings;
        try {
            Asm_Assemble(std::string("push.i 1\n") + text, strings);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const CAsmError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << " -> " << e.what();
            EXPECT_EQ(e.Line(), std::string(text).starts_with("x:") ? 3 : 2) << text;
        }
    }
}

} // namespace
