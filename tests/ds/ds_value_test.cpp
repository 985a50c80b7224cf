// Value comparison, key hashing and the proxy rule shared by every structure kind.
#include "ds/ds_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/vm_error.h"

namespace {

// Owns the reference in v and frees it when the scope ends, so strings and arrays are released
// even when a failed ASSERT leaves the test early. The value passed in is taken over: the caller
// must not free it as well, and an SValue must not be copied, since both copies would free the
// same v.
struct SValue
{
    RValue v;
    explicit SValue(const RValue& value) : v(value) {}
    ~SValue() { RValue_Free(&v); }
};

RValue Str(const char* text)
{
    return DsValue_MakeString(text);
}

class DsValueTest : public ::testing::Test
{
  protected:
    // g_DsPrecision is a global, so a test that changes it would otherwise alter the results of
    // the tests after it.
    void TearDown() override { DS_SetPrecision(1e-08); }
};

TEST_F(DsValueTest, NumbersCompareWithinTolerance)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tolerance is 1e-08: a difference of 1e-09 counts as equal, one of 1e-07 gives -1. Equal
    // infinities need their own row because inf - inf is NaN, which no tolerance test accepts.
    // 7.00000001 rounds to 7 as a float, hence 0. The -2 for undefined against a number is no
    // ordering result.
    struct SCase
    {
        RValue a, b;
        int want;
        const char* what;
    } cases[] = {
        {RValue_MakeReal(1), RValue_MakeReal(1.000000001), 0, "1 vs 1.000000001"},
        {RValue_MakeReal(1), RValue_MakeReal(1.0000001), -1, "1 vs 1.0000001"},
        {RValue_MakeReal(inf), RValue_MakeReal(inf), 0, "inf vs inf"},
        {RValue_MakeReal(-inf), RValue_MakeReal(inf), -1, "-inf vs inf"},
        {RValue_MakeReal(nan), RValue_MakeReal(3), 1, "nan vs 3"},
        {RValue_MakeInt32(7), RValue_MakeReal(7.00000001), 0, "int32 7 vs 7.00000001 in single precision"},
        {RValue_MakeInt32(3), RValue_MakeInt64(5), -1, "int32 vs int64 exact"},
        {RValue_MakeBool(true), RValue_MakeInt32(1), 0, "bool vs int32"},
        {RValue_MakeUndefined(), RValue_MakeReal(0), -2, "undefined vs number"},
        {RValue_MakeUndefined(), RValue_MakeUndefined(), 0, "undefined vs undefined"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(RValue_Compare(c.a, c.b, g_DsPrecision, false), c.want) << c.what;
}

TEST_F(DsValueTest, PrecisionIsAbsoluteAndZeroToleranceMakesNanEqual)
{
    DS_SetPrecision(-0.5);
    EXPECT_EQ(g_DsPrecision, 0.5);
    // The difference of 0.4 lies under the tolerance of 0.5.
    EXPECT_EQ(RValue_Compare(RValue_MakeReal(1), RValue_MakeReal(1.4), g_DsPrecision, false), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a tolerance above zero a NaN on the left gives 1, as in the test before; only the
    // tolerance of 0 turns this into 0.
    EXPECT_EQ(RValue_Compare(RValue_MakeReal(nan), RValue_MakeReal(1), 0.0, false), 0);
}

TEST_F(DsValueTest, StringsAgainstNumbersConvertByThePartnersKind)
{
    SValue ten(Str("10")), abc(Str("abc")), five(Str("5")), empty(Str(""));
    EXPECT_EQ(RValue_Compare(ten.v, RValue_MakeReal(10), g_DsPrecision, false), 0);
    EXPECT_EQ(RValue_Compare(ten.v, RValue_MakeInt32(10), g_DsPrecision, false), 0);
    EXPECT_EQ(RValue_Compare(ten.v, RValue_MakeInt64(10), g_DsPrecision, false), 0);
    // Text that is no number gives 1 here and also with the sides swapped, so a result of 1
    // against such text says "different" and not "greater".
    EXPECT_EQ(RValue_Compare(abc.v, RValue_MakeReal(5), g_DsPrecision, false), 1);
    EXPECT_EQ(RValue_Compare(RValue_MakeReal(5), abc.v, g_DsPrecision, false), 1);
    // Two strings are not converted: '5' is 0x35 and '1' is 0x31, so "5" sorts after "10".
    EXPECT_EQ(RValue_Compare(five.v, ten.v, g_DsPrecision, false), 1) << "texts compare byte by byte";
    EXPECT_EQ(RValue_Compare(RValue_MakeUndefined(), abc.v, g_DsPrecision, false), 1);
    EXPECT_EQ(RValue_Compare(abc.v, RValue_MakeUndefined(), g_DsPrecision, false), 1);
    // A value of string kind that was never given a string. It has to compare like the empty text,
    // and it owns nothing to free.
    RValue noText = RValue_MakeUndefined();
    noText.kind = VALUE_STRING;
    EXPECT_EQ(RValue_Compare(noText, empty.v, g_DsPrecision, false), 0);
}

TEST_F(DsValueTest, UnsetAgainstANumberRaisesEvenWhenErrorsAreNotAsked)
{
    // The last argument is false, yet the call still throws. Against a string, further down, the
    // same unset value just gives 1.
    EXPECT_THROW(RValue_Compare(RValue_MakeUnset(), RValue_MakeReal(1), g_DsPrecision, false),
                 KVVXLException);
    SValue s(Str("x"));
    EXPECT_EQ(RValue_Compare(RValue_MakeUnset(), s.v, g_DsPrecision, false), 1);
}

TEST_F(DsValueTest, HashesFollowTheKeyRules)
{
    SValue abc(Str("abc")), empty(Str(""));
    EXPECT_EQ(DsValue_Hash(abc.v), 0xCADBBE3Du);
    // The low byte of 0xCADBBE3D is 0x3D, which is 61.
    EXPECT_EQ(DsValue_Hash(abc.v) & 255u, 61u);
    EXPECT_EQ(DsValue_Hash(RValue_MakeUndefined()), 0u);
    EXPECT_EQ(DsValue_Hash(empty.v), 0xFFFFFFFFu);
    // The integer kinds must hash like the real of the same value, or a key stored as int32 3
    // could not be found again as real 3.
    EXPECT_EQ(DsValue_Hash(RValue_MakeInt32(3)), DsValue_Hash(RValue_MakeReal(3)));
    EXPECT_EQ(DsValue_Hash(RValue_MakeInt64(3)), DsValue_Hash(RValue_MakeReal(3)));
    // These two differ by 1e-10 and compare as equal within the default tolerance, yet hash apart.
    // Equality under the tolerance therefore does not promise equal hashes.
    EXPECT_NE(DsValue_Hash(RValue_MakeReal(1)), DsValue_Hash(RValue_MakeReal(1 + 1e-10)));
}

TEST_F(DsValueTest, ProxyExistsOnlyWhileACollectableValueIsHeld)
{
    CDS_List list;
    list.Add(RValue_MakeReal(1));
    EXPECT_EQ(list.m_proxy, nullptr);
    auto* arr = new RefDynamicArrayOfRValue();
    SValue a(RValue_MakeArray(arr));
    list.Add(a.v);
    ASSERT_NE(list.m_proxy, nullptr);
    // Kept aside because Clear() sets the list's own pointer to null. Reading it afterwards works
    // only while no collection runs in between.
    DS_GCProxy* proxy = list.m_proxy;
    EXPECT_EQ(proxy->m_dsKind, DS_KIND_LIST);
    EXPECT_EQ(proxy->m_objectKind, OBJECT_KIND_CONTAINER);
    GC_CollectAll();
    EXPECT_EQ(g_ObjectSlots.Get(arr->m_objectSlot), arr) << "the list keeps its array alive";
    list.Clear();
    EXPECT_EQ(list.m_proxy, nullptr);
    EXPECT_EQ(proxy->m_dsKind, -1) << "detached, left for the collector";
}

// A structure that has lived through collections has an old proxy; a young array stored in
// it afterwards is reachable only through the proxy's remembered store.
TEST_F(DsValueTest, YoungValuesInAnOldStructureSurviveEveryCollection)
{
    CDS_List list;
    CDS_Map map;
    CDS_Stack stack;
    CDS_Queue queue;
    // Two cells, one for each index that store is called with: the old array goes to column 0 and
    // the young one to column 1, so the second does not overwrite the first.
    CDS_Grid grid(2, 1);
    CDS_Priority priority;
    struct SCase
    {
        const char* name;
        // i is the map key, the grid column, or the other half of a priority entry; the remaining
        // kinds ignore it. The priority queue has two rows because either its value or its
        // priority can hold the array.
        std::function<void(const RValue& value, int32_t i)> store;
    };
    const SCase cases[] = {
        {"list", [&](const RValue& v, int32_t) { list.Add(v); }},
        {"map", [&](const RValue& v, int32_t i) { map.Add(RValue_MakeReal(i), v); }},
        {"stack", [&](const RValue& v, int32_t) { stack.Push(v); }},
        {"queue", [&](const RValue& v, int32_t) { queue.Enqueue(v); }},
        {"grid", [&](const RValue& v, int32_t i) { grid.SetCell(i, 0, v); }},
        {"priority value", [&](const RValue& v, int32_t i) { priority.Add(v, RValue_MakeReal(i)); }},
        {"priority", [&](const RValue& v, int32_t i) { priority.Add(RValue_MakeReal(i), v); }},
    };
    for (const SCase& c : cases) {
        auto* old = new RefDynamicArrayOfRValue();
        SValue oldValue(RValue_MakeArray(old));
        c.store(oldValue.v, 0);
        // Ages the structure's proxy and the array under it before the young array exists. The
        // checks below confirm that the array was promoted, without which the second half would
        // prove nothing about old structures.
        GC_Collect(2);
        GC_Collect(3);
        GC_Collect(3);
        ASSERT_EQ(g_ObjectSlots.Get(old->m_objectSlot), old) << c.name;
        EXPECT_GT(old->m_generation, 0) << c.name << ": promoted through the proxy";

        auto* young = new RefDynamicArrayOfRValue();
        // The 7 is read back at the end, which shows that the contents survived and not just the
        // slot.
        young->Resize(1);
        *young->Element(0) = RValue_MakeReal(7);
        SValue youngValue(RValue_MakeArray(young));
        c.store(youngValue.v, 1);
        // Runs each generation below the last in turn, then everything, since a value missed by
        // any single one of them would be lost there.
        for (int32_t generation = 0; generation < kGCGenerationCount - 1; ++generation) {
            GC_Collect(generation);
            ASSERT_EQ(g_ObjectSlots.Get(young->m_objectSlot), young) << c.name << ", generation " << generation;
        }
        GC_CollectAll();
        ASSERT_EQ(g_ObjectSlots.Get(young->m_objectSlot), young) << c.name;
        EXPECT_EQ(young->Element(0)->real, 7.0) << c.name;
    }
}

// The test thread is the game thread (its quick way in); the threads it starts take the
// lock the shared way. Each side must keep the other out until its last release.
TEST(DsMutexTest, GameThreadHoldingItKeepsOthersOutUntilTheLastRelease)
{
    DsMutex_SetGameThread();
    std::atomic<bool> entered{false};
    DsMutex_Lock();
    DsMutex_Lock(); // the holder may take it again
    std::thread other([&entered] {
        DsMutexHold hold;
        entered = true;
    });
    // Gives the other thread time to get in wrongly. A correct lock passes whatever the timing; a
    // pause that is too short could only hide a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "taken while held twice";
    DsMutex_Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "taken while still held once";
    DsMutex_Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(DsMutexTest, OtherThreadHoldingItKeepsTheGameThreadOutUntilTheLastRelease)
{
    DsMutex_SetGameThread();
    std::atomic<bool> held{false};
    std::atomic<bool> lastRelease{false};
    std::thread other([&] {
        DsMutex_Lock();
        DsMutex_Lock();
        // Set after both locks, so the game thread starts its attempt while the lock is held
        // twice.
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DsMutex_Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set while the lock is still held. Set after the unlock, the game thread could slip in
        // between and read false although the lock had worked.
        lastRelease = true;
        DsMutex_Unlock();
    });
    // Without this wait the game thread might take the lock first and find lastRelease false.
    while (!held)
        std::this_thread::yield();
    {
        DsMutexHold hold;
        EXPECT_TRUE(lastRelease) << "the game thread got in before the last release";
    }
    other.join();
}

TEST(DsMutexTest, ContendingThreadsLoseNoUpdate)
{
    DsMutex_SetGameThread();
    constexpr int kThreads = 5;
    constexpr int kRounds = 20000;
    int64_t counter = 0; // guarded by the lock only
    auto work = [&counter] {
        for (int i = 0; i < kRounds; ++i) {
            // Two nested holds per round also test that an inner release does not let others in.
            DsMutexHold outer;
            DsMutexHold inner;
            counter = counter + 1;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work);
    work(); // the game thread too
    for (std::thread& th : threads)
        th.join();
    // Five started threads and the game thread make 6 * 20000 = 120000.
    EXPECT_EQ(counter, int64_t(kThreads + 1) * kRounds);
}

// The quick hold of the game thread, alone or inside a full one, against threads that take
// the lock the shared way.
TEST(DsMutexTest, QuickHoldsOfTheGameThreadLoseNoUpdate)
{
    DsMutex_SetGameThread();
    constexpr int kThreads = 3;
    constexpr int kRounds = 20000;
    // volatile forces a real load and store each time but gives no atomicity, so exclusion has to
    // come from the lock.
    volatile int64_t counter = 0; // guarded by the lock only
    // A read, a pause, a write: an update lost to another thread inside would show.
    auto bump = [&counter] {
        int64_t seen = counter;
        for (volatile int pause = 0; pause < 8;)
            pause = pause + 1;
        counter = seen + 1;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&bump] {
            for (int i = 0; i < kRounds; ++i) {
                DsMutexHold hold;
                bump();
            }
        });
    for (int i = 0; i < kRounds; ++i) {
        // Even rounds take the quick hold alone, odd rounds take it inside a full hold, so both
        // paths meet the contending threads. The sum is 4 * 20000 = 80000.
        if (i % 2 == 0) {
            DsMutexQuickHold hold;
            bump();
        } else {
            DsMutexHold outer;
            DsMutexQuickHold inner;
            bump();
        }
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(counter, int64_t(kThreads + 1) * kRounds);
}

} // namespace
