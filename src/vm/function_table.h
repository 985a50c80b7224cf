// function_table.h: the table of built-in functions that game code calls by id, and lookup
// of a name across the three id spaces (built-ins from 0, scripts from 100000, extension
// functions from 500000).
// Invariant: rows are only appended, never removed or reordered while the game runs, so an
// id (and a row pointer) taken once stays valid; the table grows only during registration.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A built-in's quick form, tried by the fast loop when every argument is plain (nothing
// counted, owned or followed by the collector) and the profiler is not sampling. It does the
// whole call only when it can do it without raising, running code, allocating anything the
// collector tracks or reading the instances, and then writes a plain result and returns
// true; otherwise it changes nothing and returns false, and the handler runs.
using BuiltinQuick = bool (*)(RValue& result, int argc, const RValue* args);

struct BuiltinFunction {
    const char* name;  // the registrar's own string; not copied
    BuiltinHandler handler;
    int32_t argc;      // as registered, -1 for any number; not enforced by the call
    BuiltinQuick quick = nullptr; // null: every call goes to the handler
};

// Appends a row; the fourth argument is accepted and ignored.
void Function_Add(const char* name, BuiltinHandler handler, int32_t argc, int32_t unused = 0);
// Function_Add with a quick form beside the handler.
void Function_AddQuick(const char* name, BuiltinHandler handler, BuiltinQuick quick, int32_t argc);
// Swaps the handler of the first row with that exact name (its quick form is dropped: it
// would answer for the old handler); its row index, -1 when unknown.
int32_t Function_Replace(const char* name, BuiltinHandler handler);
// Script (100000 + index), else extension function (500000 + index), else built-in row.
// id is -1 on failure; an empty or null name fails.
bool Function_Find(const char* name, int32_t* id);
void Function_GetInfo(int32_t id, const char** name, BuiltinHandler* handler, int32_t* argc);
const char* Function_GetName(const BuiltinFunction* row);
// The row of a built-in id, null outside 0 .. count - 1.
const BuiltinFunction* Function_GetRow(int32_t id);
int32_t Function_Count();
// Raises "%s() must be called in an instance context" when self is no instance.
void Function_CheckInstanceContext(CInstance* self);
void Function_FreeTable();

// Rows of the table, indexed by id; valid for ids below Function_Count().
extern BuiltinFunction* g_BuiltinFunctions;
// The row of the handler that is running, for the argument readers' messages; null otherwise.
extern const BuiltinFunction* g_CurrentBuiltin;
