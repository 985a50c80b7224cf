// Skeleton rendering as the vertex builder receives it, without a device: the triangles of
// regions, clipped regions and meshes with their texture coordinates, vertex colours from
// the draw colour and the slot colour, the drawing depth, and slot blend modes breaking the
// batch only while they are switched on, the caller's blend states restored after; drawing
// at a time, and the bounding boxes' outlines.
#include "skeleton/skeleton_sprite.h"

#include "draw/draw_state.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/timing.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_textures.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kX = 24.0f, kY = 24.0f; // where the drawn hero stands

class SkeletonRenderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_GameTimer.SetFPS(60);
        m_png = ArtPng();
        m_sprite = Load(ArtSkeleton());
        ASSERT_TRUE(m_sprite->IsValid()) << m_sprite->LoadError();
        // Room for every vertex of a draw in one batch, so the open batch shows it whole.
        VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 3000);
        VertexBuilder_Flush();
        m_state = new CSkeletonInstance(m_sprite);
        SkBone_SetYDown(true); // as every drawing path poses
        m_state->Pose(0, kX, kY, 1, 1, 0, nullptr, nullptr);
        VertexBuilder_Flush();
    }
    void TearDown() override
    {
        VertexBuilder_Flush();
        g_SkeletonBlendModes = false;
        CSkeletonInstance::Release(m_state);
        delete m_sprite;
        Texture_FreeAll();
    }

    // A skeleton sprite of that skeleton over the drawn hero's atlas.
    CSkeletonSprite* Load(const SSkeletonDescription& skeleton) const
    {
        const std::string json = SkeletonWriter_Json(skeleton), atlas = ArtAtlas();
        PendingAtlasTextures_Clear();
        PendingAtlasTextures_Add(m_png.data(), uint32_t(m_png.size()), 16, 16);
        CSkeletonSprite* sprite = CSkeletonSprite::LoadFromTexts(json.c_str(), uint32_t(json.size()), atlas.c_str(),
                                                                 uint32_t(atlas.size()), "");
        PendingAtlasTextures_Clear();
        return sprite;
    }

    // What one draw leaves in the open batch.
    template <class F> static std::vector<SVertexTextured> Drawn(F draw)
    {
        VertexBuilder_Flush();
        draw();
        std::vector<SVertexTextured> v = Batch();
        VertexBuilder_Flush();
        return v;
    }

    static bool SamePlaces(const std::vector<SVertexTextured>& a, const std::vector<SVertexTextured>& b)
    {
        if (a.size() != b.size() || a.empty()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (std::fabs(a[i].x - b[i].x) > 1e-3f || std::fabs(a[i].y - b[i].y) > 1e-3f) return false;
        return true;
    }

    // The vertices of the open batch.
    static std::vector<SVertexTextured> Batch()
    {
        const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
        if (b.kind != kPrimTriangleList || b.layout != 24) return {};
        const auto* v = static_cast<const SVertexTextured*>(b.vertices);
        return std::vector<SVertexTextured>(v, v + b.count);
    }

    std::vector<uint8_t> m_png;
    CSkeletonSprite* m_sprite = nullptr;
    CSkeletonInstance* m_state = nullptr;
};

TEST_F(SkeletonRenderTest, RegionsClippedRegionsAndMeshesBecomeColouredTriangles)
{
    GR_D3D_SetDepth(7);
    m_state->SetSlotColour("hand", 0x00FF00); // green slot under a red draw colour: nothing left
    m_sprite->Render(m_state->m_skeleton, 0x0000FF, 0.5f);
    const std::vector<SVertexTextured> v = Batch();
    ASSERT_GE(v.size(), 12u + 3u);
    ASSERT_EQ(v.size() % 3, 0u);
    // The body: the quad's two triangles, corners 0, 1, 2 and 2, 3, 0 from the bottom left
    // (y up) round, on the red quadrant; red at half alpha.
    const float body[6][4] = {{20, 28, 0, 0.5f}, {20, 20, 0, 0}, {28, 20, 0.5f, 0},
                              {28, 20, 0.5f, 0}, {28, 28, 0.5f, 0.5f}, {20, 28, 0, 0.5f}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[size_t(i)].x, body[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, body[i][1]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].u, body[i][2]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, body[i][3]) << i;
        EXPECT_EQ(v[size_t(i)].colour, 0x7F0000FFu) << i;
        EXPECT_EQ(v[size_t(i)].z, GR_D3D_GetDepth()) << i;
    }
    // The hand, cut at x + y = 6 about the position, on the blue quadrant.
    for (size_t i = 6; i + 6 < v.size(); i++) {
        EXPECT_LE(v[i].x - kX + v[i].y - kY, 6.0f + 1e-4f) << i;
        EXPECT_GE(v[i].x, kX - 1e-4f) << i;
        EXPECT_LE(v[i].u, 0.5f + 1e-6f) << i;
        EXPECT_GE(v[i].v, 0.5f - 1e-6f) << i;
        EXPECT_EQ(v[i].colour, 0x7F000000u) << i;
    }
    // The mesh's two triangles last, on the green quadrant.
    for (size_t i = v.size() - 6; i < v.size(); i++) {
        EXPECT_GE(v[i].u, 0.5f) << i;
        EXPECT_LE(v[i].v, 0.5f) << i;
        EXPECT_GE(v[i].x, kX - 16) << i;
        EXPECT_LE(v[i].x, kX - 8) << i;
    }
    EXPECT_EQ(v[v.size() - 6].x, kX - 16);
    EXPECT_EQ(v[v.size() - 6].y, kY + 4);
}

TEST_F(SkeletonRenderTest, SlotBlendModesBreakTheBatchOnlyWhileOnAndTheCallersStatesReturn)
{
    m_sprite->Render(m_state->m_skeleton, 0xFFFFFF, 1);
    const size_t all = Batch().size();
    VertexBuilder_Flush();
    const int states[4] = {kRsSrcBlend, kRsDestBlend, kRsSrcBlendAlpha, kRsDestBlendAlpha};
    uint32_t before[4];
    for (int i = 0; i < 4; i++)
        before[i] = g_RenderStateManager.GetRenderState(states[i]);
    g_SkeletonBlendModes = true;
    m_sprite->Render(m_state->m_skeleton, 0xFFFFFF, 1);
    // The additive hand is a batch of its own; what follows it is normal again.
    EXPECT_EQ(Batch().size(), 6u);
    EXPECT_GT(all, 12u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_RenderStateManager.GetRenderState(states[i]), before[i]) << states[i];
}

TEST_F(SkeletonRenderTest, DrawTimeWrapsTheLoopingTrackAndAnAnimationOfNoLengthShowsItsStart)
{
    const auto at = [&](CSkeletonSprite* sprite, const char* animation, float time) {
        return Drawn([&] { sprite->DrawTime(animation, nullptr, time, kX, kY, 1, 1, 0, 0xFFFFFF, 1); });
    };
    // walk turns the arm over its second: a second and a quarter shows the quarter.
    const std::vector<SVertexTextured> quarter = at(m_sprite, "walk", 0.25f);
    EXPECT_TRUE(SamePlaces(at(m_sprite, "walk", 1.25f), quarter));
    EXPECT_FALSE(SamePlaces(at(m_sprite, "walk", 0.0f), quarter));

    SSkeletonDescription still = ArtSkeleton();
    still.animations[0].duration = 0.0f; // idle, no timelines: no length at all
    CSkeletonSprite* sprite = Load(still);
    ASSERT_TRUE(sprite->IsValid()) << sprite->LoadError();
    const std::vector<SVertexTextured> shown = at(sprite, "idle", 0.3f);
    for (const SVertexTextured& v : shown)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_TRUE(SamePlaces(shown, at(sprite, "idle", 0.0f)));
    delete sprite;
}

TEST_F(SkeletonRenderTest, DrawCollisionOutlinesTheBoxAndEachPolygonInTheDrawColour)
{
    const uint32_t colour = g_DrawColour;
    g_DrawColour = 0xFF00FF00u;
    VertexBuilder_Flush();
    m_sprite->DrawCollision("idle", 0, kX, kY, 1, 1, 0, 0x0000FF, nullptr);
    const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
    // The box's four sides, then the two boxes' four edges each: twelve lines.
    ASSERT_EQ(b.kind, kPrimLineList);
    ASSERT_EQ(b.count, 24);
    const auto* v = static_cast<const SVertexPlain*>(b.vertices);
    for (int i = 0; i < b.count; i++)
        EXPECT_EQ(v[i].colour, 0xFF00FF00u) << i;
    // The box spans both bounding boxes: x from -14 to 4 and y from -4 to 4 about the place.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 8; i++) {
        minX = std::min(minX, v[i].x), maxX = std::max(maxX, v[i].x);
        minY = std::min(minY, v[i].y), maxY = std::max(maxY, v[i].y);
    }
    EXPECT_NEAR(minX, kX - 14, 1.0f);
    EXPECT_NEAR(maxX, kX + 4, 1.0f);
    EXPECT_NEAR(minY, kY - 4, 1.0f);
    EXPECT_NEAR(maxY, kY + 4, 1.0f);
    VertexBuilder_Flush();
    g_DrawColour = colour;
}

} // namespace
