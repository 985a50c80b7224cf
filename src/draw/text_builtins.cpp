// text_builtins.cpp: the text built-ins of the graphics group: the text state, the
// draw_text family (each "colour" name also under "color"), string_width and
// string_height, and the font queries font_get_texture, font_get_uvs, font_cache_glyph and
// font_get_info. The drawing handlers read the text first, then the other arguments from
// the last down, so the first wrong argument reported is the highest after the text.
#include "draw/draw_builtins.h"
#include "draw/font.h"
#include "draw/text_layout.h"
#include "gfx/texture.h"
#include "gfx/texture_builtins.h"
#include "gfx/texture_page_entry.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/utf8.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <vector>

namespace {

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The template number equals the argument count in Text_RegisterBuiltins, and the values are
    // read through a.Get() and not through args.
    CFixedArgs<1> a(argc, args);
    GR_Text_SetFont(KVGetInt32(a.Get(), 0));
}

void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, GR_Text_GetFont());
}

void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    GR_Text_SetHalign(KVGetInt32(a.Get(), 0));
}

void F_DrawGetHalign(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, GR_Text_GetHalign());
}

void F_DrawSetValign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    GR_Text_SetValign(KVGetInt32(a.Get(), 0));
}

void F_DrawGetValign(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, GR_Text_GetValign());
}

void F_DrawText(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    // The two -1 values take the places of the line separation and the wrap width, which
    // draw_text_ext reads from arguments 3 and 4.
    GR_Text_Draw(x, y, text, -1, -1);
}

void F_DrawTextExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // The script passes sep before width. They are read in the opposite order to keep to the
    // last-down rule, so swapping these declarators would change which error is reported first.
    const int32_t width = KVGetInt32(a.Get(), 4), sep = KVGetInt32(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_Draw(x, y, text, sep, width);
}

// The four corner colours and the alpha at the end of a colour form's arguments.
struct SCorners
{
    uint32_t c1, c2, c3, c4;
    float alpha;
};

// Reads five arguments starting at index first: the four colours, then the alpha. With first = 3
// the colours are arguments 3 to 6 and the alpha is 7. Leaving N open lets each colour form pass
// its own argument block.
template <int N> SCorners ReadCorners(const CFixedArgs<N>& a, int first)
{
    // Filled by separate statements from the alpha back to c1, because the order of the reads
    // decides which wrong argument is reported. A braced initializer in field order would read
    // them the other way round.
    SCorners c;
    c.alpha = KVGetFloat(a.Get(), first + 4);
    c.c4 = uint32_t(KVGetInt32(a.Get(), first + 3));
    c.c3 = uint32_t(KVGetInt32(a.Get(), first + 2));
    c.c2 = uint32_t(KVGetInt32(a.Get(), first + 1));
    c.c1 = uint32_t(KVGetInt32(a.Get(), first));
    return c;
}

void F_DrawTextColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<8> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // The corners sit behind the position, so they are read before it: the text at 2, then 7 down
    // to 3, then 1 and 0.
    const SCorners c = ReadCorners(a, 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawColour(x, y, text, -1, -1, c.c1, c.c2, c.c3, c.c4, c.alpha);
}

void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<10> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // The corners start at 5 here because sep and width take 3 and 4; the alpha is argument 9, the
    // last of ten.
    const SCorners c = ReadCorners(a, 5);
    const int32_t width = KVGetInt32(a.Get(), 4), sep = KVGetInt32(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawColour(x, y, text, sep, width, c.c1, c.c2, c.c3, c.c4, c.alpha);
}

void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // Declarators in one declaration are evaluated from left to right, so this reads arguments 5,
    // 4, 3 in that order. The names are listed backwards for that reason.
    const float angle = KVGetFloat(a.Get(), 5), yScale = KVGetFloat(a.Get(), 4),
                xScale = KVGetFloat(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawTransformed(x, y, text, -1, -1, xScale, yScale, angle);
}

void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<8> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // With sep and width at 3 and 4, the two scales and the angle move up to 5, 6 and 7.
    const float angle = KVGetFloat(a.Get(), 7), yScale = KVGetFloat(a.Get(), 6),
                xScale = KVGetFloat(a.Get(), 5);
    const int32_t width = KVGetInt32(a.Get(), 4), sep = KVGetInt32(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawTransformed(x, y, text, sep, width, xScale, yScale, angle);
}

void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<11> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // Three transform arguments come before the corners, so the colours are 6 to 9 and the alpha
    // is 10.
    const SCorners c = ReadCorners(a, 6);
    const float angle = KVGetFloat(a.Get(), 5), yScale = KVGetFloat(a.Get(), 4),
                xScale = KVGetFloat(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawTransformedColour(x, y, text, -1, -1, xScale, yScale, angle, c.c1, c.c2, c.c3, c.c4, c.alpha);
}

void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<13> a(argc, args);
    const char* text = KVGetString(a.Get(), 2);
    // The longest form: the text at 2, then the alpha at 12, the colours from 11 to 8, the angle
    // and scales from 7 to 5, width and sep at 4 and 3, and last y and x.
    const SCorners c = ReadCorners(a, 8);
    const float angle = KVGetFloat(a.Get(), 7), yScale = KVGetFloat(a.Get(), 6),
                xScale = KVGetFloat(a.Get(), 5);
    const int32_t width = KVGetInt32(a.Get(), 4), sep = KVGetInt32(a.Get(), 3);
    const float y = KVGetFloat(a.Get(), 1), x = KVGetFloat(a.Get(), 0);
    GR_Text_DrawTransformedColour(x, y, text, sep, width, xScale, yScale, angle, c.c1, c.c2, c.c3, c.c4,
                                  c.alpha);
}

void F_StringWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Passes the same -1, -1 as F_DrawText, so the text is measured under the settings that
    // draw_text uses.
    RValue_SetReal(&result, GR_Text_Width(KVGetString(a.Get(), 0), -1, -1));
}

void F_StringHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    RValue_SetReal(&result, GR_Text_Height(KVGetString(a.Get(), 0), -1, -1));
}

void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    // Unlike the drawing handlers, the measuring ones read the text last: it is argument 0 here,
    // so reading straight down from 2 ends with it.
    const int32_t width = KVGetInt32(a.Get(), 2), sep = KVGetInt32(a.Get(), 1);
    RValue_SetReal(&result, GR_Text_Width(KVGetString(a.Get(), 0), sep, width));
}

void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    const int32_t width = KVGetInt32(a.Get(), 2), sep = KVGetInt32(a.Get(), 1);
    RValue_SetReal(&result, GR_Text_Height(KVGetString(a.Get(), 0), sep, width));
}

// The font a texture query names; null after raising the error for one that names none.
CFontVX* QueriedFont(int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Looks at argument 0 only. F_FontCacheGlyph passes its whole argument list through here and
    // then reads its second argument itself.
    CFontVX* font = Font_Get(KVGetInt32(a.Get(), 0));
    if (font == nullptr) KVError("trying to get texture from non-existing font");
    return font;
}

// The font's page entry, only when it is one the engine handed out.
const TexturePageEntry* RegisteredPage(const CFontVX* font)
{
    // The null test comes first, so a font without a page is never asked for its handle. The
    // lookup can also give null, so callers have to cope with null in both cases.
    return font->m_page != nullptr ? TexturePageEntry_FromHandle(font->GetTextureHandle()) : nullptr;
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = QueriedFont(argc, args);
    if (font == nullptr) return;
    RValue_Free(&result);
    // Starting from a complete undefined value gives every field a definite content before the
    // kind and pointer are replaced. The old content has to be released before this line
    // overwrites it.
    result = RValue_MakeUndefined();
    result.kind = VALUE_PTR;
    // The handle's number itself travels in the pointer field; it is not the address of an object.
    result.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(font->GetTextureHandle()));
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = QueriedFont(argc, args);
    if (font == nullptr) return;
    const TexturePageEntry* p = RegisteredPage(font);
    const KVTexture* r = p != nullptr ? Texture_GetForDraw(p->textureId, false, false, false, true) : nullptr;
    // Without a usable texture the script still gets four numbers, here the whole range from 0 to
    // 1. The size test also keeps the divisions below from dividing by zero. Past this block p is
    // not null, since r could only come from a page.
    if (r == nullptr || r->textureWidth <= 0 || r->textureHeight <= 0) {
        const double whole[4] = {0, 0, 1, 1};
        Array_CreateReals(&result, 4, whole);
        return;
    }
    const float w = float(r->textureWidth), h = float(r->textureHeight);
    // The order is left, top, right, bottom, as fractions of the texture. An entry at x 256 with
    // crop width 128 on a texture 1024 wide gives 0.25 on the left and 0.375 on the right.
    const double uvs[4] = {float(p->sourceX) / w, float(p->sourceY) / h, float(p->sourceX + p->cropWidth) / w,
                           float(p->sourceY + p->cropHeight) / h};
    Array_CreateReals(&result, 4, uvs);
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFontVX* font = QueriedFont(argc, args);
    if (font == nullptr) return;
    CFixedArgs<2> a(argc, args);
    const FontGlyph* g = font->GetGlyph(KVGetInt32(a.Get(), 1), true);
    // When there is no glyph the result is left as it was and no error is raised, so no struct is
    // created.
    if (g == nullptr) return;
    const TexturePageEntry* p = RegisteredPage(font);
    Struct_Create(&result);
    // Glyph positions count from the corner of the font's page entry, so the entry's own offset is
    // added to get the place on the texture: x 10 in an entry at 256 gives 266. Without a
    // registered entry the position goes out unshifted.
    result.obj->AddReal("x", g->x + (p != nullptr ? p->sourceX : 0), RVF_DEFAULT);
    result.obj->AddReal("y", g->y + (p != nullptr ? p->sourceY : 0), RVF_DEFAULT);
}

void AddKerning(KVObjectBase* glyph, const FontGlyph* g)
{
    // Each kerning entry is two numbers, so three entries make a flat array of six. The copy
    // converts them to the doubles that Array_CreateReals is given.
    std::vector<double> pairs(g->Kerning(), g->Kerning() + 2 * g->kerningCount);
    RValue value = RValue_MakeUndefined();
    Array_CreateReals(&value, int(pairs.size()), pairs.data());
    glyph->AddRValue("kerning", &value, RVF_DEFAULT);
    // The local value is released only after the struct has been given the array.
    RValue_Free(&value);
}

void AddGlyph(KVObjectBase* glyphs, const CFontVX* font, const FontGlyph* g)
{
    // The glyph's character in UTF-8 becomes its name in the glyphs struct. Four bytes are the
    // most a character needs, so the zero-filled buffer always keeps a terminator: character 233
    // is stored as 0xC3, 0xA9, then zeros. The separate cursor leaves key at the start.
    char key[8] = {};
    char* cursor = key;
    UTF8_AddChar(cursor, g->ch);
    RValue value = RValue_MakeUndefined();
    Struct_Create(&value);
    KVObjectBase* glyph = value.obj;
    // A font made from a sprite gets only "char", and it holds a frame number taken from w, not a
    // character code. A script has to look at "spriteIndex" before it reads the other fields.
    if (font->m_spriteIndex >= 0) {
        glyph->AddReal("char", g->w, RVF_DEFAULT); // the glyph's frame
    } else {
        // Takes the page straight from the font, without the registration test that
        // F_FontCacheGlyph applies through RegisteredPage.
        const TexturePageEntry* p = font->m_page;
        glyph->AddReal("char", g->ch, RVF_DEFAULT);
        glyph->AddReal("x", g->x + (p != nullptr ? p->sourceX : 0), RVF_DEFAULT);
        glyph->AddReal("y", g->y + (p != nullptr ? p->sourceY : 0), RVF_DEFAULT);
        glyph->AddReal("w", g->w, RVF_DEFAULT);
        glyph->AddReal("h", g->h, RVF_DEFAULT);
        glyph->AddReal("shift", g->shift, RVF_DEFAULT);
        glyph->AddReal("offset", g->offset, RVF_DEFAULT);
        // The "kerning" field is absent, not an empty array, when a glyph has no pairs.
        if (g->kerningCount > 0) AddKerning(glyph, g);
    }
    glyphs->AddRValue(key, &value, RVF_DEFAULT);
    RValue_Free(&value);
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const CFontVX* font = Font_Get(KVGetInt32(a.Get(), 0));
    // An unknown font is no error in this query: the result stays as it was, whereas the queries
    // that go through QueriedFont raise one.
    if (font == nullptr) return;
    Struct_Create(&result);
    KVObjectBase* info = result.obj;
    info->AddReal("ascenderOffset", font->m_ascenderOffset, RVF_DEFAULT);
    info->AddReal("ascender", font->m_ascender, RVF_DEFAULT);
    info->AddReal("size", font->m_size, RVF_DEFAULT);
    info->AddReal("spriteIndex", font->m_spriteIndex, RVF_DEFAULT);
    // A font on a texture page reports the page's texture; otherwise its own texture id is given.
    info->AddReal("texture", font->m_page != nullptr ? font->m_page->textureId : font->m_texture,
                  RVF_DEFAULT);
    // A missing name turns into an empty string, so the field is a string in either case.
    info->AddString("name", font->m_name != nullptr ? font->m_name : "", RVF_DEFAULT);
    info->AddBool("bold", font->m_bold, RVF_DEFAULT);
    info->AddBool("italic", font->m_italic, RVF_DEFAULT);
    RValue glyphs = RValue_MakeUndefined();
    Struct_Create(&glyphs);
    // The struct is attached while still empty and filled afterwards through glyphs.obj, so both
    // have to refer to the same object. The local value is therefore released only after the loop.
    info->AddRValue("glyphs", &glyphs, RVF_DEFAULT);
    for (const FontGlyph* g : font->m_glyphs)
        AddGlyph(glyphs.obj, font, g);
    RValue_Free(&glyphs);
}

} // namespace

void Text_RegisterBuiltins()
{
    // The last number is the argument count, which should change together with the handler's
    // CFixedArgs size and the indexes it reads.
    Function_Add("font_get_texture", F_FontGetTexture, 1);
    Function_Add("font_get_uvs", F_FontGetUVs, 2);
    Function_Add("font_cache_glyph", F_FontCacheGlyph, 2);
    Function_Add("font_get_info", F_FontGetInfo, 1);
    Function_Add("draw_set_font", F_DrawSetFont, 1);
    Function_Add("draw_get_font", F_DrawGetFont, 0);
    Function_Add("draw_set_halign", F_DrawSetHalign, 1);
    Function_Add("draw_get_halign", F_DrawGetHalign, 0);
    Function_Add("draw_set_valign", F_DrawSetValign, 1);
    Function_Add("draw_get_valign", F_DrawGetValign, 0);
    Function_Add("string_width", F_StringWidth, 1);
    Function_Add("string_height", F_StringHeight, 1);
    Function_Add("string_width_ext", F_StringWidthExt, 3);
    Function_Add("string_height_ext", F_StringHeightExt, 3);
    Function_Add("draw_text", F_DrawText, 3);
    Function_Add("draw_text_ext", F_DrawTextExt, 5);
    // Both spellings lead to one handler with one count, so a change to the handler reaches
    // scripts written either way.
    Function_AddBothSpellings("draw_text_colour", "draw_text_color", F_DrawTextColour, 8);
    Function_AddBothSpellings("draw_text_ext_colour", "draw_text_ext_color", F_DrawTextExtColour, 10);
    Function_Add("draw_text_transformed", F_DrawTextTransformed, 6);
    Function_Add("draw_text_ext_transformed", F_DrawTextExtTransformed, 8);
    Function_AddBothSpellings("draw_text_transformed_colour", "draw_text_transformed_color",
                              F_DrawTextTransformedColour, 11);
    Function_AddBothSpellings("draw_text_ext_transformed_colour", "draw_text_ext_transformed_color",
                              F_DrawTextExtTransformedColour, 13);
}
