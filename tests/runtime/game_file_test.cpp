// Tests of the FORM container, the header pre-pass and the main chunk pass.
#include "runtime/game_file.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "gamewriter/game_writer.h"
#include "platform/console.h"
#include "value/gc.h"
#include "vm/variable_access.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-built and deliberately damaged byte images to the loader and checks what it accepts,
// reports and keeps. An image is put together from chunks, installed as the current one and passed
// through the header pass and then the main pass, and the outcome comes back as the main pass's
// answer with the captured console text. The image, the failure flag, the features and the index
// lists are global state. For that reason the flag is cleared before a load, and game data is
// freed after each test and between the loads of a loop.
struct SLoad
{
    bool mainPass = false;
    std::string log;
};

SLoad LoadImage(const std::vector<uint8_t>& bytes)
{
    SLoad load;
    // The capture starts before either pass, so the log holds the messages of both in order.
    CCaptureConsole capture(g_DebugConsole);
    // Clears the mark of an earlier load, so that GameFile_LoadFailed afterwards speaks of this
    // image.
    GameFile_ClearFailure();
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    Code_Load(GameFile_Start(), GameFile_Size());
    // The main pass is called even when the header pass has found a fault, and it has to refuse
    // such an image itself.
    load.mainPass = LoadGameData();
    load.log = capture.m_text;
    return load;
}

// A FEAT chunk naming one feature: a chunk the main pass reads, with a visible result.
void AddFeature(CChunkImage& image, const char* name)
{
    // The string chunk is written first because the feature entry needs the position of its text.
    // The list count of 0 does not matter to the feature, which refers to the text directly.
    const size_t strg = image.BeginChunk("STRG");
    image.U32(0);
    const uint32_t ref = image.Text(name);
    image.EndChunk(strg);
    const size_t feat = image.BeginChunk("FEAT");
    image.U32(1);
    image.U32(ref);
    image.EndChunk(feat);
}

class GameFileTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Lumeno_FreeGameData();
        // Each main pass makes a global object; free them with everything else made.
        Variable_SetGlobalObject(nullptr);
        // Comes after the global object is unset, so that no pointer to a freed object stays
        // behind.
        GC_FreeAll();
    }
};

TEST_F(GameFileTest, FileOneByteShortIsRejectedWithBothSizes)
{
    CChunkImage image;
    AddFeature(image, "f");
    std::vector<uint8_t> bytes = image.Finish();
    // The length in the FORM head is left as it was, so it now promises one byte more than the
    // file has.
    bytes.pop_back();
    const SLoad load = LoadImage(bytes);
    // The FORM length does not count its own 8-byte head. A whole file of 100 bytes states 92; cut
    // to 99 bytes it still states 92, which is 99 - 7.
    const std::string want = "Error attempting to load wad file with unexpected size " +
                             std::to_string(bytes.size()) + " szFORM " + std::to_string(bytes.size() - 7) +
                             "\n";
    EXPECT_NE(load.log.find(want), std::string::npos) << load.log;
    EXPECT_TRUE(GameFile_LoadFailed());
    EXPECT_FALSE(load.mainPass);
    EXPECT_FALSE(Feature_Present("f"));
}

TEST_F(GameFileTest, FileTooSmallForTheHeadIsRejected)
{
    // Three bytes cannot hold the tag and the length, so the size is reported before any chunk is
    // looked at.
    const SLoad load = LoadImage({'F', 'O', 'R'});
    EXPECT_NE(load.log.find("unexpected size 3"), std::string::npos) << load.log;
    EXPECT_FALSE(load.mainPass);
}

TEST_F(GameFileTest, UnknownChunksAreEachReportedAndKnownChunksStillRead)
{
    // One unknown chunk stands before the known ones and one after them. Both have to be reported,
    // so the first may not end the pass, although the pass as a whole then fails.
    CChunkImage image;
    image.Chunk("ZZZ1", {1, 2, 3, 4});
    AddFeature(image, "after_unknown");
    image.Chunk("ZZZ2", {5});
    const SLoad load = LoadImage(image.Finish());
    EXPECT_FALSE(load.mainPass);
    // The report gives the tag as text and again as a signed 32-bit number.
    EXPECT_NE(load.log.find("unknown Chunk ZZZ1:" + std::to_string(int32_t(ChunkTag("ZZZ1"))) + "\n"),
              std::string::npos)
        << load.log;
    EXPECT_NE(load.log.find("unknown Chunk ZZZ2:"), std::string::npos) << load.log;
    EXPECT_TRUE(Feature_Present("after_unknown"));
    // Feature names are compared with regard to case.
    EXPECT_FALSE(Feature_Present("After_unknown"));
}

TEST_F(GameFileTest, ZeroLengthUnknownChunkIsSkippedSilently)
{
    CChunkImage image;
    image.Chunk("ZZZ1", {});
    AddFeature(image, "f");
    const SLoad load = LoadImage(image.Finish());
    // Unlike an unknown chunk with contents, an empty one does not make the pass fail.
    EXPECT_TRUE(load.mainPass) << load.log;
    EXPECT_EQ(load.log.find("unknown Chunk"), std::string::npos) << load.log;
}

TEST_F(GameFileTest, ChunkRunningPastTheFileIsMalformedAndNamed)
{
    CChunkImage image;
    AddFeature(image, "f");
    // The returned position is that of the payload, so the chunk's length is in the four bytes
    // before it. The chunk is the last one, and a larger length therefore reaches past the end of
    // the file.
    const size_t glob = image.BeginChunk("GLOB");
    image.U32(0);
    image.EndChunk(glob);
    std::vector<uint8_t> bytes = image.Finish();
    // Claim four more bytes than the file holds, keeping the FORM length right.
    bytes[glob - 4] += 4;
    const SLoad load = LoadImage(bytes);
    EXPECT_FALSE(load.mainPass);
    EXPECT_NE(load.log.find("Malformed GLOB chunk"), std::string::npos) << load.log;
}

TEST_F(GameFileTest, ListThatDoesNotFitItsChunkIsMalformed)
{
    struct SCase
    {
        const char* tag;
        std::vector<uint8_t> payload;
    };
    // The words are little-endian. GLOB states 9 entries but has room for one, and VXEN states 2
    // and has none. FEAT and STRG have their one entry, but it points to 65535 and 240, beyond
    // these tiny images.
    const SCase cases[] = {
        {"GLOB", {9, 0, 0, 0, 1, 0, 0, 0}},
        {"VXEN", {2, 0, 0, 0}},
        {"FEAT", {1, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"STRG", {1, 0, 0, 0, 0xF0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        CChunkImage image;
        image.Chunk(c.tag, c.payload);
        const SLoad load = LoadImage(image.Finish());
        EXPECT_FALSE(load.mainPass) << c.tag;
        EXPECT_NE(load.log.find(std::string("Malformed ") + c.tag + " chunk"), std::string::npos)
            << c.tag << ": " << load.log;
        // TearDown runs once for the whole test, so the data of each case is freed here before the
        // next load.
        Lumeno_FreeGameData();
    }
}

TEST_F(GameFileTest, GlobalInitAndGameEndListsAreKeptInPlace)
{
    CChunkImage image;
    // The first word is the count and the entries follow: two entries, 7 and 9.
    image.Chunk("GLOB", {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0});
    image.Chunk("VXEN", {1, 0, 0, 0, 3, 0, 0, 0});
    const SLoad load = LoadImage(image.Finish());
    ASSERT_TRUE(load.mainPass) << load.log;
    ASSERT_EQ(g_GlobalInitList.count, 2);
    // The list points into the image instead of holding converted numbers, so the second entry is
    // 4 bytes on and is read with GameFile_I32.
    EXPECT_EQ(GameFile_I32(g_GlobalInitList.indices + 4), 9);
    ASSERT_EQ(g_GameEndList.count, 1);
    EXPECT_EQ(GameFile_I32(g_GameEndList.indices), 3);
}

TEST_F(GameFileTest, NineSliceChunkIsReportedAndSkipped)
{
    CChunkImage image;
    // The tag is known to the loader, so the message does not make the pass fail as an unknown
    // chunk would.
    image.Chunk("NINE", {0, 0, 0, 0});
    image.Chunk("DAFL", {1});
    const SLoad load = LoadImage(image.Finish());
    EXPECT_TRUE(load.mainPass) << load.log;
    EXPECT_NE(load.log.find("Nine-slice resource type not handled yet\n"), std::string::npos);
}

TEST_F(GameFileTest, StringReferencesOutsideTheImageAreRefused)
{
    CChunkImage image;
    const size_t strg = image.BeginChunk("STRG");
    image.U32(0);
    const uint32_t ref = image.Text("abc");
    image.EndChunk(strg);
    std::vector<uint8_t> bytes = image.Finish();
    // The image is installed without running a pass, since looking up a string needs nothing else.
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    const char* text = nullptr;
    EXPECT_TRUE(GameFile_String(ref, &text));
    EXPECT_STREQ(text, "abc");
    // Reference 0 means no string: the lookup succeeds and gives null.
    EXPECT_TRUE(GameFile_String(0, &text));
    EXPECT_EQ(text, nullptr);
    // The position equal to the size is the first one outside the image.
    EXPECT_FALSE(GameFile_String(static_cast<uint32_t>(bytes.size()), &text));
    // The last byte of the file is not a zero: a text there has no end inside the image.
    bytes.back() = 'x';
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(GameFile_String(static_cast<uint32_t>(bytes.size() - 1), &text));
}

// Every word of the chunks the loader itself reads is overwritten in turn with values that
// make offsets, counts and lengths point past the file. Each load must end cleanly: either
// it succeeds or it names what is wrong; the sanitizers catch any read outside the image.
TEST_F(GameFileTest, CorruptedWordsNeverReadOutsideTheImage)
{
    const std::vector<uint8_t> clean =
        TestGame()
            .Constant("@@DrawColour", "255")
            .Feature("feature")
            .Script("scr_add", "push.v self.hp\nconv.v.d\npopz.d\n")
            .GlobalInit("push.d 1\nconv.d.v\ncall.i show_debug_message 1\npopz.v\n")
            .Build();
    const uint32_t targets[] = {ChunkTag("GEN8"), ChunkTag("OPTN"), ChunkTag("STRG"), ChunkTag("CODE"),
                                ChunkTag("VARI"), ChunkTag("FUNC"), ChunkTag("GLOB"), ChunkTag("FEAT")};
    std::vector<uint32_t> positions;
    // Starts behind the 8-byte FORM head and steps from chunk to chunk. The condition makes sure
    // that a tag and a length can still be read.
    for (uint32_t at = 8; at + 8 <= clean.size();) {
        const uint32_t tag = GameFile_U32(clean.data() + at);
        const uint32_t length = GameFile_U32(clean.data() + at + 4);
        // The length is a target in every chunk, while payload words are added only for the chunks
        // listed above.
        positions.push_back(at + 4);
        for (uint32_t t : targets)
            if (t == tag)
                for (uint32_t w = 0; w + 4 <= length; w += 4)
                    positions.push_back(at + 8 + w);
        at += 8 + length;
    }
    int failed = 0;
    for (uint32_t position : positions) {
        // The first value is close to the top of the unsigned range, so adding 16 wraps it to 0,
        // and read as signed it is -16. The second is the largest positive signed number.
        for (uint32_t value : {0xFFFFFFF0u, 0x7FFFFFFFu}) {
            // Each load starts from the undamaged bytes, so exactly one word is wrong at a time.
            std::vector<uint8_t> bytes = clean;
            for (int i = 0; i < 4; ++i)
                bytes[position + i] = uint8_t(value >> (8 * i));
            const SLoad load = LoadImage(bytes);
            // A changed word may be harmless, so success is accepted. A load that failed has to
            // have said why.
            if (GameFile_LoadFailed()) {
                ++failed;
                EXPECT_TRUE(load.log.find("Malformed ") != std::string::npos ||
                            load.log.find("Error on load\n") != std::string::npos ||
                            load.log.find("unexpected size") != std::string::npos)
                    << "word at " << position << ": " << load.log;
            }
            Lumeno_FreeGameData();
        }
    }
    // Guards against a run in which no damaged word was noticed and the checks above were never
    // reached.
    EXPECT_GT(failed, 0);
}

} // namespace
