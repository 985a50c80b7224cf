// language.h: the game's languages (the LANG chunk). The language module fills this in
// (until then nothing is read).
#pragma once

#include <cstdint>

bool LANG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
