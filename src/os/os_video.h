// os_video.h: decoding one video file or stream for playback. A session decodes on a thread
// of its own and reports to its owner through callbacks on that thread: session events,
// frames ready to show (YUYV 4:2:2, when their time has come) and decoded sound. The sound
// is played by the owner, whose count of played frames is the clock the pictures follow;
// without sound output the clock is the system's.
// Invariant: callbacks are never made while the session holds its own lock, so a callback
// may call OsVideo_Start, OsVideo_Pause or OsVideo_Close; after OsVideo_Destroy returns no
// callback runs.
#pragma once

#include <cstdint>
#include <string>

enum class EOsVideoEvent : uint8_t
{
    Started, // playing from the start, the current or a new position
    Paused,
    EndOfPresentation, // every picture and sound has been delivered
    Error,             // decoding failed; nothing more is delivered
    Closed,            // after OsVideo_Close; the last event
};

enum class EOsVideoSound : uint8_t
{
    Play,
    Pause,
    Flush, // drop what is queued and count played frames from 0 again
};

struct SOsVideoCallbacks
{
    void* user = nullptr;
    void (*event)(void* user, EOsVideoEvent event) = nullptr;
    // One picture: `pitch` bytes per row (a whole number of pixel pairs), `height` rows.
    void (*frame)(void* user, const uint8_t* yuyv, int32_t size) = nullptr;
    // Interleaved signed 16-bit frames in the session's sound format.
    void (*sound)(void* user, const int16_t* samples, int32_t frames) = nullptr;
    void (*soundControl)(void* user, EOsVideoSound what) = nullptr;
    // Frames played since the last Flush; -1 when there is no sound output.
    int64_t (*soundPlayed)(void* user) = nullptr;
};

struct SOsVideoInfo
{
    int64_t durationMicros = 0; // 0 when unknown
    bool hasVideo = false;
    int32_t width = 0, height = 0;
    int32_t pitch = 0; // bytes per row of the delivered pictures
    bool h264 = false;
    bool hasSound = false;
    int32_t soundRate = 0;
    int32_t soundChannels = 0; // 1 or 2
};

struct SOsVideoSession;

// Opens a file path, or a URL with a scheme ("http://..."); only the local file system
// serves paths and only http, https, tcp and tls serve URLs, whatever a playlist inside
// names. Null and a message when nothing playable opens. The session waits for Start.
SOsVideoSession* OsVideo_Open(const char* url, const SOsVideoCallbacks& callbacks, SOsVideoInfo* info,
                              std::string* error);
// Plays from `positionMicros`, or from where it stands when negative.
void OsVideo_Start(SOsVideoSession* session, int64_t positionMicros);
void OsVideo_Pause(SOsVideoSession* session);
// Stops decoding; the Closed event follows on the session's thread.
void OsVideo_Close(SOsVideoSession* session);
// Waits for the session's thread and frees everything.
void OsVideo_Destroy(SOsVideoSession* session);
// The position being presented, in microseconds; -1 when unknown.
int64_t OsVideo_GetTime(SOsVideoSession* session);
