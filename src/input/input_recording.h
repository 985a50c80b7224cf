// input_recording.h: the two ways a run's input is captured and fed back.
// - The record file of "-record" and "-playback": every input update appends the whole
//   current input state as one 5146-byte frame, or replaces it with the next frame.
// - The input-playback object of the qlm_*_input_playback built-ins: it records the parts
//   of the state its flags select, with the random generator's state, into a buffer that
//   is saved compressed into the save area, and plays such a file back step by step,
//   ending with the async system event {"type": "ReplayPlaybackStopped"}.
// Files read back are untrusted: a frame is applied only when all of it is there, and a
// playback file that does not decompress, has another version or is cut short changes
// nothing. Main thread only.
#pragma once

#include <cstdint>

constexpr int kInputRecordFrameBytes = 5146;
constexpr int32_t kInputPlaybackVersion = 20817;
// Bits of the input-playback flags.
constexpr int32_t kPlaybackDevice0 = 1, kPlaybackAllDevices = 2, kPlaybackKeyboard = 4;
constexpr int kPlaybackDeviceBlockBytes = 84, kPlaybackKeyboardBlockBytes = 3092;

// Start-up: opens the file of "-record" ("w+b") or "-playback" ("rb", which wins when both
// are given), unbuffered. A file that does not open leaves the option without effect.
void IO_OpenRecordFile();
void IO_CloseRecordFile();
// Reads the next frame into the current input state; nothing once the file has ended.
void IO_ReadRecordedFrame();
// Appends the current input state as one frame.
void IO_WriteRecordedFrame();

// The input update's step: records a frame while recording, else plays one while playing.
void InputPlayback_Update();
void InputPlayback_StartRecording(int32_t flags);
void InputPlayback_RecordFrame();
// Stops recording and writes the compressed recording to the save-area file `name`.
void InputPlayback_SaveRecording(const char* name);
// Loads a playback file (bundle first, then save area); a refused file keeps what was loaded.
void InputPlayback_LoadFile(const char* name);
void InputPlayback_StartPlayback();
void InputPlayback_PlayFrame();
// Shutdown: the object's buffers are freed and it is idle again.
void InputPlayback_Reset();
