// gfx_lifecycle.h: Chunks of the graphics core:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

bool SHDR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool FEDS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
