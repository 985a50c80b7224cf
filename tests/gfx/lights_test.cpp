// The light built-ins: the table they keep, what draw_light_get reads back and what the
// back-end's lit program receives.
#include "gfx/lights.h"

#include "game_fixture.h"
#include "gfx/d3d_state_manager.h"
#include "gfx/render_state_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The light table is a global that outlives the game, so it is cleared after each test; a light
// left over would spoil checks such as the one that slot 0 is still off.
class LightsTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }

    void TearDown() override
    {
        g_Lights = {};
        GameTest::TearDown();
    }
};

TEST_F(LightsTest, DefinedLightsReadBack)
{
    // The list reads enabled, kind, three coordinates, range and colour. The direction (0, 0, 2)
    // comes back as (0, 0, -1), scaled to length 1 and reversed, with 1 in the range place, and
    // the colour gains an alpha of 0xFF. Defining a light does not enable it.
    Drop(CallBuiltin("draw_light_define_direction", {N(2), N(0), N(0), N(2), N(0x112233)}));
    EXPECT_EQ(Reals(CallBuiltin("draw_light_get", {N(2)})),
              (std::vector<double>{0, 0, 0, 0, -1, 1, double(0xFF112233u)}));
    Drop(CallBuiltin("draw_light_define_point", {N(3), N(10), N(20), N(30), N(50), N(0xFFFFFF)}));
    Drop(CallBuiltin("draw_light_enable", {N(3), N(1)}));
    EXPECT_EQ(Reals(CallBuiltin("draw_light_get", {N(3)})),
              (std::vector<double>{1, 1, 10, 20, 30, 50, double(0xFFFFFFFFu)}));
    // The built-ins pass the light on to the back-end at once; nothing is drawn before these
    // checks.
    const SLight& backEnd = g_D3DStateManager.m_lights[3];
    EXPECT_EQ(backEnd.kind, 1);
    EXPECT_TRUE(backEnd.enabled);
    EXPECT_EQ(backEnd.range, 50.0f);
    // A zero direction stays zero rather than becoming NaN.
    Drop(CallBuiltin("draw_light_define_direction", {N(4), N(0), N(0), N(0), N(0)}));
    const std::vector<double> zero = Reals(CallBuiltin("draw_light_get", {N(4)}));
    EXPECT_TRUE(std::isfinite(zero[2]) && std::isfinite(zero[4]));
}

TEST_F(LightsTest, AmbientColourAndTheLightingSwitch)
{
    Drop(CallBuiltin("draw_light_define_ambient", {N(0xFF0000)}));
    EXPECT_EQ(Real(CallBuiltin("draw_light_get_ambient", {})), 16711680.0);
    // The colour's third byte from the bottom, 0xFF, arrives as the fraction 1.0 at index 2.
    EXPECT_EQ(g_D3DStateManager.m_ambient[2], 1.0f);
    EXPECT_EQ(Real(CallBuiltin("draw_get_lighting", {})), 0.0);
    Drop(CallBuiltin("draw_set_lighting", {N(1)}));
    EXPECT_EQ(Real(CallBuiltin("draw_get_lighting", {})), 1.0);
    // The switch is a render state, so the getter and the state manager must agree after each
    // change.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsLighting), 1u);
    Drop(CallBuiltin("draw_set_lighting", {N(0)}));
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsLighting), 0u);
}

// The indices 8 and -1 lie just outside the valid 0 to 7. The define and enable calls share one
// text, while draw_light_get has its own, plus another for a missing argument.
TEST_F(LightsTest, IndexErrors)
{
    const std::string range = "Light index out of range - must be between 0 and 7 (inclusive)";
    EXPECT_EQ(ErrorOf("draw_light_define_direction", {N(8), N(0), N(0), N(1), N(0)}), range);
    EXPECT_EQ(ErrorOf("draw_light_define_point", {N(-1), N(0), N(0), N(1), N(5), N(0)}), range);
    EXPECT_EQ(ErrorOf("draw_light_enable", {N(8), N(1)}), range);
    EXPECT_EQ(ErrorOf("draw_light_get", {N(8)}), "draw_light_get() - light index out of range");
    EXPECT_EQ(ErrorOf("draw_light_get", {}),
              "draw_light_get() - wrong number of arguments - should take light index");
    // A refused index must not end up in a valid slot: 8 wrapped to three bits, or -1 clamped,
    // would land on light 0.
    EXPECT_EQ(g_Lights.enable[0], 0.0f);
}

} // namespace
