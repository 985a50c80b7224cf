// websocket_frames.h: the frames a WebSocket server (kind 6) speaks on its accepted
// connections once their HTTP upgrade is done.
#pragma once

#include <cstdint>

// Writes one final, unmasked frame holding the whole payload: true with *room set to the
// frame's length; false with *room set to the length needed when it does not fit.
bool WebSocket_EncodeFrame(uint8_t* destination, int* room, const uint8_t* payload, int size, bool text);
