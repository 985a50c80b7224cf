// data_file_reader.cpp: the loader's view of a data file, for checking the writer.
#include "gamewriter/data_file_reader.h"

#include <cstring>

#include "gamewriter/bytecode_format.h"

// Splits the file into chunks once, on construction, and answers later queries by finding a chunk
// by tag and reading fields at absolute offsets. The constructor reports no errors; CheckContainer
// is the call that judges the container. BytecodeVersion chooses between two layouts, split at 15,
// for CodeEntries, WalkChains and Disassemble. Disassemble draws on the others: it takes a block
// from CodeEntries, names from WalkChains and texts from Strings.
CDataFileReader::CDataFileReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
{
    uint32_t at = 8;
    while (at + 8 <= m_bytes.size()) {
        SChunkInfo c{std::string(reinterpret_cast<const char*>(&m_bytes[at]), 4), at, *U32(at + 4)};
        m_chunks.push_back(c);
        // The chunk is already listed when this stops the scan, so CheckContainer sees one that
        // runs past the end and reports the mismatch. The 64-bit sum keeps a huge length from
        // wrapping.
        if (uint64_t(at) + 8 + c.length > m_bytes.size()) break;
        at += 8 + c.length;
    }
}

std::optional<uint32_t> CDataFileReader::U32(uint32_t at) const
{
    if (uint64_t(at) + 4 > m_bytes.size()) return std::nullopt;
    uint32_t v;
    // memcpy permits an unaligned offset. It takes the bytes in host order, which matches the file
    // on a little-endian machine.
    std::memcpy(&v, &m_bytes[at], 4);
    return v;
}

bool CDataFileReader::CheckContainer(std::string* error) const
{
    auto fail = [error](const std::string& text) {
        *error = text;
        return false;
    };
    // The size test comes first because both the tag comparison and the read at offset 4 need
    // those 8 bytes.
    if (m_bytes.size() < 8 || std::memcmp(m_bytes.data(), "FORM", 4) != 0) return fail("no FORM tag");
    if (*U32(4) != m_bytes.size() - 8)
        return fail("stored length " + std::to_string(*U32(4)) + " for a file of " +
                    std::to_string(m_bytes.size()) + " bytes");
    uint64_t at = 8;
    for (const SChunkInfo& c : m_chunks) {
        if (c.offset != at) return fail("chunk " + c.tag + " is not where the previous one ends");
        at += 8 + uint64_t(c.length);
    }
    // Catches a last chunk that overruns and also a tail too short to hold a chunk header: 3 stray
    // bytes after chunks ending at 28 give a size of 31.
    if (at != m_bytes.size())
        return fail("chunks end at " + std::to_string(at) + ", not at the end of the file");
    return true;
}

const SChunkInfo* CDataFileReader::FindChunk(const std::string& tag) const
{
    for (const SChunkInfo& c : m_chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

std::optional<std::string> CDataFileReader::Text(uint32_t stringRef) const
{
    // Offset 0 means no text. The search for the terminator stops at the end of the file, so an
    // unterminated text also gives nullopt.
    if (stringRef == 0 || stringRef >= m_bytes.size()) return std::nullopt;
    const void* end = std::memchr(&m_bytes[stringRef], 0, m_bytes.size() - stringRef);
    if (!end) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(&m_bytes[stringRef]),
                       static_cast<const uint8_t*>(end) - &m_bytes[stringRef]);
}

uint8_t CDataFileReader::BytecodeVersion() const
{
    const SChunkInfo* gen8 = FindChunk("GEN8");
    // The version is the second payload byte, hence 8 + 1. Without a usable GEN8 the result is 0,
    // which selects the old layout everywhere.
    return gen8 && gen8->length >= 2 ? m_bytes[gen8->offset + 9] : 0;
}

std::vector<std::string> CDataFileReader::Strings() const
{
    std::vector<std::string> out;
    const SChunkInfo* strg = FindChunk("STRG");
    if (!strg) return out;
    const uint32_t count = U32(strg->offset + 8).value_or(0);
    for (uint32_t i = 0; i < count; ++i) {
        // The payload is a count followed by offsets, so string 2 has its offset at chunk + 20.
        // Running off the file ends the loop even if the count is far too large.
        const std::optional<uint32_t> entry = U32(strg->offset + 12 + 4 * i);
        if (!entry) break;
        // The text starts one word into the entry. An unreadable one becomes an empty string
        // rather than being dropped, so later strings keep their index.
        out.push_back(Text(*entry + 4).value_or(""));
    }
    return out;
}

std::vector<SCodeEntryInfo> CDataFileReader::CodeEntries() const
{
    std::vector<SCodeEntryInfo> out;
    const SChunkInfo* code = FindChunk("CODE");
    if (!code) return out;
    const bool newLayout = BytecodeVersion() >= 15;
    const uint32_t count = U32(code->offset + 8).value_or(0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = U32(code->offset + 12 + 4 * i).value_or(0);
        SCodeEntryInfo info;
        info.name = Text(U32(entry).value_or(0)).value_or("");
        info.length = U32(entry + 4).value_or(0);
        if (newLayout) {
            const uint32_t words = U32(entry + 8).value_or(0);
            // One word packs three values: 16 bits of locals, 13 of argument count and 3 of flags.
            // 0x20020003 gives 3 locals, 2 arguments and flags 1.
            info.locals = static_cast<uint16_t>(words);
            info.argCount = static_cast<uint16_t>((words >> 16) & 0x1FFF);
            info.flags = static_cast<uint8_t>(words >> 29);
            // Unsigned wraparound makes backward distances work: for an entry at 100 the field is
            // at 112, and a stored -40 gives block 72.
            info.block = entry + 12 + U32(entry + 12).value_or(0); // relative to the field
            info.startOffset = U32(entry + 16).value_or(0);
        } else {
            // In the old layout the bytecode directly follows the name and length words.
            info.block = entry + 8;
        }
        out.push_back(info);
    }
    return out;
}

// Stops at the first broken chain but leaves the names recorded so far in the maps, which
// Disassemble relies on.
bool CDataFileReader::WalkChains(std::map<uint32_t, std::string>* variables,
                                 std::map<uint32_t, std::string>* functions, std::string* error) const
{
    const bool newLayout = BytecodeVersion() >= 15;
    // One entry: name, count, first occurrence; patched word and step as the layout says.
    auto walk = [&](uint32_t nameRef, int32_t count, uint32_t first, uint32_t wordOffset, int distanceBits,
                    std::map<uint32_t, std::string>* out) {
        const std::optional<std::string> name = Text(nameRef);
        if (!name) {
            *error = "a chain entry has no name";
            return false;
        }
        uint32_t at = first;
        for (int32_t i = 0; i < count; ++i) {
            const std::optional<uint32_t> word = U32(at + wordOffset);
            if (!word) {
                *error = "the chain of " + *name + " leaves the file";
                return false;
            }
            (*out)[wordOffset == 0 ? at - 4 : at] = *name; // keyed by the instruction word
            // Shifting up and back drops the high bits and sign-extends the distance. With 28
            // bits, 0xA0000010 steps +16 and 0x0FFFFFF0 steps -16; with 32 the whole word counts.
            // The count ends the chain, so the last word's distance is never followed.
            const int shift = 32 - distanceBits;
            at += static_cast<uint32_t>(static_cast<int32_t>(*word << shift) >> shift);
        }
        return true;
    };

    // As the loader: a VARI chunk under 32 bytes links nothing.
    if (const SChunkInfo* vari = FindChunk("VARI"); vari && vari->length >= 32) {
        const uint32_t start = vari->offset + 8, end = start + vari->length;
        const uint32_t size = newLayout ? 20 : 12;
        // New-layout entries start after three header words. A partial entry at the end of the
        // chunk is left out.
        for (uint32_t e = start + (newLayout ? 12 : 0); e + size <= end; e += size) {
            const uint32_t nameRef = *U32(e);
            if (newLayout && nameRef == 0) break;
            // The count and first occurrence are the last two words of an entry in both layouts:
            // bytes 12 and 16 of 20, or 4 and 8 of 12.
            const uint32_t base = newLayout ? e + 12 : e + 4;
            if (!walk(nameRef, static_cast<int32_t>(*U32(base)), *U32(base + 4), 4, newLayout ? 28 : 29,
                      variables))
                return false;
        }
    }
    if (const SChunkInfo* func = FindChunk("FUNC")) {
        const uint32_t start = func->offset + 8, end = start + func->length;
        uint32_t e = start;
        // The old layout stores no count, so the chunk length gives it: 36 bytes hold 3 entries.
        // The new one starts with a count, still limited by the chunk end in the loop below.
        uint32_t count = (end - start) / 12;
        if (newLayout) {
            count = *U32(start);
            e += 4;
        }
        for (uint32_t i = 0; i < count && e + 12 <= end; ++i, e += 12) {
            // New layout: the occurrence is the operand word; key the instruction before it.
            if (!walk(*U32(e), static_cast<int32_t>(*U32(e + 4)), *U32(e + 8), newLayout ? 0 : 4, 32,
                      functions))
                return false;
        }
    }
    return true;
}

std::string CDataFileReader::Disassemble(size_t codeIndex) const
{
    const std::vector<SCodeEntryInfo> entries = CodeEntries();
    const SCodeEntryInfo& entry = entries.at(codeIndex);
    if (uint64_t(entry.block) + entry.length > m_bytes.size()) return "; bytecode outside the file\n";
    // Works on a copy, so renumbering leaves the file bytes as they were read.
    std::vector<uint8_t> code(m_bytes.begin() + entry.block, m_bytes.begin() + entry.block + entry.length);
    if (BytecodeVersion() < 15) {
        // The loader's renumbering of old opcodes, so the text is the one the VM will run.
        for (size_t pc = 0; pc + 4 <= code.size();) {
            uint32_t w;
            std::memcpy(&w, &code[pc], 4);
            const uint32_t b = w >> 24;
            const uint32_t t = bytecode::kOldOpcodeRenumber[b & 31];
            // Replaces only the low five bits of the opcode byte; its top three bits and the 24
            // bits below it stay.
            uint32_t renumbered = (w & 0xE0FFFFFF) | (t << 24);
            // Several old opcodes can share number 21, so the old byte less 16 goes into bits 8-15
            // to tell them apart: 0x13 leaves 3 there.
            if (t == 21) renumbered = (renumbered & 0xFFFF00FF) | (((b - 16) & 0xFF) << 8);
            // Slot 31 below 0xFF000000 runs the popz handler: show it as popz.
            if ((renumbered >> 24) == 0x9F) renumbered = (renumbered & 0x00FFFFFF) | 0x9E000000;
            std::memcpy(&code[pc], &renumbered, 4);
            // The operand size comes from w, the word before renumbering. Skipping the operands
            // keeps them from being renumbered as if they were instructions.
            pc += 4 + bytecode::Bytecode_OperandSize(w);
        }
    }

    std::map<uint32_t, std::string> variables, functions;
    std::string error;
    // The result is not checked: after a broken chain the listing still uses the names found
    // before it.
    WalkChains(&variables, &functions, &error);
    SDisasmSymbols symbols;
    // Chain keys are file offsets while the disassembler gets the block alone, so a word at 212 in
    // a block at 200 becomes 12.
    for (const auto& [at, name] : variables)
        if (at >= entry.block && at < entry.block + entry.length) symbols.variables[at - entry.block] = name;
    for (const auto& [at, name] : functions)
        if (at >= entry.block && at < entry.block + entry.length) symbols.functions[at - entry.block] = name;
    const std::vector<std::string> strings = Strings();
    // Only a pointer is stored, so strings has to live until the disassembly call returns.
    symbols.strings = &strings;

    std::string out;
    // Zero values print no line, so old-layout entries, which never set these two fields, start
    // directly with the bytecode.
    if (entry.argCount) out += ".args " + std::to_string(entry.argCount) + "\n";
    if (entry.flags) out += ".flags " + std::to_string(entry.flags) + "\n";
    return out + Disasm_Bytecode(code.data(), code.size(), symbols);
}
