// camera_setup.h: pointing a camera at a plain rectangle of the room, as the surface target
// stack does for each surface (and the room renderer for a room without views).
#pragma once

class CCamera;

// Orthographic for an axis-aligned camera, else the perspective that shows exactly the
// rectangle at z = 0; the camera is applied. Nothing for a null camera.
void Camera_SetupOrtho(float x, float y, float width, float height, float angle, CCamera* camera);
