// variable_ids.cpp: the shared name list, its hash and the old-layout list.
#include "vm/variable_ids.h"

#include <cstring>
#include <vector>

#include "vm/variable_builtin.h"

#include "platform/hash_map.h"
#include "value/object.h"
#include "vm/variable_builtin.h"

namespace {

// Gives game variable names their numbers: kVariableIdBase plus the position at which a name was
// appended to its list. Names of the new layout go into g_Names and a text hash, those of the old
// layout into g_OldNames, which is searched in order. Names found in the built-in table keep their
// built-in ids and are not appended. Variable_GetName goes back from id to text through the list
// that g_NewLayout selects, and Variable_InitTables starts everything over.
struct SNameList {
    std::vector<char*> names;  // owned copies

    void Clear()
    {
        for (char* name : names)
            delete[] name;
        names.clear();
    }
    int32_t Append(const char* name)
    {
        size_t length = std::strlen(name);
        char* copy = new char[length + 1];
        std::memcpy(copy, name, length + 1);
        names.push_back(copy);
        return int32_t(names.size()) - 1;
    }
};

// Never destroyed: names stay readable until the process ends.
SNameList& g_Names = *new SNameList();
SNameList& g_OldNames = *new SNameList();
// Set by whichever find-or-add function ran last, or by Variable_SetNewLayout. The same id can
// stand for different names in the two lists, so it must match where the ids came from.
bool g_NewLayout = true;

// Extra names registered with Variable_AddName (owned copies).
SNameList& g_ExtraNames = *new SNameList();

// Text -> id over the owned copies above; compared by text, so two names never share an id
// through a hash collision.
using NameHashMap = CHashMap<const char*, int32_t, SHashString>;
NameHashMap& NameHash()
{
    static auto* hash = new NameHashMap(8);
    return *hash;
}

int32_t HashedId(const char* name)
{
    int32_t* id = NameHash().Find(name);
    return id ? *id : -1;
}

// Names that joined the hash since the start: a name found missing stays missing until this
// changes.
uint32_t g_NamesJoined = 0;

int32_t AddNew(const char* name)
{
    ++g_NamesJoined;
    int32_t position = g_Names.Append(name);
    int32_t id = kVariableIdBase + position;
    // The key is the list's own copy, so the caller's string may go away. When the vector grows it
    // moves only the pointers, and the text stays in place.
    NameHash().Insert(g_Names.names[size_t(position)], id);
    return id;
}

} // namespace

namespace {
uint32_t g_TablesGeneration = 1;
} // namespace

uint32_t Variable_TablesGeneration() { return g_TablesGeneration; }

void Variable_InitTables(int32_t globalCapacity, int32_t nameCapacity)
{
    ++g_TablesGeneration;
    // The hash keys point into the name lists, so the hash is emptied before the names are
    // deleted.
    NameHash().Init(8);
    g_Names.Clear();
    g_OldNames.Clear();
    g_ExtraNames.Clear();
    g_NewLayout = true;
    g_Names.names.reserve(size_t(nameCapacity > 0 ? nameCapacity : 0));
    g_OldNames.names.reserve(size_t(globalCapacity > 0 ? globalCapacity : 0));
}

int32_t Variable_FindOrAddLoaded(const char* name)
{
    if (!name)
        return -1;
    g_NewLayout = true;
    int32_t id = HashedId(name);
    if (id >= 0)
        return id;
    id = Variable_BuiltIn_Find(name);
    if (id >= 0)
        return id;
    return AddNew(name);
}

int32_t Variable_FindOrAdd(const char* name) { return Variable_FindOrAddLoaded(name); }

int32_t Variable_FindOrAddOld(const char* name)
{
    if (!name)
        return -1;
    g_NewLayout = false;  // the old VARI reader fills the old list; names come from it
    int32_t id = Variable_BuiltIn_Find(name);
    if (id >= 0)
        return id;
    for (size_t i = 0; i < g_OldNames.names.size(); ++i) {
        if (std::strcmp(g_OldNames.names[i], name) == 0)
            return kVariableIdBase + int32_t(i);
    }
    return kVariableIdBase + g_OldNames.Append(name);
}

int32_t Variable_Find(const char* name) { return name ? HashedId(name) : -1; }

int32_t Variable_FindCached(const char* name, SNameIdCache* cache)
{
    // A found id holds for the whole generation. A cached -1 holds only while no name has joined:
    // stored at count 5, it is looked up again at count 6.
    if (cache->generation == g_TablesGeneration && (cache->id >= 0 || cache->joined == g_NamesJoined))
        return cache->id;
    int32_t id = Variable_Find(name);
    *cache = {g_TablesGeneration, id, g_NamesJoined};
    return id;
}

int32_t Variable_FindForInstance(KVObjectBase*, const char* name) { return Variable_Find(name); }

int32_t Variable_FindForScope(const char* name, int32_t scope)
{
    int32_t id = Variable_BuiltIn_Find(name);
    if (id >= 0)
        return id;
    // Built-ins were already found for any scope; other names are looked up only in these four,
    // and a miss adds nothing.
    if (scope == 0 || scope == 1 || scope == 2 || scope == 4)
        return Variable_Find(name);
    return -1;
}

// The caller chooses the id. Variable_GetName does not search these extra names, so the entry
// serves only the way from text to id.
void Variable_AddName(const char* name, int32_t id)
{
    if (name) {
        ++g_NamesJoined;
        int32_t position = g_ExtraNames.Append(name);
        NameHash().Insert(g_ExtraNames.names[size_t(position)], id);
    }
}

const char* Variable_GetName(int32_t id)
{
    if (id < kVariableIdBase) return Variable_BuiltIn_GetName(id);
    if (id < kVariableIdBase)
        return Variable_BuiltIn_GetName(id);
    size_t position = size_t(id - kVariableIdBase);
    const SNameList& list = g_NewLayout ? g_Names : g_OldNames;
    return position < list.names.size() ? list.names[position] : "<unknown variable>";
}

int32_t Variable_NameSlotCount()
{
    const SNameList& list = g_NewLayout ? g_Names : g_OldNames;
    return int32_t(list.names.size());
}

void Variable_SetNewLayout(bool newLayout) { g_NewLayout = newLayout; }

KVObjectBase* VM_CreateLocals(int32_t slotCount)
{
    KVObjectBase* locals = KVObject_Alloc(slotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    locals->m_className = "Locals";
    return locals;
}
