/*
 * Checks how properties are stored and found, from the hash maps up to lookups through prototypes
 * and hooks. A name becomes a numeric id, the id selects a cell in the object's own map, and reads
 * may go on to the prototype while writes stay on the object. A cell can exist and still be unset,
 * which counts as having no property. The adders set kind, payload and flags together and do
 * nothing on an object that is not extensible. The value-cell pool and the pointer list are tested
 * on their own, without an object.
 */
#include "value/property_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "value/object.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"

namespace {

class PropertyTest : public ::testing::Test
{
  protected:
    // Collecting comes first because it returns structs to the pool, which is emptied afterwards.
    void TearDown() override
    {
        for (KVObjectBase* o : m_objects)
            o->Collect();
        KVObject_FreePools();
    }
    // The struct is registered for TearDown, so a test must not collect it itself.
    KVObjectBase* NewStruct()
    {
        KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        // A reused struct keeps the hooks of its former life; these tests start from none.
        obj->m_getOwnProperty = nullptr;
        obj->m_deleteProperty = nullptr;
        obj->m_defineOwnProperty = nullptr;
        m_objects.push_back(obj);
        return obj;
    }
    std::vector<KVObjectBase*> m_objects;
};

} // namespace

TEST_F(PropertyTest, MapOfEightHoldsFivePropertiesAndTheSixthDoublesIt)
{
    KVObjectBase* obj = NewStruct();
    const char* names[] = {"m0", "m1", "m2", "m3", "m4", "m5"};
    for (int i = 0; i < 5; ++i)
        obj->AddReal(names[i], i, RVF_DEFAULT);
    // Five entries still fit in eight places. The sixth doubles the map before it is full, which
    // keeps free places for probing.
    EXPECT_EQ(obj->m_properties->Capacity(), 8);
    obj->AddReal(names[5], 5, RVF_DEFAULT);
    EXPECT_EQ(obj->m_properties->Capacity(), 16);
    // Doubling changes where entries belong, so all six must still be found afterwards.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(obj->FindValue(names[i])->real, double(i)) << names[i];
    // Each entry keeps the hash of its slot id, (id + 1) & 0x7FFFFFFF.
    int used = 0;
    for (int slot = 0; slot < obj->m_properties->Capacity(); ++slot) {
        if (!obj->m_properties->IsUsed(slot)) continue;
        const auto& entry = obj->m_properties->Slot(slot);
        // Id 41, for example, must carry hash 42. The mask keeps the top bit clear.
        EXPECT_EQ(entry.hash, (uint32_t(entry.key) + 1u) & 0x7FFFFFFFu) << "id " << entry.key;
        ++used;
    }
    EXPECT_EQ(used, 6);
}

TEST(ObjectSet, ShrinkKeepsEveryRemainingEntry)
{
    CObjectSet set(8);
    std::vector<KVObjectBase*> keys;
    // The keys are made-up addresses that serve only as numbers and are never dereferenced.
    // Counting starts at 1 so that no key is null.
    for (uintptr_t i = 1; i <= 500; ++i)
        keys.push_back(reinterpret_cast<KVObjectBase*>(i * 64));
    for (KVObjectBase* k : keys)
        set.Insert(k, k);
    // Removing the even indices leaves the 250 odd ones, spread over the whole table.
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_TRUE(set.Remove(keys[i]));
    EXPECT_EQ(set.Count(), 250);
    ObjectSet_Shrink(&set, 8);
    // 250 * 5 / 3 is 416 in integer arithmetic, and the next power of two is 512.
    EXPECT_EQ(set.Capacity(), 512); // next power of two of 250 * 5 / 3
    // Shrinking moves the entries, so each odd index must still be found and no removed one may
    // reappear.
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(set.Find(keys[i]) != nullptr, i % 2 == 1) << i;
    for (size_t i = 1; i < keys.size(); i += 2)
        set.Remove(keys[i]);
    // With no entries left the formula gives 0, so the capacity stops at the minimum of 8 passed
    // in.
    ObjectSet_Shrink(&set, 8);
    EXPECT_EQ(set.Capacity(), 8);
    EXPECT_EQ(set.Count(), 0);
}

TEST_F(PropertyTest, ReadingAMissingPropertyMakesAnUnsetOwnCell)
{
    KVObjectBase* obj = NewStruct();
    const int32_t id = Variable_FindOrAdd("never_written");
    // A read can change the map: it adds a cell for the missing id and returns that. HasValue
    // still answers false because the cell is unset, so finding a cell does not prove that the
    // property exists.
    RValue* cell = obj->ReadSlot(id);
    EXPECT_TRUE(RValue_IsUnset(*cell));
    EXPECT_EQ(obj->FindMapSlot(id), cell);
    EXPECT_FALSE(obj->HasValue("never_written"));

    // The new cell takes the object's default kind, whatever it is.
    m_objects.push_back(KVObject_Alloc(0, VALUE_UNDEFINED, OBJECT_KIND_STRUCT));
    // This struct bypasses NewStruct because it needs another default kind, but it is still
    // registered for TearDown.
    RValue* undefinedCell = m_objects.back()->ReadSlot(id);
    EXPECT_EQ(RValue_Kind(*undefinedCell), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(m_objects.back()->FindMapSlot(id), undefinedCell);
}

TEST_F(PropertyTest, ReadSlotFindsThePrototypesCellWithoutCopying)
{
    KVObjectBase* proto = NewStruct();
    KVObjectBase* obj = NewStruct();
    obj->m_prototype = proto;
    proto->AddReal("speed", 4.0, RVF_DEFAULT);
    const int32_t id = Variable_FindOrAdd("speed");
    // The prototype's own cell is returned, not a copy, so writing through a ReadSlot result would
    // change the prototype for every object that inherits from it.
    EXPECT_EQ(obj->ReadSlot(id), proto->FindMapSlot(id));
    EXPECT_EQ(obj->FindMapSlot(id), nullptr);
    // RefSlot stops at the object itself and adds an unset cell there. The inherited 4.0 is not
    // carried over.
    RValue* own = obj->RefSlot(id); // writes never go to the prototype
    EXPECT_NE(own, proto->FindMapSlot(id));
    EXPECT_TRUE(RValue_IsUnset(*own));
}

TEST_F(PropertyTest, FindValueCreatesACellOnlyForKnownNames)
{
    KVObjectBase* obj = NewStruct();
    Variable_FindOrAdd("known_name");
    RValue* cell = obj->FindValue("known_name");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(obj->FindMapSlot(Variable_FindOrAdd("known_name")), cell);
    // A name that was never registered gives null, so callers with arbitrary names must check the
    // result. The name table outlives a single test, so this text must not be used anywhere else
    // in the program.
    EXPECT_EQ(obj->FindValue("a_name_nobody_has_used_q"), nullptr);
}

TEST_F(PropertyTest, TypedAddersStoreKindPayloadAndFlags)
{
    KVObjectBase* obj = NewStruct();
    KVObjectBase* other = NewStruct();
    // Each adder gets its own flags so that a mix-up between properties would show. Despite its
    // name, AddInt stores a real, and only AddInt64 keeps an integer kind.
    obj->AddInt("i", 7, 1);
    obj->AddInt64("l", int64_t(1) << 40, 2);
    obj->AddBool("b", 0x100, 4); // only the low byte counts
    obj->AddString("s", "txt", RVF_DEFAULT);
    obj->AddObject("o", other, RVF_DEFAULT);
    // The object's own address is stored as a plain pointer, with kind VALUE_PTR and not
    // VALUE_OBJECT.
    obj->AddPointer("p", obj, 0);
    RValue two = RValue_MakeReal(2.0);
    obj->AddRValue("r", &two, 0);

    struct SCase
    {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    // Flags must come back exactly as given; the 7 is RVF_DEFAULT.
    const SCase cases[] = {{"i", VALUE_REAL, 1},   {"l", VALUE_INT64, 2},  {"b", VALUE_BOOL, 4},
                           {"s", VALUE_STRING, 7}, {"o", VALUE_OBJECT, 7}, {"p", VALUE_PTR, 0},
                           {"r", VALUE_REAL, 0}};
    for (const SCase& c : cases) {
        const RValue* v = obj->FindValue(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->kind, c.kind) << c.name;
        EXPECT_EQ(v->flags, c.flags) << c.name;
    }
    EXPECT_EQ(obj->FindValue("i")->real, 7.0);
    // Booleans keep their payload in `real`. 0x100 has a low byte of 0, so it is stored as false.
    EXPECT_EQ(obj->FindValue("b")->real, 0.0);
    EXPECT_STREQ(obj->FindValue("s")->str->m_text, "txt");
    EXPECT_EQ(obj->FindValue("o")->obj, other);
    obj->AddString("s", "again", RVF_DEFAULT); // the old string is released (ASan: no leak)
    EXPECT_STREQ(obj->FindValue("s")->str->m_text, "again");
}

TEST_F(PropertyTest, AddersIgnoreAnObjectThatIsNotExtensible)
{
    KVObjectBase* obj = NewStruct();
    obj->m_flags &= ~OBJF_EXTENSIBLE;
    // The adders refuse without an error or a return value, so a caller notices only by looking
    // for the property.
    obj->AddReal("frozen_x", 1.0, RVF_DEFAULT);
    obj->AddString("frozen_s", "x", RVF_DEFAULT);
    EXPECT_FALSE(obj->HasValue("frozen_x"));
    EXPECT_FALSE(obj->HasValue("frozen_s"));
}

TEST_F(PropertyTest, GetPropertyWalksPrototypesThroughTheNearestHook)
{
    KVObjectBase* proto = NewStruct();
    KVObjectBase* obj = NewStruct();
    obj->m_prototype = proto;
    proto->AddReal("inherited", 3.0, RVF_DEFAULT);
    obj->AddReal("own", 1.0, 5);

    RValue r;
    JS_GetOwnProperty(obj, &r, "own");
    EXPECT_EQ(r.real, 1.0);
    EXPECT_EQ(r.flags, 5u);
    // The own lookup stops at the object and reports a miss as unset, while JS_GetProperty goes on
    // to the prototype and finds 3.0.
    JS_GetOwnProperty(obj, &r, "inherited");
    EXPECT_TRUE(RValue_IsUnset(r));
    JS_GetProperty(obj, &r, "inherited");
    EXPECT_EQ(r.real, 3.0);
    EXPECT_TRUE(JS_HasProperty(obj, "inherited"));
    EXPECT_FALSE(JS_HasProperty(obj, "missing_everywhere"));

    // A prototype's hook serves the object too: this one hides everything.
    proto->m_getOwnProperty = [](KVObjectBase*, RValue* result, const char*) {
        *result = RValue_MakeUnset();
    };
    // NewStruct cleared the hook of `obj`, so the nearest one is the prototype's. It answers for
    // the object's own properties as well, which is why "own" disappears although its cell is
    // still there.
    EXPECT_FALSE(JS_HasProperty(obj, "own"));
}

TEST(RValuePool, FreedCellsAreReusedAndCounted)
{
    RValue* a = RValuePool_Alloc();
    // The figure counts cells waiting in the pool, so it rises by 16 bytes when a cell is freed.
    const int64_t before = RValuePool_GetMemoryUsed();
    RValuePool_Free(a);
    EXPECT_EQ(RValuePool_GetMemoryUsed(), before + 16);
    EXPECT_EQ(RValuePool_Alloc(), a);

    SRValueLocalList local;
    RValue* b = RValuePool_Alloc();
    // Cells freed to a local list stay out of the shared pool until the splice. `a` goes in first
    // and ends up at the tail, with `b` at the head.
    RValuePool_Free(a, &local);
    RValuePool_Free(b, &local);
    EXPECT_EQ(local.tail, a);
    RValuePool_Splice(&local);
    EXPECT_EQ(local.head, nullptr);
    // The spliced cells come out before older ones and in list order, so the last one freed is the
    // first reused.
    EXPECT_EQ(RValuePool_Alloc(), b);
    EXPECT_EQ(RValuePool_Alloc(), a);
    RValuePool_Free(a);
    RValuePool_Free(b);
}

TEST(PtrList, AddUniqueReturnsTheExistingIndex)
{
    SPtrList list;
    // Only the addresses of these variables are used, so they need no values.
    int x, y;
    EXPECT_EQ(PtrList_AddUnique(&list, &x), 0);
    EXPECT_EQ(PtrList_AddUnique(&list, &y), 1);
    // Adding a pointer that is already present returns its old index, 0, and leaves the count at
    // 2.
    EXPECT_EQ(PtrList_AddUnique(&list, &x), 0);
    EXPECT_EQ(list.count, 2);
    PtrList_Free(&list);
}
