// input_recording.h: seam for recording input to a file ("-record"), playing it back
// ("-playback") and the input-playback object. Not built yet: a run with "-playback" sees
// no live input and no recorded frames, and nothing is written.
#pragma once

void IO_OpenRecordFile();
void IO_CloseRecordFile();
// Reads the next recorded frame into the current input state.
void IO_ReadRecordedFrame();
// Appends the current input state as one frame.
void IO_WriteRecordedFrame();
// Records or plays one frame of the input-playback object, whichever it is doing.
void InputPlayback_Update();
