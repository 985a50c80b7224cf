// Virtual keys: the hit test over the touch table as the frame feeds it (the window's table
// copied into the game's copy before each update), and the save-game block.
#include "input/virtual_keys.h"

#include "draw/gui_display.h"
#include "input_fixture.h"
#include "platform/buffer.h"
#include "runtime/main_window.h"
#include "vm/save_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Places virtual keys and touch contacts, runs frames and checks which keys or mouse buttons the
// input state reports. Touch and Lift change only the window's table, with kDown as the state of a
// contact and 0 once lifted; Frame copies that table into the game's copy and then steps, so a
// change counts from the next Frame on. The last two tests use no contacts and pass the key table
// through a save buffer instead. Touch table and key records are global, so TearDown clears them.
constexpr uint32_t kDown = 0x80000003u;

class VirtualKeysTest : public InputTest
{
  protected:
    void TearDown() override
    {
        std::memset(g_TouchTable, 0, sizeof g_TouchTable);
        IO_FreeVirtualKeys();
    }

    // Fills a record by hand, in use but not shown. The right and bottom edges are derived: x 10
    // and width 50 give 60, the first column outside. The pointer leads to the table's own record,
    // so tests may change it afterwards.
    static SVirtualKey* Add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key, int32_t button = 0)
    {
        SVirtualKey* k = IO_AddVirtualKey();
        EXPECT_NE(k, nullptr);
        k->left = x;
        k->top = y;
        k->right = x + w;
        k->bottom = y + h;
        k->width = w;
        k->height = h;
        k->key = key;
        k->button = button;
        k->flags = kVirtualKeyInUse;
        return k;
    }

    // One frame with the contacts of the window's touch table.
    static void Frame()
    {
        std::memcpy(IO_TouchCopy, g_TouchTable, sizeof g_TouchTable);
        Step();
    }

    static void Touch(int entry, int x, int y) { g_TouchTable[entry] = {kDown, x, y, 0, entry + 1}; }
    // The position stays in the entry, so a release has to come from the state alone.
    static void Lift(int entry) { g_TouchTable[entry].state = 0; }

    // The read step, then, when it held, the table replaced.
    static bool LoadKeys(IBuffer* buffer)
    {
        // The block is read into a local copy first, so one that fails halfway leaves the live
        // keys untouched.
        CSaveReader in(buffer);
        SSavedVirtualKeys saved;
        if (!IO_ReadVirtualKeys(in, &saved)) return false;
        IO_LoadVirtualKeys(&saved);
        return true;
    }
};

TEST_F(VirtualKeysTest, ATouchPressesThenHoldsThenReleasesItsKeyOnce)
{
    Add(10, 10, 50, 50, kVkSpace);
    Touch(3, 10, 10);
    Frame();
    EXPECT_TRUE(IO_KeyCheckPressed(kVkSpace));
    EXPECT_FALSE(IO_KeyCheck(kVkSpace)) << "pressed, not yet held, in the step of the touch";
    for (int i = 0; i < 2; ++i) {
        Frame();
        EXPECT_TRUE(IO_KeyCheck(kVkSpace));
        EXPECT_FALSE(IO_KeyCheckPressed(kVkSpace));
    }
    Lift(3);
    Frame();
    EXPECT_TRUE(IO_KeyCheckReleased(kVkSpace));
    EXPECT_FALSE(IO_KeyCheck(kVkSpace));
    Frame();
    EXPECT_FALSE(IO_KeyCheckReleased(kVkSpace));
}

TEST_F(VirtualKeysTest, TheRectangleHoldsItsLeftAndTopEdgesOnly)
{
    Add(10, 10, 50, 50, kVkSpace);
    struct SCase
    {
        int x, y;
        bool hit;
    };
    // The key spans 10 to 59 both ways, since 10 + 50 = 60 is already outside; 9 misses on the
    // other side.
    const SCase cases[] = {{10, 10, true}, {59, 59, true}, {60, 30, false}, {30, 60, false}, {9, 30, false},
                           {60, 60, false}};
    for (const SCase& c : cases) {
        Touch(0, c.x, c.y);
        Frame();
        EXPECT_EQ(IO_KeyCheckPressed(kVkSpace), c.hit) << c.x << "," << c.y;
        Lift(0);
        // The first frame reports the release and the second leaves the key idle, so the next case
        // can see a new press.
        Frame();
        Frame();
    }
}

TEST_F(VirtualKeysTest, KeysFollowTheWindowToGuiTransform)
{
    const float saved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    g_WindowToGUIMatrix[0][0] = g_WindowToGUIMatrix[1][1] = 0.5f; // a window twice the GUI's size
    // Row 3 holds the shift: x is 31 * 0.5 - 5 = 10.5 and y is 21 * 0.5 = 10.5. Untransformed,
    // (31, 21) would miss the key, which spans 10 to 19.
    g_WindowToGUIMatrix[3][0] = -5.0f;
    Add(10, 10, 10, 10, kVkSpace);
    Touch(0, 31, 21); // GUI (10.5, 10.5), cut to (10, 10)
    Frame();
    // The matrix is global, and the other tests expect window and GUI points to be the same.
    std::memcpy(g_WindowToGUIMatrix, saved, sizeof saved);
    EXPECT_TRUE(IO_KeyCheckPressed(kVkSpace));
}

TEST_F(VirtualKeysTest, HiddenKeysWorkAndTwoContactsCountOnce)
{
    SVirtualKey* k = Add(0, 0, 100, 100, kVkA);
    k->flags |= kVirtualKeyShown;
    k->flags &= uint16_t(~kVirtualKeyShown);
    Touch(0, 5, 5);
    Touch(1, 50, 50);
    Frame();
    EXPECT_TRUE(IO_KeyCheckPressed(kVkA));
    Lift(0);
    Frame();
    EXPECT_TRUE(IO_KeyCheck(kVkA)) << "the second contact still holds it";
    EXPECT_FALSE(IO_KeyCheckReleased(kVkA));
}

TEST_F(VirtualKeysTest, AKeyOfCodeZeroPressesItsMouseButton)
{
    Add(0, 0, 20, 20, 0, 2);
    Add(40, 0, 20, 20, 0, 7); // no such button: nothing
    Add(80, 0, 20, 20, 300);  // no such key: nothing
    Touch(0, 5, 5);
    Touch(1, 45, 5);
    Touch(2, 85, 5);
    Frame();
    EXPECT_TRUE(IO_MouseButtonCheckPressed(2, 0));
    Frame();
    EXPECT_TRUE(IO_MouseButtonCheck(2, 0));
    EXPECT_FALSE(IO_MouseButtonCheck(1, 0));
}

TEST_F(VirtualKeysTest, OnlyTheFirstThirtyTwoRecordsEverHit)
{
    // Strips ten wide, side by side: record 32 covers x 320 to 329, so the touch at 325 lies on it
    // alone. It is the only one with a key code, so a hit could not be mistaken for another
    // strip's.
    for (int i = 0; i < 33; ++i)
        Add(i * 10, 0, 10, 10, i < 32 ? 0 : kVkA, 1);
    SVirtualKey* last = IO_GetVirtualKey(32);
    EXPECT_EQ(last->key, kVkA);
    Touch(0, 32 * 10 + 5, 5);
    Frame();
    // A touch is held only from its second frame, so one frame would not test the held state.
    Frame();
    EXPECT_FALSE(IO_KeyCheck(kVkA));
    EXPECT_FALSE(IO_KeyCheckPressed(kVkA));
}

TEST_F(VirtualKeysTest, LeavingARoomFreesEveryRecord)
{
    Add(0, 0, 1, 1, kVkA);
    Add(0, 0, 1, 1, kVkA);
    // Frees the records, not just their display: with two still in use the next add would get
    // index 2, not 0.
    IO_HideVirtualKeys();
    EXPECT_EQ(IO_AddVirtualKey()->index, 0);
    // A lookup checks only the index range, so an unused record is returned too.
    EXPECT_EQ(IO_GetVirtualKey(127)->index, 127);
    EXPECT_EQ(IO_GetVirtualKey(128), nullptr);
    EXPECT_EQ(IO_GetVirtualKey(-1), nullptr);
}

TEST_F(VirtualKeysTest, TheSaveBlockRoundTrips)
{
    Add(1, 2, 3, 4, kVkA);
    SVirtualKey* shown = Add(5, 6, 7, 8, 0, 3);
    shown->flags |= kVirtualKeyShown;
    shown->reserved[1] = 99;
    Add(9, 9, 9, 9, kVkSpace);
    IO_DeleteVirtualKey(2);
    Buffer_Standard buffer(16, eBuffer_Grow, 1);
    IO_SaveVirtualKeys(&buffer);
    // Two 32-bit header values, then all 128 records, used or not, each with two 16-bit and ten
    // 32-bit fields: 8 + 128 * 44 = 5640 bytes.
    EXPECT_EQ(buffer.m_usedSize, 8 + 128 * (2 * 2 + 10 * 4));
    EXPECT_EQ(buffer.m_pData[0] | buffer.m_pData[1] << 8, kVirtualKeySaveMarker);

    // Empties the live table, so the keys checked below can only come from the buffer.
    IO_HideVirtualKeys();
    buffer.Seek(0, 0);
    ASSERT_TRUE(LoadKeys(&buffer));
    const SVirtualKey* k = IO_GetVirtualKey(1);
    EXPECT_EQ(k->flags, kVirtualKeyInUse | kVirtualKeyShown);
    EXPECT_EQ(k->right, 12);
    EXPECT_EQ(k->button, 3);
    EXPECT_EQ(k->reserved[1], 99);
    EXPECT_EQ(IO_GetVirtualKey(0)->key, kVkA);
    EXPECT_EQ(IO_GetVirtualKey(2)->flags, 0);
    EXPECT_EQ(IO_AddVirtualKey()->index, 2);
}

TEST_F(VirtualKeysTest, BlocksThatDoNotFitAreRefusedWholly)
{
    Add(1, 2, 3, 4, kVkA);
    // Builds a block of zeroed records. The size in the header and the number of records written
    // are separate, so a block can promise more than it holds.
    auto block = [](int32_t marker, int32_t size, int records) {
        auto buffer = std::make_unique<Buffer_Standard>(16, eBuffer_Grow, 1);
        for (int32_t value : {marker, size}) {
            const RValue v = RValue_MakeReal(value);
            buffer->Write(eBuffer_S32, &v);
        }
        const RValue zero = RValue_MakeReal(0);
        for (int i = 0; i < records; ++i) {
            buffer->Write(eBuffer_S16, &zero);
            buffer->Write(eBuffer_S16, &zero);
            for (int f = 0; f < 10; ++f)
                buffer->Write(eBuffer_S32, &zero);
        }
        buffer->Seek(0, 0);
        return buffer;
    };
    struct SCase
    {
        int32_t marker, size;
        int records;
    };
    // In turn: a wrong marker, one record more than the table has, a negative size, and three
    // records promised with two present.
    const SCase cases[] = {{851, 1, 1}, {kVirtualKeySaveMarker, 129, 129}, {kVirtualKeySaveMarker, -1, 0},
                           {kVirtualKeySaveMarker, 3, 2}};
    for (const SCase& c : cases) {
        EXPECT_FALSE(LoadKeys(block(c.marker, c.size, c.records).get())) << c.marker << " " << c.size;
        EXPECT_EQ(IO_GetVirtualKeyCount(), kVirtualKeyRecords);
        EXPECT_EQ(IO_GetVirtualKey(0)->key, kVkA) << "unchanged";
    }
    // A smaller table is taken as it is: records beyond it are gone.
    ASSERT_TRUE(LoadKeys(block(kVirtualKeySaveMarker, 2, 2).get()));
    EXPECT_EQ(IO_GetVirtualKeyCount(), 2);
    EXPECT_EQ(IO_GetVirtualKey(2), nullptr);
    // The block holds only zeros, so this index matches the record's place in the table, not a
    // saved value.
    EXPECT_EQ(IO_GetVirtualKey(1)->index, 1);
}

} // namespace
