// Window points mapped into the room through the views drawn this frame. A 400 x 400
// drawing area shows a 400 x 400 application surface, so game-area points are window points.
#include "runtime/window_services.h"

#include "draw/gui_display.h"
#include "gfx/graphics_device.h"
#include "room/room.h"
#include "runtime/launch_block.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"

#include <gtest/gtest.h>

namespace {

// Points the global client size, application surface and current room at known values for the
// length of a test. Tests may change those three freely, since TearDown puts them back, but other
// globals, such as the reset countdown, must be restored by the test that touches them.
class WindowServicesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_savedWidth = g_SharedBlock->clientWidth;
        m_savedHeight = g_SharedBlock->clientHeight;
        m_savedSurface = g_ApplicationSurface;
        g_SharedBlock->clientWidth = g_SharedBlock->clientHeight = 400;
        g_ApplicationSurface.width = g_ApplicationSurface.height = 400;
        m_room.m_width = 1000;
        m_room.m_height = 1000;
        m_room.m_viewsEnabled = true;
        for (int slot : {0, 1})
            m_room.m_views[slot].visible = true;
        g_Run.currentRoom = &m_room;
        // Slot 0 shows (0, 0, 100, 100) at twice its size; slot 1, over it, (500, 500, 100, 100).
        Window_SetViewRegion(0, 0, 0, 200, 200, 0, 0, 100, 100, 0, -1, -1);
        // Slot 1's port covers window points 50 to 149 on both axes at scale 1, so window 60 maps
        // to room 500 + (60 - 50) = 510.
        Window_SetViewRegion(1, 50, 50, 100, 100, 500, 500, 100, 100, 0, -1, -1);
    }
    void TearDown() override
    {
        // Regions outlive the fixture, so the whole table of eight is cleared, not just the two
        // slots filled in SetUp.
        for (int slot = 0; slot < 8; slot++)
            Window_ClearViewRegion(slot);
        // m_room dies with the fixture, so the global pointer must be dropped here or it would
        // dangle.
        g_Run.currentRoom = nullptr;
        g_SharedBlock->clientWidth = m_savedWidth;
        g_SharedBlock->clientHeight = m_savedHeight;
        g_ApplicationSurface = m_savedSurface;
    }
    CRoom m_room;
    int m_savedWidth = 0, m_savedHeight = 0;
    SApplicationSurface m_savedSurface;
};

TEST_F(WindowServicesTest, TheTopmostContainingViewMapsThePoint)
{
    // Slots are tried from high to low. Slot 0 halves the offset: 10 becomes 5. For (300, 300)
    // neither port holds the point, yet slot 0's mapping is still applied, giving 150; slot 1
    // would have given 750.
    struct SCase
    {
        const char* what;
        int x, y, roomX, roomY;
    } cases[] = {
        {"inside both ports: the higher slot", 60, 60, 510, 510},
        {"inside slot 0 only", 10, 10, 5, 5},
        {"inside neither: the last slot tried", 300, 300, 150, 150},
    };
    for (const SCase& c : cases) {
        int rx = -1, ry = -1;
        Window_ToRoomCoords(c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.roomX) << c.what;
        EXPECT_EQ(ry, c.roomY) << c.what;
    }
}

TEST_F(WindowServicesTest, RoomPointsLandInTheDrawnViewsPort)
{
    int px = 0, py = 0;
    // The reverse of slot 0's mapping doubles room offsets: (10, 20) becomes (20, 40).
    g_Run.viewCurrent = 0;
    ASSERT_TRUE(Window_FromViewCoords(10.0, 20.0, &px, &py));
    EXPECT_EQ(px, 20);
    EXPECT_EQ(py, 40);
    g_Run.viewCurrent = 2; // not drawn: the caller keeps the rounded point
    EXPECT_FALSE(Window_FromViewCoords(10.0, 20.0, &px, &py));
    g_Run.viewCurrent = 0;
}

TEST_F(WindowServicesTest, WithoutViewsTheWindowScalesToTheRoom)
{
    // m_viewsEnabled stays true here; removing the regions is enough to reach the fallback, which
    // scales by 1000 / 400 = 2.5.
    for (int slot : {0, 1})
        Window_ClearViewRegion(slot);
    int rx = -1, ry = -1;
    Window_ToRoomCoords(30, 40, &rx, &ry);
    // The 1000 x 1000 room over the 400 x 400 area.
    EXPECT_EQ(rx, 75);
    EXPECT_EQ(ry, 100);
}

TEST_F(WindowServicesTest, ViewAtPointAnswersTheTopmostPortHoldingThePoint)
{
    // Ports exclude their far edge: 50 + 100 = 150 is outside slot 1 but still inside slot 0,
    // which ends at 200. Unlike the room mapping, a point in no port gives -1 instead of falling
    // back to a slot.
    struct SCase
    {
        const char* what;
        int x, y, slot;
    } cases[] = {
        {"inside both ports", 60, 60, 1},
        {"inside slot 0 only", 10, 10, 0},
        {"on slot 1's far edge", 150, 150, 0},
        {"inside neither", 300, 300, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Window_ViewAtPoint(c.x, c.y), c.slot) << c.what;
    m_room.m_views[1].surfaceId = 3; // drawn to a surface, not the screen
    EXPECT_EQ(Window_ViewAtPoint(60, 60), 0);
    m_room.m_views[1].surfaceId = -1;
    g_Run.currentRoom = nullptr;
    EXPECT_EQ(Window_ViewAtPoint(60, 60), -1) << "no room";
}

// Without a window the client size is 0 x 0, so every size below is a change.
TEST_F(WindowServicesTest, SizeRequestsStartTheResetCountdownUnlessOneIsDue)
{
    const int savedCountdown = g_DisplayResetCountdown;
    // An accepted request raises the countdown to 10, from 0 or 4 alike. A value of 1 is left to
    // run out, and 12 is not shortened. Sizes of zero or less, and full screen, leave it
    // untouched.
    struct SCase
    {
        const char* what;
        int width, height, before, after;
        bool fullscreen;
    } cases[] = {
        {"idle", 320, 240, 0, 10, false},          {"running", 320, 240, 4, 10, false},
        {"a reset is due", 320, 240, 1, 1, false}, {"a longer wait stays", 320, 240, 12, 12, false},
        {"no width", 0, 240, 0, 0, false},         {"negative height", 320, -1, 0, 0, false},
        {"full screen", 320, 240, 0, 0, true},
    };
    const uint8_t savedFullscreen = g_SharedBlock->fullscreen;
    for (const SCase& c : cases) {
        g_DisplayResetCountdown = c.before;
        g_SharedBlock->fullscreen = c.fullscreen ? 1 : 0;
        Window_SetSize(c.width, c.height);
        // EXPECT rather than ASSERT, so a failing row cannot return early and skip the restores
        // below.
        EXPECT_EQ(g_DisplayResetCountdown, c.after) << c.what;
    }
    g_SharedBlock->fullscreen = savedFullscreen;
    g_DisplayResetCountdown = savedCountdown;
    GR_D3D_SetPendingWindowSize(-1, -1, false);
}

} // namespace
