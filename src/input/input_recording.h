// input_recording.h: seam for recording input to a file ("-record"), playing it back
// ("-playback") and the input-playback object. Not built yet: a run with "-playback" sees
// no live input and no recorded frames, and nothing is written.
#pragma once

#include <cstdint>

void IO_OpenRecordFile();
void IO_CloseRecordFile();
// Reads the next recorded frame into the current input state.
void IO_ReadRecordedFrame();
// Appends the current input state as one frame.
void IO_WriteRecordedFrame();
// Records or plays one frame of the input-playback object, whichever it is doing.
void InputPlayback_Update();
// The input-playback object of the qlm_*_input_playback built-ins: load a recording and play
// it back, or record into memory and save the recording.
void InputPlayback_LoadFile(const char* name);
void InputPlayback_StartPlayback();
void InputPlayback_StartRecording(int32_t mode);
void InputPlayback_SaveRecording(const char* name);
