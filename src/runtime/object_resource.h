// object_resource.h: object resources (the OBJT chunk). Start-up and the chunk dispatch
// call these; the object module fills them in (until then nothing is read).
#pragma once

#include <cstdint>

void Object_Init();
bool OBJT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
bool Object_Prepare();
void Object_FreeAll();
