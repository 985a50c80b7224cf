// audio_recording.cpp: seams. No recording can be started yet, so there is nothing to
// deliver or stop.
#include "audio/audio_recording.h"

void Audio_DeliverRecordings()
{
}

void Audio_StopAllRecordings()
{
}
