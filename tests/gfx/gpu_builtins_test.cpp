// The gpu_* built-ins over the render-state manager: blending, colour writes, fog, sampler
// states, the state stack and the ds_map snapshot; and additive blending read back.
#include "gfx/gpu_builtins.h"

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "game_fixture.h"
#include "gfx/render_state_manager.h"
#include "gfx/vertex_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the gpu_* built-ins by name inside a started game and checks them from two sides: through
// the matching getters, and in the raw words of g_RenderStateManager that they write. Whole-state
// tests copy all those words, change some, restore them through a map or the stack, and compare
// the copies. The last test checks blended pixels instead. Fractional sampler values are stored as
// the bit pattern of a float, which is why a float is turned into its word here for comparison.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class GpuBuiltinsTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }

    // Holds only 32-bit words, so there is no padding and memcmp compares nothing but state
    // values.
    struct SStates
    {
        uint32_t render[kRenderStateCount];
        uint32_t sampler[kSamplerStageCount][kSamplerStateCount];
        bool operator==(const SStates& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    };

    static SStates Current()
    {
        SStates s{};
        for (int i = 0; i < kRenderStateCount; i++)
            s.render[i] = g_RenderStateManager.GetRenderState(i);
        for (int stage = 0; stage < kSamplerStageCount; stage++)
            for (int state = 0; state < kSamplerStateCount; state++)
                s.sampler[stage][state] = g_RenderStateManager.GetSamplerState(stage, state);
        return s;
    }

    // Passes each value as its own real argument and frees the result. Calls that need the array
    // form build it with Array and go through CallBuiltin directly.
    static void Set(const char* builtin, std::vector<double> values)
    {
        std::vector<RValue> args;
        for (double v : values)
            args.push_back(N(v));
        Drop(CallBuiltin(builtin, std::move(args)));
    }
};

TEST_F(GpuBuiltinsTest, BlendModes)
{
    struct SCase
    {
        double mode;
        std::vector<double> factors;
        double answer;
    };
    // Each mode is shorthand for a source and destination factor pair. Mode 17 is unknown and ends
    // up as mode 0, with factors 5 and 6.
    for (const SCase& c : {SCase{1, {5, 2}, 1}, SCase{2, {5, 4}, 2}, SCase{3, {1, 4}, 3}, SCase{0, {5, 6}, 0},
                           SCase{17, {5, 6}, 0}}) {
        Set("gpu_set_blendmode", {c.mode});
        EXPECT_EQ(Reals(CallBuiltin("gpu_get_blendmode_ext", {})), c.factors) << c.mode;
        EXPECT_EQ(Real(CallBuiltin("gpu_get_blendmode", {})), c.answer) << c.mode;
    }
    // One array argument works like two separate ones, and the getter recognises the pair 5, 6 as
    // mode 0 again.
    Drop(CallBuiltin("gpu_set_blendmode_ext", {Array({5, 6})}));
    EXPECT_EQ(Real(CallBuiltin("gpu_get_blendmode", {})), 0.0);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsSeparateAlphaBlend), 0u);
    Set("gpu_set_blendmode_ext_sepalpha", {5, 6, 2, 2});
    // The colour pair is still that of mode 0, but the alpha pair 2, 2 differs, so no simple mode
    // describes the state and the answer is -1.
    EXPECT_EQ(Real(CallBuiltin("gpu_get_blendmode", {})), -1.0);
    EXPECT_EQ(Reals(CallBuiltin("gpu_get_blendmode_ext_sepalpha", {})), (std::vector<double>{5, 6, 2, 2}));
    EXPECT_EQ(Real(CallBuiltin("gpu_get_blendmode_srcalpha", {})), 2.0);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsSeparateAlphaBlend), 1u);
    Set("gpu_set_blendmode", {0});
}

TEST_F(GpuBuiltinsTest, ColourWritesFogAndSamplers)
{
    Set("gpu_set_colourwriteenable", {1, 0, 1, 0});
    // Each channel takes one bit, the first argument the lowest: 1, 0, 1, 0 gives 1 + 4 = 5, and
    // all four on give 15.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsColourWriteEnable), 5u);
    EXPECT_EQ(Reals(CallBuiltin("gpu_get_colorwriteenable", {})), (std::vector<double>{1, 0, 1, 0}));
    Drop(CallBuiltin("gpu_set_colorwriteenable", {Array({1, 1, 1, 1})}));
    EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsColourWriteEnable), 15u);

    Set("gpu_set_fog", {1, 0x102030, 5, 50});
    // The colour comes back with its top byte filled: 0x102030 reads as 0xFF102030.
    EXPECT_EQ(Reals(CallBuiltin("gpu_get_fog", {})), (std::vector<double>{1, double(0xFF102030u), 5, 50}));
    Set("gpu_set_fog", {0, 0xFFFFFF, 1, 2}); // off: colour, start and end stay
    EXPECT_EQ(Reals(CallBuiltin("gpu_get_fog", {})), (std::vector<double>{0, double(0xFF102030u), 5, 50}));

    Set("gpu_set_tex_repeat_ext", {2, 0});
    EXPECT_EQ(Real(CallBuiltin("gpu_get_tex_repeat_ext", {N(2)})), 0.0);
    // Repeat off is stored as address mode 1; checking the V state shows that the call does not
    // stop at the horizontal direction.
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(2, kSsAddressV), 1u);
    const auto before = Current();
    Set("gpu_set_tex_repeat_ext", {9, 1}); // no such stage: nothing, and no error
    EXPECT_EQ(Current(), before);
    Set("gpu_set_tex_filter", {1});
    // The setter without _ext names no stage, so a stage other than 0 is read to show that the
    // value reaches further.
    EXPECT_EQ(Real(CallBuiltin("gpu_get_texfilter_ext", {N(7)})), 1.0);
    Set("gpu_set_tex_mip_bias_ext", {1, -1.5});
    EXPECT_EQ(Real(CallBuiltin("gpu_get_tex_mip_bias_ext", {N(1)})), -1.5);
    EXPECT_EQ(Real(CallBuiltin("gpu_get_tex_mip_bias_ext", {N(8)})), -1.0); // the default
    CCaptureConsole console(g_DebugConsole);
    Set("gpu_set_tex_max_aniso", {17});
    // An out-of-range value prints a console line and raises no error; the setting then reads 16,
    // the upper limit.
    EXPECT_EQ(console.m_text, "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    EXPECT_EQ(Real(CallBuiltin("gpu_get_tex_max_aniso", {})), 16.0);
    Set("gpu_set_tex_max_aniso_ext", {3, 4});
    EXPECT_EQ(Real(CallBuiltin("gpu_get_tex_max_aniso_ext", {N(3)})), 4.0);
}

TEST_F(GpuBuiltinsTest, StateSnapshotRestoresEveryKey)
{
    // These calls mix render states with per-stage sampler states, and whole numbers with
    // fractions, so the map has to carry each kind through unchanged.
    Set("gpu_set_blendmode_ext_sepalpha", {3, 4, 7, 8});
    Set("gpu_set_ztestenable", {1});
    Set("gpu_set_zfunc", {5});
    Set("gpu_set_fog", {1, 0xABCDEF, 2.5, 300});
    Set("gpu_set_alphatestref", {77});
    Set("gpu_set_cullmode", {2});
    Set("gpu_set_tex_min_mip_ext", {5, 0.25});
    Set("gpu_set_tex_mip_filter_ext", {6, 2});
    const SStates saved = Current();
    const double map = Real(CallBuiltin("gpu_get_state", {}));
    ASSERT_GE(map, 0.0);
    // The map holds one key for each of 18 render states, plus 80 keys for the sampler states of
    // the stages.
    EXPECT_EQ(DsMap_Get(int32_t(map))->Size(), 18 + 80);
    Set("gpu_set_blendmode", {1});
    Set("gpu_set_ztestenable", {0});
    Set("gpu_set_fog", {1, 0, -1, -2});
    Set("gpu_set_tex_min_mip", {3});
    Set("gpu_set_tex_filter", {0});
    Set("gpu_set_colourwriteenable", {0, 0, 0, 0});
    // Without this guard the comparison after the restore could pass even if gpu_set_state did
    // nothing.
    ASSERT_FALSE(Current() == saved);
    Set("gpu_set_state", {map});
    EXPECT_TRUE(Current() == saved);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(5, kSsMinMip), Bits(0.25f));
    // Keys that name no stage or no state are passed over.
    CDS_Map* m = DsMap_Get(int32_t(map));
    m->AddPair("magfilter12", 0, nullptr);
    m->AddPair("nothing", 1, nullptr);
    // A key that is a number, not a string, must be passed over as well.
    m->Add(RValue_MakeReal(3), RValue_MakeReal(4));
    Set("gpu_set_state", {map});
    EXPECT_TRUE(Current() == saved);
    EXPECT_EQ(ErrorOf("gpu_set_state", {N(9999)}), "gpu_set_state() - ds_map index is invalid");
    EXPECT_EQ(ErrorOf("gpu_set_state", {}),
              "gpu_set_state() - wrong number of arguments - should take ds_map");
}

TEST_F(GpuBuiltinsTest, PushAndPopRestoreTheState)
{
    const SStates saved = Current();
    Drop(CallBuiltin("gpu_push_state", {}));
    Set("gpu_set_blendenable", {0});
    Set("gpu_set_texrepeat", {0});
    Drop(CallBuiltin("gpu_pop_state", {}));
    // Comparing every word, not just the two changed above, also shows that push and pop leave no
    // other state altered.
    EXPECT_TRUE(Current() == saved);
    EXPECT_EQ(Real(CallBuiltin("draw_flush", {})), 0.0);
    EXPECT_EQ(Real(CallBuiltin("draw_texture_flush", {})), 0.0);
}

TEST_F(GpuBuiltinsTest, ArgumentCountMessages)
{
    struct SCase
    {
        const char* builtin;
        int argc;
        const char* error;
    };
    // The expected text is matched exactly, and the name inside it is not always the name called:
    // gpu_set_tex_filter_ext reports itself as gpu_set_texfilter_ext. For setters that also accept
    // an array, a lone argument is taken as that array, so the real passed here gives "invalid
    // array" where three arguments give a count message.
    const SCase cases[] = {
        {"gpu_set_blendenable", 2,
         "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)"},
        {"gpu_set_alphatestref", 0,
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) "
         "parameter)"},
        {"gpu_set_blendmode_ext", 3, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", 1, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_fog", 1, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_tex_filter_ext", 1,
         "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_set_tex_mip_enable", 0, "gpu_set_texmipenable() - should be passed a single parameter"},
        {"gpu_get_zfunc", 1, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_max_aniso", 1, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
        {"gpu_get_tex_max_mip_ext", 0, "gpu_get_texmaxmip_ext() - should take stage index"},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        // Every argument is the real 1, so only the count, or the lack of an array, can cause the
        // error.
        for (int i = 0; i < c.argc; i++)
            args.push_back(N(1));
        EXPECT_EQ(ErrorOf(c.builtin, std::move(args)), c.error) << c.builtin;
    }
}

TEST_F(GpuBuiltinsTest, AdditiveBlendingSumsColours)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    Set("gpu_set_blendmode", {1}); // bm_add
    struct SVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    // The three squares overlap exactly and each adds to a different channel, so one pixel shows
    // every contribution separately.
    for (uint32_t colour : {0xFF000080u, 0xFF004000u, 0x80400000u}) { // red, green, half of a blue
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        v[0] = {4, 4, 0, colour};
        v[1] = {20, 4, 0, colour};
        v[2] = {4, 20, 0, colour};
        v[3] = {20, 20, 0, colour};
    }
    // ReadScreen flushes only after this change, so squares still queued must be drawn with the
    // additive mode they were queued under.
    Set("gpu_set_blendmode", {0});
    const std::vector<uint8_t> px = ReadScreen();
    const uint32_t sum = At(px, 10, 10);
    EXPECT_EQ(sum & 0xFF, 0x80u);
    EXPECT_EQ((sum >> 8) & 0xFF, 0x40u);
    // Blue is 0x40 at alpha 0x80: 64 * 128 / 255 is about 32, or 0x20, with one step allowed for
    // rounding.
    EXPECT_NEAR(double((sum >> 16) & 0xFF), 0x20, 1.0); // source alpha scales the source
    // This pixel lies outside the squares, which end at 20, and must keep the clear colour.
    EXPECT_EQ(At(px, 30, 30), 0xFF000000u);
}

} // namespace
