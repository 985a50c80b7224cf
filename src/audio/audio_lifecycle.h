// audio_lifecycle.h: Sounds, audio groups and the mixer:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

bool Audio_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool AudioGroup_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool Audio_WAVs(uint8_t* payload, uint32_t length, uint8_t* fileStart, int32_t flags);
void Audio_RegisterBuiltins();
void Audio_Init();
void Audio_PrepareSounds();
void Audio_PostSystemStatusEvent();
// Once a frame, under the buffer lock, before the frame is drawn.
void Audio_Tick();
