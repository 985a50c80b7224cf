// audio_queue.h: buffer sounds and play queues. A buffer sound (index 100000 + slot) plays
// raw samples that a game holds in a script buffer; its mixer buffer reads the buffer's
// bytes in place, so the sound holds a reference on the buffer while it exists. A play
// queue (index 200000 + slot) chains such pieces on one voice: as the mixer finishes each
// piece, the frame update hands it back, frees its buffer sound and posts async event 74
// ("Audio Playback") naming the script buffer, so the game can refill it.
#pragma once

#include <cstdint>

class IBuffer;
struct CNoise;

// The index of a new buffer sound, or -1 after its message. The format is buffer_u8 or
// buffer_s16 and the layout audio_mono, audio_stereo or audio_3d; anything else raises.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout);
// 1 when the index named a buffer sound (its voices are stopped first), else 0.
int32_t Audio_FreeBufferSound(int32_t index);
// The index of a new play queue; a bad format or layout raises.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout);
// Queues a piece of a script buffer on the queue's voice: that voice's id, or -1.
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
// Hands back every queued piece (events with "queue_shutdown" 1) and frees the queue: 1, or
// 0 when the index names no queue.
int32_t Audio_FreePlayQueue(int32_t queue);

// Unqueues the processed buffers of a voice's source and reports each one for the queue
// `queueIndex`; `shutdown` 1 when the queue or its voice is going away.
void Audio_UnqueueProcessed(CNoise* voice, int32_t queueIndex, int32_t shutdown);
// The voices are about to be destroyed (the channel count changes): queues forget theirs.
void Audio_ForgetQueueVoices();

// Called by the buffer table before a buffer with users loses its bytes: `movedTo` holds
// the first `bytesKept` of them after a resize, null when the buffer is destroyed. Buffer
// sounds whose bytes are still there follow them; the others stop and fall silent, so the
// mixer never reads freed memory.
void Audio_BufferMemoryChanging(IBuffer* buffer, const uint8_t* movedTo, int32_t bytesKept);
