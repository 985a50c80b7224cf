// video.h: video playback: one video file or stream at a time, decoded by the platform's
// video sessions (os_video.h), its sound played through the engine's mixer, its latest
// picture converted to 32-bit pixels for video_draw, and its start and end raised as async
// events 70 ("video_start", "video_end").
// Threads: the session's thread delivers events and pictures; the player's state changes
// by atomic exchange from both sides, and the converted picture is guarded by "VIDEOMutex".
// Everything else runs on the main thread.
#pragma once

#include <cstdint>

// Player states (video_get_status shows 1 for 1, 2 for 2, 3 for 5, 0 for the others).
enum EVideoState : int32_t
{
    VIDEO_CREATED = 0,
    VIDEO_STARTING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_STOPPED = 4,
    VIDEO_PAUSED = 5,
    VIDEO_CLOSE_REQUESTED = 6,
    VIDEO_CLOSING = 7,
    VIDEO_CLOSED = 8,
    VIDEO_FINISHED = 9,
};

constexpr int32_t kEventAsyncVideo = 70;

// The body of video_open once the path is mapped: a URL, or a file path (UTF-8).
void Video_Open(const char* path);
// Once a frame: applies a pending volume and drives the closing of the player.
void Video_Update();
// Copies the latest picture (width × height 32-bit pixels at most) to the destination;
// false without a player.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height);
// The two pixels of one YUY2 pair (luma, chroma, luma, chroma) as 0xAARRGGBB values.
void Video_ConvertPair(const uint8_t bytes[4], uint32_t* first, uint32_t* second);
// Ends the player's session (shutdown, before the audio output goes).
void Video_Free();
// The video built-ins of the "Kivo.." group.
void Video_RegisterBuiltins();
