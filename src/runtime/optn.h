// optn.h: the options chunk (OPTN): on/off options, a few numbers and the named constants,
// in the old layout (one i32 per field) or the new one (a flag word), told apart by the sign
// of the first field. Options_SetDefaults runs before every main pass.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SOptionChunk
{
    uint32_t flags = 0; // every flag read, at its new-layout bit
    bool fullScreen = false;
    bool audioEnabled = false;
    bool showCursor = true;
    bool altEnterFullScreen = true;
    bool freezeInBackground = false;
    bool abortOnError = false;
    bool collisionCompatibility = false;
    bool fileSandboxOff = false;
    bool arrayWriteBehaviour = false;
    bool showErrorDialog = true;
    uint32_t windowColour = 0xFFFFFF;
    int32_t number16 = 100;              // recorded
    bool value56 = true;                 // recorded (non-zero test; default 255)
    int32_t value36 = 0;                 // recorded
    int32_t value40 = 0;                 // recorded
    const uint8_t* position52 = nullptr; // recorded position in the data image
    std::vector<std::pair<std::string, std::string>> constants;
    int versionMajor = 0;
    int versionMinor = 0;
    uint32_t defaultDrawColour = 0;
};

extern SOptionChunk g_Options;

void Options_SetDefaults();

// False for a new layout whose version is not 2 (nothing read) or a malformed payload.
bool OPTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
