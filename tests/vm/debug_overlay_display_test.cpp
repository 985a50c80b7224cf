// The overlay drawn over a scene on a real device: the frame-rate line, the section bars,
// and the mouse releases that open and close the menu band.
#include "vm/debug_overlay.h"

#include "../gfx/gfx_fixture.h"
#include "input/input_state.h"
#include "platform/embedded_images.h"
#include "runtime/debug_builtins.h"
#include "vm/debug_network_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kGrey = 0xFF404040u;

class DebugOverlayDisplayTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    }
    void TearDown() override
    {
        g_DebugDisplayFlags = 0;
        g_Debugger.paused = false;
        g_InputState.current.mouseReleased[0][0] = 0;
        GfxTest::TearDown();
    }

    // One scene of about 40 ms cleared to grey with the overlay over it; the screen as drawn.
    static std::vector<uint8_t> Scene()
    {
        EXPECT_TRUE(Start_Frame());
        GR_D3D_Clear(kGrey, 1.0f, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        DebugOverlay_Draw(0);
        std::vector<uint8_t> pixels = ReadScreen();
        GR_D3D_EndScene();
        return pixels;
    }

    // Whether a pixel of the text's upper rows (above the bars' marker lines) has that colour.
    static bool TextRowsHold(const std::vector<uint8_t>& pixels, uint32_t colour)
    {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (At(pixels.data(), kWidth, x, y) == colour) return true;
        return false;
    }

    // A release of the left button at a window position, seen by one frame's overlay.
    static void Release(int x, int y)
    {
        g_InputState.current.mouseX = x;
        g_InputState.current.mouseY = y;
        g_InputState.current.mouseReleased[0][0] = 1;
        ASSERT_TRUE(Start_Frame());
        ASSERT_TRUE(End_Frame(false));
        g_InputState.current.mouseReleased[0][0] = 0;
    }
};

TEST_F(DebugOverlayDisplayTest, FrameRateLineAndSectionBars)
{
    struct SCase
    {
        const char* what;
        uint32_t flags;
        bool paused;
        bool text, bar;
    };
    const SCase cases[] = {
        {"line and the Total bar", kOverlayFrameRate, false, true, true},
        {"paused by the debugger: the line without bars", kOverlayFrameRate, true, true, false},
        {"switched off", 0, false, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_DebugDisplayFlags = c.flags;
        g_Debugger.paused = c.paused;
        const std::vector<uint8_t> pixels = Scene();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        // White text outlined in black at the top left.
        EXPECT_EQ(TextRowsHold(pixels, 0xFFFFFFFFu), c.text);
        EXPECT_EQ(TextRowsHold(pixels, 0xFF000000u), c.text);
        // A scene without stage sections has one bar, "Total", from its start.
        EXPECT_EQ(At(pixels.data(), kWidth, 4, 18), c.bar ? kSectionTotalColour : kGrey);
        EXPECT_EQ(At(pixels.data(), kWidth, 4, 30), kGrey);
        EXPECT_NE(DebugOverlay_FrameRate(), 0.0f);
    }
}

TEST_F(DebugOverlayDisplayTest, GesturesOpenTheBandAndCloseClearsIt)
{
    // Centres of the 10 x 10 grid's cells over the 64 x 48 window.
    auto cell = [](int column, int row) {
        return std::pair{column * kWidth / 10 + 3, row * kHeight / 10 + 2};
    };
    const std::pair<int, int> opening[] = {cell(0, 0), cell(9, 0), cell(9, 9), cell(0, 9),
                                           cell(0, 0), cell(5, 5), cell(5, 5)};
    g_DebugDisplayFlags = kOverlayFrameRate;
    // A miss in the middle restarts the gesture from its first cell.
    for (int i = 0; i < 3; ++i)
        Release(opening[i].first, opening[i].second);
    Release(cell(5, 0).first, cell(5, 0).second);
    for (int i = 3; i < 7; ++i)
        Release(opening[i].first, opening[i].second);
    EXPECT_EQ(g_DebugDisplayFlags & kOverlayMenuBand, 0u);
    for (const auto& [x, y] : opening)
        Release(x, y);
    EXPECT_EQ(g_DebugDisplayFlags, kOverlayFrameRate | kOverlayMenuBand);

    // The expanding gesture shows the switches, which a release on them toggles.
    const std::pair<int, int> expanding[] = {cell(0, 1), cell(9, 1), cell(0, 1), cell(9, 1),
                                             cell(0, 1), cell(9, 1), cell(5, 5), cell(5, 5)};
    for (const auto& [x, y] : expanding)
        Release(x, y);
    EXPECT_EQ(g_DebugDisplayFlags, kOverlayFrameRate | kOverlayMenuBand | kOverlayMenuSwitches);
    Release(20, 35);
    EXPECT_EQ(g_DebugDisplayFlags,
              kOverlayFrameRate | kOverlayMenuBand | kOverlayMenuSwitches | kOverlayAudioSources);

    // CLOSE hides the band and the switches at once; the frame-rate line stays as it was.
    Release(kWidth - 40, 90);
    EXPECT_EQ(g_DebugDisplayFlags, kOverlayFrameRate | kOverlayAudioSources);
}

} // namespace
