// vm_services.h: small services around running script code: VM start-up, typed operand
// loads, calling a method or function value from native code, callability, the script call
// stack, string values from native text, plain structs and methods, asset lookup by name.
// None of them keeps state beyond the breakpoint table and the settings named here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CCode;
class CInstance;
class KVObjectBase;
class VMBuffer;

// Breakpoint records (break_instructions.h edits them); VM_Init frees every entry.
struct SVMBreakpoint
{
    uint32_t savedWord;      // the instruction word the breakpoint word replaced
    uint64_t address;        // of that word in the bytecode; 0xFFFFFFFF: free
    int32_t conditionSize;   // 0 without a condition
    uint8_t* condition;      // compiled condition, owned by the entry; null when unconditional
};
static_assert(sizeof(SVMBreakpoint) == 32);
constexpr int kVMBreakpointCount = 256;
extern SVMBreakpoint g_VMBreakpoints[kVMBreakpointCount];
extern int32_t g_VMBreakpointsUsed;

void VM_Init();
void VM_Shutdown();

// Reads one operand of a data type at `position` into value; returns the position after it.
const uint8_t* VM_LoadOperand(RValue* value, int32_t dataType, const uint8_t* position);

bool RValue_IsCallable(const RValue& value);
// A new unbound method (the caller's to keep or collect) for a built-in id or a script id
// (100000 + index); false, and value untouched, when the id names neither.
bool Method_FromFunctionId(RValue* value, int32_t id);
// Calls a method or function value from native code; returns result.
RValue* Method_Invoke(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* function,
                      RValue** args);

// One position of the script call stack, innermost first.
struct SCallStackEntry
{
    CCode* code;
    const char* name;
    const VMBuffer* lineTable;  // null without debug information
    const char* source;
    int32_t pc;
    bool contextTop;  // the running position of an execution context (not a caller frame)
};
using CallStackVisitor = void (*)(const SCallStackEntry& entry, void* user);
// Walks every execution context from the current one outwards, each from its innermost frame.
void VM_WalkCallStack(CallStackVisitor visit, void* user);
// "name:line\n" per position; "allocated_outside_vm:-1" outside any run. Free with
// MemoryManager::Free.
char* VM_BuildCallStackString();

// String values from native text (a copy; null gives a string without text).
void RValue_SetString(RValue* value, const char* text);
void RValue_InitString(RValue* value, const char* text);
void RValue_SetStringRecord(RValue* value, const RefString* record);

char* KVStrDup(const char* text);
size_t KVStrNLen(const char* text, size_t n);
char* KVItoa(int value, char* buffer, int radix);
void KVDebugConsoleOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The slot count of new structs: the variable chunk's header gives it (2 when 0).
void VM_SetDefaultSlotCount(int32_t count);
int32_t VM_GetDefaultSlotCount();
void Struct_Create(RValue* value);
void ScriptRef_Create(RValue* value);

// Asset lookup by name, answered by the runtime core (-1 when unknown).
using AssetLookupFn = int32_t (*)(const char* name, int32_t* type);
void Asset_SetLookup(AssetLookupFn lookup);
bool Asset_FindIndex(const char* name, RValue* value);
