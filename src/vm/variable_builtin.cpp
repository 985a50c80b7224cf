// variable_builtin.cpp: rows and name index of the built-in variable table.
#include "vm/variable_builtin.h"

#include <cstring>

#include "platform/console.h"
#include "platform/hash_map.h"

namespace {

BuiltinVariable g_Rows[kMaxBuiltinVariables];
int32_t g_RowCount = 0;

// Name -> id over the rows' own name copies.
using NameIndexMap = CHashMap<const char*, int32_t, SHashString>;
NameIndexMap& NameIndex()
{
    static auto* index = new NameIndexMap(8);
    return *index;
}

} // namespace

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_RowCount == kMaxBuiltinVariables) {
        g_DebugConsole->Output("INTERNAL ERROR: Adding too many variables\n");
        return;
    }
    BuiltinVariable& row = g_Rows[g_RowCount];
    delete[] row.name;
    size_t length = std::strlen(name);
    row.name = new char[length + 1];
    std::memcpy(row.name, name, length + 1);
    row.getter = getter;
    row.setter = setter;
    row.writable = setter != nullptr;
    NameIndex().Insert(row.name, g_RowCount);
    ++g_RowCount;
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    if (!name)
        return -1;
    int32_t* id = NameIndex().Find(name);
    return id ? *id : -1;
}

const char* Variable_BuiltIn_GetName(int32_t id)
{
    if (id < 0 || id >= g_RowCount)
        return "<unknown built-in variable>";
    return g_Rows[id].name;
}

const BuiltinVariable* Variable_BuiltIn_Get(int32_t id)
{
    return id >= 0 && id < g_RowCount ? &g_Rows[id] : nullptr;
}

int32_t Variable_BuiltIn_Count() { return g_RowCount; }

void Variable_BuiltIn_Free()
{
    // The index keys are the rows' names: it goes with them.
    NameIndex().Init(8);
    for (BuiltinVariable& row : g_Rows) {
        delete[] row.name;
        row = {};
    }
    g_RowCount = 0;
}
