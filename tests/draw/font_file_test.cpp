// font_add: finding the font file (save area, bundle, installed fonts by file or family
// name), the glyph records and kerning pairs FreeType gives, and the failures.
#include "draw/font_file.h"

#include "../platform/capture_console.h"
#include "draw/font.h"
#include "font_fixture.h"
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

class FontFileTest : public FontTest
{
  protected:
    void StartWith(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        StartAndClear(FontGame(), files);
    }

    // The record of character c (not the fallback).
    static const FontGlyph* Record(CFontVX* font, uint32_t c)
    {
        const FontGlyph* g = font->GetGlyph(int32_t(c), false);
        return g != nullptr && g->ch == c ? g : nullptr;
    }
};

TEST_F(FontFileTest, UnknownNamesAndBrokenFilesGiveMinusOne)
{
    StartWith({{"broken.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}}});
    const int32_t count = Font_Count();
    CCaptureConsole console(g_DebugConsole);
    EXPECT_EQ(Font_Add("no_such_font_anywhere.ttf", 12, false, false, 32, 127), -1);
    EXPECT_EQ(console.m_text, "FreeType :: unable to find font file no_such_font_anywhere.ttf\n");
    console.m_text.clear();
    EXPECT_EQ(Font_Add("broken.ttf", 12, false, false, 32, 127), -1);
    EXPECT_NE(console.m_text.find(":: Unable to open font file broken.ttf\n"), std::string::npos)
        << console.m_text;
    EXPECT_EQ(console.m_text.rfind("FreeType :: error = ", 0), 0u) << console.m_text;
    EXPECT_EQ(Font_Add("", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Count(), count); // the table is as it was
}

TEST_F(FontFileTest, FixtureFromTheBundleGivesExactGlyphRecords)
{
    StartWith({{"fixture.ttf", TrueType_Build(FixtureFont())}});
    const int32_t index = Font_Add("fixture.ttf", 12, true, false, -5, 1000);
    ASSERT_GE(index, 0);
    CFontVX* font = Font_Get(index);
    EXPECT_STREQ(font->m_name, "fixture.ttf");
    EXPECT_EQ(font->m_first, 0);
    EXPECT_EQ(font->m_last, 255);
    EXPECT_TRUE(font->m_bold);
    EXPECT_EQ(font->m_antialias, 3);
    EXPECT_EQ(font->m_lineHeight, 16);
    EXPECT_EQ(font->m_page, nullptr);
    EXPECT_GE(font->m_texture, 0);
    EXPECT_EQ(font->GetTextureHandle(), font->m_texture);
    // Five codes in the map, plus the space record every font-file font starts with.
    EXPECT_EQ(font->GlyphCount(), 6);
    struct SCase
    {
        uint32_t ch;
        int16_t w, h, shift, offset;
    };
    const SCase cases[] = {
        {'B', 8, 12, 10, 1}, // 8 high on the baseline: from the line's top (12 above) to it
        {'H', 7, 12, 10, 1}, // two stems and a bar: the box of all three
        {'I', 2, 12, 5, 1},  {'T', 8, 15, 9, 0}, // 3 pixels below the baseline
        {' ', 0, 0, 6, 0},
    };
    for (const SCase& c : cases) {
        const FontGlyph* g = Record(font, c.ch);
        ASSERT_NE(g, nullptr) << char(c.ch);
        EXPECT_EQ(g->w, c.w) << char(c.ch);
        EXPECT_EQ(g->h, c.h) << char(c.ch);
        EXPECT_EQ(g->shift, c.shift) << char(c.ch);
        EXPECT_EQ(g->offset, c.offset) << char(c.ch);
        if (c.ch != ' ') {
            EXPECT_EQ(g->x, -1) << "not cached before it is drawn";
        }
    }
    g_FontAddAntialias = false;
    const int32_t plain = Font_Add("fixture.ttf", 12, false, false, 32, 127);
    g_FontAddAntialias = true;
    EXPECT_EQ(Font_Get(plain)->m_antialias, 0);
}

TEST_F(FontFileTest, TheSaveAreaComesBeforeTheBundle)
{
    STrueTypeFont wide = FixtureFont();
    wide.glyphs[1].advance = 1024; // 'B' advances 16 pixels in the save area's copy
    StartWith(
        {{"fixture.ttf", TrueType_Build(FixtureFont())}, {"lumeno_test/fixture.ttf", TrueType_Build(wide)}});
    const int32_t index = Font_Add("fixture.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Record(Font_Get(index), 'B')->shift, 16);
}

TEST_F(FontFileTest, InstalledFontsAreFoundByFileNameAndByFamily)
{
    StartWith({});
    const char* names[] = {"DejaVuSans.ttf", "dejavusans.TTF", "DejaVuSans", "DejaVu Sans"};
    for (const char* name : names) {
        const int32_t index = Font_Add(name, 10, false, false, 32, 127);
        ASSERT_GE(index, 0) << name;
        const FontGlyph* a = Record(Font_Get(index), 'a');
        ASSERT_NE(a, nullptr) << name;
        EXPECT_GT(a->shift, 0) << name;
        EXPECT_NE(Record(Font_Get(index), 0x00E9), nullptr)
            << name << ": beyond the range, records still exist";
    }
    EXPECT_TRUE(Font_SystemFontExists("DejaVuSans.ttf"));
    EXPECT_FALSE(Font_SystemFontExists("../../etc/passwd"));
    EXPECT_FALSE(Font_SystemFontExists("No Such Family Here"));
}

TEST_F(FontFileTest, KerningPairsComeFromTheLegacyTableWithinTheRange)
{
    STrueTypeFont font = FixtureFont();
    font.glyphs.push_back({'V', 640, {{64, 0, 576, 640}}});
    font.kerning = {{'B', 'V', -128}, {'H', 'V', 64}, {'V', 'B', -64}};
    StartWith({{"kern.ttf", TrueType_Build(font)}});
    // At 24 points (32 pixels per em, 32 units a pixel): below 25 pixels per em FreeType
    // would damp the pairs.
    const int32_t inRange = Font_Add("kern.ttf", 24, false, false, 32, 127);
    ASSERT_GE(inRange, 0);
    CFontVX* f = Font_Get(inRange);
    const FontGlyph* v = Record(f, 'V');
    ASSERT_EQ(v->kerningCount, 2);
    EXPECT_EQ(v->Kerning()[0], 'B');
    EXPECT_EQ(v->Kerning()[1], -4);
    EXPECT_EQ(v->Kerning()[2], 'H');
    EXPECT_EQ(v->Kerning()[3], 2);
    EXPECT_EQ(*f->FindKerning('B', v), -4);
    EXPECT_EQ(Record(f, 'B')->kerningCount, 1);
    // V lies outside 'W'..255: no pairs for it; B is outside too.
    const int32_t narrow = Font_Add("kern.ttf", 24, false, false, 'W', 255);
    EXPECT_EQ(Record(Font_Get(narrow), 'V')->kerningCount, 0);
    EXPECT_EQ(Record(Font_Get(narrow), 'B')->kerningCount, 0);
}

} // namespace
