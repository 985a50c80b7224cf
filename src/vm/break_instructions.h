// break_instructions.h: the break instruction (opcode 0xFF). Sub-kind 0 is a breakpoint,
// which the remote debugger writes over instruction words through the breakpoint table;
// the negative sub-kinds are the extended instructions the game compiler emits for writes
// into nested arrays, static initialisation, the array owner and the undefined test.
// Invariants:
// - bytecode words change only through Breakpoints_Arm and Breakpoints_Disarm, and an
//   entry's address always names the first word of an instruction in the game's bytecode;
// - a breakpoint stop always runs the instruction that its word replaced, exactly once.
#pragma once

#include <cstdint>

struct RValue;
struct VMExecContext;
struct SVMBreakpoint;
class RefDynamicArrayOfRValue;

constexpr uint32_t kBreakpointWord = 0xFFFF0000u; // what Breakpoints_Arm writes
constexpr uint32_t kStepBreakWord = 0xFF0F0000u;  // the debug loop's stop after a step

// The sub-kinds of the break instruction, in its immediate field.
enum EBreakKind : int32_t
{
    BREAK_Breakpoint = 0,
    BREAK_ChkIndex = -1,
    BREAK_PushAF = -2,
    BREAK_PopAF = -3,
    BREAK_PushAC = -4,
    BREAK_SetOwner = -5,
    BREAK_IsStaticOk = -6,
    BREAK_SetStatic = -7,
    BREAK_SaveARef = -8,
    BREAK_RestoreARef = -9,
    BREAK_IsNullish = -10,
};

// What a breakpoint stop needs of the remote debugger, installed while its server exists.
// Without it a breakpoint does not wait: it only runs the instruction it replaced.
struct SBreakpointDebugger
{
    // The newer debugger protocol: only then are breakpoint conditions evaluated.
    bool extendedProtocol = false;
    // Evaluates a compiled condition into value; false when the evaluation failed (the
    // evaluator clears its own failure state).
    bool (*evaluateCondition)(const uint8_t* condition, int32_t size, double* value) = nullptr;
    // The pause loop: returns when the debugger resumes, steps or quits.
    void (*waitWhilePaused)() = nullptr;
    // Pauses the call-tree profiler while the game is stopped.
    void (*setProfilerPaused)(bool paused) = nullptr;
};
// Null: no debugger server.
void Breakpoint_SetDebugger(const SBreakpointDebugger* debugger);

// A restart is pending: breakpoints stay out of the code until it is carried out.
extern bool g_BreakpointsDisarmed;

// The table edits of the debugger. Add takes ownership of condition (a MemoryManager block,
// null without one) in every case; it refuses an address that is not the start of an
// instruction in the game's bytecode, keeps the first condition of an address already
// present, and drops the breakpoint when all entries are in use. Edit only while disarmed.
bool Breakpoint_Add(uint8_t* address, int32_t conditionSize, uint8_t* condition);
void Breakpoint_Remove(const uint8_t* address);
SVMBreakpoint* Breakpoint_Find(const uint8_t* address);
// The instruction word at address as compiled: an armed breakpoint answers with the word it
// replaced.
uint32_t Breakpoint_OriginalWord(const uint8_t* address);
// Frees every entry and its condition (start-up, debugger reset).
void Breakpoints_Reset();
// Writes the breakpoint word over every entry's instruction, unless g_BreakpointsDisarmed.
void Breakpoints_Arm();
// Writes every entry's saved word back.
void Breakpoints_Disarm();

// The array that the last pushac descended into, and the copy savearef keeps of it.
extern RefDynamicArrayOfRValue* g_VMArrayReference;
extern RefDynamicArrayOfRValue* g_VMSavedArrayReference;

// Slot references: the pointer values that reference-mode reads and pushac leave on the stack,
// each pointing at an element of an array. Code run in between (the index of the next level,
// a call) may resize that array and move its elements, so a slot reference is followed only
// while it still names the element it was made for.
// Notes a slot reference made now; the notes of one outermost code run are kept (no array is
// freed while code runs: arrays die only in the collector, between frames).
void VM_NoteSlotReference(RValue* element, RefDynamicArrayOfRValue* array, int32_t index);
// The element a slot reference names; null when it was not made in this code run or its array
// no longer holds that element there.
RValue* VM_FollowSlotReference(const RValue& reference);
// Forgets every note (a new outermost code run starts).
void VM_ForgetSlotReferences();

// The break instruction (through the popz handler): word, its upper half, stack pointer,
// operand address, context.
uint8_t* DoBreak(uint32_t word, uint32_t upperHalf, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
