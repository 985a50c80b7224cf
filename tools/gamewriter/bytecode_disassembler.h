// bytecode_disassembler.h: bytecode back to the assembler's text form, so a test can
// show the bytes it wrote. Assembling the output again gives the same bytes; a word the
// text form cannot express comes out as ".word" lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gamewriter/bytecode_assembler.h"

struct SDisasmSymbols
{
    std::map<uint32_t, std::string> variables;         // instruction byte offset -> variable name
    std::map<uint32_t, std::string> functions;         // instruction byte offset -> function name
    const std::vector<std::string>* strings = nullptr; // string table, by index
};

// One line per instruction, four spaces in; branch targets become labels "L<offset>".
std::string Disasm_Bytecode(const uint8_t* code, size_t size, const SDisasmSymbols& symbols);

// The code's ".args" and ".flags" directives (when not 0), then its instructions.
std::string Disasm_Code(const SAssembledCode& code, const CStringTable& strings);
