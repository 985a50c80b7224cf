// run_state.h: the runtime state of a run that start-up sets up (Run_InitState) and tears
// down (Run_FreeState); built-in variables read and write these.
// Invariant: between the two calls the caption texts are live records with one reference
// held here.
#pragma once

#include <cstdint>

class CRoom;
struct RefString;

struct SRunState
{
    RefString* scoreCaption = nullptr;  // "Score: '"
    RefString* livesCaption = nullptr;  // "Lives: "
    RefString* healthCaption = nullptr; // "Health: "
    bool debuggerPaused = false;
    bool quitSeen = false;
    int32_t score = 0;
    int32_t secondCounter = 0;
    bool showScore = true;
    bool scoreFlag = false;
    int32_t lives = -1;
    bool livesFlag = false;
    double health = 100.0;
    bool showHealth = false;
    int32_t viewCurrent = 0;
    bool viewFlag = false;
    int32_t cursorSprite = -1;
    int64_t framesDrawn = 0;      // every drawn frame adds one
    bool drawEventEnabled = true; // draw_enable_drawevent
    int32_t gameId = 0;
    // Application surface: none made yet.
    int32_t appSurfaceId = static_cast<int32_t>(0xFEEEDEAD);
    int32_t appSurfaceWidth = -1;
    int32_t appSurfaceHeight = -1;
    bool appSurfaceEnabled = true;
    int32_t appSurfaceSize2[2] = {-1, -1};
    bool appSurfaceFlag = false;
    void* appSurfacePointer = nullptr;
    int32_t appSurfaceLast = -1;
    CRoom* currentRoom = nullptr; // null until the first room starts
};

extern SRunState g_Run;

void Run_SetCurrentRoom(CRoom* room);
