// variable_builtins.cpp: see variable_builtins.h.
// A name is a built-in variable's id when the built-in table has it, else the id of the
// shared name table. Built-in instance variables go through their getters and setters on
// instances; global built-in variables through theirs on the global object; everything else
// is a slot of the target. A slot that holds no value at all (unset) is a removed variable:
// it counts as absent for every test, list and count here.
#include "runtime/variable_builtins.h"

#include "room/instance.h"
#include "room/with_iterator.h"
#include "value/gc.h"
#include "value/held_value.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cstring>

namespace {

bool IsGlobalBuiltin(int32_t id)
{
    return id >= Variable_BuiltIn_InstanceCount() && id < Variable_BuiltIn_Count();
}

// The id of a name for reading: the built-in's, else the name table's; -1 when neither.
int32_t FindId(KVObjectBase* object, const char* name)
{
    const int32_t builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : Variable_FindForInstance(object, name);
}

// The value of variable `id` of `object` into *result; false when there is none.
bool ReadVariable(KVObjectBase* object, int32_t id, RValue* result)
{
    bool read;
    if (object == Variable_GetGlobalObject() && IsGlobalBuiltin(id))
        read = Variable_BuiltIn_Get(id)->getter(nullptr, kWholeValueIndex, result);
    else
        read = Variable_GetValue(object, id, kWholeValueIndex, result, false, false);
    return read && !RValue_IsUnset(*result);
}

void WriteGlobalBuiltin(int32_t id, const RValue* value)
{
    const BuiltinVariable* row = Variable_BuiltIn_Get(id);
    if (!row->writable) {
        KVError("unable to set built in variable %s\n", row->name);
        return;
    }
    row->setter(nullptr, kWholeValueIndex, value);
}

// An object value is the target itself; a number is resolved like a with-target, and its
// first instance is the target. Null when there is none.
KVObjectBase* FindTarget(RValue* args, CInstance* self, CInstance* other)
{
    if (RValue_Kind(args[0]) == VALUE_OBJECT) return args[0].obj;
    WithIterator it;
    WithIterator::Begin(&it, KVGetInt32(args, 0), self, other, false);
    return WithIterator::Current(&it);
}

// Whether the object has the variable: an instance through Variable_GetValue, any other
// object by an own or inherited slot that holds a value.
bool HasVariable(KVObjectBase* object, const char* name)
{
    const int32_t id = FindId(object, name);
    if (id < 0) return false;
    if (Instance_IsInstance(object)) {
        SHeldValue value;
        return ReadVariable(object, id, &value.value);
    }
    for (KVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        const RValue* slot = o->FindMapSlot(id);
        if (slot != nullptr && !RValue_IsUnset(*slot)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Globals

void F_VariableGlobalExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    KVObjectBase* global = Variable_GetGlobalObject();
    const int32_t id = FindId(global, KVGetString(args, 0));
    SHeldValue value;
    result = RValue_MakeBool(global != nullptr && id >= 0 && ReadVariable(global, id, &value.value));
}

void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    KVObjectBase* global = Variable_GetGlobalObject();
    const int32_t id = FindId(global, KVGetString(args, 0));
    if (global == nullptr || id < 0 || Variable_BuiltIn_IsInstanceId(id)) return;
    SHeldValue value;
    if (ReadVariable(global, id, &value.value)) RValue_Copy(&result, &value.value);
}

void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const char* name = KVGetString(args, 0);
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        if (!Variable_BuiltIn_IsInstanceId(builtin)) WriteGlobalBuiltin(builtin, &args[1]);
        return;
    }
    Variable_SetGlobal(Variable_FindOrAdd(name), kWholeValueIndex, &args[1]);
}

// ---------------------------------------------------------------------------------------------
// Instances and structs

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const char* name = KVGetString(args, 1);
    bool exists = false;
    if (RValue_Kind(args[0]) == VALUE_OBJECT) {
        exists = args[0].obj != nullptr && HasVariable(args[0].obj, name);
    } else {
        WithIterator it;
        WithIterator::Begin(&it, KVGetInt32(args, 0), self, other, false);
        for (CInstance* q; !exists && (q = WithIterator::Current(&it)) != nullptr;) {
            WithIterator::Next(&it);
            if (Instance_IsInstance(q) && !q->IsLive()) continue;
            exists = HasVariable(q, name);
        }
    }
    result = RValue_MakeBool(exists);
}

void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    KVObjectBase* target = FindTarget(args, self, other);
    const char* name = KVGetString(args, 1);
    const int32_t id = target != nullptr ? FindId(target, name) : -1;
    SHeldValue value;
    if (id >= 0 && ReadVariable(target, id, &value.value)) RValue_Copy(&result, &value.value);
}

enum class EAssignResult
{
    None,
    Assigned, // the pre form: a copy of the value
    Previous, // the post form: the value before
};

void Assign(RValue& result, CInstance* self, CInstance* other, RValue* args, EAssignResult form)
{
    const char* name = KVGetString(args, 1);
    KVObjectBase* target = FindTarget(args, self, other);
    if (std::strncmp(name, "@@", 2) == 0) KVError("illegal to use internal names (names that start with @@)");
    if (name[0] == '\0')
        KVError(form == EAssignResult::Assigned ? "illegal to use empty names"
                                                : "variable_struct_set: illegal to use empty names");
    if (target == nullptr) return;
    const RValue* value = &args[2];
    const int32_t builtin = Variable_BuiltIn_Find(name);
    const int32_t id = builtin >= 0 ? builtin : Variable_FindOrAdd(name);
    const bool global = target == Variable_GetGlobalObject();
    SHeldValue before;
    if (global || id <= Variable_BuiltIn_InstanceCount()) {
        if (form == EAssignResult::Previous) ReadVariable(target, id, &before.value);
        if (global && IsGlobalBuiltin(id))
            WriteGlobalBuiltin(id, value);
        else
            Variable_SetValue(target, id, kWholeValueIndex, value);
    } else {
        CGCOwnerScope owner(target);
        RValue* slot = target->GetOrAddSlot(id);
        if (form == EAssignResult::Previous) RValue_Copy(&before.value, slot);
        RValue_SetIndexed(slot, value, target, kWholeValueIndex);
    }
    if (form == EAssignResult::Assigned) RValue_Copy(&result, value);
    if (form == EAssignResult::Previous && !RValue_IsUnset(before.value)) RValue_Copy(&result, &before.value);
}

void F_VariableInstanceSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (KVCheckArgCountAtLeast(argc, 3)) Assign(result, self, other, args, EAssignResult::None);
}

void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (KVCheckArgCountAtLeast(argc, 3)) Assign(result, self, other, args, EAssignResult::Assigned);
}

void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (KVCheckArgCountAtLeast(argc, 3)) Assign(result, self, other, args, EAssignResult::Previous);
}

// Calls visit(id, cell) for each variable of the target's property map, in slot order.
template <typename Visit>
void ForEachVariable(KVObjectBase* target, Visit visit)
{
    CPropertyMap* map = target->m_properties;
    if (map == nullptr) return;
    for (int slot = 0; slot < map->Capacity(); ++slot)
        if (map->IsUsed(slot) && !RValue_IsUnset(*map->Slot(slot).value)) visit(map->Slot(slot).key);
}

void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    auto* names = new RefDynamicArrayOfRValue();
    result = RValue_MakeArray(names);
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    KVObjectBase* target = FindTarget(args, self, other);
    if (target == nullptr) return;
    ForEachVariable(target, [names](int32_t id) {
        const char* name = Variable_GetName(id);
        if (std::strncmp(name, "<u", 2) == 0) return; // ids without a name
        const int32_t at = names->m_length;
        names->Resize(at + 1);
        *names->Element(at) = RValue_MakeUndefined();
        RValue_SetString(names->Element(at), name);
    });
}

void F_VariableInstanceNamesCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    KVObjectBase* target = FindTarget(args, self, other);
    int32_t count = -1;
    if (target != nullptr) {
        count = 0;
        ForEachVariable(target, [&count](int32_t) { ++count; });
    }
    result = RValue_MakeReal(count);
}

// The value is released and the cell left without a value: that is how the property map
// marks a variable that is gone (its cells stay for the object's life).
void F_VariableStructRemove(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    KVObjectBase* target = FindTarget(args, self, other);
    const char* name = KVGetString(args, 1);
    if (target == nullptr) return;
    RValue* cell = nullptr;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) cell = target->FindMapSlot(builtin);
    const int32_t named = cell == nullptr ? Variable_FindForInstance(target, name) : -1;
    if (named >= 0) cell = target->FindMapSlot(named);
    if (cell != nullptr) RValue_SetUnset(cell);
}

} // namespace

void Variable_RegisterAccessBuiltins()
{
    Function_Add("variable_global_exists", F_VariableGlobalExists, 1);
    Function_Add("variable_global_get", F_VariableGlobalGet, 1);
    Function_Add("variable_global_set", F_VariableGlobalSet, 2);
    Function_Add("variable_instance_exists", F_VariableInstanceExists, 2);
    Function_Add("variable_struct_exists", F_VariableInstanceExists, 2);
    Function_Add("variable_instance_get", F_VariableInstanceGet, 2);
    Function_Add("variable_struct_get", F_VariableInstanceGet, 2);
    Function_Add("variable_instance_set", F_VariableInstanceSet, 3);
    Function_Add("variable_struct_set", F_VariableInstanceSet, 3);
    Function_Add("variable_struct_set_pre", F_VariableStructSetPre, 3);
    Function_Add("variable_struct_set_post", F_VariableStructSetPost, 3);
    Function_Add("variable_instance_get_names", F_VariableInstanceGetNames, 1);
    Function_Add("variable_struct_get_names", F_VariableInstanceGetNames, 1);
    Function_Add("variable_instance_names_count", F_VariableInstanceNamesCount, 1);
    Function_Add("variable_struct_names_count", F_VariableInstanceNamesCount, 1);
    Function_Add("variable_struct_remove", F_VariableStructRemove, 2);
}
