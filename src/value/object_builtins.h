// object_builtins.h: the built-ins through which compiled code reaches the object runtime
// (literals, new, typeof, instanceof, delete, try and catch, self/other/global objects) and
// the plain printing and failing entries, registered by ScriptObjects_RegisterBuiltins.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void ScriptObjects_RegisterBuiltins();
// The first instance a with-target designates (self, other, all, an object index or an id).
CInstance* Instance_FindByTarget(CInstance* self, CInstance* other, int32_t target);

#define LUMENO_BUILTIN(name)                                                                                 \
    void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
LUMENO_BUILTIN(F_NewVXLObject);
LUMENO_BUILTIN(F_NewVXLArray);
LUMENO_BUILTIN(F_TypeOf);
LUMENO_BUILTIN(F_New);
LUMENO_BUILTIN(F_Delete);
LUMENO_BUILTIN(F_ExceptionUnhandledHandler);
LUMENO_BUILTIN(F_InstanceOf);
LUMENO_BUILTIN(F_NewObject);
LUMENO_BUILTIN(F_NewProperty);
LUMENO_BUILTIN(F_CopyStatic);
#undef LUMENO_BUILTIN
