// The state cache and the GPU state stack work without a device: only the back-end cache
// receives what they send.
#include "gfx/render_state_manager.h"

#include "gfx_fixture.h"
#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Exercises a cache that holds render, sampler and texture state, marks what differs from the
// device's copy as dirty, and saves whole sets of state on a stack of limited depth. Most tests
// take their own manager from here, flushed so that the dirty checks start from nothing pending.
// Stack errors are reported on the debug console and not returned, so those tests capture its
// text. The blend mode test works on the global manager instead, as the drawing code does.
std::unique_ptr<RenderStateManager> Fresh()
{
    auto m = std::make_unique<RenderStateManager>();
    m->Flush(); // everything sent: nothing dirty
    return m;
}

TEST(RenderStateManager, SettingAwayAndBackBeforeAFlushLeavesNothingDirty)
{
    auto m = Fresh();
    m->SetRenderState(kRsSrcBlend, 2);
    EXPECT_TRUE(m->AnyDirty());
    // The device already holds 5. Dirtiness is a comparison with the device's value, so going back
    // to it clears the mark that the 2 had set.
    m->SetRenderState(kRsSrcBlend, 5);
    EXPECT_FALSE(m->AnyDirty());
    m->SetRenderState(kRsSrcBlend, 5); // same value: no change
    EXPECT_FALSE(m->AnyDirty());
}

TEST(RenderStateManager, SamplerBitsAreIndependent)
{
    auto m = Fresh();
    m->SetSamplerState(0, kSsMagFilter, 0); // bit 0
    // A stage takes ten bits, so this is bit 7 * 10 + 9 = 79, which is bit 79 - 64 = 15 of the
    // second word.
    m->SetSamplerState(7, kSsMipEnable, 0); // bit 79, in the second word
    m->SetSamplerState(6, kSsAddressU, 0);  // bit 62
    EXPECT_EQ(m->SamplerDirtyWord(0), (uint64_t(1) << 0) | (uint64_t(1) << 62));
    EXPECT_EQ(m->SamplerDirtyWord(1), uint64_t(1) << 15);
    m->SetSamplerState(6, kSsAddressU, 1); // back to the device value
    EXPECT_EQ(m->SamplerDirtyWord(0), uint64_t(1) << 0);
    EXPECT_EQ(m->SamplerDirtyWord(1), uint64_t(1) << 15);
    m->SetSamplerState(8, 0, 0); // out of range: ignored
    EXPECT_EQ(m->GetSamplerState(8, 0), 0u);
    m->ApplyDirty();
    EXPECT_FALSE(m->AnyDirty());
    // Applying copies the pending values into the device's record, which now holds the 0 set
    // above.
    EXPECT_EQ(m->GetDeviceSamplerState(7, kSsMipEnable), 0u);
}

TEST(RenderStateManager, ThirtyOnePushesSucceedAndTheThirtySecondReports)
{
    CCaptureConsole capture(g_DebugConsole);
    auto m = Fresh();
    for (int i = 1; i <= 31; i++) {
        // The value equals the number of the push that saves it, so a later pop shows which entry
        // it came from.
        m->SetRenderState(kRsAlphaRef, uint32_t(i));
        m->PushStates();
    }
    EXPECT_EQ(m->Depth(), 31);
    EXPECT_EQ(capture.m_text, "");
    // The refused push stores nothing: the 32 is lost, and the pop below brings back 31 and not 32
    // or 99.
    m->SetRenderState(kRsAlphaRef, 32);
    m->PushStates();
    EXPECT_EQ(capture.m_text, "GPU state stack has run out of space\n");
    EXPECT_EQ(m->Depth(), 31);
    m->SetRenderState(kRsAlphaRef, 99);
    m->PopStates(false);
    EXPECT_EQ(m->GetRenderState(kRsAlphaRef), 31u); // saved by the 31st push
    EXPECT_EQ(m->Depth(), 30);
}

TEST(RenderStateManager, PopOnAnEmptyStackReportsAndAppliesEntryZero)
{
    CCaptureConsole capture(g_DebugConsole);
    auto m = Fresh();
    m->SetRenderState(kRsCullMode, 2);
    m->PushStates();
    m->PopStates(false);
    // The first pop leaves entry zero's contents in place, so the pop below the bottom applies its
    // cull mode 2 again over this 1.
    m->SetRenderState(kRsCullMode, 1);
    m->PopStates(false);
    EXPECT_EQ(capture.m_text, "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(m->Depth(), 0);
    EXPECT_EQ(m->GetRenderState(kRsCullMode), 2u);
}

TEST(RenderStateManager, PeekingAnEmptyStackReportsAndAnswersZero)
{
    CCaptureConsole capture(g_DebugConsole);
    auto m = Fresh();
    EXPECT_EQ(m->PeekPrevState(kRsCullMode), 0u);
    EXPECT_EQ(capture.m_text,
              "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
    m->PushStates();
    capture.m_text.clear();
    // State 36 lies past the last state, 35; with an entry on the stack it answers 0 and prints
    // nothing.
    EXPECT_EQ(m->PeekPrevState(36), 0u);
    EXPECT_EQ(m->PeekPrevState(kRsDestBlend), 6u);
    EXPECT_EQ(capture.m_text, "");
}

TEST(RenderStateManager, WriteStatesWritesStatesOneToThirtyFive)
{
    auto m = Fresh();
    m->SetRenderState(1, 0x11223344);
    m->SetRenderState(35, 7);
    Buffer_Standard buffer(256, eBuffer_Grow, 1);
    EXPECT_EQ(m->WriteStates(&buffer), 35);
    // 35 states of 4 bytes make 140. State n lies at byte (n - 1) * 4, so state 35 starts at 136;
    // state 0 is not written.
    EXPECT_EQ(buffer.m_position, 140);
    uint32_t first, last, colourMask;
    std::memcpy(&first, buffer.m_pData, 4);
    std::memcpy(&colourMask, buffer.m_pData + (kRsColourWriteEnable - 1) * 4, 4);
    std::memcpy(&last, buffer.m_pData + 136, 4);
    EXPECT_EQ(first, 0x11223344u);
    EXPECT_EQ(colourMask, 15u);
    EXPECT_EQ(last, 7u);
}

TEST(RenderStateManager, FreedTextureLeavesPushedEntriesWithoutIt)
{
    auto m = Fresh();
    // There is no texture at this address. It serves as a value to store and compare, and must not
    // be dereferenced.
    D3DTexture* texture = reinterpret_cast<D3DTexture*>(uintptr_t(0x1000));
    m->SetTexture(2, texture);
    m->PushStates();
    m->RemoveTexture(texture);
    EXPECT_EQ(m->GetTexture(2), nullptr);
    // Bound again after the removal, so a pop that wrongly restored textures would replace it and
    // be noticed.
    m->SetTexture(2, texture);
    m->PopStates(false); // without restoring textures the device binding stays
    EXPECT_EQ(m->GetTexture(2), texture);
}

TEST(RenderStateManager, BlendModesSetColourAndAlphaFactorsTogether)
{
    struct SCase
    {
        int mode;
        uint32_t source, destination;
    };
    // Mode 9 is not a known mode and gets the same factors as mode 0.
    const SCase cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
    for (const SCase& c : cases) {
        GR_D3D_SetBlendMode(c.mode);
        EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsSrcBlend), c.source) << "mode " << c.mode;
        EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsSrcBlendAlpha), c.source) << "mode " << c.mode;
        EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsDestBlend), c.destination) << "mode " << c.mode;
        EXPECT_EQ(g_RenderStateManager.GetRenderState(kRsDestBlendAlpha), c.destination) << "mode " << c.mode;
    }
}

} // namespace
