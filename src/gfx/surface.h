// surface.h: surfaces, the off-screen pictures scripts draw into and draw with: a table of
// render-target textures addressed by small ids, and the surface target stack. Setting a
// surface as target 0 saves the render targets, viewport, view area and camera on the stack
// and points them all at the surface; resetting pops and restores them.
// Invariants: the surface stack (17 entries) sits on the back-end render-target stack (8
// pushed levels): a push that changes target 0 pushes both or neither, a pop that changes
// targets pops both; ids only grow, so a freed id is never handed out again.
// Main thread only.
#pragma once

#include <cstdint>

class TBitmap;

struct Surface
{
    int32_t id;
    int32_t texture; // texture id of its render target, -1 while it has none
    int32_t width, height;
};

constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEAD);
constexpr int kSurfaceStackSize = 17;

// A new surface for a negative id (the next free id), else a new texture for an existing
// surface; the id, or -1 (the record is gone then).
int Surface_Create(int width, int height, int id);
// As Surface_Create with a texture format: kind 1 and 2 are single-channel float targets
// where the device can draw into them.
int Surface_CreateExt(int width, int height, int id, int formatKind);
bool Surface_Exists(int id);
// Every surface in the table's hash order.
void Surface_ForEach(void (*visit)(const Surface& surface, void* user), void* user);
Surface* Surface_Get(int id);
// The application surface answers from its own size; -1 for an id that names nothing.
int Surface_GetWidth(int id);
int Surface_GetHeight(int id);
int Surface_GetTexture(int id);
// The application surface is only freed when forced.
void Surface_Free(int id, bool force);
// Every surface goes (device shutdown and display reset) and the stack is emptied.
void Surface_FreeAll();
// Raises when the surface is on the target stack; true when it got a texture of the size.
bool Surface_Resize(int id, int width, int height);
Surface* Surface_ReleaseTexture(int id);
void Surface_DropTexture(int id);
// A new 32-bit bitmap of the rectangle (zero where it leaves the surface), or null.
TBitmap* Surface_GetPixels(int id, int x, int y, int width, int height);
bool Surface_IsOnStack(int id);
// A destroyed camera: no stack entry restores it.
void Surface_ForgetCamera(int cameraId);
bool Surface_PushTarget(int slot, int id);
bool Surface_PopTarget();
int Surface_GetTarget();
int Surface_GetTargetExt(int slot);
int Surface_GetStackDepth();

// The room renderer keeps the application surface's id here.
void Surface_SetApplicationSurface(int id);
int Surface_GetApplicationSurface();

// Drawing the surface's texture through the textured-quad functions. Angles are degrees.
void Surface_Draw(int id, float x, float y);
void Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha);
void Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
// Raises "Trying to use non-existing surface." (and gives false) for an unknown id.
bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                      float xScale, float yScale, uint32_t colour, float alpha);
void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha);
void Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown,
                       float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour,
                       float alpha);
