// Tests of locating the game: the data file, options.ini beside it and the debug file.
#include "runtime/game_locate.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/run_settings.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives a test a temporary folder for its game files and puts the global command line and options
// back to their initial values on both sides of it, since loading a game and applying options
// write to globals that outlive one test.
class GameLocateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place with a unique suffix, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/lumeno_locate_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        g_CommandLine = SCommandLine{};
        g_OptionsIni = SOptionsIni{};
        Run_InitState();
    }
    void TearDown() override
    {
        Lumeno_FreeGameData();
        Run_FreeState();
        fs::remove_all(m_dir);
        g_CommandLine = SCommandLine{};
        g_OptionsIni = SOptionsIni{};
        // SetUp does not touch this global, so a margin read from one test's options, such as 3 or
        // 0, would otherwise carry over into the next test.
        g_SleepMargin = 10;
    }
    // Creates the parent folders first, so a test can name a path in a folder that does not exist
    // yet. The stream is a temporary that closes at the end of its statement, which puts the bytes
    // on disk before a load reads them.
    void Write(const fs::path& p, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteText(const fs::path& p, const std::string& text) { Write(p, {text.begin(), text.end()}); }
    static std::vector<uint8_t> SmallGame()
    {
        CChunkImage image;
        image.Chunk("DAFL", {1, 2, 3, 4});
        return image.Finish();
    }
    // A debug file whose DBGI gives code 0 the record {2 words: 8, 3}.
    static std::vector<uint8_t> DebugFile()
    {
        CChunkImage image;
        const size_t chunk = image.BeginChunk("DBGI");
        image.U32(2);          // two code indices
        image.U32(0);          // code 0: record 0
        image.U32(0xFFFFFFFF); // code 1: none
        image.U32(1);          // one record
        // The offset word comes before the record it points to, so its position is kept, a zero
        // holds the place, and Put writes the real offset once the record's position is known.
        const uint32_t at = image.Size();
        image.U32(0); // its offset, filled below
        const uint32_t record = image.Size();
        image.U32(2);
        image.U32(8);
        image.U32(3);
        image.EndChunk(chunk);
        image.Put(at, record);
        return image.Finish();
    }
    fs::path m_dir;
};

TEST_F(GameLocateTest, ReadsTheGameOptionsAndDebugFileBesideIt)
{
    Write(m_dir / "games" / "demo.dat", SmallGame());
    WriteText(m_dir / "games" / "options.ini", "[Windows]\nSleepMargin=3\n[DEFAULT]\nTrace=1\n");
    Write(m_dir / "games" / "demo.kvdebug", DebugFile());
    // Only the data file is named here. The load has to find options.ini in the same folder, and
    // the debug file by the game's name with the other extension.
    g_CommandLine.gameFile = (m_dir / "games" / "demo.dat").string();
    LumenoLoadGame();
    ASSERT_FALSE(Startup_Failed());
    EXPECT_EQ(GameFile_Size(), SmallGame().size());
    EXPECT_EQ(Game_FilePath(), (m_dir / "games" / "demo.dat").string());
    EXPECT_TRUE(Game_ReadFromBundle());
    EXPECT_EQ(g_SleepMargin, 3);
    EXPECT_TRUE(g_OptionsIni.vmTrace);
    const uint32_t* record = DebugInfo_GetForCode(0);
    ASSERT_NE(record, nullptr);
    // The first word is the record's count of words, 2, so the words 8 and 3 follow at indices 1
    // and 2.
    EXPECT_EQ(record[0], 2u);
    EXPECT_EQ(record[2], 3u);
    EXPECT_EQ(DebugInfo_GetForCode(1), nullptr); // record number -1
    EXPECT_EQ(DebugInfo_GetForCode(2), nullptr); // beyond the DBGI count
}

TEST_F(GameLocateTest, MissingGameFailsWithExitCodeOne)
{
    CCaptureConsole capture(g_OutputConsole);
    g_CommandLine.gameFile = (m_dir / "absent.win").string();
    g_CommandLine.headless = true;
    // The fixture does not restore g_Headless, so the test saves it and puts it back right after
    // the load.
    const bool headless = g_Headless;
    g_Headless = true;
    LumenoLoadGame();
    g_Headless = headless;
    EXPECT_TRUE(Startup_Failed());
    EXPECT_EQ(g_ExitCode, 1);
    EXPECT_NE(capture.m_text.find("FAILED to load File "), std::string::npos);
    EXPECT_EQ(GameFile_Start(), nullptr);
}

TEST_F(GameLocateTest, DebugIpSplitsAtTheLastColon)
{
    CCaptureConsole capture(g_DebugConsole);
    OptionsIni_Apply("[DEFAULT]\ndebugIP=10.0.0.2:6510\n");
    EXPECT_EQ(g_OptionsIni.debugAddress, "10.0.0.2");
    EXPECT_EQ(g_OptionsIni.debugPort, 6510);
    EXPECT_TRUE(g_OptionsIni.newDebugger);
    EXPECT_NE(capture.m_text.find("debugIP=10.0.0.2 Port=6510\n"), std::string::npos);

    // Cleared so that the port and the debugger flag set by the first text cannot show through in
    // the case without a colon.
    g_OptionsIni = SOptionsIni{};
    OptionsIni_Apply("[DEFAULT]\ndebugIP=host\n");
    EXPECT_EQ(g_OptionsIni.debugPort, 0);
    EXPECT_FALSE(g_OptionsIni.newDebugger);

    OptionsIni_Apply("[DEFAULT]\ndebugIP=a:b:7\n");
    EXPECT_EQ(g_OptionsIni.debugAddress, "a:b");
    EXPECT_EQ(g_OptionsIni.debugPort, 7);
}

TEST_F(GameLocateTest, KeysAreReadAsThePlayerReadsThem)
{
    // The spelling of a value matters: of true, True and 5, two count as set and one does not. A
    // negative sleep margin is raised to 0.
    OptionsIni_Apply("[DEFAULT]\nOrientPortrait=true\nOrientLandscape=True\nOrientPortraitFlipped=5\n"
                     "Debug=1\n[Windows]\nSleepMargin=-4\nVertexBufferMethod=2\n");
    EXPECT_EQ(g_OptionsIni.orientation[2], 0);
    EXPECT_EQ(g_OptionsIni.orientation[0], 1);
    EXPECT_EQ(g_OptionsIni.orientation[3], 1);
    EXPECT_TRUE(g_OptionsIni.debug);
    EXPECT_EQ(g_OptionsIni.audioDebugLevel, 2);
    EXPECT_EQ(g_SleepMargin, 0);
    EXPECT_EQ(g_CommandLine.vertexBufferMethod, EVertexBufferMethod::None);

    // From here the command line has already chosen both settings, so the file's values must lose:
    // the margin stays 10 although the text says 2, and the buffer method stays Several although
    // the text says 0.
    g_SleepMargin = 10;
    g_CommandLine.sleepMarginGiven = true;
    g_CommandLine.vertexBufferChosen = true;
    g_CommandLine.vertexBufferMethod = EVertexBufferMethod::Several;
    OptionsIni_Apply("[Windows]\nSleepMargin=2\nVertexBufferMethod=0\n");
    EXPECT_EQ(g_SleepMargin, 10);
    EXPECT_EQ(g_CommandLine.vertexBufferMethod, EVertexBufferMethod::Several);
}

TEST_F(GameLocateTest, PreGraphicsLibrariesAreLookedForInTheGameFolderOnly)
{
    CCaptureConsole capture(g_DebugConsole);
    Write(m_dir / "game.win", SmallGame());
    // A file named by a path, or one the game folder lacks, is never loaded.
    WriteText(m_dir / "options.ini", "[Ext]\nPreGraphicsInitFile=../evil.so|/tmp/evil.so|missing.so\n"
                                     "PreGraphicsInitArg=x\n");
    // Libraries that cannot be loaded do not stop start-up: the load still succeeds, and one
    // message repeats the whole list as it was written, separators included.
    g_CommandLine.gameFile = (m_dir / "game.win").string();
    LumenoLoadGame();
    ASSERT_FALSE(Startup_Failed());
    EXPECT_NE(capture.m_text.find("Failed to initialized extension, tried files: "
                                  "../evil.so|/tmp/evil.so|missing.so.\n"),
              std::string::npos)
        << capture.m_text;
}

} // namespace
