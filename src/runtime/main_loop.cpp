// main_loop.cpp: seam until the main-loop module exists: no frames run, so a windowed run
// goes straight on to shutdown as a headless one does.
#include "runtime/main_loop.h"

void Run_MainLoop() {}
