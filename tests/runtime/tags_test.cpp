// The TAGS chunk and the tag manager, on games from the writer.
#include "runtime/tags.h"

#include "game_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int32_t kObject = 0;
constexpr int32_t kSprite = 1;
constexpr int32_t kSound = 2;

class TagsTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Tags_Free();
        TestGame_Free();
    }

    static std::vector<std::string> TagsOf(int32_t index, int32_t type)
    {
        const STagList* list = Tags_GetAssetTags(index, type);
        if (list == nullptr) return {"<none>"};
        return std::vector<std::string>(list->tags.begin(), list->tags.end());
    }

    static std::vector<int32_t> Ids(std::vector<const char*> tags, int32_t type)
    {
        std::vector<int32_t> ids = Tags_GetAssetIds(tags.data(), type, int32_t(tags.size()));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static bool Has(int32_t index, int32_t type, std::vector<const char*> tags, bool all)
    {
        return Tags_AssetHasTags(index, type, tags.data(), int32_t(tags.size()), all);
    }
};

using Strings = std::vector<std::string>;
using Ints = std::vector<int32_t>;

TEST_F(TagsTest, ChunkGivesEveryAssetItsTags)
{
    TestGame_LoadLogged(TestGame()
                            .TagName("unused")
                            .AssetTags({kSprite, 0, {"enemy", "boss"}})
                            .AssetTags({kSprite, 4, {"enemy"}})
                            .AssetTags({kObject, 0, {"enemy", "spawner"}}));
    EXPECT_EQ(TagsOf(0, kSprite), (Strings{"enemy", "boss"}));
    EXPECT_EQ(TagsOf(0, kObject), (Strings{"enemy", "spawner"}));
    EXPECT_EQ(TagsOf(1, kSprite), (Strings{"<none>"}));
    EXPECT_EQ(Ids({"enemy"}, kSprite), (Ints{0, 4}));
    EXPECT_EQ(Ids({"enemy"}, -1), (Ints{0, 0, 4}));
    EXPECT_EQ(Ids({"boss", "spawner"}, -1), (Ints{0, 0}));
    EXPECT_EQ(Ids({"unused"}, -1), Ints{});

    // Every list holds the table's own texts: a tag given by the game finds them.
    const std::string boss = "boss";
    const std::string enemy = "enemy";
    std::vector<const char*> given = {boss.c_str(), "nothing", enemy.c_str()};
    ASSERT_EQ(Tags_Intern(given.data(), 3, false), 2);
    EXPECT_EQ(given[0], Tags_GetAssetTags(0, kSprite)->tags[1]);
    EXPECT_EQ(given[1], Tags_GetAssetTags(0, kSprite)->tags[0]);
}

TEST_F(TagsTest, AnotherVersionLeavesNoTags)
{
    const std::string log = TestGame_LoadLogged(TestGame().TagsVersion(2).AssetTags({kSprite, 0, {"enemy"}}));
    EXPECT_NE(log.find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos) << log;
    EXPECT_EQ(TagsOf(0, kSprite), (Strings{"<none>"}));
    EXPECT_EQ(Ids({"enemy"}, -1), Ints{});
}

// Counts, offsets and references from the file are checked before they are followed; a
// chunk that fails leaves no tags at all, says why, and the game still loads.
TEST_F(TagsTest, MalformedChunksLeaveNoTags)
{
    struct SCase
    {
        const char* what;
        std::vector<uint32_t> (*payload)(uint32_t at); // at: the payload's file offset
    };
    const SCase cases[] = {
        {"shorter than its header", [](uint32_t) { return std::vector<uint32_t>{1}; }},
        {"tag count past the end", [](uint32_t) { return std::vector<uint32_t>{1, 5, 0, 0}; }},
        {"tag name outside the file", [](uint32_t) { return std::vector<uint32_t>{1, 1, 0xFFFFFFF0, 0}; }},
        {"asset count past the end", [](uint32_t) { return std::vector<uint32_t>{1, 0, 3, 0}; }},
        {"record outside the file", [](uint32_t) { return std::vector<uint32_t>{1, 0, 1, 0xFFFFFFF0}; }},
        {"record before the chunk", [](uint32_t at) { return std::vector<uint32_t>{1, 0, 1, at - 8, 0, 0}; }},
        {"record tags past the end", [](uint32_t at) { return std::vector<uint32_t>{1, 0, 1, at + 16, 0, 1000}; }},
        {"record tag outside the file",
         [](uint32_t at) { return std::vector<uint32_t>{1, 0, 1, at + 16, 0, 1, 0xFFFFFFF0}; }},
    };
    for (const SCase& c : cases) {
        auto payloadAt = [&c](uint32_t at) {
            std::vector<uint8_t> bytes;
            for (uint32_t w : c.payload(at))
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(w >> (8 * i)));
            return bytes;
        };
        // The chunk lands where the first build puts it: its size does not move it.
        CDataFileReader first(TestGame().RawChunk("TAGS", payloadAt(0)).Build());
        const uint32_t at = first.FindChunk("TAGS")->offset + 8;
        const std::string log = TestGame_LoadLogged(TestGame().RawChunk("TAGS", payloadAt(at)));
        EXPECT_NE(log.find("Malformed TAGS chunk"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(Ids({"enemy"}, -1), Ints{}) << c.what;
        Tags_Free();
        TestGame_Free();
    }
}

TEST_F(TagsTest, AddingRemovingAndClearing)
{
    TestGame_LoadLogged(TestGame().AssetTags({kSound, 3, {"loud"}}));
    std::vector<const char*> tags = {"a", "b", "c"};
    EXPECT_TRUE(Tags_AddToAsset(7, kSprite, tags.data(), 3));
    tags = {"a"};
    EXPECT_FALSE(Tags_AddToAsset(7, kSprite, tags.data(), 1)); // already there
    tags = {"", "d", "d"};
    EXPECT_TRUE(Tags_AddToAsset(7, kSprite, tags.data(), 3)); // empty texts are dropped, d kept once
    EXPECT_EQ(TagsOf(7, kSprite), (Strings{"a", "b", "c", "d"}));
    EXPECT_FALSE(Tags_AddToAsset(-1, kSprite, tags.data(), 3));

    tags = {"a"};
    EXPECT_TRUE(Tags_RemoveFromAsset(7, kSprite, tags.data(), 1)); // the last tag takes its place
    EXPECT_EQ(TagsOf(7, kSprite), (Strings{"d", "b", "c"}));
    tags = {"a", "zzz"};
    EXPECT_FALSE(Tags_RemoveFromAsset(7, kSprite, tags.data(), 2));
    EXPECT_FALSE(Tags_RemoveFromAsset(8, kSprite, tags.data(), 2)); // no list

    // A tag added to one asset is known to every later query.
    EXPECT_EQ(Ids({"d"}, kSprite), (Ints{7}));
    EXPECT_EQ(Ids({"loud", "b"}, -1), (Ints{3, 7}));

    EXPECT_TRUE(Tags_ClearAsset(7, kSprite));
    EXPECT_EQ(TagsOf(7, kSprite), Strings{});
    EXPECT_TRUE(Tags_ClearAsset(7, kSprite)); // the empty list stays
    EXPECT_FALSE(Tags_ClearAsset(8, kSprite));
}

TEST_F(TagsTest, AllAndAnyTests)
{
    TestGame_LoadLogged(TestGame().TagName("rare").AssetTags({kSprite, 0, {"enemy", "boss"}}));
    struct SCase
    {
        std::vector<const char*> tags;
        bool all;
        bool want;
    };
    const SCase cases[] = {
        {{"enemy", "boss"}, true, true},
        {{"enemy", "rare"}, true, false},    // a known tag the asset lacks
        {{"enemy", "unheard"}, true, false}, // a tag no asset ever carried
        {{}, true, true},                    // nothing asked
        {{"unheard", "boss"}, false, true},  // any: the known one answers
        {{"unheard"}, false, false},
        {{}, false, false},
    };
    for (const SCase& c : cases) {
        std::string text;
        for (const char* t : c.tags)
            text += std::string(t) + " ";
        EXPECT_EQ(Has(0, kSprite, c.tags, c.all), c.want) << (c.all ? "all: " : "any: ") << text;
    }
    EXPECT_FALSE(Has(1, kSprite, {}, true)); // an asset without a list
}

} // namespace
