// Assets looked up by name and named by type and index on a game from the writer, and the
// places the families of the group take in the built-in table.
#include "runtime/resource_builtins.h"

#include "draw/background.h"
#include "draw/sprite.h"
#include "game_fixture.h"
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ResourceBuiltinsTest : public ::testing::Test
{
  protected:
    // Object 0 and sprite 0 share the name "shared"; scr_b is script 1.
    void SetUp() override
    {
        const TestGame game = TestGame()
                                  .Object("shared")
                                  .Object("o_b")
                                  .Sprite({.name = "shared"})
                                  .Sprite({.name = "spr_only"})
                                  .Background({.name = "bg_tiles"})
                                  .Script("scr_a", "exit.i")
                                  .Script("scr_b", "exit.i")
                                  .Room("r0");
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        Background_FreeAll();
        TestGame_Free();
    }
};

TEST_F(ResourceBuiltinsTest, LookupByNameAsksTheTablesInTheirOrder)
{
    struct SCase
    {
        const char* name;
        double type;
        double index;
    };
    // clang-format off
    const SCase cases[] = {
        {"shared", 0, 0},     // the object wins over the sprite of that name
        {"spr_only", 1, 1},
        {"scr_b", 6, 100001}, // scripts answer their id
        {"r0", 3, 0},
        {"Shared", -1, -1},   // case matters
        {"", -1, -1},
    };
    // clang-format on
    for (const SCase& c : cases) {
        EXPECT_EQ(TestGame_CallReal("asset_get_type", nullptr, {TestGame_String(c.name)}), c.type) << c.name;
        EXPECT_EQ(TestGame_CallReal("asset_get_index", nullptr, {TestGame_String(c.name)}), c.index)
            << c.name;
    }
}

TEST_F(ResourceBuiltinsTest, NameByTypeAndIndex)
{
    EXPECT_STREQ(Asset_GetNameByType(0, kAssetObject), "shared");
    EXPECT_STREQ(Asset_GetNameByType(1, kAssetSprite), "spr_only");
    EXPECT_STREQ(Asset_GetNameByType(100001, kAssetScript), "scr_b"); // without its stored prefix
    EXPECT_EQ(Asset_GetNameByType(7, kAssetObject), nullptr);
    for (int32_t type : {13, -1})
        EXPECT_EQ(Asset_GetNameByType(0, type), nullptr) << type;
}

TEST_F(ResourceBuiltinsTest, TilesetNameByIndex)
{
    const struct
    {
        double index;
        const char* name;
    } cases[] = {{0, "bg_tiles"}, {99, "<undefined>"}, {-1, "<undefined>"}};
    for (const auto& c : cases) {
        RValue name = TestGame_CallBuiltin("tileset_get_name", nullptr, {RValue_MakeReal(c.index)});
        ASSERT_EQ(RValue_Kind(name), VALUE_STRING) << c.index;
        EXPECT_STREQ(name.str->Text(), c.name) << c.index;
        RValue_Free(&name);
    }
}

TEST_F(ResourceBuiltinsTest, FamiliesTakeTheirPlacesInTheBuiltinTable)
{
    const char* inOrder[] = {"font_exists", "script_exists",   "path_exists",    "object_exists",
                             "room_exists", "asset_get_index", "asset_get_type", "asset_add_tags"};
    int32_t previous = -1;
    for (const char* name : inOrder) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
}

} // namespace
