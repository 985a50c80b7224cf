// variable_ids.h: the ids that compiled code uses for variable names. Built-in variables keep
// their row in the built-in variable table (below 100000); every other name (instance,
// struct member or global) gets 100000 plus its position in one shared name list.
// Invariant: a name, once given an id, keeps it for the whole run, whatever object uses it;
// the list and its hash only grow until the next Variable_InitTables.
#pragma once

#include <cstdint>

class KVObjectBase;

constexpr int32_t kVariableIdBase = 100000;

// Empties both name lists and the name hash; reserves the given capacities.
void Variable_InitTables(int32_t globalCapacity, int32_t nameCapacity);
// Changes whenever Variable_InitTables starts the tables again: an id looked up by name stays
// valid while the generation does (names only ever join the tables in between).
uint32_t Variable_TablesGeneration();
// Variable_Find with the id remembered for the running name table; that a name has no id
// yet is remembered until a name joins the table.
struct SNameIdCache
{
    uint32_t generation = 0;
    int32_t id = -1;
    uint32_t joined = 0;  // names that had joined the table when id was found missing
};
int32_t Variable_FindCached(const char* name, SNameIdCache* cache);
// VARI reader (new layout): the hashed id, else the built-in id, else a new id.
int32_t Variable_FindOrAddLoaded(const char* name);
// Object model: as above, for names met at run time.
int32_t Variable_FindOrAdd(const char* name);
// VARI reader (old layout): the built-in id, else the position in the old list (appended).
int32_t Variable_FindOrAddOld(const char* name);
// The hashed id, -1 when absent.
int32_t Variable_Find(const char* name);
int32_t Variable_FindForInstance(KVObjectBase* instance, const char* name);
// Built-in id, else for scopes 0, 1, 2 and 4 the hashed id; -1 otherwise.
int32_t Variable_FindForScope(const char* name, int32_t scope);
// Registers an extra name with a given id in the hash.
void Variable_AddName(const char* name, int32_t id);
// The name of an id; "<unknown variable>" for ids past the list.
const char* Variable_GetName(int32_t id);
// Slots of the name list that Variable_GetName reads (ids 100000 on).
int32_t Variable_NameSlotCount();
// Selects the list that names of ids come from (bytecode version 15 and later: the new one).
// The VARI readers select it themselves: the old one through Variable_FindOrAddOld.
void Variable_SetNewLayout(bool newLayout);
// A new "Locals" object with the given initial slot count.
KVObjectBase* VM_CreateLocals(int32_t slotCount);
