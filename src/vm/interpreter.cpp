// interpreter.cpp: execution contexts, the operand stack and its frames, the fast loop, and
// the control-transfer handlers that change frames (script calls, ret, exit, branches).
// Invariant: while a loop runs, ctx.frame, ctx.args and g_VMArgs point into ctx.stackBlock;
// GrowStack (behind VM_EnsureStack) is the only code that moves the block, and it moves all
// three together. The fields derived from the running code (buffer, bytecode, sizes,
// handlers, line table, source, name) always follow ctx.code, so a call or return that
// stays in the same code leaves them as they are.
#include "vm/interpreter.h"
#include "vm/debug_network_interface.h"
#include "vm/profiler.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extension/extension_functions.h"
#include "os/os_dialog.h"
#include "platform/bucket.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/abandoned_stack.h"
#include "vm/argument_readers.h"
#include "vm/break_instructions.h"
#include "vm/builtin_call.h"
#include "vm/fast_loop.h"
#include "vm/frames.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/script.h"
#include "vm/script_exceptions.h"
#include "vm/stack_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

VMExecContext* g_VMCurrentContext = nullptr;
RValue* g_VMArgs = nullptr;
int32_t g_VMArgCount = 0;
SVMCallWatch g_VMCallWatch = {};
int64_t g_VMStackLimit = int64_t(256) << 20;
namespace {
// The debug loop looks for the debugger every this many instructions.
constexpr uint32_t kDebugPollInstructions = 20000;
uint32_t g_DebugInstructionCount = 0;
} // namespace

namespace {

using StackPool = CBucket<kStackBlockSize, 0x100000, 0>;
StackPool* g_StackPool = nullptr;

// Native stack spent by nested VM_ExecuteCode calls (built-ins calling back into script)
// before the run is stopped as a stack overflow; measured from the outermost entry.
constexpr uintptr_t kNativeStackBudget = 4u << 20;
uintptr_t g_NativeStackBase = 0;

// Bytes of every stack block the live contexts hold; never above g_VMStackLimit.
int64_t g_StackBytes = 0;

// The outermost run's pool block stays here when it ends instead of going back, so the next
// one takes it without the pool's lock; every memory figure counts it as one of the pool's
// free blocks. Heap-only builds give every block back, as the sanitizers want.
#if LUMENO_HEAP_ONLY
constexpr bool kKeepStackBlock = false;
#else
constexpr bool kKeepStackBlock = true;
#endif
uint8_t* g_KeptBlock = nullptr;
std::atomic<uint32_t> g_KeptBlocks{0};

inline VMFrame* FrameOf(uint8_t* header) { return reinterpret_cast<VMFrame*>(header); }

inline uint8_t* BlockEnd(const VMExecContext& ctx) { return VMFrame_BlockEnd(ctx); }

inline void WriteUndefined(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

inline int64_t OwnerToken(CInstance* self) { return VMFrame_OwnerToken(self); }

[[noreturn]] void StackOverflow(CCode* code);

// Whether `more` bytes of stack blocks fit under the limit.
bool StackFits(int64_t more)
{
    return g_StackBytes + more <= g_VMStackLimit && g_StackBytes + more <= INT32_MAX;
}

// *pooled tells whether the block is one of the pool's.
uint8_t* TakeBlock(int32_t size, CCode* code, bool* pooled)
{
    if (!StackFits(size))
        StackOverflow(code);
    g_StackBytes += size;
    if (size == kStackBlockSize) {
        *pooled = true;
        if (uint8_t* kept = g_KeptBlock) {
            g_KeptBlock = nullptr;
            g_KeptBlocks.store(0, std::memory_order_relaxed);
            return kept;
        }
        if (void* block = g_StackPool->Alloc(false))
            return static_cast<uint8_t*>(block);
    }
    *pooled = false;
    return static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), "VM_Exec", __LINE__, true));
}

void ReturnBlock(uint8_t* block, int32_t size)
{
    g_StackBytes -= size;
    if (!g_StackPool->FreeBlock(block))
        MemoryManager::Free(block);
}

// Size of a block that holds `needed` bytes: the first block size, grown in 0x4000 steps.
int64_t BlockSizeFor(int64_t needed)
{
    return std::max<int64_t>(kStackBlockSize, (needed + kStackGrowth - 1) / kStackGrowth * kStackGrowth);
}

// Moves the stack into a block with at least `room` free bytes below sp. A deep recursion
// grows the block by half each time (at least 0x4000 bytes), so its copies add up to a few
// times the final size instead of growing with its square.
uint8_t* GrowStack(uint8_t* sp, VMExecContext& ctx, int64_t room)
{
    int64_t used = BlockEnd(ctx) - sp;
    int64_t needed = BlockSizeFor(used + room);
    if (!StackFits(needed - ctx.stackBlockSize))
        StackOverflow(ctx.code);
    // Near the limit the block takes what is left of it at once.
    int64_t left = std::min<int64_t>(g_VMStackLimit, INT32_MAX) - g_StackBytes + ctx.stackBlockSize;
    int64_t size = std::max(needed, std::min(BlockSizeFor(int64_t(ctx.stackBlockSize) * 3 / 2),
                                             left / kStackGrowth * kStackGrowth));
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), "VM_Exec", __LINE__, true));
    g_StackBytes += size;
    std::memcpy(block + size - ctx.stackBlockSize, ctx.stackBlock, size_t(ctx.stackBlockSize));
    ptrdiff_t delta = (block + size) - BlockEnd(ctx);
    bool argsCurrent = g_VMArgs == ctx.args;
    ReturnBlock(ctx.stackBlock, ctx.stackBlockSize);
    ctx.stackBlock = block;
    ctx.stackBlockSize = int32_t(size);
    if (ctx.frame)
        ctx.frame += delta;
    if (ctx.args)
        ctx.args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(ctx.args) + delta);
    if (argsCurrent)
        g_VMArgs = ctx.args;
    return sp + delta;
}

inline uint8_t* EnsureRoom(uint8_t* sp, VMExecContext& ctx, int64_t room)
{
    if (sp - ctx.stackBlock >= room) [[likely]]
        return sp;
    return GrowStack(sp, ctx, room);
}

void SwitchToCode(VMExecContext& ctx, CCode* code)
{
    code->m_buffer->Prepare();
    VMFrame_SwitchToCode(ctx, code);
}

// Points pc and nextIndex at a start offset, or at the end when the offset is no
// instruction of the code.
void SetStartSlow(VMExecContext& ctx, uint32_t start)
{
    if (start != 0)
        g_DebugConsole->Output("Code %s: start offset %u is no instruction\n", ctx.name ? ctx.name : "<unnamed>",
                               start);
    ctx.pc = ctx.codeSize;
    ctx.nextIndex = ctx.offsetToIndex[ctx.codeSize / 4];
}

inline void SetStart(VMExecContext& ctx, uint32_t start)
{
    if (start < uint32_t(ctx.codeSize) && (start & 3) == 0 && ctx.offsetToIndex[start / 4] >= 0) [[likely]] {
        ctx.pc = int32_t(start);
        ctx.nextIndex = ctx.offsetToIndex[start / 4];
        return;
    }
    SetStartSlow(ctx, start);
}

void FreeLocals(KVObjectBase* locals)
{
    if (locals)
        locals->Collect();
}

const char* CodeName(const CCode* code) { return code && code->m_name ? code->m_name : "<unnamed>"; }

[[noreturn]] void StackOverflow(CCode* code)
{
    const char* name = CodeName(code);
    std::fputs("Stack Overflow detected!!! exiting...\n", stdout);
    std::fflush(stdout);
    if (g_DebugAppendOutput)
        g_DebugAppendOutput("Stack Overflow detected!!! exiting...\n");
    if (g_Headless)
        KVError("Stack overflow detected - %s", name);
    OsDialog_ShowMessage("Stack overflow...", name, true);
    std::exit(1);
}

void CheckNativeStack(CCode* code)
{
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (!g_VMCurrentContext) {
        g_NativeStackBase = here;
        return;
    }
    if (g_NativeStackBase > here && g_NativeStackBase - here > kNativeStackBudget)
        StackOverflow(code);
}

// Writes the outermost frame and fills the argument area; the stack starts at ctx.frame.
// *pooled as for TakeBlock.
void EnterOutermost(VMExecContext& ctx, CCode* code, int32_t argc, RValue* args, bool* pooled)
{
    int32_t slots = std::max<int32_t>(int32_t(code->m_args), argc);
    // The area, the 16 bytes above it, the header and the deepest stack the code can reach
    // must fit before anything is copied; a call with more arguments than the first block
    // holds gets a bigger one.
    int64_t size = BlockSizeFor(int64_t(slots) * 16 + 16 + int64_t(sizeof(VMFrame)) + code->m_buffer->MaxStack() +
                                kStackReserve);
    if (size > INT32_MAX)
        StackOverflow(code);
    ctx.stackBlock = TakeBlock(int32_t(size), code, pooled);
    ctx.stackBlockSize = int32_t(size);
    uint8_t* end = ctx.stackBlock + size;
    auto* area = reinterpret_cast<RValue*>(end - 16 - 16 * slots);
    if (argc > 0)
        std::memcpy(area, args, size_t(argc) * 16);
    for (int32_t i = argc; i < slots; ++i)
        WriteUndefined(&area[i]);
    ctx.args = area;
    ctx.argc = argc;

    // Field by field: a memset of the header costs a string store's start-up on every event.
    uint8_t* header = reinterpret_cast<uint8_t*>(area) - sizeof(VMFrame);
    VMFrame* frame = FrameOf(header);
    frame->marker = kFrameMarker;
    frame->callerPc = 0;
    frame->unused8 = 0;
    frame->callerArgc = argc;
    frame->callerFrameOffset = -1;
    frame->callerLocalsOwned = 0;
    frame->unused24 = 0;
    frame->callerNextIndex = 0;
    frame->callerSelf = nullptr;
    frame->callerOther = nullptr;
    frame->callerCode = nullptr;
    frame->callerBuffer = nullptr;
    frame->callerLineTable = nullptr;
    frame->callerSource = nullptr;
    frame->callerName = nullptr;
    frame->tryHead = nullptr;
    frame->callerLocals = nullptr;
    frame->unused104 = 0;
    frame->savedPrototype = nullptr;
    static_assert(sizeof(VMFrame) == 120, "every header field is written above");
    ctx.frame = header;
}

// The fields of a new context that nothing below sets before they are read, the exceptional
// ways out included (the rest follow from the code and the entry). Set one by one: clearing
// the whole context costs a string store's start-up on every event.
inline void ClearContext(VMExecContext& ctx)
{
    static_assert(sizeof(VMExecContext) == 208, "a new context field needs its start value here");
    ctx.next = nullptr;
    ctx.stackBlock = nullptr;
    ctx.localsOwned = 1;
    ctx.locals = nullptr;
    ctx.args = nullptr;
    ctx.argc = 0;
    ctx.frame = nullptr;
    ctx.stackBlockSize = 0;
    ctx.callDepth = 0;
    ctx.currentPc = 0;
    ctx.returned = false;
    ctx.notedStack = 0;
    ctx.notedFrame = 0;
    ctx.notedPc = 0;
}

// Thrown by VM_Error when the error was not raised: stops the running code quietly.
struct SVMStop {};

// Undoes what VM_ExecuteCode set up; runs on the normal and the exceptional way out.
struct SContextScope {
    VMExecContext& ctx;
    RValue* savedArgs;
    int32_t savedArgCount;
    int64_t savedOwner;
    bool done = false;
    uint8_t* pooledBlock = nullptr;  // the pool block the context started with

    void Leave()
    {
        if (done)
            return;
        done = true;
        if (ctx.prev)
            ctx.prev->next = nullptr;
        g_VMCurrentContext = ctx.prev;
        g_VMArgs = savedArgs;
        g_VMArgCount = savedArgCount;
        g_CurrentArrayOwner = savedOwner;
        if (ctx.stackBlock) {
            if (kKeepStackBlock && ctx.stackBlock == pooledBlock && !ctx.prev && !g_KeptBlock) {
                g_StackBytes -= ctx.stackBlockSize;
                g_KeptBlock = ctx.stackBlock;
                g_KeptBlocks.store(1, std::memory_order_relaxed);
            } else {
                ReturnBlock(ctx.stackBlock, ctx.stackBlockSize);
            }
            ctx.stackBlock = nullptr;
        }
        if (!ctx.localsOwned) {
            FreeLocals(ctx.locals);
            ctx.locals = nullptr;
            ctx.localsOwned = 1;
        }
    }
    ~SContextScope() { Leave(); }
};

// Unwinds frames pushed above the outermost one when an error leaves the loop, so the
// arguments and locals they own, and the values left on the stack, are released.
void UnwindFrames(VMExecContext& ctx)
{
    VM_UnwindStacks(ctx, nullptr, nullptr);
    VM_FreeWithArrays(ctx);
}

// The area holds the caller's values without references of its own, and a store into it
// released the caller's value: it goes back over the caller's array on every way out, an
// error's too, or the caller would release that value again.
inline void ReturnArguments(const VMExecContext& ctx, const CCode* code, int32_t argc, RValue* args)
{
    if (argc > 0)
        std::memcpy(args, ctx.args, size_t(argc) * 16);
    // Slots past the given arguments have no place to go back to: release what the script
    // stored there.
    for (int32_t i = argc; i < int32_t(code->m_args); ++i)
        RValue_Free(&ctx.args[i]);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void VM_Error(VMExecContext& ctx, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorRaised = true;
    if (g_ErrorsSuppressed) {
        // The game's unhandled-exception handler has run: the code just stops here, and
        // VM_ExecuteCode returns as if it had ended.
        ctx.pc = ctx.codeSize;
        throw SVMStop{};
    }
    Error_Report(text, false, false);
    std::exit(-1);  // the error was shown instead of raised (no variable tables yet)
}

uint8_t* VM_EnsureStack(uint8_t* sp, VMExecContext& ctx) { return EnsureRoom(sp, ctx, kStackReserve); }

uint8_t* VM_EnsureStackRoom(uint8_t* sp, VMExecContext& ctx, int64_t bytes)
{
    return EnsureRoom(sp, ctx, bytes + kStackReserve);
}

void VM_ExecuteCode(CCode* code, CInstance* self, CInstance* other, RValue* result, KVObjectBase* locals,
                    int32_t argc, RValue* args, int)
{
    if (!g_StackPool) {
        g_StackPool = new StackPool();
        MemoryManager::SetInterpreterStackPool(g_StackPool);
        MemoryManager::SetInterpreterKeptBlocks(&g_KeptBlocks);
    }
    if (!code || !code->m_buffer || code->m_buffer->m_size == 0)
        return;  // empty code does nothing
    if (g_VMStopRequested) [[unlikely]]
        VM_Abandon();
    code->m_buffer->Prepare();
    if (!code->m_buffer->m_verified) {
        KVError("Code %s is malformed: %s", CodeName(code), code->m_buffer->Refusal());
        return;  // errors are suppressed: the code does not run
    }
    if (g_VMTrace)
        g_DebugConsole->Output("script = %s\n", code->m_name ? code->m_name : "");
    CheckNativeStack(code);
    if (argc < 0 || (argc > 0 && !args))
        argc = 0;

    if (!g_VMCurrentContext)
        VM_ForgetSlotReferences();  // none of them is on any stack any more
    CProfilerScope sample(kProfileCode, uint32_t(code->m_index));
    VMExecContext ctx;
    ClearContext(ctx);
    // Linked first, so that a stack overflow while the block is taken leaves the current
    // context as it was.
    ctx.prev = g_VMCurrentContext;
    SContextScope scope{ctx, g_VMArgs, g_VMArgCount, g_CurrentArrayOwner};
    bool pooled = false;
    EnterOutermost(ctx, code, argc, args, &pooled);
    if (pooled)
        scope.pooledBlock = ctx.stackBlock;
    g_VMArgs = ctx.args;
    g_VMArgCount = argc;
    g_CurrentArrayOwner = OwnerToken(self);

    ctx.self = self;
    ctx.other = other;
    VMFrame_SwitchToCode(ctx, code);  // prepared above
    SetStart(ctx, code->m_start);
    if (ctx.prev)
        ctx.prev->next = &ctx;
    g_VMCurrentContext = &ctx;

    if (locals || !VM_CodeMakesLocals(code)) {
        ctx.locals = locals;
        ctx.localsOwned = 1;
    } else {
        ctx.locals = VM_CreateLocals(int32_t(code->m_locals));
        ctx.localsOwned = 0;
    }

    try {
        if (g_VMUseDebugLoop)
            VM_RunDebug(ctx, result, false);
        else
            VM_RunFast(ctx, result);
    } catch (const SVMStop&) {
        UnwindFrames(ctx);
    } catch (...) {
        // An error leaves through here: pop the script frames so their arguments are
        // released, then the scope unlinks this context before the exception moves on.
        UnwindFrames(ctx);
        ReturnArguments(ctx, code, argc, args);
        scope.Leave();
        throw;
    }
    ReturnArguments(ctx, code, argc, args);
    scope.Leave();
}

namespace {

// The outermost code's value, when it left one on the stack, becomes the caller's result: the
// value ret left, or the one on top where the code ran off its end, when the check proved that
// every way there leaves a value on top.
void TakeResult(uint8_t* sp, const VMExecContext& ctx, RValue* result)
{
    if (!ctx.returned && !ctx.buffer->EndsWithValue())
        return;
    if (sp + 16 <= ctx.frame && result) {
        RValue_Free(result);
        std::memcpy(result, sp, 16);
    }
}

} // namespace

void VM_RunFast(VMExecContext& ctx, RValue* result)
{
    uint8_t* sp = ctx.frame;
    int32_t entryArgCount = g_VMArgCount;
    for (;;) {
        try {
            sp = VM_RunOps(ctx, sp);
            break;
        } catch (const KVVXLException& e) {
            // A script exception: resume at a try block of this context, else it goes on out.
            VMFrame_RefreshCode(ctx);
            uint8_t* resumed = VM_CatchException(ctx, e);
            if (!resumed)
                throw;
            sp = resumed;
        } catch (...) {
            // What handles it may read the running code's fields.
            VMFrame_RefreshCode(ctx);
            throw;
        }
    }
    g_VMArgCount = entryArgCount;
    TakeResult(sp, ctx, result);
}

void VM_RunDebug(VMExecContext& ctx, RValue* result, bool freeLocals)
{
    uint8_t* sp = ctx.frame;
    int32_t entryArgCount = g_VMArgCount;
    for (;;) {
        try {
            while (ctx.pc < ctx.codeSize) {
                int32_t pc = ctx.pc;
                if (++g_DebugInstructionCount >= kDebugPollInstructions) [[unlikely]] {
                    g_DebugInstructionCount = 0;
                    Debug_Poll();
                }
                if (g_Debugger.stepKind >= 0) [[unlikely]]
                    Debug_StepCheck(ctx, pc);
                int32_t index = ctx.offsetToIndex[pc / 4];
                ctx.currentPc = pc;
                ctx.nextIndex = index + 1;
                const uint8_t* at = ctx.bytecode + pc;
                uint32_t word = VMStack_Load<uint32_t>(at);
                ctx.pc = pc + int32_t(VMWord_Length(word));
                // Words are decoded afresh, so breakpoints written into the bytecode take
                // effect; what the preparation found broken stays broken.
                VMHandler handler = index < 0 || ctx.handlers[index] == &DoMalformed
                                        ? &DoMalformed
                                        : g_VMHandlerTable[VMWord_Slot(word)];
                VM_NoteInstruction(ctx, sp);
                sp = handler(word, sp, at + 4, ctx);
            }
        } catch (const KVVXLException& e) {
            uint8_t* resumed = VM_CatchException(ctx, e);
            if (!resumed)
                throw;
            sp = resumed;
            continue;
        }
        if (ctx.callDepth == 0)
            break;
        sp = VMFrame_ReturnFromCodeEnd(ctx);
    }
    g_VMArgCount = entryArgCount;
    TakeResult(sp, ctx, result);
    if (freeLocals && !ctx.localsOwned) {
        FreeLocals(ctx.locals);
        ctx.locals = nullptr;
        ctx.localsOwned = 1;
    }
}

uint8_t* VM_PopFrame(uint8_t*, VMExecContext& ctx) { return VMFrame_Pop(ctx); }

namespace {

// A call that does not enter code: no script, empty code, code the check refused, or a stop
// request. The arguments are released; empty code leaves undefined in their place.
uint8_t* CallScriptSlow(CCode* code, int32_t argc, RValue* args, VMExecContext& ctx)
{
    for (int32_t i = 0; i < argc; ++i)
        RValue_Free(&args[i]);
    if (g_VMStopRequested)
        VM_Abandon();
    if (!code)
        VM_Error(ctx, "call to non-existent script\n");
    if (code->m_buffer && code->m_buffer->m_size != 0)
        VM_Error(ctx, "Code %s is malformed: %s", CodeName(code), code->m_buffer->Refusal());
    RValue* slot = argc > 0 ? &args[argc - 1] : args - 1;
    WriteUndefined(slot);
    return reinterpret_cast<uint8_t*>(slot);
}

// Grows the block for a call; a stack overflow releases the arguments first.
RValue* GrowForCall(RValue* args, int32_t argc, int64_t room, VMExecContext& ctx)
{
    ptrdiff_t argsFromEnd = BlockEnd(ctx) - reinterpret_cast<uint8_t*>(args);
    try {
        GrowStack(reinterpret_cast<uint8_t*>(args), ctx, room);
    } catch (...) {
        for (int32_t i = 0; i < argc; ++i)
            RValue_SetUndefined(&args[i]);
        throw;
    }
    return reinterpret_cast<RValue*>(BlockEnd(ctx) - argsFromEnd);
}

// The body of VM_CallScript, also laid out inline in the pre-decoded script call.
[[gnu::always_inline]] inline uint8_t* CallScript(CCode* code, int32_t argc, RValue* args, VMExecContext& ctx,
                                                  KVObjectBase* locals)
{
    VMBuffer* buffer = code ? code->m_buffer : nullptr;
    if (buffer && buffer->m_size != 0)
        buffer->Prepare();
    if (!buffer || buffer->m_size == 0 || !buffer->m_verified || g_VMStopRequested) [[unlikely]]
        return CallScriptSlow(code, argc, args, ctx);
    if (g_VMTrace)
        g_DebugConsole->Output("script call = %s\n", code->m_name ? code->m_name : "");
    if (g_ProfilerSampling) [[unlikely]]
        CProfiler::Push(kProfileCode, uint32_t(code->m_index));

    // Room for the padding, the header and the deepest stack the callee reaches: its
    // instructions then never check.
    int32_t slots = std::max<int32_t>(argc, int32_t(code->m_args));
    int64_t room = int64_t(slots - argc) * 16 + int64_t(sizeof(VMFrame)) + buffer->MaxStack() + kStackReserve;
    if (reinterpret_cast<uint8_t*>(args) - ctx.stackBlock < room) [[unlikely]]
        args = GrowForCall(args, argc, room, ctx);
    if (slots > argc) {
        RValue* moved = args - (slots - argc);
        std::memmove(moved, args, size_t(argc) * 16);
        for (int32_t i = argc; i < slots; ++i)
            WriteUndefined(&moved[i]);
        args = moved;
    }

    uint8_t* header = reinterpret_cast<uint8_t*>(args) - sizeof(VMFrame);
    CInstance* self = ctx.self;
    VMFrame_Write(header, ctx, ctx.pc, ctx.nextIndex, (code->m_flags & kCodeFlagConstructor) != 0);
    if ((code->m_flags & kCodeFlagConstructor) && self) [[unlikely]]
        reinterpret_cast<KVObjectBase*>(self)->m_prototype = code->GetStatic();

    if (code != ctx.code)
        SwitchToCode(ctx, code);
    ctx.frame = header;
    ctx.args = args;
    ctx.argc = slots;
    SetStart(ctx, code->m_start);
    g_VMArgs = args;
    g_VMArgCount = slots;
    g_CurrentArrayOwner = OwnerToken(ctx.self);

    if (code->m_flags & kCodeFlagNoLocals) {
        ctx.locals = nullptr;
        ctx.localsOwned = 1;
    } else if (locals || !VM_CodeMakesLocals(code)) {
        ctx.locals = locals;
        ctx.localsOwned = 1;
    } else {
        ctx.locals = VM_CreateLocals(int32_t(code->m_locals));
        ctx.localsOwned = 0;
    }
    ++ctx.callDepth;
    return header;
}

} // namespace

int32_t VM_FindCallEntry(CCode* code)
{
    VMBuffer* buffer = code->m_buffer;
    if (!buffer || buffer->m_size == 0)
        return -1;
    buffer->Prepare();
    if (!buffer->m_ops || !buffer->m_verified || (code->m_flags & kCodeFlagConstructor))
        return -1;
    // Whether it makes a locals object, the debug loop aside (the callers look at that).
    if (!(code->m_flags & kCodeFlagNoLocals) && (buffer->m_usesLocals || (code->m_flags & kCodeFlagKeepLocals)))
        return -1;
    uint32_t start = code->m_start;
    if (start >= buffer->m_size || (start & 3) != 0 || buffer->m_offsetToIndex[start / 4] < 0)
        return -1;
    code->m_entryRoom = uint32_t(sizeof(VMFrame)) + buffer->MaxStack() + uint32_t(kStackReserve);
    code->m_entryIndex = buffer->m_offsetToIndex[start / 4];
    return code->m_entryIndex;
}

uint8_t* VM_CallScript(CCode* code, int32_t argc, RValue* args, VMExecContext& ctx, KVObjectBase* locals)
{
    return CallScript(code, argc, args, ctx, locals);
}

// ---------------------------------------------------------------------------------------------
// Calls, returns and branches

namespace {

uint8_t* CallBuiltinRow(const BuiltinFunction* row, uint8_t* sp, int32_t argc, VMExecContext& ctx,
                        bool deleteOwnedPointers)
{
    return VM_CallBuiltinInPlace(row, sp, argc, ctx, deleteOwnedPointers);
}

uint8_t* CallScriptId(int32_t id, uint8_t* sp, int32_t argc, VMExecContext& ctx)
{
    auto* args = reinterpret_cast<RValue*>(sp);
    if (id == kCallScriptFromArg0) {
        if (argc < 1)
            VM_Error(ctx, "call to non-existent script\n");
        id = KVGetInt32(args, 0);
        // Argument 0 stays behind the call's arguments; the frame header covers its slot.
        RValue_SetUndefined(&args[0]);
        ++args;
        --argc;
    }
    CScript* script = Script_Get(id - kScriptIdBase);
    return VM_CallScript(script ? script->GetCode() : nullptr, argc, args, ctx, nullptr);
}

} // namespace

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    if (VMWord_Type1(word) == VMT_Variable)
        return DoCallMethod(word, sp, operand, ctx);
    if (VMWord_Type1(word) != VMT_Int32 || !VMWord_HasOperand(word))
        VM_Error(ctx, "DoCall :: Execution Engine type error");
    int32_t id = int32_t(VMStack_Load<uint32_t>(operand));
    int32_t argc = int32_t(word & 0xFFFF);
    if (id >= 0 && id < kScriptIdBase) {
        const BuiltinFunction* row = Function_GetRow(id);
        if (!row)
            VM_Error(ctx, "call to non-existent function %d", id);
        return CallBuiltinRow(row, sp, argc, ctx, false);
    }
    if (id >= kExtensionIdBase) { // extension function index 0 is id 500000
        RValue result = RValue_MakeUndefined();
        if (!Extension_CallFunction(ctx.self, ctx.other, id - kExtensionIdBase, argc,
                                    reinterpret_cast<RValue*>(sp), &result)) {
            VM_StoreCallResult(sp, argc, result, false);  // releases the arguments
            VM_Error(ctx, "call to non-existent function %d", id);
        }
        g_VMCurrentContext = &ctx;
        return VM_StoreCallResult(sp, argc, result, false);
    }
    return CallScriptId(id, sp, argc, ctx);
}

uint32_t g_VMBranchCount = 0;

void VM_PumpMessages()
{
    if (g_VMStopRequested)
        VM_Abandon();
    Platform_ProcessMessages();
}

void VM_Abandon() { throw SVMAbandon{}; }

namespace {

inline void Branch(uint32_t word, VMExecContext& ctx)
{
    ctx.pc = ctx.currentPc + VMWord_BranchOffset(word) * 4;
    ctx.nextIndex = ctx.offsetToIndex[ctx.pc / 4];
}

} // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    VM_CountBranch();
    Branch(word, ctx);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    VM_CountBranch();
    int32_t value;
    std::memcpy(&value, sp, 4);
    if (value != 0)
        Branch(word, ctx);
    return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    VM_CountBranch();
    int32_t value;
    std::memcpy(&value, sp, 4);
    if (value == 0)
        Branch(word, ctx);
    return sp + 4;
}

namespace {

void EndOutermost(VMExecContext& ctx)
{
    ctx.pc = ctx.codeSize;
    ctx.nextIndex = ctx.offsetToIndex[ctx.codeSize / 4];
}

// The returned value as a 16-byte value: typed slots become values of their kind.
RValue TakeReturnValue(uint32_t type, const uint8_t* sp)
{
    RValue v = RValue_MakeUndefined();
    switch (type) {
    case VMT_Variable:
        std::memcpy(&v, sp, 16);
        break;
    case VMT_Real:
        std::memcpy(&v.real, sp, 8);
        v.kind = VALUE_REAL;
        break;
    case VMT_Float: {
        float f;
        std::memcpy(&f, sp, 4);
        v.real = f;
        v.kind = VALUE_REAL;
        break;
    }
    case VMT_Int32: {
        int32_t i;
        std::memcpy(&i, sp, 4);
        v = RValue_MakeInt32(i);
        break;
    }
    case VMT_Int64:
        std::memcpy(&v.v64, sp, 8);
        v.kind = VALUE_INT64;
        break;
    case VMT_Bool: {
        int32_t b;
        std::memcpy(&b, sp, 4);
        v = RValue_MakeBool(b != 0);
        break;
    }
    case VMT_String:
        std::memcpy(&v.str, sp, 8);
        v.kind = VALUE_STRING;
        break;
    default:
        break;
    }
    return v;
}

} // namespace

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    uint32_t type = VMWord_Type1(word);
    if (ctx.callDepth == 0) {
        // The value stays on top as the code's result, as a whole value whatever its type.
        if (type != VMT_Variable) {
            RValue value = TakeReturnValue(type, sp);
            sp += int32_t(VM_ValueSlotSize(type)) - 16;
            std::memcpy(sp, &value, 16);
        }
        ctx.returned = true;
        EndOutermost(ctx);
        return sp;
    }
    if (type == VMT_Variable) [[likely]] {
        SVMFrameValue value = VMFrame_LoadValue(sp);
        uint8_t* top = VMFrame_Pop(ctx) - 16;
        VMFrame_StoreValue(top, value);
        return top;
    }
    RValue value = TakeReturnValue(type, sp);
    uint8_t* top = VMFrame_Pop(ctx) - 16;
    std::memcpy(top, &value, 16);
    return top;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (ctx.callDepth == 0) {
        // No result: whatever the code left on its stack is not a value to hand back.
        EndOutermost(ctx);
        return ctx.frame;
    }
    uint8_t* top = VM_PopFrame(sp, ctx) - 16;
    WriteUndefined(reinterpret_cast<RValue*>(top));
    return top;
}

void VM_ReleaseFailedCall(uint8_t* sp, int32_t argc, RValue* result, bool deleteOwnedPointers)
{
    RValue_Free(result);
    VM_StoreCallResult(sp, argc, RValue_MakeUndefined(), deleteOwnedPointers);
}

uint8_t* VM_CallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    const BuiltinFunction* row = &g_BuiltinFunctions[VMStack_Load<uint32_t>(operand)];
    return CallBuiltinRow(row, sp, int32_t(word & 0xFFFF), ctx, true);
}

uint8_t* VM_CallScriptDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    CScript* script = Script_Get(int32_t(VMStack_Load<uint32_t>(operand)) - kScriptIdBase);
    return CallScript(script ? script->GetCode() : nullptr, int32_t(word & 0xFFFF), reinterpret_cast<RValue*>(sp), ctx,
                      nullptr);
}

uint8_t* VM_EndOfCode(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext&) { return sp; }

uint8_t* DoMalformed(uint32_t word, uint8_t*, const uint8_t*, VMExecContext& ctx)
{
    VM_Error(ctx, "Malformed instruction %08x at %d in %s", word, ctx.currentPc, ctx.name ? ctx.name : "<unnamed>");
}

// ---------------------------------------------------------------------------------------------
// Call stack

int32_t VM_GetLine(CCode* code, int32_t pc)
{
    if (!code || !code->m_debugTable)
        return -1;
    return DebugInfo_GetLine(DebugInfo_FindEntry(code->m_debugTable, pc), code->m_source);
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t maxDepth = 100;
    if (argc > 0) {
        const RValue& a = args[0];
        uint32_t kind = RValue_Kind(a);
        maxDepth = kind == VALUE_INT32 ? a.v32 : kind == VALUE_INT64 ? int32_t(a.v64) : int32_t(a.real);
    }
    int32_t total = 0;
    for (VMExecContext* c = g_VMCurrentContext; c; c = c->prev)
        total += c->callDepth + 1;
    int32_t count = std::min(total, maxDepth) + 1;
    if (count < 0)
        count = 0;  // a maximum depth below -1 gives the empty array, as -1 does
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(count);
    int32_t i = 0;
    char text[1024];
    for (VMExecContext* c = g_VMCurrentContext; c && i < count - 1; c = c->prev) {
        CCode* code = c->code;
        int32_t pc = c->currentPc;
        uint8_t* header = c->frame;
        uint8_t* end = c->stackBlock + c->stackBlockSize;
        for (int32_t depth = c->callDepth; depth >= 0 && i < count - 1; --depth) {
            const char* name = code && code->m_name ? code->m_name : "<unknown>";
            if (code && code->m_debugTable)
                std::snprintf(text, sizeof text, "%s:%d", name, VM_GetLine(code, pc));
            else
                std::snprintf(text, sizeof text, "%s", name);
            RValue* element = array->Element(i++);
            element->str = RefString_Create(text);
            element->flags = 0;
            element->kind = VALUE_STRING;
            if (!header)
                break;
            SVMFrameCaller caller = VMFrame_Caller(header, end);
            code = caller.code;
            pc = caller.pc;
            header = VMFrame_CallerHeader(header, end);
        }
    }
    if (count > 0)
        *array->Element(count - 1) = RValue_MakeReal(0.0);
    RValue_Free(&result);
    result = RValue_MakeArray(array);
}
