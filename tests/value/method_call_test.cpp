// Calling method values: compiled code through the interpreter, built-in handlers with the
// bound self, and the getter and setter halves of accessor pairs.
#include "value/method_call.h"

#include <gtest/gtest.h>

#include "../vm/code_chunks.h"
#include "builtin_fixture.h"
#include "gamewriter/game_writer.h"
#include "value/object.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "vm/vm_services.h"

namespace {

KVObjectBase* g_seenSelf = nullptr;

// The handler signature passes self as an instance even when it is a plain struct, so the pointer
// is cast back and only compared. Returning the argument count lets a caller see how many
// arguments arrived.
void F_SeeSelf(RValue& result, CInstance* self, CInstance*, int argc, RValue*)
{
    g_seenSelf = reinterpret_cast<KVObjectBase*>(self);
    result = RValue_MakeReal(argc);
}

KVObjectBase* NewStruct()
{
    RValue v = RValue_MakeUndefined();
    JS_NewObject(&v);
    return v.obj;
}

} // namespace

// The script pushes its first argument, multiplies it by 2 and returns it, so 21 gives 42. A value
// that is not a method is reported as CALL_FAILED.
TEST(MethodCall, CompiledCodeRunsThroughTheInterpreter)
{
    SLoadedCode game;
    game.Load(
        TestGame().Script("twice", ".args 1\n push.v argscope.#0\n push.i.e 2\n mul.i.v\n ret.v\n").Build());
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, 100000));
    RValue arg = RValue_MakeReal(21), result = RValue_MakeUndefined();
    EXPECT_EQ(Method_Call(NewStruct(), &result, method, 1, &arg), CALL_DONE);
    EXPECT_EQ(result.real, 42.0);

    RValue notAMethod = RValue_MakeReal(1);
    EXPECT_EQ(Method_Call(nullptr, &result, notAMethod, 0, nullptr), CALL_FAILED);
    RValue_Free(&method);
}

// The same function object is called twice with the same caller. Without a bound self the handler
// sees the caller, and once m_boundSelf is set it sees that object instead.
TEST(MethodCall, BoundSelfReplacesTheCaller)
{
    CScriptRef* function = JS_CreateBuiltinFunction(F_SeeSelf, 0, false);
    RValue fn = RValue_MakeObject(function);
    KVObjectBase* caller = NewStruct();
    RValue result = RValue_MakeUndefined();
    Method_Call(caller, &result, fn, 0, nullptr);
    EXPECT_EQ(g_seenSelf, caller);

    KVObjectBase* bound = NewStruct();
    function->m_boundSelf = RValue_MakeObject(bound);
    Method_Call(caller, &result, fn, 0, nullptr);
    EXPECT_EQ(g_seenSelf, bound);
    RValue_Free(&fn);
}

TEST(MethodCall, AccessorHalves)
{
    CScriptRef* getter = JS_CreateBuiltinFunction(F_SeeSelf, 0, false);
    RValue g = RValue_MakeObject(getter), none = RValue_MakeUndefined();
    RValue args[2] = {none, g}; // setter first, getter second
    RValue pair = RValue_MakeUndefined();
    F_NewProperty(pair, nullptr, nullptr, 2, args);
    KVObjectBase* self = NewStruct();
    RValue result = RValue_MakeUndefined();
    // The getter runs with the object as self and no arguments, hence the result 0.
    Accessor_CallGetter(self, &result, pair);
    EXPECT_EQ(g_seenSelf, self);
    EXPECT_EQ(result.real, 0.0);

    // No setter half: writing does nothing.
    g_seenSelf = nullptr;
    Accessor_CallSetter(self, RValue_MakeReal(1), pair);
    EXPECT_EQ(g_seenSelf, nullptr);
    RValue_Free(&pair);
    RValue_Free(&g);
}
