// camera_manager.h: what rooms ask of the camera manager: a camera for each view of a room
// in layer mode, and copies of them for running rooms.
// Seam: the camera manager is not built yet and holds no cameras, so no camera is made and
// every view keeps camera id -1.
#pragma once

#include <cstdint>

struct SRoomViewRecord;

// A new camera from a room view (rectangle, speed, border, followed object); its id, or -1
// when none was made.
int32_t CameraManager_CreateCameraFromView(const SRoomViewRecord* view);
// A new camera copied from the camera with that id; its id, or -1 when that camera does not
// exist.
int32_t CameraManager_CloneCamera(int32_t cameraId);
// After the room chunk: the cameras made so far belong to the room data.
void CameraManager_MarkRoomData();
