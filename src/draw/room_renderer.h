// room_renderer.h: the image of one frame. DrawRoom sets up the application surface, runs
// the pre-draw pass, draws every visible view (or the whole room) into it, runs the
// post-draw pass, copies the surface to the back buffer, runs the three GUI passes under
// the GUI projection and draws the cursor sprite. Also the per-frame view update, the
// drawing-target size at room start and the GUI matrix.
// Main thread only, inside the frame lock.
#pragma once

#include <cstdint>

struct Matrix;

struct SRoomRendererState
{
    bool appSurfaceActive = true; // the application surface was in use last frame
    bool resizePending = false;
    int32_t requestedWidth = -1, requestedHeight = -1;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    bool viewSurfacePushed = false;
    bool drawingGUI = false;
};

extern SRoomRendererState g_RoomRenderer;

// The per-frame view update: legacy views follow their object, camera views update; the
// drawn-view table and the port scale are refreshed.
void Room_UpdateViews();
// The port scale for ports whose union spans (spanX, spanY) on a target of that size: a
// span of 0 or less scales by 1.
float Room_PortScale(int32_t targetSize, int32_t span);
// Legacy follow on one axis: the new left (top) of a view of size `size` at `position`
// keeping `target` `border` inside, limited to the room and to `speed` (below 0: any).
float Room_FollowAxis(float position, float size, float target, int32_t border, int32_t speed,
                      int32_t roomSize);

void Display_BuildGUIMatrix(Matrix* view, Matrix* inverse, float* scaleX, float* scaleY, float* offsetX,
                            float* offsetY);
// The rectangle (x, y, width, height) the application surface of sw x sh fills inside the
// target rectangle; with keep aspect it is centred and keeps the surface's aspect.
void Display_FitRect(float sw, float sh, float x, float y, float w, float h, bool keepAspect, float* outX,
                     float* outY, float* outW, float* outH);
void Display_BlitApplicationSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool keepAspect, bool resetStates);

// Registers draw_enable_drawevent.
void RoomRenderer_RegisterBuiltins();
