// main_loop.h: the frame loop between start-up and shutdown. The main-loop module fills
// it in.
#pragma once

// Runs frames while the run state is running.
void Run_MainLoop();
