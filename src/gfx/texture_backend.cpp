// texture_backend.cpp: back-end textures over the GPU device, their lazy set-up with mip
// chains built on the CPU, the stage bindings and the render-target stack.
// Invariants: a texture's GPU objects exist exactly when `gpu` is set; a stage binding or a
// render-target stack entry never names a freed texture (freeing clears both); a stage
// never samples a texture that is a colour target or the depth owner of the top entry.
#include "gfx/texture_backend.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/image_png.h"
#include "gfx/image_qoif.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_group.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "platform/embedded_images.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "vm/vm_error.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns CPU-side image data into device textures on first use and tracks what is bound where.
// Creation stores raw pixels, an undecoded image or, for render targets, neither. Binding,
// prefetching or applying targets then calls GR_D3D_EnsureTextureObjects, which lets
// SetupD3DTexture decode, upload and build mip levels. Releasing device objects keeps the CPU
// data, so the next use can build them again. The texture list, the stage bindings and the target
// stack live in one SBackend, and each path that drops a texture's device objects must first take
// it off the stages.
struct STargetEntry
{
    D3DTexture* colour[kRenderTargetSlots] = {};
    D3DTexture* depth = nullptr; // the texture whose depth-stencil buffer is used
};

// The single shared state of the back-end, reached through B().
struct SBackend
{
    D3DTexture* all = nullptr; // every back-end texture, newest first
    // Bound to a stage that has no texture of its own, or whose texture could not be set up.
    D3DTexture* nullTexture = nullptr;
    D3DTexture* screenTarget = nullptr;
    // In force until GR_D3D_UpdateMaxTextureSize asks the device.
    int maxTextureSize = 2048;
    // What each stage holds as far as this code knows; an unforced bind of the same texture is
    // skipped on the strength of it, so a stale entry would suppress a needed bind.
    D3DTexture* stages[kTextureStageCount] = {};
    // Entry 0 is the base, hence one more entry than the number of pushes allowed.
    STargetEntry targets[kRenderTargetStackDepth + 1];
    int depth = 0;
    // Goes up for binds that reach the device, not for skipped or refused ones.
    int bindCount = 0;
};

SBackend& B()
{
    // Built at the first call, so a texture constructed early can still link itself into the list.
    static SBackend b;
    return b;
}

constexpr uint32_t kTagRaw = 0x20574152; // "RAW "
constexpr uint32_t kTagPng = 0x474E5089; // the PNG signature's first four bytes
// The tag is followed by the width at 4, the height at 8 and the pixel kind at 12, and the pixels
// start at 16.
constexpr int kRawHeader = 16;
constexpr int kNullTextureSize = 16;

// Assembles the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p)
{
    return int32_t(ReadU32(p));
}

// Leaves both outputs unset when it returns false, so callers must test the result before reading
// them.
bool FormatOf(int format, EOsGpuPixelFormat* out, int* bytes)
{
    switch (format) {
    case kTexFormatRGBA8:
        *out = EOsGpuPixelFormat::RGBA8;
        *bytes = 4;
        return true;
    case kTexFormatRGB565:
        *out = EOsGpuPixelFormat::RGB565;
        *bytes = 2;
        return true;
    case kTexFormatR16F:
    case kTexFormatSurface16F:
        *out = EOsGpuPixelFormat::R16F;
        *bytes = 2;
        return true;
    case kTexFormatR32F:
    case kTexFormatSurface32F:
        *out = EOsGpuPixelFormat::R32F;
        *bytes = 4;
        return true;
    default:
        return false; // block-compressed and unknown formats have no device format here
    }
}

bool IsRenderTarget(const D3DTexture* t)
{
    // Derived from the absence of CPU data, not from a flag. A texture created with size zero also
    // answers true, but its own size cannot pass set-up.
    return t->source == nullptr && t->pixels == nullptr;
}

// Pixels a set-up uploads, and who releases them.
struct SSourcePixels
{
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    enum EOwner
    {
        // The caller or the texture keeps these pixels; nothing is released.
        kBorrowed,
        // Held by the PNG loader and released with FreeLoadedPNG.
        kKeptPng,
        // A decoder's allocation, freed through the memory manager.
        kOwned
    } owner = kBorrowed;
};

// Pixels passed in win over the texture's own CPU pixels, and an encoded image is decoded only
// when neither applies. The result must go to ReleaseSource once the upload is over.
SSourcePixels SourcePixels(D3DTexture* t, const uint8_t* given, int width, int height)
{
    SSourcePixels s;
    if (given != nullptr) {
        s.pixels = given;
        s.width = width;
        s.height = height;
    } else if (t->source == nullptr) {
        s.pixels = t->pixels; // null for a render target
        s.width = t->width;
        s.height = t->height;
    } else if (t->sourceLength >= 4) {
        const uint32_t tag = ReadU32(t->source);
        if (tag == kTagRaw) {
            // Points into the image itself. GR_D3D_CreateTextureFromImage has already checked that
            // the announced pixels fit in the length.
            s.pixels = t->source + kRawHeader;
            s.width = ReadI32(t->source + 4);
            s.height = ReadI32(t->source + 8);
        } else if (tag == kTagPng) {
            s.pixels =
                LoadPNG(t->source, t->sourceLength, &s.width, &s.height, (t->flags & kTexNotScalable) == 0);
            s.owner = SSourcePixels::kKeptPng;
        } else if (tag == kQoifTag || tag == kQoz2Tag) {
            s.pixels = QOIF_Decode(t->source, t->sourceLength, &s.width, &s.height);
            s.owner = SSourcePixels::kOwned;
        }
    }
    // A failed decode falls back to the recorded size, so set-up can still make a cleared texture
    // of that size.
    if (s.pixels == nullptr) {
        s.width = t->width;
        s.height = t->height;
    }
    return s;
}

void ReleaseSource(SSourcePixels& s)
{
    // The PNG loader is told to let go even when decoding returned null.
    if (s.owner == SSourcePixels::kKeptPng)
        FreeLoadedPNG();
    else if (s.owner == SSourcePixels::kOwned && s.pixels != nullptr)
        MemoryManager::Free(const_cast<uint8_t*>(s.pixels));
    // Cleared so that a second call does not free the decoder's block again.
    s.pixels = nullptr;
}

int MipLevelCount(const D3DTexture* t, int mipMode, bool possible, int width, int height)
{
    // Mode 1 asks for mip levels, mode 2 leaves it to the texture's flag, and other modes give a
    // single level.
    if (!possible || !(mipMode == 1 || (mipMode == 2 && (t->flags & kTexMipsWanted) != 0))) return 1;
    int levels = 1;
    // Halves the longer side down to 1: 256 x 64 takes eight halvings and gives 9 levels. The
    // shorter side simply stays at 1 once it gets there.
    for (int side = width > height ? width : height; side > 1; side /= 2)
        levels++;
    // `mipLevels` counts extra levels, so 3 allows 4 in total. The comparison is 64-bit because
    // the sum could overflow an int.
    if (t->mipLevels > 0 && int64_t(levels) > int64_t(t->mipLevels) + 1) levels = t->mipLevels + 1;
    return levels;
}

// Uploads levels 1 .. levels - 1, each made from the one before.
void UploadMipChain(OsGpuHandle texture, const uint8_t* level0, int width, int height, int levels)
{
    // Level 1 is the largest one produced, so buffers of its size hold the later ones too. For 8 x
    // 4 it is 4 x 2, or 32 bytes.
    const size_t half = size_t(width > 1 ? width / 2 : 1) * (height > 1 ? height / 2 : 1) * 4;
    std::vector<uint8_t> ping(half), pong(half);
    const uint8_t* previous = level0;
    uint8_t* out = ping.data();
    for (int level = 1; level < levels; level++) {
        int w, h;
        GR_D3D_MakeMipLevel(previous, width, height, out, &w, &h);
        OsGpu_UpdateTexture(texture, level, 0, 0, w, h, out, 0);
        previous = out;
        // The level just written is the next source, so the following one must go into the other
        // buffer.
        out = out == ping.data() ? pong.data() : ping.data();
        width = w;
        height = h;
    }
}

bool BoundAsTarget(const STargetEntry& e, const D3DTexture* t)
{
    for (const D3DTexture* c : e.colour)
        if (c == t) return true;
    return false;
}

void RemoveFromTargets(const D3DTexture* t)
{
    // Covers the whole array, including entries above the current depth.
    for (STargetEntry& e : B().targets) {
        for (D3DTexture*& c : e.colour)
            if (c == t) c = nullptr;
        if (e.depth == t) e.depth = nullptr;
    }
}

void UnbindFromStages(const D3DTexture* t, bool forced)
{
    for (int stage = 0; stage < kTextureStageCount; stage++) {
        if (B().stages[stage] != t) continue;
        B().stages[stage] = nullptr;
        // The state manager keeps its own record of the stage; it is cleared only if it still
        // names this texture.
        if (g_RenderStateManager.GetTexture(stage) == t) g_RenderStateManager.SetTexture(stage, nullptr);
        // `forced` gets past the equality test in GR_D3D_BindTextureStage, which the entry just
        // set to null would otherwise satisfy.
        GR_D3D_BindTextureStage(stage, nullptr, forced);
    }
}

// Image bytes inside the game file or the embedded images are not the texture's to free.
bool InsideLoadedImages(const void* p)
{
    return GameFile_ContainsPtr(p, 1) || EmbeddedImage_Contains(p);
}

void BindNullTexture(int stage)
{
    D3DTexture* null = B().nullTexture;
    // Its device objects are made at the first bind that needs them, with mip mode 0.
    if (null != nullptr && null->gpu == nullptr) GR_D3D_EnsureTextureObjects(null, true, 0, nullptr, 0, 0);
    OsGpu_BindTexture(stage, null != nullptr && null->gpu != nullptr ? null->gpu->texture : 0);
}

D3DTexture* MakeScreenTarget()
{
    // At least 1 by 1, because GR_D3D_CreateTexture makes an empty texture for a size of zero.
    const int w = GR_D3D_GetDeviceWidth() > 0 ? GR_D3D_GetDeviceWidth() : 1;
    const int h = GR_D3D_GetDeviceHeight() > 0 ? GR_D3D_GetDeviceHeight() : 1;
    D3DTexture* t = GR_D3D_CreateTexture(w, h, 0, kTexCreateRenderTarget | kTexCreateDepth | kTexCreateKept,
                                         kTexFormatRGBA8);
    GR_D3D_EnsureTextureObjects(t, false, -1, nullptr, 0, 0);
    return t;
}

} // namespace

D3DTexture::D3DTexture(int w, int h, int f) : format(f), width(w), height(h)
{
    // Linked at the head, which keeps the list newest first.
    next = B().all;
    B().all = this;
}

D3DTexture::~D3DTexture()
{
    // Walks the links rather than the nodes, so removing the first texture needs no special case.
    for (D3DTexture** link = &B().all; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

// Copies the top left part that fits and leaves the rest, apart from a one-pixel border. Empty
// sizes or a null source count as success with nothing done; false means there is no CPU buffer to
// write to.
bool D3DTexture::UploadPixels(int sourceWidth, int sourceHeight, const uint8_t* source)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || source == nullptr) return true;
    const int w = sourceWidth < width ? sourceWidth : width;
    const int h = sourceHeight < height ? sourceHeight : height;
    if (format == kTexFormatRGB565) {
        if (gpu != nullptr) OsGpu_UpdateTexture(gpu->texture, 0, 0, 0, w, h, source, sourceWidth);
        return true;
    }
    if (pixels == nullptr) return false;
    for (int y = 0; y < h; y++) {
        uint8_t* row = pixels + size_t(y) * width * 4;
        std::memcpy(row, source + size_t(y) * sourceWidth * 4, size_t(w) * 4);
        // Repeats the last pixel once to the right, so filtering at the image's edge blends with
        // the same colour. A source 3 wide in a texture 4 wide copies column 2 into column 3.
        if (w < width) std::memcpy(row + size_t(w) * 4, row + size_t(w - 1) * 4, 4);
    }
    if (h < height) {
        uint8_t* below = pixels + size_t(h) * width * 4;
        // The last row is repeated below in the same way, with the extra corner pixel when the row
        // was extended.
        std::memcpy(below, below - size_t(width) * 4, size_t(w < width ? w + 1 : w) * 4);
    }
    if (gpu == nullptr) return true;
    if ((gpu->flags & kGpuHasMips) != 0)
        GR_D3D_ReleaseTextureObjects(this); // the next use builds the chain from the new pixels
    else
        OsGpu_UpdateTexture(gpu->texture, 0, 0, 0, width, height, pixels, 0);
    return true;
}

// Never returns null: a non-positive size gives an empty 0 x 0 texture, and callers read the
// result's size without a check.
D3DTexture* GR_D3D_CreateTexture(int width, int height, int mipLevels, uint32_t flags, int format)
{
    if (width <= 0 || height <= 0) return new D3DTexture(0, 0, format);
    const bool target = (flags & kTexCreateRenderTarget) != 0;
    // Only ordinary textures are cut to the device limit. With a limit of 4096, a request for 5000
    // x 300 becomes 4096 x 300.
    if (!target) {
        const int max = GR_D3D_GetMaxTextureSize();
        width = width < max ? width : max;
        height = height < max ? height : max;
    }
    auto* t = new D3DTexture(width, height, format);
    t->mipLevels = target ? 0 : mipLevels;
    // Render targets are left without a buffer, and that is how IsRenderTarget recognises them
    // later.
    if (!target)
        t->pixels = static_cast<uint8_t*>(
            MemoryManager::Alloc(size_t(width) * height * 4 + 16, __FILE__, __LINE__, false));
    if (target && (flags & kTexCreateDepth) != 0) t->flags |= kTexHasDepth;
    if ((flags & kTexCreateMipsWanted) != 0) t->flags |= kTexMipsWanted;
    if ((flags & kTexCreateKept) != 0) t->flags |= kTexKept;
    return t;
}

D3DTexture* GR_D3D_CreateTextureFromPixels(const uint8_t* pixels, int width, int height, SImageInfo* info)
{
    const int max = GR_D3D_GetMaxTextureSize();
    // Reports the size after the limit, matching what GR_D3D_CreateTexture will make.
    if (info != nullptr)
        *info = {width < max ? width : max, height < max ? height : max, 32, 0, kTexFormatRGBA8};
    D3DTexture* t = GR_D3D_CreateTexture(width, height, 0, 0, kTexFormatRGBA8);
    t->UploadPixels(width, height, pixels);
    return t;
}

// Reads only the header; decoding waits for set-up. On success the texture keeps `bytes` and
// GR_D3D_FreeTexture frees it unless it lies inside the loaded images. On a null return the caller
// still owns it.
D3DTexture* GR_D3D_CreateTextureFromImage(uint8_t* bytes, int length, SImageInfo* info, int, bool scalable)
{
    if (bytes == nullptr || length < 4) return nullptr;
    const uint32_t tag = ReadU32(bytes);
    D3DTexture* t = nullptr;
    if (tag == kTagRaw) {
        if (length < kRawHeader) return nullptr;
        const int32_t w = ReadI32(bytes + 4), h = ReadI32(bytes + 8);
        // Kind 1 means 2 bytes per pixel and other values mean 4. A 64 x 64 image of the wide kind
        // needs 16384 bytes after the 16-byte header, so a shorter length than 16400 is refused.
        const bool wide = ReadI32(bytes + 12) != 1;
        // Every pixel the header announces must be there.
        if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * (wide ? 4 : 2) > uint64_t(length - kRawHeader))
            return nullptr;
        t = new D3DTexture(w, h, wide ? kTexFormatRGBA8 : kTexFormatRGB565);
    } else if (tag == kTagPng || tag == kQoifTag || tag == kQoz2Tag) {
        // Starts at 1 x 1 and keeps that size if the header yields none; the texture is returned
        // even then.
        t = new D3DTexture(1, 1, kTexFormatRGBA8);
        if (!scalable) t->flags |= kTexNotScalable;
        int w = 0, h = 0;
        if (tag == kTagPng)
            PNG_GetSize(bytes, length, &w, &h);
        else if (length >= 8)
            QOIF_GetSize(bytes, &w, &h);
        if (w > 0 && h > 0) {
            t->width = w;
            t->height = h;
        } else {
            g_DebugConsole->Output("an error occured\n");
        }
    } else {
        return nullptr;
    }
    t->source = bytes;
    t->sourceLength = length;
    if (info != nullptr) *info = {t->width, t->height, t->format == kTexFormatRGBA8 ? 32 : 16, 0, t->format};
    return t;
}

bool GR_D3D_UpdateTextureRegion(D3DTexture* t, int x, int y, int width, int height)
{
    if (t == nullptr || t->pixels == nullptr) return false;
    // Nothing to send yet: set-up will upload the whole CPU buffer.
    if (t->gpu == nullptr) return true;
    // Clips the rectangle to the texture. With x = -5 and a width of 20, columns 0 to 14 remain.
    const int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    const int x1 = x + width < t->width ? x + width : t->width;
    const int y1 = y + height < t->height ? y + height : t->height;
    // A rectangle entirely outside is a success with nothing to do.
    if (x1 <= x0 || y1 <= y0) return true;
    OsGpu_UpdateTexture(t->gpu->texture, 0, x0, y0, x1 - x0, y1 - y0,
                        t->pixels + (size_t(y0) * t->width + x0) * 4, t->width);
    return true;
}

// Keeps existing device objects unless their mip levels disagree with the mode, in which case they
// are released and built again. Mode 0 wants none, 1 wants them, 2 follows the texture's flag, and
// -1, used for render targets, accepts whatever is there.
void GR_D3D_EnsureTextureObjects(D3DTexture* t, bool, int mipMode, const uint8_t* pixels, int width,
                                 int height)
{
    if (t == nullptr) return;
    if (t->gpu != nullptr) {
        const uint32_t f = t->gpu->flags;
        const bool possible = (f & kGpuMipsPossible) != 0, has = (f & kGpuHasMips) != 0;
        // Textures that can have no mip levels keep what they have whatever the mode asks.
        const bool misfit = (mipMode == 1 && possible && !has) ||
                            (mipMode == 2 && possible && has != ((t->flags & kTexMipsWanted) != 0)) ||
                            (mipMode == 0 && has);
        if (!misfit) return;
        GR_D3D_ReleaseTextureObjects(t);
    }
    SetupD3DTexture(t, mipMode, pixels, width, height);
}

// Builds the device objects of a texture that has none. `gpu` is set only after everything
// succeeded, so a failure leaves the texture without objects and marked as failed. Each exit after
// the pixels are fetched must release them.
void SetupD3DTexture(D3DTexture* t, int mipMode, const uint8_t* given, int givenWidth, int givenHeight)
{
    // Drawing binds a texture again every frame: one whose device objects cannot be made is
    // reported once and then treated as missing, never with a message box per bind.
    if (!GR_D3D_HasDevice() || (t->flags & kTexSetupFailed) != 0) return;
    SSourcePixels s = SourcePixels(t, given, givenWidth, givenHeight);
    const int max = GR_D3D_GetMaxTextureSize();
    // Tests the size of the pixels actually found, which for a decoded image need not be the
    // recorded one.
    if (s.width > max || s.height > max) {
        g_DebugConsole->Output(
            "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
            "maximum allowable dimension (%d)\n",
            t->width, t->height, max);
        t->flags |= kTexSetupFailed;
        ReleaseSource(s);
        return;
    }
    EOsGpuPixelFormat format;
    int bytes;
    if (s.width <= 0 || s.height <= 0 || !FormatOf(t->format, &format, &bytes)) {
        GR_D3D_LogResult(int32_t(0x80070057), "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        t->flags |= kTexSetupFailed;
        ReleaseSource(s);
        return;
    }
    const bool target = IsRenderTarget(t);
    // Formats of 2 bytes per pixel are left out because GR_D3D_MakeMipLevel steps through 4 bytes
    // per pixel.
    const bool possible = (t->format == kTexFormatRGBA8 || t->format == kTexFormatR32F) && !target;
    const bool wanted = mipMode == 1 || (mipMode == 2 && (t->flags & kTexMipsWanted) != 0);
    auto* gpu = new D3DTextureObjects;
    gpu->desc.width = s.width;
    gpu->desc.height = s.height;
    gpu->desc.levels = MipLevelCount(t, mipMode, possible, s.width, s.height);
    gpu->desc.format = format;
    gpu->desc.renderTarget = target;
    gpu->desc.depthStencil = target && (t->flags & kTexHasDepth) != 0;
    // The mip flag records what was asked for, even if the count came out as 1. A 1 x 1 texture
    // would otherwise look like a misfit at each bind and be rebuilt.
    gpu->flags = (possible ? kGpuMipsPossible : 0) | (possible && wanted ? kGpuHasMips : 0);
    // Nothing to upload and no target: the texture starts cleared, not undefined.
    std::vector<uint8_t> zeros;
    // `zeros` is declared outside the branch because level0 may point into it until the mip chain
    // is uploaded.
    const uint8_t* level0 = s.pixels;
    if (level0 == nullptr && !target) {
        zeros.assign(size_t(s.width) * s.height * bytes, 0);
        level0 = zeros.data();
    }
    gpu->texture = OsGpu_CreateTexture(gpu->desc, level0);
    if (gpu->texture == 0 && target && format != EOsGpuPixelFormat::RGBA8) {
        // A context that cannot draw into single-channel float targets gets RGBA8 ones.
        g_DebugConsole->Output("Float render targets are not available here; using RGBA8\n");
        // Stored on the texture, so a later set-up goes straight to RGBA8 instead of failing
        // first.
        t->format = kTexFormatRGBA8;
        gpu->desc.format = EOsGpuPixelFormat::RGBA8;
        gpu->texture = OsGpu_CreateTexture(gpu->desc, level0);
    }
    if (gpu->texture == 0) {
        g_DebugConsole->Output("%s\n", OsGpu_LastError());
        GR_D3D_LogResult(int32_t(0x8007000E), "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        t->flags |= kTexSetupFailed;
        delete gpu;
        ReleaseSource(s);
        return;
    }
    // Must run before the source is released, since level 1 is computed from it.
    if (gpu->desc.levels > 1 && level0 != nullptr && bytes == 4)
        UploadMipChain(gpu->texture, level0, s.width, s.height, gpu->desc.levels);
    t->gpu = gpu;
    ReleaseSource(s);
    // The flag pairs this report with the one in GR_D3D_ReleaseTextureObjects, so each build is
    // logged once and matched by one flush.
    if ((t->flags & kTexGpuReady) == 0) {
        t->flags |= kTexGpuReady;
        if (g_TextureDebugLevel != 0) TextureGroup_LogUnpack(t);
        TextureGroup_UpdateStatusForTexture(t->textureId);
    }
}

// Averages blocks of 2 x 2 pixels, channel by channel. An odd last row or column is dropped: 5 x 3
// becomes 2 x 1, made from columns 0 to 3 of rows 0 and 1. The source must be larger than 1 x 1,
// as two neighbours are read; UploadMipChain ends once that size is reached.
void GR_D3D_MakeMipLevel(const uint8_t* source, int width, int height, uint8_t* out, int* outWidth,
                         int* outHeight)
{
    const int w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t* o = out + (size_t(y) * w + x) * 4;
            // With a width or height of 1 there is no second row or column to read, so only pairs
            // are averaged. Pixels lie next to each other in memory in both cases.
            if (width == 1 || height == 1) {
                // One row or column: the two neighbours along the other axis.
                const size_t a = width == 1 ? size_t(2 * y) : size_t(2 * x);
                const uint8_t* p = source + a * 4;
                const uint8_t* q = p + 4;
                for (int c = 0; c < 4; c++)
                    o[c] = uint8_t((p[c] + q[c]) / 2);
                continue;
            }
            const uint8_t* p = source + (size_t(2 * y) * width + 2 * x) * 4;
            const uint8_t* q = p + size_t(width) * 4;
            for (int c = 0; c < 4; c++)
                o[c] = uint8_t((p[c] + p[4 + c] + q[c] + q[4 + c]) / 4);
        }
    }
    *outWidth = w;
    *outHeight = h;
}

void GR_D3D_PrefetchTexture(D3DTexture* t)
{
    // Uses stage 0's mip setting. If the texture is later bound to a stage with a conflicting one,
    // its objects are built again.
    GR_D3D_EnsureTextureObjects(t, true, int(g_RenderStateManager.GetDeviceSamplerState(0, kSsMipEnable)),
                                nullptr, 0, 0);
}

void GR_D3D_PrefetchTextureWithPixels(D3DTexture* t, const uint8_t* pixels, int width, int height)
{
    // The pixels are used only if set-up runs; objects that already suit the mode stay as they
    // are.
    GR_D3D_EnsureTextureObjects(t, true, int(g_RenderStateManager.GetDeviceSamplerState(0, kSsMipEnable)),
                                pixels, width, height);
}

// Drops the device side only. CPU pixels or the encoded image remain for the next set-up, while a
// render target loses its contents.
void GR_D3D_ReleaseTextureObjects(D3DTexture* t)
{
    if (t == nullptr || t->gpu == nullptr) return;
    if ((t->flags & kTexGpuReady) != 0) {
        t->flags &= ~kTexGpuReady;
        if (g_TextureDebugLevel != 0) TextureGroup_LogFlush(t);
        TextureGroup_UpdateStatusForTexture(t->textureId);
    }
    D3DTextureObjects* gpu = t->gpu;
    // Detached before unbinding, so code reached from there cannot pick up a handle that is about
    // to be released.
    t->gpu = nullptr;
    // A stage left holding a texture without objects would skip its next bind.
    UnbindFromStages(t, true);
    // Released only after the stages have let go of it.
    OsGpu_ReleaseTexture(gpu->texture);
    delete gpu;
}

// Unlike GR_D3D_FreeTexture this keeps the texture object, but its entries in the target stack are
// cleared and do not come back by themselves.
void GR_D3D_FlushTexture(D3DTexture* t)
{
    if (t == nullptr) return;
    VertexBuilder_ForgetTexture(t);
    RemoveFromTargets(t);
    GR_D3D_ReleaseTextureObjects(t);
}

void GR_D3D_FlushAllTextures(bool force)
{
    // Flushing does not unlink a texture, so the walk can go on through `next`. Kept textures such
    // as the screen target are passed over unless forced.
    for (D3DTexture* t = B().all; t != nullptr; t = t->next)
        if (force || (t->flags & kTexKept) == 0) GR_D3D_FlushTexture(t);
}

void GR_D3D_FreeTexture(D3DTexture* t)
{
    if (t == nullptr) return;
    SBackend& b = B();
    // The state manager and the vertex builder must drop the pointer before the object goes away.
    g_RenderStateManager.RemoveTexture(t);
    VertexBuilder_ForgetTexture(t);
    // The screen target is exempt because it is replaced while stack entries may still name it.
    if (t != b.screenTarget) {
        for (int d = 0; d <= b.depth; d++)
            if (BoundAsTarget(b.targets[d], t))
                KVError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
    }
    RemoveFromTargets(t);
    UnbindFromStages(t, false);
    GR_D3D_ReleaseTextureObjects(t);
    // Image bytes inside the game file or the embedded images belong to those and outlive the
    // texture.
    if (t->source != nullptr && !InsideLoadedImages(t->source)) MemoryManager::Free(t->source);
    if (t->pixels != nullptr) MemoryManager::Free(t->pixels);
    // The destructor takes the texture off the list.
    delete t;
}

void GR_D3D_FreeInternalTextures()
{
    SBackend& b = B();
    // Either pointer may be null, for instance before the first creation. Both are cleared only
    // afterwards, because the free compares against `screenTarget`.
    GR_D3D_FreeTexture(b.nullTexture);
    GR_D3D_FreeTexture(b.screenTarget);
    b.nullTexture = b.screenTarget = nullptr;
    // The stack returns to its base entry, dropping any pushes still open.
    b.depth = 0;
}

void GR_D3D_RecreateInternalTextures()
{
    GR_D3D_FreeInternalTextures();
    SBackend& b = B();
    // All bytes are 0xFF, so a stage without a texture samples opaque white.
    std::vector<uint8_t> white(size_t(kNullTextureSize) * kNullTextureSize * 4, 0xFF);
    b.nullTexture = GR_D3D_CreateTexture(kNullTextureSize, kNullTextureSize, 0, 0, kTexFormatRGBA8);
    // Fills the CPU copy only; the device object follows at the first BindNullTexture.
    b.nullTexture->UploadPixels(kNullTextureSize, kNullTextureSize, white.data());
    b.screenTarget = MakeScreenTarget();
}

void GR_D3D_RecreateScreenTarget()
{
    SBackend& b = B();
    D3DTexture* old = b.screenTarget;
    // Entries that drew into the old target draw into the new one.
    bool colour[kRenderTargetStackDepth + 1] = {}, depth[kRenderTargetStackDepth + 1] = {};
    // Remembered before the free, which wipes the old target from the entries. Only colour slot 0
    // and the depth are restored.
    for (int d = 0; d <= kRenderTargetStackDepth; d++) {
        colour[d] = old != nullptr && b.targets[d].colour[0] == old;
        depth[d] = old != nullptr && b.targets[d].depth == old;
    }
    GR_D3D_FreeTexture(old);
    b.screenTarget = MakeScreenTarget();
    for (int d = 0; d <= kRenderTargetStackDepth; d++) {
        if (colour[d]) b.targets[d].colour[0] = b.screenTarget;
        if (depth[d]) b.targets[d].depth = b.screenTarget;
    }
    // Lower entries need no bind now; they are applied when a pop brings them to the top.
    if (colour[b.depth] || depth[b.depth]) GR_D3D_ApplyRenderTargets();
}

D3DTexture* GR_D3D_GetScreenTarget()
{
    return B().screenTarget;
}

D3DTexture* GR_D3D_GetNullTexture()
{
    return B().nullTexture;
}

int GR_D3D_GetMaxTextureSize()
{
    return B().maxTextureSize;
}

void GR_D3D_UpdateMaxTextureSize()
{
    const int device = OsGpu_GetMaxTextureSize();
    // A device answer of zero or less means 2048; otherwise the smaller of the device's limit and
    // the engine's own applies.
    B().maxTextureSize = device <= 0 ? 2048 : (device < kMaxTextureDimension ? device : kMaxTextureDimension);
}

void GR_D3D_PreloadTexture(D3DTexture* t)
{
    GR_D3D_PrefetchTexture(t);
}

// Accepts the call and ignores the priority.
void GR_D3D_SetTexturePriority(D3DTexture*, int)
{
}

void GR_D3D_SetTexture(int stage, D3DTexture* texture)
{
    // Recorded first, so the state manager remembers the texture even if the bind below is skipped
    // or refused.
    g_RenderStateManager.SetTexture(stage, texture);
    GR_D3D_BindTextureStage(stage, texture, false);
}

// Puts a texture on a stage and makes its device objects if needed. `forced` skips both the
// already-bound test and the render-target test. Without a device nothing is bound and the stage
// entry is left as it was.
void GR_D3D_BindTextureStage(int stage, D3DTexture* texture, bool forced)
{
    SBackend& b = B();
    if (unsigned(stage) >= kTextureStageCount) return;
    if (!forced) {
        if (b.stages[stage] == texture) return;
        // Checked only while a target has been pushed. A refusal leaves the stage's earlier
        // binding in place.
        if (texture != nullptr && b.depth > 0) {
            const STargetEntry& top = b.targets[b.depth];
            if (top.depth == texture) {
                g_DebugConsole->Output(
                    "Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            if (BoundAsTarget(top, texture)) {
                g_DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                return;
            }
        }
    }
    if (!GR_D3D_HasDevice()) return;
    if (texture == nullptr) {
        b.stages[stage] = nullptr;
        BindNullTexture(stage);
        b.bindCount++;
        return;
    }
    // A stage's sampler is only built while a texture uses it.
    if (b.stages[stage] == nullptr) g_D3DStateManager.m_dirty |= kD3DDirtySampler0 << stage;
    b.stages[stage] = texture;
    GR_D3D_EnsureTextureObjects(
        texture, true, int(g_RenderStateManager.GetDeviceSamplerState(stage, kSsMipEnable)), nullptr, 0, 0);
    if (texture->gpu != nullptr) {
        OsGpu_BindTexture(stage, texture->gpu->texture);
    } else {
        // Set-up failed, so the entry must not claim the texture, or the next attempt would be
        // skipped as already bound.
        b.stages[stage] = nullptr;
        BindNullTexture(stage);
    }
    b.bindCount++;
}

void GR_D3D_UnbindAllTextures()
{
    if (!GR_D3D_HasDevice()) return;
    for (int stage = 0; stage < kTextureStageCount; stage++) {
        // Clears only this table; the state manager's record of the stages is left as it is.
        B().stages[stage] = nullptr;
        BindNullTexture(stage);
        B().bindCount++;
    }
}

D3DTexture* GR_D3D_GetBoundTexture(int stage)
{
    return unsigned(stage) < kTextureStageCount ? B().stages[stage] : nullptr;
}

int GR_D3D_GetBindCount()
{
    return B().bindCount;
}

bool GR_D3D_SetRenderTarget(int slot, D3DTexture* texture)
{
    // Pending vertices must reach the old target before it changes.
    VertexBuilder_Flush();
    if (unsigned(slot) >= kRenderTargetSlots) return false;
    STargetEntry& top = B().targets[B().depth];
    top.colour[slot] = texture;
    // Colour slot 0 brings its own depth buffer, while the other slots leave the depth as it is.
    if (slot == 0) top.depth = texture;
    GR_D3D_ApplyRenderTargets();
    return true;
}

D3DTexture* GR_D3D_GetRenderTarget(int slot)
{
    return unsigned(slot) < kRenderTargetSlots ? B().targets[B().depth].colour[slot] : nullptr;
}

D3DTexture* GR_D3D_GetDepthTarget()
{
    return B().targets[B().depth].depth;
}

// Copies the top entry, so the device needs no new bind until a target is changed. Returns false,
// changing nothing, when the stack is full.
bool GR_D3D_PushRenderTarget()
{
    SBackend& b = B();
    if (b.depth >= kRenderTargetStackDepth) return false;
    b.depth++;
    b.targets[b.depth] = b.targets[b.depth - 1];
    return true;
}

bool GR_D3D_PopRenderTarget()
{
    VertexBuilder_Flush();
    // At the base there is nothing to pop; its targets are simply applied again and the result is
    // still true.
    if (B().depth > 0) B().depth--;
    GR_D3D_ApplyRenderTargets();
    return true;
}

int GR_D3D_GetRenderTargetDepth()
{
    return B().depth;
}

// Makes the device match the top entry, creating missing objects on the way. An empty slot, or a
// texture whose set-up failed, is passed on as handle 0.
void GR_D3D_ApplyRenderTargets()
{
    if (!GR_D3D_HasDevice()) return;
    const STargetEntry& top = B().targets[B().depth];
    OsGpuHandle colour[kRenderTargetSlots] = {};
    for (int slot = 0; slot < kRenderTargetSlots; slot++) {
        D3DTexture* t = top.colour[slot];
        if (t == nullptr) continue;
        if (t->gpu == nullptr) GR_D3D_EnsureTextureObjects(t, false, -1, nullptr, 0, 0);
        if (t->gpu != nullptr) colour[slot] = t->gpu->texture;
        // A texture cannot be drawn into and sampled at once.
        UnbindFromStages(t, true);
    }
    OsGpuHandle depth = 0;
    if (top.depth != nullptr) {
        // The depth owner is handled apart from the colour slots because it may be a texture that
        // is in none of them.
        if (top.depth->gpu == nullptr) GR_D3D_EnsureTextureObjects(top.depth, false, -1, nullptr, 0, 0);
        if (top.depth->gpu != nullptr) depth = top.depth->gpu->texture;
    }
    OsGpu_BindRenderTargets(colour, depth);
}
