// audio_recording.h: recording from the machine's capture devices. A game lists the
// devices, starts recording on one and receives what it records as async event 73 ("Audio
// Recording"), each with a fresh buffer of 16 kHz mono signed 16-bit samples that the event
// owns. Device numbers are positions in the list of the last count; recorder numbers are
// slots of the recordings table, reused lowest first.
#pragma once

#include <cstdint>

// Rebuilds the device list: the number of capture devices.
int32_t Audio_EnumerateRecorders();
// A ds_map describing device d, or -1 after its message.
int32_t Audio_GetRecorderInfo(int32_t device);
// The recorder number of a new recording of device d, or -1 after its message.
int32_t Audio_StartRecording(int32_t device);
// 0 when recorder r was recording and is stopped now, else -1 after its message.
int32_t Audio_StopRecording(int32_t recorder);
// Moves captured samples into buffers and posts their events (once a frame).
void Audio_DeliverRecordings();
// Stops every recording (shutdown); each empty slot reports that it was not recording.
void Audio_StopAllRecordings();
