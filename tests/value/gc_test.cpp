/*
 * Drives the garbage collector through its own functions and its script built-ins, and judges the
 * outcome by which objects still sit in the slot table. The shared fixture puts the collector into
 * a known single-threaded state, and its teardown unpins and collects what a test left. Tests of
 * incremental marking give a pinned parent 2000 children and a zero frame budget, so that a cycle
 * pauses and objects can be created, stored or freed between two steps. Tests without the fixture
 * clean up by hand, and those that empty the whole collector run in a child process.
 */
#include "value/gc.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/run_settings.h"
#include "value/gc_builtins.h"
#include "value/gc_release.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"

namespace {

int g_disposeCalls = 0;

// Serves as a dispose method that counts its runs, and in the restart test as the body of a
// handler function.
void F_CountDispose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ++g_disposeCalls;
}

// Nothing holds the new struct, so a collection may free it unless the test pins it or stores it
// in something reachable.
KVObjectBase* NewStruct()
{
    return KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
}

// Wraps the string without adding a reference. The caller's reference still belongs to the caller,
// so the value must not be freed as if it owned one.
RValue StringValue(RefString* s)
{
    RValue v;
    v.str = s;
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// An object and the slot it had: still in the slot table there means still alive.
struct SWatch
{
    KVObjectBase* obj;
    int32_t slot;
    // The table is checked first, so the object is read only while its slot still refers to it. An
    // object that compaction moved also counts as not alive here; tests that may compact look up
    // its current slot instead.
    bool Alive() const { return g_ObjectSlots.Get(slot) == obj && obj->m_objectSlot == slot; }
};

// Must be called while the object is alive, since the slot is read from the object itself.
SWatch Watch(KVObjectBase* obj)
{
    return SWatch{obj, obj->m_objectSlot};
}

class GCFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts single-threaded, with the game not running and new objects going to
        // generation 0, so what a collection frees does not depend on the test before it.
        GC_ResetGenerations();
        GC_SetEnabled(true);
        GC_SetTargetFrameTime(100);
        GC_SetMultithreaded(false);
        GC_SetGameRunning(false);
        GC_SetAllocGeneration(0);
        g_disposeCalls = 0;
        m_threadWasRunning = GCRelease_ThreadRunning();
    }

    void TearDown() override
    {
        // A test may have switched the collector off, so it is switched on before the last
        // collection.
        GC_SetEnabled(true);
        for (KVObjectBase* obj : m_pinned)
            GC_RemoveRoot(obj);
        GC_SetGlobalObject(nullptr);
        // With the game not running, the collection below frees objects without calling their
        // dispose methods, so no handler runs during teardown.
        GC_SetGameRunning(false);
        GC_Collect(kGCGenerationCount - 1); // whatever the test left behind
        GC_ResetGenerations();
        GC_SetTargetFrameTime(100);
        // Threading is turned back on only after the final collection.
        GC_SetMultithreaded(true);
        GC_SetAllocGeneration(0);
        // A thread the test started would free the next tests' garbage in threaded mode.
        if (!m_threadWasRunning) GCRelease_StopThread();
    }

    // Records the pin so that teardown can undo it. A test that unpins an object itself must also
    // take it out of the list.
    KVObjectBase* Pin(KVObjectBase* obj)
    {
        GC_AddRoot(obj);
        m_pinned.push_back(obj);
        return obj;
    }

    // Children enough that a step with a zero frame budget pauses marking and the next step
    // cannot finish it: the clock is read every 32 entries and has to have moved on.
    static constexpr int kPausingChildren = 2000;

    // A pinned struct whose marking a zero frame budget pauses.
    KVObjectBase* PinnedParent()
    {
        KVObjectBase* parent = Pin(NewStruct());
        for (int i = 0; i < kPausingChildren; ++i)
            parent->AddObject(("child" + std::to_string(i)).c_str(), NewStruct(), RVF_DEFAULT);
        return parent;
    }

    // Starts an incremental cycle over generation 0 that stops part-way through marking.
    void StartPausedCycle()
    {
        // With no time budget, marking stops at the first clock check that sees time has passed.
        GC_SetTargetFrameTime(0);
        // The argument -1 asks for one frame step, which may leave a cycle unfinished; a
        // generation number forces a collection of that generation.
        GC_Collect(-1);
        ASSERT_TRUE(GC_IsCycleInProgress());
    }

    // Frame steps until the cycle ends; with the collector thread busy a step may only
    // wait, so there is no step limit (the test timeout catches a cycle that never ends).
    void FinishCycle()
    {
        while (GC_IsCycleInProgress())
            GC_Collect(-1);
    }

    std::vector<KVObjectBase*> m_pinned;
    bool m_threadWasRunning = false;
};

// This and the next four classes add nothing to the fixture; they give each group of tests its own
// suite name.
class GCCycle : public GCFixture
{
};
class GCBarrier : public GCFixture
{
};
class GCDispose : public GCFixture
{
};
class GCThread : public GCFixture
{
};
class GCBuiltins : public GCFixture
{
};

// The window is half open: the low slot belongs to it, the high one does not.
bool InWindow(int32_t slot)
{
    int32_t low, high;
    GC_GetSlotWindow(&low, &high);
    return slot >= low && slot < high;
}

} // namespace

TEST(GC, PinningIsASetNotACount)
{
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    CObjectSet* roots = GC_GetRootContainer()->m_objects;
    // Other roots may exist already, so the test compares against this count and not against zero.
    const int32_t before = roots->Count();
    GC_AddRoot(obj);
    GC_AddRoot(obj);
    EXPECT_EQ(roots->Count(), before + 1);
    // One removal undoes both additions, because the object was stored once.
    GC_RemoveRoot(obj);
    EXPECT_EQ(roots->Count(), before);
    EXPECT_EQ(roots->Find(obj), nullptr);
    // The object is no longer pinned and no collection runs here, so it is freed by hand. The
    // pools are emptied next, because a freed struct is parked there for reuse.
    obj->Collect();
    KVObject_FreePools();
}

TEST(GC, UnpinningAnInstanceCallsTheInstanceHookFirst)
{
    // A static local can be used by the lambda without a capture. It is reset on the next line, so
    // a repeated run starts clean.
    static KVObjectBase* seen;
    seen = nullptr;
    GC_SetInstanceUnpinHook([](KVObjectBase* instance) { seen = instance; });
    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* instance = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    GC_AddRoot(plain);
    GC_AddRoot(instance);
    GC_RemoveRoot(plain);
    // Unpinning a struct must leave the hook uncalled; only the instance below triggers it.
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
    // One owner is left, so asking for five pops must stop at the empty stack.
    GC_PopOwners(5);
    EXPECT_EQ(GC_GetOwner(), nullptr);
    a->Collect();
    b->Collect();
    KVObject_FreePools();
}

TEST_F(GCCycle, ObjectCreatedWhileMarkingSurvivesThatCycle)
{
    PinnedParent();
    // Created before the cycle starts, so it lies inside the slot window and is freed, in contrast
    // to the object created during marking.
    const SWatch garbage = Watch(NewStruct());
    StartPausedCycle();
    const SWatch newborn = Watch(NewStruct());
    // The newborn's slot is outside the window of the running cycle, so the sweep does not treat
    // it as garbage although nothing refers to it.
    EXPECT_FALSE(InWindow(newborn.slot));
    FinishCycle();
    EXPECT_TRUE(newborn.Alive());
    EXPECT_FALSE(garbage.Alive());

    GC_Collect(0); // the next cycle sees it unreferenced
    EXPECT_FALSE(newborn.Alive());
}

TEST_F(GCCycle, FullCollectionKeepsPinsAndTheGlobalObjectOnly)
{
    // Places the global object in the oldest generation; the setting goes back to 0 at once, so
    // the other objects start young.
    GC_SetAllocGeneration(kGCGenerationCount - 1);
    KVObjectBase* global = NewStruct();
    GC_SetAllocGeneration(0);
    GC_SetGlobalObject(global);
    const SWatch global_child = Watch(NewStruct());
    global->AddObject("child", global_child.obj, RVF_DEFAULT);
    const SWatch pinned = Watch(Pin(NewStruct()));
    const SWatch garbage = Watch(NewStruct());
    GCObjectContainer* roots = GC_GetRootContainer();

    GC_Collect(kGCGenerationCount - 1);
    // A full collection may move objects to other slots, so the slot is read again here, and the
    // next two checks use the current one too.
    EXPECT_TRUE(Watch(global).Alive());
    EXPECT_TRUE(g_ObjectSlots.Get(global_child.obj->m_objectSlot) == global_child.obj);
    EXPECT_TRUE(g_ObjectSlots.Get(pinned.obj->m_objectSlot) == pinned.obj);
    // The root container is itself an object in the table and has to come through the collection
    // unreplaced.
    EXPECT_EQ(GC_GetRootContainer(), roots);
    EXPECT_EQ(g_ObjectSlots.Get(roots->m_objectSlot), roots);
    EXPECT_EQ(garbage.obj->m_objectSlot, -1); // parked for reuse, no longer in the table
}

TEST_F(GCCycle, YoungCollectionsNeitherPromoteNorCompact)
{
    struct SCase
    {
        int32_t generation;
        bool promotesAndCompacts;
    };
    // Generations 0 and 1 leave survivors where they are; from generation 2 on, as tested here,
    // the survivor moves to generation 1 and to a lower slot.
    constexpr SCase kCases[] = {{0, false}, {1, false}, {2, true}};
    for (const SCase& c : kCases) {
        GC_ResetGenerations();
        KVObjectBase* lower = NewStruct();
        KVObjectBase* upper = NewStruct();
        // New objects may reuse slots in any order. The garbage needs the lower slot, since a gap
        // above the survivor would give compaction no reason to move it.
        if (lower->m_objectSlot > upper->m_objectSlot) std::swap(lower, upper);
        const SWatch garbage = Watch(lower);
        const SWatch survivor = Watch(Pin(upper)); // compaction would move it into the gap
        GC_Collect(c.generation);
        EXPECT_FALSE(garbage.Alive()) << "generation " << c.generation;
        EXPECT_EQ(g_ObjectSlots.Get(survivor.obj->m_objectSlot), survivor.obj);
        if (c.promotesAndCompacts) {
            EXPECT_EQ(survivor.obj->m_generation, 1);
            EXPECT_LT(survivor.obj->m_objectSlot, survivor.slot);
        } else {
            EXPECT_EQ(survivor.obj->m_generation, 0) << "generation " << c.generation;
            EXPECT_EQ(survivor.obj->m_objectSlot, survivor.slot) << "generation " << c.generation;
        }
    }
}

TEST_F(GCCycle, ObjectFreedBetweenStepsLeavesTheMarkStack)
{
    KVObjectBase* parent = Pin(NewStruct());
    for (int i = 0; i < kPausingChildren; ++i) {
        // Arrays are used here because freeing one deletes it, while a struct would stay readable
        // in its pool.
        RValue value = RValue_MakeArray(new RefDynamicArrayOfRValue());
        parent->AddRValue(("array" + std::to_string(i)).c_str(), &value, RVF_DEFAULT);
        // Drops the local reference; the parent's copy keeps the array alive.
        RValue_Free(&value);
    }
    StartPausedCycle();
    int queued = 0, marked = 0;
    for (int i = 0; i < kPausingChildren; ++i) {
        RValue* cell = parent->FindValue(("array" + std::to_string(i)).c_str());
        KVObjectBase* array = cell->arr;
        const bool isQueued = array->m_flags & OBJF_MARK_QUEUED;
        // Takes at most five arrays still waiting on the mark stack and five that are not, and
        // skips the rest so that plenty of marking remains.
        if (isQueued ? queued >= 5 : marked >= 5) continue;
        ++(isQueued ? queued : marked);
        // The way the interpreter frees its locals: explicitly, between two steps.
        RValue_SetUndefined(cell);
        array->Collect(); // deletes it: a later visit would read freed memory
    }
    // Finding both kinds proves that the cycle really paused part-way; otherwise the steps below
    // would test nothing.
    ASSERT_EQ(queued, 5);
    ASSERT_EQ(marked, 5);
    GC_Collect(-1); // resumes marking
    ASSERT_TRUE(GC_IsCycleInProgress());
    // Giving up the paused cycle has to deal with entries still on the mark stack, so this is a
    // second path that could touch the deleted arrays.
    GC_Collect(0); // abandons the cycle for a forced one
    EXPECT_FALSE(GC_IsCycleInProgress());
}

TEST_F(GCCycle, ThingsRememberedByAnOldObjectSurviveYoungCollections)
{
    GC_SetAllocGeneration(2);
    KVObjectBase* old = Pin(NewStruct());
    GC_SetAllocGeneration(0);
    const SWatch young = Watch(NewStruct());
    old->AddObject("young", young.obj, RVF_DEFAULT);
    // The flag is set by the store itself. A young collection relies on it, because the old holder
    // is outside the generations being collected.
    EXPECT_TRUE(young.obj->m_flags & OBJF_REMEMBERED);
    GC_Collect(0);
    GC_Collect(1);
    EXPECT_EQ(g_ObjectSlots.Get(young.obj->m_objectSlot), young.obj);
}

// A game restart resets the generations while objects stay in the slot table: a later young
// collection must neither free what an old object remembers nor free a dead array while the
// dead struct holding it stays behind to release it afterwards.
TEST_F(GCCycle, ResetGenerationsKeepsWhatObjectsHold)
{
    for (bool threaded : {false, true}) {
        GC_SetMultithreaded(threaded);
        if (threaded) GC_StartThread();

        KVObjectBase* holder = NewStruct(); // dead, like an error record with its stack array
        auto* array = new RefDynamicArrayOfRValue();
        RValue arrayValue = RValue_MakeArray(array);
        holder->AddRValue("stacktrace", &arrayValue, RVF_DEFAULT);
        RValue_Free(&arrayValue);
        const SWatch deadHolder = Watch(holder);
        const SWatch deadArray = Watch(array);
        // After the reset the collector no longer knows which slots belonged to which generation,
        // although both objects are still in the table.
        GC_ResetGenerations();
        GC_IncludeSlot(0, deadArray.slot); // a newborn's slot next to the array
        GC_Collect(0);
        EXPECT_FALSE(deadArray.Alive()) << "threaded " << threaded;
        EXPECT_FALSE(deadHolder.Alive()) << "threaded " << threaded;
        GC_CollectAll(); // waits for the thread and releases what it deferred

        GC_SetAllocGeneration(2);
        KVObjectBase* old = Pin(NewStruct());
        GC_SetAllocGeneration(0);
        const SWatch young = Watch(NewStruct());
        // The old object remembers the young one before the reset; only the young slot is then put
        // back into generation 0, so its survival depends on what was remembered.
        old->AddObject("young", young.obj, RVF_DEFAULT);
        GC_ResetGenerations();
        GC_IncludeSlot(0, young.slot);
        GC_Collect(0);
        EXPECT_TRUE(young.Alive()) << "threaded " << threaded;
        // Cleans up before the loop repeats with the collector thread running.
        GC_CollectAll();
    }
}

TEST_F(GCBarrier, YoungObjectStoredIntoMarkedObjectSurvives)
{
    KVObjectBase* parent = PinnedParent();
    // Both objects exist before the cycle starts, so neither is spared merely for being new.
    const SWatch young = Watch(NewStruct());
    const SWatch garbage = Watch(NewStruct());
    StartPausedCycle();
    ASSERT_EQ(parent->m_markEpoch, GC_GetEpoch()); // the root went first
    ASSERT_NE(young.obj->m_markEpoch, GC_GetEpoch());
    // The parent has been marked and is not visited again in this cycle, so the store itself must
    // get the young object marked or the sweep would free it.
    parent->AddObject("young", young.obj, RVF_DEFAULT);
    FinishCycle();
    EXPECT_TRUE(young.Alive());
    EXPECT_FALSE(garbage.Alive());
}

TEST_F(GCDispose, RunsOnceAndTheObjectIsFreedByALaterCycle)
{
    struct SCase
    {
        bool gameRunning;
        int calls;
        int cyclesToFree;
    };
    // With the game running, the first cycle calls the method and keeps the object, and the second
    // frees it. Otherwise one cycle frees it without a call.
    constexpr SCase kCases[] = {{true, 1, 2}, {false, 0, 1}};
    for (const SCase& c : kCases) {
        g_disposeCalls = 0;
        GC_SetGameRunning(c.gameRunning);
        auto* method = new CScriptRef();
        method->m_builtin = F_CountDispose;
        const SWatch obj = Watch(NewStruct());
        obj.obj->AddObject("@@Dispose@@", method, RVF_DEFAULT);
        int cycles = 0;
        // The limit turns an object that is never freed into a failed check instead of an endless
        // loop.
        while (obj.Alive() && cycles < 5) {
            GC_Collect(0);
            ++cycles;
        }
        EXPECT_EQ(cycles, c.cyclesToFree) << "running " << c.gameRunning;
        EXPECT_EQ(g_disposeCalls, c.calls) << "running " << c.gameRunning;
    }
}

TEST_F(GCDispose, MarkingAgainMakesTheMethodRunAgain)
{
    GC_SetGameRunning(true);
    auto* method = new CScriptRef();
    method->m_builtin = F_CountDispose;
    const SWatch obj = Watch(NewStruct());
    obj.obj->AddObject("@@Dispose@@", method, RVF_DEFAULT);
    GC_Collect(0);
    ASSERT_EQ(g_disposeCalls, 1);
    // The dispose method has run once. Pinning the object makes the next collection mark it, and
    // that allows the method to run again.
    Pin(obj.obj); // brought back to life
    GC_Collect(0);
    GC_RemoveRoot(obj.obj);
    // The object was unpinned by hand, so the list is emptied to keep teardown from unpinning it a
    // second time.
    m_pinned.clear();
    GC_Collect(1); // generation 0 still remembers the old pin

    EXPECT_EQ(g_disposeCalls, 2);
    // The second call again puts off freeing the object to a later cycle.
    EXPECT_TRUE(obj.Alive());
}

TEST_F(GCThread, CountedValuesAreReleasedByTheMainThreadOnly)
{
    for (bool threaded : {false, true}) {
        GC_SetMultithreaded(threaded);
        if (threaded) GC_StartThread();
        RefString* text = RefString_Create("shared");
        RValue s = StringValue(text);
        KVObjectBase* holder = NewStruct();
        holder->AddRValue("text", &s, RVF_DEFAULT);
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(2);
        RValue_Copy(array->Element(0), &s);
        RValue arrayValue = RValue_MakeArray(array);
        holder->AddRValue("items", &arrayValue, RVF_DEFAULT);
        RValue_Free(&arrayValue);
        auto* weak = new CWeakRef();
        // The weak reference is pinned so that it outlives its target and can be checked; it does
        // not keep the holder alive.
        Pin(weak);
        weak->SetTarget(holder);
        // The three references are the test's own, the holder's text member and the array element.
        // The local value s adds none.
        ASSERT_EQ(text->m_refCount, 3);

        GC_Collect(0);
        // The target is cleared by the time the collection returns, before the wait for the thread
        // below.
        EXPECT_EQ(weak->m_target, nullptr);
        GC_CollectAll(); // waits for the thread and releases what it deferred
        // Both references held by the dead objects are gone, and the test's own is given back on
        // the next line.
        EXPECT_EQ(text->m_refCount, 1) << "threaded " << threaded;
        text->DecRef();
    }
}

TEST_F(GCThread, SteadyChurnAcrossFramesKeepsWhatIsReachable)
{
    GC_SetMultithreaded(true);
    GC_StartThread();
    KVObjectBase* parent = Pin(NewStruct());
    for (int frame = 0; frame < 50; ++frame) {
        for (int i = 0; i < 100; ++i) {
            KVObjectBase* obj = NewStruct();
            obj->AddString("name", "churn", RVF_DEFAULT);
            // One object in each hundred is kept, so 50 of the 5000 stay reachable while the rest
            // become garbage for the thread.
            if (i == 0) parent->AddObject(("keep" + std::to_string(frame)).c_str(), obj, RVF_DEFAULT);
        }
        GC_Collect(-1);
    }
    FinishCycle();
    GC_CollectAll();
    for (int frame = 0; frame < 50; ++frame) {
        const RValue* cell = parent->FindValue(("keep" + std::to_string(frame)).c_str());
        ASSERT_EQ(RValue_Kind(*cell), VALUE_OBJECT);
        EXPECT_EQ(g_ObjectSlots.Get(cell->obj->m_objectSlot), cell->obj);
        // The text is checked as well as the object, because a wrongly released string would leave
        // the slot table looking correct.
        EXPECT_STREQ(cell->obj->FindValue("name")->str->Text(), "churn");
    }
}

TEST_F(GCThread, CollectAllDoesNothingHeadless)
{
    const SWatch garbage = Watch(NewStruct());
    // The flag is cleared right after the call, and the same call then frees the object, so the
    // flag alone made the difference.
    g_Headless = true;
    GC_CollectAll();
    g_Headless = false;
    EXPECT_TRUE(garbage.Alive());
    GC_CollectAll();
    EXPECT_FALSE(garbage.Alive());
}

TEST(GCShutdown, FreeAllLeavesNoObjectBehind)
{
    // This style starts the test program afresh for the child instead of continuing from a plain
    // fork, which matters in a process that may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child links a pinned struct to an array, a method and a weak reference, so pins must not
    // protect anything from GC_FreeAll. The state is judged between two calls, which also tries
    // the call on an emptied collector. A string count of 1 shows that the array gave back its
    // reference.
    EXPECT_EXIT(
        {
            GC_StartThread();
            KVObjectBase* pinned = NewStruct();
            GC_AddRoot(pinned);
            RefString* text = RefString_Create("kept");
            RValue s = StringValue(text);
            auto* array = new RefDynamicArrayOfRValue();
            array->Resize(1);
            RValue_Copy(array->Element(0), &s);
            RValue arrayValue = RValue_MakeArray(array);
            pinned->AddRValue("items", &arrayValue, RVF_DEFAULT);
            RValue_Free(&arrayValue);
            auto* weak = new CWeakRef();
            weak->SetTarget(pinned);
            pinned->AddObject("method", new CScriptRef(), RVF_DEFAULT);
            GC_FreeAll();
            const bool clean = g_ObjectSlots.Used() == 0 && KVObject_PooledCount(OBJECT_KIND_STRUCT) == 0 &&
                               text->m_refCount == 1 && GC_GetRootContainer() != nullptr;
            GC_FreeAll();
            text->DecRef();
            _exit(clean ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Marked objects the interpreter frees between two steps must not count as seen by the sweep:
// it would stop before the last slots of the window and leave their garbage behind. In a
// child, from a freshly emptied collector, so the slots are in allocation order.
TEST(GCShutdown, ObjectsFreedWhileMarkingLeaveTheSweepWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the failures apart: 2 means marking never paused, so the case was not
    // reached, and 1 means the garbage in the last slot was left behind.
    EXPECT_EXIT(
        {
            GC_FreeAll();
            GC_SetMultithreaded(false);
            KVObjectBase* parent = NewStruct();
            GC_AddRoot(parent);
            std::vector<RefDynamicArrayOfRValue*> arrays;
            for (int i = 0; i < 2000; ++i) {
                // The raw pointers add no references. Their position matches the number in the
                // member name, which the freeing loop uses to find the cell.
                arrays.push_back(new RefDynamicArrayOfRValue());
                RValue value = RValue_MakeArray(arrays.back());
                parent->AddRValue(("array" + std::to_string(i)).c_str(), &value, RVF_DEFAULT);
                RValue_Free(&value);
            }
            const SWatch garbage = Watch(NewStruct()); // the window's last slot
            GC_SetTargetFrameTime(0);
            GC_Collect(-1);
            if (!GC_IsCycleInProgress()) _exit(2);
            for (int i = 0; i < 2000; ++i) {
                // Unmarked arrays stay in place; only objects that marking has already counted can
                // upset the sweep.
                if (arrays[i]->m_markEpoch != GC_GetEpoch()) continue;
                // The parent's cell is cleared before the array is deleted, so the resumed cycle
                // finds no pointer to it.
                RValue_SetUndefined(parent->FindValue(("array" + std::to_string(i)).c_str()));
                arrays[i]->Collect();
            }
            while (GC_IsCycleInProgress())
                GC_Collect(-1);
            _exit(garbage.Alive() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A restart in the same process: modules that cached collector objects (the shared
// prototypes, the unhandled-exception handler, the global object) build or take new ones.
TEST(GCShutdown, RestartAfterFreeAllUsesNoFreedObject)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first check proves that the prototypes existed before everything was freed. Afterwards
    // the prototypes must be live again, while the handler is undefined and the global object null
    // until someone sets new ones.
    EXPECT_EXIT(
        {
            auto alive = [](const KVObjectBase* obj) {
                // The lookup compares the table entry with the pointer, so a cached pointer whose
                // object is no longer registered counts as dead.
                return obj != nullptr && g_ObjectSlots.Get(obj->m_objectSlot) == obj;
            };
            RValue first = RValue_MakeUndefined();
            JS_NewObject(&first);
            RValue handler = RValue_MakeObject(JS_CreateBuiltinFunction(F_CountDispose, 0, false));
            RValue previous = RValue_MakeUndefined();
            F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &handler);
            Variable_SetGlobalObject(NewStruct());
            const bool before = alive(Method_GetPrototype()) && alive(first.obj->m_prototype);
            GC_FreeAll();

            RValue second = RValue_MakeUndefined();
            JS_NewObject(&second);
            const bool after = alive(second.obj->m_prototype) && alive(Method_GetPrototype()) &&
                               RValue_Kind(g_UnhandledExceptionHandler) == VALUE_UNDEFINED &&
                               Variable_GetGlobalObject() == nullptr;
            GC_FreeAll();
            _exit(before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GCBuiltins, StatsAnswerEveryKey)
{
    RValue stats = RValue_MakeUndefined();
    F_GcGetStats(stats, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(stats), VALUE_OBJECT);
    for (const char* key : {"objects_touched", "objects_collected", "traversal_time"})
        EXPECT_EQ(stats.obj->FindValue(key)->real, 0.0) << key; // no completed cycle yet
    // These three are checked for their kind only, not for a value.
    for (const char* key : {"collection_time", "gc_frame", "generation_collected"})
        EXPECT_EQ(RValue_Kind(*stats.obj->FindValue(key)), VALUE_REAL) << key;
    EXPECT_EQ(stats.obj->FindValue("num_generations")->real, 5.0);
    const RValue* counts = stats.obj->FindValue("num_objects_in_generation");
    ASSERT_EQ(RValue_Kind(*counts), VALUE_ARRAY);
    // The array has one count for each of the five generations.
    EXPECT_EQ(counts->arr->m_length, 5);

    // Gives the collection a reachable object to visit, so that the touched count must rise above
    // zero.
    Pin(NewStruct());
    GC_Collect(0);
    RValue after = RValue_MakeUndefined();
    F_GcGetStats(after, nullptr, nullptr, 0, nullptr);
    EXPECT_GT(after.obj->FindValue("objects_touched")->real, 0.0);
    EXPECT_EQ(after.obj->FindValue("generation_collected")->real, 0.0);
}

TEST_F(GCBuiltins, DisabledCollectorStillRunsARequestedCollection)
{
    RValue no = RValue_MakeBool(false);
    RValue result = RValue_MakeUndefined();
    F_GcEnable(result, nullptr, nullptr, 1, &no);
    F_GcIsEnabled(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 0.0);
    const SWatch garbage = Watch(NewStruct());
    // While the collector is off, a frame step starts nothing and the garbage stays.
    GC_Collect(-1);
    EXPECT_TRUE(garbage.Alive());

    F_GcCollect(result, nullptr, nullptr, 0, nullptr);
    // The request is served by this frame step even though the collector is still off, and the
    // statistics below name generation 3 as the one collected.
    GC_Collect(-1);
    EXPECT_FALSE(garbage.Alive());
    SGCStats stats;
    GC_GetStats(&stats);
    EXPECT_EQ(stats.generationCollected, 3);
    GC_Collect(-1);
    EXPECT_FALSE(GC_IsCycleInProgress()); // the request was used up
}

TEST_F(GCBuiltins, NegativeTargetFrameTimeIsStoredAsZero)
{
    RValue minusFive = RValue_MakeReal(-5);
    RValue result = RValue_MakeUndefined();
    // The stored value is read back as a 64-bit integer although a real went in. Teardown restores
    // the usual frame time.
    F_GcTargetFrameTime(result, nullptr, nullptr, 1, &minusFive);
    F_GcGetTargetFrameTime(result, nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(RValue_Kind(result), VALUE_INT64);
    EXPECT_EQ(result.v64, 0);
}
