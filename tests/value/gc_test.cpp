#include "value/gc.h"

#include <gtest/gtest.h>

#include "value/object.h"
#include "value/property_storage.h"

TEST(GC, PinningIsASetNotACount)
{
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    CObjectSet* roots = GC_GetRootContainer()->m_objects;
    const int32_t before = roots->Count();
    GC_AddRoot(obj);
    GC_AddRoot(obj);
    EXPECT_EQ(roots->Count(), before + 1);
    GC_RemoveRoot(obj);
    EXPECT_EQ(roots->Count(), before);
    EXPECT_EQ(roots->Find(obj), nullptr);
    obj->Collect();
    KVObject_FreePools();
}

TEST(GC, UnpinningAnInstanceCallsTheInstanceHookFirst)
{
    static KVObjectBase* seen = nullptr;
    GC_SetInstanceUnpinHook([](KVObjectBase* instance) { seen = instance; });
    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* instance = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    GC_AddRoot(plain);
    GC_AddRoot(instance);
    GC_RemoveRoot(plain);
    EXPECT_EQ(seen, nullptr);
    GC_RemoveRoot(instance);
    EXPECT_EQ(seen, instance);
    GC_SetInstanceUnpinHook(nullptr);
    plain->Collect();
    instance->m_objectKind = OBJECT_KIND_STRUCT; // a plain record standing in for an instance
    instance->Collect();
    KVObject_FreePools();
}

TEST(GC, OwnerStackNeverPopsBelowEmpty)
{
    KVObjectBase* a = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* b = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(GC_GetOwner(), nullptr);
    GC_PushOwner(a);
    GC_PushOwner(b);
    EXPECT_EQ(GC_GetOwner(), b);
    GC_PopOwners(1);
    EXPECT_EQ(GC_GetOwner(), a);
    GC_PopOwners(5);
    EXPECT_EQ(GC_GetOwner(), nullptr);
    a->Collect();
    b->Collect();
    KVObject_FreePools();
}
