// os_audio.h: what the mixer needs from the machine's sound devices, nothing more: one
// output stream that pulls mixed blocks, and capture streams, found by name, that push
// the samples they record. Samples are interleaved; output may be float or 16-bit.
// Callbacks run on the backend's own audio thread and must not throw.
#pragma once

#include <string>
#include <vector>

struct SAudioFormat
{
    int rate = 48000;
    int channels = 2;
    int frames = 1024;   // frames per pulled block
    bool isFloat = true; // 32-bit float samples; otherwise signed 16-bit
};

using AudioPullFn = void (*)(void* out, int frames, void* user) noexcept;
using AudioPushFn = void (*)(const float* in, int frames, int channels, void* user) noexcept;

// Opens the default output paused. The backend may change the rate and the channel count
// (never the sample type); *got holds what was opened. False when no output device opens:
// no driver, or no device on it.
bool OsAudio_OpenOutput(const SAudioFormat& want, AudioPullFn pull, void* user, SAudioFormat* got);
// Starts or stops pulling; once StopOutput returns the pull function is not running.
void OsAudio_StartOutput();
void OsAudio_StopOutput();
void OsAudio_CloseOutput();

// The names of the capture devices, in the backend's order.
std::vector<std::string> OsAudio_CaptureDevices();

struct SOsCapture; // one open capture stream

// Opens the capture device of that name as float samples near the rate asked (the backend
// may change rate and channels; *got says what it opened) and starts pushing at once.
// Null when it cannot be opened.
SOsCapture* OsAudio_OpenCapture(const char* name, int rate, AudioPushFn push, void* user, SAudioFormat* got);
// Stops pushing (once it returns the push function is not running) and closes.
void OsAudio_CloseCapture(SOsCapture* capture);
