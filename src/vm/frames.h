// frames.h: the header a script call writes below its arguments and the return that reads
// it back, shared by the interpreter's call and return handlers and the fast loop's own.
// Invariant: the call writes only what its return and the readers of the call stack
// (exception unwinding, debug_get_callstack, the call-stack text, the debugger) cannot
// rebuild, and every reader goes through VMFrame_Caller or VMFrame_CallerHeader, so all of
// them see the same frames whichever loop made them: the fields that follow from the
// caller's code come from callerCode, and the caller's arguments lie directly above the
// caller's own header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "value/object.h"
#include "value/ref_array.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/profiler.h"
#include "vm/script_exceptions.h"

inline uint8_t* VMFrame_BlockEnd(const VMExecContext& ctx)
{
    return ctx.stackBlock + ctx.stackBlockSize;
}

inline int64_t VMFrame_OwnerToken(CInstance* self)
{
    return int64_t(reinterpret_cast<intptr_t>(self));
}

// Makes code (prepared) the running code: every field derived from it follows.
[[gnu::always_inline]] inline void VMFrame_SwitchToCode(VMExecContext& ctx, CCode* code)
{
    ctx.codeFieldsStale = false;
    VMBuffer* buffer = code->m_buffer;
    ctx.code = code;
    ctx.buffer = buffer;
    ctx.bytecode = buffer->m_code;
    ctx.codeSize = int32_t(buffer->m_size);
    ctx.handlers = buffer->m_handlers;
    ctx.offsetToIndex = buffer->m_offsetToIndex;
    ctx.cellCaches = buffer->m_cellCaches;
    ctx.ops = buffer->m_ops;
    ctx.lineTable = code->m_debugTable;
    ctx.sourceText = code->m_source;
    ctx.name = code->m_name;
}

// The fast loop's switch to code (prepared): only what its own ops read. A call and its
// return then cost a few stores; the rest follows in VMFrame_RefreshCode when needed.
[[gnu::always_inline]] inline void VMFrame_EnterCode(VMExecContext& ctx, CCode* code)
{
    VMBuffer* buffer = code->m_buffer;
    ctx.code = code;
    ctx.ops = buffer->m_ops;
    ctx.cellCaches = buffer->m_cellCaches;
    ctx.codeFieldsStale = true;
}

[[gnu::noinline]] inline void VMFrame_RefreshCodeSlow(VMExecContext& ctx)
{
    VMFrame_SwitchToCode(ctx, ctx.code);
}

// Brings every field that follows from the running code up to date: before a handler, an
// out-of-line call or anything else that may read the context runs.
[[gnu::always_inline]] inline void VMFrame_RefreshCode(VMExecContext& ctx)
{
    if (ctx.codeFieldsStale) [[unlikely]]
        VMFrame_RefreshCodeSlow(ctx);
}

// What a header tells of the caller its frame returns to.
struct SVMFrameCaller {
    CCode* code;          // null: the outermost frame, which has no caller
    int32_t pc;
    CInstance* self;
    CInstance* other;
    KVObjectBase* locals;
    int32_t argc;
    RValue* args;         // the caller's argument area
};

// The caller's own header, null when it had none. Headers sit at any 4-byte boundary: the
// readers copy fields out.
inline uint8_t* VMFrame_CallerHeader(const uint8_t* header, uint8_t* end)
{
    int32_t offset;
    std::memcpy(&offset, header + offsetof(VMFrame, callerFrameOffset), sizeof offset);
    return offset == -1 ? nullptr : end - offset;
}

inline SVMFrameCaller VMFrame_Caller(const uint8_t* header, uint8_t* end)
{
    VMFrame frame;
    std::memcpy(&frame, header, sizeof frame);
    uint8_t* callerHeader = frame.callerFrameOffset == -1 ? nullptr : end - frame.callerFrameOffset;
    return {frame.callerCode,  frame.callerPc,     frame.callerSelf,
            frame.callerOther, frame.callerLocals, frame.callerArgc,
            callerHeader ? reinterpret_cast<RValue*>(callerHeader + sizeof(VMFrame)) : nullptr};
}

// Writes the header of a call at `header` (directly below its argument area): the caller's
// state, returning to returnPc, whose op index is returnIndex. What follows from the caller's
// code (its buffer, line table, source and name), where its arguments lie and the unused
// fields stay unwritten. The prototype link is saved only for a constructor, whose return
// alone restores it.
[[gnu::always_inline]] inline void VMFrame_Write(uint8_t* header, const VMExecContext& ctx, int32_t returnPc,
                                                 int32_t returnIndex, bool constructor)
{
    uint8_t* end = VMFrame_BlockEnd(ctx);
    auto* frame = reinterpret_cast<VMFrame*>(header);
    CInstance* self = ctx.self;
    frame->marker = kFrameMarker;
    frame->callerPc = returnPc;
    frame->callerNextIndex = returnIndex;
    frame->callerArgc = ctx.argc;
    frame->callerFrameOffset = int32_t(end - ctx.frame);  // a running context always has a frame
    frame->callerLocalsOwned = ctx.localsOwned;
    frame->callerSelf = self;
    frame->callerOther = ctx.other;
    frame->callerCode = ctx.code;
    frame->tryHead = nullptr;
    frame->callerLocals = ctx.locals;
    if (constructor) [[unlikely]]
        frame->savedPrototype = self ? reinterpret_cast<KVObjectBase*>(self)->m_prototype : nullptr;
}

// A 16-byte stack value read field by field, as the stores that made it wrote it (a whole
// read of narrower stores waits for them to retire), to be written back whole with
// VMFrame_StoreValue, as later copies read it. Volatile keeps the compiler from joining the
// reads.
struct SVMFrameValue {
    int64_t payload;
    uint64_t flagsKind;
};

inline SVMFrameValue VMFrame_LoadValue(const uint8_t* at)
{
    const auto* fields = reinterpret_cast<const volatile RValue*>(at);
    const int64_t payload = fields->v64;
    const uint32_t flags = fields->flags;
    const uint32_t kind = fields->kind;
    return {payload, uint64_t(flags) | uint64_t(kind) << 32};
}

inline void VMFrame_StoreValue(uint8_t* at, SVMFrameValue value)
{
    using Whole = int64_t __attribute__((vector_size(16)));
    const Whole whole = {value.payload, int64_t(value.flagsKind)};
    std::memcpy(at, &whole, sizeof whole);
}

[[gnu::noinline, gnu::cold]] inline void VMFrame_ReleaseArgsSlow(RValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i)
        RValue_Free(&args[i]);
}

// Releases a finished call's arguments, released only: the slots lie below the caller's
// stack from then on, and nothing reads them before a push writes them again. One or two
// arguments that own nothing (most calls) are told so by two kind tests, without a loop.
[[gnu::always_inline]] inline void VMFrame_ReleaseArgs(RValue* args, int32_t argc)
{
    if (argc <= 0)
        return;
    if (argc <= 2) [[likely]] {
        if (!((kReleaseCheckKinds >> (args[0].kind & 31)) & 1) &&
            !((kReleaseCheckKinds >> (args[argc - 1].kind & 31)) & 1)) [[likely]]
            return;
    }
    VMFrame_ReleaseArgsSlow(args, argc);
}

// Restores the caller from the running frame's header: callDepth - 1, the finished call's
// try records, prototype link and locals object go, its arguments are released. Returns the
// first byte above the finished frame's argument area (header + 120 for the outermost frame).
// The fast loop's return (kLazy), of a frame with a caller and no try records, switches to
// another code as its calls do (VMFrame_EnterCode).
template <bool kLazy = false> [[gnu::always_inline]] inline uint8_t* VMFrame_Pop(VMExecContext& ctx)
{
    uint8_t* header = ctx.frame;
    auto* frame = reinterpret_cast<VMFrame*>(header);
    --ctx.callDepth;
    if (g_ProfilerSampling) [[unlikely]]
        CProfiler::Pop();
    if (!kLazy && frame->tryHead) [[unlikely]]
        VM_FreeTryRecords(header);
    CCode* code = frame->callerCode;
    if (!kLazy && !code)
        return header + sizeof(VMFrame);

    int32_t finishedArgc = ctx.argc;
    auto* finishedArgs = reinterpret_cast<RValue*>(header + sizeof(VMFrame));  // directly above its header
    if ((ctx.code->m_flags & kCodeFlagConstructor) && ctx.self)
        reinterpret_cast<KVObjectBase*>(ctx.self)->m_prototype = frame->savedPrototype;
    if (!ctx.localsOwned && ctx.locals)
        ctx.locals->Collect();

    // The header is read whole before the context is written: the two may alias as far as
    // the compiler knows, and reading first keeps every field a single load.
    uint8_t* end = VMFrame_BlockEnd(ctx);
    CInstance* self = frame->callerSelf;
    CInstance* other = frame->callerOther;
    int32_t pc = frame->callerPc;
    int32_t nextIndex = frame->callerNextIndex;
    uint8_t* callerHeader = end - frame->callerFrameOffset;  // only the outermost frame has none above it
    KVObjectBase* locals = frame->callerLocals;
    int32_t localsOwned = frame->callerLocalsOwned;
    auto* args = reinterpret_cast<RValue*>(callerHeader + sizeof(VMFrame));
    int32_t argc = frame->callerArgc;

    // A script returning to a caller running the same code (recursion) finds every field
    // derived from the code already in place: only another code is switched back to. The
    // fast loop's caller ran its prepared ops up to the call, so only the handler prepares.
    if (code != ctx.code) {
        if constexpr (kLazy) {
            VMFrame_EnterCode(ctx, code);
        } else {
            code->m_buffer->Prepare();
            VMFrame_SwitchToCode(ctx, code);
        }
    }
    ctx.self = self;
    ctx.other = other;
    ctx.pc = pc;
    ctx.frame = callerHeader;
    ctx.locals = locals;
    ctx.localsOwned = localsOwned;
    ctx.nextIndex = nextIndex;

    VMFrame_ReleaseArgs(finishedArgs, finishedArgc);
    ctx.args = args;
    ctx.argc = argc;
    g_VMArgs = args;
    g_VMArgCount = argc;
    g_CurrentArrayOwner = VMFrame_OwnerToken(self);
    return header + sizeof(VMFrame) + 16 * size_t(finishedArgc);
}

// A called script ran off its end: pop its frame; it returns the real 0. (Out of line: the
// loops that call it stay small.) kLazy as for VMFrame_Pop.
template <bool kLazy = false> [[gnu::noinline]] inline uint8_t* VMFrame_ReturnFromCodeEnd(VMExecContext& ctx)
{
    auto* value = reinterpret_cast<RValue*>(VMFrame_Pop<kLazy>(ctx) - 16);
    value->real = 0.0;
    value->kind = VALUE_REAL;
    return reinterpret_cast<uint8_t*>(value);
}
