// bytecode_format.h: the instruction encoding that the assembler writes and the
// disassembler reads, kept in one place so the interpreter's decoder can be checked
// against it: opcode bytes, type nibbles, instance targets, comparison kinds, break
// sub-kinds and the opcode numbering of old-layout bytecode.
// Invariant: every table here is the only copy; the assembler and the disassembler
// never spell an opcode byte or a nibble themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bytecode {

// Instruction word fields.
constexpr uint32_t kOperandFlag = 0x40000000;       // bit 30: an operand follows the word
constexpr uint32_t kBranchMask = 0x007FFFFF;        // bits 0-22: signed word count
constexpr uint32_t kPushEnvObjectForm = 0x00800000; // bit 23 of pushenv
constexpr int32_t kBranchMin = -(1 << 22);
constexpr int32_t kBranchMax = (1 << 22) - 1;

// Variable reference word flags (operand of push, pop, push.l, push.g, push.b).
constexpr uint32_t kRefIdMask = 0x07FFFFFF; // bits 0-26: variable id once linked
constexpr uint32_t kRefReferenceMode = 1u << 28;
constexpr uint32_t kRefTargetInField = 1u << 29;
constexpr uint32_t kRefInstanceId = 1u << 30;
constexpr uint32_t kRefNoIndex = 1u << 31;

constexpr int32_t kInstanceIdBase = 100000; // bit 30 adds this to the field

enum class EDataType : uint8_t
{
    Real = 0,
    Float = 1,
    Int32 = 2,
    Int64 = 3,
    Bool = 4,
    Variable = 5,
    String = 6,
    SnippetString = 7,
    Delete = 8,
    Unset = 9,
    Immediate = 15,
};

// How the text after the mnemonic is read and written.
enum class EOperandKind : uint8_t
{
    PushConstant, // push: a constant of type 1, or a variable reference for type v
    Variable,     // push.l, push.g, push.b: a variable reference
    Pop,          // pop: a variable reference, or depth and adjustment for type e
    TargetField,  // pushv, popv: an optional 16-bit field
    Immediate,    // push.i: the signed 16-bit field
    Dup,          // dup: count, or "swap" with two block sizes
    Conv,         // conv: optional "truth" / "number" flags
    Arithmetic,   // add ... shr: optional mode (shr: optional "clearsign")
    Compare,      // set: comparison kind
    Branch,       // b, bt, bf: label
    PushEnv,      // pushenv: optional "object", label
    PopEnv,       // popenv: label, or "exit" (type byte 0xF0, leave the block early)
    CallFunction, // call 0xD9: function name through FUNC, argument count
    CallMethod,   // call 0x99: argument count
    None,         // ret, exit, popz
    Break,        // 0xFF: sub-kind in the field
};

// How many type suffixes the mnemonic carries; the rule of the VM's disassembler.
enum class ETypeForm : uint8_t
{
    Two,
    One,
    None
};

struct SOpcode
{
    uint8_t byte;
    std::string_view mnemonic;
    EOperandKind kind;
};

inline constexpr SOpcode kOpcodes[] = {
    {0xC0, "push", EOperandKind::PushConstant}, {0x80, "pushv", EOperandKind::TargetField},
    {0xC1, "push.l", EOperandKind::Variable},   {0xC2, "push.g", EOperandKind::Variable},
    {0xC3, "push.b", EOperandKind::Variable},   {0x84, "push.i", EOperandKind::Immediate},
    {0x45, "pop", EOperandKind::Pop},           {0x05, "popv", EOperandKind::TargetField},
    {0x86, "dup", EOperandKind::Dup},           {0x07, "conv", EOperandKind::Conv},
    {0x08, "mul", EOperandKind::Arithmetic},    {0x09, "div", EOperandKind::Arithmetic},
    {0x0A, "rem", EOperandKind::Arithmetic},    {0x0B, "mod", EOperandKind::Arithmetic},
    {0x0C, "add", EOperandKind::Arithmetic},    {0x0D, "sub", EOperandKind::Arithmetic},
    {0x0E, "and", EOperandKind::Arithmetic},    {0x0F, "or", EOperandKind::Arithmetic},
    {0x10, "xor", EOperandKind::Arithmetic},    {0x11, "neg", EOperandKind::Arithmetic},
    {0x12, "not", EOperandKind::Arithmetic},    {0x13, "shl", EOperandKind::Arithmetic},
    {0x14, "shr", EOperandKind::Arithmetic},    {0x15, "set", EOperandKind::Compare},
    {0xB6, "b", EOperandKind::Branch},          {0xB7, "bt", EOperandKind::Branch},
    {0xB8, "bf", EOperandKind::Branch},         {0xD9, "call", EOperandKind::CallFunction},
    {0x99, "call", EOperandKind::CallMethod},   {0xBA, "pushenv", EOperandKind::PushEnv},
    {0xBB, "popenv", EOperandKind::PopEnv},     {0x9C, "ret", EOperandKind::None},
    {0x9D, "exit", EOperandKind::None},         {0x9E, "popz", EOperandKind::None},
    {0xFF, "break", EOperandKind::Break},
};

constexpr uint8_t kOpShr = 0x14;
constexpr uint8_t kOpSet = 0x15;
constexpr uint8_t kOpBreak = 0xFF;
constexpr uint32_t kShrClearSign = 0x8000; // bit 15 of shr
constexpr uint32_t kConvTruth = 0x100;     // bit 8 of conv
constexpr uint32_t kConvNumber = 0x200;    // bit 9 of conv
constexpr uint32_t kDupSwap = 0x8000;      // bit 15 of dup
constexpr uint8_t kPopEnvExitTypes = 0xF0; // bits 16-23 of popenv leaving early

struct SDataType
{
    EDataType type;
    std::string_view suffix; // without the dot
    uint8_t operandSize;     // bytes after the word when the operand flag is set
};

inline constexpr SDataType kDataTypes[] = {
    {EDataType::Real, "d", 8},   {EDataType::Float, "f", 4},          {EDataType::Int32, "i", 4},
    {EDataType::Int64, "l", 8},  {EDataType::Bool, "b", 4},           {EDataType::Variable, "v", 4},
    {EDataType::String, "s", 4}, {EDataType::SnippetString, "ds", 4}, {EDataType::Delete, "~", 0},
    {EDataType::Unset, "u", 0},  {EDataType::Immediate, "e", 0},
};

struct SNamedValue
{
    int32_t value;
    std::string_view name;
};

// Instance targets with a name; every other target is written as its number.
inline constexpr SNamedValue kTargets[] = {
    {-1, "self"},  {-2, "other"},    {-3, "all"},     {-4, "noone"},     {-5, "global"},    {-6, "builtin"},
    {-7, "local"}, {-9, "stacktop"}, {-10, "member"}, {-13, "argscope"}, {-15, "argument"}, {-16, "static"},
};

// Comparison kinds of set (bits 8-11).
inline constexpr SNamedValue kCompareKinds[] = {
    {1, "lt"},  {2, "le"},   {3, "eq"},  {4, "ne"},   {5, "ge"},   {6, "gt"},   {7, "olt"},  {8, "ogt"},
    {9, "ole"}, {10, "oge"}, {11, "in"}, {12, "oeq"}, {13, "one"}, {14, "seq"}, {15, "sne"},
};

// Sub-kinds of 0xFF with a mnemonic of their own; 0 and the rest print as "break".
inline constexpr SNamedValue kBreakKinds[] = {
    {-1, "chkindex"},   {-2, "pushaf"},    {-3, "popaf"},    {-4, "pushac"},      {-5, "setowner"},
    {-6, "isstaticok"}, {-7, "setstatic"}, {-8, "savearef"}, {-9, "restorearef"},
};

// Old-layout bytecode (bytecode version below 15) numbers the opcodes differently; the
// loader maps the low five bits of the old byte through this table and keeps the top three.
inline constexpr uint8_t kOldOpcodeRenumber[32] = {
    0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31,
};

ETypeForm Bytecode_TypeForm(uint8_t opcode);
const SOpcode* Bytecode_FindOpcode(uint8_t opcode);
const SDataType* Bytecode_FindType(uint8_t nibble);
const SDataType* Bytecode_FindTypeBySuffix(std::string_view suffix);
uint32_t Bytecode_OperandSize(uint32_t word); // bytes that follow the word
std::optional<int32_t> Bytecode_FindValue(const SNamedValue* table, size_t count, std::string_view name);
std::string_view Bytecode_FindName(const SNamedValue* table, size_t count, int32_t value);

// The old-layout form of a new-layout instruction word, or nothing when the opcode has
// no old form (push.l, push.g, push.b, push.i, set of an object-runtime kind).
std::optional<uint32_t> Bytecode_ToOldWord(uint32_t word);

} // namespace bytecode
