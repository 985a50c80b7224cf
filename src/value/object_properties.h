// object_properties.h: ECMAScript-style property semantics on top of property storage:
// defining under the enumerable/configurable/writable flags, putting through setters,
// deleting, the put test, and the element objects of "Arguments" objects.
// An object without its own hook uses the nearest hook along its prototype chain, applied
// to the object itself; without any, the defaults here.
#pragma once

#include "value/object.h"
#include "value/rvalue.h"

bool JS_CanPut(KVObjectBase* obj, const char* name);
// Default define hook; value carries the new flags. false: rejected, nothing changed.
bool JS_DefineOwnProperty(KVObjectBase* obj, const char* name, RValue* value, bool throwOnFail);
// Writes value to name: through a setter, or as a data property; a refused strict put raises
// "NoMessage".
void JS_Put(KVObjectBase* obj, const RValue* value, const char* name, bool strict);
// Default delete hook; result becomes a bool value.
bool JS_Delete(KVObjectBase* obj, RValue* result, const char* name, bool strict);
// Get-own hook of "Arguments" objects: digit names address the elements.
void JS_GetOwnArgumentsProperty(KVObjectBase* obj, RValue* result, const char* name);

GetOwnPropertyHook JS_NearestGetOwnHook(KVObjectBase* obj);
DefineOwnPropertyHook JS_NearestDefineHook(KVObjectBase* obj);
DeletePropertyHook JS_NearestDeleteHook(KVObjectBase* obj);
