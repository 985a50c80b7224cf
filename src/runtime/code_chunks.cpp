// code_chunks.cpp: readers of STRG, CODE, VARI and FUNC, the occurrence-chain linking and the
// check of every code entry once the file is read.
// The compiler chains every use of a name through the bytecode: the word to patch holds the
// distance to the next use. Walking a chain reads that distance, then writes the id. A chain
// may only visit the operand word of an instruction of its own kind (a variable reference,
// a call) inside the CODE chunk's bytecode, and each such word once.
#include "runtime/code_chunks.h"

#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "vm/code.h"
#include "vm/code_verifier.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/variable_ids.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

SVariableCounts g_VariableCounts;

namespace {

struct STable
{
    uint32_t count = 0;
    const uint8_t* raw = nullptr;  // count u32 inside the image, maybe unaligned
    std::vector<uint32_t> offsets; // an aligned copy for the code module
};

STable g_Strings;
STable g_Code;
bool g_CodePresent = false;

// What starts at each word of the CODE chunk's payload, for the linking; kept from the
// entry table's reading to the end of the load.
enum : uint8_t
{
    kWordNone = 0,
    kWordInstruction = 1,
    kWordVariable = 2, // push or pop with a variable reference operand
    kWordCall = 3,     // call of a function id (0xD9)
    kWordKind = 3,
    kWordLinked = 4, // a chain has patched its operand
};
struct SCodeWords
{
    uint64_t base = 0; // file offset of the CODE payload
    std::vector<uint8_t> words;
};
SCodeWords g_CodeWords;

// A u32 count followed by count u32 offsets, each naming at least `entryBytes` bytes.
bool ReadTable(const char* tag, uint8_t* payload, uint32_t length, uint32_t entryBytes, STable& table)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed(tag, "table of %u entries does not fit in %u bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * i);
        if (!GameFile_Contains(offset, entryBytes)) {
            GameFile_Malformed(tag, "entry %u at offset %u lies outside the file", i, offset);
            return false;
        }
    }
    table.count = count;
    table.raw = payload + 4;
    table.offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        table.offsets[i] = GameFile_U32(payload + 4 + 4 * i);
    return true;
}

bool CheckStrings(uint8_t* fileStart)
{
    for (uint32_t i = 0; i < g_Strings.count; ++i) {
        const uint32_t offset = GameFile_U32(g_Strings.raw + 4 * i);
        const uint32_t bytes = GameFile_U32(fileStart + offset);
        if (!GameFile_Contains(uint64_t(offset) + 4, uint64_t(bytes) + 1) ||
            fileStart[offset + 4 + bytes] != 0) {
            GameFile_Malformed("STRG", "string %u of %u bytes runs past the file or is not terminated", i,
                               bytes);
            return false;
        }
    }
    return true;
}

// The file offset of a code entry's bytecode.
uint64_t BytecodeOffset(const uint8_t* fileStart, uint32_t entry, bool newLayout)
{
    if (newLayout) return uint64_t(int64_t(entry) + 12 + GameFile_I32(fileStart + entry + 12));
    return uint64_t(entry) + 8;
}

bool CheckCodeEntries(uint8_t* fileStart, bool newLayout, uint64_t chunkStart, uint32_t chunkLength)
{
    for (uint32_t i = 0; i < g_Code.count; ++i) {
        const uint32_t entry = GameFile_U32(g_Code.raw + 4 * i);
        const uint32_t bytes = GameFile_U32(fileStart + entry + 4);
        const uint64_t start = BytecodeOffset(fileStart, entry, newLayout);
        const char* name;
        if (!GameFile_String(GameFile_U32(fileStart + entry), &name) || !GameFile_Contains(start, bytes)) {
            GameFile_Malformed("CODE", "entry %u names text or bytecode outside the file", i);
            return false;
        }
        // Linking and the checks below read the bytecode as words of this chunk.
        if (start < chunkStart || start + bytes > chunkStart + chunkLength || (start - chunkStart) % 4 != 0) {
            GameFile_Malformed("CODE", "entry %u has bytecode outside the chunk's words", i);
            return false;
        }
        if (newLayout && GameFile_U32(fileStart + entry + 16) > bytes) {
            GameFile_Malformed("CODE", "entry %u starts past the end of its bytecode", i);
            return false;
        }
    }
    return true;
}

struct SChain
{
    const char* tag;
    uint32_t first; // file offset of the first occurrence
    int32_t count;
    uint32_t patchStep; // 4: the operand after the instruction; 0: the word itself
    uint32_t keepMask;  // bits of the old word that stay
    int distanceBits;   // low bits of the old word holding the signed distance; 0: all 32
};

int32_t Distance(uint32_t word, int bits)
{
    if (bits == 0) return static_cast<int32_t>(word);
    const int shift = 32 - bits;
    return static_cast<int32_t>(word << shift) >> shift;
}

// Old opcode renumbering: index is the low five bits of the old opcode byte.
constexpr uint8_t kRenumber[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
constexpr uint8_t kCompareOpcode = 21;

// What a chain may patch in an instruction word (in either numbering).
uint8_t WordKind(uint32_t word, bool newLayout)
{
    const uint8_t old = uint8_t(word >> 24);
    const uint8_t opcode = newLayout ? old : uint8_t((old & 0xE0) | kRenumber[old & 31]);
    const uint32_t slot = opcode & 0x1F;
    const uint32_t type = VMWord_Type1(word);
    if (!VMWord_HasOperand(word)) return kWordInstruction;
    if (slot <= VMSLOT_PushB && type == VMT_Variable) return kWordVariable;
    if (slot == VMSLOT_Pop && (type == VMT_Variable || type == VMT_Int32)) return kWordVariable;
    if (opcode == VMOP_Call && type == VMT_Int32) return kWordCall;
    return kWordInstruction;
}

void MapCodeWords(const uint8_t* fileStart, bool newLayout, uint64_t chunkStart, uint32_t chunkLength)
{
    g_CodeWords.base = chunkStart;
    g_CodeWords.words.assign(chunkLength / 4, kWordNone);
    for (uint32_t i = 0; i < g_Code.count; ++i) {
        const uint32_t entry = GameFile_U32(g_Code.raw + 4 * i);
        const uint64_t start = BytecodeOffset(fileStart, entry, newLayout);
        const uint32_t bytes = GameFile_U32(fileStart + entry + 4);
        uint8_t* kinds = g_CodeWords.words.data() + (start - chunkStart) / 4;
        for (uint64_t pos = 0; pos + 4 <= bytes;) {
            const uint32_t word = GameFile_U32(fileStart + start + pos);
            kinds[pos / 4] = WordKind(word, newLayout);
            pos += VMWord_Length(word);
        }
    }
}

const char* ChainKindText(uint8_t kind)
{
    return kind == kWordCall ? "a call" : "a variable reference";
}

// Where the word to patch lies in the CODE chunk's words: the operand of an instruction of
// the chain's kind that no chain has patched yet. False (reported) otherwise.
bool CheckOccurrence(const SChain& chain, uint8_t kind, int32_t i, int64_t at, int64_t patch)
{
    const int64_t instruction = patch - 4 - int64_t(g_CodeWords.base);
    if (instruction < 0 || instruction % 4 != 0 || uint64_t(instruction / 4) >= g_CodeWords.words.size() ||
        (g_CodeWords.words[size_t(instruction / 4)] & kWordKind) != kind) {
        GameFile_Malformed(chain.tag, "occurrence %d at offset %lld is not %s in the CODE chunk's bytecode", i,
                           static_cast<long long>(at), ChainKindText(kind));
        return false;
    }
    uint8_t& mark = g_CodeWords.words[size_t(instruction / 4)];
    if (mark & kWordLinked) {
        GameFile_Malformed(chain.tag, "occurrence %d at offset %lld was linked before: the chain loops", i,
                           static_cast<long long>(at));
        return false;
    }
    mark |= kWordLinked;
    return true;
}

bool WalkChain(const SChain& chain, uint8_t kind, uint32_t id)
{
    if (chain.count <= 0) return true;
    uint8_t* file = GameFile_Start();
    // A chain visits distinct words, so it cannot be longer than the file has words.
    if (static_cast<uint32_t>(chain.count) > GameFile_Size() / 4) {
        GameFile_Malformed(chain.tag, "chain of %d occurrences is longer than the file", chain.count);
        return false;
    }
    int64_t at = chain.first;
    for (int32_t i = 0; i < chain.count; ++i) {
        const int64_t patch = at + chain.patchStep;
        if (!CheckOccurrence(chain, kind, i, at, patch)) return false;
        uint8_t* word = file + patch;
        const uint32_t old = GameFile_U32(word);
        GameFile_PutU32(word, (old & chain.keepMask) | (id & ~chain.keepMask));
        at += Distance(old, chain.distanceBits);
    }
    return true;
}

bool EntryName(const char* tag, const uint8_t* entry, const char** name)
{
    if (GameFile_String(GameFile_U32(entry), name)) return true;
    GameFile_Malformed(tag, "entry names text outside the file");
    return false;
}

bool LinkVariable(const char* name, int32_t id, uint32_t first, int32_t count, int distanceBits)
{
    if (id < 0) {
        GameFile_Fail("Error on load\nUnable to find variable %s\n", name);
        return false;
    }
    return WalkChain({"VARI", first, count, 4, 0xF8000000u, distanceBits}, kWordVariable, static_cast<uint32_t>(id));
}

bool VariOld(uint8_t* payload, uint32_t length)
{
    for (uint32_t at = 0; length - at >= 12; at += 12) {
        const char* name;
        if (!EntryName("VARI", payload + at, &name)) return false;
        const int32_t id = Variable_FindOrAddOld(name ? name : "");
        if (!LinkVariable(name ? name : "", id, GameFile_U32(payload + at + 8),
                          GameFile_I32(payload + at + 4), 29))
            return false;
    }
    return true;
}

bool VariNew(uint8_t* payload, uint32_t length)
{
    g_VariableCounts.globals = GameFile_U32(payload);
    g_VariableCounts.instances = GameFile_U32(payload + 4);
    if (g_VariableCounts.instances == 0) g_VariableCounts.instances = 2;
    g_VariableCounts.localsMax = GameFile_U32(payload + 8);
    // These counts size the global object, every instance and the locals of every call; a
    // file cannot name more variables than it has words, so larger counts are broken data.
    const uint32_t limit = GameFile_Size() / 4;
    if (g_VariableCounts.globals > limit || g_VariableCounts.instances > limit ||
        g_VariableCounts.localsMax > limit) {
        GameFile_Malformed("VARI", "variable counts %u, %u, %u exceed the file", g_VariableCounts.globals,
                           g_VariableCounts.instances, g_VariableCounts.localsMax);
        return false;
    }
    Variable_InitTables(static_cast<int32_t>(g_VariableCounts.globals),
                        static_cast<int32_t>((length - 12 + 19) / 20));
    for (uint32_t at = 12; length - at >= 20; at += 20) {
        const uint8_t* entry = payload + at;
        if (GameFile_U32(entry) == 0) break;
        const char* name;
        if (!EntryName("VARI", entry, &name)) return false;
        const int32_t id = Variable_FindOrAddLoaded(name);
        if (!LinkVariable(name, id, GameFile_U32(entry + 16), GameFile_I32(entry + 12), 28)) return false;
    }
    return true;
}

bool LinkFunction(const uint8_t* entry, uint32_t patchStep)
{
    const char* name;
    if (!EntryName("FUNC", entry, &name)) return false;
    int32_t id = -1;
    if (!Function_Find(name, &id)) {
        GameFile_Fail("Error on load\nUnable to find function %s\n", name ? name : "");
        return false;
    }
    return WalkChain({"FUNC", GameFile_U32(entry + 8), GameFile_I32(entry + 4), patchStep, 0, 0}, kWordCall,
                     static_cast<uint32_t>(id));
}

// The code-locals list after the new FUNC table. Nothing in the player reads it; it is only
// checked, so a list that runs past the chunk is reported like any other malformed table.
bool CheckLocalsList(const uint8_t* list, uint32_t length)
{
    if (length < 4) return length == 0;
    const uint32_t codes = GameFile_U32(list);
    uint64_t at = 4;
    for (uint32_t c = 0; c < codes; ++c) {
        if (length - at < 8) return false;
        const uint32_t locals = GameFile_U32(list + at);
        at += 8;
        if (locals > (length - at) / 8) return false;
        at += 8ull * locals;
    }
    return true;
}

bool FuncNew(uint8_t* payload, uint32_t length)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 12) {
        GameFile_Malformed("FUNC", "table of %u functions does not fit in %u bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!LinkFunction(payload + 4 + 12 * i, 0)) return false;
    const uint32_t rest = 4 + 12 * count;
    if (!CheckLocalsList(payload + rest, length - rest)) {
        GameFile_Malformed("FUNC", "code-locals list runs past the chunk");
        return false;
    }
    return true;
}

void RenumberBytecode(uint8_t* code, uint32_t bytes)
{
    for (uint64_t pos = 0; pos + 4 <= bytes;) {
        const uint32_t word = GameFile_U32(code + pos);
        const uint8_t old = uint8_t(word >> 24);
        const uint8_t t = kRenumber[old & 31];
        uint32_t renumbered = (word & 0xE0FFFFFFu) | (uint32_t(t) << 24);
        if (t == kCompareOpcode) renumbered = (renumbered & 0xFFFF00FFu) | (uint32_t(uint8_t(old - 16)) << 8);
        GameFile_PutU32(code + pos, renumbered);
        pos += VMWord_Length(word);
    }
}

} // namespace

bool STRG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    STable table;
    if (!ReadTable("STRG", payload, length, 5, table)) return false;
    g_Strings = std::move(table);
    if (!CheckStrings(fileStart)) return false;
    Code_SetStringTable(fileStart, GameFile_Size(), g_Strings.offsets.data(), g_Strings.count);
    return true;
}

bool CODE_LoadTable(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const bool newLayout = g_GameHeader.newLayout;
    STable table;
    if (!ReadTable("CODE", payload, length, newLayout ? 20 : 8, table)) return false;
    g_Code = std::move(table);
    const uint64_t chunkStart = uint64_t(payload - fileStart);
    if (!CheckCodeEntries(fileStart, newLayout, chunkStart, length)) return false;
    MapCodeWords(fileStart, newLayout, chunkStart, length);
    g_CodePresent = true;
    Code_SetChunk(fileStart, GameFile_Size(), g_Code.offsets.data(), g_Code.count, newLayout);
    return true;
}

bool CODE_RenumberOld(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    if (g_GameHeader.newLayout || !g_CodePresent) return true;
    for (uint32_t i = 0; i < g_Code.count; ++i) {
        const uint32_t entry = GameFile_U32(g_Code.raw + 4 * i);
        const uint32_t bytes = GameFile_U32(fileStart + entry + 4);
        if (bytes >= 1) RenumberBytecode(fileStart + entry + 8, bytes);
    }
    return true;
}

bool VARI_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    g_VariableCounts = {};
    if (length < 32) {
        Variable_InitTables(0, 0);
        return false;
    }
    Variable_SetNewLayout(g_GameHeader.newLayout);
    return g_GameHeader.newLayout ? VariNew(payload, length) : VariOld(payload, length);
}

bool FUNC_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    if (g_GameHeader.newLayout) return FuncNew(payload, length);
    for (uint32_t at = 0; length - at >= 12; at += 12)
        if (!LinkFunction(payload + at, 4)) return false;
    return true;
}

namespace {

// One code entry's part of a block of bytecode.
struct SBlockEntry
{
    uint64_t start; // file offset of the block
    uint32_t size;  // bytes, in whole words
    uint32_t startOffset;
    uint32_t entry;
};

std::vector<SBlockEntry> BlockEntries()
{
    const uint8_t* file = GameFile_Start();
    const bool newLayout = g_GameHeader.newLayout;
    std::vector<SBlockEntry> list;
    list.reserve(g_Code.count);
    for (uint32_t i = 0; i < g_Code.count; ++i) {
        const uint32_t entry = GameFile_U32(g_Code.raw + 4 * i);
        const uint32_t size = GameFile_U32(file + entry + 4) & ~3u;
        const uint32_t startOffset = newLayout ? GameFile_U32(file + entry + 16) : 0;
        list.push_back({BytecodeOffset(file, entry, newLayout), size, startOffset, i});
    }
    std::sort(list.begin(), list.end(), [](const SBlockEntry& a, const SBlockEntry& b) {
        return std::tie(a.start, a.size, a.startOffset) < std::tie(b.start, b.size, b.startOffset);
    });
    return list;
}

void ReportEntry(uint32_t entry, const SVerifierError& error)
{
    const uint8_t* file = GameFile_Start();
    const char* name = nullptr;
    GameFile_String(GameFile_U32(file + GameFile_U32(g_Code.raw + 4 * entry)), &name);
    if (name)
        GameFile_Malformed("CODE", "entry %s: %s at %u", name, error.what.c_str(), error.offset);
    else
        GameFile_Malformed("CODE", "entry #%u: %s at %u", entry, error.what.c_str(), error.offset);
}

} // namespace

bool CodeChunks_Verify()
{
    g_CodeWords = {};
    if (!g_CodePresent) return true;
    const uint8_t* file = GameFile_Start();
    Verifier_Forget();
    const SVerifierNames names = Verifier_CurrentNames();
    const std::vector<SBlockEntry> list = BlockEntries();
    std::vector<uint32_t> starts;
    for (size_t first = 0; first < list.size();) {
        size_t last = first;
        starts.clear();
        while (last < list.size() && list[last].start == list[first].start && list[last].size == list[first].size)
            starts.push_back(list[last++].startOffset);
        SVerifierError error;
        const uint8_t* code = file + list[first].start;
        if (!Verifier_CheckAndKeep(code, list[first].size, starts.data(), starts.size(), names, &error)) {
            ReportEntry(list[first + error.entry].entry, error);
            return false;
        }
        first = last;
    }
    return true;
}

uint32_t Strings_Count()
{
    return g_Strings.count;
}

const char* Strings_Get(uint32_t index)
{
    if (index >= g_Strings.count) return nullptr;
    return reinterpret_cast<const char*>(GameFile_Start() + GameFile_U32(g_Strings.raw + 4 * index) + 4);
}

bool CodeChunk_Present()
{
    return g_CodePresent;
}
uint32_t CodeChunk_Count()
{
    return g_Code.count;
}

void CodeChunks_Reset()
{
    g_Strings = {};
    g_Code = {};
    g_CodeWords = {};
    g_CodePresent = false;
    Verifier_Forget(); // what was proven is about the image that goes now
    g_VariableCounts = {};
}
