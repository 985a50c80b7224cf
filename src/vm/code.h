// code.h: compiled code objects (CCode) built from CODE entries of the data file, the byte
// buffer (VMBuffer) that holds their bytecode and its one-time preparation into a handler
// per instruction, the debug and line tables that turn a pc into a source line, and the
// disassembler.
// Invariant: a prepared handler array is shared by every buffer over the same bytecode and
// lives exactly as long as the last of those buffers, so no buffer ever runs handlers that
// were decoded from other (or freed) bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "value/rvalue.h"

class CCode;
class CInstance;
class KVObjectBase;
class tagIConsole;
struct VMExecContext;
struct SPreparedCode;
struct SVMOp;

// What one variable instruction remembers of the cell it reached: the cell stays the variable's
// while the object's stamp (KVObjectBase::m_stamp) is the one recorded. Stamps start at 1, so a
// zeroed entry matches nothing.
struct SVMCellCache {
    uint64_t stamp;
    RValue* cell;
};

// Instruction handler: (word, stack pointer, operand address, context) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);

class VMBuffer {
public:
    VMBuffer() = default;
    VMBuffer(const uint8_t* code, uint32_t size, uint32_t start = 0) : m_size(size), m_code(code), m_start(start) {}
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds (or shares) the handler array, the ops and the word-offset-to-index map, and makes
    // sure the code was checked from its start offset (at load, else now); a no-op once done.
    void Prepare()
    {
        if (!m_handlers) [[unlikely]]
            PrepareSlow();
    }
    // Lets go of the prepared arrays; they are freed when no other buffer shares them.
    void FreePrepared();

    // What the check proved; valid once prepared.
    uint32_t MaxStack() const;      // bytes the operand stack of one frame can reach
    bool EndsWithValue() const;     // running off the end leaves a value on top
    // Whether a try_hook call at hookOffset with these offsets was checked at load.
    bool IsTrySite(uint32_t hookOffset, int32_t catchOffset, int32_t finallyOffset) const;
    // Why the code may not run (m_verified false): what is wrong and where.
    const char* Refusal() const { return m_refusal.c_str(); }

    uint32_t m_size = 0;     // bytecode length in bytes
    uint32_t m_locals = 0;   // the entry's u16 at offset 8 (new layout)
    uint32_t m_argWord = 0;  // the entry's u16 at offset 10 (new layout)
    const uint8_t* m_code = nullptr;  // first bytecode byte, inside the file image
    VMHandler* m_handlers = nullptr;  // one per instruction plus the end slot; null until prepared
    int32_t* m_offsetToIndex = nullptr;  // size / 4 + 1 entries, -1 for operand words
    const uint8_t* m_facts = nullptr;    // kFact* bits per instruction; null until prepared
    uint32_t m_start = 0;                // where the code object runs from
    bool m_verified = false;             // checked from m_start; set by the preparation
    SVMCellCache* m_cellCaches = nullptr; // one per instruction, shared like the handlers
    SVMOp* m_ops = nullptr;      // the fast loop's op per instruction plus the end slot (fast_loop.h)
    bool m_usesLocals = true;    // an instruction may reach the frame's locals object

private:
    void PrepareSlow();
    bool VerifyStart();

    SPreparedCode* m_prepared = nullptr;
    std::string m_refusal;
};

class CCode {
public:
    // Builds the code object of CODE entry (index & 0x7FFFFFFF); the top bit of index becomes
    // flag bit 31 (constructor).
    CCode(int32_t index, uint8_t kind);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // The function's static variables, created on first use.
    KVObjectBase* GetStatic();

    CCode* m_next = nullptr;        // code list, newest first
    int32_t m_kind = 1;             // 1, 2: bytecode; 3: yields m_constant
    const char* m_source = "";      // source text from the debug-information file; never null
    RValue m_constant;              // what a kind-3 object yields; unset after construction
    VMBuffer* m_buffer = nullptr;   // bytecode
    VMBuffer* m_debugTable = nullptr;  // {pc, source position} pairs; null without debug info
    const char* m_name = nullptr;   // points into the data file
    int32_t m_index = 0;            // CODE entry index
    uint8_t m_unlisted = 0;         // set: destruction leaves the code list alone
    uint32_t m_start = 0;           // byte offset where execution begins
    uint32_t m_locals = 0;
    uint32_t m_args = 0;
    uint32_t m_flags = 0;           // bits 0-2 from the entry; bit 31 constructor
    KVObjectBase* m_static = nullptr;
    // What the fast loop's calls need to enter this code directly, found on its first such
    // call once prepared (VM_FindCallEntry): the op index of m_start, and the bytes below the
    // argument area a frame takes (header, deepest stack, reserve). -1: calls take the handler.
    int32_t m_entryIndex = -1;
    uint32_t m_entryRoom = 0;
};

constexpr uint32_t kCodeFlagNoLocals = 4;
constexpr uint32_t kCodeFlagKeepLocals = 2;
constexpr uint32_t kCodeFlagConstructor = 0x80000000u;

// What the header pre-pass hands the code module: the file image, the CODE entry-offset array
// (offsets from the file start) and whether entries use the new layout (bytecode version 15+).
// A null `entryOffsets` means the data file has no CODE chunk.
void Code_SetChunk(const uint8_t* file, size_t fileSize, const uint32_t* entryOffsets, uint32_t count,
                   bool newLayout);
// Whether the data file has a CODE chunk.
bool Code_HasChunk();
// Whether address is the first word of an instruction in the bytecode of a CODE entry.
bool Code_IsInstructionStart(const uint8_t* address);
// Where code objects find their debug record ({N, N words}) and source text by CODE index;
// either may answer null. Both default to "none".
using CodeDebugRecordFn = const uint32_t* (*)(int32_t codeIndex);
using CodeSourceTextFn = const char* (*)(int32_t codeIndex);
void Code_SetDebugInfo(CodeDebugRecordFn record, CodeSourceTextFn source);
// The STRG offsets that disassembly prints string operands from (null: none).
void Code_SetStringTable(const uint8_t* file, size_t fileSize, const uint32_t* offsets, uint32_t count);
const char* Code_GetString(int32_t index);

// Code table of room creation code.
int32_t Code_Add(int32_t codeIndex, uint8_t kind);
CCode* Code_Get(int32_t position);
int32_t Code_Count();
int32_t Code_LiveCount();
// A code object over bytes the caller owns and keeps alive while it runs (the debugger's
// watch and condition code); it has no CODE entry.
CCode* Code_CreateSnippet(const char* name, const uint8_t* bytes, uint32_t size);
// The newest code object; the others follow through m_next.
CCode* Code_ListHead();
// Destroys every code object of the code table (shutdown).
void Code_FreeTable();

// Runs a code object for self and other into result; always true (errors raise).
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);

// "-oldexec" clears it: then no game code runs and every caller still sees success.
extern bool g_CodeExecutionEnabled;

// Debug tables and source lines.
struct SDebugPair {
    int32_t pc;
    int32_t position;  // character index into the source text
};
const SDebugPair* DebugInfo_FindEntry(const VMBuffer* table, int32_t pc);
// The line of the pair's position, -1 without a pair; `file` receives a heap copy of the
// "#line " file name when one applies (free it with delete[]).
int32_t DebugInfo_GetLine(const SDebugPair* pair, const char* source, char** file = nullptr);
const char* DebugInfo_GetSourceLine(const SDebugPair* pair, const char* source);

// Disassembly.
int32_t VM_DisassembleInstruction(const uint8_t* bytecode, int32_t offset, tagIConsole* console);
void VM_DumpCode(tagIConsole* console, const VMBuffer* buffer);
