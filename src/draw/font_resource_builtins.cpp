// font_resource_builtins.cpp: the font built-ins of the resource group: fonts added from
// font files, deleted and read back, the anti-aliasing switch for new fonts, and the
// font_texture_page_size variable. Getters answer a default for a missing font.
#include "draw/builtin_args.h"
#include "draw/font.h"
#include "draw/text_builtins.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The font the first argument names, or null.
const CFontVX* FontArgument(int argc, RValue* args)
{
    CArgs<1> a(argc, args);
    return Font_Get(a.Int(0));
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, FontArgument(argc, args) != nullptr ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CArgs<1> a(argc, args);
    RValue_SetString(&result, Font_GetName(a.Int(0)));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    RValue_SetString(&result, font != nullptr ? font->m_name : nullptr);
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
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
    RValue_SetReal(&result, font != nullptr ? font->m_first : -1);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CFontVX* font = FontArgument(argc, args);
    RValue_SetReal(&result, font != nullptr ? font->m_last : -1);
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CArgs<1> a(argc, args);
    g_FontAddAntialias = a.Bool(0);
}

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, g_FontAddAntialias ? 1.0 : 0.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CArgs<6> a(argc, args);
    const char* name = a.Text(0);
    const float size = a.Float(1);
    const bool bold = a.Bool(2), italic = a.Bool(3);
    const int32_t first = a.Int(4), last = a.Int(5);
    RValue_SetReal(&result, Font_Add(name, size, bold, italic, first, last));
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CArgs<1> a(argc, args);
    const int32_t font = a.Int(0);
    if (!Font_Exists(font)) {
        KVError("Trying to delete non-existing font.");
        return;
    }
    RValue_SetReal(&result, Font_Delete(font) ? 1.0 : 0.0);
}

void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, 0.0);
}

} // namespace

void FontResource_RegisterBuiltins()
{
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
    g_FontTexturePageSize = RValue_ToInt32(value);
    return true;
}
