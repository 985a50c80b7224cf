// method_builtins.cpp: see method_builtins.h. Unbound methods made from a function number
// are cached per number and pinned, so method(undefined, f) always gives the same object;
// bound methods and methods made from method values are new every time.
#include "value/method_builtins.h"

#include <algorithm>
#include <string>

#include "platform/hash_map.h"
#include "room/instance.h"
#include "room/with_iterator.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/code.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Creates and inspects method values and weak references for scripts. F_Method turns its first
// argument into an object to bind, finds the script named by its second, and has MakeScriptMethod
// build a method that shares one prototype. The method cache and that prototype are the shared
// state; both are pinned as collector roots, and Method_Free, registered as a shutdown hook, lets
// go of them. Handlers that have no answer return with result as they received it, so the caller
// must have initialised it.
constexpr int32_t kScriptIdBase = 100000;
constexpr int32_t kNoInstanceId = -16; // "noone": an unbound method, not an error

using CMethodCache = CHashMap<int32_t, KVObjectBase*, SHashInt>;

// Built on first use. The deleter is the counterpart of the GC_AddRoot in F_Method, so whatever is
// inserted here must also have been made a root.
CMethodCache& MethodCache()
{
    static CMethodCache* cache = [] {
        auto* made = new CMethodCache(8); // lives as long as the pinned methods
        made->SetDeleter([](int32_t, KVObjectBase* method) { GC_RemoveRoot(method); });
        return made;
    }();
    return *cache;
}

// Null until Method_GetPrototype first runs, and again after Method_Free; pinned as a root while
// it is set.
KVObjectBase* g_methodPrototype = nullptr;

// The kind is tested first because obj is meaningful only for an object value. Null means "not a
// method", which the callers treat as no answer.
CScriptRef* AsMethod(const RValue& v)
{
    if (RValue_Kind(v) != VALUE_OBJECT || !Method_IsCallable(v.obj)) return nullptr;
    return static_cast<CScriptRef*>(v.obj);
}

// Index of the last script whose code object is code; -1 when none.
int32_t ScriptIndexOfCode(const CCode* code)
{
    // Without this test a null code would match a script that has no code object.
    if (code == nullptr) return -1;
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
        CScript* script = Script_Get(i);
        if (script && script->m_code == code) return i;
    }
    return -1;
}

// Takes the first match, while ScriptIndexOfCode searches from the end and takes the last.
CScript* ScriptByCodeIndex(int32_t codeIndex)
{
    for (int32_t i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_Get(i);
        if (script && script->m_codeIndex == codeIndex) return script;
    }
    return nullptr;
}

// The prototype's toString: runs with the method as self.
void F_MethodToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    KVObjectBase* obj = self;
    const char* name = nullptr;
    // Self may be any object, so its kind is checked before the cast. A method named foo reads as
    // "function foo", one without a name as "function".
    if (obj && obj->m_objectKind == OBJECT_KIND_METHOD) name = static_cast<CScriptRef*>(obj)->m_name;
    std::string text = "function";
    if (name && *name) text += std::string(" ") + name;
    RValue_SetString(&result, text.c_str());
}

// Self of method(): undefined gives none; an object is used as it is; a number names an
// instance like a with-target (an object index gives its first instance). False after raising.
bool ResolveSelf(const RValue& selfArg, RValue* args, CInstance* self, CInstance* other, KVObjectBase** bound)
{
    *bound = nullptr;
    uint32_t kind = RValue_Kind(selfArg);
    if (kind == VALUE_UNDEFINED) return true;
    if (kind == VALUE_OBJECT) {
        *bound = selfArg.obj;
        return true;
    }
    int32_t id = KVGetInt32(args, 0);
    WithIterator it;
    WithIterator::Begin(&it, id, self, other, false);
    CInstance* found = WithIterator::Current(&it);
    // Passes over instances that are no longer live, so that a method is not bound to one on its
    // way out.
    while (Instance_IsInstance(found) && !found->IsLive()) {
        WithIterator::Next(&it);
        found = WithIterator::Current(&it);
    }
    *bound = found;
    // With kNoInstanceId the search may come back empty without an error, and the method is then
    // unbound, as for undefined.
    if (*bound == nullptr && id != kNoInstanceId) {
        KVError("Unable to find instance for id %d", id);
        return false;
    }
    return true;
}

// The new method for a script, bound to self when given.
CScriptRef* MakeScriptMethod(CScript* script, KVObjectBase* bound)
{
    RValue made = RValue_MakeUndefined();
    ScriptRef_Create(&made);
    auto* ref = static_cast<CScriptRef*>(made.obj);
    ref->m_className = "method";
    ref->m_prototype = Method_GetPrototype();
    // Follows the pointer store directly, to tell the collector that ref now refers to the
    // prototype.
    GC_WriteBarrier(ref, ref->m_prototype);
    ref->m_name = script->m_name;
    if (script->m_code) {
        ref->m_code = script->m_code;
        ref->m_staticStruct = script->m_code->GetStatic();
        // Carries the constructor mark over from the code, so the method made from it is still
        // recognised as one.
        if (script->m_code->m_flags & kCodeFlagConstructor) ref->m_flags |= OBJF_CONSTRUCTOR;
    }
    if (bound) {
        // The new method is named as the owner while its self value is replaced, and the push must
        // be matched by the pop below. The old value is freed before it is overwritten.
        GC_PushOwner(ref);
        RValue_Free(&ref->m_boundSelf);
        ref->m_boundSelf = RValue_MakeObject(bound);
        GC_PopOwners(1);
    }
    return ref;
}

// Frees what result held first; a bare assignment would lose a reference to a string or array
// stored there.
void SetObject(RValue& result, KVObjectBase* obj)
{
    RValue_Free(&result);
    result = RValue_MakeObject(obj);
}

} // namespace

KVObjectBase* Method_GetPrototype()
{
    if (g_methodPrototype) return g_methodPrototype;
    KVObjectBase* prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    prototype->m_flags |= OBJF_EXTENSIBLE;
    prototype->m_className = "[[Method]]";
    prototype->m_getOwnProperty = JS_GetOwnProperty;
    // Pinned because the static pointer below is not by itself a reference the collector is told
    // about.
    GC_AddRoot(prototype);
    GC_AddShutdownHook(Method_Free);
    g_methodPrototype = prototype; // before the member: the function object asks for it too
    auto* toString = new CScriptRef();
    toString->m_builtin = F_MethodToString;
    toString->m_name = "toString";
    toString->m_className = "method";
    prototype->AddObject("toString", toString, RVF_CONFIGURABLE | RVF_WRITABLE);
    return prototype;
}

// Registered as a hook from two places, so it must tolerate repeated calls: the null test skips a
// prototype already released. Clearing the pointer lets a later Method_GetPrototype build a new
// one.
void Method_Free()
{
    MethodCache().Init(8);
    if (g_methodPrototype) GC_RemoveRoot(g_methodPrototype);
    g_methodPrototype = nullptr;
}

int32_t Method_GetScriptIndex(KVObjectBase* method)
{
    if (method == nullptr || method->m_objectKind != OBJECT_KIND_METHOD) return -1;
    auto* ref = static_cast<CScriptRef*>(method);
    if (ref->m_code || ref->m_native) {
        // Scripts here always run compiled code; none has a native entry to match.
        int32_t index = ScriptIndexOfCode(ref->m_code);
        // Script numbers are offset so that they do not collide with indices of the function
        // table: script 7 is reported as 100007.
        return index < 0 ? -1 : kScriptIdBase + index;
    }
    for (int32_t i = Function_Count() - 1; i >= 0; --i) {
        // Testing m_builtin first keeps a method without a handler from matching a table entry
        // that has none.
        if (ref->m_builtin && g_BuiltinFunctions[i].handler == ref->m_builtin) return i;
    }
    return -1;
}

void F_Method(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    KVObjectBase* bound = nullptr;
    if (!ResolveSelf(args[0], args, self, other, &bound)) return;
    const RValue& function = args[1];
    if (RValue_Kind(function) == VALUE_OBJECT) {
        // Only the script of the given method is used; the self it was bound to is not carried
        // over.
        CScriptRef* given = AsMethod(function);
        CScript* script = given ? Script_Get(ScriptIndexOfCode(given->m_code)) : nullptr;
        if (script) SetObject(result, MakeScriptMethod(script, bound));
        return;
    }
    int32_t f = KVGetInt32(args, 1);
    // Only unbound methods can be shared, since a bound one depends on its self. The lookup uses f
    // before any masking, the same key as the insertion below.
    if (bound == nullptr) {
        if (KVObjectBase** cached = MethodCache().Find(f)) {
            SetObject(result, *cached);
            return;
        }
    }
    // Must come before the masking, which would turn -1 into the index 16777215.
    if (f == -1) return;
    int32_t i = f & 0xFFFFFF;
    if (i < Function_Count()) {
        Method_FromFunctionId(&result, i); // a built-in: nothing bound, nothing cached
        return;
    }
    // Checked after the function table, so a number with this bit set still finds a built-in when
    // its low 24 bits are in range.
    if (f & 0x1000000) return;
    // An index below the base is a code index and needs a search; 100007 goes straight to script
    // 7.
    CScript* script = i < kScriptIdBase ? ScriptByCodeIndex(i) : Script_Get(i - kScriptIdBase);
    if (script == nullptr) return;
    CScriptRef* made = MakeScriptMethod(script, bound);
    SetObject(result, made);
    if (bound == nullptr) {
        // The cache entry and the root belong together: the cache holds a bare pointer, and
        // without the root the collector could free a method that the cache would still hand out.
        MethodCache().Insert(f, made);
        GC_AddRoot(made);
        GC_AddShutdownHook(Method_Free);
    }
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A value that is not a method leaves result alone, while a method without a known number
    // gives -1.
    if (CScriptRef* ref = AsMethod(args[0])) RValue_SetReal(&result, Method_GetScriptIndex(ref));
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CScriptRef* ref = AsMethod(args[0]);
    if (ref == nullptr || RValue_Kind(ref->m_boundSelf) != VALUE_OBJECT || ref->m_boundSelf.obj == nullptr)
        return;
    KVObjectBase* bound = ref->m_boundSelf.obj;
    // A bound instance is reported as its id number, other objects as the object itself.
    if (bound->m_objectKind == OBJECT_KIND_INSTANCE)
        RValue_SetReal(&result, static_cast<CInstance*>(bound)->m_id);
    else
        RValue_Copy(&result, &ref->m_boundSelf);
}

void F_WeakRefCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        KVError("incorrect number of arguments to weak_ref_create");
        return;
    }
    // A null object is refused as well, so a new reference starts with a target.
    if (RValue_Kind(args[0]) != VALUE_OBJECT || args[0].obj == nullptr) {
        KVError("invalid argument passed to weak_ref_create");
        return;
    }
    auto* ref = new CWeakRef();
    ref->SetTarget(args[0].obj);
    SetObject(result, ref);
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        KVError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    const RValue& v = args[0];
    // A value of the wrong kind is not an error here: result is left alone, whereas a wrong
    // argument count raises.
    if (RValue_Kind(v) != VALUE_OBJECT || v.obj == nullptr || v.obj->m_objectKind != OBJECT_KIND_WEAKREF)
        return;
    RValue_Free(&result);
    // The answer rests on the target pointer alone: null means the object is gone.
    result = RValue_MakeBool(static_cast<CWeakRef*>(v.obj)->m_target != nullptr);
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        KVError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(args[0]) != VALUE_ARRAY) {
        KVError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr) {
        KVError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    // Held in 64 bits so that index + length cannot overflow for extreme 32-bit arguments.
    int64_t n = array->m_length;
    int64_t index = argc > 1 ? KVGetInt32(args, 1) : 0;
    int64_t length = argc > 2 ? KVGetInt32(args, 2) : n;
    int64_t from = std::max<int64_t>(index, 0);
    // The length counts from the index as given, before it is raised to 0: index -2 with length 5
    // covers elements 0 to 2. With the default length the end is cut back to n.
    int64_t to = std::min<int64_t>(index + length, n);
    // An empty range, including one from a negative length, leaves result as it was instead of
    // making it false.
    if (from >= to) return;
    // Each element decides in turn: a live target makes it true, a non-reference undefined.
    RValue_Free(&result);
    result = RValue_MakeBool(false);
    // The loop does not stop at a live target, so order matters: a live reference followed by a
    // number gives undefined, the reverse gives true, and a dead reference changes nothing.
    // Overwriting result without freeing it is fine here because it holds only a bool or
    // undefined.
    for (int64_t i = from; i < to; ++i) {
        const RValue& e = *array->Element(int32_t(i));
        if (RValue_Kind(e) != VALUE_OBJECT || e.obj == nullptr || e.obj->m_objectKind != OBJECT_KIND_WEAKREF)
            result = RValue_MakeUndefined();
        else if (static_cast<CWeakRef*>(e.obj)->m_target != nullptr)
            result = RValue_MakeBool(true);
    }
}
