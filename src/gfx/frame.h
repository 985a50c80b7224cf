// frame.h: the frame: Start_Frame opens the scene on the screen target, End_Frame closes
// it, copies the screen target onto the window's back buffer and presents, paced against
// the clock (this system offers no vertical-blank wait, so pacing falls back to sleeping).
#pragma once

#include <cstdint>

bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
void GR_D3D_CopyToBackBuffer();
bool GR_D3D_WaitFrameTiming();
bool GR_D3D_RefreshScreen();
// Vertical-blank timing gets a new chance (the window mode was applied again).
void GR_D3D_ResetVsyncTiming();

int GR_D3D_GetPresentCount();
bool GR_D3D_SceneOpen();
bool GR_D3D_VsyncTimingOff();
int64_t GR_D3D_GetPresentTime();
