// The font built-ins of the resource group: adding and deleting fonts, the getters and
// their answers for a missing font, the anti-aliasing switch and font_texture_page_size.
#include "draw/font_resource_builtins.h"

#include "draw/font.h"
#include "font_fixture.h"
#include "value/ref_string.h"
#include "vm/variable_builtin.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with the two fonts of FontGame at indices 0 and 1 and with fixture.ttf in the
// bundle, so a font added by a test gets index 2 or higher.
class FontResourceBuiltinsTest : public FontTest
{
  protected:
    void SetUp() override { StartAndClear(FontGame(), {{"fixture.ttf", TrueType_Build(FixtureFont())}}); }

    // The built-ins under test write these two globals, which outlive the game. Without the reset,
    // a later test in the same process would add its fonts with smoothing off or with a 32-pixel
    // page.
    void TearDown() override
    {
        g_FontAddAntialias = true;
        g_FontTexturePageSize = 1024;
        FontTest::TearDown();
    }

    // Calls a built-in and turns its answer into a std::string. An answer of another kind and a
    // string value without text each get their own marker, so a test can tell them from real text.
    // The text is copied before RValue_Free.
    static std::string StringResult(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        // The kind is tested first, because r.str may be read only when the value is a string.
        std::string text = RValue_Kind(r) != VALUE_STRING                 ? "<not a string>"
                           : r.str == nullptr || r.str->Text() == nullptr ? "<no text>"
                                                                          : r.str->Text();
        RValue_Free(&r);
        return text;
    }
};

TEST_F(FontResourceBuiltinsTest, GettersOfAFontAndOfAMissingOne)
{
    struct SCase
    {
        const char* name;
        double font0, missing;
    };
    // Index 0 is fnt_page and index 9 is past the table. A missing font answers 0 to the yes-or-no
    // questions and -1 to the numeric ones.
    const SCase cases[] = {
        {"font_exists", 1, 0},     {"font_get_size", 12, 0},   {"font_get_bold", 0, 0},
        {"font_get_italic", 0, 0}, {"font_get_first", 32, -1}, {"font_get_last", 127, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Real(c.name, {N(0)}), c.font0) << c.name;
        EXPECT_EQ(Real(c.name, {N(9)}), c.missing) << c.name;
    }
    EXPECT_EQ(StringResult("font_get_name", {N(0)}), "fnt_page");
    // This is real text returned by the built-in, whereas font_get_fontname below answers with a
    // string value that has no text, shown by the helper's marker.
    EXPECT_EQ(StringResult("font_get_name", {N(9)}), "<undefined>");
    EXPECT_EQ(StringResult("font_get_fontname", {N(0)}), "Page");
    EXPECT_EQ(StringResult("font_get_fontname", {N(9)}), "<no text>");
    EXPECT_EQ(Real("font_set_cache_size", {N(0), N(64)}), 0);
}

TEST_F(FontResourceBuiltinsTest, AddingAndDeleting)
{
    EXPECT_EQ(Real("font_add", {Text("missing.ttf"), N(12), N(0), N(0), N(32), N(127)}), -1);
    const double added = Real("font_add", {Text("fixture.ttf"), N(12), N(1), N(1), N(-5), N(1000)});
    // The failed font_add above took no slot, so the new font directly follows fonts 0 and 1.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(StringResult("font_get_name", {N(added)}), "__newfont2");
    EXPECT_EQ(StringResult("font_get_fontname", {N(added)}), "fixture.ttf");
    EXPECT_EQ(Real("font_get_italic", {N(added)}), 1);
    // The requested range of -5 to 1000 was clamped to 0 to 255.
    EXPECT_EQ(Real("font_get_first", {N(added)}), 0);
    EXPECT_EQ(Real("font_get_last", {N(added)}), 255);
    EXPECT_EQ(Real("font_delete", {N(added)}), 1);
    EXPECT_EQ(Real("font_exists", {N(added)}), 0);
    EXPECT_EQ(ErrorOf("font_delete", {N(added)}), "Trying to delete non-existing font.");
    // The deleted slot 2 is not used again, so an index a game still holds cannot come to mean
    // another font.
    EXPECT_EQ(Real("font_add", {Text("fixture.ttf"), N(12), N(0), N(0), N(32), N(127)}), 3);
}

TEST_F(FontResourceBuiltinsTest, SettingsForFontsAddedLater)
{
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1);
    Do("font_add_enable_aa", {N(0)});
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 0);
    const int32_t plain = int32_t(Real("font_add", {Text("fixture.ttf"), N(12), N(0), N(0), N(32), N(127)}));
    EXPECT_EQ(Font_Get(plain)->m_antialias, 0);

    // The variable is reached through its table row, so the getter and setter run without any
    // script. The getter answers with an int64, while the setter also takes a real.
    const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find("font_texture_page_size"));
    ASSERT_NE(row, nullptr);
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(row->getter(nullptr, 0, &value));
    EXPECT_EQ(RValue_Kind(value), VALUE_INT64);
    EXPECT_EQ(value.v64, 1024);
    const RValue small = RValue_MakeReal(32);
    ASSERT_TRUE(row->setter(nullptr, 0, &small));
    EXPECT_EQ(g_FontTexturePageSize, 32);
    const int32_t font = int32_t(Real("font_add", {Text("fixture.ttf"), N(12), N(0), N(0), N(32), N(127)}));
    EXPECT_EQ(Font_Get(font)->m_cache.m_width, 32);
    // This cache was sized from a 1024-pixel page and shrank to 64 for the fixture's few
    // characters. The new page size of 32 did not touch it.
    EXPECT_EQ(Font_Get(plain)->m_cache.m_width, 64); // fonts added before keep theirs
}

} // namespace
