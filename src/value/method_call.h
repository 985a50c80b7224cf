// method_call.h: calling a method value (a CScriptRef held in an object value).
// Built-in methods run now; methods whose body is compiled code need the interpreter
// and report failure (status 1) until the object runtime's calls arrive.
#pragma once

#include "value/rvalue.h"

class KVObjectBase;

// Status of object-runtime calls: passed up unchanged by every caller.
enum EObjectCallStatus : int
{
    CALL_DONE = 0,
    CALL_FAILED = 1,
    CALL_EXCEPTION = 2
};

bool Method_IsCallable(const KVObjectBase* obj);
// Calls the method in `method` with self as self and other; result may be null.
int Method_Call(KVObjectBase* self, RValue* result, const RValue& method, int argc, RValue* args);
