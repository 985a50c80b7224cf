// Sprite fonts: glyphs from a sprite's frames (the added space, proportional widths, an empty
// text), the built-ins that add and replace them and their errors, and drawing them.
#include "draw/font.h"

#include "draw/text_layout.h"
#include "sprite_fixture.h"
#include "value/object.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

namespace {

// The number follows from the order of adding: SpriteGame's six sprites take 0 to 5, and SetUp
// adds this one next.
constexpr int kSprTrim = 6; // one 16 x 8 frame trimmed to 10 columns starting at column 3

class SpriteFontTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SpriteGame();
        // This is page entry 5, after the quadrant sprite's entry 0 and the four frames' entries 1
        // to 4, and the sprite below refers to it by that number.
        game.PageEntry({0, 0, 10, 8, 3, 0, 10, 8, 16, 8, 0});
        game.Sprite({.name = "spr_trim", .width = 16, .height = 8, .frames = {5}});
        StartAndClear(game);
    }

    void TearDown() override
    {
        // The tests select fonts in the text state, so it is reset before the game and its fonts
        // go away.
        GR_Text_ResetState();
        SpriteDrawTest::TearDown();
    }

    // The glyphs as (character, frame, shift), in table order.
    static std::vector<std::array<int, 3>> Glyphs(int32_t font)
    {
        std::vector<std::array<int, 3>> glyphs;
        // In a sprite font a glyph's w holds the number of the frame to draw, not a width or a
        // place on a page.
        for (const FontGlyph* g : Font_Get(font)->m_glyphs)
            glyphs.push_back({g->ch, g->w, g->shift});
        return glyphs;
    }
};

TEST_F(SpriteFontTest, OneGlyphPerFrameAndAnAddedSpace)
{
    struct SCase
    {
        int sprite;
        const char* characters;
        bool proportional;
        int separation;
        std::vector<std::array<int, 3>> glyphs;
    };
    // A text without a space gets one added, with the number of glyphs made so far as its frame
    // and the widest shift. A space in the text keeps its own frame, as in "a b". "abcdef" has
    // more characters than the sprite has frames, so e and f get no glyph. Proportional shifts use
    // the trimmed width, 10 + 2 = 12, the others the full width, 16 + 2 = 18. With no glyphs to
    // measure, the space's shift is -999.
    const SCase cases[] = {
        {kSprFrames, "abc", false, 0, {{' ', 3, 8}, {'a', 0, 8}, {'b', 1, 8}, {'c', 2, 8}}},
        {kSprFrames, "abcdef", false, 1, {{' ', 4, 9}, {'a', 0, 9}, {'b', 1, 9}, {'c', 2, 9}, {'d', 3, 9}}},
        {kSprFrames, "a b", false, 0, {{' ', 1, 8}, {'a', 0, 8}, {'b', 2, 8}}},
        {kSprFrames, "", false, 0, {{' ', 0, -999}}},
        {kSprTrim, "x", true, 2, {{' ', 1, 12}, {'x', 0, 12}}},
        {kSprTrim, "x", false, 2, {{' ', 1, 18}, {'x', 0, 18}}},
    };
    for (const SCase& c : cases) {
        const int32_t font = Font_AddSpriteExt(c.sprite, c.characters, c.proportional, c.separation);
        ASSERT_GE(font, 0) << c.characters;
        EXPECT_EQ(Glyphs(font), c.glyphs) << c.characters;
        const CFontVX* f = Font_Get(font);
        EXPECT_EQ(f->m_spriteIndex, c.sprite);
        EXPECT_EQ(f->m_first, ' ');
        // m_last counts the glyphs on from the space and is not the highest character: "abc" gives
        // 32 + 4 = 36, although 'c' is 99.
        EXPECT_EQ(f->m_last, ' ' + int32_t(c.glyphs.size()));
        EXPECT_EQ(f->m_lineHeight, 8);
    }
    // A proportional glyph is moved left by the three empty columns before the trimmed picture, so
    // its visible part starts at the pen.
    const int32_t trimmed = Font_AddSpriteExt(kSprTrim, "x", true, 2);
    EXPECT_EQ(Font_Get(trimmed)->GetGlyph('x', false)->offset, -3);
    EXPECT_STREQ(Font_Get(trimmed)->m_name, "spr_trim");
    // This form takes a first character and counts on from it, one per frame: four frames from 'A'
    // give A to D, and the space is added as glyph 4.
    const int32_t consecutive = Font_AddSprite(kSprFrames, 'A', false, 0);
    EXPECT_EQ(Glyphs(consecutive), (std::vector<std::array<int, 3>>{
                                       {' ', 4, 8}, {'A', 0, 8}, {'B', 1, 8}, {'C', 2, 8}, {'D', 3, 8}}));
    EXPECT_EQ(Font_AddSpriteExt(kSprMissing, "a", false, 0), -1); // a frame without a page entry
}

TEST_F(SpriteFontTest, BuiltinsAddAndReplaceAndRefuseMissingAssets)
{
    EXPECT_EQ(ErrorOf("font_add_sprite", {N(99), N(65), N(0), N(0)}),
              "Trying to create font from non-existing sprite.");
    EXPECT_EQ(ErrorOf("font_add_sprite_ext", {N(99), Text("a"), N(0), N(0)}),
              "Trying to create font from non-existing sprite.");
    const double font = Real("font_add_sprite_ext", {N(kSprFrames), Text("ab"), N(0), N(0)});
    ASSERT_GE(font, 0);
    // Both the font and the sprite are missing here; the error names the font, so that is checked
    // first.
    EXPECT_EQ(ErrorOf("font_replace_sprite", {N(99), N(99), N(65), N(0), N(0)}),
              "Trying to replace non-existing font.");
    EXPECT_EQ(ErrorOf("font_replace_sprite_ext", {N(font), N(99), Text("a"), N(0), N(0)}),
              "Trying to replace font from non-existing sprite.");
    // 48 is the character '0', so the four frames become 0 to 3 and the old letters are gone.
    EXPECT_EQ(Real("font_replace_sprite", {N(font), N(kSprFrames), N(48), N(0), N(0)}), 1);
    EXPECT_EQ(Font_Get(int32_t(font))->GetGlyph('0', false)->ch, '0');
    EXPECT_STREQ(Font_GetName(int32_t(font)), ("__newfont" + std::to_string(int(font))).c_str());
    // The sprite exists, but its frame has no page entry, so no font can be built from it. That
    // gives a result of 0 and not an error.
    EXPECT_EQ(Real("font_replace_sprite_ext", {N(font), N(kSprMissing), Text("a"), N(0), N(0)}), 0);
    EXPECT_EQ(Font_Get(int32_t(font))->GetGlyph('0', false)->ch, '0'); // kept as it was
    // A slot emptied by font_delete and filled again gets a name.
    Font_Delete(int32_t(font));
    EXPECT_TRUE(Font_ReplaceSpriteExt(int32_t(font), kSprFrames, "z", false, 0));
    // The new name has to lead back to the same slot.
    EXPECT_EQ(Font_Find(Font_GetName(int32_t(font))), int32_t(font));
    // Font_Count() is one past the last slot. Replacing fills slots that exist and does not add
    // one.
    EXPECT_FALSE(Font_ReplaceSpriteExt(Font_Count(), kSprFrames, "z", false, 0));
}

TEST_F(SpriteFontTest, GlyphsDrawAsFramesAndSpacesOnlyAdvance)
{
    const int32_t font = Font_AddSpriteExt(kSprFrames, "rgbw", false, 1); // frames red, green, blue, white
    GR_Text_SetFont(font);
    // Each glyph is 8 wide plus a separation of 1, so the pen stands at 0, 9, 18 (the space), 27
    // and 36 and ends at 45, the width checked below. Pixel 44 falls in the gap after the last
    // glyph.
    GR_Text_Draw(0, 0, "rg bw", -1, -1);
    EXPECT_EQ(Pixel(3, 3), kRed);
    EXPECT_EQ(Pixel(12, 3), kGreen);
    EXPECT_EQ(Pixel(20, 3), kBlack); // the space: the widest advance, nothing drawn
    EXPECT_EQ(Pixel(30, 3), kBlue);
    EXPECT_EQ(Pixel(40, 3), kWhite);
    EXPECT_EQ(Pixel(44, 3), kBlack);
    EXPECT_EQ(GR_Text_Width("rg bw", -1, -1), 45);
    EXPECT_EQ(GR_Text_Height("rg bw", -1, -1), 8);
    // The quadrant sprite's origin (8, 8) is placed at the pen of the plain form.
    const int32_t quad = Font_AddSpriteExt(kSprQuad, "q", false, 0);
    // The first text is sent before the frame is cleared, so that nothing of it shows up under the
    // next checks.
    VertexBuilder_Flush();
    GR_D3D_Clear(kBlack, 1.0f, 3);
    GR_Text_SetFont(quad);
    GR_Text_Draw(20, 20, "q", -1, -1);
    EXPECT_EQ(Pixel(12, 12), kRed);
    EXPECT_EQ(Pixel(27, 27), kYellow);
    EXPECT_EQ(Pixel(28, 28), kBlack);
    // The gradient form moves the pen back by the origin first.
    VertexBuilder_Flush();
    GR_D3D_Clear(kBlack, 1.0f, 3);
    // Four white corners at full alpha leave the sprite's colours as they are, so the pixels must
    // match those of the plain form.
    GR_Text_DrawColour(20, 20, "q", -1, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    EXPECT_EQ(Pixel(12, 12), kRed);
    EXPECT_EQ(Pixel(27, 27), kYellow);
}

TEST_F(SpriteFontTest, InfoOfASpriteFontGivesOnlyTheFrames)
{
    const double font = Real("font_add_sprite_ext", {N(kSprFrames), Text("ab"), N(0), N(0)});
    RValue info = Call("font_get_info", {N(font)});
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    // Glyphs are keyed by their character. The "char" of "b" is its frame number, 1, as it is the
    // second character given.
    RValue* glyphs = info.obj->FindMapSlot(Variable_FindOrAdd("glyphs"));
    ASSERT_NE(glyphs, nullptr);
    RValue* b = glyphs->obj->FindMapSlot(Variable_FindOrAdd("b"));
    ASSERT_NE(b, nullptr);
    RValue* frame = b->obj->FindMapSlot(Variable_FindOrAdd("char"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->real, 1);
    RValue* shift = b->obj->FindMapSlot(Variable_FindOrAdd("shift"));
    // The shift may be left out or be present but unset; either way game code gets no number from
    // it.
    EXPECT_TRUE(shift == nullptr || RValue_Kind(*shift) == VALUE_UNSET);
    RValue spriteIndex = *info.obj->FindMapSlot(Variable_FindOrAdd("spriteIndex"));
    EXPECT_EQ(spriteIndex.real, kSprFrames);
}

} // namespace
