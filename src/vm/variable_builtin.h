// variable_builtin.h: the table of built-in variables (engine state that game code reads and
// writes by name): rows of name, getter and setter, with ids in registration order, and the
// value conversions that every setter shares.
// Invariant: at most kMaxBuiltinVariables rows, fixed in place and never removed while the
// game runs, so ids and row addresses stay valid. Ids below the instance-block count are the
// instance variables (x ... drawn_by_sequence), every later id a global one.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// A getter overwrites result's kind and payload (the caller passes a result that holds
// nothing to release); both return true except after a runtime error.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, const RValue* value);

struct BuiltinVariable
{
    char* name; // owned copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    bool writable; // exactly when a setter is present
};

constexpr int32_t kMaxBuiltinVariables = 500;
// Built-in ids stay below this; named variables start at 100000.
constexpr int32_t kBuiltinIdLimit = 10000;

// Empties the table and registers the instance block, then the global block and the rows
// of the os_* and rollback_* registrars.
void Variable_BuiltIn_Init();
void Variable_BuiltIn_InitInstance();
// Takes the instance-block count, then registers the global block.
void Variable_BuiltIn_InitGlobal();
// Appends a row; the 501st and later registrations are refused with an internal-error
// message box and start-up goes on.
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// The id of that exact name, -1 when none.
int32_t Variable_BuiltIn_Find(const char* name);
// The row's name; "<unknown built-in variable>" outside 0 .. count - 1.
const char* Variable_BuiltIn_GetName(int32_t id);
const BuiltinVariable* Variable_BuiltIn_Get(int32_t id);
int32_t Variable_BuiltIn_Count();
// Rows below this id are instance variables (read on every argument access: inline).
extern int32_t g_BuiltInInstanceCount;
inline int32_t Variable_BuiltIn_InstanceCount() { return g_BuiltInInstanceCount; }
// Whether id is an instance built-in (below both the limit and the instance-block count).
// Inline: every read and store of a variable of self or other asks it.
inline bool Variable_BuiltIn_IsInstanceId(int32_t id)
{
    return id >= 0 && id < kBuiltinIdLimit && id < g_BuiltInInstanceCount;
}
// Frees the rows and the global-defined table; the name index is kept.
void Variable_BuiltIn_Free();

// Setter conversions. number: the real payload, else RValue_ToReal (which raises for values
// without a number). rounded: to nearest, halves to even. truncated: toward zero. single: a
// 32-bit float. flag: rounded number of 1 or more. non-zero flag: single, then rounded, not 0.
// above one half: number > 0.5.
double Variable_ToNumber(const RValue* value);
int32_t Variable_ToRounded(const RValue* value);
int32_t Variable_ToTruncated(const RValue* value);
float Variable_ToSingle(const RValue* value);
bool Variable_ToFlag(const RValue* value);
bool Variable_ToNonZeroFlag(const RValue* value);
bool Variable_IsAboveHalf(const RValue* value);
// The single, then rounded (halves to even).
int32_t Variable_ToSingleRounded(const RValue* value);
// An index of an indexed row with `count` elements: outside 0 .. count - 1 (no index
// included) it selects element 0.
inline int32_t Variable_ElementIndex(int32_t arrayIndex, int32_t count)
{
    return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0;
}
// Declares the row functions of a variable: GV_Name and SV_Name, or only GV_Name.
#define LUMENO_BUILTIN_VARIABLE_READ_ONLY(Name)                                                              \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);
#define LUMENO_BUILTIN_VARIABLE(Name)                                                                        \
    LUMENO_BUILTIN_VARIABLE_READ_ONLY(Name)                                                                  \
    bool SV_##Name(CInstance* self, int32_t arrayIndex, const RValue* value);

// Getters' common end: the result becomes the real and the read succeeds.
bool Variable_ReturnReal(RValue* result, double value);
