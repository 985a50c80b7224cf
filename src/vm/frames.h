// frames.h: the header a script call writes below its arguments and the return that reads
// it back, shared by the interpreter's call and return handlers and the fast loop's own.
// Invariant: every field of VMFrame a reader uses is written by the call and read back by the
// return or by the readers of the call stack (exception unwinding, debug_get_callstack, the
// error report, the debugger), so all of them see the same frames whichever loop made them;
// the fields that follow from the caller's code are read through callerCode.
#pragma once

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

// Writes the header of a call at `header` (directly below its argument area): the caller's
// state, returning to returnPc, whose op index is returnIndex. What follows from the caller's
// code (its buffer, line table, source and name) and the unused field stay unwritten: readers
// take them from callerCode. The prototype link is saved only for a constructor, whose return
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
    frame->callerFrameWord = ctx.frameWord;
    frame->callerArgc = ctx.argc;
    frame->callerFrameOffset = int32_t(end - ctx.frame);  // a running context always has a frame
    frame->callerLocalsOwned = ctx.localsOwned;
    frame->callerArgsOffset = int32_t(end - reinterpret_cast<uint8_t*>(ctx.args));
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

// Restores the caller from the running frame's header: callDepth - 1, the finished call's
// try records, prototype link and locals object go, its arguments are released. Returns the
// first byte above the finished frame's argument area (header + 120 for the outermost frame).
[[gnu::always_inline]] inline uint8_t* VMFrame_Pop(VMExecContext& ctx)
{
    uint8_t* header = ctx.frame;
    auto* frame = reinterpret_cast<VMFrame*>(header);
    --ctx.callDepth;
    if (g_ProfilerSampling) [[unlikely]]
        CProfiler::Pop();
    if (frame->tryHead) [[unlikely]]
        VM_FreeTryRecords(header);
    CCode* code = frame->callerCode;
    if (!code)
        return header + sizeof(VMFrame);

    int32_t finishedArgc = ctx.argc;
    RValue* finishedArgs = ctx.args;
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
    int32_t frameWord = frame->callerFrameWord;
    int32_t frameOffset = frame->callerFrameOffset;
    KVObjectBase* locals = frame->callerLocals;
    int32_t localsOwned = frame->callerLocalsOwned;
    auto* args = reinterpret_cast<RValue*>(end - frame->callerArgsOffset);
    int32_t argc = frame->callerArgc;

    // A script returning to a caller running the same code (recursion) finds every field
    // derived from the code already in place: only another code is switched back to.
    if (code != ctx.code) {
        code->m_buffer->Prepare();
        VMFrame_SwitchToCode(ctx, code);
    }
    ctx.self = self;
    ctx.other = other;
    ctx.pc = pc;
    ctx.frameWord = frameWord;
    ctx.frame = end - frameOffset;  // only the outermost frame has none above it
    ctx.locals = locals;
    ctx.localsOwned = localsOwned;
    ctx.nextIndex = nextIndex;

    for (int32_t i = 0; i < finishedArgc; ++i)
        RValue_SetUndefined(&finishedArgs[i]);
    ctx.args = args;
    ctx.argc = argc;
    g_VMArgs = args;
    g_VMArgCount = argc;
    g_CurrentArrayOwner = VMFrame_OwnerToken(self);
    return header + sizeof(VMFrame) + 16 * size_t(finishedArgc);
}

// A called script ran off its end: pop its frame; it returns the real 0. (Out of line: the
// loops that call it stay small.)
[[gnu::noinline]] inline uint8_t* VMFrame_ReturnFromCodeEnd(VMExecContext& ctx)
{
    auto* value = reinterpret_cast<RValue*>(VMFrame_Pop(ctx) - 16);
    value->real = 0.0;
    value->kind = VALUE_REAL;
    return reinterpret_cast<uint8_t*>(value);
}
