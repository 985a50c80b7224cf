// pause_event.h: the pause event. When the game window loses the foreground to another
// program, the next frame is a paused frame: os_is_paused answers 1 from that frame's input
// update until the next one. Main thread only (window messages and the frame).
#pragma once

// The window's message handling: activation passed to another program.
void PauseEvent_Request();
// Once a frame right after the input update: a request becomes the registered pause of
// this frame; a pause registered in the last frame ends.
void PauseEvent_Update();
// Whether a pause event is registered for the current frame.
bool PauseEvent_IsRegistered();
