// object_calls.cpp: see object_calls.h.
// Invariant: every object built here is pushed as GC owner while values are copied into it.
#include "value/object_calls.h"

#include <algorithm>

#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/method_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_conversion.h"
#include "value/object_properties.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"

namespace {

// Builds the runtime's plain structs, function objects and Arguments objects, and reads properties
// from objects. The state shared here is this cached prototype pointer: JS_NewObject has
// JS_CreateObjectPrototype fill it on first use, and a shutdown hook clears it. New objects carry
// their behaviour as function pointers, so JS_HasInstance and F_ConstructObject are reached
// through the function object that F_InstanceOf or F_New is given.
KVObjectBase* g_objectPrototype = nullptr;

// Construct hook of built-in constructors: it ignores its arguments and gives a plain struct.
void F_ConstructObject(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    JS_NewObject(&result);
}

// The collector lets go of its objects at shutdown: the next use makes a new prototype.
void ForgetObjectPrototype()
{
    g_objectPrototype = nullptr;
}

const char* TextOf(const RValue& v)
{
    return v.str && v.str->m_text ? v.str->m_text : "";
}

} // namespace

KVObjectBase* JS_CreateObjectPrototype()
{
    if (g_objectPrototype) return g_objectPrototype;
    // Structs made anywhere share one "Object" prototype: take the one the plain-struct
    // set-up links and give it the struct text as "toString".
    KVObjectBase* probe = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(probe);
    // The probe exists only to reveal the prototype, which must be read before the probe is
    // collected on the next line.
    g_objectPrototype = probe->m_prototype;
    probe->Collect();
    // Reached once for each prototype made, because a cached pointer returns at the top.
    GC_AddShutdownHook(ForgetObjectPrototype);
    CScriptRef* toString = JS_CreateBuiltinFunction(Struct_ToString, 0, false);
    g_objectPrototype->AddObject("toString", toString, RVF_CONFIGURABLE | RVF_WRITABLE);
    return g_objectPrototype;
}

void JS_NewObject(RValue* result)
{
    JS_CreateObjectPrototype(); // gives the shared prototype its "toString" on first use
    KVObjectBase* obj = KVObject_Alloc(VM_GetDefaultSlotCount(), VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(obj); // links that prototype through the barrier
    obj->m_defineOwnProperty = JS_DefineOwnProperty;
    obj->m_deleteProperty = JS_Delete;
    RValue_Free(result);
    *result = RValue_MakeObject(obj);
}

CScriptRef* JS_CreateBuiltinFunction(void (*handler)(RValue&, CInstance*, CInstance*, int, RValue*),
                                     int length, bool constructor)
{
    auto* function = new CScriptRef();
    function->m_className = "Function";
    function->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(function, function->m_prototype);
    function->m_flags |= OBJF_EXTENSIBLE;
    function->m_getOwnProperty = JS_GetOwnProperty;
    function->m_defineOwnProperty = JS_DefineOwnProperty;
    function->m_deleteProperty = JS_Delete;
    function->m_builtin = handler;
    // Both hooks are kept as void pointers and cast back to HasInstanceFn and ConstructFn at the
    // call, so the signatures must match those types exactly; the compiler cannot check it.
    function->m_hasInstance = reinterpret_cast<void*>(&JS_HasInstance);
    if (constructor) {
        function->m_construct = reinterpret_cast<void*>(&F_ConstructObject);
        function->m_flags |= OBJF_CONSTRUCTOR;
    }
    // Flags 0 make "length" neither writable nor configurable. JS_CreateArgumentsObject reads it
    // back as the declared parameter count.
    function->AddReal("length", double(length), 0);
    return function;
}

int JS_HasInstance(KVObjectBase* function, const RValue* value)
{
    // Tested before the function is looked at, so a value that is no object gives 0 even when slot
    // 0 is empty.
    if (RValue_Kind(*value) != VALUE_OBJECT || !value->obj) return 0;
    const RValue* cell = function->FindMapSlot(0);
    if (!cell || RValue_Kind(*cell) != VALUE_OBJECT || !cell->obj) return 2;
    KVObjectBase* target = cell->obj;
    KVObjectBase* obj = value->obj;
    // The walk starts at the value's prototype, not at the value. For a chain obj, A, B, target B
    // gives 1 on the second step and target obj gives 0. It stops only at a match or a null
    // prototype, so the chain must not loop.
    for (KVObjectBase* p = obj->m_prototype; p; p = p->m_prototype) {
        GC_WriteBarrier(obj, p);
        if (p == target) return 1;
    }
    return 0;
}

void JS_CreateArgumentsObject(RValue* result, CScriptRef* method, int argc, RValue* args, bool noCallee)
{
    JS_NewObject(result);
    KVObjectBase* arguments = result->obj;
    CGCOwnerScope owner(arguments);
    arguments->m_className = "Arguments";
    arguments->m_getOwnProperty = JS_GetOwnArgumentsProperty;
    arguments->AddReal("length", double(argc), RVF_CONFIGURABLE | RVF_WRITABLE);

    int length = 0;
    if (method) {
        RValue declared;
        JS_GetOwnProperty(method, &declared, "length");
        // Only a real above 0 and below 65536 is taken; anything else leaves length at 0 and the
        // size to argc.
        if (RValue_Kind(declared) == VALUE_REAL && declared.real > 0 && declared.real < 65536)
            length = int(declared.real);
    }
    // Sized for the larger of the two counts. A method declaring 3 parameters but called with 1
    // argument gets room for 3, of which only element 0 is written.
    KVObjectBase* elements = KVObject_Alloc(std::max(argc, length), VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    {
        // The elements struct is the owner just for its own copies; when this scope closes,
        // arguments is the owner again for the store into slot 1.
        CGCOwnerScope elementOwner(elements);
        for (int i = argc - 1; i >= 0; --i) {
            RValue* cell = elements->GetOrAddSlot(i);
            RValue_Copy(cell, &args[i]);
            cell->flags = RVF_DEFAULT;
        }
    }
    RValue* holder = arguments->GetOrAddSlot(1);
    RValue element = RValue_MakeObject(elements);
    RValue_Copy(holder, &element);
    // The holder has its own copy by now, so the local value is released.
    RValue_Free(&element);
    holder->flags = RVF_DEFAULT;
    if (!noCallee && method) {
        RValue callee = RValue_MakeObject(method);
        callee.flags = RVF_CONFIGURABLE | RVF_WRITABLE;
        DefineOwnPropertyHook define = JS_NearestDefineHook(arguments);
        define(arguments, "callee", &callee, false);
        RValue_Free(&callee);
    }
}

void JS_Get(KVObjectBase* obj, RValue* result, const char* name)
{
    RValue found;
    JS_GetProperty(obj, &found, name);
    if (RValue_Kind(found) == VALUE_OBJECT && found.obj && found.obj->m_objectKind == OBJECT_KIND_ACCESSOR) {
        // The getter is given the object being read, even when the accessor pair was found on a
        // prototype.
        Accessor_CallGetter(obj, result, found);
        return;
    }
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    RValue_Copy(result, &found);
}

bool JS_GetElement(const RValue* object, const RValue* key, RValue* result)
{
    if (RValue_Kind(*object) != VALUE_OBJECT || !object->obj) return false;
    // A key that is not a string is looked up as an empty name.
    const char* name = RValue_Kind(*key) == VALUE_STRING ? TextOf(*key) : "";
    RValue* cell = object->obj->FindValue(name);
    if (!cell) return false;
    // The cell is copied as it stands: unlike JS_Get, this read does not run a getter. When there
    // is no cell, result is left untouched.
    RValue_Copy(result, cell);
    return true;
}
