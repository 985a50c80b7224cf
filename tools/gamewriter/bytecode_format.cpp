// bytecode_format.cpp: lookups over the encoding tables of bytecode_format.h.
#include "gamewriter/bytecode_format.h"

#include <iterator>

namespace bytecode {

// Answers questions about the encoding by linear search through the constant tables, for single
// opcode bytes, type nibbles and named values. Failed lookups return null, an empty view or an
// empty optional, which callers must test before use. The conversion to the old layout runs the
// loader's renumbering table backwards and changes only the low five bits of the opcode byte.
ETypeForm Bytecode_TypeForm(uint8_t opcode)
{
    switch (opcode & 0xA0) {
    case 0x80:
        return ETypeForm::One;
    case 0x00:
        return ETypeForm::Two;
    default:
        return ETypeForm::None;
    }
}

// Compares the whole byte, not the low five bits: 0xD9 and 0x99 share slot 25 but take different
// operands.
const SOpcode* Bytecode_FindOpcode(uint8_t opcode)
{
    for (const SOpcode& op : kOpcodes)
        if (op.byte == opcode) return &op;
    return nullptr;
}

const SDataType* Bytecode_FindType(uint8_t nibble)
{
    for (const SDataType& t : kDataTypes)
        if (static_cast<uint8_t>(t.type) == nibble) return &t;
    return nullptr;
}

const SDataType* Bytecode_FindTypeBySuffix(std::string_view suffix)
{
    for (const SDataType& t : kDataTypes)
        if (t.suffix == suffix) return &t;
    return nullptr;
}

uint32_t Bytecode_OperandSize(uint32_t word)
{
    if ((word & kOperandFlag) == 0) return 0;
    // Types 10 to 14 have no table row and, like 8, 9 and 15, no operand bytes.
    const SDataType* t = Bytecode_FindType((word >> 16) & 0xF);
    return t ? t->operandSize : 0;
}

// The optional keeps "not found" apart from real values, which may be negative.
std::optional<int32_t> Bytecode_FindValue(const SNamedValue* table, size_t count, std::string_view name)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].name == name) return table[i].value;
    return std::nullopt;
}

std::string_view Bytecode_FindName(const SNamedValue* table, size_t count, int32_t value)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value) return table[i].name;
    return {};
}

std::optional<uint32_t> Bytecode_ToOldWord(uint32_t word)
{
    const uint32_t opcode = word >> 24;
    const uint32_t slot = opcode & 31;
    uint32_t oldIndex = 0;
    // The old numbering has one opcode per comparison, at 17 to 22, where the new one keeps the
    // kind in bits 8-11. Kind 3 (eq) gives index 19, so byte 0x15 becomes 0x13; kinds outside 1 to
    // 6 have no old opcode.
    if (slot == 21) {
        const uint32_t kind = (word >> 8) & 0xF;
        if (kind < 1 || kind > 6) return std::nullopt;
        oldIndex = 16 + kind;
    } else if (slot == 30) {
        oldIndex = 31; // old popz: index 31 keeps slot 31, which the popz handler also serves
    } else {
        bool found = false;
        // Searches for the index that the loader maps to this slot: add, 0x0C, is found at index 8
        // and becomes 0x08. Slots 1 to 4 appear nowhere in the table and end in nullopt.
        for (uint32_t i = 0; i < 32 && !found; ++i) {
            if (kOldOpcodeRenumber[i] == slot && !(i >= 17 && i <= 22)) {
                oldIndex = i;
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return (word & 0x00FFFFFF) | (((opcode & 0xE0) | oldIndex) << 24);
}

} // namespace bytecode
