// The asset-tag built-ins, called as game code calls them, on games from the writer.
#include "runtime/asset_tag_builtins.h"

#include "draw/font.h"
#include "draw/sprite.h"
#include "game_fixture.h"
#include "runtime/tags.h"
#include "value/ref_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Loads a small game that already carries tags and calls the asset-tag built-ins by name,
// comparing numbers, sorted arrays, console text and error text. Str, Real and Array make the
// arguments; Call, CallArray and ErrorOf run a built-in and turn the outcome into something
// comparable. Calls change the loaded tag table, so the order of the expectations within a test
// matters, while SetUp and TearDown give each test a newly loaded one.
constexpr int32_t kObject = 0;
// Type and index together name an asset: object 0, room 0 and font 0 below are three different
// ones.
constexpr int32_t kSprite = 1;
constexpr int32_t kRoom = 3;
constexpr int32_t kScript = 6;
constexpr int32_t kFont = 7;

using Strings = std::vector<std::string>;

RValue Str(const char* text)
{
    return TestGame_String(text);
}

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// A new array holding the values (taken over).
RValue Array(std::vector<RValue> items)
{
    auto* array = new RefDynamicArrayOfRValue();
    // The slots have to exist before Element can hand them out for the assignment.
    array->Resize(int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        *array->Element(int32_t(i)) = items[i];
    return RValue_MakeArray(array);
}

class AssetTagBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string log;
        // Indices follow the order of adding within a type, so spr_boss is sprite 2 and o_wall is
        // object 1, which starts without tags. Sprite 5 carries tags although only three sprites
        // exist, and the one script is tagged under 100000.
        const TestGame game = TestGame()
                                  .Sprite({.name = "spr_a"})
                                  .Sprite({.name = "spr_b"})
                                  .Sprite({.name = "spr_boss"})
                                  .Object("o_enemy")
                                  .Object("o_wall")
                                  .Script("scr_spawn", "exit.i")
                                  .Room("r_arena")
                                  .Font({.name = "fnt_score"})
                                  .AssetTags({kSprite, 2, {"enemy"}})
                                  .AssetTags({kSprite, 5, {"enemy", "boss"}})
                                  .AssetTags({kObject, 0, {"enemy"}})
                                  .AssetTags({kScript, 100000, {"enemy"}})
                                  .AssetTags({kRoom, 0, {"enemy"}})
                                  .AssetTags({kFont, 0, {"hud"}});
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }

    void TearDown() override
    {
        // Tags, sprites and fonts are global, so they are freed here along with the game to keep
        // them from the next test's load.
        Tags_Free();
        Sprite_FreeAll();
        Font_FreeAll();
        TestGame_Free();
    }

    static double Call(const char* builtin, std::vector<RValue> args)
    {
        return TestGame_CallReal(builtin, nullptr, std::move(args));
    }

    // An array result as texts; reals are printed, any other result is "<not an array>".
    static Strings CallArray(const char* builtin, std::vector<RValue> args)
    {
        RValue r = TestGame_CallBuiltin(builtin, nullptr, std::move(args));
        Strings texts;
        // Keeps a result of the wrong kind apart from an empty array, which would otherwise
        // compare equal.
        if (RValue_Kind(r) != VALUE_ARRAY) texts.push_back("<not an array>");
        // The kind is tested in the condition, before r.arr is touched, so a result that is no
        // array skips the loop.
        for (int32_t i = 0; RValue_Kind(r) == VALUE_ARRAY && i < r.arr->m_length; ++i) {
            const RValue& e = *r.arr->Element(i);
            texts.push_back(RValue_Kind(e) == VALUE_STRING ? e.str->Text() : std::to_string(int(e.real)));
        }
        // The texts were copied into strings above, so the array can go.
        RValue_Free(&r);
        // Sorting is by text, also for numbers: "100000" comes before "2", and expected lists have
        // to be written that way.
        std::sort(texts.begin(), texts.end()); // the order follows the table's storage
        return texts;
    }

    static std::string ErrorOf(const char* builtin, std::vector<RValue> args)
    {
        // The leading :: reaches the fixture's function; without it the name would find this
        // method. Call's number is dropped, as only the error text counts.
        return ::ErrorOf([&] { Call(builtin, std::move(args)); });
    }
};

TEST_F(AssetTagBuiltinsTest, AssetsByNameOrByIndexAndType)
{
    // The answer tells whether anything changed: the first add gives 1, the same add again 0.
    EXPECT_EQ(Call("asset_add_tags", {Str("o_wall"), Str("solid")}), 1.0);
    EXPECT_EQ(Call("asset_add_tags", {Str("o_wall"), Str("solid")}), 0.0);
    // Object 1 is o_wall again. "solid" is there already, so the new "grey" alone is enough for a
    // 1.
    EXPECT_EQ(Call("asset_add_tags", {Real(1), Array({Str("solid"), Str("grey")}), Real(kObject)}), 1.0);
    EXPECT_EQ(CallArray("asset_get_tags", {Str("o_wall")}), (Strings{"grey", "solid"}));
    EXPECT_EQ(CallArray("asset_get_tags", {Real(1), Real(kObject)}), (Strings{"grey", "solid"}));
    // An unknown name gives an empty array, not an error.
    EXPECT_EQ(CallArray("asset_get_tags", {Str("no_such_asset")}), Strings{});

    // asset_has_tags wants all the tags asked for, asset_has_any_tag just one; that is why "grey"
    // still counts beside a tag nobody uses.
    EXPECT_EQ(Call("asset_has_tags", {Str("o_wall"), Array({Str("solid"), Str("grey")})}), 1.0);
    EXPECT_EQ(Call("asset_has_tags", {Str("o_wall"), Array({Str("solid"), Str("enemy")})}), 0.0);
    EXPECT_EQ(Call("asset_has_any_tag", {Str("o_wall"), Array({Str("unheard"), Str("grey")})}), 1.0);
    // Works by index and type alone, for sprite 5 is not in the game.
    EXPECT_EQ(Call("asset_has_any_tag", {Real(5), Str("boss"), Real(kSprite)}), 1.0);

    EXPECT_EQ(Call("asset_remove_tags", {Str("o_wall"), Str("grey")}), 1.0);
    // Removing follows the same rule as adding: nothing left to remove gives 0.
    EXPECT_EQ(Call("asset_remove_tags", {Str("o_wall"), Str("grey")}), 0.0);
    EXPECT_EQ(Call("asset_clear_tags", {Str("o_wall")}), 1.0);
    EXPECT_EQ(CallArray("asset_get_tags", {Str("o_wall")}), Strings{});
    EXPECT_EQ(Call("asset_clear_tags", {Real(9), Real(kSprite)}), 0.0); // no list
}

TEST_F(AssetTagBuiltinsTest, FindingAssetsByTag)
{
    EXPECT_EQ(CallArray("tag_get_asset_ids", {Array({Str("enemy")}), Real(kSprite)}), (Strings{"2", "5"}));
    // Type -1 searches all types and returns bare indices, so object 0 and room 0 both appear as
    // "0".
    EXPECT_EQ(CallArray("tag_get_asset_ids", {Str("enemy"), Real(-1)}), (Strings{"0", "0", "100000", "2", "5"}));
    EXPECT_EQ(CallArray("tag_get_asset_ids", {Str("boss"), Real(kObject)}), Strings{});
    // Names: sprite 5 does not exist, so only sprite 2 has one.
    EXPECT_EQ(CallArray("tag_get_assets", {Str("enemy")}), (Strings{"o_enemy", "r_arena", "scr_spawn", "spr_boss"}));
    // The name leads to sprite 2, which has "enemy" only; "boss" belongs to index 5.
    EXPECT_EQ(CallArray("asset_get_tags", {Str("spr_boss")}), (Strings{"enemy"}));
    EXPECT_EQ(Call("asset_has_tags", {Str("r_arena"), Str("enemy")}), 1.0);
    EXPECT_EQ(CallArray("tag_get_assets", {Str("unheard")}), Strings{});
    EXPECT_EQ(CallArray("tag_get_assets", {Str("hud")}), (Strings{"fnt_score"}));
    EXPECT_EQ(CallArray("asset_get_tags", {Str("fnt_score")}), (Strings{"hud"}));
}

TEST_F(AssetTagBuiltinsTest, TagArgumentsKeepOnlyTheirStrings)
{
    KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Of the number, the string and the struct, only the string becomes a tag, and the call still
    // answers 1.
    EXPECT_EQ(Call("asset_add_tags", {Str("o_wall"), Array({Real(3), Str("kept"), RValue_MakeObject(s)})}), 1.0);
    EXPECT_EQ(CallArray("asset_get_tags", {Str("o_wall")}), (Strings{"kept"}));

    // Only numbers: no tags asked. All of none is true, any of none false.
    EXPECT_EQ(Call("asset_has_tags", {Str("o_wall"), Array({Real(1), Real(2)})}), 1.0);
    EXPECT_EQ(Call("asset_has_any_tag", {Str("o_wall"), Array({Real(1), Real(2)})}), 0.0);

    CCaptureConsole debug(g_DebugConsole);
    // A bare number is neither a string nor an array, so nothing is added and the console says
    // why.
    EXPECT_EQ(Call("asset_add_tags", {Str("o_wall"), Real(5)}), 0.0);
    EXPECT_EQ(debug.m_text, "asset_add_tags: parameter 2 should be string or array of strings\n");
}

TEST_F(AssetTagBuiltinsTest, Errors)
{
    struct SCase
    {
        const char* builtin;
        // A function instead of ready values, so each row makes its own arguments at the moment it
        // runs.
        std::vector<RValue> (*args)();
        const char* want;
    };
    // A number needs a type beside it, since indices repeat from type to type; the int32 row shows
    // this holds for integers as well as reals. asset_has_tags reports under the name
    // asset_has_tag, and the texts are compared exactly.
    const SCase cases[] = {
        {"asset_add_tags", [] { return std::vector<RValue>{Real(3), Str("t")}; },
         "asset_add_tags() - asset type argument is required"},
        {"asset_remove_tags", [] { return std::vector<RValue>{Real(3), Str("t")}; },
         "asset_remove_tags() - asset type argument is required"},
        {"asset_has_tags", [] { return std::vector<RValue>{Real(3), Str("t")}; },
         "asset_has_tag() - asset type argument is required"},
        {"asset_has_any_tag", [] { return std::vector<RValue>{Real(3), Str("t")}; },
         "asset_has_any_tag() - asset type argument is required"},
        {"asset_clear_tags", [] { return std::vector<RValue>{Real(3)}; },
         "asset_clear_tags() - asset type argument is required"},
        {"asset_get_tags", [] { return std::vector<RValue>{RValue_MakeInt32(3)}; },
         "asset_get_tags() - asset type argument is required"},
        {"asset_has_tags", [] { return std::vector<RValue>{Str("o_wall")}; },
         "asset_has_tag() - wrong number of arguments"},
        {"asset_has_any_tag", [] { return std::vector<RValue>{Str("o_wall"), Str("t"), Real(0), Real(0)}; },
         "asset_has_any_tag() - wrong number of arguments"},
        {"asset_get_tags", [] { return std::vector<RValue>{}; }, "asset_get_tags() - wrong number of arguments"},
        {"tag_get_asset_ids", [] { return std::vector<RValue>{Str("t")}; },
         "tag_get_asset_ids() - wrong number of arguments"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.builtin, c.args()), c.want) << c.builtin;
}

} // namespace
