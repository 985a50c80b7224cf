// tags.cpp: seam until the tag module reads TAGS; see tags.h.
#include "runtime/tags.h"

bool TAGS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}
