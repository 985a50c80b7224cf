// font_resource_builtins.cpp: the font built-ins of the resource group: fonts added from
// font files and sprites, replaced, deleted and read back, the anti-aliasing switch for new fonts, and the
// font_texture_page_size variable. Getters answer a default for a missing font.
#include "draw/font_resource_builtins.h"

#include "draw/draw_builtins.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The font the first argument names, or null.
const CFontVX* FontArgument(int argc, RValue* args)
{
    // Font_Get returns null both for an index outside the table and for a slot emptied by
    // deletion, so one null test covers both in the getters.
    CFixedArgs<1> a(argc, args);
    return Font_Get(KVGetInt32(a.Get(), 0));
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, FontArgument(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // This is the table's name for the slot, such as "__newfont3" for a font added at index 3, and
    // "<undefined>" when there is no font.
    RValue_SetString(&result, Font_GetName(KVGetInt32(a.Get(), 0)));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    // Reads the name held by the font itself, not the table's. For a font made by font_add that is
    // the file name it was given.
    RValue_SetString(&result, font != nullptr ? font->m_name : nullptr);
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    // The size is in points as requested, not the pixel height that the 96 dpi scaling produces.
    RValue_SetReal(&result, font != nullptr ? font->m_size : 0.0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    RValue_SetReal(&result, font != nullptr && font->m_bold ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    RValue_SetReal(&result, font != nullptr && font->m_italic ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    // A missing font answers -1 because 0 is a valid first character. For a font made by font_add
    // the value is the clamped one, so a negative request reads back as 0.
    RValue_SetReal(&result, font != nullptr ? font->m_first : -1);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    // For a font made by font_add this is at most 255, whatever was asked for, even though the
    // font may hold glyphs beyond it.
    RValue_SetReal(&result, font != nullptr ? font->m_last : -1);
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Takes effect in the constructor of the next font-file font, which turns it into antialias
    // level 3 or 0. Fonts already built keep their level.
    g_FontAddAntialias = KVGetBool(a.Get(), 0);
}

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, g_FontAddAntialias ? 1.0 : 0.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    const char* name = KVGetString(a.Get(), 0);
    const float size = KVGetFloat(a.Get(), 1);
    const bool bold = KVGetBool(a.Get(), 2), italic = KVGetBool(a.Get(), 3);
    const int32_t first = KVGetInt32(a.Get(), 4), last = KVGetInt32(a.Get(), 5);
    // Font_Add builds the font before giving it a slot, so a file that cannot be found or opened
    // answers -1 and leaves the table unchanged.
    RValue_SetReal(&result, Font_Add(name, size, bold, italic, first, last));
}

// font_add_sprite and its _ext form, whose characters are a first code or a text.
void AddSprite(RValue& result, int argc, RValue* args, bool text)
{
    CFixedArgs<4> a(argc, args);
    const int32_t sprite = KVGetInt32(a.Get(), 0);
    // Argument 1 is a number in one form and a text in the other, so only the reader that fits the
    // form is called; the unused variable gets a placeholder.
    const int32_t first = text ? 0 : KVGetInt32(a.Get(), 1);
    const char* characters = text ? KVGetString(a.Get(), 1) : nullptr;
    const bool proportional = KVGetBool(a.Get(), 2);
    const int32_t separation = KVGetInt32(a.Get(), 3);
    // The failure answer is stored before KVError, so it is in place even if that call does not
    // return.
    RValue_SetReal(&result, -1);
    if (!Sprite_Exists(sprite)) {
        KVError("Trying to create font from non-existing sprite.");
        return;
    }
    // The first-code form ends in the same code as the text form: Font_AddSprite writes one
    // consecutive character per frame. First code 48 with 10 frames gives the digits 0 to 9.
    RValue_SetReal(&result, text ? Font_AddSpriteExt(sprite, characters, proportional, separation)
                                 : Font_AddSprite(sprite, first, proportional, separation));
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AddSprite(result, argc, args, false);
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AddSprite(result, argc, args, true);
}

// font_replace_sprite and its _ext form.
void ReplaceSprite(RValue& result, int argc, RValue* args, bool text)
{
    CFixedArgs<5> a(argc, args);
    const int32_t font = KVGetInt32(a.Get(), 0), sprite = KVGetInt32(a.Get(), 1);
    const int32_t first = text ? 0 : KVGetInt32(a.Get(), 2);
    const char* characters = text ? KVGetString(a.Get(), 2) : nullptr;
    const bool proportional = KVGetBool(a.Get(), 3);
    const int32_t separation = KVGetInt32(a.Get(), 4);
    // Font_ReplaceSpriteExt would accept an emptied slot inside the table, but this check refuses
    // it, so a script cannot revive a deleted font. The result is left as the caller set it.
    if (!Font_Exists(font)) {
        KVError("Trying to replace non-existing font.");
        return;
    }
    if (!Sprite_Exists(sprite)) {
        // Set ahead of KVError for the same reason as in AddSprite.
        RValue_SetReal(&result, 0);
        KVError("Trying to replace font from non-existing sprite.");
        return;
    }
    // On success the old font is destroyed while its index and name stay, and it stops being the
    // active font if it was. When the new font cannot be built, the old one remains in use.
    const bool replaced = text ? Font_ReplaceSpriteExt(font, sprite, characters, proportional, separation)
                               : Font_ReplaceSprite(font, sprite, first, proportional, separation);
    RValue_SetReal(&result, replaced ? 1 : 0);
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceSprite(result, argc, args, false);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceSprite(result, argc, args, true);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const int32_t font = KVGetInt32(a.Get(), 0);
    if (!Font_Exists(font)) {
        KVError("Trying to delete non-existing font.");
        return;
    }
    // Deletion empties the slot without closing the gap, so other indices stay valid. With fonts
    // 0, 1 and 2, deleting 1 makes the next added font 3. The existence test above means
    // Font_Delete finds its font here.
    RValue_SetReal(&result, Font_Delete(font) ? 1.0 : 0.0);
}

void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, 0.0);
}

} // namespace

void FontResource_RegisterBuiltins()
{
    // For the handlers that read arguments, the last number equals the size of their CFixedArgs,
    // or that of the helper they call; change both together.
    Function_Add("font_exists", F_FontExists, 1);
    Function_Add("font_get_name", F_FontGetName, 1);
    Function_Add("font_get_fontname", F_FontGetFontName, 1);
    Function_Add("font_get_size", F_FontGetSize, 1);
    Function_Add("font_get_bold", F_FontGetBold, 1);
    Function_Add("font_get_italic", F_FontGetItalic, 1);
    Function_Add("font_get_first", F_FontGetFirst, 1);
    Function_Add("font_get_last", F_FontGetLast, 1);
    Function_Add("font_add_enable_aa", F_FontAddEnableAA, 1);
    Function_Add("font_add_get_enable_aa", F_FontAddGetEnableAA, 0);
    Function_Add("font_add", F_FontAdd, 6);
    Function_Add("font_add_sprite", F_FontAddSprite, 4);
    Function_Add("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Function_Add("font_replace_sprite", F_FontReplaceSprite, 5);
    Function_Add("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Function_Add("font_delete", F_FontDelete, 1);
    Function_Add("font_set_cache_size", F_FontSetCacheSize, 2);
}

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeInt64(g_FontTexturePageSize);
    return true;
}

bool SV_FontTexturePageSize(CInstance*, int32_t, const RValue* value)
{
    // Read when a font-file font is built, as the largest side of its cache, which LoadFontFile
    // then halves to suit the glyph count. Existing caches keep their size.
    g_FontTexturePageSize = RValue_ToInt32(value);
    return true;
}
