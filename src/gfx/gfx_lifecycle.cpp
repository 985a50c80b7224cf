// gfx_lifecycle.cpp: seams; see gfx_lifecycle.h.
#include "gfx/gfx_lifecycle.h"

bool SHDR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool FEDS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}
