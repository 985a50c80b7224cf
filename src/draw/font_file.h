// font_file.h: FreeType for font-file fonts: the one library handle of the program, the
// font file found by name (save area, bundle, then the installed fonts), and faces.
#pragma once

#include <cstdint>

struct FT_FaceRec_;

// Once per program; a failure is reported and font-file fonts then fail to build.
void FontFile_InitLibrary();
// After the last face is closed.
void FontFile_FreeLibrary();
void FontFile_CloseFace(FT_FaceRec_* face);

// An installed font whose file name is `name` (or `name` with ".ttf"), else the regular
// face of the family `name`.
bool Font_SystemFontExists(const char* name);
// That file read whole (memory manager block), or null.
uint8_t* Font_ReadSystemFontFile(const char* name, int32_t* size);
