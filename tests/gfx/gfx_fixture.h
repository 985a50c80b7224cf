// gfx_fixture.h: a real window with a started graphics device for the graphics tests, and
// the console capture they check diagnostics with.
#pragma once

#include "../platform/capture_console.h"
#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "gfx/render_target.h"
#include "os/os_window.h"
#include "platform/memory_manager.h"
#include "runtime/launch_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class GfxTest : public ::testing::Test
{
  protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override
    {
        g_SharedBlock->clientWidth = kWidth;
        g_SharedBlock->clientHeight = kHeight;
        SOsWindowDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.title = "gfx test";
        ASSERT_TRUE(OsWindow_Create(desc)) << OsWindow_LastError();
        ASSERT_TRUE(GR_D3D_Init(kWidth, kHeight, 0));
    }

    void TearDown() override
    {
        GR_D3D_Shutdown();
        OsWindow_Destroy();
    }

    // A rectangle of the screen target, RGBA rows top first (empty when it cannot be read).
    static std::vector<uint8_t> ReadScreen(int x = 0, int y = 0, int width = kWidth, int height = kHeight)
    {
        uint8_t* p = GR_D3D_ReadScreenPixels(x, y, width, height);
        if (p == nullptr) return {};
        std::vector<uint8_t> pixels(p, p + size_t(width) * height * 4);
        MemoryManager::Free(p);
        return pixels;
    }

    // RGBA word of a pixel (red in the low byte) from a read-back buffer.
    static uint32_t At(const uint8_t* pixels, int width, int x, int y)
    {
        const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};
