// The object runtime's built-ins: literals, typeof, instanceof, the unhandled-exception
// handler, new through a construct hook, and the failing entries.
#include "value/object_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "builtin_fixture.h"
#include "value/gc.h"
#include "value/object_calls.h"
#include "value/ref_array.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

RValue Text(const char* t)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, t);
    return v;
}

} // namespace

TEST(ObjectBuiltins, LiteralsAndTypeOf)
{
    RValue pairs[4] = {Text("hp"), RValue_MakeReal(3), Text("tag"), Text("boss")};
    RValue obj = RValue_MakeUndefined();
    F_NewObject(obj, nullptr, nullptr, 4, pairs);
    ASSERT_EQ(RValue_Kind(obj), VALUE_OBJECT);
    EXPECT_EQ(obj.obj->FindValue("hp")->real, 3.0);
    EXPECT_EQ(obj.obj->FindValue("hp")->flags, RVF_DEFAULT);

    RValue empty = RValue_MakeUndefined();
    F_NewVXLArray(empty, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(empty), VALUE_ARRAY);
    EXPECT_EQ(empty.arr->m_length, 0);
    RValue filled = RValue_MakeUndefined();
    F_NewVXLArray(filled, nullptr, nullptr, 2, pairs);
    ASSERT_EQ(filled.arr->m_length, 2);
    EXPECT_EQ(filled.arr->Element(1)->real, 3.0);

    RValue type = RValue_MakeUndefined();
    F_TypeOf(type, nullptr, nullptr, 1, &obj);
    EXPECT_STREQ(type.str->m_text, "object");
    RValue_Free(&type);
    for (RValue& p : pairs)
        RValue_Free(&p);
    RValue_Free(&obj);
    RValue_Free(&empty);
    RValue_Free(&filled);
}

TEST(ObjectBuiltins, InstanceOfAndNew)
{
    CScriptRef* function = JS_CreateBuiltinFunction(F_Nothing, 0, true);
    RValue fn = RValue_MakeObject(function);
    RValue made = RValue_MakeUndefined();
    F_New(made, nullptr, nullptr, 1, &fn);
    ASSERT_EQ(RValue_Kind(made), VALUE_OBJECT);

    // The function's prototype object (slot 0) is on the new object's chain only once linked.
    RValue args[2] = {fn, made};
    RValue result = RValue_MakeUndefined();
    try {
        F_InstanceOf(result, nullptr, nullptr, 2, args);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "Left-hand side of instanceof is not an object");
    }
    RValue proto = RValue_MakeUndefined();
    JS_NewObject(&proto);
    RValue* slot0 = function->GetOrAddSlot(0);
    RValue_Copy(slot0, &proto);
    made.obj->m_prototype = proto.obj;
    F_InstanceOf(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.real, 1.0);

    // A function value holding no object answers false without an error.
    RValue nullObject = RValue_MakeObject(nullptr);
    RValue nullArgs[2] = {nullObject, made};
    F_InstanceOf(result, nullptr, nullptr, 2, nullArgs);
    EXPECT_EQ(result.real, 0.0);
    RValue_Free(&made);
    RValue_Free(&proto);
    RValue_Free(&fn);
}

TEST(ObjectBuiltins, UnhandledHandlerReturnsThePreviousOne)
{
    CScriptRef* handler = JS_CreateBuiltinFunction(F_Nothing, 1, false);
    RValue h = RValue_MakeObject(handler);
    RValue previous = RValue_MakeUndefined();
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &h);
    EXPECT_EQ(RValue_Kind(previous), VALUE_UNDEFINED);
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &h);
    ASSERT_EQ(RValue_Kind(previous), VALUE_OBJECT);
    EXPECT_EQ(previous.obj, handler);
    RValue undefined = RValue_MakeUndefined();
    RValue_Free(&previous);
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &undefined);
    RValue_Free(&previous);
    EXPECT_EQ(RValue_Kind(g_UnhandledExceptionHandler), VALUE_UNDEFINED);

    RValue text = Text("nope");
    try {
        F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &text);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "argument needs to be callable");
    }
    RValue_Free(&text);
    RValue_Free(&h);
}

// An array literal made while a collection marks over several frames: the new array is not
// traced by that cycle, so the value copied into it has to be marked as it is stored.
// 0: kept; 1: lost; 2: the cycle did not pause.
namespace {

int ArrayLiteralThroughAnIncrementalCycle()
{
    GC_SetMultithreaded(false);
    KVObjectBase* parent = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(parent);
    for (int i = 0; i < 200; ++i)
        parent->AddObject(("child" + std::to_string(i)).c_str(), KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT),
                          RVF_DEFAULT);
    RValue pair[2] = {Text("hp"), RValue_MakeReal(3)};
    RValue element = RValue_MakeUndefined();
    F_NewObject(element, nullptr, nullptr, 2, pair); // held by nothing the collector sees
    KVObjectBase* held = element.obj;

    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    if (!GC_IsCycleInProgress()) return 2;
    RValue literal = RValue_MakeUndefined();
    F_NewVXLArray(literal, nullptr, nullptr, 1, &element);
    GC_AddRoot(literal.arr);
    while (GC_IsCycleInProgress())
        GC_Collect(-1);
    const RValue* hp = held->FindValue("hp");
    const bool kept = g_ObjectSlots.Get(held->m_objectSlot) == held && literal.arr->Element(0)->obj == held &&
                      hp != nullptr && hp->real == 3.0;
    return kept ? 0 : 1;
}

} // namespace

// In a child, from a freshly emptied collector: no object an earlier test left is in the way.
TEST(ObjectBuiltins, ArrayLiteralKeepsItsElementsThroughAnIncrementalCycle)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GC_FreeAll();
            _exit(ArrayLiteralThroughAnIncrementalCycle());
        },
        ::testing::ExitedWithCode(0), "");
}
