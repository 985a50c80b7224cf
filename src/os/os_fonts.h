// os_fonts.h: the fonts installed on the machine, looked up by name, for fonts a game adds
// by name rather than from its own files, and the desktop's own face for our dialogs.
#pragma once

#include <string>

// The path of an installed font file (face 0) whose file name is `fileName`, compared
// without regard to ASCII case; false when none is installed.
bool OsFonts_FindByFileName(const char* fileName, std::string* path);
// The path of the regular face (or the nearest to it) of the installed family `family`;
// false when no installed font belongs to that family.
bool OsFonts_FindByFamily(const char* family, std::string* path);
// The file and face index of the desktop's sans-serif face; false when none is installed.
bool OsFonts_FindSansSerif(std::string* path, int* faceIndex);
