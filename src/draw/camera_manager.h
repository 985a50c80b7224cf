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

// Room start: the view cameras of the room that starts become the ones drawn.
void CameraManager_StartRoom();
// Room end: the running room's camera copies go, except those kept for a persistent room.
void CameraManager_ClearRoomCameras();
// Room end: whether the camera belongs to a room that is kept (persistent).
void CameraManager_SetKeep(int32_t cameraId, bool keep);
// The area the camera shows: its four corners (x, y each, in order around the area) in
// room coordinates; false when no camera has that id.
bool CameraManager_GetViewArea(int32_t cameraId, float corners[8]);
