// sprite_url_load.h: sprites whose image arrives by HTTP: sprite_add and sprite_replace of
// an address, and the sprites that native extensions fill from a download. Each download
// carries a record of the sprite and its options; its completion decodes the image into
// the sprite and raises the image-loaded async event.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The 20-byte record of a download's sprite: {sprite index, frame count, x origin, y origin,
// flags: bit 0 precise, bit 1 remove background, bit 2 smooth}.
struct SSpriteUrlRecord
{
    int32_t sprite;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t flags;
};
static_assert(sizeof(SSpriteUrlRecord) == 20);

constexpr int32_t kEventAsyncImageLoaded = 60;

// Starts the download of url into the sprite at index.
void Sprite_StartDownload(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                          int32_t flags);
// A new empty sprite for a download; its index through *sprite and its record (freed by
// Sprite_FreeUrlRecord).
void* Sprite_AddEmptyForExtension(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                  int32_t flags);
// The process callback of the download: decodes the image into the sprite when it came
// with status 200 and the sprite is still there; the event number (60) and its map
// {"filename", "id", "http_status", "status"}.
int32_t Sprite_OnUrlLoaded(HTTP_REQ_CONTEXT* context, void* record, int32_t* mapIndex);
// The cleanup callback of the download: frees the record.
void Sprite_FreeUrlRecord(HTTP_REQ_CONTEXT* context);
