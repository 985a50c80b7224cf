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
