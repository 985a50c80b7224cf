// video_draw on a started game: the clip's picture reaches a surface of its size, read back
// from the device; without a player it answers [-1, -1, -1].
#include "extension/video.h"

#include "../audio/session_bus.h"
#include "../gfx/game_fixture.h"
#include "extension_fixture.h"
#include "gfx/surface.h"
#include "gfx/tbitmap.h"
#include "video_clip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Follows a clip from its file to pixels on the device inside a started game. The test alternates
// Video_Update with Draw until a picture can be read back, compares its colour, then closes the
// video and keeps updating until Draw answers -1 again. While a player runs, the second number of
// Draw's answer is the surface to read. TearDown frees the player before the game goes.
class VideoDisplayTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }
    void TearDown() override
    {
        Video_Free();
        TakePostedEvents();
        GameTest::TearDown();
    }

    // video_draw's answer as three numbers.
    static std::vector<double> Draw()
    {
        RValue result = CallBuiltin("video_draw", {});
        std::vector<double> triple;
        if (RValue_Kind(result) == VALUE_ARRAY)
            for (int32_t i = 0; i < result.arr->m_length; ++i)
                triple.push_back(result.arr->Element(i)->real);
        RValue_Free(&result);
        return triple;
    }
};

} // namespace

TEST_F(VideoDisplayTest, TheClipsPictureIsDrawnIntoASurface)
{
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    const SVideoClip clip{.width = 20, .height = 10, .frames = 50, .red = 30, .green = 60, .blue = 220};
    ASSERT_TRUE(VideoClip_Write((m_dir / "blue.nut").string(), clip));
    RValue none = CallBuiltin("video_open", {Text("blue.nut")});
    RValue_Free(&none);
    std::vector<double> drawn;
    TBitmap* bitmap = nullptr;
    // The picture arrives some time after opening, so this polls for up to 500 rounds of 10 ms, at
    // least five seconds.
    for (int frame = 0; frame < 500 && bitmap == nullptr; ++frame) {
        Video_Update();
        drawn = Draw();
        if (drawn.size() == 3 && drawn[0] == 0 && Surface_GetWidth(int(drawn[1])) == clip.width) {
            TBitmap* picture = Surface_GetPixels(int(drawn[1]), 0, 0, clip.width, clip.height);
            // A surface of the right size may not hold a picture yet; an opaque first pixel shows
            // that one has arrived. The caller owns each bitmap, so rejected ones are deleted here
            // and the accepted one after the checks.
            if (picture != nullptr && picture->Pixels()[3] == 0xFF)
                bitmap = picture;
            else
                delete picture;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(bitmap, nullptr) << "no picture reached the surface";
    EXPECT_EQ(Surface_GetHeight(int(drawn[1])), clip.height);
    // Looks at the last pixel: 9 rows of Pitch bytes, then 19 pixels of 4 bytes. A short copy
    // would miss this corner first.
    const uint8_t* corner =
        bitmap->Pixels() + size_t(clip.height - 1) * bitmap->Pitch() + size_t(clip.width - 1) * 4;
    // The colour went through YUV and back with rounding, so it is compared within 8 steps.
    EXPECT_NEAR(corner[0], 30, 8);
    EXPECT_NEAR(corner[1], 60, 8);
    EXPECT_NEAR(corner[2], 220, 8);
    delete bitmap;
    RValue closed = CallBuiltin("video_close", {});
    RValue_Free(&closed);
    for (int frame = 0; frame < 500 && Draw()[0] != -1; ++frame) {
        Video_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    // The loop above doesn't touch drawn, so it still holds the surface's id from the last
    // picture.
    EXPECT_FALSE(Surface_Exists(int(drawn[1]))) << "the surface goes with the player";
}
