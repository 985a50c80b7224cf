// function_table.cpp: registration and lookup of built-in functions.
#include "vm/function_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "extension/extension_functions.h"
#include "value/object.h"
#include "vm/instructions.h"
#include "vm/script.h"
#include "vm/vm_error.h"

// Keeps the built-ins in one heap array with a count and a capacity beside it. Registration
// appends at the count, so a row's index is its id. Finding a name scans the rows in order after
// scripts and extension functions have been tried, so either of those hides a built-in of the same
// name. Finding a row by id is a single bounds check.
static_assert(std::is_same_v<BuiltinHandler, TRoutine>, "one handler form for built-ins and methods");

BuiltinFunction* g_BuiltinFunctions = nullptr;
const BuiltinFunction* g_CurrentBuiltin = nullptr;

namespace {

int32_t g_FunctionCount = 0;
int32_t g_FunctionCapacity = 0;

constexpr int32_t kFunctionGrowth = 500;

} // namespace

void Function_Add(const char* name, BuiltinHandler handler, int32_t argc, int32_t)
{
    // Full, also on the first call, when both numbers are 0: capacity goes 0, 500, 1000. The rows
    // move to a new array, so a row pointer taken before this dangles, while ids stay right.
    if (g_FunctionCount == g_FunctionCapacity) {
        int32_t capacity = g_FunctionCapacity + kFunctionGrowth;
        auto* rows = new BuiltinFunction[size_t(capacity)];
        std::copy_n(g_BuiltinFunctions, g_FunctionCount, rows);
        delete[] g_BuiltinFunctions;
        g_BuiltinFunctions = rows;
        g_FunctionCapacity = capacity;
    }
    g_BuiltinFunctions[g_FunctionCount++] = {name, handler, argc};
}

void Function_AddQuick(const char* name, BuiltinHandler handler, BuiltinQuick quick, int32_t argc)
{
    Function_Add(name, handler, argc);
    // Patches the row just appended. It must follow Function_Add, which may have replaced the
    // array.
    g_BuiltinFunctions[g_FunctionCount - 1].quick = quick;
}

int32_t Function_Replace(const char* name, BuiltinHandler handler)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < g_FunctionCount; ++i) {
        // Function_Find also stops at the first match, so with duplicate names the row changed
        // here is the one a built-in lookup gives.
        if (std::strcmp(g_BuiltinFunctions[i].name, name) == 0) {
            g_BuiltinFunctions[i].handler = handler;
            g_BuiltinFunctions[i].quick = nullptr;
            return i;
        }
    }
    return -1;
}

bool Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (!name || !*name)
        return false;
    int32_t script = Script_Find(name);
    if (script >= 0) {
        *id = kScriptIdBase + script;
        return true;
    }
    int32_t extension = Extension_FindFunction(name);
    if (extension >= 0) {
        *id = kExtensionIdBase + extension;
        return true;
    }
    for (int32_t i = 0; i < g_FunctionCount; ++i) {
        if (std::strcmp(g_BuiltinFunctions[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

void Function_GetInfo(int32_t id, const char** name, BuiltinHandler* handler, int32_t* argc)
{
    const BuiltinFunction* row = Function_GetRow(id);
    // An unknown id leaves all three outputs untouched, so the caller must set them beforehand.
    if (!row)
        return;
    *name = row->name;
    *handler = row->handler;
    *argc = row->argc;
}

const char* Function_GetName(const BuiltinFunction* row) { return row ? row->name : "Unknown Function"; }

const BuiltinFunction* Function_GetRow(int32_t id)
{
    // The unsigned compare covers both ends: -1 becomes 4294967295 and fails like any id past the
    // count.
    return uint32_t(id) < uint32_t(g_FunctionCount) ? &g_BuiltinFunctions[id] : nullptr;
}

int32_t Function_Count() { return g_FunctionCount; }

void Function_CheckInstanceContext(CInstance* self)
{
    auto* object = reinterpret_cast<KVObjectBase*>(self);
    if (!object || object->m_objectKind != OBJECT_KIND_INSTANCE)
        KVError("%s() must be called in an instance context", Function_GetName(g_CurrentBuiltin));
}

void Function_FreeTable()
{
    delete[] g_BuiltinFunctions;
    g_BuiltinFunctions = nullptr;
    // Count and capacity must drop to 0 with the pointer: a capacity left at 500 would let the
    // next Function_Add skip the allocation and write through null.
    g_FunctionCount = 0;
    g_FunctionCapacity = 0;
}
