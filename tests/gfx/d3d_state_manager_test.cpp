// Engine state values to device values, and which state objects a change invalidates.
#include "gfx/d3d_state_manager.h"

#include "gfx/render_state_manager.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

namespace {

// Checks how engine state numbers become device numbers in the GR_D3D_Map functions, and which
// bits of m_dirty a render state or sampler change sets. The tests that change state share the
// global g_D3DStateManager and set m_dirty to 0 just before the call they measure, so an
// expectation covers that call alone. Cached values stay as a test leaves them; only
// g_HeaderMajor2OrLater is put back.
TEST(D3DStateManager, ValuesOutsideTheirSetsFallBackToSafeDefaults)
{
    struct SCase
    {
        uint32_t in;
        uint8_t blend, blendAlpha, comparison, stencil;
    };
    // The alpha mapping turns 3, 4, 9 and 10 into 5, 6, 7 and 8, while the colour mapping keeps
    // them. Unknown inputs such as 0 and 12 end as 1 for blends and stencil and 8 for comparison.
    const SCase cases[] = {
        {1, 1, 1, 1, 1},  {2, 2, 2, 2, 2},    {3, 3, 5, 3, 3},    {4, 4, 6, 4, 4},
        {8, 8, 8, 8, 8},  {9, 9, 7, 8, 1},    {10, 10, 8, 8, 1},  {11, 11, 11, 8, 1},
        {12, 1, 1, 8, 1}, {14, 14, 14, 8, 1}, {15, 15, 15, 8, 1}, {0, 1, 1, 8, 1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GR_D3D_MapBlend(c.in), c.blend) << "value " << c.in;
        EXPECT_EQ(GR_D3D_MapBlendAlpha(c.in), c.blendAlpha) << "value " << c.in;
        EXPECT_EQ(GR_D3D_MapComparison(c.in), c.comparison) << "value " << c.in;
        EXPECT_EQ(GR_D3D_MapStencilOp(c.in), c.stencil) << "value " << c.in;
    }
}

TEST(D3DStateManager, MipFilterTwoIsAnisotropicWhateverTheOtherFilters)
{
    SBackEndSampler s{};
    s.mipFilter = 2;
    s.addressU = 0;
    s.addressV = 1;
    SOsGpuSamplerDesc d = GR_D3D_MapSampler(s);
    EXPECT_TRUE(d.anisotropic);
    EXPECT_FALSE(d.clampU);
    EXPECT_TRUE(d.clampV);
    // minFilter keeps its zero from the initialiser, so only the other two filters may turn
    // linear.
    s.mipFilter = 1;
    s.magFilter = 1;
    d = GR_D3D_MapSampler(s);
    EXPECT_FALSE(d.anisotropic);
    EXPECT_TRUE(d.magLinear && d.mipLinear && !d.minLinear);
}

TEST(D3DStateManager, DepthTestSwitchesDepthWritesOnlyOutsideLayerMode)
{
    bool layerMode = g_HeaderMajor2OrLater;
    SBackEndStates& c = g_D3DStateManager.m_cache;
    for (bool mode : {false, true}) {
        g_HeaderMajor2OrLater = mode;
        // Starts false, so a true value can only come from the call below.
        c.depthWrite = false;
        g_D3DStateManager.m_dirty = 0;
        GR_D3D_SetRenderState(kRsZEnable, 1);
        EXPECT_TRUE(c.depthEnable);
        EXPECT_EQ(c.depthWrite, !mode) << "layer mode " << mode;
        EXPECT_EQ(g_D3DStateManager.m_dirty, kD3DDirtyDepthStencil);
    }
    g_HeaderMajor2OrLater = layerMode;
}

TEST(D3DStateManager, EachStateMarksTheObjectItBelongsTo)
{
    struct SCase
    {
        int state;
        uint32_t dirty;
    };
    // Compared for equality, so an extra bit fails too: fog enable needs exactly two, shade mode
    // none.
    const SCase cases[] = {
        {kRsSrcBlend, kD3DDirtyBlend},
        {kRsColourWriteEnable, kD3DDirtyBlend},
        {kRsCullMode, kD3DDirtyRaster},
        {kRsStencilRef, kD3DDirtyDepthStencil},
        {kRsAlphaRef, kD3DDirtyPixelConstants},
        {kRsFogEnable, kD3DDirtyPixelConstants | kD3DDirtyFogConstants},
        {kRsLighting, kD3DDirtyFogConstants},
        {kRsShadeMode, 0},
        {kRsAlphaFunc, 0},
    };
    for (const SCase& c : cases) {
        g_D3DStateManager.m_dirty = 0;
        GR_D3D_SetRenderState(c.state, 1);
        EXPECT_EQ(g_D3DStateManager.m_dirty, c.dirty) << "state " << c.state;
    }
}

TEST(D3DStateManager, SamplerChangesWaitForATextureOnTheirStage)
{
    g_D3DStateManager.m_dirty = 0;
    GR_D3D_SetSamplerState(3, kSsMagFilter, 0);
    EXPECT_EQ(g_D3DStateManager.m_dirty, 0u);
    EXPECT_EQ(g_D3DStateManager.m_cache.samplers[3].magFilter, 0u);
}

} // namespace
