// The text built-ins as game code calls them: text state, drawing forms and their argument
// order, measuring, and the font queries (texture, UVs, cached glyphs, font_get_info).
#include "draw/draw_builtins.h"

#include "draw/font.h"
#include "font_fixture.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/function_table.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace {

// Runs the text built-ins against three fonts that lie in the game file and one that font_add
// makes from a TrueType file built in memory. Tests set the text state and call a built-in, then
// look at its result, at the screen through Lit and Pixel, or at the Font_Get object behind it.
// Draw state carries over from call to call, so tests choose their font first and clear between
// drawings. The last test does the whole journey from bytecode, printing the pixels the game
// itself reads back.
class TextBuiltinsTest : public FontTest
{
  protected:
    // Font 2 "fnt_inner" lies on page entry 1, the middle of the page.
    void SetUp() override
    {
        TestGame game = FontGame();
        game.PageEntry({16, 4, 32, 8, 0, 0, 32, 8, 32, 8, 0});
        // The glyph's place (2, 1) counts from the page entry's corner at (16, 4), so on the page
        // it is at (18, 5). The tests of UVs and cached glyphs rest on these numbers.
        game.Font({.name = "fnt_inner", .pageEntry = 1, .glyphs = {{'H', 2, 1, 6, 5, 8, 0}}});
        // The font file is handed over with the game so that font_add can open it by this name.
        StartAndClear(game, {{"fixture.ttf", TrueType_Build(FixtureFont())}});
    }

    static bool Lit(int x, int y) { return Pixel(x, y) != kOpaqueBlack; }

    static std::vector<double> Reals(const RValue& value)
    {
        std::vector<double> reals;
        // Anything but an array gives an empty list, so a wrong result fails the comparison and is
        // not read as an array.
        if (RValue_Kind(value) != VALUE_ARRAY) return reals;
        for (int32_t i = 0; i < value.arr->m_length; i++)
            reals.push_back(value.arr->Element(i)->real);
        return reals;
    }

    // A property as the built-ins store it (names of built-in variables such as x keep their
    // built-in ids); null when the struct has none.
    static RValue* Value(KVObjectBase* obj, const char* name)
    {
        RValue* v = obj->FindMapSlot(Variable_FindOrAdd(name));
        return v != nullptr && RValue_Kind(*v) != VALUE_UNSET ? v : nullptr;
    }

    static double Field(KVObjectBase* obj, const char* name)
    {
        RValue* v = Value(obj, name);
        // A missing property and one that is not a real both give -999, a value no test here
        // expects.
        return v != nullptr && RValue_Kind(*v) == VALUE_REAL ? v->real : -999;
    }
};

TEST_F(TextBuiltinsTest, TextStateBuiltins)
{
    Do("draw_set_halign", {N(2)});
    EXPECT_EQ(Real("draw_get_halign", {}), 2);
    // An alignment outside the known ones falls back to 0, and a font that does not exist, as 99
    // below, to -1.
    Do("draw_set_halign", {N(7)});
    EXPECT_EQ(Real("draw_get_halign", {}), 0);
    Do("draw_set_valign", {N(1)});
    EXPECT_EQ(Real("draw_get_valign", {}), 1);
    Do("draw_set_font", {N(2)});
    EXPECT_EQ(Real("draw_get_font", {}), 2);
    Do("draw_set_font", {N(99)});
    EXPECT_EQ(Real("draw_get_font", {}), -1);
}

TEST_F(TextBuiltinsTest, DrawingFormsReadTheirArgumentsInPlace)
{
    Do("draw_set_font", {N(0)});
    Do("draw_text", {N(4), N(4), N(11)}); // a number draws its text: two white rectangles
    // The two rectangles advance 3 pixels each: the first starts at x = 4, the second at 7, and 6
    // is the gap.
    EXPECT_TRUE(Lit(4, 6));
    EXPECT_FALSE(Lit(6, 6));
    EXPECT_TRUE(Lit(7, 6));
    Clear();
    Do("draw_text_ext", {N(0), N(0), Text("HI HI"), N(20), N(20)});
    EXPECT_TRUE(Lit(0, 5));
    EXPECT_TRUE(Lit(0, 25));
    EXPECT_FALSE(Lit(16, 5)); // the second word wrapped
    Clear();
    Do("draw_text_ext_transformed_colour",
       {N(0), N(0), Text("H"), N(-1), N(-1), N(2), N(1), N(0), N(0xFF), N(0xFF), N(0xFF), N(0xFF), N(1)});
    // At a horizontal scale of 2 the H ends with column 11, and column 12 is the first beyond it.
    // The four colours are 0xFF, which is red.
    EXPECT_EQ(Pixel(11, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(12, 5), kOpaqueBlack);
    // The text is read first, then the rest from the last argument down.
    const std::string error =
        ErrorOf("draw_text_colour", {Text("x"), Text("y"), Text("t"), N(0), N(0), N(0), N(0), Text("a")});
    EXPECT_NE(error.find("argument 8"), std::string::npos) << error;
    // A call with fewer arguments than the form reads gets undefined for the rest.
    EXPECT_NE(ErrorOf("draw_text_ext", {N(0), N(0), Text("H")}), "");
}

TEST_F(TextBuiltinsTest, ColourAndColorNameOneHandler)
{
    const char* pairs[][2] = {{"draw_text_colour", "draw_text_color"},
                              {"draw_text_ext_colour", "draw_text_ext_color"},
                              {"draw_text_transformed_colour", "draw_text_transformed_color"},
                              {"draw_text_ext_transformed_colour", "draw_text_ext_transformed_color"}};
    for (const auto& pair : pairs) {
        int32_t a = -1, b = -1;
        // The ids are used right below, so a name that is not found has to stop the test here.
        ASSERT_TRUE(Function_Find(pair[0], &a));
        ASSERT_TRUE(Function_Find(pair[1], &b));
        BuiltinHandler ha = nullptr, hb = nullptr;
        const char* name = nullptr;
        int32_t argcA = 0, argcB = 0;
        Function_GetInfo(a, &name, &ha, &argcA);
        Function_GetInfo(b, &name, &hb, &argcB);
        // Equal handler addresses prove that the two spellings run the same code, which comparing
        // results could not.
        EXPECT_EQ(ha, hb) << pair[0];
        EXPECT_EQ(argcA, argcB) << pair[0];
    }
}

TEST_F(TextBuiltinsTest, MeasuringBuiltins)
{
    Do("draw_set_font", {N(0)});
    // The widest line counts: "HI" is 12 wide and "HIHI" 24.
    EXPECT_EQ(Real("string_width", {Text("HI\nHIHI")}), 24);
    EXPECT_EQ(Real("string_height", {Text("HI\nHI")}), 24);
    // The separation replaces the line height between lines, but the last line keeps its own: 30 +
    // 12 = 42. Above, two lines of 12 give 24.
    EXPECT_EQ(Real("string_height_ext", {Text("HI\nHI"), N(30), N(-1)}), 42);
    // "HI HI" does not fit into 20, so it wraps into two lines of 12 and the wider one is
    // returned.
    EXPECT_EQ(Real("string_width_ext", {Text("HI HI"), N(-1), N(20)}), 12);
    EXPECT_EQ(Real("string_width", {N(11)}), 6);
}

TEST_F(TextBuiltinsTest, TextureQueriesOfMissingFontsRaise)
{
    // These three raise an error for a missing font, while font_get_info below returns undefined.
    for (const char* name : {"font_get_texture", "font_get_uvs", "font_cache_glyph"})
        EXPECT_EQ(ErrorOf(name, {N(7), N(65)}), "trying to get texture from non-existing font") << name;
    RValue none = Call("font_get_info", {N(7)});
    EXPECT_EQ(RValue_Kind(none), VALUE_UNDEFINED);
}

TEST_F(TextBuiltinsTest, TexturesAndUVsOfPageAndFontFileFonts)
{
    RValue handle = Call("font_get_texture", {N(2)});
    ASSERT_EQ(RValue_Kind(handle), VALUE_PTR);
    // A font on a page hands out its page entry as the texture; the added font further down hands
    // out its own texture number.
    EXPECT_EQ(handle.ptr, static_cast<void*>(Font_Get(2)->m_page));
    RValue uvs = Call("font_get_uvs", {N(2), N(0)});
    // The entry at (16, 4) of size 32 x 8 on a 64 x 16 page: 16/64 and 4/16 give 0.25, 48/64 and
    // 12/16 give 0.75.
    EXPECT_EQ(Reals(uvs), (std::vector<double>{0.25, 0.25, 0.75, 0.75}));
    // The array belongs to the test and has to be released before uvs is used for the next result.
    RValue_Free(&uvs);
    const double added = Real("font_add", {Text("fixture.ttf"), N(12), N(0), N(0), N(32), N(127)});
    ASSERT_GE(added, 0);
    uvs = Call("font_get_uvs", {N(added), N(0)});
    // The added font has a texture to itself, so its UVs span the whole of it.
    EXPECT_EQ(Reals(uvs), (std::vector<double>{0, 0, 1, 1}));
    RValue_Free(&uvs);
    RValue texture = Call("font_get_texture", {N(added)});
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.ptr), Font_Get(int32_t(added))->m_texture);
}

TEST_F(TextBuiltinsTest, CachedGlyphPositionsAreStable)
{
    const double added = Real("font_add", {Text("fixture.ttf"), N(12), N(0), N(0), N(32), N(127)});
    // The second request must find the glyph already in place and not put it somewhere new; text
    // drawn earlier relies on the old position.
    RValue first = Call("font_cache_glyph", {N(added), N('B')});
    RValue again = Call("font_cache_glyph", {N(added), N('B')});
    ASSERT_EQ(RValue_Kind(first), VALUE_OBJECT);
    const FontGlyph* b = Font_Get(int32_t(added))->GetGlyph('B', false);
    EXPECT_EQ(Field(first.obj, "x"), b->x);
    EXPECT_EQ(Field(first.obj, "y"), b->y);
    EXPECT_GE(b->x, 2);
    EXPECT_EQ(Field(again.obj, "x"), Field(first.obj, "x"));
    EXPECT_EQ(Field(again.obj, "y"), Field(first.obj, "y"));
    RValue inner = Call("font_cache_glyph", {N(2), N('H')});
    EXPECT_EQ(Field(inner.obj, "x"), 18); // the glyph's place plus the page entry's
    EXPECT_EQ(Field(inner.obj, "y"), 5);
    RValue none = Call("font_cache_glyph", {N(1), N('Q')}); // neither Q nor the rectangle
    EXPECT_EQ(RValue_Kind(none), VALUE_UNDEFINED);
}

TEST_F(TextBuiltinsTest, FontInfoDescribesTheFontAndEveryGlyph)
{
    RValue info = Call("font_get_info", {N(0)});
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    EXPECT_EQ(Field(info.obj, "size"), 12);
    EXPECT_EQ(Field(info.obj, "spriteIndex"), -1);
    // The struct holds the page's texture number, while font_get_texture gives the address of the
    // page entry.
    EXPECT_EQ(Field(info.obj, "texture"), Font_Get(0)->m_page->textureId);
    RValue* name = Value(info.obj, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->str->Text(), "Page");
    RValue* glyphs = Value(info.obj, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    RValue* a = Value(glyphs->obj, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Field(a->obj, "char"), 'A');
    EXPECT_EQ(Field(a->obj, "x"), 18);
    EXPECT_EQ(Field(a->obj, "w"), 5);
    EXPECT_EQ(Field(a->obj, "shift"), 7);
    EXPECT_EQ(Field(a->obj, "offset"), 1);
    // Kerning is a flat list of character and amount, here one pair: next to H, A moves by -2.
    EXPECT_EQ(Reals(*Value(a->obj, "kerning")), (std::vector<double>{'H', -2}));
    RValue* h = Value(glyphs->obj, "H");
    // A glyph without kerning has no such property at all, not an empty list.
    EXPECT_EQ(Value(h->obj, "kerning"), nullptr);
    EXPECT_NE(Value(glyphs->obj, "\xE2\x96\xAF"), nullptr); // U+25AF as UTF-8
}

// Code that calls draw_text or draw_text_ext with (x, y, text[, sep, width]) in the font
// held by global.fnt when `fileFont`, else in font 0.
std::string DrawTextCode(const char* name, double x, double y, const char* text, bool fileFont,
                         std::vector<double> extra = {})
{
    // The font is chosen anew before each text, since the scene switches between the page font and
    // the added one.
    std::string code =
        fileFont ? "push.v global.fnt\ncall.i draw_set_font 1\npopz.v\n" : CallCode("draw_set_font", {0});
    std::ostringstream call;
    // Arguments are pushed from last to first, so the first one ends up on top of the stack. With
    // extra = {-1, 20} the order is 20, -1, text, y, x, and the call names 5 arguments.
    for (auto a = extra.rbegin(); a != extra.rend(); ++a)
        call << "push.d " << *a << "\nconv.d.v\n";
    call << "push.s \"" << text << "\"\nconv.s.v\npush.d " << y << "\nconv.d.v\npush.d " << x
         << "\nconv.d.v\n"
         << "call.i " << name << " " << 3 + extra.size() << "\npopz.v\n";
    return code + call.str();
}

// One frame of a game: "HI" in the page font, a wrapped draw_text_ext line and a font_add
// string, each centred on x = 32 and right-aligned on x = 96, yellow on black; the game
// prints the pixels it reads back.
using TextSceneTest = FontTest;

TEST_F(TextSceneTest, ThreeFontKindsCentredAndRightAlignedReadBackTheirPixels)
{
    std::string code = CallCode("draw_clear", {0x000000}) + CallCode("draw_set_colour", {0x00FFFF});
    // The same backward order for font_add: 127 and 32 are the end and start of the character
    // range, 12 is the size, and the file name comes last. The new font's index is kept in
    // global.fnt.
    code += "push.d 127\nconv.d.v\npush.d 32\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d "
            "12\nconv.d.v\n"
            "push.s \"fixture.ttf\"\nconv.s.v\ncall.i font_add 6\npop.v.v global.fnt\n";
    // The same three texts are drawn twice: centred on 32 and right-aligned on 96.
    for (const auto& [halign, x] : {std::pair{1, 32.0}, std::pair{2, 96.0}}) {
        code += CallCode("draw_set_halign", {double(halign)});
        code += DrawTextCode("draw_text", x, 4, "HI", false);
        code += DrawTextCode("draw_text_ext", x, 20, "HI HI", false, {-1, 20});
        code += DrawTextCode("draw_text", x, 50, "BHT", true);
    }
    struct SPoint
    {
        int x, y;
        bool lit;
        const char* what;
    };
    const SPoint points[] = {
        {26, 4, true, "centred H, top left"},
        {31, 13, true, "centred H, bottom right"},
        {33, 8, false, "between H and I"},
        {36, 8, true, "centred I"},
        {25, 8, false, "left of the box"},
        {30, 16, false, "below the box"},
        {84, 4, true, "right-aligned H"},
        {95, 13, true, "right-aligned I"},
        {91, 8, false, "between H and I"},
        {96, 8, false, "right of the box"},
        {26, 20, true, "wrapped: first line"},
        {36, 32, true, "wrapped: second line's I"},
        {40, 25, false, "wrapped: past the width"},
        {33, 36, false, "wrapped: gap"},
        {20, 56, true, "font_add B"},
        {27, 56, false, "between B and H"},
        {29, 53, true, "H's stem"},
        {31, 53, false, "between H's stems"},
        {31, 56, true, "H's bar"},
        {70, 56, true, "right-aligned B"},
    };
    // One number is printed per point in the table's order, so that got[i] below belongs to
    // points[i].
    for (const SPoint& p : points)
        code += PrintPixel(p.x, p.y);
    TestGame game = FontGame();
    game.Header().windowWidth = 128;
    game.Header().windowHeight = 96;
    game.GlobalInit(code);
    // The capture must be in place before Start, because the game's code runs and prints in there.
    CCaptureConsole output(g_OutputConsole);
    Start(game, {{"fixture.ttf", TrueType_Build(FixtureFont())}});
    const std::vector<uint32_t> got = PrintedNumbers(output.m_lines);
    // Stops on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(got.size(), std::size(points)) << output.m_text;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], points[i].lit ? 0x00FFFFu : 0u) << points[i].what << std::hex << " " << got[i];
    // The font_add text lights nothing outside its string_width x string_height boxes:
    // 29 x 16 from x = 32 - 14 and from x = 96 - 29, at y = 50.
    VertexBuilder_Flush();
    // Rows 44 to 73 hold nothing but the font_add text: the wrapped text above has two lines of 12
    // from y = 20 and ends with row 43.
    uint8_t* pixels = GR_D3D_ReadScreenPixels(0, 44, 128, 30);
    ASSERT_NE(pixels, nullptr);
    int lit = 0;
    for (int y = 44; y < 74; y++) {
        for (int x = 0; x < 128; x++) {
            const uint8_t* p = pixels + (size_t(y - 44) * 128 + x) * 4;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            lit++;
            const bool inside = y >= 50 && y < 66 && ((x >= 18 && x < 47) || (x >= 67 && x < 96));
            EXPECT_TRUE(inside) << x << ", " << y;
        }
    }
    // The caller owns the pixels and returns them to the allocator they came from.
    MemoryManager::Free(pixels);
    // Without this floor a strip with no text at all would pass the loop above.
    EXPECT_GT(lit, 100);
}

} // namespace
