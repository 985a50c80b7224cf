// camera_manager.cpp: seams; see camera_manager.h.
#include "draw/camera_manager.h"

// Both creation calls return -1 without reading their argument, and the mark changes nothing.
int32_t CameraManager_CreateCameraFromView(const SRoomViewRecord* view)
{
    return -1;
}

int32_t CameraManager_CloneCamera(int32_t cameraId)
{
    return -1;
}

void CameraManager_MarkRoomData()
{
}
