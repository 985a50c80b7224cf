// draw_lifecycle.h: Sprites, backgrounds, fonts, particles and cameras:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Sprites, backgrounds, cameras, the draw state, fonts and particles have their own modules
// (sprite.h, background.h, camera.h, draw_state.h, font.h, particle_*.h), which define
// these; a reader never fails a valid file.
#pragma once

#include <cstdint>

void Particle_LoadShapes();
void Particle_Init();
void Particle_CreateDefaultShapes();
void Graphics_RegisterBuiltins();
void Particle_RegisterBuiltins();
void Particle_FreeAll();
// The frame's image (room_renderer.cpp).
void DrawRoom();
// What surfaces need of the room renderer: the application surface's new size, applied
// when it next draws; whether the GUI passes run, and their projection.
void AppSurface_RequestResize(int width, int height);
bool Display_IsDrawingGUI();
void Display_ApplyGUIProjection();

// What the room flow and the game step ask of particle systems and the built-in effects:
// the systems leave their room's layers at its end and get layer elements at the next
// start, advance once per step, and move to a layer of their new depth when it changes.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
void ParticleSystem_UpdateAll();
void ParticleSystem_RelinkLayer(int32_t system);
// Room start: the built-in effect particles go.
void Effect_Clear();
// Room start: the back buffer takes the size the room needs.
void Room_ApplyRenderSize();
