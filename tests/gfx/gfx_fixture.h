// gfx_fixture.h: a real window with a started graphics device, and a console that keeps
// what is written to it, for the graphics tests.
#pragma once

#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "runtime/launch_block.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

class CRecordingConsole : public tagIConsole
{
  public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

// Swaps g_DebugConsole for a recording one while alive.
class CDebugCapture
{
  public:
    CDebugCapture() : m_saved(g_DebugConsole) { g_DebugConsole = &console; }
    ~CDebugCapture() { g_DebugConsole = m_saved; }
    const std::string& Text() const { return console.text; }
    CRecordingConsole console;

  private:
    tagIConsole* m_saved;
};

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

    // RGBA word of a pixel (red in the low byte) from a read-back buffer.
    static uint32_t At(const uint8_t* pixels, int width, int x, int y)
    {
        const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};
