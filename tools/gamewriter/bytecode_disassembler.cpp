// bytecode_disassembler.cpp: decodes each instruction and prints it only when the text
// form reproduces every bit of it; anything else is printed as raw words.
#include "gamewriter/bytecode_disassembler.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

#include "gamewriter/bytecode_format.h"

using namespace bytecode;

namespace {

// Turns bytecode into assembler text in two walks over the same word-aligned bytes. The first walk
// records where instructions start; the second decodes each one and notes the offsets that
// branches name, so the final print can put a label ahead of a line even when the branch to it
// comes later. Decoding gives up with an empty optional as soon as the word holds a bit the text
// would lose, and printing then falls back to raw words. Names come from symbol maps keyed by the
// instruction's byte offset, not from the ids in the operands.
uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Walks the text as unsigned char so that bytes from 0x80 up, such as UTF-8 sequences, are not
// negative and do not fall under the control-character test. They pass through unchanged, while
// byte 0x07 becomes \x07.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// std::to_chars without a precision gives the shortest text that reads back to the same value of
// type T. Keep T the stored width: a float 0.1 prints as "0.1", but widened to double first it
// would print extra digits.
template <typename T> std::string Shortest(T value)
{
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

// The nibble must have a row in kDataTypes, because the lookup result is dereferenced unchecked.
// Decode tests each nibble with Bytecode_FindType before it asks for a suffix.
std::string Suffix(uint8_t nibble)
{
    return "." + std::string(Bytecode_FindType(nibble)->suffix);
}

// Works on borrowed memory: the code bytes and the symbols must outlive the object. Run has to
// fill m_starts before Decode is called, since BranchTarget consults it and Decode in turn fills
// m_targets.
class CDisassembler
{
  public:
    // The size is rounded down to whole words, so 10 bytes are read as 8 and reading a word at any
    // multiple of 4 below m_size stays in bounds.
    CDisassembler(const uint8_t* code, size_t size, const SDisasmSymbols& symbols)
        : m_code(code), m_size(size & ~size_t(3)), m_symbols(symbols)
    {
    }
    std::string Run();

  private:
    std::optional<std::string> Decode(uint32_t offset, uint32_t word);
    std::optional<std::string> VariableRef(uint32_t offset, uint32_t word, uint32_t ref);
    std::optional<std::string> BranchTarget(uint32_t offset, uint32_t word);
    std::optional<std::string> Constant(uint8_t t1, uint32_t word, const uint8_t* operand);
    uint32_t Length(uint32_t offset) const;

    const uint8_t* m_code;
    size_t m_size;
    const SDisasmSymbols& m_symbols;
    std::set<uint32_t> m_starts;  // instruction offsets, and the end of the code
    std::set<uint32_t> m_targets; // offsets that branches name by label
};

// Both walks and the raw printing step by this one result, so they agree on where each instruction
// begins. It depends only on the operand flag and type 1, which means that a word with an unknown
// opcode can still claim operand bytes.
uint32_t CDisassembler::Length(uint32_t offset) const
{
    const uint32_t len = 4 + Bytecode_OperandSize(Read32(m_code + offset));
    return offset + len <= m_size ? len : 4; // a cut-off operand prints as raw words
}

std::string CDisassembler::Run()
{
    for (uint32_t pc = 0; pc < m_size; pc += Length(pc))
        m_starts.insert(pc);
    // The end counts as a start because a branch may jump just past the last instruction.
    m_starts.insert(static_cast<uint32_t>(m_size));

    // Decode everything first: the branches name the offsets that need labels.
    std::vector<std::pair<uint32_t, std::optional<std::string>>> lines;
    for (uint32_t pc = 0; pc < m_size; pc += Length(pc))
        lines.emplace_back(pc, Decode(pc, Read32(m_code + pc)));
    const std::set<uint32_t>& targets = m_targets;

    std::string out;
    for (const auto& [pc, text] : lines) {
        if (targets.count(pc)) out += "L" + std::to_string(pc) + ":\n";
        if (text) {
            out += "    " + *text + "\n";
            continue;
        }
        // Covers the operand words too; leaving them out would shift every later offset when the
        // text is assembled.
        for (uint32_t i = 0; i < Length(pc); i += 4)
            out += "    .word " + Hex(Read32(m_code + pc + i)) + "\n";
    }
    // No line has the end offset as its pc, so the loop above cannot print this label.
    if (targets.count(static_cast<uint32_t>(m_size))) out += "L" + std::to_string(m_size) + ":\n";
    return out;
}

// The distance counts words from the branch instruction itself. At offset 16, low bits 0x7FFFFE
// give -2, so the target is 16 - 8 = 8 and the text is "L8" if an instruction starts there. A
// target inside an operand or outside the code has no line to carry a label, so the relative form
// "@-2" is written instead.
std::optional<std::string> CDisassembler::BranchTarget(uint32_t offset, uint32_t word)
{
    const int32_t words = static_cast<int32_t>(word << 9) >> 9; // sign-extend bits 0-22
    const int64_t target = static_cast<int64_t>(offset) + int64_t(words) * 4;
    // The sign test has to come first: a negative target cast to uint32_t would wrap to a large
    // offset.
    if (target >= 0 && m_starts.count(static_cast<uint32_t>(target))) {
        m_targets.insert(static_cast<uint32_t>(target));
        return "L" + std::to_string(target);
    }
    return "@" + std::to_string(words);
}

// Builds target, name and index suffix from the field of the instruction word and the flag bits of
// the operand. Returns nothing when the two combine in a way the text has no spelling for.
std::optional<std::string> CDisassembler::VariableRef(uint32_t offset, uint32_t word, uint32_t ref)
{
    const int16_t field = static_cast<int16_t>(word & 0xFFFF);
    std::string target;
    if (ref & kRefTargetInField) {
        if (ref & kRefInstanceId) {
            // A negative field would give a number below 100000, which reads as an object index
            // and not as an instance id. Field 5 gives 100005.
            if (field < 0) return std::nullopt;
            target = std::to_string(kInstanceIdBase + field);
        } else {
            std::string_view name = Bytecode_FindName(kTargets, std::size(kTargets), field);
            target = name.empty() ? std::to_string(field) : std::string(name);
        }
    } else {
        // "stack" has no place for a field value or the instance id flag, so either one forces raw
        // words.
        if (field != 0 || (ref & kRefInstanceId)) return std::nullopt;
        target = "stack";
    }
    std::string name;
    auto it = m_symbols.variables.find(offset);
    if (it != m_symbols.variables.end())
        name = it->second;
    else
        name = "#" + std::to_string(ref & kRefIdMask);
    const bool noIndex = ref & kRefNoIndex, refMode = ref & kRefReferenceMode;
    // The two flags are independent, which gives four suffixes; "[+]" is the pair of both bits,
    // not a flag of its own.
    const char* index = noIndex ? (refMode ? "[+]" : "") : (refMode ? "[]&" : "[]");
    return target + "." + name + index;
}

// The caller must have checked that the operand lies within the code. An empty result means that
// the type carries no operand; an empty string constant still yields its two quotes, so the two
// cases cannot be confused.
std::optional<std::string> CDisassembler::Constant(uint8_t t1, uint32_t word, const uint8_t* operand)
{
    switch (static_cast<EDataType>(t1)) {
    case EDataType::Real: {
        double v;
        std::memcpy(&v, operand, 8);
        return Shortest(v);
    }
    case EDataType::Float: {
        float v;
        std::memcpy(&v, operand, 4);
        return Shortest(v);
    }
    case EDataType::Int32:
        return std::to_string(static_cast<int32_t>(Read32(operand)));
    case EDataType::Int64: {
        int64_t v;
        std::memcpy(&v, operand, 8);
        return std::to_string(v);
    }
    case EDataType::Bool: {
        const uint32_t v = Read32(operand);
        // Values other than 0 and 1 keep their number, since "true" would lose which one it was.
        return v == 1 ? "true" : v == 0 ? "false" : std::to_string(static_cast<int32_t>(v));
    }
    case EDataType::String: {
        const uint32_t index = Read32(operand);
        // Without a table, or with an index past its end, the raw index is written.
        if (m_symbols.strings && index < m_symbols.strings->size()) return Quote((*m_symbols.strings)[index]);
        return "#" + std::to_string(index);
    }
    case EDataType::SnippetString:
        return std::to_string(Read32(operand));
    default:
        return std::string();
    }
}

// Each case either puts every field bit it finds into the text or returns nothing. A new opcode
// kind must keep to that, or its bytes will change on reassembly.
std::optional<std::string> CDisassembler::Decode(uint32_t offset, uint32_t word)
{
    const uint8_t byte = static_cast<uint8_t>(word >> 24);
    const SOpcode* op = Bytecode_FindOpcode(byte);
    if (!op) return std::nullopt;
    const uint8_t t1 = (word >> 16) & 0xF, t2 = (word >> 20) & 0xF;
    const uint32_t field = word & 0xFFFF;
    const int16_t sfield = static_cast<int16_t>(field);
    const ETypeForm form = Bytecode_TypeForm(byte);
    const uint8_t* operand = m_code + offset + 4;
    // This must precede every operand read below; Length makes the same test and then yields one
    // raw word.
    if (offset + 4 + Bytecode_OperandSize(word) > m_size) return std::nullopt;

    std::string name(op->mnemonic);
    if (op->kind == EOperandKind::Break) {
        std::string_view named = Bytecode_FindName(kBreakKinds, std::size(kBreakKinds), sfield);
        const SDataType* type1 = Bytecode_FindType(t1);
        // The text form has no room for operand bytes here, so a type 1 that brings some is
        // refused.
        if (!type1 || type1->operandSize != 0 || !Bytecode_FindType(t2)) return std::nullopt;
        std::string text = named.empty() ? "break" : std::string(named);
        // Type pair 15, 15 is the form without suffixes: 0xFFFFFFFF has field -1 and prints as
        // plain "chkindex".
        if (t1 != 15 || t2 != 15) text += Suffix(t1) + (t2 != 0 ? Suffix(t2) : "");
        if (named.empty() && sfield != 0) text += " " + std::to_string(sfield);
        return text;
    }
    if (form != ETypeForm::None) {
        if (!Bytecode_FindType(t1) || (form == ETypeForm::Two && !Bytecode_FindType(t2))) return std::nullopt;
        // A one-suffix mnemonic cannot show type 2, so a nonzero nibble there would be lost.
        if (form == ETypeForm::One && t2 != 0) return std::nullopt;
        name += Suffix(t1);
        if (form == ETypeForm::Two) name += Suffix(t2);
    }
    const EDataType type1 = static_cast<EDataType>(t1);

    switch (op->kind) {
    case EOperandKind::PushConstant:
        if (type1 == EDataType::Variable) {
            std::optional<std::string> ref = VariableRef(offset, word, Read32(operand));
            return ref ? std::optional(name + " " + *ref) : std::nullopt;
        }
        if (type1 == EDataType::Immediate) return name + " " + std::to_string(sfield);
        if (field != 0) return std::nullopt;
        {
            std::string value = *Constant(t1, word, operand);
            return value.empty() ? name : name + " " + value;
        }
    case EOperandKind::Variable:
    case EOperandKind::Pop:
        // The low byte is the depth and the high byte the adjustment, both signed: field 0x0105
        // prints "5 1".
        if (op->kind == EOperandKind::Pop && type1 == EDataType::Immediate)
            return name + " " + std::to_string(static_cast<int8_t>(field & 0xFF)) + " " +
                   std::to_string(static_cast<int8_t>(field >> 8));
        if (type1 != EDataType::Variable && !(op->kind == EOperandKind::Pop && type1 == EDataType::Int32))
            return std::nullopt;
        if (auto ref = VariableRef(offset, word, Read32(operand))) return name + " " + *ref;
        return std::nullopt;
    case EOperandKind::TargetField:
        return field ? name + " " + std::to_string(sfield) : name;
    case EOperandKind::Immediate:
        return name + " " + std::to_string(sfield);
    case EOperandKind::Dup:
        // Bits 0-10 hold the first size and bits 11-14 the second, so 0x9001 prints "swap 1 2".
        if (field & kDupSwap)
            return name + " swap " + std::to_string(field & 0x7FF) + " " +
                   std::to_string((field >> 11) & 0xF);
        return name + " " + std::to_string(field);
    case EOperandKind::Conv:
        if (field & ~(kConvTruth | kConvNumber)) return std::nullopt;
        return name + ((field & kConvTruth) ? " truth" : "") + ((field & kConvNumber) ? " number" : "");
    case EOperandKind::Arithmetic: {
        // Bit 15 is let through for shr alone, so the clearsign test below cannot fire for another
        // opcode. For shr, field 0x8100 prints "clearsign mode 1".
        const uint32_t allowed = 0xF00 | (byte == kOpShr ? kShrClearSign : 0);
        if (field & ~allowed) return std::nullopt;
        if (field & kShrClearSign) name += " clearsign";
        if (field & 0xF00) name += " mode " + std::to_string((field >> 8) & 0xF);
        return name;
    }
    case EOperandKind::Compare: {
        if (field & ~0xF00u) return std::nullopt;
        const int32_t kind = (field >> 8) & 0xF;
        std::string_view kindName = Bytecode_FindName(kCompareKinds, std::size(kCompareKinds), kind);
        return name + " " + (kindName.empty() ? std::to_string(kind) : std::string(kindName));
    }
    case EOperandKind::Branch:
        if (word & kPushEnvObjectForm) return std::nullopt;
        return name + " " + *BranchTarget(offset, word);
    case EOperandKind::PushEnv:
        return name + ((word & kPushEnvObjectForm) ? " object " : " ") + *BranchTarget(offset, word);
    case EOperandKind::PopEnv:
        // Tested before the object-form bit because 0xF0 in bits 16-23 also sets bit 23; in the
        // other order an early exit would be refused.
        if (((word >> 16) & 0xFF) == kPopEnvExitTypes)
            return field == 0 ? std::optional(name + " exit") : std::nullopt;
        if (word & kPushEnvObjectForm) return std::nullopt;
        return name + " " + *BranchTarget(offset, word);
    case EOperandKind::CallFunction: {
        if (type1 != EDataType::Int32) return std::nullopt;
        auto it = m_symbols.functions.find(offset);
        const std::string callee =
            it != m_symbols.functions.end() ? it->second : "#" + std::to_string(Read32(operand));
        return name + " " + callee + " " + std::to_string(field);
    }
    case EOperandKind::CallMethod:
        return name + " " + std::to_string(field);
    case EOperandKind::None:
        return field ? std::nullopt : std::optional(name);
    case EOperandKind::Break:
        break;
    }
    return std::nullopt;
}

} // namespace

std::string Disasm_Bytecode(const uint8_t* code, size_t size, const SDisasmSymbols& symbols)
{
    CDisassembler disassembler(code, size, symbols);
    return disassembler.Run();
}

// The assembler leaves flag bits only in the operands, so the names must come from its reference
// lists. Both lists use the offset of the instruction word, which is the key the decoder looks up.
std::string Disasm_Code(const SAssembledCode& code, const CStringTable& strings)
{
    SDisasmSymbols symbols;
    for (const SCodeReference& ref : code.variables)
        symbols.variables[ref.offset] = ref.name;
    for (const SCodeReference& ref : code.functions)
        symbols.functions[ref.offset] = ref.name;
    symbols.strings = &strings.Texts();
    std::string out;
    if (code.argCount) out += ".args " + std::to_string(code.argCount) + "\n";
    if (code.flags) out += ".flags " + std::to_string(code.flags) + "\n";
    return out + Disasm_Bytecode(code.bytes.data(), code.bytes.size(), symbols);
}
