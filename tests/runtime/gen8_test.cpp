// Tests of the header chunk readers: version-dependent positions and length checks.
#include "runtime/gen8.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "platform/timing.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

// Builds small game files in memory and checks how the GEN8 header record is read from them.
// MakeHeader writes a record laid out for a given bytecode version, Load installs the file as the
// game image, and the tests pass the payload to Header_PreRead and GEN8_Load, which fill
// g_GameHeader and may set g_GameTimer. These globals outlive a test, so the fixture resets the
// image, the failure state, the header and the command line after each one.
struct SHeaderImage
{
    std::vector<uint8_t> bytes;
    uint32_t payload = 0; // offset of the GEN8 payload
    uint32_t length = 0;
};

// A file with a STRG chunk of names and one GEN8 record of the given version.
SHeaderImage MakeHeader(uint8_t version, int32_t major, uint32_t flags = 0)
{
    CChunkImage image;
    const size_t strg = image.BeginChunk("STRG");
    image.U32(0);
    const uint32_t config = image.Text("Release");
    const uint32_t project = image.Text("proj");
    const uint32_t display = image.Text("Shown Name");
    image.EndChunk(strg);

    // The room list moves with the version, and the record's size is worked out from it. Version
    // 17 with two rooms needs 128 + 4 + 8 bytes, plus 44 for the part that ends in the game speed,
    // 184 in all.
    const uint32_t order = Header_RoomOrderOffset(version);
    const uint32_t rooms = 2;
    const bool speed = version >= 14 && major >= 2;
    std::vector<uint8_t> record(order + 4 + 4 * rooms + (speed ? 44 : 0), 0);
    // Stores a value in little-endian order, lowest byte first, at a byte offset into the record.
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = uint8_t(v >> (8 * i));
    };
    record[1] = version;
    put(8, config);
    put(12, 100123);
    put(20, 77);
    put(40, project);
    if (version >= 8) {
        put(44, static_cast<uint32_t>(major));
        put(60, 800);
        put(64, 600);
        put(68, flags);
    }
    if (version >= 10) put(100, display);
    if (version >= 12) {
        put(112, 0x5);
        put(116, 0);
    }
    if (version >= 14) put(124, 6510);
    put(order, rooms);
    put(order + 4, 3);
    put(order + 8, 1);
    // The speed fills the last four bytes: for version 17 it starts at 128 + 44 + 8 = 180 of 184.
    if (speed) put(order + 44 + 4 * rooms, std::bit_cast<uint32_t>(30.0f));
    SHeaderImage h;
    // The chunk's tag and length take 8 bytes, so the payload starts that far past the present end
    // of the image.
    h.payload = image.Size() + 8;
    h.length = static_cast<uint32_t>(record.size());
    image.Chunk("GEN8", record);
    h.bytes = image.Finish();
    return h;
}

class Gen8Test : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        GameFile_FreeImage();
        GameFile_ClearFailure();
        Header_Reset();
        g_CommandLine = SCommandLine{};
    }
    // The returned pointer lies inside the installed image, so it must not be used after
    // GameFile_FreeImage.
    uint8_t* Load(const SHeaderImage& h)
    {
        GameFile_SetImage(ImageBlock(h.bytes), static_cast<uint32_t>(h.bytes.size()));
        return GameFile_Start() + h.payload;
    }
};

TEST_F(Gen8Test, FieldsFollowTheBytecodeVersion)
{
    struct SCase
    {
        uint8_t version;
        uint32_t order;
    };
    const SCase cases[] = {{7, 44},   {8, 100},  {9, 100},  {10, 104}, {11, 112},
                           {12, 120}, {13, 124}, {14, 128}, {15, 128}, {17, 128}};
    for (const SCase& c : cases) {
        EXPECT_EQ(Header_RoomOrderOffset(c.version), c.order) << int(c.version);
        const SHeaderImage h = MakeHeader(c.version, 2);
        uint8_t* payload = Load(h);
        // A rate no record contains: versions below 14 carry no speed and must leave the 12 alone,
        // later ones replace it with 30.
        g_GameTimer.SetFPS(12.0);
        ASSERT_TRUE(Header_PreRead(payload, h.length, GameFile_Start())) << int(c.version);
        ASSERT_TRUE(GEN8_Load(payload, h.length, GameFile_Start())) << int(c.version);
        const SHeaderChunk& g = g_GameHeader;
        EXPECT_EQ(g.configName, "Release");
        EXPECT_EQ(g.projectName, "proj");
        EXPECT_EQ(g.gameId, 77u);
        EXPECT_EQ(g.windowWidth, c.version >= 8 ? 800 : 0) << int(c.version);
        EXPECT_EQ(g.majorVersion2, c.version >= 8) << int(c.version);
        EXPECT_EQ(g.hasDisplayName, c.version >= 10) << int(c.version);
        // Before version 12 the record has no mask, and the field then reads as all ones.
        EXPECT_EQ(g.functionGroupMask, c.version >= 12 ? 5u : ~uint64_t(0)) << int(c.version);
        EXPECT_EQ(g.debuggerPort, c.version >= 14 ? 6510 : 0) << int(c.version);
        EXPECT_EQ(g.newLayout, c.version >= 15);
        EXPECT_DOUBLE_EQ(g_GameTimer.m_fixedRate, c.version >= 14 ? 30.0 : 12.0) << int(c.version);
        GameFile_FreeImage();
        Header_Reset();
    }
}

TEST_F(Gen8Test, MissingConfigurationNameReadsDefault)
{
    SHeaderImage h = MakeHeader(17, 2);
    // Zeroes the reference to the configuration name, which then reads as "Default".
    for (int i = 0; i < 4; ++i)
        h.bytes[h.payload + 8 + i] = 0;
    uint8_t* payload = Load(h);
    ASSERT_TRUE(Header_PreRead(payload, h.length, GameFile_Start()));
    EXPECT_EQ(g_GameHeader.configName, "Default");
}

TEST_F(Gen8Test, InAWindowClearsFullScreenInBothReadings)
{
    g_CommandLine.inAWindow = true;
    const SHeaderImage h = MakeHeader(17, 2, 0x2001);
    uint8_t* payload = Load(h);
    ASSERT_TRUE(Header_PreRead(payload, h.length, GameFile_Start()));
    EXPECT_EQ(g_GameHeader.windowFlags, 0x2000u);
    // Puts the full-screen bit back, because the first reading has already cleared it and
    // GEN8_Load would have nothing left to show.
    g_GameHeader.windowFlags = 0x2001;
    ASSERT_TRUE(GEN8_Load(payload, h.length, GameFile_Start()));
    EXPECT_EQ(g_GameHeader.windowFlags, 0x2000u);
}

TEST_F(Gen8Test, ShortOrBrokenRecordsAreMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    SHeaderImage h = MakeHeader(17, 2);
    uint8_t* payload = Load(h);
    // 100 bytes end before the room list of version 17, which starts at 128.
    EXPECT_FALSE(Header_PreRead(payload, 100, GameFile_Start()));
    EXPECT_FALSE(GEN8_Load(payload, h.length - 1, GameFile_Start())); // game speed cut off
    // A room count larger than the record holds.
    payload[128] = 0xFF;
    // 255 rooms would need 128 + 4 + 1020 = 1152 bytes, far more than the 184 given.
    EXPECT_FALSE(GEN8_Load(payload, h.length, GameFile_Start()));
    // Restores the true count, so that the next failure can come only from the name reference.
    payload[128] = 2;
    // A name reference past the end of the file.
    payload[40 + 3] = 0x7F;
    // The changed top byte makes the project name's reference at least 0x7F000000.
    EXPECT_FALSE(Header_PreRead(payload, h.length, GameFile_Start()));
    EXPECT_TRUE(GameFile_LoadFailed());
    EXPECT_NE(capture.m_text.find("Malformed GEN8 chunk"), std::string::npos) << capture.m_text;
}

} // namespace
