// audio_queue.cpp: a seam. No buffer sound or play queue can be made yet, so no voice has
// pieces queued to hand back.
#include "audio/audio_queue.h"

void Audio_UnqueueProcessed(CNoise* voice, int32_t queueIndex, int32_t shutdown)
{
}
