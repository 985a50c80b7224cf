// script_exceptions.cpp: see script_exceptions.h.
#include "vm/script_exceptions.h"

#include <cstring>
#include <string>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/object_conversion.h"
#include "value/object_properties.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "vm/abandoned_stack.h"
#include "vm/argument_readers.h"
#include "vm/frames.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

RValue g_ExceptionPending = RValue_MakeUndefined();
bool g_ExceptionPendingFlag = false;

namespace {

inline VMFrame* FrameOf(uint8_t* header)
{
    return reinterpret_cast<VMFrame*>(header);
}

inline VMTryRecord* HeadRecord(uint8_t* header)
{
    return static_cast<VMTryRecord*>(FrameOf(header)->tryHead);
}

inline bool Handles(const VMTryRecord* r)
{
    return r && (r->catchOffset != -1 || r->finallyOffset != -1);
}

// The pending value outlives the frame that threw it when nothing caught it: it is a
// root, and at shutdown it is let go of before the collector frees its object.
void MarkPending()
{
    const RValue& pending = g_ExceptionPending;
    if (RValue_IsCollectable(pending) && pending.obj) GC_PushRoot(pending.obj);
}

void ForgetPending()
{
    RValue_SetUndefined(&g_ExceptionPending);
    g_ExceptionPendingFlag = false;
}

void SetPending(const RValue& value)
{
    RValue_Copy(&g_ExceptionPending, &value);
    g_ExceptionPendingFlag = true;
    if (RValue_IsCollectable(value)) {
        GC_AddRootMarker(MarkPending);
        GC_AddShutdownHook(ForgetPending);
    }
}

// The frame header of ctx that takes an exception, null when none does.
uint8_t* FindHandlerFrame(VMExecContext& ctx)
{
    uint8_t* end = ctx.stackBlock + ctx.stackBlockSize;
    uint8_t* header = ctx.frame;
    for (int32_t depth = ctx.callDepth; header; --depth) {
        if (FrameOf(header)->marker != kFrameMarker) return nullptr;
        if (Handles(HeadRecord(header))) return header;
        if (depth == 0) return nullptr;
        header = VMFrame_CallerHeader(header, end);
    }
    return nullptr;
}

bool IsInstructionStart(const VMExecContext& ctx, int32_t offset)
{
    return offset >= 0 && offset < ctx.codeSize && (offset & 3) == 0 && ctx.offsetToIndex[offset / 4] >= 0;
}

// The text of a string property of obj; "" when it has none.
std::string MemberText(KVObjectBase* obj, const char* name)
{
    RValue v;
    JS_GetProperty(obj, &v, name);
    return RValue_Kind(v) == VALUE_STRING && v.str && v.str->m_text ? v.str->m_text : "";
}

// The text an uncaught value is reported with: its ToString. An error object has no
// prototype and so no "toString": it reads "name: message" instead of losing its message.
bool UncaughtText(const RValue& value, std::string& out)
{
    RValue text = RValue_MakeUndefined();
    bool done = F_JS_ToString(&text, &value) == CALL_DONE && RValue_Kind(text) == VALUE_STRING;
    if (done)
        out = text.str && text.str->m_text ? text.str->m_text : "";
    RValue_Free(&text);
    if (done || RValue_Kind(value) != VALUE_OBJECT || !value.obj || !value.obj->m_className ||
        std::strcmp(value.obj->m_className, "Error") != 0)
        return done;
    out = MemberText(value.obj, "name") + ": " + MemberText(value.obj, "message");
    return true;
}

[[noreturn]] void Unhandled(const RValue& value)
{
    if (Exception_IsStruct(value))
        throw KVVXLException(value);
    std::string text;
    if (UncaughtText(value, text)) {
        std::string callstack;
        if (RValue_Kind(value) == VALUE_OBJECT && value.obj)
            callstack = MemberText(value.obj, "callstack");
        if (!callstack.empty())
            KVError("Unable to find a handler for exception %s\n%s\n", text.c_str(), callstack.c_str());
        else
            KVError("Unable to find a handler for exception %s\n", text.c_str());
    }
    // Errors are suppressed (the game's handler has run): the value still ends the code.
    throw KVVXLException(value);
}

} // namespace

void JS_Throw(const RValue& value)
{
    SetPending(value);
    if (VM_HasTryHandler()) throw KVVXLException(value);
    g_ExceptionPendingFlag = false;
    Unhandled(value);
}

void JS_CreateError(const char* name, RValue* result, int argc, RValue* args)
{
    KVObjectBase* error = KVObject_Alloc(VM_GetDefaultSlotCount(), VALUE_UNSET, OBJECT_KIND_STRUCT);
    error->m_className = "Error";
    error->m_flags = OBJF_EXTENSIBLE;
    // A reused object keeps the hooks of its previous life: set the defaults.
    error->m_getOwnProperty = JS_GetOwnProperty;
    error->m_defineOwnProperty = JS_DefineOwnProperty;
    error->m_deleteProperty = JS_Delete;
    RValue_Free(result);
    *result = RValue_MakeObject(error);
    error->AddString("message", argc > 0 ? KVGetString(args, 0) : "", 0);
    error->AddString("name", name, 0);
    char* callstack = VM_BuildCallStackString();
    error->AddString("callstack", callstack, 0);
    MemoryManager::Free(callstack);

    RValue holder = RValue_MakeUndefined();
    JS_NewObject(&holder);
    holder.obj->AddObject("constructor", error, RVF_CONFIGURABLE | RVF_WRITABLE);
    RValue* cell = error->GetOrAddSlot(0);
    GC_PushOwner(error);
    RValue_Copy(cell, &holder);
    GC_PopOwners(1);
    cell->flags = RVF_CONFIGURABLE | RVF_WRITABLE;
    RValue_Free(&holder);
}

void JS_ThrowReferenceError(const char* message)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, message);
    RValue error = RValue_MakeUndefined();
    JS_CreateError("ReferenceError", &error, 1, &text);
    RValue_Free(&text);
    SetPending(error);
    if (VM_HasTryHandler()) {
        KVVXLException thrown(error);
        RValue_Free(&error);
        throw thrown;
    }
    g_ExceptionPendingFlag = false;
    KVVXLException pending(error);
    RValue_Free(&error);
    Unhandled(pending.m_value);
}

uint8_t* VM_CatchException(VMExecContext& ctx, const KVVXLException& e)
{
    uint8_t* target = FindHandlerFrame(ctx);
    if (!target) return nullptr;
    VMTryRecord* record = HeadRecord(target);
    int32_t offset = record->catchOffset != -1 ? record->catchOffset : record->finallyOffset;
    uint8_t* end = ctx.stackBlock + ctx.stackBlockSize;
    // Pop the frames above the one that holds the record (their try records go with them),
    // and release what the stack holds above the level the try block resumes with.
    VM_UnwindStacks(ctx, target, end - record->stackOffset);
    if (!IsInstructionStart(ctx, offset)) return nullptr;
    SetPending(e.m_value);
    ctx.pc = offset;
    ctx.nextIndex = ctx.offsetToIndex[offset / 4];
    ctx.args = reinterpret_cast<RValue*>(end - record->argsOffset);
    ctx.argc = record->argc;
    g_VMArgs = ctx.args;
    g_VMArgCount = ctx.argc;
    g_VMCurrentContext = &ctx;
    uint8_t* sp = end - record->stackOffset - 16;
    // The stack may sit at any 4-byte boundary: the value goes in through memcpy.
    RValue top = RValue_MakeUndefined();
    RValue_Copy(&top, &e.m_value);
    std::memcpy(sp, &top, sizeof top);
    return sp;
}

void VM_FreeTryRecords(uint8_t* frameHeader)
{
    VMFrame* frame = FrameOf(frameHeader);
    auto* record = static_cast<VMTryRecord*>(frame->tryHead);
    while (record) {
        VMTryRecord* prev = record->prev;
        delete record;
        record = prev;
    }
    frame->tryHead = nullptr;
}

void F_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VMExecContext* ctx = g_VMCurrentContext;
    if (!ctx || !ctx->frame || FrameOf(ctx->frame)->marker != kFrameMarker) {
        KVError("try_hook - no running frame");
        return;
    }
    int32_t catchOffset = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    int32_t finallyOffset = argc > 1 ? RValue_ToInt32(&args[1]) : -1;
    // The load's check followed the try block from this call: its offsets are entry points whose
    // stack it knows. A record from anywhere else could resume code on a stack it never saw.
    if (argc != 2 || !ctx->buffer || !ctx->buffer->IsTrySite(uint32_t(ctx->currentPc), catchOffset, finallyOffset)) {
        KVError("try_hook - the try block's offsets were not checked when the code was loaded");
        return;
    }
    uint8_t* end = ctx->stackBlock + ctx->stackBlockSize;
    auto* record = new VMTryRecord{};
    record->prev = HeadRecord(ctx->frame);
    record->self = ctx->self;
    record->other = ctx->other;
    record->stackOffset = int32_t(end - reinterpret_cast<uint8_t*>(args + argc));
    record->catchOffset = catchOffset;
    record->finallyOffset = finallyOffset;
    record->argc = ctx->argc;
    record->argsOffset = int32_t(end - reinterpret_cast<uint8_t*>(ctx->args));
    FrameOf(ctx->frame)->tryHead = record;
}

void F_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VMExecContext* ctx = g_VMCurrentContext;
    if (!ctx || !ctx->frame) return;
    VMTryRecord* record = HeadRecord(ctx->frame);
    if (!record) return;
    ctx->self = record->self;
    ctx->other = record->other;
    FrameOf(ctx->frame)->tryHead = record->prev;
    delete record;
}

void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_Throw(argc > 0 ? args[0] : RValue_MakeUndefined());
}

void F_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_ExceptionPendingFlag = false;
    RValue_SetUndefined(&g_ExceptionPending);
}

void F_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_ExceptionPendingFlag) return;
    RValue_Copy(&result, &g_ExceptionPending);
    RValue value = RValue_MakeUndefined();
    RValue_Copy(&value, &g_ExceptionPending);
    KVVXLException holder(value);
    RValue_Free(&value);
    JS_Throw(holder.m_value);
}
