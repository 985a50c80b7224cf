// The call-tree profiler: the tree it builds and what it sends the debugger.
#include "vm/profiler.h"

#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t WordAt(const IBuffer& b, int at)
{
    uint32_t v;
    std::memcpy(&v, b.m_pData + at, 4);
    return v;
}

class ProfilerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CProfiler::Init(nullptr, 0, true);
        CProfiler::SetEnabled(true);
    }
    void TearDown() override { CProfiler::Free(); }

    Buffer_Standard m_reply{256, eBuffer_Grow, 1};
};

TEST_F(ProfilerTest, NoFinishedFrameSendsOnlyZero)
{
    CProfiler::WriteToDebugger(&m_reply);
    EXPECT_EQ(m_reply.m_position, 4);
    EXPECT_EQ(WordAt(m_reply, 0), 0u);
    // A frame still open counts as unfinished too.
    CProfiler::BeginFrame();
    m_reply.Seek(0, 0);
    CProfiler::WriteToDebugger(&m_reply);
    EXPECT_EQ(m_reply.m_position, 4);
    CProfiler::EndFrame();
}

// One built-in under two callers is two nodes; the reply then starts a new tree.
TEST_F(ProfilerTest, OneBuiltinUnderTwoCallersIsTwoNodes)
{
    CProfiler::BeginFrame();
    ASSERT_TRUE(g_ProfilerSampling);
    for (uint32_t caller : {10u, 11u, 10u}) {
        CProfiler::Push(kProfileCode, caller);
        CProfiler::Push(kProfileBuiltin, 5);
        CProfiler::Pop();
        CProfiler::Pop();
    }
    CProfiler::EndFrame();
    CProfiler::WriteToDebugger(&m_reply);
    EXPECT_EQ(WordAt(m_reply, 0), 1u); // frames
    ASSERT_EQ(WordAt(m_reply, 16), 5u); // root, 10, its abs, 11, its abs
    struct SNodeRecord
    {
        uint32_t mapped, calls;
        int32_t firstChild, nextSibling;
    };
    const SNodeRecord expected[] = {
        {0, 0, 1, -1}, {100010, 2, 2, 3}, {5, 2, -1, -1}, {100011, 1, 4, -1}, {5, 1, -1, -1}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int at = 20 + 20 * i;
        EXPECT_EQ(WordAt(m_reply, at), expected[i].mapped);
        EXPECT_EQ(WordAt(m_reply, at + 4), expected[i].calls);
        EXPECT_EQ(int32_t(WordAt(m_reply, at + 12)), expected[i].firstChild);
        EXPECT_EQ(int32_t(WordAt(m_reply, at + 16)), expected[i].nextSibling);
    }
    EXPECT_EQ(WordAt(m_reply, 120), 0u); // no stream with the newer protocol
    m_reply.Seek(0, 0);
    CProfiler::WriteToDebugger(&m_reply);
    EXPECT_EQ(m_reply.m_position, 4);
}

TEST_F(ProfilerTest, PausingStopsSamplingUntilTheNextFrame)
{
    CProfiler::BeginFrame();
    CProfiler::SetPaused(true);
    EXPECT_FALSE(g_ProfilerSampling);
    CProfiler::SetPaused(false);
    EXPECT_FALSE(g_ProfilerSampling);
    CProfiler::BeginFrame();
    EXPECT_TRUE(g_ProfilerSampling);
    CProfiler::SetEnabled(false);
    EXPECT_FALSE(g_ProfilerSampling);
}

} // namespace
