// The engine service table as a library sees it: its layout, buffers, maps, structs,
// arrays, argument checks, the library's own locks, and posting from a library's thread.
#include "extension/service_table.h"

#include "extension/external_calls.h"
#include "extension_fixture.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/memory_manager.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Calls the entries of the service table directly, the way a loaded library would. SetUp fills the
// table once the base fixture is up; the tests then work through it and confirm some results with
// the engine's own lookups. The last test hands the same table to a real shared library, which
// posts an event from a thread. TearDown deletes the buffers before the base fixture goes, so a
// test may leave its buffers behind.
class ServiceTableTest : public ExtensionTest
{
  protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        KVLumenoInterface_Fill(&m_table);
    }
    void TearDown() override
    {
        Buffer_DeleteAll();
        ExtensionTest::TearDown();
    }

    KVLumenoInterface m_table;
};

} // namespace

TEST_F(ServiceTableTest, EveryEntryIsFilled)
{
    void* entries[kServiceTableEntries];
    // Viewing the table as an array of pointers lets one loop check it. This holds only while the
    // table consists of pointer-sized entries and kServiceTableEntries matches their number.
    std::memcpy(entries, &m_table, sizeof entries);
    for (int i = 0; i < kServiceTableEntries; ++i)
        EXPECT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_EQ(*m_table.ReservedWord, 0);
    EXPECT_EQ(m_table.Alloc(0), nullptr);
}

TEST_F(ServiceTableTest, BufferCopiesKeepToTheBuffer)
{
    // Both outputs start with values that would be wrong for an empty buffer, so the checks prove
    // that the call itself wrote null and 0.
    void* data = reinterpret_cast<void*>(1);
    int32_t size = 99;
    const int32_t empty = Buffer_Create(16, 0, 1);
    EXPECT_TRUE(m_table.BufferCopyOut(empty, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(m_table.BufferCopyOut(empty + 100, &data, &size));

    EXPECT_EQ(m_table.BufferCopyIn(empty + 100, 0, "abc", 3, false, false), -1);
    EXPECT_EQ(m_table.BufferCopyIn(empty, -1, "abc", 3, false, false), -1);
    // The answer is the end of the written range: offset 2 plus 3 bytes is 5. The buffer then
    // counts 5 used bytes, which is the size the copy-out reports.
    EXPECT_EQ(m_table.BufferCopyIn(empty, 2, "abc", 3, false, false), 5);
    ASSERT_TRUE(m_table.BufferCopyOut(empty, &data, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::string(static_cast<char*>(data) + 2, 3), "abc");
    // The copy-out hands over a block of its own, which the caller gives back through the table's
    // Free.
    m_table.Free(data);
}

TEST_F(ServiceTableTest, Base64NeedsRoomForWholeGroupsAndFour)
{
    char text[16] = {};
    // Three bytes encode to 4 characters and the call wants 4 more, so 7 is refused and 8
    // accepted. Input of length zero still needs 4, so 3 is refused.
    EXPECT_FALSE(m_table.Base64Encode("foo", 3, text, 7));
    EXPECT_FALSE(m_table.Base64Encode("", 0, text, 3));
    EXPECT_TRUE(m_table.Base64Encode("foo", 3, text, 8));
    EXPECT_STREQ(text, "Zm9v");
}

TEST_F(ServiceTableTest, StructsAndArraysThroughTheTable)
{
    RValue s = RValue_MakeUndefined();
    m_table.StructCreate(&s);
    m_table.StructAddReal(&s, "a", 1.5);
    m_table.StructAddBool(&s, "b", 1);
    m_table.StructAddInt(&s, "c", 3);
    m_table.StructAddString(&s, "d", "text");
    m_table.StructAddInt64(&s, "e", int64_t(1) << 40);
    const char* names[2] = {};
    int32_t count = 2;
    // The result is the total number of members, 5, even though names has room for 2. The order of
    // the names isn't promised, so only their presence is checked.
    EXPECT_EQ(m_table.StructMemberNames(&s, names, &count), 5);
    EXPECT_EQ(count, 2);
    EXPECT_NE(names[0], nullptr);
    EXPECT_NE(names[1], nullptr);
    ASSERT_NE(m_table.StructGetMember(&s, "a"), nullptr);
    EXPECT_EQ(m_table.StructGetMember(&s, "a")->real, 1.5);
    EXPECT_EQ(m_table.StructGetMember(&s, "none"), nullptr);

    RValue number = N(4);
    EXPECT_EQ(m_table.ArrayLength(&number), -1);
    const double reals[] = {1, 2, 3};
    RValue array = RValue_MakeUndefined();
    m_table.ArrayOfReals(&array, 3, reals);
    EXPECT_EQ(m_table.ArrayLength(&array), 3);
    EXPECT_EQ(m_table.FreeValue(&array), 0);
    EXPECT_EQ(RValue_Kind(array), VALUE_UNDEFINED);

    RValue args[2] = {N(1), s};
    // A matching argument comes back as a pointer into the caller's array, not as a copy.
    EXPECT_EQ(m_table.GetStruct(args, 1), &args[1]);
    // The error text takes the function's name from g_CurrentBuiltin. The row is a local, so the
    // pointer has to be cleared again before the test returns.
    const BuiltinFunction row{"ext_struct_user", nullptr, 2};
    g_CurrentBuiltin = &row;
    try {
        m_table.GetStruct(args, 0);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        // Index 0 is reported as argument 1, because the message counts from one.
        EXPECT_STREQ(e.Message(),
                     "ext_struct_user argument 1 incorrect type (number) expecting a struct (object)");
    }
    g_CurrentBuiltin = nullptr;
    RValue_Free(&s);
}

TEST_F(ServiceTableTest, MapEntriesKeepExistingKeys)
{
    const int32_t map = m_table.MapFromPairs(1, "k", 1.0, nullptr);
    RValue two = N(2);
    // The key k exists already, so this add leaves its value at 1. With v, b and r added, the map
    // ends at 4 entries.
    m_table.MapAddValue(map, "k", &two);
    m_table.MapAddValue(map, "v", &two);
    m_table.MapAddBool(map, "b", true);
    EXPECT_EQ(m_table.MapAddReal(map, "r", 3.0), 1);
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 4);
    RValue key = Str("k");
    EXPECT_EQ(m->Find(key)->value.real, 1.0);
    RValue_Free(&key);
    m_table.MapDestroy(map);
    EXPECT_EQ(DsMap_Get(map), nullptr);
}

TEST_F(ServiceTableTest, ALibrarysOwnLocks)
{
    void* lock = m_table.LockCreate("ext lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(m_table.LockEnter(lock));
    EXPECT_TRUE(m_table.LockEnter(lock)) << "the same thread may enter again";
    // Two enters need two leaves before the lock is free to be destroyed.
    m_table.LockLeave(lock);
    m_table.LockLeave(lock);
    m_table.LockDestroy(lock);
    m_table.LockDestroy(nullptr);
}

TEST_F(ServiceTableTest, ALibraryPostsAnEventFromItsOwnThread)
{
    CopyLibrary(Game("libposter.so"));
    const int32_t initialiser =
        DLL_DefineByName("libposter.so", "KVExtensionInitialise", 0, 0, nullptr, false);
    ASSERT_GE(initialiser, 0);
    // The initialiser takes a table pointer and a size instead of script values, so it is called
    // straight through its symbol. The table is a fixture member and so outlives the library calls
    // below.
    reinterpret_cast<void (*)(const KVLumenoInterface*, size_t)>(DLL_GetFunction(initialiser)->symbol)(
        &m_table, sizeof m_table);
    bool number[1] = {false};
    const int32_t post = DLL_DefineByName("libposter.so", "ext_post_from_thread", 0, 1, number, false);
    RValue result = RValue_MakeUndefined();
    RValue event = N(69);
    DLL_Call(nullptr, nullptr, post, 1, &event, &result);
    EXPECT_EQ(Real(result), 1.0);
    // The queue is read right after the call without waiting, so the library's function must not
    // return before its thread has posted.
    const std::vector<SPostedEvent> events = TakePostedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, 69);
    EXPECT_EQ(events[0].texts.at("from"), "thread");
}
