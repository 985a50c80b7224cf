// text_builtins.h: registration of the text built-ins (text state, the draw_text family,
// measuring and the font queries; graphics group) and of the font resource built-ins
// (adding, replacing, deleting and reading fonts; resource group), and the
// font_texture_page_size variable.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void Text_RegisterBuiltins();
void FontResource_RegisterBuiltins();

bool GV_FontTexturePageSize(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_FontTexturePageSize(CInstance* self, int32_t arrayIndex, const RValue* value);
