// sprite_url_load.cpp: see sprite_url_load.h.
#include "draw/sprite_url_load.h"

#include "draw/sprite.h"
#include "ds/ds_async_map.h"
#include "net/http_request.h"
#include "platform/console.h"

namespace {

// Fills the text slot of a numeric entry in the pair list below. Each entry there is a key, a
// number and a text; "filename" instead passes 0.0 as its number and the url as its text.
constexpr const char* kNoText = nullptr;

SSpriteUrlRecord* NewRecord(int32_t sprite, int32_t frames, int32_t xOrigin, int32_t yOrigin, int32_t flags)
{
    return new SSpriteUrlRecord{sprite, frames, xOrigin, yOrigin, flags};
}

} // namespace

void Sprite_StartDownload(int32_t sprite, const char* url, int32_t frames, int32_t xOrigin, int32_t yOrigin,
                          int32_t flags)
{
    g_HttpInUse = true;
    int32_t id = -1;
    // The new record goes along as user data, which Sprite_FreeUrlRecord later deletes. The
    // request id lands in a local and is dropped.
    HTTP_Get(url, Sprite_OnUrlLoaded, Sprite_FreeUrlRecord, NewRecord(sprite, frames, xOrigin, yOrigin, flags), &id);
}

void* Sprite_AddEmptyForExtension(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                  int32_t flags)
{
    const int32_t index = Sprite_AddEmpty();
    if (sprite != nullptr) *sprite = index;
    return NewRecord(index, frames, xOrigin, yOrigin, flags);
}

int32_t Sprite_OnUrlLoaded(HTTP_REQ_CONTEXT* context, void* record, int32_t* mapIndex)
{
    const auto* request = static_cast<const SSpriteUrlRecord*>(record);
    const int32_t size = context->m_dataSize;
    const char* url = context->m_pURL != nullptr ? context->m_pURL : "";
    *mapIndex = DsMap_CreateFromPairs(4, "filename", 0.0, url, "id", double(request != nullptr ? request->sprite : -1),
                                      kNoText, "http_status", double(context->m_httpStatus), kNoText, "status",
                                      size <= 0 ? -1.0 : 0.0, kNoText);
    CSprite* sprite = request != nullptr ? Sprite_Get(request->sprite) : nullptr;
    // The event is raised even when nothing can be decoded, so the script still learns the
    // outcome: a 404 with a body gives "status" 0 and "http_status" 404. A null record gives a
    // null sprite, so request is not dereferenced below this return.
    if (context->m_httpStatus != 200 || size <= 0 || context->m_pData == nullptr || sprite == nullptr)
        return kEventAsyncImageLoaded;
    // Flags of 5, for example, mean precise and smooth with the background kept.
    const bool precise = (request->flags & 1) != 0, removeBack = (request->flags & 2) != 0,
               smooth = (request->flags & 4) != 0;
    if (!sprite->LoadImageData(context->m_pData, size, request->frames, precise, removeBack, smooth,
                               request->xOrigin, request->yOrigin))
        g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    Sprite_Publish(request->sprite);
    Sprite_InvalidateInstanceBounds(request->sprite);
    return kEventAsyncImageLoaded;
}

void Sprite_FreeUrlRecord(HTTP_REQ_CONTEXT* context)
{
    delete static_cast<SSpriteUrlRecord*>(context->m_pUserData);
    // Clearing the pointer leaves no dangling record behind; a repeated call would delete null,
    // which does nothing.
    context->m_pUserData = nullptr;
}
