// global_init.h: running the game's global-initialisation code (the GLOB list) once its
// scripts are prepared.
#pragma once

// Runs each code index of the list in order with the global object as self and other;
// false when an index names no code entry.
bool GlobalInit_Run();
