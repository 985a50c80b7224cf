// variable_builtin.h: the table of built-in variables (engine state that game code reads and
// writes by name): rows of name, getter and setter, with ids in registration order.
// Invariant: at most kMaxBuiltinVariables rows, fixed in place and never removed while the
// game runs, so ids and row addresses stay valid.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name;  // owned copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    bool writable;  // exactly when a setter is present
};

constexpr int32_t kMaxBuiltinVariables = 500;

// Appends a row; the 501st and later registrations are refused with an internal-error line.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// The id of that exact name, -1 when none.
int32_t Variable_BuiltIn_Find(const char* name);
// The row's name; "<unknown built-in variable>" outside 0 .. count - 1.
const char* Variable_BuiltIn_GetName(int32_t id);
const BuiltinVariable* Variable_BuiltIn_Get(int32_t id);
int32_t Variable_BuiltIn_Count();
void Variable_BuiltIn_Free();
