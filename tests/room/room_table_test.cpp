// The room table from written games: slots, names and lookups, the room order of every
// header layout, the fields of a room record, rooms added at run time, and broken ROOM
// chunks that must fail the load without reading outside the chunk.
#include "room/room_table.h"

#include "room_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the room table by writing games in memory, loading them and asking the table for rooms,
// names and order. The fixture's helpers find the ROOM chunk in the written bytes and read or
// patch single words there, so a test can damage one field and load the result. Offsets stored in
// the chunk count from the start of the file, which is why they index the byte vector directly. A
// test that loads in a loop frees the game at the end of each pass; the base fixture frees only
// what the last load left.
class RoomTableTest : public RoomGameTest
{
  protected:
    // Where the ROOM payload starts and where the record of slot `slot` lies.
    static uint32_t Payload(const std::vector<uint8_t>& bytes)
    {
        // The chunk's offset is that of its header; the payload follows eight bytes later.
        const CDataFileReader reader(bytes);
        return reader.FindChunk("ROOM")->offset + 8;
    }
    // The first offset past the payload, so a list placed here has no byte inside the chunk.
    static uint32_t PayloadEnd(const std::vector<uint8_t>& bytes)
    {
        const CDataFileReader reader(bytes);
        return reader.FindChunk("ROOM")->offset + 8 + reader.FindChunk("ROOM")->length;
    }
    // Copies the word out because an offset need not be aligned for a uint32_t. There is no range
    // check: the four bytes from `at` must lie within the vector.
    static uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t at)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    static void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    static uint32_t Record(const std::vector<uint8_t>& bytes, uint32_t slot)
    {
        // The payload begins with the slot count, then one four-byte record offset per slot: slot
        // 2 has its offset at payload + 12.
        return Read(bytes, Payload(bytes) + 4 + 4 * slot);
    }
};

TEST_F(RoomTableTest, SlotsNamesAndRoomsAddedAtRunTime)
{
    Load(TestGame().Room("r_first").EmptyRoomSlot().Room("Beta").Room("r_fourth").Room("r_last"));
    EXPECT_EQ(Room_Count(), 5);
    EXPECT_EQ(Room_CountExisting(), 4);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Find(1), nullptr);
    // The empty slot, a negative index, the first index past the end and one far past it all give
    // the same placeholder.
    for (int32_t index : {1, -1, 5, 1000})
        EXPECT_STREQ(Room_GetName(index), "<undefined>") << index;
    EXPECT_STREQ(Room_GetName(2), "Beta");
    EXPECT_EQ(Room_Find(2)->m_name, "Beta");
    EXPECT_EQ(Room_FindByName("Beta"), 2);
    EXPECT_EQ(Room_FindByName("beta"), -1); // case-sensitive
    EXPECT_EQ(Room_FindByName(""), -1);     // the empty slot has no name to match

    // New rooms go to the end of the table, not into the empty slot 1, and take their name from
    // the index they get.
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_Find(5)->m_speed, 30);
    EXPECT_EQ(Room_Duplicate(0), 6);
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    EXPECT_TRUE(Room_Find(6)->m_duplicate);
    EXPECT_EQ(Room_Duplicate(1), -1); // the empty slot
    // Five slots from the file plus one added and one duplicated; the failed duplicate took no
    // slot.
    EXPECT_EQ(Room_Count(), 7);

    // The pointer is kept because the name alone could not tell an untouched room from one
    // replaced by an equal copy.
    CRoom* kept = Room_Find(2);
    EXPECT_TRUE(Room_Assign(2, 2)); // onto itself: the room stays as it is
    EXPECT_EQ(Room_Find(2), kept);
    EXPECT_EQ(Room_Find(2)->m_name, "Beta");
    EXPECT_FALSE(Room_Assign(1, 0)); // no room to replace
    EXPECT_FALSE(Room_Assign(0, 1));
}

TEST_F(RoomTableTest, RoomOrderOfEveryHeaderLayout)
{
    for (uint8_t version : {7, 8, 10, 11, 12, 13, 14}) {
        // The order differs from the slot order and leaves out b, so c, a, d must come back as
        // indices 2, 0, 3. Stepping by slot number would give 3 after 2 instead of 0.
        Load(TestGame().BytecodeVersion(version).Room("a").Room("b").Room("c").Room("d").RoomOrder(
            {"c", "a", "d"}));
        EXPECT_EQ(Room_First(), 2) << int(version);
        EXPECT_EQ(Room_Last(), 3) << int(version);
        EXPECT_EQ(Room_Next(2), 0) << int(version);
        EXPECT_EQ(Room_Next(0), 3) << int(version);
        EXPECT_EQ(Room_Next(3), -1) << int(version); // the last room
        EXPECT_EQ(Room_Next(1), -1) << int(version); // not in the order
        EXPECT_EQ(Room_Previous(2), -1) << int(version);
        EXPECT_EQ(Room_Previous(3), 0) << int(version);
        EXPECT_EQ(Room_Previous(1), -1) << int(version);
        TestGame_Free();
    }
}

TEST_F(RoomTableTest, RecordFieldsAndTheEightBackgroundsAndViews)
{
    SRoomOptions o;
    o.width = 320;
    o.height = 200;
    o.speed = 45;
    o.persistent = true;
    o.colour = 0x123456;
    o.showColour = false;
    o.caption = "Hello";
    o.viewsEnabled = true;
    o.clearViewBackground = true;
    o.clearDisplayBuffer = false;
    o.physics = true;
    // Gravity loses its fraction towards zero, so 2.9 becomes 2 and -10.7 becomes -10, not -11.
    // The pixel scale below keeps its fraction.
    o.gravityX = 2.9f;
    o.gravityY = -10.7f;
    o.pixelsToMetres = 0.25f;
    // One entry more than the room holds. Each entry carries its own number in viewX and in the
    // background index, so a ninth stored over the eighth would show as 8 where 7 is expected.
    for (int32_t i = 0; i < 9; ++i) {
        SRoomView view;
        view.viewX = i;
        view.viewY = 7;
        view.viewWidth = 100;
        view.viewHeight = 50;
        view.portX = 1;
        view.portY = 2;
        view.portWidth = 200;
        view.portHeight = 100;
        view.borderX = 4;
        view.borderY = 5;
        view.speedX = 6;
        view.speedY = 8;
        view.followObject = 9;
        o.views.push_back(view);
        SRoomLegacyBackground background;
        background.background = i;
        background.x = -3;
        background.y = 4;
        background.tileHorizontally = true;
        background.hspeed = 2;
        background.vspeed = -1;
        background.stretch = true; // no such background: the scales stay 1
        o.backgrounds.push_back(background);
    }
    Load(TestGame().Room("r", {}, o));
    const CRoom& room = *Room_Find(0);
    EXPECT_EQ(room.m_width, 320);
    EXPECT_EQ(room.m_height, 200);
    EXPECT_EQ(room.m_speed, 45);
    EXPECT_TRUE(room.m_persistent);
    EXPECT_EQ(room.m_colour, 0x123456u);
    EXPECT_FALSE(room.m_showColour);
    EXPECT_EQ(room.m_caption, "Hello");
    EXPECT_TRUE(room.m_viewsEnabled);
    EXPECT_TRUE(room.m_clearWindow);
    EXPECT_FALSE(room.m_clearDisplayBuffer);
    EXPECT_TRUE(room.m_physicsWorldEnabled);
    EXPECT_EQ(room.m_physicsGravityX, 2);
    EXPECT_EQ(room.m_physicsGravityY, -10);
    EXPECT_EQ(room.m_physicsPixelsToMetres, 0.25f);
    // Vertical and horizontal values were given different numbers above, so a swapped pair of
    // fields fails here.
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        const SRoomViewRecord& v = room.m_views[i];
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.viewX, float(i)) << "the ninth entry is not read over the eighth";
        EXPECT_EQ(v.viewHeight, 50.0f);
        EXPECT_EQ(v.portWidth, 200);
        EXPECT_EQ(v.borderVertical, 5);
        EXPECT_EQ(v.speedVertical, 8);
        EXPECT_EQ(v.objectIndex, 9);
        EXPECT_EQ(v.surfaceId, -1);
        const SRoomBackgroundRecord& b = room.m_backgrounds[i];
        EXPECT_EQ(b.index, i);
        EXPECT_EQ(b.x, -3.0f);
        EXPECT_TRUE(b.tileHorizontally);
        EXPECT_FALSE(b.tileVertically);
        EXPECT_EQ(b.hspeed, 2.0f);
        EXPECT_EQ(b.xscale, 1.0f);
        EXPECT_EQ(b.blend, 0xFFFFFF);
        EXPECT_EQ(b.alpha, 1.0f);
    }
}

// The record version says which lists follow the fixed fields: bytes of a list the version
// does not have are never read, those of one it has are.
TEST_F(RoomTableTest, RecordVersionSelectsTheLayerAndSequenceLists)
{
    struct SCase
    {
        int16_t version;
        uint32_t brokenField; // record offset made to point outside the chunk
        bool loads;
    };
    // Version 1 loads with either field broken, version 2 reads the one at 88 but not the one at
    // 92, and version 3 reads the one at 92 as well.
    const SCase cases[] = {{1, 88, true}, {1, 92, true}, {2, 88, false}, {2, 92, true}, {3, 92, false}};
    for (const SCase& c : cases) {
        SRoomOptions o;
        // Written as version 3 so that both fields are present; the version is then lowered in the
        // bytes, leaving the rest of the record unchanged.
        o.recordVersion = 3;
        std::vector<uint8_t> bytes = TestGame().Room("r", {}, o).Build();
        const uint32_t record = Record(bytes, 0);
        bytes[record + 38] = uint8_t(c.version);
        // This offset is 256 below the 32-bit limit, so adding a size to it can wrap round to a
        // small number that looks valid.
        Put(bytes, record + c.brokenField, 0xFFFFFF00u);
        EXPECT_EQ(TestGame_Load(bytes, &m_log), c.loads) << "version " << c.version << " field " << c.brokenField;
        if (!c.loads) {
            EXPECT_NE(m_log.find("Malformed ROOM chunk: room 0:"), std::string::npos) << m_log;
        }
        TestGame_Free();
    }
}

TEST_F(RoomTableTest, BrokenChunksFailTheLoad)
{
    // The room has one instance, with code on both, so every field that the cases below overwrite
    // exists in the file.
    const TestGame game = TestGame()
                              .Object("o")
                              .Room("r", {{"o", 1, 2, "exit.i\n"}}, {.creationCode = "exit.i\n"});
    const std::vector<uint8_t> good = game.Build();
    // Follows the offsets down: the payload leads to the record, its word at 48 to the instance
    // list, and the word after that list's count to the first instance entry.
    const uint32_t payload = Payload(good);
    const uint32_t record = Record(good, 0);
    const uint32_t instances = Read(good, record + 48);
    const uint32_t entry = Read(good, instances + 4);
    struct SCase
    {
        const char* what;
        uint32_t at;
        uint32_t value;
        const char* message;
    };
    // Each case replaces one word of the good file and names the start of the message it must
    // cause. Several values probe the edges of a range check: a record starting 40 bytes before
    // the end begins inside the chunk but does not fit, and 0x40000000 entries of four bytes make
    // 2^32, which is zero in 32 bits. The tile list offset 8 is within the file but before the
    // payload, so a check of the upper end alone would let it through.
    const SCase cases[] = {
        {"slot count", payload, 0x10000, "list of 65536 rooms does not fit"},
        {"record offset", payload + 4, PayloadEnd(good) - 40, "room 0: record at"},
        {"name", record, 0xFFFFFF00u, "room 0: name or caption"},
        {"top byte of the background list", record + 40, Read(good, record + 40) | 0x7F000000u,
         "room 0: background list"},
        {"view list just past the chunk", record + 44, PayloadEnd(good), "room 0: view list"},
        {"instance count", instances, 0x40000000u, "room 0: instance list"},
        {"instance entry", instances + 4, 0xFFFFFFF0u, "room 0: instance 0 at"},
        {"tile list", record + 52, 8, "room 0: tile list"},
        {"instance creation code", entry + 16, 500, "room 0: instance creation code names code entry 500"},
        {"instance pre-create code", entry + 44, uint32_t(-2), "room 0: instance pre-create code"},
        {"room creation code", record + 32, 77, "room 0: creation code names code entry 77"},
    };
    for (const SCase& c : cases) {
        // A fresh copy for each case, so that just one word is wrong and the message can only come
        // from it.
        std::vector<uint8_t> bytes = good;
        Put(bytes, c.at, c.value);
        EXPECT_FALSE(TestGame_Load(bytes, &m_log)) << c.what;
        EXPECT_NE(m_log.find(std::string("Malformed ROOM chunk: ") + c.message), std::string::npos)
            << c.what << "\n"
            << m_log;
        // A failed load is cleared like a good one before the next case starts.
        TestGame_Free();
    }
    // The unpatched file still loads, so the refusals came from the patched words, and the failed
    // loads left nothing that stops a later one.
    Load(good);
}

} // namespace
