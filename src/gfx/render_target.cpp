// render_target.cpp: viewport, target size, clears, surface copies and pixel transfers.
// All y coordinates count from the top of the target, for every kind of target.
#include "gfx/render_target.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/shader.h"
#include "gfx/texture_backend.h"
#include "gfx/textured_quad.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "os/os_gpu.h"
#include "platform/memory_manager.h"

#include <cstring>

namespace {

// Tracks the drawing rectangle and target size, and uses them to choose how to clear, copy and
// read back pixels. The viewport callers asked for and the rectangle last sent to the device are
// kept apart, so internal code can send another rectangle without changing what callers read back.
// The clear compares the sent rectangle with the target size and either clears directly or draws a
// quad. Work that depends on device state or texture contents flushes the vertex builder first, so
// that queued geometry is drawn under the old state. The drawn clear and the surface copy replace
// the matrices and restore them after their own flush.
struct STargetState
{
    // Stays at -1 until GR_D3D_SetViewport runs with a device present, so GR_D3D_GetViewport can
    // return four times -1 before that.
    int viewport[4] = {-1, -1, -1, -1};
    // The starting -1 matches no target origin, so a clear made before any rectangle was sent
    // takes the drawn path.
    int backEnd[4] = {-1, -1, -1, -1}; // as last sent to the device
    int targetWidth = 640, targetHeight = 480;
};

STargetState& S()
{
    static STargetState s;
    return s;
}

} // namespace

void GR_D3D_SetViewport(int x, int y, int width, int height)
{
    if (!GR_D3D_HasDevice()) return;
    // Vertices queued so far belong to the old viewport and have to be drawn before the rectangle
    // changes.
    VertexBuilder_Flush();
    STargetState& s = S();
    s.viewport[0] = x;
    s.viewport[1] = y;
    s.viewport[2] = width;
    s.viewport[3] = height;
    GR_D3D_SetViewportRect(x, y, width, height);
}

// Sends a rectangle as viewport and scissor together and records it as the sent one only; the
// caller's viewport in s.viewport stays as it was. It does not flush, so a caller with queued
// vertices must do that first.
void GR_D3D_SetViewportRect(int x, int y, int width, int height)
{
    STargetState& s = S();
    s.backEnd[0] = x;
    s.backEnd[1] = y;
    s.backEnd[2] = width;
    s.backEnd[3] = height;
    OsGpu_SetViewport(x, y, width, height);
    OsGpu_SetScissor(x, y, width, height);
}

void GR_D3D_GetViewport(int* x, int* y, int* width, int* height)
{
    const STargetState& s = S();
    *x = s.viewport[0];
    *y = s.viewport[1];
    *width = s.viewport[2];
    *height = s.viewport[3];
}

// Only records the size: nothing is limited to the back buffer and no viewport is sent. A later
// GR_D3D_SetTargetSize with the same size then returns early and leaves the viewport alone.
void GR_D3D_StoreTargetSize(int width, int height)
{
    S().targetWidth = width;
    S().targetHeight = height;
}

void GR_D3D_SetTargetSize(int width, int height)
{
    STargetState& s = S();
    // With a 1280 x 720 back buffer, a request for 1920 x 600 becomes 1280 x 600. The comparison
    // below uses the limited size, so repeating the oversized request changes nothing.
    if (width > GR_D3D_GetBackBufferWidth()) width = GR_D3D_GetBackBufferWidth();
    if (height > GR_D3D_GetBackBufferHeight()) height = GR_D3D_GetBackBufferHeight();
    if (width == s.targetWidth && height == s.targetHeight) return;
    s.targetWidth = width;
    s.targetHeight = height;
    // Without a device the viewport is skipped, but the size is kept and the view area is still
    // set.
    if (GR_D3D_HasDevice()) GR_D3D_SetViewport(0, 0, width, height);
    GR_D3D_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void GR_D3D_GetTargetSize(int* width, int* height)
{
    *width = S().targetWidth;
    *height = S().targetHeight;
}

namespace {

const Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The bound colour targets with their GPU objects; true when one had to be made now.
int CollectTargets(D3DTexture* views[kRenderTargetSlots], bool* madeObjects)
{
    // The list is packed: with slots 0 and 2 bound, views[0] and views[1] are filled and the count
    // is 2, so an index into views is not a slot number. madeObjects is only ever raised here, so
    // the caller must start it at false.
    int count = 0;
    for (int slot = 0; slot < kRenderTargetSlots; slot++) {
        D3DTexture* t = GR_D3D_GetRenderTarget(slot);
        if (t == nullptr) continue;
        if (t->gpu == nullptr) {
            GR_D3D_EnsureTextureObjects(t, false, -1, nullptr, 0, 0);
            *madeObjects = true;
        }
        // A texture that still has no GPU object after the attempt above is left out of the clear.
        if (t->gpu != nullptr) views[count++] = t;
    }
    return count;
}

// A smaller viewport: the clear is drawn, so it keeps to the viewport and the scissor.
void DrawClear(D3DTexture* const views[], int count, uint32_t colour, float depth, uint32_t flags)
{
    Matrix world, view, projection;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    // With all three matrices at identity, the corners at -1 and 1 span the whole viewport and the
    // clear depth passes through as z unchanged.
    GR_D3D_SetMatrixAndInvalidate(kMatrixView, kIdentity);
    GR_D3D_SetMatrixAndInvalidate(kMatrixProjection, kIdentity);
    GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, kIdentity);
    GR_D3D_SaveBackEndStates();
    SBackEndStates& c = g_D3DStateManager.m_cache;
    c.cullMode = 0;
    c.alphaTestEnable = false;
    c.blendEnable = false;
    // A clear of depth alone still draws the quad, but with every colour channel masked off. With
    // flags = 2 the mask is 0 and depth writing is on; with flags = 1 the mask is 15 and the depth
    // test is off.
    c.colourWriteMask = (flags & 1) != 0 ? 15 : 0;
    c.depthEnable = (flags & 2) != 0;
    c.depthFunc = 8;
    if ((flags & 2) != 0) c.depthWrite = true;
    // The cache fields were written directly, so they must be marked here or the next draw would
    // go out with the old states.
    g_D3DStateManager.m_dirty |= kD3DDirtyAllButMatricesAndLights;
    // Several targets are cleared one after another, each bound alone in slot 0, so the bindings
    // have to be pushed first. With one target or none, a single quad goes to whatever is bound.
    const bool pushed = count > 1 && GR_D3D_PushRenderTarget();
    const SShaderSelection shader = Shader_SetAside(); // the quad takes the clear colour as it is
    struct SVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    for (int i = 0; i < (count > 1 ? count : 1); i++) {
        if (pushed) {
            for (int slot = 1; slot < kRenderTargetSlots; slot++)
                GR_D3D_SetRenderTarget(slot, nullptr);
            GR_D3D_SetRenderTarget(0, views[i]);
        }
        // The vertex colour's bytes are red, green, blue, alpha: the clear colour as it is,
        // so a partial clear gives the same colour as a full one.
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        v[0] = {-1.0f, -1.0f, depth, colour};
        v[1] = {-1.0f, 1.0f, depth, colour};
        v[2] = {1.0f, -1.0f, depth, colour};
        v[3] = {1.0f, 1.0f, depth, colour};
        // Each quad must be drawn before the next pass binds another target.
        VertexBuilder_Flush();
    }
    if (pushed) GR_D3D_PopRenderTarget();
    // The matrices go back before Shader_PutBack, which uploads the current ones to the shader it
    // reinstates; in the other order the shader would receive the identity matrices.
    GR_D3D_SetMatrices(&world, &view, &projection);
    GR_D3D_RestoreBackEndStates();
    Shader_PutBack(shader);
}

} // namespace

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags)
{
    if (!GR_D3D_HasDevice() || (flags & 3) == 0) return;
    // Geometry queued before the clear has to reach the target first, or it would appear on top of
    // the cleared surface.
    VertexBuilder_Flush();
    D3DTexture* views[kRenderTargetSlots] = {};
    bool madeObjects = false;
    const int count = CollectTargets(views, &madeObjects);
    D3DTexture* depthOwner = GR_D3D_GetDepthTarget();
    if (depthOwner != nullptr && depthOwner->gpu == nullptr) {
        GR_D3D_EnsureTextureObjects(depthOwner, false, -1, nullptr, 0, 0);
        madeObjects = true;
    }
    // The targets were bound while some had no GPU object, so they are applied again now that the
    // objects have been made.
    if (madeObjects) GR_D3D_ApplyRenderTargets();
    const int width = count > 0 ? views[0]->width : GR_D3D_GetDeviceWidth();
    const int height = count > 0 ? views[0]->height : GR_D3D_GetDeviceHeight();
    const STargetState& s = S();
    // On a 640 x 480 target, a sent rectangle of 0, 0, 640, 480 clears directly, while 0, 0, 320,
    // 480 goes to DrawClear. The first collected target gives the size; with none, the device size
    // is used.
    if (s.backEnd[0] != 0 || s.backEnd[1] != 0 || s.backEnd[2] != width || s.backEnd[3] != height) {
        DrawClear(views, count, colour, depth, flags);
        return;
    }
    // Red is the low byte: 0xFF000080 gives about 0.5 red, no green or blue, and alpha 1.
    const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    const bool hasDepth =
        depthOwner != nullptr && depthOwner->gpu != nullptr && (depthOwner->flags & kTexHasDepth) != 0;
    OsGpu_Clear(rgba, (flags & 1) != 0, (flags & 2) != 0 && hasDepth, depth);
    // The clear opened the write masks; the next draw sends the cached ones again.
    g_D3DStateManager.m_dirty |= kD3DDirtyBlend | kD3DDirtyDepthStencil;
}

uint32_t GR_D3D_GetPixel(int x, int y)
{
    uint8_t* p = GR_D3D_ReadScreenPixels(x, y, 1, 1);
    if (p == nullptr) return 0;
    uint32_t word;
    std::memcpy(&word, p, 4);
    // The one-pixel buffer belongs to this function once it is returned, so it is freed here after
    // the copy.
    MemoryManager::Free(p);
    return word;
}

uint8_t* GR_D3D_ReadScreenPixels(int x, int y, int width, int height)
{
    VertexBuilder_Flush();
    return GR_D3D_ReadTextureRegion(GR_D3D_GetScreenTarget(), x, y, width, height);
}

namespace {

// The part of (x, y, width, height) inside a texture of size (w, h); false when empty.
bool Clip(int x, int y, int width, int height, int w, int h, int* x0, int* y0, int* cw, int* ch)
{
    *x0 = x > 0 ? x : 0;
    *y0 = y > 0 ? y : 0;
    // A negative origin shortens the size by the part cut off: x = -10 and width = 50 give x0 = 0
    // and 40 columns. At the far edge, x = 240 and width = 50 in a 256-wide texture leave 16. The
    // 64-bit sums keep large origins and sizes from wrapping.
    int64_t cx = x < 0 ? int64_t(width) + x : width, cy = y < 0 ? int64_t(height) + y : height;
    if (*x0 + cx > w) cx = w - *x0;
    if (*y0 + cy > h) cy = h - *y0;
    *cw = int(cx);
    *ch = int(cy);
    // A rectangle wholly outside gives a zero or negative size, such as 256 - 300 = -44. The
    // outputs are already written by then, so they are only usable when this returns true.
    return cx > 0 && cy > 0;
}

} // namespace

uint8_t* GR_D3D_ReadTextureRegion(D3DTexture* t, int x, int y, int width, int height)
{
    if (t == nullptr || !GR_D3D_HasDevice()) return nullptr;
    VertexBuilder_Flush();
    int x0, y0, cw, ch;
    if (!Clip(x, y, width, height, t->width, t->height, &x0, &y0, &cw, &ch)) return nullptr;
    // The limit is tested on the requested size and not on the clipped one, because the returned
    // buffer covers the whole request.
    if (int64_t(width) * height * 4 > 0x7FFFFFFF) return nullptr;
    GR_D3D_EnsureTextureObjects(t, true, -1, nullptr, 0, 0);
    if (t->gpu == nullptr) return nullptr;
    // The device fills a tightly packed buffer of the clipped part; it is temporary and freed on
    // both the failing and the normal path.
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(cw) * ch * 4, __FILE__, __LINE__, false));
    if (!OsGpu_ReadPixels(t->gpu->texture, x0, y0, cw, ch, copy)) {
        MemoryManager::Free(copy);
        return nullptr;
    }
    // The loop below writes only the clipped part, so the zeros promised outside the texture have
    // to come from this allocation.
    auto* out =
        static_cast<uint8_t*>(MemoryManager::Alloc(size_t(width) * height * 4, __FILE__, __LINE__, true));
    // Moves the clipped rows to their place in the request. With x = -10, y = -2 and width = 50,
    // the first row starts at pixel 2 * 50 + 10 = 110, byte 440.
    const int rowOffset = y < 0 ? -y : 0, columnOffset = x < 0 ? -x : 0;
    for (int i = 0; i < ch; i++)
        std::memcpy(out + (size_t(i + rowOffset) * width + columnOffset) * 4, copy + size_t(i) * cw * 4,
                    size_t(cw) * 4);
    MemoryManager::Free(copy);
    return out;
}

uint8_t* D3DTexture::ReadPixels(int x, int y, int w, int h)
{
    return GR_D3D_ReadTextureRegion(this, x, y, w, h);
}

void GR_D3D_WriteTextureRegion(const uint8_t* pixels, D3DTexture* t, int x, int y, int width, int height)
{
    if (t == nullptr || pixels == nullptr || !GR_D3D_HasDevice()) return;
    // Queued draws may sample this texture and must see its old contents.
    VertexBuilder_Flush();
    int x0, y0, cw, ch;
    if (!Clip(x, y, width, height, t->width, t->height, &x0, &y0, &cw, &ch)) return;
    GR_D3D_EnsureTextureObjects(t, true, -1, nullptr, 0, 0);
    if (t->gpu == nullptr) return;
    // Finds the first source pixel that lands inside the texture: x = -3, y = -2 and width = 16
    // skip 3 + 2 * 16 = 35 pixels. The full width is still passed as the row length, since the
    // source rows keep their original spacing.
    const size_t skip = size_t(x < 0 ? -x : 0) + size_t(y < 0 ? -y : 0) * width;
    OsGpu_UpdateTexture(t->gpu->texture, 0, x0, y0, cw, ch, pixels + skip * 4, width);
}

void GR_D3D_CopySurface(D3DTexture* destination, int x, int y, D3DTexture* source, int sourceX, int sourceY,
                        int width, int height)
{
    // Besides missing textures, this keeps the divisions by the source size below from dividing by
    // zero.
    if (destination == nullptr || source == nullptr || source->width <= 0 || source->height <= 0) return;
    VertexBuilder_Flush();
    Matrix world, view, projection;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    // One unit equals one destination pixel from here on, so x, y, width and height can be used
    // directly as vertex positions.
    GR_D3D_SetProjectionOrtho(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f);
    const float left = float(x), top = float(y), right = float(x + width), bottom = float(y + height);
    const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const float sw = float(source->width), sh = float(source->height);
    // Source pixels become fractions of the texture: sourceX = 64 in a 256-wide source gives 0.25.
    // The white vertex colour is the same at all four corners.
    Texture_EmitQuad(source, xs, ys, float(sourceX) / sw, float(sourceY) / sh, float(sourceX + width) / sw,
                     float(sourceY + height) / sh, white);
    // The quad must be drawn while the pixel projection is still set; the matrices are restored
    // only after this.
    VertexBuilder_Flush();
    GR_D3D_SetMatrix(kMatrixView, view);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    GR_D3D_SetMatrix(kMatrixWorld, world);
    const STargetState& s = S();
    // Sends the recorded rectangle again through the inner call, so the viewport reported to
    // callers is not altered.
    GR_D3D_SetViewportRect(s.backEnd[0], s.backEnd[1], s.backEnd[2], s.backEnd[3]);
}
