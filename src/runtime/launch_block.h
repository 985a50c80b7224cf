// launch_block.h: the shared launch block: the window state of this copy of the program
// (size, styles, size limits, focus and full-screen bytes), shared with the next copy
// during game_change through an inherited memory file whose descriptor is passed in
// "VARNIX_LUMENO_BLOCK_HANDLE".
#pragma once

#include <cstddef>
#include <cstdint>

struct SharedLumenoBlock
{
    int32_t clientWidth; // client size at creation
    int32_t clientHeight;
    int32_t outerWidth; // game_change stores the client size here
    int32_t outerHeight;
    int32_t x, y;         // window position (client position from game_change)
    int32_t restoreWidth; // windowed size to restore after full screen
    int32_t restoreHeight;
    uint32_t createStyle; // style to create with
    uint32_t style;       // current style
    uint32_t fullscreenStyle;
    uint32_t windowedStyle;
    int32_t minWidth, maxWidth, minHeight, maxHeight; // client limits, -1 none
    uint8_t focus;
    uint8_t fullscreen; // full screen requested
    uint8_t exclusive;  // exclusive full-screen mode in effect
    uint8_t borderless; // borderless full screen preferred
    uint32_t pad0;
    uint64_t window;   // the creating copy's window
    uint32_t threadId; // main thread of the new copy
    uint8_t vsyncOff;  // nothing sets it, so it stays 0
    uint8_t pad1[3];
    uint32_t readyCounter; // raised each time the presenter shows a frame to the player
    uint8_t placement[44]; // window placement record
};
static_assert(sizeof(SharedLumenoBlock) == 136);
static_assert(offsetof(SharedLumenoBlock, focus) == 64 && offsetof(SharedLumenoBlock, window) == 72);
static_assert(offsetof(SharedLumenoBlock, readyCounter) == 88 &&
              offsetof(SharedLumenoBlock, placement) == 92);

extern SharedLumenoBlock* g_SharedBlock; // never null: a process-local block until Init
extern bool g_SharedBlockShared;         // a shared memory file backs the block
extern bool g_SharedBlockCreated;        // this copy made the block (false: inherited)

// The initial 136 bytes.
const SharedLumenoBlock& SharedLumenoBlock_Initial();

// Makes or maps the block. An inherited descriptor that cannot be mapped ends the
// process with exit code 1.
void SharedLumenoBlock_Init();
void SharedLumenoBlock_Publish();
void SharedLumenoBlock_Unpublish();
// Unmaps the block and closes its descriptor (the process-local block takes over).
void SharedLumenoBlock_Free();
