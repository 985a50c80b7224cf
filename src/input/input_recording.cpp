// input_recording.cpp: seams; see input_recording.h.
#include "input/input_recording.h"

void IO_OpenRecordFile()
{
}

void IO_CloseRecordFile()
{
}

void IO_ReadRecordedFrame()
{
}

void IO_WriteRecordedFrame()
{
}

void InputPlayback_Update()
{
}

void InputPlayback_LoadFile(const char* name)
{
}

void InputPlayback_StartPlayback()
{
}

void InputPlayback_StartRecording(int32_t mode)
{
}

void InputPlayback_SaveRecording(const char* name)
{
}
