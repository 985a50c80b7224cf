// object_resource.cpp: seams until the object module reads OBJT; see object_resource.h.
#include "runtime/object_resource.h"

void Object_Init()
{
}

bool OBJT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool Object_Prepare()
{
    return true;
}

void Object_FreeAll()
{
}
