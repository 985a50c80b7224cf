// sprite_url_load.h: sprites that native extensions fill from a download: a new empty
// sprite with its record, the HTTP process callback that decodes the image into it, and
// the record's release. Seam: sprites that can be added at run time are not built yet, so
// no sprite is made (null record, index -1) and no event is raised.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The 20-byte record of a download's sprite: {sprite index, frame count, x origin, y origin, flags}.
struct SSpriteUrlRecord
{
    int32_t sprite;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t flags;
};
static_assert(sizeof(SSpriteUrlRecord) == 20);

// A new empty sprite for a download; its index through *sprite and its record (freed by
// Sprite_FreeUrlRecord), null when none could be made.
void* Sprite_AddEmptyForExtension(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                  int32_t flags);
// The process callback of the download: the event number to raise and its map.
int32_t Sprite_OnUrlLoaded(HTTP_REQ_CONTEXT* context, void* record, int32_t* mapIndex);
// The cleanup callback of the download: frees the record.
void Sprite_FreeUrlRecord(HTTP_REQ_CONTEXT* context);
