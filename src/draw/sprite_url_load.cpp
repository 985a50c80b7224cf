// sprite_url_load.cpp: seams; see sprite_url_load.h.
#include "draw/sprite_url_load.h"

void* Sprite_AddEmptyForExtension(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                  int32_t flags)
{
    if (sprite != nullptr) *sprite = -1;
    return nullptr;
}

int32_t Sprite_OnUrlLoaded(HTTP_REQ_CONTEXT* context, void* record, int32_t* mapIndex)
{
    if (mapIndex != nullptr) *mapIndex = -1;
    return 0;
}

void Sprite_FreeUrlRecord(HTTP_REQ_CONTEXT* context)
{
}
