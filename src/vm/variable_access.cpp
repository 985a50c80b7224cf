// variable_access.cpp: variable reads and writes by object, target and global scope.
// Reads look in the object's own map, then up the prototype chain (or the running code's
// static struct when the object has none); writes go to the object's own slot unless the
// prototype holds a native property for the id. Instances and rooms come through the
// instance services (room/instance.h).
#include "vm/variable_access.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/buffer.h"
#include "platform/console.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/with_iterator.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/value_serialise.h"
#include "vm/value_slots.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Finds the slot behind a variable id, for one object, a target number or the global object, and
// hands it to the slot functions. Target calls resolve to instances first: a read takes the first
// live match and goes on to Variable_GetValue, while a write visits the matches through SSetAll
// and Variable_SetValue. g_VariableSlotOwner names the object whose slot is being read, and
// g_VariableTargetNotFound tells a missing target from a failed read. Loading saved globals takes
// two steps: Variable_ReadSavedGlobals parses everything, then Variable_LoadGlobals puts it in
// place.
bool g_VariableTargetNotFound = false;
KVObjectBase* g_VariableSlotOwner = nullptr;

KVObjectBase* g_VariableGlobalObject = nullptr;

namespace {

std::vector<uint8_t> g_GlobalDefined;

// Entries in the defined table after a reset. A loaded save can give the table another length.
constexpr int32_t kGlobalDefinedStart = 10000;
constexpr int kDebugArrayShown = 30;

bool IsInstance(const KVObjectBase* object)
{
    return object && object->m_objectKind == OBJECT_KIND_INSTANCE;
}

CInstance* AsInstance(KVObjectBase* object)
{
    // The cast is unchecked, so callers test IsInstance first; the object may as well be a struct
    // or a method.
    return static_cast<CInstance*>(object);
}

bool IsReachableById(const CInstance* instance)
{
    // Asked for targets given by instance id, where just these two flags count; the walks over
    // lists ask IsLive instead.
    return (instance->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) == 0;
}

bool HasRoom()
{
    return g_Run.currentRoom != nullptr;
}

// The object's name, null when the index names no object (or it has none).
const char* ObjectNameOrNull(int32_t objectIndex)
{
    const CObjectResource* object = Object_Get(objectIndex);
    return object != nullptr ? object->m_pName : nullptr;
}

const char* ObjectNameOr(int32_t objectIndex, const char* fallback)
{
    const char* name = ObjectNameOrNull(objectIndex);
    return name ? name : fallback;
}

// Calls fn for every instance of the current room's active list, in list order.
template <class Fn> void ForEachActive(Fn fn)
{
    if (!HasRoom()) return;
    for (CInstance* instance = g_Run.currentRoom->m_active.m_pFirst; instance != nullptr;) {
        // Read before the call, so the walk can go on even if fn takes this instance out of the
        // list.
        CInstance* next = instance->m_pRoomNext;
        fn(instance);
        instance = next;
    }
}

// Calls fn for every instance of the object's own instance list, in creation order.
template <class Fn> void ForEachOwn(int32_t objectIndex, Fn fn)
{
    CObjectResource* object = Object_Get(objectIndex);
    if (object == nullptr) return;
    for (auto* node = object->m_instances.m_pFirst; node != nullptr;) {
        auto* next = node->m_pNext;
        fn(node->m_pObj);
        node = next;
    }
}

// Calls fn for every instance queued during the step whose object is objectIndex or one of
// its descendants: the changed-object list, then the activation-change list.
template <class Fn> void ForEachPendingOf(int32_t objectIndex, Fn fn)
{
    for (const SPtrList* list : {&g_ChangedObjectList, &g_ActivationChangeList}) {
        // The count and the item are read afresh on each pass, so entries that fn appends are
        // visited as well.
        for (int32_t i = 0; i < list->count; ++i) {
            auto* instance = static_cast<CInstance*>(list->items[i]);
            if (instance != nullptr && Object_IsA(instance->m_objectIndex, objectIndex)) fn(instance);
        }
    }
}

CInstance* FirstLiveActive()
{
    CInstance* found = nullptr;
    ForEachActive([&found](CInstance* instance) {
        // The walk does not stop at a match, so the null test is what keeps the first one from
        // being replaced.
        if (found == nullptr && instance->IsLive()) found = instance;
    });
    return found;
}

// The object's own instances, then the pending ones of it or a descendant.
CInstance* FirstOfObject(int32_t objectIndex)
{
    CInstance* found = nullptr;
    auto take = [&found](CInstance* instance) {
        if (found == nullptr && instance->IsLive()) found = instance;
    };
    ForEachOwn(objectIndex, take);
    // The queues are a fallback: a live instance on the object's own list wins over them.
    if (found == nullptr) ForEachPendingOf(objectIndex, take);
    return found;
}

// Names the slot's owner for the write barrier while the scope lasts. The earlier owner comes back
// at the end, so a property getter that reads another variable does not disturb the read it runs
// inside.
class SSlotOwnerScope
{
  public:
    explicit SSlotOwnerScope(KVObjectBase* owner) : m_saved(g_VariableSlotOwner)
    {
        g_VariableSlotOwner = owner;
    }
    ~SSlotOwnerScope() { g_VariableSlotOwner = m_saved; }
    SSlotOwnerScope(const SSlotOwnerScope&) = delete;
    SSlotOwnerScope& operator=(const SSlotOwnerScope&) = delete;

  private:
    KVObjectBase* m_saved;
};

// The rollback layer's protection of managed instances; false after raising.
bool CheckManagedWrite(KVObjectBase* object, int32_t id, const RValue* value)
{
    if (!g_RollbackManaged || !IsInstance(object)) return true;
    CInstance* instance = AsInstance(object);
    if (!Object_IsManaged(instance->m_objectIndex)) return true;
    const char* objectName = Object_GetName(instance->m_objectIndex);
    // While this depth is above zero every write to a managed instance is refused; otherwise only
    // the value is examined.
    if (g_RollbackReadOnlyDepth > 0) {
        KVError("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                Variable_GetName(id), objectName, g_RollbackReadOnlyReason);
        return false;
    }
    // An instance reference has its tag in the upper 32 bits and the instance id in the lower 32.
    // Other kinds, and references with another tag, pass.
    if (RValue_Kind(*value) != VALUE_REF || uint32_t(uint64_t(value->v64) >> 32) != kInstanceRefTag)
        return true;
    CInstance* referenced = Instance_Find(value->v32);
    // A reference whose instance cannot be found passes too.
    if (referenced && !(referenced->m_instanceFlags & INSTF_MANAGED)) {
        KVError("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                Object_GetName(referenced->m_objectIndex), Variable_GetName(id), objectName);
        return false;
    }
    return true;
}

RValue* OwnSlot(KVObjectBase* object, int32_t id)
{
    // An id within the slot count indexes m_slots directly; other ids, negative ones included, are
    // looked up in the map. Nothing is created, so the answer may be null.
    if (object->m_slots && id >= 0 && id < object->m_slotCount) return &object->m_slots[id];
    return object->FindMapSlot(id);
}

// Writes every live instance of a list (by position: a setter may append to it).
struct SSetAll
{
    int32_t id;
    int32_t arrayIndex;
    const RValue* value;
    // The outcome of the last write; each write replaces the one before.
    bool result = false;
    // Set once a live instance was reached, even if its write failed.
    bool wrote = false;

    // Set for instances that are not live as well, so Variable_SetByTarget can tell a queued but
    // dead instance from none at all.
    bool matched = false;

    void Visit(CInstance* instance)
    {
        matched = true;
        if (instance->IsLive()) {
            result = Variable_SetValue(instance, id, arrayIndex, value);
            wrote = true;
        }
    }
};

// The first object a with-style target names, inactive instances excluded.
KVObjectBase* FirstOfTarget(CInstance* self, CInstance* other, int32_t target)
{
    WithIterator it;
    WithIterator::Begin(&it, target, self, other, false);
    return WithIterator::Current(&it);
}

void DebugString(tagIConsole* console, const RValue& value)
{
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
        // Whole numbers print without decimals, 3.0 as 3. The clamp keeps the cast within int32,
        // so 1e10 prints as 2147483647; NaN equals nothing and takes the %f form.
        if (value.real == std::nearbyint(value.real))
            console->Output("%d", int32_t(std::fmax(std::fmin(value.real, 2147483647.0), -2147483648.0)));
        else
            console->Output("%f", value.real);
        break;
    case VALUE_STRING:
        console->Output("\"%s\"", value.str && value.str->Text() ? value.str->Text() : "");
        break;
    case VALUE_ARRAY: {
        console->Output("{ ");
        RefDynamicArrayOfRValue* array = value.arr;
        int32_t length = array ? array->m_length : 0;
        // An array of 31 elements prints 30 and then the dots. A null array counts as length 0 and
        // prints empty braces.
        for (int32_t i = 0; i < length && i < kDebugArrayShown; ++i) {
            if (i > 0) console->Output(" ,");
            DebugString(console, *array->Element(i));
        }
        if (length > kDebugArrayShown) console->Output(" ... ");
        console->Output(" }");
        break;
    }
    case VALUE_PTR:
        console->Output("%p", value.ptr);
        break;
    case VALUE_UNDEFINED:
        console->Output("undefined");
        break;
    case VALUE_OBJECT:
        console->Output("[[Object %p]]", static_cast<void*>(value.obj));
        break;
    case VALUE_INT32:
    case VALUE_REF:
        console->Output("%d", value.v32);
        break;
    case VALUE_INT64:
        console->Output("%" PRId64, value.v64);
        break;
    case VALUE_BOOL:
        // A bool keeps its state in the real member, where anything but 0 is true.
        console->Output("%s", value.real != 0 ? "true" : "false");
        break;
    case VALUE_ITERATOR:
        console->Output("iterator");
        break;
    case VALUE_UNSET:
        console->Output("unset");
        break;
    default:
        console->Output("UNKNOWN TYPE!!!");
        break;
    }
}

// The collector lets go of the global object at shutdown; start-up sets the next one.
void ForgetGlobalObject()
{
    g_VariableGlobalObject = nullptr;
}

} // namespace

void Variable_SetGlobalObject(KVObjectBase* global)
{
    g_VariableGlobalObject = global;
    // Once the hook has run the pointer is null, so global reads, writes and saves take their null
    // paths instead of using a released object.
    if (global) GC_AddShutdownHook(ForgetGlobalObject);
}

bool Variable_GetValue(KVObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool forWriting,
                       bool grow)
{
    // An instance's built-ins go straight to their getter, so forWriting and grow have no effect
    // on them. On an object that is no instance, the same id is looked up like an ordinary
    // variable.
    if (Variable_BuiltIn_IsInstanceId(id) && IsInstance(object))
        return Variable_BuiltIn_Get(id)->getter(AsInstance(object), arrayIndex, result);
    KVObjectBase* owner = object;
    RValue* slot = object->FindMapSlot(id);
    if (!slot) {
        KVObjectBase* start = object->m_prototype;
        if (!start && g_VMCurrentContext && g_VMCurrentContext->code)
            start = g_VMCurrentContext->code->m_static;
        for (KVObjectBase* p = start; p && !slot; p = p->m_prototype) {
            slot = p->FindMapSlot(id);
            // Follows the search, so at the end it is the object that holds the slot, which the
            // write barrier needs, and not the object being read.
            owner = p;
        }
    }
    if (!slot) {
        if (!forWriting) {
            RValue_SetUnset(result);
            return false;
        }
        // Access for writing creates a missing variable on the object itself, not on a prototype,
        // as an empty array ready to be indexed. A plain read creates nothing.
        owner = object;
        slot = object->GetOrAddSlot(id);
        Array_CreateInSlot(slot, object);
    }
    SSlotOwnerScope scope(owner);
    // The object being read is passed as self, not the slot's owner, so an inherited property with
    // no bound self acts on the reader.
    return RValue_GetIndexed(result, slot, object, arrayIndex, forWriting, grow);
}

bool Variable_SetValue(KVObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value)
{
    // Comes first, so a refused write reaches neither a built-in setter nor a slot.
    if (!CheckManagedWrite(object, id, value)) return false;
    if (Variable_BuiltIn_IsInstanceId(id) && IsInstance(object)) {
        const BuiltinVariable* row = Variable_BuiltIn_Get(id);
        if (row->writable) return row->setter(AsInstance(object), arrayIndex, value);
        KVError("unable to set built in variable %s\n", row->name);
        return false;
    }
    CGCOwnerScope owner(object);
    RValue* slot = OwnSlot(object, id);
    if (!slot) {
        RValue* inherited = object->m_prototype ? object->m_prototype->FindMapSlot(id) : nullptr;
        // An inherited property receives the write through its setter. An inherited plain value is
        // left alone, and the object gets its own slot, which hides it from later reads.
        slot = inherited && PropertyObject_Is(*inherited) ? inherited : object->GetOrAddSlot(id);
    }
    return RValue_SetIndexed(slot, value, object, arrayIndex);
}

bool Variable_GetByTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool forWriting,
                          bool grow)
{
    // Cleared on entry, so a true value afterwards belongs to this call.
    g_VariableTargetNotFound = false;
    // Numbers from 0 up to kInstanceIdBase are object indices, and from there on instance ids. Of
    // the negative ones only -3 is served, by the first live instance in the room; the others
    // count as not found.
    if (target >= 0 && target < kInstanceIdBase)
        return Variable_GetFromObject(target, id, arrayIndex, result, forWriting, grow);
    CInstance* found = nullptr;
    if (target == -3) {
        found = HasRoom() ? FirstLiveActive() : nullptr;
    } else if (target >= kInstanceIdBase) {
        CInstance* instance = Instance_Find(target);
        found = instance && IsReachableById(instance) ? instance : nullptr;
    }
    if (!found) {
        g_VariableTargetNotFound = true;
        return false;
    }
    return Variable_GetValue(found, id, arrayIndex, result, forWriting, grow);
}

bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue* result,
                            bool forWriting, bool grow)
{
    CInstance* found = FirstOfObject(objectIndex);
    if (!found) {
        g_VariableTargetNotFound = true;
        return false;
    }
    return Variable_GetValue(found, id, arrayIndex, result, forWriting, grow);
}

bool Variable_SetByTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value)
{
    // Unlike a read, a write by object index or by -3 goes to all live matches, and the answer is
    // that of the last one.
    SSetAll set{id, arrayIndex, value};
    if (target == -3) {
        if (!HasRoom()) return false;
        ForEachActive([&set](CInstance* instance) { set.Visit(instance); });
        // Raised when no live instance was reached, not when a write failed.
        if (!set.wrote) KVError("Unable to find any instance for object index '%d'", -3);
        return set.result;
    }
    if (target >= kInstanceIdBase) {
        CInstance* instance = Instance_Find(target);
        if (!instance) {
            KVError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // An instance that is deleted or waiting for destruction refuses the write without an
        // error; only an unknown id raises one.
        return IsReachableById(instance) && Variable_SetValue(instance, id, arrayIndex, value);
    }
    if (target < 0) return false;
    ForEachOwn(target, [&set](CInstance* instance) { set.Visit(instance); });
    bool wroteOwn = set.wrote;
    // Reset so that it speaks for the queues alone. The error below needs both searches to come up
    // empty: with a queued instance that is not live, the call returns false and raises nothing.
    set.matched = false;
    ForEachPendingOf(target, [&set](CInstance* instance) { set.Visit(instance); });
    if (!wroteOwn && !set.matched) {
        KVError("Unable to find any instance for object index '%d' name '%s'", target,
                ObjectNameOr(target, "(null)"));
        return false;
    }
    return set.result;
}

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool forWriting, bool grow)
{
    KVObjectBase* global = g_VariableGlobalObject;
    // A global object without slots is treated like none, and result is left untouched.
    if (!global || global->m_slotCount == 0) return false;
    // Adds the slot if it is absent, on a plain read too.
    RValue* slot = global->GetOrAddSlot(id);
    // Needed before RValue_GetIndexed, which for a whole-value access would copy the old value
    // instead of giving an array.
    if (forWriting && RValue_Kind(*slot) != VALUE_ARRAY) Array_CreateInSlot(slot, global);
    bool done;
    {
        SSlotOwnerScope scope(global);
        done = RValue_GetIndexed(result, slot, global, arrayIndex, forWriting, grow);
    }
    g_VariableSlotOwner = nullptr;
    int32_t function;
    // An unset global that shares its name with a function reads as a method for that function.
    // Only result receives it; the slot stays unset, so the next read looks it up again.
    if (RValue_IsUnset(*result) && Function_Find(Variable_GetName(id), &function) &&
        Method_FromFunctionId(result, function))
        return true;
    return done;
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value)
{
    KVObjectBase* global = g_VariableGlobalObject;
    if (!global || global->m_slotCount == 0) return false;
    CGCOwnerScope owner(global);
    RValue* slot = global->GetOrAddSlot(id);
    // Both facts are taken before the write, which can change them: Array_CreateInSlot, for one,
    // sets the flags to zero. A slot that was unset ends with RVF_DEFAULT, and another gets its
    // old flags back, after a failed write too.
    uint32_t flags = slot->flags;
    bool wasUnset = RValue_IsUnset(*slot);
    bool done = RValue_SetIndexed(slot, value, global, arrayIndex);
    slot->flags = wasUnset ? RVF_DEFAULT : flags;
    return done;
}

void Variable_ResetGlobalDefined()
{
    g_GlobalDefined.assign(kGlobalDefinedStart, 0);
}

void Variable_FreeGlobalDefined()
{
    // Swapping with an empty vector gives the storage back, which clear() need not do. Lookups
    // then see size 0 and answer 0.
    std::vector<uint8_t>().swap(g_GlobalDefined);
}

uint8_t Variable_IsGlobalDefined(int32_t id)
{
    // Worked out in 64 bits, so a very negative id cannot overflow. The id kVariableIdBase + 5
    // reads entry 5, and ids below the base or past the table answer 0.
    int64_t at = int64_t(id) - kVariableIdBase;
    return at >= 0 && at < int64_t(g_GlobalDefined.size()) ? g_GlobalDefined[size_t(at)] : 0;
}

bool Variable_SaveGlobals(IBuffer* buffer)
{
    KVObjectBase* global = g_VariableGlobalObject;
    int32_t count = global ? global->m_slotCount : 0;
    RValue number = RValue_MakeInt32(count);
    // The layout is the slot count, that many values, the table length, then one S32 per table
    // byte. Variable_ReadSavedGlobals reads in this order, so the two must change together.
    buffer->Write(eBuffer_S32, &number);
    for (int32_t i = 0; i < count; ++i) {
        RValue* slot = OwnSlot(global, kVariableIdBase + i);
        RValue unset = RValue_MakeUnset();
        // A missing slot is written as unset, so the values after it keep the position from which
        // loading works out their id.
        RValue_Serialise(buffer, slot ? slot : &unset);
    }
    number = RValue_MakeInt32(int32_t(g_GlobalDefined.size()));
    buffer->Write(eBuffer_S32, &number);
    for (uint8_t defined : g_GlobalDefined) {
        number = RValue_MakeInt32(defined);
        buffer->Write(eBuffer_S32, &number);
    }
    return true;
}

bool Variable_ReadSavedGlobals(CSaveReader& in, SSavedGlobals* out)
{
    KVObjectBase* global = g_VariableGlobalObject;
    const int32_t count = global ? global->m_slotCount : 0;
    const int32_t saved = in.S32();
    // Values are matched to globals by position alone, so the counts must be equal: 12 saved
    // values for 13 slots fail. Up to the end of this function the live globals are untouched.
    if (in.Ok() && saved != count) in.Fail("Save game format has changed");
    out->values.resize(in.Ok() ? size_t(count) : 0);
    for (SSavedValue& v : out->values)
        if (!in.Value(&v.value)) return false;
    // Every table byte takes four bytes of the save.
    out->defined.resize(size_t(in.Count(4, "global table length")));
    // Any non-zero number becomes 1.
    for (uint8_t& byte : out->defined)
        byte = in.S32() != 0;
    return in.Ok();
}

void Variable_LoadGlobals(SSavedGlobals* saved)
{
    KVObjectBase* global = g_VariableGlobalObject;
    // Call this only after Variable_ReadSavedGlobals returned true, and once per result, since
    // values and table are moved out of saved.
    for (size_t i = 0; i < saved->values.size() && global != nullptr; ++i)
        saved->values[i].MoveInto(global->GetOrAddSlot(kVariableIdBase + int32_t(i)), global);
    // Replaced even when there is no global object, and with the length the save had.
    g_GlobalDefined = std::move(saved->defined);
}

const char* Variable_GetTargetName(CInstance* self, CInstance* other, int32_t target)
{
    KVObjectBase* object = FirstOfTarget(self, other, target);
    const char* name = nullptr;
    if (IsInstance(object)) {
        name = ObjectNameOrNull(AsInstance(object)->m_objectIndex);
    } else if (object && object->m_objectKind == OBJECT_KIND_ACCESSOR) {
        name = "accessor";
    } else if (object && object->m_objectKind == OBJECT_KIND_METHOD) {
        name = "function";
    } else if (object && object->m_className) {
        name = object->m_className;
        // The lengths must match the prefixes. A class name that starts with the first becomes
        // plain "struct", while "vxl_Script_move" loses 11 characters and gives "move". The
        // returned text is borrowed, so callers must not free it.
        if (std::strncmp(name, "___struct___", 12) == 0)
            name = "struct";
        else if (std::strncmp(name, "vxl_Script_", 11) == 0)
            name += 11;
    }
    if (!name) {
        // Also reached when an object was found but has no name. Success does not clear the flag.
        g_VariableTargetNotFound = true;
        return "<unknown_object>";
    }
    return name;
}

void RValue_ToDebugString(tagIConsole* console, const RValue* value)
{
    DebugString(console, *value);
}
