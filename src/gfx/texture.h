// texture.h: the texture table. Every texture page of the game and every texture made at
// run time is one KVTexture record; its id is its slot. The record couples the image's size,
// texel size and group with the back-end texture that holds the pixels. Pages of external
// files get their pixels on demand through the texture load manager and borrow a fallback
// texture until then. Main thread only.
// Invariants: slots are never removed, only freed (lowest free slot first); TXTR records
// keep their slots for the whole run; a record that borrows never frees what it borrows.
#pragma once

#include <cstdint>

struct D3DTexture;
class CBitmap32;

struct KVTexture
{
    D3DTexture* device = nullptr;  // its own back-end texture, or the fallback's while borrowing
    int32_t width = 0, height = 0; // image size
    float texelWidth = 0.0f;       // 1 / texture width
    float texelHeight = 0.0f;
    int32_t textureWidth = 0, textureHeight = 0; // back-end size (may differ from the image)
    int32_t mipLevels = 0;                       // extra levels the TXTR entry asks for
    int32_t txtrIndex = -1;                      // -1: made at run time
    int32_t fileNumber = 0;                      // number in the group's external file names
    int32_t group = -1;
    int32_t loadError = 0; // -1 when its external file could not be read
    uint8_t inUse = 0;
    uint8_t borrowsFallback = 0;
    uint8_t internalGroup = 0; // its group's name starts with "__KV__"
};

// Render targets made for surfaces get a depth buffer while this is set (surface_depth_disable).
extern bool g_SurfaceDepthEnabled;

int Texture_AllocSlot();
int Texture_GetSlotCount();

// Creation; each returns the new texture id (-1 where noted).
int Texture_CreateFromChunk(uint8_t* bytes, int length, bool scalable);
// A length of width x height x 4 gives raw pixels; any other length an encoded image
// (copied), whose recorded image size is still the given one.
int Texture_CreateFromPixels(int width, int height, const uint8_t* bytes, int length);
int Texture_CreateFromBitmap(const CBitmap32* bitmap);                    // -1 for null
int Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha); // -1 when it cannot be uploaded
int Texture_CreateRenderTarget(int width, int height, bool renderTarget, bool extra, int formatKind);
int Texture_CreateFromImage(uint8_t* bytes, int length);
int Texture_CreateFromDeviceTexture(D3DTexture* device, int width, int height);

// The record of an in-use slot, or null; makes no load request.
KVTexture* Texture_GetEntry(int id);
// The record to draw with: requests the load of a page that is not there and lends it the
// fallback (the fallback sprite's page, else the embedded "fallbacktexture" image) meanwhile.
KVTexture* Texture_GetForDraw(int id, bool reportDrawable, bool force, bool synchronous, bool byGroup);
D3DTexture* Texture_GetDeviceTexture(int id);
// The texture id a handle names: an in-use slot, or a registered page entry's texture; -1.
int Texture_FromHandle(int64_t handle);
// Image size over back-end size (texture_get_width/height); 1 for handles that name nothing.
float Texture_GetUVWidth(int64_t handle);
float Texture_GetUVHeight(int64_t handle);

bool Texture_RequestLoad(int id, bool reportDrawable, bool force, bool synchronous, bool byGroup);
void Texture_Preload(int id);
void Texture_SetPriority(int id, int priority);

void Texture_Free(int id);
void Texture_FreeAll();
void Texture_ClearTable();
