// builtin_call.h: the call of a built-in by its row, which call.i's handler makes and the
// fast loop lays out in place (no frame of its own around the handler's).
#pragma once

#include <cstdint>

#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/profiler.h"

// Restores the current built-in row and array owner, and pops the collector owner, also
// when the handler raises.
struct SBuiltinScope {
    const BuiltinFunction* savedRow;
    int64_t savedOwner;
    explicit SBuiltinScope(const BuiltinFunction* row) : savedRow(g_CurrentBuiltin), savedOwner(g_CurrentArrayOwner)
    {
        g_CurrentBuiltin = row;
        GC_PushOwner(nullptr);
    }
    ~SBuiltinScope()
    {
        GC_PopOwners(1);
        g_CurrentBuiltin = savedRow;
        g_CurrentArrayOwner = savedOwner;
    }
    SBuiltinScope(const SBuiltinScope&) = delete;
    SBuiltinScope& operator=(const SBuiltinScope&) = delete;
};

// The result into its stack slot; the new stack top. Field by field: the handler may have
// written flags and kind apart, and a wider reload of narrower stores stalls (volatile keeps
// the compiler from joining the reads).
[[gnu::always_inline]] inline uint8_t* VM_PutCallResult(RValue* slot, const RValue& result)
{
    const volatile RValue& written = result;
    const int64_t payload = written.v64;
    const uint32_t flags = written.flags;
    const uint32_t kind = written.kind;
    slot->v64 = payload;
    slot->flags = flags;
    slot->kind = kind;
    return reinterpret_cast<uint8_t*>(slot);
}

// The result replaces the n arguments: it goes in the deepest argument's slot. The
// pre-decoded built-in call also deletes objects that pointer arguments own; the general
// call leaves them alone.
inline uint8_t* VM_StoreCallResult(uint8_t* sp, int32_t argc, const RValue& result, bool deleteOwnedPointers)
{
    auto* args = reinterpret_cast<RValue*>(sp);
    for (int32_t i = 0; i < argc; ++i) {
        if (!deleteOwnedPointers && RValue_Kind(args[i]) == VALUE_PTR)
            continue;
        RValue_Free(&args[i]);
    }
    return VM_PutCallResult(argc > 0 ? &args[argc - 1] : args - 1, result);
}

// The quick form of a built-in (BuiltinQuick) on plain arguments: the stack as the whole call
// would leave it, or null when the handler must run (nothing changed). Plain arguments need
// no release.
[[gnu::always_inline]] inline uint8_t* VM_CallBuiltinQuick(const BuiltinFunction* row, uint8_t* sp,
                                                           int32_t argc)
{
    RValue result = RValue_MakeUndefined();
    if (!row->quick(result, argc, reinterpret_cast<const RValue*>(sp))) return nullptr;
    auto* args = reinterpret_cast<RValue*>(sp);
    return VM_PutCallResult(argc > 0 ? &args[argc - 1] : args - 1, result);
}

// A raising handler leaves the loop, which drops the operand stack without looking at it:
// the arguments (strings the script pushed) and any result are released here.
[[gnu::cold, gnu::noinline]] void VM_ReleaseFailedCall(uint8_t* sp, int32_t argc, RValue* result,
                                                      bool deleteOwnedPointers);

[[gnu::always_inline]] inline uint8_t* VM_CallBuiltinInPlace(const BuiltinFunction* row, uint8_t* sp, int32_t argc,
                                                              VMExecContext& ctx, bool deleteOwnedPointers)
{
    RValue result = RValue_MakeUndefined();
    try {
        SBuiltinScope scope(row);
        CProfilerScope sample(kProfileBuiltin, uint32_t(row - g_BuiltinFunctions));
        row->handler(result, ctx.self, ctx.other, argc, reinterpret_cast<RValue*>(sp));
    } catch (...) {
        VM_ReleaseFailedCall(sp, argc, &result, deleteOwnedPointers);
        throw;
    }
    g_VMCurrentContext = &ctx;
    return VM_StoreCallResult(sp, argc, result, deleteOwnedPointers);
}
