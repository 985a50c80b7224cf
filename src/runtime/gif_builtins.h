// gif_builtins.h: GIF recording, the gif_* built-ins of the "Misc.." group: a game opens a GIF
// of a fixed size, adds frames read back from surfaces and writes the animation into the
// save area or hands it over as a buffer. Each open GIF is a giflib encoder writing into a
// growing buffer of the buffer table.
#pragma once

void Gif_RegisterBuiltins();
// Closes every GIF that was opened and not saved (game end).
void Gif_FreeAll();
