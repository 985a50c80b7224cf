// script_builtins.cpp: see script_builtins.h.
#include "runtime/script_builtins.h"

#include <algorithm>
#include <vector>

#include "value/held_value.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kScriptIdBase = 100000;

// Puts a global back however the scope ends (errors raised through it included).
template <class T> struct SRestore
{
    T& variable;
    T saved;
    SRestore(T& v, T value) : variable(v), saved(v) { variable = value; }
    ~SRestore() { variable = saved; }
};

// Calls the built-in row or the script of `id` with argc values at args; false when the id
// names neither. A script sees argc as its argument_count, and the caller's comes back.
bool CallById(int32_t id, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (id >= 0 && id < kScriptIdBase) {
        const BuiltinFunction* row = Function_GetRow(id);
        if (row == nullptr) return false;
        SRestore<const BuiltinFunction*> running(g_CurrentBuiltin, row);
        row->handler(result, self, other, argc, args);
        return true;
    }
    if (id < kScriptIdBase || !Script_Exists(id - kScriptIdBase)) return false;
    SRestore<int32_t> count(g_VMArgCount, argc);
    SHeldValue returned;
    Script_Call(id, self, other, argc, &returned.value, args);
    RValue_Free(&result);
    result = returned.value;
    returned.value = RValue_MakeUndefined(); // handed over
    return true;
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(argc >= 1 && Script_Exists(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        RValue_SetString(&result, "<undefined>");
        return;
    }
    const RValue& value = args[0];
    if (RValue_Kind(value) == VALUE_OBJECT && Method_IsCallable(value.obj)) {
        // Compiled game code has no native script functions to look a name up by.
        const char* name = static_cast<const CScriptRef*>(value.obj)->m_name;
        if (name != nullptr) RValue_SetString(&result, name);
        return;
    }
    const int32_t id = KVGetInt32(args, 0);
    if (id < 0) {
        RValue_SetString(&result, "<undefined>");
    } else if (id < kScriptIdBase) {
        const BuiltinFunction* row = Function_GetRow(id);
        RValue_SetString(&result, row != nullptr ? Function_GetName(row) : "<unknown>");
    } else {
        RValue_SetString(&result, Script_GetName(id));
    }
}

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Without an id there is nothing to call (and no argument to read it from).
    if (argc < 1 || !CallById(KVGetInt32(args, 0), result, self, other, argc - 1, args + 1))
        KVError("Trying to execute non-existing script.");
}

void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const bool isArray = argc >= 2 && RValue_Kind(args[1]) == VALUE_ARRAY;
    RefDynamicArrayOfRValue* array = isArray ? args[1].arr : nullptr;
    const int32_t candidates = array != nullptr ? array->m_length : 0;
    int32_t offset = 0;
    if (argc >= 3) {
        offset = KVGetInt32(args, 2);
        if (offset < 0 || offset > candidates)
            KVError("array base offset %d is out of range 0..%d", offset, candidates);
    }
    int32_t count = candidates - offset;
    // A negative count passes no arguments rather than a negative count.
    if (argc >= 4) count = std::clamp(KVGetInt32(args, 3), 0, count);
    if (!isArray) KVError("script_execute_ext : argument 2 is not an array");
    const int32_t id = argc >= 1 ? KVGetInt32(args, 0) : -1;

    // The copies go however the call ends.
    struct SBlock
    {
        std::vector<RValue> values;
        ~SBlock()
        {
            for (RValue& v : values)
                RValue_Free(&v);
        }
    } block{std::vector<RValue>(size_t(count), RValue_MakeUndefined())};
    for (int32_t i = 0; i < count; ++i)
        RValue_Copy(&block.values[size_t(i)], array->Element(offset + i));
    const bool called = CallById(id, result, self, other, count, block.values.data());
    if (!called) KVError("Trying to execute non-existing script.");
}

} // namespace

void Script_RegisterExecutionBuiltins()
{
    Function_Add("script_exists", F_ScriptExists, 1);
    Function_Add("script_get_name", F_ScriptGetName, 1);
    Function_Add("script_execute", F_ScriptExecute, -1);
    Function_Add("script_execute_ext", F_ScriptExecuteExt, -1);
}
