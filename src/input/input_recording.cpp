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
