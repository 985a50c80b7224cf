// draw_lifecycle.cpp: seams; see draw_lifecycle.h.
#include "draw/draw_lifecycle.h"

#include "gfx/graphics_device.h"
#include "gfx/texture_builtins.h"

bool g_CornerIdEnabled = false;

void Sprite_Init()
{
}

bool SPRT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Background_Clear()
{
}

bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Font_Init()
{
}

bool FONT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Particle_LoadShapes()
{
}

void CameraManager_FreeAll()
{
}

void CameraManager_CreateDefaultCamera()
{
}

void Background_InitTextures()
{
}

void Sprite_InitTextures()
{
}

void GR_Draw_InitCircleTable()
{
}

void Particle_Init()
{
}

void Camera_RegisterBuiltins()
{
}

void Particle_CreateDefaultShapes()
{
}

void Graphics_RegisterBuiltins()
{
    TextureBuiltins_Register();
}

void Particle_RegisterBuiltins()
{
}

void Particle_FreeAll()
{
}

void Sprite_FreeAll()
{
}

void Background_FreeAll()
{
}

void Font_FreeAll()
{
}

void DrawRoom()
{
}

float GR_Draw_GetAlpha()
{
    return 1.0f;
}

void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4])
{
    const float scaled = alpha * 255.0f;
    const uint32_t a = scaled >= 255.0f ? 255u : (scaled > 0.0f ? uint32_t(scaled) : 0u); // NaN: 0
    const uint32_t packed = a << 24 | (colour & 0xFFFFFF);
    for (uint32_t corner = 0; corner < 4; corner++) {
        out[corner] = packed;
        if (g_CornerIdEnabled) {
            // Corners 1 and 3 set bit 0 (red), corners 2 and 3 bit 16 (blue).
            out[corner] &= ~0x10001u;
            out[corner] |= ((corner == 1 || corner == 3) ? 0x1u : 0u) | (corner >= 2 ? 0x10000u : 0u);
        }
    }
}

int Sprite_GetFirstFrameTextureId(int sprite)
{
    return -1;
}

int Sprite_GetAtlasPageCount(int sprite)
{
    return 0;
}

int Sprite_GetAtlasPageTexture(int sprite, int page)
{
    return -1;
}

CCamera* CameraManager_GetActiveCamera()
{
    return nullptr;
}

bool Camera_IsAxisAligned(const CCamera* camera)
{
    return true;
}

void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom)
{
    *left = 0;
    *top = 0;
    *right = GR_D3D_GetBackBufferWidth();
    *bottom = GR_D3D_GetBackBufferHeight();
}

bool Window_FromViewCoords(double x, double y, int* px, int* py)
{
    return false;
}
