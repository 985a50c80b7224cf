// data_file_reader.h: reads a written data file back the way the loader does, for tests:
// the container checks, chunks, string references, code entries in both layouts, and the
// variable and function occurrence chains, so the bytecode can be disassembled by name.
// Invariant: every read is bounds-checked; a broken file gives an error text, never a crash.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter/bytecode_disassembler.h"

struct SChunkInfo
{
    std::string tag;
    uint32_t offset; // of the tag
    uint32_t length; // of the payload, which starts at offset + 8
};

struct SCodeEntryInfo
{
    std::string name;
    uint32_t length = 0;
    uint16_t locals = 0;
    uint16_t argCount = 0;
    uint8_t flags = 0;
    uint32_t block = 0; // file offset of the bytecode
    uint32_t startOffset = 0;
};

class CDataFileReader
{
  public:
    explicit CDataFileReader(std::vector<uint8_t> bytes);

    // FORM tag, stored length = size - 8, chunks back to back up to the end.
    bool CheckContainer(std::string* error) const;
    const std::vector<SChunkInfo>& Chunks() const { return m_chunks; }
    const SChunkInfo* FindChunk(const std::string& tag) const;

    std::optional<uint32_t> U32(uint32_t at) const;
    std::optional<std::string> Text(uint32_t stringRef) const; // zero-terminated text at a reference
    uint8_t BytecodeVersion() const;                           // from GEN8

    std::vector<std::string> Strings() const; // STRG, by index
    std::vector<SCodeEntryInfo> CodeEntries() const;

    // Walks VARI and FUNC as the loader does, recording the name at every occurrence
    // (file offset of the instruction word). False with an error for a chain that leaves
    // the file or a name reference that is not text.
    bool WalkChains(std::map<uint32_t, std::string>* variables, std::map<uint32_t, std::string>* functions,
                    std::string* error) const;

    // The code entry's text form (".args"/".flags", then its bytecode from the block start);
    // old-layout opcodes are renumbered first, as the loader does.
    std::string Disassemble(size_t codeIndex) const;

  private:
    std::vector<uint8_t> m_bytes;
    std::vector<SChunkInfo> m_chunks;
};
