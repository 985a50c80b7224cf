/*
 * Exercises the life of a runtime object from allocation to collection. KVObject_Alloc gives each
 * object a slot in g_ObjectSlots and a generation, and Collect empties that slot and returns a
 * struct to a pool for reuse. On the way out, Collect also runs a struct's "dispose" method,
 * clears weak references to the object and releases array elements. The slot window is state
 * shared with the collector, as are the pools, so the fixture resets both after every test.
 */
#include "value/object.h"

#include <gtest/gtest.h>

#include "value/gc.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/ref_string.h"

namespace {

// F_TestDispose reports through these two globals. A test that uses them has to reset the counter
// first.
KVObjectBase* g_disposedSelf = nullptr;
int g_disposeCalls = 0;

void F_TestDispose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_disposedSelf = reinterpret_cast<KVObjectBase*>(self);
    ++g_disposeCalls;
}

// The reuse test needs this hook only for its address, to see whether the pointer survives
// pooling.
void DummyHook(KVObjectBase* obj, RValue* result, const char* name)
{
    *result = RValue_MakeUnset();
}

class ObjectTest : public ::testing::Test
{
  protected:
    // A window left set would steer the slot choice of the next test, and a pooled struct would
    // carry its old hooks into it.
    void TearDown() override
    {
        GC_SetSlotWindow(0, 0);
        KVObject_FreePools();
    }
};

} // namespace

TEST_F(ObjectTest, AllocTakesASlotInTheAllocationGeneration)
{
    GC_SetAllocGeneration(4);
    KVObjectBase* obj = KVObject_Alloc(3, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The generation setting applies to every later allocation, so it goes back to 0 as soon as
    // the object exists.
    GC_SetAllocGeneration(0);
    EXPECT_EQ(g_ObjectSlots.Get(obj->m_objectSlot), obj);
    EXPECT_EQ(obj->m_generation, 4);
    EXPECT_EQ(obj->m_flags, OBJF_EXTENSIBLE);
    EXPECT_EQ(obj->m_slotCount, 3);
    EXPECT_EQ(obj->m_slots, nullptr); // no dense slots are ever made
    int32_t lowest, highest;
    GC_GetGenerationRange(4, &lowest, &highest);
    // The range may be wider than this one object, so the test only asks that it covers the slot.
    EXPECT_LE(lowest, obj->m_objectSlot);
    EXPECT_GE(highest, obj->m_objectSlot);
    // The index is saved first because the object must not be read for it after Collect.
    const int32_t slot = obj->m_objectSlot;
    obj->Collect();
    EXPECT_EQ(g_ObjectSlots.Get(slot), nullptr);
}

TEST_F(ObjectTest, ReusedStructComesBackEmptyButKeepsItsHooks)
{
    KVObjectBase* proto = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    obj->AddString("name", "text", RVF_DEFAULT);
    obj->AddReal("x", 2.0, RVF_DEFAULT);
    obj->m_className = "Thing";
    obj->m_prototype = proto;
    obj->m_flags |= OBJF_CONSTRUCTOR;
    obj->m_getOwnProperty = DummyHook;
    // The count is compared relative to this value, so structs already in the pool do not matter.
    const int pooled = KVObject_PooledCount(OBJECT_KIND_STRUCT);

    obj->Collect();
    EXPECT_EQ(KVObject_PooledCount(OBJECT_KIND_STRUCT), pooled + 1);

    KVObjectBase* again = KVObject_Alloc(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    // The checks below mean something only if the very same memory came back, so a different
    // pointer ends the test.
    ASSERT_EQ(again, obj);
    EXPECT_EQ(again->m_properties, nullptr);
    EXPECT_EQ(again->m_prototype, nullptr);
    EXPECT_EQ(again->m_className, nullptr);
    EXPECT_EQ(again->m_flags, OBJF_EXTENSIBLE);
    // Hooks are the exception to the reset. Code that needs a struct without hooks must clear them
    // after allocation.
    EXPECT_EQ(again->m_getOwnProperty, DummyHook);
    EXPECT_EQ(again->m_defaultKind, uint32_t(VALUE_UNDEFINED));
    EXPECT_GE(again->m_objectSlot, 0);
    again->Collect();
    proto->Collect();
}

TEST_F(ObjectTest, CollectingAStructRunsItsDisposeMethodOnce)
{
    auto* dispose = new CScriptRef();
    dispose->m_builtin = F_TestDispose;
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Collect finds the method by this property name. The struct does not collect the function
    // along with itself, so the test does that at the end.
    obj->AddObject("dispose", dispose, RVF_DEFAULT);
    g_disposeCalls = 0;
    obj->Collect();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposedSelf, obj);
    dispose->Collect();
}

TEST_F(ObjectTest, WeakReferenceReadsNullOnceItsTargetIsCollected)
{
    KVObjectBase* target = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    auto* weak = new CWeakRef();
    EXPECT_STREQ(weak->m_className, "WeakRef");
    ASSERT_NE(weak->m_prototype, nullptr);
    weak->SetTarget(target);
    EXPECT_EQ(target->m_weakRefCount, 1);
    // The target keeps a list of its weak references, which lets its collection set `m_target` to
    // null in each of them.
    target->Collect();
    EXPECT_EQ(weak->m_target, nullptr);
    weak->Collect();
}

TEST_F(ObjectTest, CollectedWeakReferenceLeavesItsTargetsList)
{
    KVObjectBase* first = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* second = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    auto* a = new CWeakRef();
    auto* b = new CWeakRef();
    a->SetTarget(first);
    b->SetTarget(first);
    // The list of `first` is [a, b]. Removing index 0 moves b into the gap and leaves [b], where
    // b's own collection must still find it.
    a->SetTarget(second); // moves: swap-with-last removal from first
    EXPECT_EQ(first->m_weakRefCount, 1);
    EXPECT_EQ(first->m_weakRefs[0], b);
    EXPECT_EQ(second->m_weakRefCount, 1);
    // A collected weak reference has to leave the list, or collecting `first` later would write
    // into an object that is gone.
    b->Collect();
    EXPECT_EQ(first->m_weakRefCount, 0);
    first->Collect();
    second->Collect();
    EXPECT_EQ(a->m_target, nullptr);
    a->Collect();
}

TEST_F(ObjectTest, CollectedArrayReleasesItsElements)
{
    auto* arr = new RefDynamicArrayOfRValue();
    EXPECT_EQ(arr->m_objectKind, OBJECT_KIND_ARRAY);
    arr->Resize(2);
    RValue s;
    s.str = RefString_Create("kept");
    s.flags = 0;
    s.kind = VALUE_STRING;
    // Creation gives the string one reference and this copy adds a second. Collecting the array
    // must drop exactly the second, leaving `s` as the sole owner.
    RValue_Copy(arr->Element(1), &s);
    EXPECT_EQ(s.str->m_refCount, 2);
    arr->Collect();
    EXPECT_EQ(s.str->m_refCount, 1);
    RValue_Free(&s);
}

TEST_F(ObjectTest, NewSlotsAvoidTheCollectorWindow)
{
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t slot = obj->m_objectSlot;
    // The window includes its start and excludes its end, so this one covers a single slot.
    GC_SetSlotWindow(slot, slot + 1);
    obj->Collect(); // its slot is now free, but inside the window
    KVObjectBase* next = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_NE(next->m_objectSlot, slot);
    next->Collect();
}

TEST_F(ObjectTest, TableFullOutsideTheWindowGrowsByWindowPlusCapacity)
{
    KVObjectBase* first = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT); // table exists
    const int32_t capacity = g_ObjectSlots.Capacity();
    // The window now spans the whole table. Free slots inside it may not be used, so the next
    // allocation has to grow the table even though it is not full.
    GC_SetSlotWindow(0, capacity);
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Window size plus capacity is twice the capacity, and half as much again makes three times: a
    // table of 100 would grow to 300.
    EXPECT_EQ(g_ObjectSlots.Capacity(), (capacity + capacity) * 3 / 2);
    EXPECT_GE(obj->m_objectSlot, capacity);
    GC_SetSlotWindow(0, 0);
    obj->Collect();
    first->Collect();
}
