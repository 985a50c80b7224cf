// font_resource_builtins.h: the font built-ins of the resource group (adding, replacing,
// deleting and reading fonts) and the font_texture_page_size variable. The text built-ins
// of the graphics group register through draw_builtins.h.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void FontResource_RegisterBuiltins();

bool GV_FontTexturePageSize(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_FontTexturePageSize(CInstance* self, int32_t arrayIndex, const RValue* value);
