// Tests of the options chunk reader: both layouts, the constants it acts on, length checks.
#include "runtime/optn.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

namespace {

// Builds small images with a string chunk and an options chunk, runs OPTN_Load on them and checks
// the globals it fills. MakeOptions writes the image and records where the options payload starts
// and how long it is, which lets a test damage the bytes or pass a shorter length. OptnTest::Load
// installs the image before calling the reader on that payload. Results land in g_Options and a
// few other globals, so the fixture sets them up before each test and restores them afterwards.
struct SOptionImage
{
    std::vector<uint8_t> bytes;
    uint32_t payload = 0;
    uint32_t length = 0;
};

// New layout (flags != nullptr picks the flag word) or old layout (one i32 per field).
SOptionImage MakeOptions(bool newLayout, int32_t layoutVersion, uint32_t flagWord,
                         const std::vector<std::pair<const char*, const char*>>& constants,
                         const std::vector<std::pair<uint32_t, uint32_t>>& oldFields = {})
{
    CChunkImage image;
    // The texts go in first, because the constants in the options payload refer to them and those
    // references must be known before it is written.
    const size_t strg = image.BeginChunk("STRG");
    image.U32(0);
    std::vector<std::pair<uint32_t, uint32_t>> refs;
    for (const auto& c : constants)
        refs.emplace_back(image.Text(c.first), image.Text(c.second));
    image.EndChunk(strg);

    // Size of the fixed fields, and so the offset of the constant count that follows them. Each
    // constant then takes two 4-byte references: two constants in the new layout make 60 + 4 + 16
    // = 80 bytes.
    const uint32_t head = newLayout ? 60 : 140;
    std::vector<uint8_t> p(head + 4 + 8 * refs.size(), 0);
    // Writes the value low byte first, whatever the byte order of the host.
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = uint8_t(v >> (8 * i));
    };
    if (newLayout) {
        // The old-layout images built here leave this first word at zero.
        put(0, 0x80000000u);
        put(4, static_cast<uint32_t>(layoutVersion));
        put(8, flagWord);
        put(16, 55);
        put(20, 0x123456);
    } else {
        // Each pair is a byte offset in the payload and its value; fields not listed stay zero.
        for (const auto& f : oldFields)
            put(f.first, f.second);
    }
    put(head, static_cast<uint32_t>(refs.size()));
    for (size_t i = 0; i < refs.size(); ++i) {
        // Name reference first, value reference 4 bytes later: in the new layout constant 1 has
        // them at 72 and 76.
        put(head + 4 + 8 * static_cast<uint32_t>(i), refs[i].first);
        put(head + 8 + 8 * static_cast<uint32_t>(i), refs[i].second);
    }
    SOptionImage o;
    // Has to be taken before the chunk is added, while Size() is still the chunk's start; the 8
    // skips its name and length.
    o.payload = image.Size() + 8;
    o.length = static_cast<uint32_t>(p.size());
    image.Chunk("OPTN", p);
    o.bytes = image.Finish();
    return o;
}

class OptnTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The reader treats bit 23 differently in version 4, so each test starts from a version
        // that accepts it.
        g_GameHeader.bytecodeVersion = 17;
        Options_SetDefaults();
    }
    void TearDown() override
    {
        GameFile_FreeImage();
        // The malformed-chunk test leaves the failure flag set, and a later test expects it clear.
        GameFile_ClearFailure();
        Header_Reset();
        g_CommandLine = SCommandLine{};
        g_Options.defaultDrawColour = 0;
        Options_SetDefaults();
        // A constant can change this global, which lies outside g_Options.
        g_SleepMargin = 10;
    }
    bool Load(const SOptionImage& o)
    {
        // The image goes in first, since the payload pointer is computed from GameFile_Start().
        GameFile_SetImage(ImageBlock(o.bytes), static_cast<uint32_t>(o.bytes.size()));
        return OPTN_Load(GameFile_Start() + o.payload, o.length, GameFile_Start());
    }
};

TEST_F(OptnTest, NewLayoutFlagsAndNumbers)
{
    ASSERT_TRUE(Load(MakeOptions(true, 2, (1u << 2) | (1u << 21) | (1u << 28) | (1u << 7), {})));
    EXPECT_TRUE(g_Options.audioEnabled);
    EXPECT_TRUE(g_Options.abortOnError);
    EXPECT_TRUE(g_Options.fileSandboxOff);
    EXPECT_FALSE(g_Options.showCursor);
    // Set in the file but dropped from the stored word.
    EXPECT_EQ(g_Options.flags & (1u << 7), 0u); // an unread bit
    EXPECT_EQ(g_Options.number16, 55);
    EXPECT_EQ(g_Options.windowColour, 0x123456u);
}

TEST_F(OptnTest, NewLayoutOfAnotherVersionChangesNothing)
{
    EXPECT_FALSE(Load(MakeOptions(true, 3, 1u << 2, {{"VersionMajor", "4"}})));
    EXPECT_FALSE(g_Options.audioEnabled);
    EXPECT_TRUE(g_Options.constants.empty());
    EXPECT_EQ(g_Options.versionMajor, 0);
    // A version the reader does not know returns false without marking the load as failed, unlike
    // a malformed chunk. Neither flags nor constants are taken from it.
    EXPECT_FALSE(GameFile_LoadFailed());
}

TEST_F(OptnTest, ActedOnConstantsAreRemoved)
{
    ASSERT_TRUE(Load(MakeOptions(true, 2, 0,
                                 {{"@@SleepMargin", "4"},
                                  {"@@DrawColour", "0xFF0000"},
                                  {"VersionMajor", "3"},
                                  {"@@SleepMargin", "7"},
                                  {"VersionMinor", "12"},
                                  {"other", "x"}})));
    // The name occurs twice, with 4 and then 7; the later one wins.
    EXPECT_EQ(g_SleepMargin, 7);
    EXPECT_EQ(g_Options.defaultDrawColour, 16711680u);
    // Of six constants the three with an @@ name are taken out, and the rest keep their order. The
    // version constants are acted on too, yet remain in the list.
    ASSERT_EQ(g_Options.constants.size(), 3u);
    EXPECT_EQ(g_Options.constants[0].first, "VersionMajor");
    EXPECT_EQ(g_Options.constants[2].second, "x");
    EXPECT_EQ(g_Options.versionMajor, 3);
    EXPECT_EQ(g_Options.versionMinor, 12);
}

TEST_F(OptnTest, DrawColourBaseFollowsItsPrefix)
{
    struct SCase
    {
        const char* text;
        uint32_t want;
    };
    // 0x means hexadecimal and a leading zero octal, so "010" is 8 and not 10.
    const SCase cases[] = {{"0xFF0000", 16711680u}, {"255", 255u}, {"010", 8u}};
    for (const SCase& c : cases) {
        ASSERT_TRUE(Load(MakeOptions(true, 2, 0, {{"@@DrawColour", c.text}})));
        EXPECT_EQ(g_Options.defaultDrawColour, c.want) << c.text;
    }
}

TEST_F(OptnTest, OldLayoutMapsFieldsOntoTheFlagWord)
{
    // The same options sit at other offsets than in the new layout: number16 at 20 instead of 16,
    // the window colour at 32 instead of 20. The flag field holding 5 shows that a nonzero value
    // other than 1 also counts as on.
    ASSERT_TRUE(Load(MakeOptions(false, 0, 0, {},
                                 {{8, 1}, {16, 0}, {60, 0}, {88, 5}, {20, 42}, {32, 0xABCDEF}, {136, 1}})));
    EXPECT_TRUE(g_Options.audioEnabled);
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_FALSE(g_Options.altEnterFullScreen);
    EXPECT_TRUE(g_Options.freezeInBackground);
    EXPECT_EQ(g_Options.number16, 42);
    EXPECT_EQ(g_Options.windowColour, 0xABCDEFu);
    EXPECT_NE(g_Options.flags & (1u << 23), 0u);
}

TEST_F(OptnTest, BytecodeVersionFourLeavesBit23AtItsDefault)
{
    // Replaces the version from SetUp. Both layouts then ask for bit 23, the old one through its
    // field at 136, and neither may set it.
    g_GameHeader.bytecodeVersion = 4;
    ASSERT_TRUE(Load(MakeOptions(true, 2, 1u << 23, {})));
    EXPECT_EQ(g_Options.flags & (1u << 23), 0u);
    ASSERT_TRUE(Load(MakeOptions(false, 0, 0, {}, {{136, 1}})));
    EXPECT_EQ(g_Options.flags & (1u << 23), 0u);
}

TEST_F(OptnTest, InAWindowForcesFullScreenOff)
{
    // Bit 0 of the flag word asks for full screen; the command line has to win over it.
    g_CommandLine.inAWindow = true;
    ASSERT_TRUE(Load(MakeOptions(true, 2, 1u, {})));
    EXPECT_FALSE(g_Options.fullScreen);
}

TEST_F(OptnTest, ConstantCountPastTheChunkIsMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    SOptionImage o = MakeOptions(true, 2, 0, {{"a", "b"}});
    // Raises the low byte of the constant count from 1 to 9. Nine pairs need 72 bytes, but only 8
    // follow the count.
    o.bytes[o.payload + 60] = 9;
    EXPECT_FALSE(Load(o));
    EXPECT_TRUE(GameFile_LoadFailed());
    EXPECT_NE(capture.m_text.find("Malformed OPTN chunk"), std::string::npos);
    // A length of 20 ends inside the 60 bytes of fixed fields. It must be refused although the
    // image itself goes on, as the length passed in is the limit.
    EXPECT_FALSE(OPTN_Load(GameFile_Start() + o.payload, 20, GameFile_Start()));
}

} // namespace
