// label_offsets.h: assembler text whose operands name the byte offsets of its own labels,
// as the try hook's catch and finally arguments do.
#pragma once

#include <string>

#include "gamewriter/bytecode_assembler.h"

// Replaces "@label@" by the label's byte offset (the layout does not depend on the numbers).
inline std::string WithOffsets(std::string text)
{
    std::string probe = text;
    for (size_t at; (at = probe.find('@')) != std::string::npos;) {
        size_t end = probe.find('@', at + 1);
        probe.replace(at, end - at + 1, "0");
    }
    CStringTable strings;
    SAssembledCode code = Asm_Assemble(probe, strings);
    for (size_t at; (at = text.find('@')) != std::string::npos;) {
        size_t end = text.find('@', at + 1);
        std::string label = text.substr(at + 1, end - at - 1);
        text.replace(at, end - at + 1, std::to_string(code.labels.at(label)));
    }
    return text;
}
