// instructions.h: the 32-bit instruction word of compiled game code, its opcodes, data types
// and operand layout, as the preparer, the interpreter and the disassembler read them.
// Invariant: every size that decides how far the program counter moves comes from
// VM_OperandSize, so preparation, execution and disassembly always agree on where the
// next instruction starts.
#pragma once

#include <cstdint>

// Opcode bytes (bits 24-31 of the word). Games see these numbers, so the enum is plain.
enum VMOpcode : uint8_t {
    VMOP_PopV = 0x05,
    VMOP_Conv = 0x07,
    VMOP_Mul = 0x08,
    VMOP_Div = 0x09,
    VMOP_Rem = 0x0A,
    VMOP_Mod = 0x0B,
    VMOP_Add = 0x0C,
    VMOP_Sub = 0x0D,
    VMOP_And = 0x0E,
    VMOP_Or = 0x0F,
    VMOP_Xor = 0x10,
    VMOP_Neg = 0x11,
    VMOP_Not = 0x12,
    VMOP_Shl = 0x13,
    VMOP_Shr = 0x14,
    VMOP_Set = 0x15,
    VMOP_Pop = 0x45,
    VMOP_PushV = 0x80,
    VMOP_PushI = 0x84,
    VMOP_Dup = 0x86,
    VMOP_CallV = 0x99,
    VMOP_Ret = 0x9C,
    VMOP_Exit = 0x9D,
    VMOP_PopZ = 0x9E,
    VMOP_B = 0xB6,
    VMOP_Bt = 0xB7,
    VMOP_Bf = 0xB8,
    VMOP_PushEnv = 0xBA,
    VMOP_PopEnv = 0xBB,
    VMOP_Push = 0xC0,
    VMOP_PushL = 0xC1,
    VMOP_PushG = 0xC2,
    VMOP_PushB = 0xC3,
    VMOP_Call = 0xD9,
    VMOP_Break = 0xFF,
};

// Data-type nibbles (type 1 in bits 16-19, type 2 in bits 20-23).
enum VMType : uint8_t {
    VMT_Real = 0,
    VMT_Float = 1,
    VMT_Int32 = 2,
    VMT_Int64 = 3,
    VMT_Bool = 4,
    VMT_Variable = 5,
    VMT_String = 6,
    VMT_Snippet = 7,
    VMT_Delete = 8,
    VMT_Unset = 9,
    VMT_Imm = 15,
};

// Handler slots: the low five bits of the opcode byte.
enum VMSlot : uint8_t {
    VMSLOT_Push = 0,
    VMSLOT_PushL = 1,
    VMSLOT_PushG = 2,
    VMSLOT_PushB = 3,
    VMSLOT_PushI = 4,
    VMSLOT_Pop = 5,
    VMSLOT_Dup = 6,
    VMSLOT_Conv = 7,
    VMSLOT_Mul = 8,
    VMSLOT_Div = 9,
    VMSLOT_Rem = 10,
    VMSLOT_Mod = 11,
    VMSLOT_Add = 12,
    VMSLOT_Sub = 13,
    VMSLOT_And = 14,
    VMSLOT_Or = 15,
    VMSLOT_Xor = 16,
    VMSLOT_Neg = 17,
    VMSLOT_Not = 18,
    VMSLOT_Shl = 19,
    VMSLOT_Shr = 20,
    VMSLOT_Set = 21,
    VMSLOT_B = 22,
    VMSLOT_Bt = 23,
    VMSLOT_Bf = 24,
    VMSLOT_Call = 25,
    VMSLOT_PushEnv = 26,
    VMSLOT_PopEnv = 27,
    VMSLOT_Ret = 28,
    VMSLOT_Exit = 29,
    VMSLOT_PopZ = 30,
    VMSLOT_Break = 31,
    VMSLOT_Count = 32,
};

// Comparison kinds of set (bits 8-11).
enum VMCompare : uint8_t {
    VMCMP_Less = 1,
    VMCMP_LessEqual = 2,
    VMCMP_Equal = 3,
    VMCMP_NotEqual = 4,
    VMCMP_GreaterEqual = 5,
    VMCMP_Greater = 6,
};

// Bits of a variable reference word (the operand of push/pop with a variable).
constexpr uint32_t kVarRefIdMask = 0x07FFFFFF;
constexpr uint32_t kVarRefReference = 1u << 28;
constexpr uint32_t kVarRefTargetInWord = 1u << 29;
constexpr uint32_t kVarRefInstanceId = 1u << 30;
constexpr uint32_t kVarRefNoIndex = 1u << 31;

// Instance targets (signed 16-bit field of push/pop with a variable).
enum VMTarget : int32_t {
    VMTARGET_Self = -1,
    VMTARGET_Other = -2,
    VMTARGET_All = -3,
    VMTARGET_Noone = -4,
    VMTARGET_Global = -5,
    VMTARGET_Builtin = -6,
    VMTARGET_Local = -7,
    VMTARGET_StackTop = -9,
    VMTARGET_Member = -10,
    VMTARGET_ArgScope = -13,
    VMTARGET_Argument = -15,
    VMTARGET_Static = -16,
};

// Function reference ids of call.
constexpr int32_t kScriptIdBase = 100000;
constexpr int32_t kCallScriptFromArg0 = 499999;
constexpr int32_t kExtensionIdBase = 500000;

// Operand bytes after the word when bit 30 is set, by type 1.
inline constexpr uint8_t g_VMOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Operand-stack slot bytes by data type (0 for the markers).
inline constexpr uint8_t g_VMStackSlotSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
// Stack bytes of a value that an instruction takes by its data type (real to string); 0 for the
// snippet string, the markers and the immediate, which none takes as a value of its own.
inline uint32_t VM_ValueSlotSize(uint32_t type) { return type <= 6 ? g_VMStackSlotSize[type] : 0; }

inline uint8_t VMWord_Opcode(uint32_t w) { return uint8_t(w >> 24); }
inline uint32_t VMWord_Slot(uint32_t w) { return (w >> 24) & 0x1F; }
inline uint32_t VMWord_Type1(uint32_t w) { return (w >> 16) & 0xF; }
inline uint32_t VMWord_Type2(uint32_t w) { return (w >> 20) & 0xF; }
inline int32_t VMWord_Imm16(uint32_t w) { return int16_t(w & 0xFFFF); }
inline uint32_t VMWord_Mode(uint32_t w) { return (w >> 8) & 0xF; }
inline bool VMWord_HasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
inline bool VMWord_IsBranchForm(uint32_t w) { return (w & 0x20000000u) != 0; }
// Signed count of words in bits 0-22.
inline int32_t VMWord_BranchOffset(uint32_t w) { return int32_t(w << 9) >> 9; }
// Bytes taken by the instruction whose word is w: 4 plus the operand.
inline uint32_t VMWord_Length(uint32_t w)
{
    // g_VMOperandSize packed one nibble per type, selected without a branch: the interpreter
    // computes this for every instruction.
    constexpr uint64_t kPackedSizes = 0x44448448;
    static_assert([] {
        for (uint32_t t = 0; t < 16; ++t)
            if (((kPackedSizes >> (t * 4)) & 0xF) != g_VMOperandSize[t])
                return false;
        return true;
    }());
    uint32_t size = uint32_t(kPackedSizes >> (VMWord_Type1(w) * 4)) & 0xF;
    return 4u + (size & (0u - ((w >> 30) & 1u)));
}

// Word builders: the encoding in one place, for the tests, the debugger and the assembler side.
inline uint32_t VMWord_Make(uint8_t op, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t field = 0)
{
    return (uint32_t(op) << 24) | ((t2 & 0xF) << 20) | ((t1 & 0xF) << 16) | (field & 0xFFFF);
}
inline uint32_t VMWord_MakeBranch(uint8_t op, int32_t words)
{
    return (uint32_t(op) << 24) | (uint32_t(words) & 0x7FFFFF);
}

// Disassembly helpers.
const char* VM_OpcodeName(uint8_t opcode, uint32_t word);
const char* VM_TypeSuffix(uint32_t type);
int32_t VM_DataTypeSize(int32_t type);
