// object_calls.h: the object runtime's plain objects and function objects: new structs on
// the shared "Object" prototype (whose "toString" gives the struct text), function objects
// around built-in handlers, the has-instance test of instanceof, "Arguments" objects, and
// property reads that run accessor getters.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class KVObjectBase;
class CInstance;
class CScriptRef;

// What CScriptRef::m_hasInstance and m_construct hold.
using HasInstanceFn = int (*)(KVObjectBase* function, const RValue* value);
using ConstructFn = void (*)(RValue& result, CInstance* method, CInstance* other, int argc, RValue* args);

// result becomes a new plain struct on the shared "Object" prototype.
void JS_NewObject(RValue* result);
// The shared "Object" prototype, made (and given its "toString") on first use.
KVObjectBase* JS_CreateObjectPrototype();
// A new function object (class "Function") for handler with "length" length.
CScriptRef* JS_CreateBuiltinFunction(void (*handler)(RValue&, CInstance*, CInstance*, int, RValue*),
                                     int length, bool constructor);
// 0: value is no object; 2: the function's slot 0 holds no object; 1 / 0: that object is /
// is not on the value's prototype chain.
int JS_HasInstance(KVObjectBase* function, const RValue* value);
// result becomes an "Arguments" object: "length", the elements, and "callee" unless noCallee.
void JS_CreateArgumentsObject(RValue* result, CScriptRef* method, int argc, RValue* args, bool noCallee);
// JS_GetProperty, with an accessor pair replaced by its getter's result (a copy the caller
// owns).
void JS_Get(KVObjectBase* obj, RValue* result, const char* name);
// The member read by name of the VM: true and a copy in result when the name has an id.
bool JS_GetElement(const RValue* object, const RValue* key, RValue* result);
