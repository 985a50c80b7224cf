// game_locate.h: finding the game data file, reading options.ini beside it and the optional
// debug-information file, and reading the data file into the game data image.
#pragma once

#include <cstdint>
#include <string>

// What options.ini set (defaults in the initialisers).
struct SOptionsIni
{
    int orientation[4] = {}; // landscape, landscape flipped, portrait, portrait flipped
    bool debug = false;
    int audioDebugLevel = 0;
    bool vmTrace = false;
    bool newDebugger = false;
    std::string debugAddress;
    int debugPort = 0;
    bool alternateSync = false;
};
extern SOptionsIni g_OptionsIni;

// Finds and reads the game; on return the image is set (GameFile_Start) or start-up has
// been failed with exit code 1 (Startup_Failed).
void LumenoLoadGame();

// The resolved path the data file was read from, and whether it came from the bundle.
const std::string& Game_FilePath();
bool Game_ReadFromBundle();

// The line-table record of a code object ({word count, words}), or null.
const uint32_t* DebugInfo_GetForCode(int32_t codeIndex);
// The source text of a code object from the debug file, or null.
const char* DebugInfo_GetSource(int32_t codeIndex);
// Frees the debug-information image and forgets its tables.
void DebugInfo_Free();

// Applies the text of an options.ini document (exposed for tests).
void OptionsIni_Apply(const char* text);
