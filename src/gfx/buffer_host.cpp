// buffer_host.cpp: the buffer module's view of surfaces and vertex buffers. Pixels travel as
// RGBA rows, top row first, whatever the target's own orientation.
#include "gfx/buffer_host.h"

#include "gfx/render_target.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/vertex_buffer.h"
#include "platform/buffer.h"

namespace {

// Fills a table of functions through which the buffer module reaches surfaces and vertex buffers
// without depending on graphics code. Surface reads and writes turn the surface id into its device
// texture here and cover the whole surface, while a vertex buffer is handed over as a short
// description. A surface without a texture yields null.
D3DTexture* SurfaceTexture(int32_t surface)
{
    const int texture = Surface_GetTexture(surface);
    return texture >= 0 ? Texture_GetDeviceTexture(texture) : nullptr;
}

bool HostSurfaceExists(int32_t surface)
{
    return Surface_Exists(surface);
}

int32_t HostSurfaceWidth(int32_t surface)
{
    return Surface_GetWidth(surface);
}

int32_t HostSurfaceHeight(int32_t surface)
{
    return Surface_GetHeight(surface);
}

uint8_t* HostReadSurface(int32_t surface)
{
    return GR_D3D_ReadTextureRegion(SurfaceTexture(surface), 0, 0, Surface_GetWidth(surface),
                                    Surface_GetHeight(surface));
}

void HostWriteSurface(int32_t surface, const uint8_t* rgba)
{
    GR_D3D_WriteTextureRegion(rgba, SurfaceTexture(surface), 0, 0, Surface_GetWidth(surface),
                              Surface_GetHeight(surface));
}

// On an unknown id it returns false and leaves the output untouched, so the caller must test the
// result first.
bool HostFindVertexBuffer(int32_t id, SBufferVertexSource* out)
{
    const VertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return false;
    *out = {b->data, b->vertexCount, b->frozen, b->finishedFormat};
    return true;
}

// The entries are matched by position, so their order must follow the fields of
// SBufferGraphicsHost. The table is static because the buffer module is given its address.
const SBufferGraphicsHost kHost = {HostSurfaceExists, HostSurfaceWidth, HostSurfaceHeight,
                                   HostReadSurface,   HostWriteSurface, HostFindVertexBuffer};

} // namespace

void BufferHost_Install()
{
    Buffer_SetGraphicsHost(&kHost);
}
