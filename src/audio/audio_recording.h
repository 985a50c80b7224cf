// audio_recording.h: recording from capture devices, as far as the frame update and the
// shutdown need it.
#pragma once

// Moves captured samples into buffers and posts their events (once a frame).
void Audio_DeliverRecordings();
// Stops every recording (shutdown).
void Audio_StopAllRecordings();
