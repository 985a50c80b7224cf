// audio_queue.h: buffer sounds and play queues, as far as the voices need them. A voice that
// plays a queue hands back each piece the mixer has finished.
#pragma once

#include <cstdint>

struct CNoise;

// Unqueues the processed buffers of a voice's source and reports each one for the queue
// `queueIndex`; `shutdown` 1 when the queue or its voice is going away.
void Audio_UnqueueProcessed(CNoise* voice, int32_t queueIndex, int32_t shutdown);
