// method_builtins.h: method values made from script and function indices (method,
// method_get_index, method_get_self), the shared method prototype, and the weak-reference
// built-ins. Registered by Math_RegisterBuiltins.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class KVObjectBase;

// The script id (100000 + index) or built-in index of a method's function; -1 when neither.
int32_t Method_GetScriptIndex(KVObjectBase* method);
// The prototype every method shares: class "[[Method]]" with a "toString" member; made and
// pinned on the first call.
KVObjectBase* Method_GetPrototype();
// Unpins and forgets the cached unbound methods and the shared prototype (the next use makes
// a new one). Due whenever the script table is freed: cached methods point at its code.
void Method_Free();

// Built-in handlers: (result, self, other, argument count, arguments).
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MethodGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MethodGetSelf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefAlive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefAnyAlive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
