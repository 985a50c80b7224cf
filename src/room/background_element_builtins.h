// background_element_builtins.h: the layer_background_* built-ins, which put background
// elements on layers and read and write their settings by element id.
#pragma once

void BackgroundElement_RegisterBuiltins();
