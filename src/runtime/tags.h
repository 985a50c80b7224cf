// tags.h: asset tags (the TAGS chunk). The tag module fills this in (until then nothing
// is read).
#pragma once

#include <cstdint>

bool TAGS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
