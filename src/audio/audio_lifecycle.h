// audio_lifecycle.h: the calls that start-up, the chunk dispatch, the main loop and the
// game's end make into the audio subsystem.
#pragma once

#include <cstdint>

// Chunk readers: SOND, AGRP and the data file's AUDO (group 0).
bool Audio_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool AudioGroup_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool Audio_WAVs(uint8_t* payload, uint32_t length, uint8_t* fileStart, int32_t group);
// The "Sound.." built-in group.
void Audio_RegisterBuiltins();
// Game preparation: opens the mixer and its sources (first), then prepares the sounds of
// the data file's own group (after the scripts).
void Audio_Init();
void Audio_PrepareSounds();
// Right after the first room starts: async event 75, "audio_system_status".
void Audio_PostSystemStatusEvent();
// Once a frame, under the buffer lock, before the frame is drawn.
void Audio_Tick();
// Several times a step: serves Ogg streams from the main thread when no decoder thread could
// be started; nothing otherwise.
void Audio_PollOgg();
// Stops every voice; the game's end passes true (at once), audio_stop_all false (fading).
void Audio_StopAll(bool immediate);
// Shutdown: everything Audio_Init opened and the chunk readers loaded goes.
void Audio_Shutdown();
