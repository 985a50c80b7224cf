/*
 * Exercises the index-based buffer table: slot allocation and growth, creation from an existing
 * memory block, and writes addressed by index. The table is global state, so the fixture empties
 * it before and after each test, and the tests rely on the first buffer created getting slot 0.
 * Errors are observed as KVVXLException, whose message text is compared.
 */
#include "platform/buffer_table.h"

#include "../vm/collect_at_exit.h"
#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "runtime/run_settings.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class BufferTableTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        g_Headless = true;
        Error_SetVariableTablesLoaded(true);
    }
    void SetUp() override { Buffer_DeleteAll(); }
    void TearDown() override { Buffer_DeleteAll(); }
};

// Copies exactly size bytes and adds no terminating zero, so readers of the block must use the
// length. The memory comes from MemoryManager because the block is handed to
// Buffer_CreateFromMemory.
uint8_t* Block(const char* bytes, int size)
{
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
    std::memcpy(block, bytes, size_t(size));
    return block;
}

} // namespace

TEST_F(BufferTableTest, TakesTheLowestFreeSlotAndDoublesWhenFull)
{
    EXPECT_EQ(Buffer_Create(4, eBuffer_Fixed, 1), 0);
    EXPECT_EQ(Buffer_Create(4, eBuffer_Grow, 1), 1);
    Buffer_Delete(0);
    EXPECT_EQ(Buffer_Get(0), nullptr);
    EXPECT_EQ(Buffer_Create(4, eBuffer_Wrap, 1), 0);
    EXPECT_EQ(Buffer_Get(0)->m_type, uint32_t(eBuffer_Wrap));

    // Slots 0 and 1 are live again here, so these thirty fill the table to exactly 32 and the next
    // create has to double it.
    for (int i = 2; i < 32; ++i)
        ASSERT_EQ(Buffer_Create(1, eBuffer_Fixed, 1), i);
    EXPECT_EQ(Buffer_GetTableSize(), 32);
    EXPECT_EQ(Buffer_Create(1, eBuffer_Fast, 1), 32);
    EXPECT_EQ(Buffer_GetTableSize(), 64);

    int highest = 0;
    int length = 0;
    // Slots 0 to 32 make 33 live buffers. Freeing slot 5 leaves 32, while the highest used index
    // stays 32 and the length stays 64.
    Buffer_Delete(5);
    EXPECT_EQ(Buffer_CountUsed(&highest, &length), 32);
    EXPECT_EQ(highest, 32);
    EXPECT_EQ(length, 64);
}

TEST_F(BufferTableTest, UnknownTypeRaisesAndLeavesNoLiveSlot)
{
    try {
        Buffer_Create(8, 5, 1);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(),
                     "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                     "buffer_fast, buffer_vbuffer");
    }
    // The failed create must not use up a slot, so the valid create below still gets index 0.
    EXPECT_EQ(Buffer_Get(0), nullptr);
    EXPECT_EQ(Buffer_CountUsed(nullptr, nullptr), 0);
    EXPECT_EQ(Buffer_Create(8, eBuffer_VBuffer, 1), 0);
}

TEST_F(BufferTableTest, CreateFromMemoryCopiesForFastAndWrapsOtherwise)
{
    uint8_t* wrapped = Block("abcd", 4);
    const int standard = Buffer_CreateFromMemory(wrapped, 4, true, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(standard);
    EXPECT_EQ(b->m_pData, wrapped);
    EXPECT_EQ(b->m_usedSize, 4);
    EXPECT_EQ(Buffer_FindByData(wrapped), b);

    const int fast = Buffer_CreateFromMemory(Block("xyz", 3), 3, true, eBuffer_Fast, 1);
    IBuffer* f = Buffer_Get(fast);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f->m_pData), 3), "xyz");
    // The copied bytes count as written, so the position stands after them.
    EXPECT_EQ(f->m_position, 3);
    EXPECT_EQ(f->m_usedSize, 3);
    EXPECT_EQ(Buffer_FindByData(nullptr), nullptr);
}

TEST_F(BufferTableTest, WritesThroughTheTableCheckTheIndex)
{
    const int index = Buffer_Create(2, eBuffer_Fixed, 1);
    RValue v = RValue_MakeReal(7);
    EXPECT_EQ(Buffer_Write(index, eBuffer_U8, &v), 0);
    EXPECT_EQ(Buffer_WriteBlock(index, "z", 1), 0);
    // The byte written as U8 and the first "z" fill the two-byte fixed buffer, so the second block
    // no longer fits.
    EXPECT_EQ(Buffer_WriteBlock(index, "z", 1), -2);
    // One index below zero, one just after the only live buffer and one far above it.
    for (int bad : {-1, index + 1, 1000}) {
        try {
            Buffer_Write(bad, eBuffer_U8, &v);
            ADD_FAILURE() << bad;
        } catch (const KVVXLException& e) {
            EXPECT_EQ(std::string(e.Message()), "Illegal Buffer Index " + std::to_string(bad));
        }
    }
}
