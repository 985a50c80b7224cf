// language.h: the game's text translations (the LANG chunk): entry keys and, per language,
// a name, a region and one text per key; and the choice of a current language.
// Invariant: every text of the table points into the game data image, so the table is
// emptied (Language_Free) before the image goes.
#pragma once

#include <cstdint>

// Builds the table; the current language becomes 0. A chunk without languages or entries
// leaves the table empty and the current language -1, as does a chunk whose counts or
// string references do not fit its payload or the file (a line on g_DebugConsole says so).
bool LANG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// Chooses the current language: an exact name and region match at once, else the last
// language of that name with an empty region, else the first of that name, else language
// 0. Null arguments or an empty table change nothing.
void Language_Select(const char* name, const char* region);
// Copies (KVStrDup) of the current language's name and region; nulls when there is none.
void Language_GetCurrent(char** name, char** region);
void Language_Free();
