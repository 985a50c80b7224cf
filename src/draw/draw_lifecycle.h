// draw_lifecycle.h: Sprites, backgrounds, fonts, particles and cameras:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void Sprite_Init();
bool SPRT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Background_Clear();
bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Font_Init();
bool FONT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Particle_LoadShapes();
void CameraManager_FreeAll();
void CameraManager_CreateDefaultCamera();
void Background_InitTextures();
void Sprite_InitTextures();
void GR_Draw_InitCircleTable();
void Particle_Init();
void Camera_RegisterBuiltins();
void Particle_CreateDefaultShapes();
void Graphics_RegisterBuiltins();
void Particle_RegisterBuiltins();
void Particle_FreeAll();
void Sprite_FreeAll();
void Background_FreeAll();
void Font_FreeAll();
// Draws the current room's layers into the frame (nothing without a room).
void DrawRoom();

// What textured-quad drawing needs of the draw state, sprites and cameras. Until those
// modules exist: draw alpha 1, no sprites, no camera.
extern bool g_CornerIdEnabled; // shader_enable_corner_id
float GR_Draw_GetAlpha();
// Four packed vertex colours (alpha x 255 truncated and clamped in the top byte, the
// colour's low 24 bits below): top-left, top-right, bottom-right, bottom-left. With the
// corner-id setting on, bit 0 and bit 16 of each carry the corner's number.
void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4]);
// The texture id of a sprite's first frame (its page entry's texture, or its first whole
// texture); -1 when the sprite does not exist or has no frames.
int Sprite_GetFirstFrameTextureId(int sprite);
// Atlas pages of a skeleton sprite: their count (0 for other sprites) and texture ids.
int Sprite_GetAtlasPageCount(int sprite);
int Sprite_GetAtlasPageTexture(int sprite, int page);
class CCamera;
CCamera* CameraManager_GetActiveCamera();
bool Camera_IsAxisAligned(const CCamera* camera);
// Where the application surface is shown in the window's client area; the whole client
// area until the room renderer letterboxes it.
void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom);
// A room point seen through the view being drawn, in pixels of the drawing target; false
// when no view is being drawn (callers then use the rounded point).
bool Window_FromViewCoords(double x, double y, int* px, int* py);
