// bench_device.h: the window and graphics device a graphics benchmark draws with, started
// once per program; false without a display.
#pragma once

#include "gfx/graphics_device.h"
#include "os/os_window.h"
#include "runtime/launch_block.h"

inline bool Bench_StartDevice(int size, const char* title)
{
    static bool started = false;
    if (started) return true;
    g_SharedBlock->clientWidth = size;
    g_SharedBlock->clientHeight = size;
    SOsWindowDesc desc;
    desc.width = size;
    desc.height = size;
    desc.title = title;
    started = OsWindow_Create(desc) && GR_D3D_Init(size, size, 0);
    return started;
}
