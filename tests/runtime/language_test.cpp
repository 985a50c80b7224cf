// The LANG chunk and the choice of a current language, on games from the writer.
#include "runtime/language.h"

#include "game_fixture.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

class LanguageTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Language_Free();
        TestGame_Free();
    }

    // "name/region" of the current language, "-" when there is none.
    static std::string Current()
    {
        char* name = nullptr;
        char* region = nullptr;
        Language_GetCurrent(&name, &region);
        const std::string text = name == nullptr ? "-" : std::string(name) + "/" + region;
        MemoryManager::Free(name);
        MemoryManager::Free(region);
        return text;
    }
};

TEST_F(LanguageTest, SelectsByNameThenRegion)
{
    TestGame_LoadLogged(TestGame()
                            .LanguageKeys({"hello", "bye"})
                            .Language({"English", "GB", {"Hello", "Goodbye"}})
                            .Language({"English", "", {"Hi", "Bye"}})
                            .Language({"English", "US", {"Howdy", "So long"}})
                            .Language({"Deutsch", "DE", {"Hallo", "Tschuess"}}));
    EXPECT_EQ(Current(), "English/GB"); // language 0 after loading

    struct SCase
    {
        const char* name;
        const char* region;
        const char* want;
    };
    const SCase cases[] = {
        {"Deutsch", "DE", "Deutsch/DE"},
        {"English", "AU", "English/"},  // no exact match: the one without a region
        {"English", "US", "English/US"}, // exact match
        {"Deutsch", "AT", "Deutsch/DE"}, // only one of that name
        {"Klingon", "", "English/GB"},   // no such name: language 0
        {"english", "GB", "English/GB"}, // names match byte for byte
    };
    for (const SCase& c : cases) {
        Language_Select("Deutsch", "DE");
        Language_Select(c.name, c.region);
        EXPECT_EQ(Current(), c.want) << c.name << "/" << c.region;
    }
    Language_Select(nullptr, "GB");
    EXPECT_EQ(Current(), "English/GB");
}

TEST_F(LanguageTest, NoLanguagesOrNoEntriesLeaveNoCurrentLanguage)
{
    TestGame_LoadLogged(TestGame().Language({"English", "GB", {}}));
    EXPECT_EQ(Current(), "-");
    Language_Select("English", "GB");
    EXPECT_EQ(Current(), "-");

    Language_Free();
    TestGame_Free();
    TestGame_LoadLogged(TestGame().LanguageKeys({"hello"}));
    EXPECT_EQ(Current(), "-");
}

// Counts and references from the file are checked before anything is read through them; a
// chunk that fails leaves no languages, says why and does not stop the game loading.
TEST_F(LanguageTest, MalformedChunksLeaveTheTableEmpty)
{
    struct SCase
    {
        const char* what;
        std::vector<uint8_t> payload;
    };
    const SCase cases[] = {
        {"shorter than its header", Words({0, 1})},
        {"counts past the end", Words({0, 1, 1, 0, 0, 0})},
        {"counts whose product wraps", Words({0, 0x40000000, 0x3FFFFFFE, 0})},
        {"key outside the file", Words({0, 1, 1, 0xFFFFFF00, 0, 0, 0})},
        {"name outside the file", Words({0, 1, 1, 0, 0x7FFFFFF0, 0, 0})},
    };
    for (const SCase& c : cases) {
        const std::string log = TestGame_LoadLogged(TestGame().RawChunk("LANG", c.payload));
        EXPECT_NE(log.find("Malformed LANG chunk"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(Current(), "-") << c.what;
        Language_Free();
        TestGame_Free();
    }
}

} // namespace
