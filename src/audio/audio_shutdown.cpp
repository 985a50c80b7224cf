// audio_shutdown.cpp: nothing plays yet, so there is nothing to stop.
#include "audio/audio_shutdown.h"

void Audio_Quit()
{
}
