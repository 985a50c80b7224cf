// The FONT reader (both layouts, empty slots, malformed entries), the font table, glyph and
// kerning lookup, the line measures and the built-in default fonts.
#include "draw/font.h"

#include "../platform/capture_console.h"
#include "draw/text_layout.h"
#include "font_fixture.h"
#include "gamewriter/game_writer.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "value/gc.h"
#include "vm/variable_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Loads a written game's chunks the way start-up does, without a window.
class FontChunkTest : public ::testing::Test
{
  protected:
    // True when the main pass read every chunk; the debug console's lines go to m_log.
    bool Load(const TestGame& game) { return Load(game.Build()); }

    // Copies the image into a MemoryManager block and runs the loading steps in order. A failure
    // left by an earlier load is cleared first, and the image must be set before Code_Load, which
    // is given the start and size of that image. The console is captured only for the length of
    // this call.
    bool Load(const std::vector<uint8_t>& bytes)
    {
        auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size(), __FILE__, __LINE__, false));
        std::memcpy(block, bytes.data(), bytes.size());
        CCaptureConsole capture(g_DebugConsole);
        GameFile_ClearFailure();
        GameFile_SetImage(block, uint32_t(bytes.size()));
        Code_Load(GameFile_Start(), GameFile_Size());
        const bool loaded = LoadGameData();
        m_log = capture.m_text;
        return loaded;
    }

    // The tests that loop over cases also call this by hand, and the framework then calls it once
    // more, so each step here has to cope with having nothing left to free.
    void TearDown() override
    {
        Font_FreeAll();
        Font_FreeDefault();
        Texture_FreeAll();
        Lumeno_FreeGameData();
        Variable_SetGlobalObject(nullptr);
        GC_FreeAll();
    }

    // The default bytecode version 17 selects the newer font layout; the old one is tested with
    // 16. Page entry 0 is 64 x 16, which is where the page width of a font on it comes from.
    static TestGame Game(uint8_t bytecodeVersion = 17)
    {
        TestGame game;
        game.BytecodeVersion(bytecodeVersion);
        game.PageEntry({8, 4, 64, 16, 0, 0, 64, 16, 64, 16, 0});
        return game;
    }

    // Replaced by each Load, so it holds the lines of the latest one.
    std::string m_log;
};

TEST_F(FontChunkTest, EmptySlotKeepsTheIndicesOfTheFontsAfterIt)
{
    TestGame game = Game();
    game.Font({.name = "fnt_a", .family = "Alpha", .glyphs = {{'a', 0, 0, 4, 6, 5, 0}}});
    game.EmptyFontSlot();
    game.Font({.name = "fnt_c", .family = "Gamma", .glyphs = {{'c', 0, 0, 4, 9, 5, 0}}});
    ASSERT_TRUE(Load(game)) << m_log;
    // Font_Count counts slots, including the empty one, while Font_CountLive counts fonts. A loop
    // over indices therefore has to run to Font_Count and skip the slots that hold no font.
    EXPECT_EQ(Font_Count(), 3);
    EXPECT_EQ(Font_CountLive(), 2);
    EXPECT_TRUE(Font_Exists(0));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    // Font_GetName and Font_Find use the resource name, while m_name holds the family name.
    EXPECT_STREQ(Font_GetName(2), "fnt_c");
    EXPECT_STREQ(Font_Get(2)->m_name, "Gamma");
    EXPECT_EQ(Font_Find("fnt_c"), 2);
    EXPECT_EQ(Font_Find("FNT_C"), -1); // names are compared byte for byte
    EXPECT_EQ(Font_Get(3), nullptr);
    EXPECT_EQ(Font_Get(-1), nullptr);
}

TEST_F(FontChunkTest, EntryFieldsOfBothLayouts)
{
    struct SCase
    {
        const char* what;
        uint8_t bytecode;
        SFont font;
        float size;
        int32_t first, charset, antialias, lineHeight;
    };
    // The heights 6 and 11 differ, so an expected line height of 11 can only be that of the
    // tallest glyph.
    const std::vector<SFontGlyph> glyphs = {{'a', 0, 0, 4, 6, 5, 0}, {'b', 5, 0, 4, 11, 5, 0}};
    // A size stored as -24 is read as 24, and an anti-alias word of 3 as level 2. A line height of
    // 30 is used with bytecode 17; where none is given, and in the old layout, the tallest glyph's
    // 11 takes its place.
    const SCase cases[] = {
        {"negative size, packed word",
         17,
         {.size = -24.0f, .first = 32, .charset = 1, .antialiasWord = 3},
         24,
         32,
         1,
         2,
         11},
        {"word without charset or level", 17, {.size = 10.5f, .first = 32}, 10.5f, 32, 0, 0, 11},
        {"line height given", 17, {.lineHeight = 30}, 12, 32, 0, 0, 30},
        {"old layout: whole size, tallest glyph", 16, {.size = 9.0f, .lineHeight = 30}, 9, 32, 0, 0, 11},
    };
    for (const SCase& c : cases) {
        SFont font = c.font;
        font.name = "fnt";
        font.pageEntry = 0;
        font.glyphs = glyphs;
        TestGame game = Game(c.bytecode);
        game.Font(font);
        ASSERT_TRUE(Load(game)) << c.what << ": " << m_log;
        const CFontVX* f = Font_Get(0);
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(f->m_size, c.size) << c.what;
        EXPECT_EQ(f->m_first, c.first) << c.what;
        EXPECT_EQ(f->m_charset, c.charset) << c.what;
        EXPECT_EQ(f->m_antialias, c.antialias) << c.what;
        EXPECT_EQ(f->m_lineHeight, c.lineHeight) << c.what;
        EXPECT_EQ(f->m_pageWidth, 64) << c.what;
        EXPECT_EQ(f->GlyphCount(), 2) << c.what;
        // Frees this case's game before the next Load, since the framework calls TearDown only
        // after the whole loop.
        TearDown();
    }
}

TEST_F(FontChunkTest, OffsetsAndCountsOutsideTheFileAreMalformed)
{
    struct SCase
    {
        const char* what;
        SFont font;
    };
    // Adding the 16 bytes of a glyph record to 0x7FFFFFF0 gives 0x80000000, which no longer fits a
    // signed 32-bit number, so the bounds check has to hold at that edge too. Offset 33 is refused
    // for being odd, whatever lies there.
    const SCase cases[] = {
        {"glyph count past the file", {.glyphCountWord = 100000}},
        {"negative glyph count", {.glyphCountWord = -1}},
        {"glyph offset past the file", {.glyphOffsets = std::vector<uint32_t>{0x7FFFFFF0u}}},
        {"odd glyph offset", {.glyphOffsets = std::vector<uint32_t>{33}}},
    };
    for (const SCase& c : cases) {
        SFont font = c.font;
        font.name = "fnt";
        TestGame game = Game();
        game.Font(font);
        EXPECT_FALSE(Load(game)) << c.what;
        EXPECT_NE(m_log.find("Malformed FONT chunk"), std::string::npos) << c.what << ": " << m_log;
        TearDown();
    }
}

TEST_F(FontChunkTest, KerningPairsPastTheFileAreMalformed)
{
    TestGame game = Game();
    game.Font({.name = "fnt", .glyphs = {{0x2468, 0, 0, 1, 1, 1, 0}}});
    std::vector<uint8_t> bytes = game.Build();
    // The record: char, x, y, w, h, shift, offset, then its kerning count, made 30000.
    const uint8_t record[14] = {0x68, 0x24, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    // The character 0x2468 is stored low byte first, as 68 24. Searching for all 14 bytes finds
    // the record without knowing where the writer put the chunk.
    const auto at = std::search(bytes.begin(), bytes.end(), record, record + 14);
    ASSERT_NE(at, bytes.end());
    // Bytes 30 75 make 0x7530, which is 30000. That is still positive as a signed 16-bit number,
    // so the load must fail on length: 30000 pairs of two 16-bit values need 120000 bytes.
    at[14] = 0x30;
    at[15] = 0x75;
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(m_log.find("Malformed FONT chunk"), std::string::npos) << m_log;
}

TEST_F(FontChunkTest, ZeroGlyphOffsetLeavesTheCharacterOutAndNoFamilyIsNull)
{
    TestGame game = Game();
    std::vector<SFontGlyph> glyphs = {{'a', 0, 0, 1, 1, 1, 0}};
    // The glyph is given, but its entry in the offset table is 0, which means "no record" and is
    // not an error, unlike the bad offsets above. With no glyph to measure, the line height stays
    // 0.
    game.Font({.name = "fnt", .glyphs = glyphs, .glyphOffsets = std::vector<uint32_t>{0}});
    ASSERT_TRUE(Load(game)) << m_log;
    EXPECT_EQ(Font_Get(0)->GlyphCount(), 0);
    EXPECT_EQ(Font_Get(0)->m_name, nullptr);
    EXPECT_EQ(Font_Get(0)->m_lineHeight, 0);
}

TEST_F(FontTest, MissingCharactersFallBackToTheWhiteRectangleWithoutRecursing)
{
    StartAndClear(FontGame());
    CFontVX* withBox = Font_Get(0);
    CFontVX* without = Font_Get(1);
    ASSERT_NE(withBox, nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(withBox->GetGlyph('H', false)->ch, 'H');
    EXPECT_EQ(withBox->GetGlyph('Z', false)->ch, kFallbackGlyph);
    EXPECT_EQ(withBox->GetGlyph(0x1F600, false)->ch, kFallbackGlyph); // above U+FFFF: no glyph can exist
    // fnt_nobox has no U+25AF either. Looking up the fallback must end in null here instead of
    // asking for the fallback again, so callers of GetGlyph have to expect null.
    EXPECT_EQ(without->GetGlyph('Z', false), nullptr);
    EXPECT_EQ(without->GetGlyph(kFallbackGlyph, false), nullptr);
    // 'Z' takes the shift of the fallback rectangle, 3 in kPageGlyphs. Without a fallback the
    // shift is 0.
    EXPECT_EQ(withBox->GetCharShift('Z'), 3);
    EXPECT_EQ(without->GetCharShift('Z'), 0);
}

TEST_F(FontTest, KerningPairsAreFoundByThePreviousCharacter)
{
    StartAndClear(FontGame());
    CFontVX* font = Font_Get(0);
    const FontGlyph* a = font->GetGlyph('A', false);
    // Pairs are stored with the second character of the two: 'A' lists 'H' with -2, so the lookup
    // takes the previous character and the current glyph. The result points at the amount, and
    // null means no pair.
    const int16_t* pair = font->FindKerning('H', a);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(*pair, -2);
    EXPECT_EQ(font->FindKerning('I', a), nullptr);
    EXPECT_EQ(font->FindKerning('A', font->GetGlyph('H', false)), nullptr); // H has no pairs
}

TEST_F(FontTest, LineWidthTruncatesEachStepAndRangeWidthDoesNot)
{
    StartAndClear(FontGame());
    CFontVX* font = Font_Get(0);
    font->m_scaleX = 0.95f; // H's shift 8 scales to 7.6
    EXPECT_EQ(font->GetLineWidth(Line("H").data(), 0.0f), 7);
    // Each 7.6 counts as 7, which gives 14; adding first and truncating once would give 15.
    EXPECT_EQ(font->GetLineWidth(Line("HH").data(), 0.0f), 14);
    // The spacing loses its fraction too: 7 + 1 + 7 = 15.
    EXPECT_EQ(font->GetLineWidth(Line("HH").data(), 1.5f), 15); // spacing only between characters
    EXPECT_NEAR(font->GetRangeWidth(Line("HHH").data(), 2, 0.0f), 15.2f, 1e-4f);
    // Nine characters are asked for, but the line ends after two: 2 x 7.6 plus one spacing of 1 is
    // 16.2.
    EXPECT_NEAR(font->GetRangeWidth(Line("HH").data(), 9, 1.0f), 16.2f, 1e-4f); // stops at the end
    EXPECT_EQ(font->GetLineWidth(Line("").data(), 0.0f), 0);
    EXPECT_EQ(font->GetLineWidth(nullptr, 0.0f), 0);
    // The font has no 'M' and its fallback is 10 high, so 12 shows that the font's line height is
    // used and not a glyph's.
    EXPECT_EQ(font->GetHeight("M"), 12);
    font->m_scaleY = 1.5f;
    EXPECT_EQ(font->GetHeight("M"), 18);
}

TEST_F(FontTest, FontsAddedAtRunTimeAreAppendedAfterADeletedSlot)
{
    TestGame game = FontGame();
    game.Font({.name = "fnt_third", .pageEntry = 0, .glyphs = {kPageGlyphs[2]}});
    StartAndClear(game, {{"fixture.ttf", TrueType_Build(FixtureFont())}});
    ASSERT_TRUE(Font_Delete(1));
    EXPECT_FALSE(Font_Delete(1));
    // The game brings fonts 0 to 2. Slot 1 is free after the delete, yet the new font goes to the
    // end, and its generated name carries that index.
    EXPECT_EQ(Font_Add("fixture.ttf", 12, false, false, 32, 127), 3);
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_EQ(Font_Count(), 4);
}

TEST_F(FontTest, DefaultFontOfVersion2GamesIsThePageFontBuiltIn)
{
    StartAndClear(FontGame());
    CFontVX* font = Font_CreateDefault();
    // The second call returns the same object, so a change made to the default font is seen by all
    // who ask for it.
    ASSERT_EQ(font, Font_CreateDefault()); // made once
    EXPECT_STREQ(font->m_name, "Roboto Mono");
    EXPECT_EQ(font->m_size, 11.0f);
    EXPECT_TRUE(font->m_bold);
    // One glyph for each code from 32 to 127: 127 - 32 + 1 = 96.
    EXPECT_EQ(font->GlyphCount(), 96);
    EXPECT_EQ(font->m_glyphs.front()->ch, 32);
    EXPECT_EQ(font->m_glyphs.back()->ch, 127);
    EXPECT_EQ(font->m_charset, 1);
    EXPECT_EQ(font->m_antialias, 2);
    ASSERT_NE(font->m_page, nullptr);
    // This font lies on a texture page, so its handle resolves to the page entry. A font read from
    // a font file has a null m_page and its own texture.
    EXPECT_EQ(TexturePageEntry_FromHandle(font->GetTextureHandle()), font->m_page);
    EXPECT_EQ(font->m_pageWidth, 256);
    EXPECT_EQ(font->m_pageHeight, 128);
    int32_t tallest = 0;
    for (const FontGlyph* g : font->m_glyphs)
        tallest = std::max<int32_t>(tallest, g->h);
    EXPECT_EQ(font->m_lineHeight, tallest);
    // Its glyphs are drawn: an 'H' leaves lit pixels inside its box and none beside it.
    GR_Text_Draw(4, 4, "H", -1, -1);
    // Counts pixels that differ from the cleared background from x 4 up to the glyph's shift.
    // Smoothed edges count as lit, so the test does not depend on exact shades.
    int lit = 0;
    for (int y = 4; y < 4 + font->m_lineHeight; y++)
        for (int x = 4; x < 4 + font->GetGlyph('H', false)->shift; x++)
            lit += Pixel(x, y) != kOpaqueBlack ? 1 : 0;
    EXPECT_GT(lit, 10);
    EXPECT_EQ(Pixel(20, 10), kOpaqueBlack);
}

TEST_F(FontTest, DefaultFontOfOlderGamesIsTheLegacyOne)
{
    TestGame game = FontGame();
    // The major version has to be changed before the game starts, as it decides which default font
    // is made.
    game.Header().major = 1;
    StartAndClear(game);
    CFontVX* font = Font_CreateDefault();
    EXPECT_STREQ(font->m_name, "debug");
    // 105 glyphs ending at 136 match an unbroken run from 32, nine codes more than the other
    // default font has.
    EXPECT_EQ(font->GlyphCount(), 105);
    EXPECT_EQ(font->m_last, 136);
    EXPECT_EQ(font->m_texelPad, 0.5f);
    EXPECT_EQ(font->m_antialias, 3);
    EXPECT_EQ(font->GetGlyph(136, false)->ch, 136);
    EXPECT_EQ(font->m_lineHeight, 16);
}

} // namespace
