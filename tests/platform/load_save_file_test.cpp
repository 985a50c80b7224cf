/*
 * Tests the stdio-like file handles, whose reads come from the game folder and whose writes end up
 * in the save area. The fixture builds both folders under a temporary root, points the path
 * settings at them and offers helpers to place a game file and read back a saved one. A written
 * file is checked after LoadSave_FClose, because closing is the step that stores the contents and
 * reports whether that worked.
 */
#include "platform/load_save_file.h"

#include "platform/buffer.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/game_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class FileHandleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is remembered here and restored
        // in TearDown before the temporary tree is deleted.
        m_oldCwd = fs::current_path();
        // The process id keeps test runs that happen at the same time out of each other's folders.
        m_root = fs::temp_directory_path() / ("lumeno_fh_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "game");
        // Puts the save area at data/HandleGame below the root, where SaveFile looks.
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        fs::current_path(m_root / "game");
        GamePaths_SetGameFile((m_root / "game" / "data.win").c_str());
        GamePaths_SetGameName("HandleGame");
        Platform_GetSavePrePend(); // logs the new save area here, not in a test's captured output
    }
    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }

    void PutGame(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_root / "game" / name, std::ios::binary) << bytes;
    }

    // A missing file also reads as an empty string, so a test that cares about existence has to
    // check it separately.
    std::string SaveFile(const std::string& name)
    {
        std::ifstream in(m_root / "data" / "HandleGame" / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path m_root;
    fs::path m_oldCwd;
};

} // namespace

TEST_F(FileHandleTest, TextModeSkipsTheByteOrderMark)
{
    // The literal is split because a hexadecimal escape takes all the hex digits that follow, and
    // "ab" would be swallowed by \xBF.
    PutGame("bom.txt", "\xEF\xBB\xBF"
                       "ab");
    LoadSaveFile* f = LoadSave_FOpen("bom.txt", "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->path, nullptr);
    EXPECT_EQ(LoadSave_FGetC(f), 'a');
    EXPECT_EQ(LoadSave_FGetC(f), 'b');
    EXPECT_TRUE(LoadSave_FEof(f));
    EXPECT_EQ(LoadSave_FGetC(f), 255); // past the end the position still moves
    // Three mark bytes, two letters and the one read past the end make 6: the position counts the
    // skipped mark.
    EXPECT_EQ(LoadSave_FTell(f), 6);
    EXPECT_TRUE(LoadSave_FEof(f));
    EXPECT_TRUE(LoadSave_FClose(f));

    f = LoadSave_FOpen("bom.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FGetC(f), 0xEF);
    LoadSave_FClose(f);

    EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);
}

TEST_F(FileHandleTest, AppendKeepsTheFileAndWritesToTheSaveArea)
{
    PutGame("log.txt", "0123456789");
    LoadSaveFile* f = LoadSave_FOpen("log.txt", "a");
    ASSERT_NE(f, nullptr);
    // Append mode loads the ten existing bytes and starts behind them, so the saved copy is
    // complete and not just the new part.
    EXPECT_EQ(LoadSave_FTell(f), 10);
    LoadSave_FWrite("AB", 1, 2, f);
    EXPECT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(SaveFile("log.txt"), "0123456789AB");
    std::ifstream original(m_root / "game" / "log.txt");
    std::string kept;
    original >> kept;
    EXPECT_EQ(kept, "0123456789"); // the game folder is never changed

    f = LoadSave_FOpen("new.txt", "a"); // missing: an empty writable handle
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FTell(f), 0);
    LoadSave_FClose(f);
    EXPECT_EQ(SaveFile("new.txt"), "");

    // Nothing is written, yet closing must still create the file.
    f = LoadSave_FOpen("empty.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FClose(f);
    EXPECT_TRUE(fs::exists(m_root / "data" / "HandleGame" / "empty.txt"));
}

TEST_F(FileHandleTest, ReadWriteHandleKeepsTheTail)
{
    PutGame("data.bin", "abcdefghij");
    LoadSaveFile* f = LoadSave_FOpen("data.bin", "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FTell(f), 0);
    LoadSave_FWrite("XY", 1, 2, f);
    EXPECT_TRUE(LoadSave_FClose(f));
    // Two bytes are overwritten at position 0 and the other eight are carried over from the game's
    // copy.
    EXPECT_EQ(SaveFile("data.bin"), "XYcdefghij");

    f = LoadSave_FOpen("data.bin", "w+"); // w truncates, as with fopen
    ASSERT_NE(f, nullptr);
    LoadSave_FWrite("z", 1, 1, f);
    LoadSave_FClose(f);
    EXPECT_EQ(SaveFile("data.bin"), "z");
}

TEST_F(FileHandleTest, PutsWritesCrLf)
{
    LoadSaveFile* f = LoadSave_FOpen("lines.txt", "w");
    ASSERT_NE(f, nullptr);
    // The lone line feed gains a carriage return and the existing pair is not doubled: a, CR, LF,
    // b, CR, LF, c. The result counts these 7 bytes, not the 6 passed in.
    EXPECT_EQ(LoadSave_FPuts(f, "a\nb\r\nc"), 7);
    EXPECT_EQ(LoadSave_FPuts(f, "\n"), 2);
    EXPECT_EQ(LoadSave_FPuts(f, ""), 0);
    LoadSave_FClose(f);
    EXPECT_EQ(SaveFile("lines.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(FileHandleTest, ReadsNumbersAndLines)
{
    PutGame("nums.txt", "  12.5\n-3 x");
    LoadSaveFile* f = LoadSave_FOpen("nums.txt", "r");
    ASSERT_NE(f, nullptr);
    double d = 0;
    LoadSave_FReadReal(f, &d);
    EXPECT_EQ(d, 12.5);
    // Reading the number stops in front of the line feed, and the next read skips it as leading
    // space.
    EXPECT_TRUE(LoadSave_FEoln(f));
    LoadSave_FReadReal(f, &d);
    EXPECT_EQ(d, -3);
    LoadSave_FReadReal(f, &d); // "x" does not parse
    EXPECT_EQ(d, 0);
    // The file has 11 bytes. The failed read skipped the space at 9 and left the "x" at 10 unread.
    EXPECT_EQ(LoadSave_FTell(f), 10);
    // Origin 2 counts back from the end, 11 - 2 = 9. Origin 1 moves on from there to 10, and an
    // unknown origin leaves the position alone.
    EXPECT_EQ(LoadSave_FSeek(f, 2, 2), 9);
    EXPECT_EQ(LoadSave_FSeek(f, 1, 1), 10);
    EXPECT_EQ(LoadSave_FSeek(f, 0, 5), 10);
    char out[4] = {};
    EXPECT_EQ(LoadSave_FRead(out, 1, 4, f), 1); // fewer bytes at the end
    EXPECT_STREQ(out, "x");
    LoadSave_FReadReal(f, &d);
    EXPECT_EQ(d, 0);
    EXPECT_TRUE(LoadSave_FEoln(f));
    LoadSave_FClose(f);
}

TEST_F(FileHandleTest, FailedWriteBackIsReported)
{
    // Opening succeeds because the save area is not touched yet, so the obstacle can still be put
    // in place before the close.
    LoadSaveFile* f = LoadSave_FOpen("blocked/file.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FWrite("data", 1, 4, f);
    fs::create_directories(m_root / "data" / "HandleGame");
    // A plain file now has the name of the folder that the close would need.
    std::ofstream(m_root / "data" / "HandleGame" / "blocked") << "a file, not a folder";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadSave_FClose(f));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error! could not write file 'blocked/file.txt'.\n");
}
