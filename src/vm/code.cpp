// code.cpp: code objects, bytecode preparation, debug/line tables and the disassembler.
// Everything read from the data file (entry offsets, name offsets, bytecode positions,
// branch targets) is checked against the file image before it is followed: a broken file
// yields empty code or an instruction that raises a runtime error, never a wild read.
#include "vm/code.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/hash_map.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/property_storage.h"
#include "vm/break_instructions.h"
#include "vm/fast_loop.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/variable_ids.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// While this is false Code_Execute runs nothing, leaves the result and g_ErrorRaised as they were,
// and still returns true.
bool g_CodeExecutionEnabled = true;

// Handler arrays of one bytecode range, shared by every buffer over it.
struct SPreparedCode {
    // One entry per instruction plus a final VM_EndOfCode, so the array is one longer than the
    // instruction count.
    VMHandler* handlers;
    // Indexed by byte offset / 4, with size / 4 + 1 entries; -1 marks a word that lies inside an
    // instruction, which no branch may target.
    int32_t* offsetToIndex;
    SVMCellCache* cellCaches;
    SVMOp* ops;
    const uint8_t* code;
    uint32_t size;
    // Number of VMBuffers holding these arrays; FreePrepared deletes them when it falls to zero.
    int32_t users;
    bool usesLocals;
};

namespace {

// The pointers are borrowed from the loader and nothing here frees them, so the file image must
// stay in place as long as code, names or prepared arrays refer to it.
struct SCodeChunk {
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    const uint32_t* entries = nullptr;
    uint32_t count = 0;
    // Selects the entry header: 20 bytes holding a relative offset to the bytecode when true, or 8
    // bytes with the bytecode directly behind them when false.
    bool newLayout = false;
};
SCodeChunk g_CodeChunk;

struct SStringChunk {
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    const uint32_t* offsets = nullptr;
    uint32_t count = 0;
};
SStringChunk g_Strings;

CodeDebugRecordFn g_DebugRecordFn = nullptr;
CodeSourceTextFn g_SourceTextFn = nullptr;

// Head of the list threaded through m_next, newest first. The constructor links each object in and
// ForgetStatics walks the list; ownership lies with g_CodeTable for the objects that Code_Add
// makes.
CCode* g_CodeList = nullptr;
int32_t g_CodeListCount = 0;

// Owns its objects. A slot may be null, because Code_Add records a position even when there is no
// code to make.
CCode** g_CodeTable = nullptr;
int32_t g_CodeTableCount = 0;
int32_t g_CodeTableCapacity = 0;

// Bytecode pointer -> its prepared arrays. The map compares keys as well as hashes, so two
// ranges whose hashes collide never share handlers.
struct SHashBytecode {
    static uint32_t Hash(const uint8_t* p) { return (uint32_t(reinterpret_cast<uintptr_t>(p)) + 1) & 0x7FFFFFFF; }
    static bool Equal(const uint8_t* a, const uint8_t* b) { return a == b; }
};
using PreparedCodeMap = CHashMap<const uint8_t*, SPreparedCode*, SHashBytecode>;

PreparedCodeMap& PreparedMap()
{
    // Allocated once and never deleted, so a VMBuffer destroyed during static destruction can
    // still reach the map from FreePrepared.
    static auto* map = new PreparedCodeMap();
    return *map;
}

// One row opens a run of characters that reaches up to the next row's position. Positions count
// UTF-8 characters, not bytes, and file stays null until a #line directive has named one.
struct SLineRow {
    int32_t position;
    int32_t line;
    const char* file;
};
struct SLineTable {
    SLineRow* rows;
    int32_t count;
};

struct SHashSourceText {
    static uint32_t Hash(const char* p) { return (uint32_t(reinterpret_cast<uintptr_t>(p) >> 8) + 1) & 0x7FFFFFFF; }
    static bool Equal(const char* a, const char* b) { return a == b; }
};
using LineTableMap = CHashMap<const char*, SLineTable*, SHashSourceText>;

// Line tables live for the whole run, keyed by the source text pointer.
LineTableMap& LineTables()
{
    static auto* map = new LineTableMap(8);
    return *map;
}

// Subtracts the offset from the file size instead of adding it to the length, so a huge length
// cannot wrap round. With a 100-byte file, offset 90 and length 10 pass while length 11 fails; an
// empty range at the very end passes.
bool FileRange(const uint8_t* p, uint64_t length)
{
    const uint8_t* file = g_CodeChunk.file;
    if (!file || p < file)
        return false;
    uint64_t offset = uint64_t(p - file);
    return offset <= g_CodeChunk.fileSize && length <= g_CodeChunk.fileSize - offset;
}

// Copies the bytes because positions taken from the file need not be aligned for a direct 32-bit
// load. The value is in the machine's own byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The instruction word at p as compiled: an armed breakpoint answers with the word it
// replaced, so code prepared while breakpoints are in place decodes as it was written.
uint32_t InstructionWord(const uint8_t* p)
{
    uint32_t word = ReadU32(p);
    // A word that equals the breakpoint pattern but has no table entry was not placed by a
    // breakpoint, so it falls through and is returned as it stands.
    if (word == kBreakpointWord)
        if (const SVMBreakpoint* entry = Breakpoint_Find(p))
            return entry->savedWord;
    return word;
}

uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A zero-terminated name inside the file image, or null.
const char* FileName(uint32_t offset)
{
    // Offset zero means no name. The search for a terminator below is limited to the rest of the
    // file, so later string calls on the name cannot run past the image.
    if (offset == 0 || offset >= g_CodeChunk.fileSize)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(g_CodeChunk.file + offset);
    if (!std::memchr(text, 0, g_CodeChunk.fileSize - offset))
        return nullptr;
    return text;
}

// True for the second and later bytes of a UTF-8 sequence (binary 10xxxxxx). Skipping them makes
// the line code count characters: the two bytes C3 A9 count as one.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Loader inputs

void Code_SetChunk(const uint8_t* file, size_t fileSize, const uint32_t* entryOffsets, uint32_t count,
                   bool newLayout)
{
    // A null entry table forces the count to zero, so index checks and loops over the entries need
    // no separate null test.
    g_CodeChunk = {file, fileSize, entryOffsets, entryOffsets ? count : 0, newLayout};
}

bool Code_HasChunk() { return g_CodeChunk.entries != nullptr; }

// Instructions vary in length, so an address can only be confirmed by decoding forward from the
// start of a range that contains it. An address inside an operand is rejected. The cost grows with
// the number of entries and the length of the matching code.
bool Code_IsInstructionStart(const uint8_t* address)
{
    uint32_t entrySize = g_CodeChunk.newLayout ? 20 : 8;
    for (uint32_t i = 0; i < g_CodeChunk.count; ++i) {
        uint32_t entryOffset = ReadU32(reinterpret_cast<const uint8_t*>(g_CodeChunk.entries + i));
        if (entryOffset == 0 || entryOffset >= g_CodeChunk.fileSize)
            continue;
        const uint8_t* entry = g_CodeChunk.file + entryOffset;
        if (!FileRange(entry, entrySize))
            continue;
        uint32_t size = ReadU32(entry + 4) & ~3u;
        // The new layout stores the distance from the field itself, and it may be negative: an
        // entry at 100 whose field holds -40 has its bytecode at 112 - 40 = 72. The range check
        // that follows must come before any read through this pointer.
        const uint8_t* bytecode =
            g_CodeChunk.newLayout ? entry + 12 + int64_t(int32_t(ReadU32(entry + 12))) : entry + 8;
        if (!FileRange(bytecode, size) || address < bytecode || address >= bytecode + size)
            continue;
        for (uint32_t o = 0; o + 4 <= size; o += VMWord_Length(InstructionWord(bytecode + o))) {
            if (bytecode + o == address)
                return true;
            // The walk has stepped over the address, so it is no instruction start in this range;
            // the outer loop goes on, since another entry may cover the same bytes.
            if (bytecode + o > address)
                break;
        }
    }
    return false;
}

void Code_SetDebugInfo(CodeDebugRecordFn record, CodeSourceTextFn source)
{
    g_DebugRecordFn = record;
    g_SourceTextFn = source;
}

void Code_SetStringTable(const uint8_t* file, size_t fileSize, const uint32_t* offsets, uint32_t count)
{
    g_Strings = {file, fileSize, offsets, offsets ? count : 0};
}

// Each table offset leads to a 4-byte length, the text and a zero byte. The result points into the
// file image and must not be freed; a bad index, a range outside the file or a missing terminator
// gives null.
const char* Code_GetString(int32_t index)
{
    if (index < 0 || uint32_t(index) >= g_Strings.count)
        return nullptr;
    uint64_t offset = g_Strings.offsets[index];
    if (offset + 4 > g_Strings.fileSize)
        return nullptr;
    uint32_t length = ReadU32(g_Strings.file + offset);
    // The sum is 64-bit, so a length near the 32-bit limit cannot wrap. Offset 100 with length 5
    // needs a file of at least 110 bytes: 4 for the length, 5 of text and 1 terminator.
    if (offset + 4 + uint64_t(length) + 1 > g_Strings.fileSize)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(g_Strings.file + offset + 4);
    return text[length] == 0 ? text : nullptr;
}

// ---------------------------------------------------------------------------------------------
// VMBuffer

VMBuffer::~VMBuffer() { FreePrepared(); }

namespace {

// Steps exactly as the loops in BuildHandlers do, and the arrays are sized from this count, so the
// stepping rule must change in all of them together. A last instruction whose operand is cut off
// still counts as one.
int32_t CountInstructions(const uint8_t* code, uint32_t size)
{
    int32_t count = 0;
    for (uint32_t o = 0; o + 4 <= size; o += VMWord_Length(InstructionWord(code + o)))
        ++count;
    return count;
}

// The branch offset counts words from the branch itself: at byte 8 an offset of 3 gives target 20,
// so entry 5 of offsetToIndex must be an instruction start. The exact end of the code is also
// accepted. The index table must be complete first, because branches may go forward.
bool BranchTargetValid(const int32_t* offsetToIndex, uint32_t size, uint32_t o, uint32_t word)
{
    int64_t target = int64_t(o) + int64_t(VMWord_BranchOffset(word)) * 4;
    if (target < 0 || target > int64_t(size))
        return false;
    return target == int64_t(size) || offsetToIndex[target / 4] >= 0;
}

bool IsBranchSlot(uint32_t slot)
{
    return slot == VMSLOT_B || slot == VMSLOT_Bt || slot == VMSLOT_Bf || slot == VMSLOT_PushEnv ||
           slot == VMSLOT_PopEnv;
}

// popenv leaving a with-block early carries the type byte 0xF0 and no branch offset.
bool IsPopEnvExit(uint32_t word) { return VMWord_Slot(word) == VMSLOT_PopEnv && ((word >> 16) & 0xFF) == 0xF0; }

// Chooses a narrower handler when the word and its operand already settle the case, otherwise the
// general one for the slot. The operand is read here without a range check, so the caller must
// first make sure that the whole instruction fits in the code.
VMHandler SelectHandler(uint32_t word, const uint8_t* operand)
{
    uint32_t slot = VMWord_Slot(word);
    switch (slot) {
    case VMSLOT_Conv:
        if (((word >> 16) & 0xFF) == 0x52 && VMWord_Mode(word) == 0)
            return DoConvIntToVariable;
        break;
    case VMSLOT_Pop:
        // pop.v.v into a local named in the word.
        if (((word >> 16) & 0xFF) == 0x55 && VMWord_HasOperand(word) && VMWord_Imm16(word) == VMTARGET_Local &&
            (ReadU32(operand) & kVarRefTargetInWord))
            return DoPopLocal;
        break;
    case VMSLOT_Call:
        if (VMWord_Type1(word) == VMT_Int32 && VMWord_HasOperand(word)) {
            int32_t id = int32_t(ReadU32(operand));
            // Built-in function ids are checked against the live count. Script ids lie from
            // kScriptIdBase up to, but not including, kExtensionIdBase; kCallScriptFromArg0 falls
            // in that span and is kept on the general handler, as are all remaining ids.
            if (id >= 0 && id < Function_Count())
                return VM_CallBuiltin;
            if (id >= kScriptIdBase && id < kExtensionIdBase && id != kCallScriptFromArg0)
                return VM_CallScriptDirect;
        }
        break;
    default:
        break;
    }
    return g_VMHandlerTable[slot];
}

// Works in passes because later ones need the earlier results: offsets are numbered, handlers are
// chosen and branches checked against that numbering, then the ops are made from both. For an
// 8-byte instruction followed by a 4-byte one, offsetToIndex becomes 0, -1, 1, 2, the last being
// the end slot.
void BuildHandlers(SPreparedCode& prepared, int32_t count)
{
    const uint8_t* code = prepared.code;
    uint32_t size = prepared.size;
    int32_t n = 0;
    for (uint32_t o = 0; o + 4 <= size; o += VMWord_Length(InstructionWord(code + o)))
        prepared.offsetToIndex[o / 4] = n++;
    // The end offset maps to the extra slot, so a branch to the end lands on VM_EndOfCode like
    // code that simply runs out.
    prepared.offsetToIndex[size / 4] = count;

    n = 0;
    for (uint32_t o = 0; o + 4 <= size;) {
        uint32_t word = InstructionWord(code + o);
        uint32_t length = VMWord_Length(word);
        VMHandler handler;
        if (o + length > size)
            handler = DoMalformed;  // operand runs past the end of the code
        else if (IsBranchSlot(VMWord_Slot(word)) && VMWord_IsBranchForm(word) &&
                 VMWord_Opcode(word) != VMOP_Break && !IsPopEnvExit(word) &&
                 !BranchTargetValid(prepared.offsetToIndex, size, o, word))
            handler = DoMalformed;
        else
            handler = SelectHandler(word, code + o + 4);
        // Malformed instructions take a slot too, which keeps handler indexes in step with
        // offsetToIndex.
        prepared.handlers[n++] = handler;
        o += length;
    }
    // The end slot: pc reaches the code's end by running off it, by ret or exit, or by a
    // branch to the end; the loop stops when it meets this handler.
    prepared.handlers[count] = VM_EndOfCode;

    // The fast loop's ops, from the words as compiled and the handlers chosen above.
    auto* words = new uint32_t[size_t(count) + 1];
    n = 0;
    // The loop step reads the word that the body has just stored and only then advances n, so the
    // body must fill words[n] before the step runs.
    for (uint32_t o = 0; o + 4 <= size; o += VMWord_Length(words[n++]))
        words[n] = InstructionWord(code + o);
    VM_PrepareOps(code, size, words, prepared.handlers, prepared.offsetToIndex, count, prepared.ops);
    prepared.usesLocals = VM_OpsUseLocals(code, size, words, prepared.ops, count);
    delete[] words;
}

} // namespace

void VMBuffer::PrepareSlow()
{
    // Arrays are shared by bytecode address, but only when the size matches as well. A buffer over
    // the same address with another size gets arrays of its own, which stay out of the map so that
    // the registered ones are not displaced.
    PreparedCodeMap& map = PreparedMap();
    SPreparedCode** found = map.Find(m_code);
    if (found && (*found)->size == m_size) {
        m_prepared = *found;
        ++m_prepared->users;
    } else {
        int32_t count = CountInstructions(m_code, m_size);
        // The trailing parentheses zero the cell caches, which nothing below fills in; the other
        // arrays are written by the fill and by BuildHandlers. The user count starts at 1 for this
        // buffer.
        auto* prepared = new SPreparedCode{new VMHandler[size_t(count) + 1], new int32_t[m_size / 4 + 1],
                                           new SVMCellCache[size_t(count) + 1](), new SVMOp[size_t(count) + 1],
                                           m_code, m_size, 1, true};
        // Must run before BuildHandlers, which writes only the offsets where an instruction starts
        // and relies on -1 everywhere else to reject branches into an operand.
        std::fill_n(prepared->offsetToIndex, m_size / 4 + 1, -1);
        BuildHandlers(*prepared, count);
        if (!found)
            map.Insert(m_code, prepared);
        m_prepared = prepared;
    }
    // These are copies of the shared pointers, valid while this buffer is counted in users.
    // Buffers that share the arrays therefore share the cell caches too.
    m_handlers = m_prepared->handlers;
    m_offsetToIndex = m_prepared->offsetToIndex;
    m_cellCaches = m_prepared->cellCaches;
    m_ops = m_prepared->ops;
    m_usesLocals = m_prepared->usesLocals;
}

void VMBuffer::FreePrepared()
{
    SPreparedCode* prepared = m_prepared;
    // The members are cleared before the count is touched, so a second call finds nothing to
    // release and cannot lower the count twice.
    m_prepared = nullptr;
    m_handlers = nullptr;
    m_offsetToIndex = nullptr;
    m_cellCaches = nullptr;
    m_ops = nullptr;
    m_usesLocals = true;
    if (!prepared || --prepared->users > 0)
        return;
    PreparedCodeMap& map = PreparedMap();
    SPreparedCode** found = map.Find(prepared->code);
    // Arrays built for a different size were never inserted, so the entry under this address may
    // belong to others; it is removed only when it is this very object. The key is read from
    // prepared, hence the removal comes before the delete.
    if (found && *found == prepared)
        map.Remove(prepared->code);
    delete[] prepared->handlers;
    delete[] prepared->offsetToIndex;
    delete[] prepared->cellCaches;
    delete[] prepared->ops;
    delete prepared;
}

// ---------------------------------------------------------------------------------------------
// CCode

CCode::CCode(int32_t index, uint8_t kind)
{
    m_constant.kind = VALUE_UNSET;
    m_constant.v64 = 0;
    // The index argument carries the constructor flag along with the entry number; the flag is
    // saved here, and the next line strips the top bit to leave a non-negative index.
    m_flags = uint32_t(index) & kCodeFlagConstructor;
    int32_t i = index & 0x7FFFFFFF;
    m_index = i;
    // An index beyond the chunk leaves the object without a buffer from this block, while it still
    // gets its kind and its place in the list.
    if (uint32_t(i) < g_CodeChunk.count) {
        uint32_t entryOffset = ReadU32(reinterpret_cast<const uint8_t*>(g_CodeChunk.entries + i));
        const uint8_t* entry = g_CodeChunk.file + entryOffset;
        uint32_t entrySize = g_CodeChunk.newLayout ? 20 : 8;
        if (entryOffset != 0 && FileRange(entry, entrySize)) {
            m_name = FileName(ReadU32(entry));
            uint32_t length = ReadU32(entry + 4);
            const uint8_t* bytecode = entry + 8;
            if (g_CodeChunk.newLayout) {
                bytecode = entry + 12 + int32_t(ReadU32(entry + 12));
                // The low 13 bits hold the argument count and the top three hold flags: 0x2003
                // means 3 arguments and flag value 1.
                uint16_t argWord = ReadU16(entry + 10);
                m_locals = ReadU16(entry + 8);
                m_args = argWord & 0x1FFF;
                m_flags |= uint32_t(argWord >> 13);
                m_start = ReadU32(entry + 16);
            }
            if (FileRange(bytecode, length)) {
                // Trailing bytes that do not fill a word are dropped, so a length of 14 becomes 12
                // and the word-indexed tables fit.
                m_buffer = new VMBuffer(bytecode, length & ~3u);
                if (g_CodeChunk.newLayout) {
                    m_buffer->m_locals = ReadU16(entry + 8);
                    m_buffer->m_argWord = ReadU16(entry + 10);
                }
            } else {
                g_DebugConsole->Output("Code entry %d: bytecode lies outside the data file\n", i);
                m_buffer = new VMBuffer();
            }
        } else {
            g_DebugConsole->Output("Code entry %d lies outside the data file\n", i);
            m_buffer = new VMBuffer();
        }
        if (g_SourceTextFn) {
            const char* source = g_SourceTextFn(i);
            if (source)
                m_source = source;
        }
        if (g_DebugRecordFn) {
            const uint32_t* record = g_DebugRecordFn(i);
            // The record's first word gives the number of words that follow it. A value of 6 makes
            // a 24-byte buffer, which DebugInfo_FindEntry reads as three 8-byte pairs.
            if (record)
                m_debugTable = new VMBuffer(reinterpret_cast<const uint8_t*>(record + 1), record[0] * 4);
        }
    }
    // Stored one higher than the argument, so kind 2 becomes the m_kind 3 that Code_Execute
    // answers from the constant without running bytecode.
    m_kind = int32_t(kind) + 1;
    m_next = g_CodeList;
    g_CodeList = this;
    ++g_CodeListCount;
}

CCode::~CCode()
{
    if (!m_unlisted) {
        // Walks the addresses of the links, so removing the head needs no special case.
        for (CCode** link = &g_CodeList; *link; link = &(*link)->m_next) {
            if (*link == this) {
                *link = m_next;
                break;
            }
        }
    }
    --g_CodeListCount;
    // The struct belongs to the collector: only its root is dropped here, and the object is not
    // deleted.
    if (m_static) GC_RemoveRoot(m_static);
    RValue_Free(&m_constant);
    delete m_buffer;
    delete m_debugTable;
}

namespace {

// The collector lets go of its objects at shutdown: static structs are made anew on next use.
void ForgetStatics()
{
    // Clearing the pointers also keeps a later ~CCode from calling GC_RemoveRoot on an object that
    // the collector has already let go.
    for (CCode* code = g_CodeList; code; code = code->m_next)
        code->m_static = nullptr;
}

} // namespace

KVObjectBase* CCode::GetStatic()
{
    // Made on first use and then returned unchanged until ForgetStatics clears it. The struct is
    // registered as a root, and ~CCode takes that root away again.
    if (!m_static) {
        m_static = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        m_static->m_className = "[[Method]]";
        m_static->m_flags |= OBJF_EXTENSIBLE;
        m_static->m_getOwnProperty = JS_GetOwnProperty;
        // Structs that new makes take this struct as their prototype: through it they reach
        // the shared "Object" prototype and its toString.
        m_static->m_prototype = JS_CreateObjectPrototype();
        GC_WriteBarrier(m_static, m_static->m_prototype);
        GC_AddRoot(m_static);
        GC_AddShutdownHook(ForgetStatics);
    }
    return m_static;
}

// ---------------------------------------------------------------------------------------------
// Code table

int32_t Code_Add(int32_t codeIndex, uint8_t kind)
{
    // The first allocation takes the chunk's entry count, later ones grow by half, so 10 becomes
    // 15. The returned number is a position in this table, not the code index, and is what
    // Code_Get expects.
    if (g_CodeTableCount >= g_CodeTableCapacity) {
        int32_t capacity = g_CodeTableCapacity ? (g_CodeTableCapacity * 3 + 1) / 2 : int32_t(g_CodeChunk.count);
        if (capacity <= g_CodeTableCount)
            capacity = g_CodeTableCount + 1;  // no CODE chunk: still room for the null entry
        auto* table = new (std::nothrow) CCode*[size_t(capacity)];
        if (!table)
            return 0;
        std::copy_n(g_CodeTable, g_CodeTableCount, table);
        delete[] g_CodeTable;
        g_CodeTable = table;
        g_CodeTableCapacity = capacity;
    }
    // Index -1, or a run without a chunk, stores null but still uses up a position, which keeps
    // later positions in the order of the calls.
    CCode* code = nullptr;
    if (g_CodeChunk.entries && codeIndex != -1)
        code = new CCode(codeIndex, kind);
    g_CodeTable[g_CodeTableCount] = code;
    return g_CodeTableCount++;
}

CCode* Code_Get(int32_t position)
{
    // Null has two sources, a position outside the table and a slot that Code_Add left empty, so
    // callers must test the result in both cases.
    if (position < 0 || position >= g_CodeTableCount)
        return nullptr;
    return g_CodeTable[position];
}

int32_t Code_Count() { return g_CodeTableCount; }
int32_t Code_LiveCount() { return g_CodeListCount; }

void Code_FreeTable()
{
    // Each delete also unlinks its object from g_CodeList. Pointers obtained from Code_Get are
    // dead afterwards, and resetting the three fields lets Code_Add start a new table.
    for (int32_t i = 0; i < g_CodeTableCount; ++i)
        delete g_CodeTable[i];
    delete[] g_CodeTable;
    g_CodeTable = nullptr;
    g_CodeTableCount = 0;
    g_CodeTableCapacity = 0;
}

// ---------------------------------------------------------------------------------------------
// Running a code object

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    if (!g_CodeExecutionEnabled || !code)
        return true;
    // Cleared before the run so that a flag left by earlier code is not taken for an error of this
    // one. Every path here returns true, so the return value tells nothing about errors.
    g_ErrorRaised = false;
    if (code->m_kind == 3) {
        RValue_Copy(result, &code->m_constant);
        return true;
    }
    if (code->m_buffer && code->m_buffer->m_size > 0)
        VM_ExecuteCode(code, self, other, result, nullptr, g_VMArgCount, g_VMArgs, flag);
    return true;
}

bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}

bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}

// ---------------------------------------------------------------------------------------------
// Debug tables and line tables

const SDebugPair* DebugInfo_FindEntry(const VMBuffer* table, int32_t pc)
{
    if (!table || !table->m_code)
        return nullptr;
    // The pairs must be sorted by rising pc, because the scan stops at the first larger one and
    // keeps the last that fits. With entries at 0, 8 and 20, pc 12 finds the one at 8; a pc before
    // the first entry finds none.
    const auto* pairs = reinterpret_cast<const SDebugPair*>(table->m_code);
    uint32_t count = table->m_size / 8;
    const SDebugPair* found = nullptr;
    for (uint32_t i = 0; i < count && pairs[i].pc <= pc; ++i)
        found = &pairs[i];
    return found;
}

namespace {

// Reads a "#line <file> <number>" directive at p; false when p does not hold one.
bool ReadLineDirective(const char* p, const char** file, size_t* fileLength, int32_t* number)
{
    if (std::strncmp(p, "#line ", 6) != 0)
        return false;
    const char* name = p + 6;
    const char* end = name;
    // The name ends at the first blank or line break and is handed back as a pointer and length
    // into the source text, without a terminator; BuildLineTable makes the copy that lasts.
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
        ++end;
    const char* digits = end;
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    *file = name;
    *fileLength = size_t(end - name);
    *number = int32_t(std::strtol(digits, nullptr, 10));
    return true;
}

SLineTable* BuildLineTable(const char* text)
{
    int32_t newlines = 0;
    for (const char* p = text; *p; ++p)
        newlines += *p == '\n';
    auto* table = new SLineTable{new SLineRow[size_t(newlines) + 2], 0};
    table->rows[table->count++] = {0, 1, nullptr};
    int32_t c = 0;
    int32_t line = 1;
    const char* current = nullptr;
    for (const char* p = text; *p; ++p) {
        if (IsContinuation(static_cast<unsigned char>(*p)))
            continue;
        if (*p == '\n') {
            // The first character of the following line is not examined.
            const char* next = p + 1;
            const char* file;
            size_t fileLength;
            int32_t number;
            if (*next && *next != '\n') {
                const char* after = next + 1;
                while (IsContinuation(static_cast<unsigned char>(*after)))
                    ++after;
                if (ReadLineDirective(after, &file, &fileLength, &number)) {
                    // Not freed, since this row and the later ones up to the next directive point
                    // to it and the tables live for the whole run.
                    char* copy = new char[fileLength + 1];
                    std::memcpy(copy, file, fileLength);
                    copy[fileLength] = 0;
                    current = copy;
                    line = number - 1;
                }
            }
            ++line;
            table->rows[table->count++] = {c, line, current};
        }
        ++c;
    }
    table->rows[table->count++] = {c, line, nullptr};
    return table;
}

// The cache goes by address, not by content, so a source text must stay unchanged at its address
// once a line has been looked up in it; otherwise the old table answers for the new text.
const SLineTable* LineTableFor(const char* source)
{
    LineTableMap& cache = LineTables();
    if (SLineTable** found = cache.Find(source))
        return *found;
    SLineTable* table = BuildLineTable(source);
    cache.Insert(source, table);
    return table;
}

} // namespace

int32_t DebugInfo_GetLine(const SDebugPair* pair, const char* source, char** file)
{
    if (!pair || !source)
        return -1;
    const SLineTable* table = LineTableFor(source);
    int32_t lo = 0;
    int32_t hi = table->count - 1;  // rows[lo].position <= position < rows[hi].position
    int32_t position = pair->position;
    // The closing row's position is the first one past the text, so a position there or beyond
    // gives -1, as does every position in an empty text.
    if (position < table->rows[0].position || position >= table->rows[hi].position)
        return -1;
    // Narrows until the two rows are neighbours. When the text starts with a newline, two rows
    // share position 0, and the later one wins.
    while (hi - lo > 1) {
        int32_t mid = (lo + hi) / 2;
        if (table->rows[mid].position <= position)
            lo = mid;
        else
            hi = mid;
    }
    const SLineRow& row = table->rows[lo];
    if (row.file && file) {
        // The caller receives its own copy and must release it with delete[]. When the row has no
        // file name, *file is left untouched, so the caller should set it beforehand.
        size_t length = std::strlen(row.file);
        *file = new char[length + 1];
        std::memcpy(*file, row.file, length + 1);
    }
    return row.line;
}

const char* DebugInfo_GetSourceLine(const SDebugPair* pair, const char* source)
{
    // One static buffer serves all calls: the returned text is overwritten by the next call, must
    // not be freed and must not be shared between threads.
    static char s_line[256];
    if (!pair || !source)
        return "<unknown source line>";
    int32_t characters = 0;
    for (const char* p = source; *p; ++p)
        characters += !IsContinuation(static_cast<unsigned char>(*p));
    // A position past the end is pulled back to the last character. For an empty source this gives
    // -1, the walk does not start and the result is an empty string.
    int32_t walk = std::min(pair->position, characters - 1);
    const char* p = source;
    const char* lineStart = source;
    for (int32_t c = 0; c < walk && *p; ++c) {
        if (*p == '\n')
            lineStart = p + 1;
        ++p;
        while (IsContinuation(static_cast<unsigned char>(*p)))
            ++p;
    }
    size_t n = 0;
    for (const char* q = lineStart; *q && *q != '\n';) {
        size_t charLength = 1;
        while (IsContinuation(static_cast<unsigned char>(q[charLength])))
            ++charLength;
        // Stops before a character that would not fit whole, so a long line is never cut inside a
        // UTF-8 sequence: with 254 bytes copied, a two-byte character ends the copy. Byte 255
        // stays free for the terminator.
        if (n + charLength > 255)
            break;
        std::memcpy(s_line + n, q, charLength);
        n += charLength;
        q += charLength;
    }
    s_line[n] = 0;
    return s_line;
}

// ---------------------------------------------------------------------------------------------
// Disassembly

int32_t VM_DisassembleInstruction(const uint8_t* bytecode, int32_t offset, tagIConsole* console)
{
    char line[512];
    int n = 0;
    const uint8_t* at = bytecode + offset;
    uint32_t word = ReadU32(at);
    uint8_t opcode = VMWord_Opcode(word);
    uint32_t length = VMWord_Length(word);
    n += std::snprintf(line + n, sizeof line - n, "[%08x] %08x : ",
                       uint32_t(reinterpret_cast<uintptr_t>(at)), uint32_t(offset));
    int bytesStart = n;
    for (uint32_t i = 0; i < length; ++i)
        n += std::snprintf(line + n, sizeof line - n, "%02x", at[i]);
    // Pads the hex bytes to 25 columns so that the names line up: a 4-byte instruction prints 8
    // digits and gets 17 spaces.
    while (n - bytesStart < 25)
        line[n++] = ' ';

    const char* name = VM_OpcodeName(opcode, word);
    n += std::snprintf(line + n, sizeof line - n, "%s", name);
    // A column count of its own, separate from n, used only to align the operands. A four-letter
    // name with two suffixes counts 36 + 4 + 4 = 44 and gets two spaces to reach 46.
    int width = 36 + int(std::strlen(name));
    // Two opcode bits decide how many type suffixes are printed: 0x80 under the mask gives one, 0
    // gives two and anything else none.
    int suffixes = (opcode & 0xA0) == 0x80 ? 1 : (opcode & 0xA0) == 0 ? 2 : 0;
    if (suffixes >= 1)
        n += std::snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(VMWord_Type1(word)));
    if (suffixes == 2)
        n += std::snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(VMWord_Type2(word)));
    width += 2 * suffixes;
    while (width < 46 && n < int(sizeof line) - 1) {
        line[n++] = ' ';
        ++width;
    }

    const uint8_t* operand = at + 4;
    size_t room = sizeof line - n;
    // Tested before the operand case because this instruction keeps its value in the low 16 bits
    // of the word itself.
    if (opcode == VMOP_PushI) {
        n += std::snprintf(line + n, room, "%d", VMWord_Imm16(word));
    } else if (VMWord_HasOperand(word)) {
        switch (VMWord_Type1(word)) {
        case VMT_Real: {
            double d;
            std::memcpy(&d, operand, 8);
            n += std::snprintf(line + n, room, "%f", d);
            break;
        }
        case VMT_Float: {
            float f;
            std::memcpy(&f, operand, 4);
            n += std::snprintf(line + n, room, "%f", double(f));
            break;
        }
        case VMT_Int32: {
            int32_t v = int32_t(ReadU32(operand));
            if (opcode == VMOP_Call && v < kScriptIdBase)
                n += std::snprintf(line + n, room, "%s", Function_GetName(Function_GetRow(v)));
            else
                n += std::snprintf(line + n, room, "%d", v);
            break;
        }
        case VMT_Int64: {
            long long v;
            std::memcpy(&v, operand, 8);
            n += std::snprintf(line + n, room, "%lld", v);
            break;
        }
        case VMT_Bool:
            n += std::snprintf(line + n, room, "%s", ReadU32(operand) == 1 ? "true" : "false");
            break;
        case VMT_Variable: {
            uint32_t ref = ReadU32(operand);
            if (ref & kVarRefTargetInWord)
                n += std::snprintf(line + n, room, "$%s$", Variable_GetName(int32_t(ref & kVarRefIdMask)));
            else
                n += std::snprintf(line + n, room, "$unknown$");
            break;
        }
        case VMT_String: {
            const char* text = Code_GetString(int32_t(ReadU32(operand)));
            n += std::snprintf(line + n, room, "\"%s\"", text ? text : "");
            break;
        }
        case VMT_Snippet:
            n += std::snprintf(line + n, room, "\"\"");  // no debugger snippet table is installed
            break;
        case VMT_Imm:
            n += std::snprintf(line + n, room, "%d", VMWord_Imm16(word));
            break;
        default:
            break;
        }
    } else if (VMWord_IsBranchForm(word)) {
        // Prints the absolute target instead of the stored distance: a branch at offset 16 with a
        // distance of -2 words shows 0x00000008.
        n += std::snprintf(line + n, room, "0x%08x", uint32_t(offset + VMWord_BranchOffset(word) * 4));
    }
    // snprintf returns the length the full text would have had, so after a long string operand n
    // can lie beyond the buffer. Pulling it back leaves room for the newline and the terminator.
    if (n > int(sizeof line) - 2)
        n = int(sizeof line) - 2;
    line[n++] = '\n';
    line[n] = 0;
    console->Output("%s", line);
    return offset + int32_t(length);
}

void VM_DumpCode(tagIConsole* console, const VMBuffer* buffer)
{
    for (uint32_t o = 0; o + 4 <= buffer->m_size;) {
        uint32_t next = uint32_t(VM_DisassembleInstruction(buffer->m_code, int32_t(o), console));
        // An instruction that reaches past the end of the code is the last one printed; otherwise
        // the returned offset is where the next one starts.
        if (next > buffer->m_size)
            break;
        o = next;
    }
}
