// method_call.h: calling a method value (a CScriptRef held in an object value) and the
// getter and setter halves of accessor pairs. One routine decides between compiled code,
// which the interpreter runs, and a built-in or native handler.
// Script errors inside the callee leave as KVVXLException (the interpreter's try handling
// catches them), so a call that returns has finished; CALL_EXCEPTION is kept for callers
// that pass a status up.
#pragma once

#include "value/rvalue.h"

class KVObjectBase;
class CScriptRef;

// Status of object-runtime calls: passed up unchanged by every caller.
enum EObjectCallStatus : int
{
    CALL_DONE = 0,
    CALL_FAILED = 1,
    CALL_EXCEPTION = 2
};

bool Method_IsCallable(const KVObjectBase* obj);
// Calls the method in `method` with self as self and other; result may be null. A value
// that holds no method gives CALL_FAILED and nothing runs.
int Method_Call(KVObjectBase* self, RValue* result, const RValue& method, int argc, RValue* args);
int Method_CallWithOther(KVObjectBase* self, KVObjectBase* other, RValue* result, const RValue& method,
                         int argc, RValue* args);
// A bound self replaces self; a method shorter in arguments than its "length" gets the rest
// as undefined.
int Method_CallScriptRef(KVObjectBase* self, KVObjectBase* other, RValue* result, CScriptRef* method,
                         int argc, RValue* args);

// accessor: an object value holding an accessor pair (object kind 2). An unset getter half
// gives undefined; an unset setter half does nothing.
void Accessor_CallGetter(KVObjectBase* self, RValue* result, const RValue& accessor);
void Accessor_CallSetter(KVObjectBase* self, const RValue& value, const RValue& accessor);
