// Property semantics of the object runtime: define under the flags, put through setters and
// onto read-only properties, delete (strict and not), and "Arguments" elements.
#include "value/object_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "../vm/raised_message.h"
#include "builtin_fixture.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "value/property_storage.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The local value is not freed, so the object is still usable through the returned pointer.
KVObjectBase* NewStruct()
{
    RValue v = RValue_MakeUndefined();
    JS_NewObject(&v);
    return v.obj;
}

// The lambdas passed to ErrorOf capture nothing, so the object they work on reaches them through
// this global. It must be set before each such call.
KVObjectBase* g_obj = nullptr;

// A setter that records the value it was given in the property "seen" of self.
void F_RecordSetter(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // `self` is typed as an instance, but here it is the object the put was made on, hence the
    // cast.
    if (argc > 0) reinterpret_cast<KVObjectBase*>(self)->AddRValue("seen", &args[0], RVF_DEFAULT);
}

} // namespace

TEST(ObjectProperties, DeleteFollowsConfigurable)
{
    KVObjectBase* obj = NewStruct();
    obj->AddReal("loose", 1, RVF_DEFAULT);
    // The configurable bit is left out, and that is the one bit a delete depends on.
    obj->AddReal("fixed", 2, RVF_ENUMERABLE | RVF_WRITABLE);
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(JS_Delete(obj, &result, "loose", true));
    EXPECT_EQ(result.real, 1.0);
    EXPECT_FALSE(obj->HasValue("loose"));  // an unset cell stays in the map
    obj->AddReal("loose", 3, RVF_DEFAULT); // and a new put reuses it
    EXPECT_TRUE(obj->HasValue("loose"));

    // Without the strict argument, a refused delete only returns false and writes 0 into `result`.
    // The same delete with strict set raises the error checked below.
    EXPECT_FALSE(JS_Delete(obj, &result, "fixed", false));
    EXPECT_EQ(result.real, 0.0);
    g_obj = obj;
    EXPECT_EQ(ErrorOf([] {
                  RValue r = RValue_MakeUndefined();
                  JS_Delete(g_obj, &r, "fixed", true);
              }),
              "Trying to delete a non-configurable variable in a strict mode script.");
    // Deleting a name that does not exist counts as success, even in strict mode.
    EXPECT_TRUE(JS_Delete(obj, &result, "never_there_at_all", true));
}

TEST(ObjectProperties, DefineAndPutRespectWritable)
{
    KVObjectBase* obj = NewStruct();
    obj->AddReal("frozen", 5, 0);
    RValue same = RValue_MakeReal(5);
    // The flags must match the stored ones as well as the value. Only then does the definition
    // change nothing, which a read-only property accepts.
    same.flags = 0;
    EXPECT_TRUE(JS_DefineOwnProperty(obj, "frozen", &same, false)); // no change: accepted
    RValue other = RValue_MakeReal(6);
    other.flags = 0;
    EXPECT_FALSE(JS_DefineOwnProperty(obj, "frozen", &other, false));
    EXPECT_EQ(obj->FindValue("frozen")->real, 5.0);

    // The last argument decides how a refusal is reported: false leaves the property alone without
    // a word, true raises an error.
    JS_Put(obj, &other, "frozen", false); // quietly refused
    EXPECT_EQ(obj->FindValue("frozen")->real, 5.0);
    g_obj = obj;
    EXPECT_EQ(ErrorOf([] {
                  RValue v = RValue_MakeReal(7);
                  JS_Put(g_obj, &v, "frozen", true);
              }),
              "NoMessage");

    // `other` still carries flags 0, yet the new property ends up with RVF_DEFAULT. A put that
    // creates a property does not take over the flags of the value.
    JS_Put(obj, &other, "fresh", true);
    RValue* fresh = obj->FindValue("fresh");
    EXPECT_EQ(fresh->real, 6.0);
    EXPECT_EQ(fresh->flags, RVF_DEFAULT);

    // Clearing this bit bars new names, so a put of "brand_new" has to be ruled out beforehand.
    obj->m_flags &= ~OBJF_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(obj, "brand_new"));
}

TEST(ObjectProperties, PutRunsAnInheritedSetter)
{
    KVObjectBase* proto = NewStruct();
    KVObjectBase* obj = NewStruct();
    obj->m_prototype = proto;
    CScriptRef* setter = JS_CreateBuiltinFunction(F_RecordSetter, 1, false);
    RValue getterArg = RValue_MakeUndefined();
    RValue setterArg = RValue_MakeObject(setter);
    // F_NewProperty takes the setter first and the getter second. The getter is undefined here,
    // which makes the property write-only.
    RValue args[2] = {setterArg, getterArg};
    RValue pair = RValue_MakeUndefined();
    F_NewProperty(pair, nullptr, nullptr, 2, args);
    proto->AddRValue("volume", &pair, RVF_DEFAULT);

    RValue v = RValue_MakeReal(0.25);
    // The lookup finds the pair on the prototype and calls its setter in place of creating
    // "volume" on `obj`. The setter writes "seen" to its `self`, so 0.25 must be readable from
    // `obj`.
    JS_Put(obj, &v, "volume", true);
    RValue* seen = obj->FindValue("seen");
    EXPECT_EQ(seen->real, 0.25);
    EXPECT_FALSE(obj->HasValue("volume")); // written through the setter, not as a property

    RValue read = RValue_MakeUndefined();
    JS_Get(obj, &read, "volume"); // no getter half: undefined
    EXPECT_EQ(RValue_Kind(read), VALUE_UNDEFINED);
    RValue_Free(&pair);
    RValue_Free(&setterArg);
}

TEST(ObjectProperties, ArgumentsElements)
{
    RValue values[2] = {RValue_MakeReal(10), RValue_MakeReal(20)};
    RValue arguments = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&arguments, nullptr, 2, values, true);
    KVObjectBase* obj = arguments.obj;
    RValue got;
    // Elements are addressed by their index as text and fetched by the nearest own-property hook
    // on the chain, so "1" yields the second value, 20.
    JS_NearestGetOwnHook(obj)(obj, &got, "1");
    EXPECT_EQ(got.real, 20.0);

    RValue result = RValue_MakeUndefined();
    // With two elements the valid indices are 0 and 1. Index 2 is refused with false and raises
    // nothing, although strict is set.
    EXPECT_FALSE(JS_Delete(obj, &result, "2", true)); // beyond the element count
    EXPECT_TRUE(JS_Delete(obj, &result, "0", true));
    // The deleted element reads as undefined, and the others keep their indices: "1" can still be
    // written and read below.
    JS_NearestGetOwnHook(obj)(obj, &got, "0");
    EXPECT_EQ(RValue_Kind(got), VALUE_UNDEFINED);

    RValue v = RValue_MakeReal(7);
    JS_Put(obj, &v, "1", true);
    JS_NearestGetOwnHook(obj)(obj, &got, "1");
    EXPECT_EQ(got.real, 7.0);
}
