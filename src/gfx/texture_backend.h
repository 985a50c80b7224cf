// texture_backend.h: back-end textures. A D3DTexture holds its format and size and either
// a CPU copy of its pixels or the encoded image it is decoded from; its GPU objects are made
// only when it is first bound, prefetched or used as a render target (SetupD3DTexture), and
// released again by a flush. Also the eight texture stages, the render-target stack (four
// colour targets and a depth owner per entry) and the two internal textures: the null
// texture bound to empty stages and the screen target every frame is drawn into.
// Main thread only.
#pragma once

#include "os/os_gpu.h"

#include <cstdint>

// Back-end formats.
constexpr int kTexFormatRGBA8 = 6;
constexpr int kTexFormatR16F = 9;
constexpr int kTexFormatR32F = 10;
constexpr int kTexFormatRGB565 = 11;
constexpr int kTexFormatSurface16F = 12; // surface format kind 1
constexpr int kTexFormatSurface32F = 13; // surface format kind 2

// D3DTexture flags.
constexpr uint32_t kTexNotScalable = 0x002;
constexpr uint32_t kTexMipsWanted = 0x010;
constexpr uint32_t kTexGpuReady = 0x080;
constexpr uint32_t kTexKept = 0x100;
constexpr uint32_t kTexHasDepth = 0x200;
constexpr uint32_t kTexSetupFailed = 0x400; // no device objects could be made: reported, then missing

// Creation flags of GR_D3D_CreateTexture.
constexpr uint32_t kTexCreateRenderTarget = 0x2;
constexpr uint32_t kTexCreateDepth = 0x4;
constexpr uint32_t kTexCreateMipsWanted = 0x20;
constexpr uint32_t kTexCreateKept = 0x40;

// GPU object record flags (no multisampled targets are made on this system).
constexpr uint32_t kGpuMipsPossible = 0x4;
constexpr uint32_t kGpuHasMips = 0x8;

constexpr int kMaxTextureDimension = 16384;
constexpr int kTextureStageCount = 8;
constexpr int kRenderTargetSlots = 4;
constexpr int kRenderTargetStackDepth = 8; // pushed levels; the stack has nine entries

struct D3DTextureObjects
{
    SOsGpuTextureDesc desc;
    OsGpuHandle texture = 0; // texture, views and, for targets, framebuffer and depth buffer
    uint32_t flags = 0;
};

struct D3DTexture
{
    // No GPU objects yet; id -1; linked into the list of all back-end textures.
    D3DTexture(int width, int height, int format);
    ~D3DTexture();
    D3DTexture(const D3DTexture&) = delete;
    D3DTexture& operator=(const D3DTexture&) = delete;

    // Copies rows into the CPU copy (clipped to the texture; the last column and row of a
    // smaller source are repeated once beyond it), then sends the whole copy when the GPU
    // texture exists. 16-bit textures are only sent. Nothing for an empty source.
    bool UploadPixels(int sourceWidth, int sourceHeight, const uint8_t* pixels);
    // A rectangle as RGBA rows (memory manager, zero outside the texture); null when it
    // misses the texture entirely.
    uint8_t* ReadPixels(int x, int y, int width, int height);

    int32_t format;
    int32_t width, height;
    int32_t mipLevels = 0; // extra levels wanted
    int32_t textureId = -1;
    uint32_t flags = 0;
    D3DTextureObjects* gpu = nullptr;
    uint8_t* pixels = nullptr; // width x height x 4 (+16) bytes; null for targets and images
    uint8_t* source = nullptr; // encoded or raw image; null when none
    int32_t sourceLength = 0;
    D3DTexture* next = nullptr;
};

// Filled by the creation functions for their caller.
struct SImageInfo
{
    int32_t width, height;
    int32_t bitsPerPixel;
    int32_t zero;
    int32_t format;
};

D3DTexture* GR_D3D_CreateTexture(int width, int height, int mipLevels, uint32_t flags, int format);
D3DTexture* GR_D3D_CreateTextureFromPixels(const uint8_t* pixels, int width, int height, SImageInfo* info);
// "RAW ", PNG, "qoif" or "qoz2" bytes, by their tag (null for anything else, and for a raw
// image whose pixels are not all there). The bytes are not copied: they must live until the
// texture is freed, which frees them unless they lie in the data file or the built-in table.
D3DTexture* GR_D3D_CreateTextureFromImage(uint8_t* bytes, int length, SImageInfo* info, int format,
                                          bool scalable);
bool GR_D3D_UpdateTextureRegion(D3DTexture* texture, int x, int y, int width, int height);

// Mip mode: -1 as they are, 0 none, 1 with mip levels, 2 with them when the texture wants
// them. Pixels (with their size) are used instead of decoding the source image.
void GR_D3D_EnsureTextureObjects(D3DTexture* texture, bool resolve, int mipMode, const uint8_t* pixels,
                                 int width, int height);
void SetupD3DTexture(D3DTexture* texture, int mipMode, const uint8_t* pixels, int width, int height);
void GR_D3D_PrefetchTexture(D3DTexture* texture);
void GR_D3D_PrefetchTextureWithPixels(D3DTexture* texture, const uint8_t* pixels, int width, int height);
void GR_D3D_ReleaseTextureObjects(D3DTexture* texture);
void GR_D3D_FlushTexture(D3DTexture* texture);
void GR_D3D_FlushAllTextures(bool force);
// Raises "Cannot free this surface - call surface_reset_target before calling
// surface_free\n" (and frees nothing) for a colour target of any stack entry.
void GR_D3D_FreeTexture(D3DTexture* texture);
// The next mip level of 32-bit pixels: 2 x 2 averages, or pairs when a side is 1.
void GR_D3D_MakeMipLevel(const uint8_t* source, int width, int height, uint8_t* out, int* outWidth,
                         int* outHeight);

void GR_D3D_FreeInternalTextures();
void GR_D3D_RecreateInternalTextures();
void GR_D3D_RecreateScreenTarget();
D3DTexture* GR_D3D_GetScreenTarget();
D3DTexture* GR_D3D_GetNullTexture();

// min(what the device allows, 16384); 2048 without a device.
int GR_D3D_GetMaxTextureSize();
void GR_D3D_UpdateMaxTextureSize();
// Hooks of the texture built-ins. Preloading makes the GPU objects now; the priority has no
// meaning on this system.
void GR_D3D_PreloadTexture(D3DTexture* texture);
void GR_D3D_SetTexturePriority(D3DTexture* texture, int priority);

// Stages.
void GR_D3D_SetTexture(int stage, D3DTexture* texture);
void GR_D3D_BindTextureStage(int stage, D3DTexture* texture, bool forced);
void GR_D3D_UnbindAllTextures();
D3DTexture* GR_D3D_GetBoundTexture(int stage);
int GR_D3D_GetBindCount();

// Render targets.
bool GR_D3D_SetRenderTarget(int slot, D3DTexture* texture);
D3DTexture* GR_D3D_GetRenderTarget(int slot);
D3DTexture* GR_D3D_GetDepthTarget();
bool GR_D3D_PushRenderTarget();
bool GR_D3D_PopRenderTarget();
int GR_D3D_GetRenderTargetDepth();
void GR_D3D_ApplyRenderTargets();
