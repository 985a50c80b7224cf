// Disassembly of bytes the text form cannot express, and of bytes without symbols.
#include "gamewriter/bytecode_disassembler.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

TEST(BytecodeDisassembler, PrintsInexpressibleWordsRawSoTheyReassembleToTheSameBytes)
{
    const std::vector<uint8_t> code = Bytes({
        0x33000000,             // no such opcode
        0xC0020005, 7,          // an int32 constant with a non-zero field
        0x9C050001,             // ret with a field
        0x84A20001,             // one-type form with a second type
        0xC0050000, 0x40000000, // popped target with the instance-id bit
        0xFF000000,             // break with a first type that announces operand bytes
        0xC0000000, 0,          // a real whose operand is cut off by the end
    });
    const std::string text = Disasm_Bytecode(code.data(), code.size(), {});
    EXPECT_EQ(text,
              "    .word 0x33000000\n"
              "    .word 0xC0020005\n    .word 0x00000007\n"
              "    .word 0x9C050001\n"
              "    .word 0x84A20001\n"
              "    .word 0xC0050000\n    .word 0x40000000\n"
              "    .word 0xFF000000\n" // its 8 operand bytes follow as words of their own
              "    .word 0xC0000000\n"
              "    .word 0x00000000\n");
    CStringTable strings;
    EXPECT_EQ(Asm_Assemble(text, strings).bytes, code);
}

TEST(BytecodeDisassembler, NamesWhatHasNoSymbolByItsNumber)
{
    const std::vector<uint8_t> code = Bytes({0xC005FFFF, 0xA000002A, 0xD9020001, 17, 0xC0060000, 9});
    EXPECT_EQ(Disasm_Bytecode(code.data(), code.size(), {}),
              "    push.v self.#42\n    call.i #17 1\n    push.s #9\n");
}

TEST(BytecodeDisassembler, BranchesIntoOperandsUseRelativeOffsets)
{
    CStringTable strings;
    SAssembledCode code = Asm_Assemble("push.d 1\nb @-2\nb @1\nexit.i\n", strings);
    EXPECT_EQ(Disasm_Code(code, strings), "    push.d 1\n    b @-2\n    b L20\nL20:\n    exit.i\n");
}

} // namespace
