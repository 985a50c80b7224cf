// script_exceptions.h: script exceptions of the object runtime. A throw (a script's own, or a
// runtime error raised through KVError) travels as a native KVVXLException; the interpreter
// loop of each execution context catches it and, when a frame of that context holds a try
// record, resumes at the record's catch (else finally) offset with the thrown value on top of
// the stack. A context without one lets it go on to the native caller, whose context is the
// next one asked. Try records live in a frame's header (tryHead), newest first.
// Invariant: a frame's try records are freed when the frame is popped or the exception is
// taken by an older frame, so no record outlives its frame.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct VMExecContext;
class CInstance;
class KVVXLException;

// A try block's record (48 bytes, in the frame header's list).
struct VMTryRecord
{
    VMTryRecord* prev;
    CInstance* self;
    CInstance* other;
    // Positions are kept from the stack block's end, like the frame links, so they survive the
    // block growing (which copies the contents to the top end of a bigger block).
    int32_t stackOffset;   // the stack just above try_hook's arguments
    int32_t catchOffset;   // -1 none
    int32_t finallyOffset; // -1 none
    int32_t argc;
    int32_t argsOffset; // the frame's argument area
    int32_t unused;
};
static_assert(sizeof(VMTryRecord) == 48);

// The pending exception (a value thrown and not yet finished by a catch).
extern RValue g_ExceptionPending;
extern bool g_ExceptionPendingFlag;

// Throws value: to the nearest try record, else as the error "Unable to find a handler for
// exception ..." (an exception struct that nothing catches leaves unchanged).
[[noreturn]] void JS_Throw(const RValue& value);
// Throws a new "ReferenceError" error object with message.
[[noreturn]] void JS_ThrowReferenceError(const char* message);
// result becomes a new error object of class "Error" named name; message from args[0].
void JS_CreateError(const char* name, RValue* result, int argc, RValue* args);

// Called by an interpreter loop that caught e: when a frame of ctx holds a try record, pops
// the frames above it, points ctx at the catch (else finally) offset and returns the stack
// pointer with the thrown value on top; null when ctx has no try record (rethrow).
uint8_t* VM_CatchException(VMExecContext& ctx, const KVVXLException& e);
// Frees the try records of a frame header's list (frame popped).
void VM_FreeTryRecords(uint8_t* frameHeader);

// The try built-ins of compiled code.
void F_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Throw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
