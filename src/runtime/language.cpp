// language.cpp: seam until the language module reads LANG; see language.h.
#include "runtime/language.h"

bool LANG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}
