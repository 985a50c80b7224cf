// interpreter.h: the stack interpreter. VM_ExecuteCode runs one code object in its own
// execution context with an operand stack in a 32 KB block; script-to-script calls push a
// frame header into that block and stay in the same loop.
// Invariants:
// - the stack grows down; frames and argument areas are remembered as offsets from the
//   block's end, so growing the block (copying it to the top end of a bigger one) keeps
//   every saved position valid;
// - the current-context pointer always names a live native frame: VM_ExecuteCode unlinks
//   its context on every way out, the exceptional one included.
#pragma once

#include <csignal>
#include <cstdint>

#include "value/rvalue.h"
#include "vm/call_watch.h"
#include "vm/code.h"
#include "vm/profiler.h"

class CInstance;
class KVObjectBase;
struct SVMOp;

struct VMExecContext {
    VMExecContext* next;        // the context started from this one (inner)
    VMExecContext* prev;        // the context that was current when this one started (outer)
    uint8_t* stackBlock;
    int32_t localsOwned;        // 1: the locals object is the caller's (or none); 0: ours
    KVObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    RValue* args;
    int32_t argc;
    const uint8_t* bytecode;
    uint8_t* frame;             // header of the running frame (VMFrame layout); its argument
                                // area (args) lies directly above it
    VMBuffer* buffer;
    const char* name;
    VMBuffer* lineTable;
    const char* sourceText;
    int32_t stackBlockSize;
    int32_t pc;                 // byte offset of the next instruction
    int32_t nextIndex;          // pre-decoded index of the next instruction's handler
    int32_t callDepth;          // frames pushed above the outermost one
    int32_t codeSize;
    int32_t currentPc;          // byte offset of the instruction being executed
    VMHandler* handlers;
    int32_t* offsetToIndex;
    bool returned;              // the outermost code ended with ret: its value is on top
    SVMCellCache* cellCaches;   // the running code's per-instruction cell caches; null: none
    SVMOp* ops;                 // the running code's ops for the fast loop (fast_loop.h)
    // The fast loop's calls and returns switch only code, ops and cellCaches: the other
    // fields that follow from the code (buffer ... name) are then left behind until
    // VMFrame_RefreshCode (frames.h), which the loop runs before anything else may read them.
    bool codeFieldsStale;
    // Where the instruction at notedPc began: its stack pointer and frame, as offsets from the
    // block's end (0: nothing noted). An error's unwinding releases the values below it.
    int32_t notedStack;
    int32_t notedFrame;
    int32_t notedPc;
};

// The frame header written below a frame's argument area. Its offsets are fixed: the
// exception unwinding and the debugger read it from the byte block, through the readers of
// frames.h.
struct VMFrame {
    uint32_t marker;            // kFrameMarker
    int32_t callerPc;
    int32_t unused8;
    int32_t callerArgc;
    int32_t callerFrameOffset;  // from the block's end; -1 when the caller had none
    int32_t callerLocalsOwned;
    int32_t unused24;
    int32_t callerNextIndex;    // op index of callerPc: where the caller's loop resumes
    CInstance* callerSelf;
    CInstance* callerOther;
    CCode* callerCode;          // null marks the outermost frame
    // The caller code's buffer, line table, source and name: left unwritten by calls, which
    // keep them in callerCode.
    VMBuffer* callerBuffer;
    VMBuffer* callerLineTable;
    const char* callerSource;
    const char* callerName;
    void* tryHead;              // this frame's try records; null when none
    KVObjectBase* callerLocals;
    uint64_t unused104;
    KVObjectBase* savedPrototype;  // self's prototype link saved by a constructor call (else unwritten)
};
static_assert(sizeof(VMFrame) == 120);
static_assert(offsetof(VMFrame, callerSelf) == 32 && offsetof(VMFrame, tryHead) == 88 &&
              offsetof(VMFrame, savedPrototype) == 112);

constexpr uint32_t kFrameMarker = 0xAABBCCDD;
constexpr int32_t kStackBlockSize = 0x8000;
constexpr int32_t kStackGrowth = 0x4000;
constexpr int32_t kStackReserve = 1024;  // bytes kept free below the stack pointer

// Interpreter globals (game thread).
extern VMExecContext* g_VMCurrentContext;
extern RValue* g_VMArgs;        // argument area of the running frame
extern int32_t g_VMArgCount;
// Bytes the stack blocks of all running code may take together (a setting, 256 MB unless
// start-up or a test changes it); a script recursion that needs more is a stack overflow.
extern int64_t g_VMStackLimit;

// Thrown to abandon every running script at a stop request: no script try block catches it;
// start-up and the main loop do, and end the game.
struct SVMAbandon {};
[[noreturn]] void VM_Abandon();

// Runs code for self and other; a null locals object makes a new one. The arguments, which
// the script may assign, are copied back into args; the result goes to result.
void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, KVObjectBase* locals,
                    int32_t argc, RValue* args, int flag = 0);
// The fast loop over the pre-decoded handlers.
void VM_RunFast(VMExecContext& ctx, RValue* result);
// The debug loop: decodes every word through the handler table, so breakpoint words take
// effect; frees the locals object at the end when asked and it is not the caller's.
void VM_RunDebug(VMExecContext& ctx, RValue* result, bool freeLocals);
// Grows the stack block when fewer than kStackReserve bytes remain below sp; returns the
// moved stack pointer.
uint8_t* VM_EnsureStack(uint8_t* sp, VMExecContext& ctx);
// The same for a caller that needs `bytes` free below sp (bound or padded arguments, a frame
// header): grows the block before anything is laid out.
uint8_t* VM_EnsureStackRoom(uint8_t* sp, VMExecContext& ctx, int64_t bytes);
// Restores the caller from the running frame's header; returns the first byte above the
// finished frame's argument area.
uint8_t* VM_PopFrame(uint8_t* sp, VMExecContext& ctx);
// Whether code (prepared) runs with a locals object of its own when it is given none: not
// with the no-locals flag, and not when none of its instructions can reach one, unless a
// closure keeps them or a debugger may look at them.
inline bool VM_CodeMakesLocals(const CCode* code)
{
    return !(code->m_flags & kCodeFlagNoLocals) &&
           (code->m_buffer->m_usesLocals || (code->m_flags & kCodeFlagKeepLocals) || g_VMUseDebugLoop);
}
// The op index a direct call of code (the fast loop's) starts at, found and kept in the code
// object on first use (preparing it); -1 when its calls take the handler: refused by the
// check, empty, a constructor, or code that makes a locals object.
int32_t VM_FindCallEntry(CCode* code);
// Calls code with the argc values at args (argument 0 first) as a script frame in ctx;
// returns the new stack pointer.
uint8_t* VM_CallScript(CCode* code, int32_t argc, RValue* args, VMExecContext& ctx, KVObjectBase* locals);
// Raises a runtime error from an instruction handler.
[[noreturn]] void VM_Error(VMExecContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Branches count toward the window pump, which runs every 4096 of them, and look at the stop
// request.
extern uint32_t g_VMBranchCount;
void VM_PumpMessages();
inline void VM_CountBranch()
{
    // The new count's low bits are zero exactly when the old ones were all set.
    if ((++g_VMBranchCount & 0xFFF) == 0 || g_VMStopRequested) [[unlikely]]
        VM_PumpMessages();
}

// Whether the check proved a fact (kFact* of code_verifier.h) about the running instruction.
inline bool VM_InstructionHas(const VMExecContext& ctx, uint8_t fact)
{
    return (ctx.buffer->m_facts[ctx.offsetToIndex[ctx.currentPc >> 2]] & fact) != 0;
}

// Handlers: the table by the five slot bits, and the pre-decoded forms.
extern const VMHandler g_VMHandlerTable[32];
uint8_t* VM_CallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* VM_CallScriptDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoConvIntToVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// Control transfer: calls, branches and returns.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// call.v: calls the method value on top of the stack (then a self value, then the arguments).
uint8_t* DoCallMethod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// The cell of a method's "length", made when missing, as a call of the method looks it up.
RValue* VM_MethodLengthCell(KVObjectBase* method);
// The cell of a bound method's "[[BoundArgs]]" (the arguments it puts first), made when
// missing, as a call of the method looks it up.
RValue* VM_MethodBoundArgsCell(KVObjectBase* method);
// With-blocks: pushenv runs the block for each instance of a target (or once for a struct);
// popenv moves to the next one or ends the block.
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// Frees what the with-blocks still open in ctx hold; for an error that leaves ctx.
void VM_FreeWithArrays(const VMExecContext& ctx);
// Raises a runtime error: an instruction that the preparation found broken (an operand
// past the code's end, a branch into the middle of an instruction).
uint8_t* DoMalformed(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// The handler of the end slot (one past the last instruction); the loops stop at it.
uint8_t* VM_EndOfCode(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);

// Built-in debug_get_callstack.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The line of a frame's pc in its code, -1 without a debug table.
int32_t VM_GetLine(CCode* code, int32_t pc);
