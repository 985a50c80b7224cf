// instructions.cpp: the names the disassembler prints and the data-type sizes it reports.
#include "vm/instructions.h"

// Turns the numbers of an instruction word into sizes and printable text, using switches and a
// constant table, with no state kept between calls. Numbers without an entry give 0, an empty
// suffix or a fallback name, never an error.
int32_t VM_DataTypeSize(int32_t type)
{
    switch (type) {
    case VMT_Real:
    case VMT_Int64:
        return 8;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
    // Not the stack size: there a variable takes 16 bytes and a string 8 (g_VMStackSlotSize).
    case VMT_Variable:
    case VMT_String:
        return 4;
    default:
        return 0;
    }
}

const char* VM_TypeSuffix(uint32_t type)
{
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps the index inside the 16 entries: 0x15 gives 5, ".v".
    return kSuffix[type & 0xF];
}

namespace {

const char* BreakName(uint32_t word)
{
    // The low 16 bits are read as signed: 0xFFFF is -1, chkindex, and 0xFFF7 is -9, restorearef.
    switch (VMWord_Imm16(word)) {
    case -1: return "chkindex";
    case -2: return "pushaf";
    case -3: return "popaf";
    case -4: return "pushac";
    case -5: return "setowner";
    case -6: return "isstaticok";
    case -7: return "setstatic";
    case -8: return "savearef";
    case -9: return "restorearef";
    default: return "break";
    }
}

} // namespace

const char* VM_OpcodeName(uint8_t opcode, uint32_t word)
{
    // Switches on the whole byte, since the five slot bits are not enough: 5 (popv) and 69 (pop)
    // share slot 5.
    switch (opcode) {
    case 5: return "popv";
    case 7: return "conv";
    case 8: return "mul";
    case 9: return "div";
    case 10: return "rem";
    case 11: return "mod";
    case 12: return "add";
    case 13: return "sub";
    case 14: return "and";
    case 15: return "or";
    case 16: return "xor";
    case 17: return "neg";
    case 18: return "not";
    case 19: return "shl";
    case 20: return "shr";
    case 21: return "set";
    case 69: return "pop";
    case 128: return "pushv";
    case 132: return "push.i";
    case 134: return "dup";
    case 153:
    case 217: return "call";
    case 156: return "ret";
    case 157: return "exit";
    case 158: return "popz";
    case 182: return "b";
    case 183: return "bt";
    case 184: return "bf";
    case 186: return "pushenv";
    case 187: return "popenv";
    case 192: return "push";
    case 193: return "push.l";
    case 194: return "push.g";
    case 195: return "push.b";
    case 255: return BreakName(word);
    default: return "unknown";
    }
}
