// object_builtins.cpp: see object_builtins.h.
// Invariant: a built-in that fills an object pushes it as GC owner for the copies.
#include "value/object_builtins.h"

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "room/with_iterator.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/object_conversion.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/code.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/script_exceptions.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Handles the calls compiled scripts make by name for literals, construction, type tests and the
// current scope objects. A handler reads its operands from args, goes by argc for how many there
// are, and puts its answer in result; ScriptObjects_RegisterBuiltins binds the names to the
// handlers. Construction takes two routes: F_NewVXLObject makes the struct first and runs the
// constructor method with it as self, while F_New leaves creation to the function object's
// m_construct hook. The prototype that F_NewVXLObject links is the one F_CopyStatic later fills
// and the has-instance hook behind F_InstanceOf walks.
constexpr int32_t kScriptIdBase = 100000;
// Map key that marks a struct of statics. F_CopyStatic leaves a prototype holding this key alone
// and never copies the key itself.
constexpr int32_t kStaticMarkerSlot = 99999;
constexpr size_t kScriptPrefixLength = 11; // the compiler's prefix of script names

// Releases what result held before overwriting it, because the assignment replaces the whole value
// without freeing the old one.
void SetObject(RValue& result, KVObjectBase* obj)
{
    RValue_Free(&result);
    result = RValue_MakeObject(obj);
}

// Tests the kind only. The object pointer may still be null, so callers check obj separately
// before following it.
bool IsObjectValue(const RValue& v)
{
    return RValue_Kind(v) == VALUE_OBJECT;
}

// Bool counts as a number, so F_ExceptionUnhandledHandler takes one as a function id and does not
// test whether it is callable.
bool IsNumberKind(uint32_t k)
{
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// The constructor method a script id names: the global object's member named after the
// script, made (an unbound method) when the global object has none.
RValue* ScriptConstructor(int32_t id)
{
    // Script ids start at the base, so id 100007 asks for script 7.
    CScript* script = Script_Get(id - kScriptIdBase);
    KVObjectBase* global = Variable_GetGlobalObject();
    if (!script || !script->m_name || !global) return nullptr;
    const char* name = script->m_name;
    // The skip is capped at the name's own length so the pointer cannot pass the terminator: a
    // 15-character name leaves its last 4 characters, an 8-character name leaves none.
    name += std::strlen(name) > kScriptPrefixLength ? kScriptPrefixLength : std::strlen(name);
    RValue* cell = global->FindOrAllocValue(name);
    // The global's cell serves as a cache: the first request builds the method and stores it,
    // later ones return the same cell. If the method cannot be made, the cell stays unset and the
    // null return becomes an error in F_NewVXLObject.
    if (RValue_IsUnset(*cell)) {
        RValue method = RValue_MakeUndefined();
        if (!Method_FromFunctionId(&method, id)) return nullptr;
        CGCOwnerScope owner(global);
        RValue_Copy(cell, &method);
        cell->flags = 0;
        RValue_Free(&method);
    }
    return cell;
}

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    SetObject(result, reinterpret_cast<KVObjectBase*>(self));
}

void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*)
{
    SetObject(result, reinterpret_cast<KVObjectBase*>(other));
}

void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetObject(result, Variable_GetGlobalObject());
}

void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Unlike F_Null, this gives a value of object kind with a null pointer, so it still passes
    // IsObjectValue.
    SetObject(result, nullptr);
}

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t target = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
    SetObject(result, reinterpret_cast<KVObjectBase*>(Instance_FindByTarget(self, other, target)));
}

// The collector lets go of its objects at shutdown, the pinned handler among them.
void ForgetUnhandledHandler()
{
    // Overwritten without RValue_Free, since the collector is already disposing of the object and
    // the global must merely stop pointing at it.
    g_UnhandledExceptionHandler = RValue_MakeUndefined();
}

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The script's text goes in as an argument, not as the format, so a percent sign in it prints
    // as it stands.
    if (argc > 0) g_DebugConsole->Output("%s", KVGetString(args, 0));
}

void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    KVError("%s", argc > 0 ? KVGetString(args, 0) : "");
}

} // namespace

CInstance* Instance_FindByTarget(CInstance* self, CInstance* other, int32_t target)
{
    WithIterator it;
    // Only the iterator's first position is used; further matches for the target are not visited.
    WithIterator::Begin(&it, target, self, other, false);
    return WithIterator::Current(&it);
}

void F_NewVXLObject(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    // The struct is in result before the constructor is checked, so the error returns below still
    // leave a new plain struct there.
    JS_NewObject(&result);
    KVObjectBase* obj = result.obj;
    if (argc < 1 || RValue_IsUnset(args[0]))
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    const RValue* constructor = &args[0];
    if (!IsObjectValue(args[0])) {
        int32_t n = RValue_ToInt32(&args[0]);
        // Numbers from 100000 up are looked up as scripts. For a smaller one, such as 42,
        // constructor still points at the number itself and the next check rejects it.
        if (n >= kScriptIdBase) constructor = ScriptConstructor(n);
    }
    if (!constructor || !IsObjectValue(*constructor) || !constructor->obj ||
        constructor->obj->m_objectKind != OBJECT_KIND_METHOD) {
        KVError("Trying to construct something that isn't a function");
        return;
    }
    auto* method = static_cast<CScriptRef*>(constructor->obj);
    // Replaces the shared prototype that JS_NewObject linked; a method without a static struct
    // keeps the shared one. This has to precede the invocation, because F_CopyStatic reads the
    // prototype of self while constructor code runs.
    if (method->m_staticStruct) {
        obj->m_prototype = method->m_staticStruct;
        GC_WriteBarrier(obj, obj->m_prototype);
    }
    CGCOwnerScope owner(obj);
    method->m_boundSelf.obj = obj; // the bound-self kind is left as it was
    GC_WriteBarrier(method, obj);
    if (method->m_code && method->m_code->m_name) obj->m_className = method->m_code->m_name;
    if (!(method->m_flags & OBJF_CONSTRUCTOR)) {
        KVError("target function for 'new' must be a constructor");
        return;
    }
    // Method_Invoke takes pointers to the arguments, without the constructor itself. With argc 4
    // the list points at args[1], args[2] and args[3], the caller's own values and not copies, so
    // they must outlive the call.
    std::vector<RValue*> pointers;
    for (int i = 1; i < argc; ++i)
        pointers.push_back(&args[i]);
    // Receives whatever the constructor returns, which is then dropped: the value of the
    // expression is the struct already in result.
    RValue ignored = RValue_MakeUndefined();
    RValue function = RValue_MakeObject(method);
    try {
        Method_Invoke(reinterpret_cast<CInstance*>(obj), other, &ignored, argc - 1, &function,
                      pointers.data());
    } catch (...) {
        // An exception raised by the constructor leaves through here, so both local values are
        // released on this path as well as on the normal one.
        RValue_Free(&ignored);
        RValue_Free(&function);
        throw;
    }
    RValue_Free(&ignored);
    RValue_Free(&function);
}

void F_NewVXLArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    auto* array = new RefDynamicArrayOfRValue();
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    // The owner in force on entry is kept aside while the elements are copied under owner 0, then
    // put back so later code finds it unchanged.
    int64_t savedOwner = g_CurrentArrayOwner;
    g_CurrentArrayOwner = 0;
    // The new array is the container: the barrier takes one born during an incremental cycle
    // as already marked, and marks what goes into it as it is stored.
    CGCOwnerScope owner(array);
    // Sized once before the stores, so the elements do not move as they are filled from the last
    // to the first. No arguments leaves the array empty.
    if (argc > 0) array->Resize(argc);
    for (int i = argc - 1; i >= 0; --i)
        RValue_Copy(array->Element(i), &args[i]);
    g_CurrentArrayOwner = savedOwner;
}

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stands in for a missing argument, so the answer is then the type name of undefined.
    RValue undefined = RValue_MakeUndefined();
    RValue_SetString(&result, JS_TypeOf(argc > 0 ? &args[0] : &undefined));
}

void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc >= 1 && IsObjectValue(args[0])) {
        KVObjectBase* function = args[0].obj;
        if (!function || function->m_objectKind != OBJECT_KIND_METHOD) {
            KVError("Trying to construct something that isn't a function");
            return;
        }
        auto* method = static_cast<CScriptRef*>(function);
        // Only function objects given this hook can be built here; JS_CreateBuiltinFunction sets
        // it when asked for a constructor.
        if (!method->m_construct) {
            KVError("Trying to construct something that does not have a constructor");
            return;
        }
        CGCOwnerScope owner(method);
        // The method itself is passed where a handler expects self, and args is advanced by one,
        // so the hook sees just the constructor's own arguments.
        reinterpret_cast<ConstructFn>(method->m_construct)(result, reinterpret_cast<CInstance*>(method),
                                                           other, argc - 1, args + 1);
        return;
    }
    // An unset value raises a script ReferenceError, while a value that is set but is not an
    // object gets the plain error below.
    if (argc < 1 || RValue_IsUnset(args[0]))
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    KVError("Trying to construct something which isn't an object");
}

void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) RValue_SetUndefined(&args[0]);
    RValue_SetUndefined(&result);
}

void F_ExceptionUnhandledHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The new handler is fully worked out before the stored one is touched, so an error return
    // keeps the installed handler. No argument, or undefined, leaves this undefined and clears the
    // handler.
    RValue handler = RValue_MakeUndefined();
    if (argc > 0) {
        uint32_t kind = RValue_Kind(args[0]);
        if (IsNumberKind(kind)) {
            int32_t id = RValue_ToInt32(&args[0]);
            // Two id ranges are accepted: built-ins from 0 up to the function count, and existing
            // scripts from 100000. With 3000 functions, id 2999 passes and id 50000 is refused.
            bool valid = (id >= 0 && id < Function_Count()) || (id >= kScriptIdBase && Script_Exists(id));
            if (!valid || !Method_FromFunctionId(&handler, id)) {
                KVError("attempting to call invalid function with script index %d", id);
                return;
            }
        } else if (kind != VALUE_UNDEFINED && !JS_IsCallable(&args[0])) {
            KVError("argument needs to be callable");
            return;
        } else {
            RValue_Copy(&handler, &args[0]);
        }
    }
    RValue& stored = g_UnhandledExceptionHandler;
    // The old root goes before the new one is added, so installing the same handler again leaves
    // it rooted.
    if (IsObjectValue(stored) && stored.obj) GC_RemoveRoot(stored.obj);
    if (IsObjectValue(handler) && handler.obj) {
        // The global is not a member of a collected object, so the root is what keeps the handler
        // alive between calls.
        GC_AddRoot(handler.obj);
        GC_AddShutdownHook(ForgetUnhandledHandler);
    }
    RValue_Free(&result);
    result = stored; // the previous handler moves into the result
    // This is a move too, which is why the local handler is not freed afterwards.
    stored = handler;
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue unset = RValue_MakeUnset();
    // The operands arrive reversed: for "x instanceof F", args[0] is F and args[1] is x.
    const RValue& function = argc > 0 ? args[0] : unset;
    const RValue& value = argc > 1 ? args[1] : unset;
    if (RValue_IsUnset(value)) JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (RValue_IsUnset(function)) JS_ThrowReferenceError("rhs of instanceof does not exist");
    RValue_Free(&result);
    // The answer starts as false, so the early returns below, including the silent one for a null
    // function object, leave false behind.
    result = RValue_MakeBool(false);
    if (!IsObjectValue(function)) {
        KVError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!function.obj) return;
    if (function.obj->m_objectKind != OBJECT_KIND_METHOD) {
        KVError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* method = static_cast<CScriptRef*>(function.obj);
    if (!method->m_hasInstance) {
        KVError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    int answer = reinterpret_cast<HasInstanceFn>(method->m_hasInstance)(method, &value);
    if (answer == 2) {
        KVError("Left-hand side of instanceof is not an object");
        return;
    }
    // Only the number is replaced; the kind remains the bool set above.
    result.real = answer == 1 ? 1.0 : 0.0;
}

void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_NewObject(&result);
    KVObjectBase* obj = result.obj;
    CGCOwnerScope owner(obj);
    // Arguments come as name and value pairs. With argc 5 the pairs start at 0 and 2, and the lone
    // args[4] is ignored.
    for (int i = 0; i + 1 < argc; i += 2) {
        // A repeated name maps to the same slot, so its last value wins.
        RValue* cell = obj->GetOrAddSlot(Variable_FindOrAdd(KVGetString(args, i)));
        RValue_Copy(cell, &args[i + 1]);
        cell->flags = RVF_DEFAULT;
    }
}

void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    KVObjectBase* pair = KVObject_Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
    SetObject(result, pair);
    // Slot 0 the getter (second argument), slot 1 the setter (first argument).
    for (int half = 0; half < 2; ++half) {
        int from = half == 0 ? 1 : 0;
        // A half that is missing or is no object keeps its slot unset. With one argument, slot 0
        // is skipped and slot 1 takes args[0].
        if (from >= argc || !IsObjectValue(args[from]) || !args[from].obj) continue;
        RValue* cell = pair->GetOrAddSlot(half);
        // The pointer is stored directly because the cell needs the accessor kind instead of the
        // argument's own, so the barrier must be called by hand.
        cell->obj = args[from].obj;
        cell->flags = 0;
        cell->kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, args[from].obj);
    }
}

void F_CopyStatic(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !self) return;
    int32_t id = RValue_ToInt32(&args[0]);
    // Accepts a bare script index or a full id: 7 and 100007 name the same script.
    CScript* script = Script_Get(id < kScriptIdBase ? id : id - kScriptIdBase);
    CCode* code = script ? script->GetCode() : nullptr;
    KVObjectBase* statics = code ? code->m_static : nullptr;
    KVObjectBase* prototype = reinterpret_cast<KVObjectBase*>(self)->m_prototype;
    if (!statics || !prototype || prototype->FindMapSlot(kStaticMarkerSlot) || !statics->m_properties) return;
    CGCOwnerScope owner(prototype);
    CPropertyMap* map = statics->m_properties;
    for (int slot = 0; slot < map->Capacity(); ++slot) {
        // Leaving the marker behind matters: once copied, it would make the check above turn away
        // every later copy into this prototype.
        if (!map->IsUsed(slot) || map->Slot(slot).key == kStaticMarkerSlot) continue;
        // A key the prototype already has is reused, so its value is overwritten.
        RValue* cell = prototype->GetOrAddMapSlot(map->Slot(slot).key);
        RValue_Copy(cell, map->Slot(slot).value);
    }
}

void ScriptObjects_RegisterBuiltins()
{
    // Argument readers convert objects and digit strings by the object runtime's rules.
    ObjectConversion_Install();
    // Structs print through the shared prototype's "toString" from the first one on.
    JS_CreateObjectPrototype();
    // Handlers registered with 0 may still read arguments, as F_NewVXLArray and F_NewObject do
    // with lists of varying length.
    Function_Add("@@NewVXLObject@@", F_NewVXLObject, 0);
    Function_Add("@@NewVXLArray@@", F_NewVXLArray, 0);
    Function_Add("@@This@@", F_This, 0);
    Function_Add("@@Global@@", F_Global, 0);
    Function_Add("@@try_hook@@", F_TryHook, 2);
    Function_Add("@@try_unhook@@", F_TryUnhook, 0);
    Function_Add("@@throw@@", F_Throw, 1);
    Function_Add("@@finish_catch@@", F_FinishCatch, 0);
    Function_Add("@@finish_finally@@", F_FinishFinally, 0);
    Function_Add("$PRINT", F_Print, 1);
    // Four names share F_Fail, so a change to it affects them all.
    Function_Add("$FAIL", F_Fail, 1);
    Function_Add("$ERROR", F_Fail, 1);
    Function_Add("ERROR", F_Fail, 1);
    Function_Add("testFailed", F_Fail, 1);
    Function_Add("@@typeof@@", F_TypeOf, 1);
    Function_Add("@@new@@", F_New, 1);
    Function_Add("@@delete@@", F_Delete, 1);
    Function_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1);
    Function_Add("@@instanceof@@", F_InstanceOf, 2);
    Function_Add("@@Null@@", F_Null, 0);
    Function_Add("@@NullObject@@", F_NullObject, 0);
    Function_Add("@@Other@@", F_Other, 0);
    Function_Add("@@GetInstance@@", F_GetInstance, 1);
    Function_Add("@@GlobalScope@@", F_Global, 0);
    Function_Add("@@NewObject@@", F_NewObject, 0);
    Function_Add("@@NewProperty@@", F_NewProperty, 0);
    Function_Add("@@CopyStatic@@", F_CopyStatic, 1);
}
