// The high-score table and "hiscore.dat" in a temporary save area.
#include "runtime/high_score.h"

#include "../platform/capture_console.h"
#include "../platform/file_area_fixture.h"
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string U32(uint32_t v)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char(uint8_t(v >> (8 * i))));
    return bytes;
}

// An entry as the file stores it: length, name, 0xF0 up to a multiple of 4, score.
std::string Entry(const std::string& name, int32_t score)
{
    std::string bytes = U32(uint32_t(name.size())) + name;
    while (bytes.size() % 4 != 0)
        bytes.push_back(char(0xF0));
    return bytes + U32(uint32_t(score));
}

// A whole file of the given entries (the rest written as 0, 0); its stored length is the
// real one unless given.
std::string File(const std::vector<std::pair<std::string, int32_t>>& entries, int64_t storedLength = -1)
{
    std::string body;
    for (const auto& [name, score] : entries)
        body += Entry(name, score);
    for (size_t i = entries.size(); i < kHighScoreCount; ++i)
        body += U32(0) + U32(0);
    const uint32_t length = storedLength >= 0 ? uint32_t(storedLength) : uint32_t(8 + body.size());
    return "HISC" + U32(length) + body;
}

class HighScoreTest : public FileAreaTest
{
  protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        HighScore_Init();
    }

    // "name:score" for ranks 0 to 9, "-" for an entry without a name.
    static std::vector<std::string> Table()
    {
        std::vector<std::string> rows;
        for (int32_t rank = 0; rank < kHighScoreCount; ++rank) {
            const char* name = HighScore_GetName(rank);
            rows.push_back(std::string(name != nullptr ? name : "-") + ":" + std::to_string(HighScore_GetValue(rank)));
        }
        return rows;
    }

    static std::vector<std::string> Rows(std::vector<std::string> first)
    {
        while (first.size() < kHighScoreCount)
            first.push_back("<nobody>:0");
        return first;
    }

    std::string HiscorePath() const { return Save("hiscore.dat"); }
};

TEST_F(HighScoreTest, AdditionsKeepRankOrder)
{
    HighScore_Add("ann", 50);
    HighScore_Add("bob", 50); // equal: below the entry already there
    HighScore_Add("cy", 70);
    HighScore_Add("dee", 1);
    EXPECT_EQ(Table(), Rows({"cy:70", "ann:50", "bob:50", "dee:1"}));
    EXPECT_EQ(HighScore_GetName(-1), nullptr);
    EXPECT_EQ(HighScore_GetValue(10), 0);

    for (int i = 0; i < 10; ++i)
        HighScore_Add("top", 100 + i);
    EXPECT_EQ(Table().back(), "top:100"); // ann, bob ... have left the table
}

TEST_F(HighScoreTest, SavedFileLayout)
{
    HighScore_Clear();
    HighScore_Add("abcde", 300); // 5 bytes: three pad bytes
    HighScore_Add("abcd", 200);  // 4 bytes: none
    HighScore_Save();
    std::vector<std::pair<std::string, int32_t>> entries = {{"abcde", 300}, {"abcd", 200}};
    for (int i = 2; i < kHighScoreCount; ++i)
        entries.emplace_back("<nobody>", 0);
    EXPECT_EQ(Read(HiscorePath()), File(entries));
    EXPECT_EQ(Read(HiscorePath()).substr(12, 8), "abcde\xF0\xF0\xF0");

    // Read back into a fresh table.
    HighScore_Init();
    HighScore_Load();
    EXPECT_EQ(Table(), Rows({"abcde:300", "abcd:200"}));
}

TEST_F(HighScoreTest, FileIsWrittenOnlyAfterAChange)
{
    // A byte after the stored length shows whether the file was written again.
    std::vector<std::pair<std::string, int32_t>> ten;
    for (int i = 0; i < kHighScoreCount; ++i)
        ten.emplace_back("p" + std::to_string(i), 100 - i);
    const std::string full = File(ten) + "!";
    Write(HiscorePath(), full);
    HighScore_Load();
    HighScore_Add("low", 1); // lower than all ten: nothing changes
    HighScore_Save();
    EXPECT_EQ(Read(HiscorePath()), full);

    HighScore_Clear(); // alone: not written
    HighScore_Save();
    EXPECT_EQ(Read(HiscorePath()), full);

    HighScore_Add("new", 5); // the cleared table with the new entry
    HighScore_Save();
    HighScore_Init();
    HighScore_Load();
    EXPECT_EQ(Table(), Rows({"new:5"}));
}

// The file is outside input: reading stops at whatever does not fit, keeping what was read.
TEST_F(HighScoreTest, BrokenFilesAreReadAsFarAsTheyGo)
{
    const std::string good = File({{"ann", 9}, {"bob", 8}, {"cy", 7}});
    std::string longName = File({{"ann", 9}});
    longName.replace(8 + 12, 4, U32(257)); // the second entry's name length

    struct SCase
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> want;
    };
    const SCase cases[] = {
        {"whole", good, Rows({"ann:9", "bob:8", "cy:7", "-:0", "-:0", "-:0", "-:0", "-:0", "-:0", "-:0"})},
        {"name longer than 256 bytes", longName, Rows({"ann:9"})},
        {"name running past the end", "HISC" + U32(24) + Entry("ann", 9) + U32(200), Rows({"ann:9"})},
        {"score cut off", "HISC" + U32(24) + Entry("ann", 9) + U32(3) + "bob", Rows({"ann:9"})},
        {"stored length beyond the file", File({{"ann", 9}}, 1000), Rows({})},
        {"wrong magic", "HISX" + good.substr(4), Rows({})},
        {"no header", "HIS", Rows({})},
    };
    for (const SCase& c : cases) {
        HighScore_Init();
        Write(HiscorePath(), c.bytes);
        HighScore_Load();
        EXPECT_EQ(Table(), c.want) << c.what;
    }
}

TEST_F(HighScoreTest, AFailedWriteKeepsTheOldFile)
{
    Write(HiscorePath(), File({{"old", 500}}));
    std::filesystem::create_directories(HiscorePath() + ".lumeno-tmp"); // the write cannot be made
    HighScore_Add("new", 600);
    CCaptureConsole debug(g_DebugConsole);
    HighScore_Save();
    EXPECT_NE(debug.m_text.find("hiscore.dat"), std::string::npos) << debug.m_text;
    EXPECT_EQ(Read(HiscorePath()), File({{"old", 500}}));
}

// A name that reading would refuse (over 256 bytes) is stored cut at a character boundary,
// so the entries after it are not lost the next time the file is read.
TEST_F(HighScoreTest, OverlongNamesAreStoredShortened)
{
    std::string name(255, 'a');
    name += "\xC3\xA9\xC3\xA9"; // two 2-byte characters across the 256-byte mark
    HighScore_Clear();
    HighScore_Add("first", 3);
    HighScore_Add(name.c_str(), 2);
    HighScore_Add("third", 1);
    EXPECT_EQ(HighScore_GetName(1), name);
    HighScore_Save();
    HighScore_Init();
    HighScore_Load();
    EXPECT_EQ(HighScore_GetName(1), std::string(255, 'a'));
    EXPECT_EQ(Table()[2], "third:1");
}

TEST_F(HighScoreTest, BuiltinsReadAndChangeTheTable)
{
    Function_FreeTable();
    HighScore_RegisterBuiltins();
    TestGame_CallBuiltin("highscore_add", nullptr, {TestGame_String("zed"), RValue_MakeReal(42.9)});
    RValue value = TestGame_CallBuiltin("highscore_value", nullptr, {RValue_MakeReal(0)});
    RValue name = TestGame_CallBuiltin("highscore_name", nullptr, {RValue_MakeReal(0)});
    RValue missing = TestGame_CallBuiltin("highscore_name", nullptr, {RValue_MakeReal(12)});
    EXPECT_EQ(value.real, 42.0);
    EXPECT_STREQ(name.str->Text(), "zed");
    EXPECT_EQ(RValue_Kind(missing), VALUE_STRING);
    TestGame_CallBuiltin("highscore_clear", nullptr, {});
    EXPECT_EQ(Table(), Rows({}));
    for (RValue* v : {&value, &name, &missing})
        RValue_Free(v);
    Function_FreeTable();
}

} // namespace
