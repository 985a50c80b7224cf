// interaction_builtins.h: the "Interaction.." built-in group (keyboard and mouse queries,
// the key map, input clears, the modal dialogs and file dialogs), and the mouse-button
// bodies that the device_mouse_* built-ins share.
#pragma once

#include <cstdint>

// Button -1: any of 1..5 held; 0: none held; 1..5: that button; anything else false.
bool F_MouseCheckButton(int32_t button, int32_t device);
bool F_MouseCheckButtonPressed(int32_t button, int32_t device);
bool F_MouseCheckButtonReleased(int32_t button, int32_t device);
