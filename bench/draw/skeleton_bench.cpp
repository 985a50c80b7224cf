// Skeleton posing and drawing over one skeleton of 30 bones (each keyed in rotation, every
// third also in position), 20 slots, a 40-point mesh and a bounding box, written with the
// game writer and read by the player's own reader.
// BM_SkeletonPose: 500 skeleton states, each posed at a new frame every iteration: the
// animation update, its application, the world transform and the bounds. The time is one
// frame of all 500 poses; "allocations_per_pose" counts operator new calls in the timed
// poses. Target: at most 3 ms per frame of CPU, and no allocation after the warm-up.
// BM_SkeletonDrawInstances: a game of 500 instances of the skeleton sprite, loaded through
// the normal start-up without a device, each drawn every frame through CSprite::Draw with
// itself as the context instance (its own state, posed at its next image_index): pose and
// triangles into the vertex builder, whose batches are formed and dropped. The time is one
// frame; "allocations_per_draw" as above. Target: at most 5 ms per frame of CPU, no
// allocation after the warm-up.
// BM_SkeletonRender: CSkeletonSprite::Render of one posed skeleton 500 times a frame; its
// "vs_bare" counter is its CPU time over that of a bare vertex-builder loop reserving and
// writing the same triangles slot by slot, timed in the same iterations. Target: at most 2,
// and no allocation after the warm-up.
#include "../room/bench_room.h"
#include "../thread_clock.h"
#include "draw/sprite.h"
#include "gamewriter/image_writer.h"
#include "gamewriter/skeleton_writer.h"
#include "gfx/vertex_builder.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton/skeleton_textures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The link wraps operator new (bench/CMakeLists.txt): every call is counted.
std::atomic<int64_t> g_News{0};
extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __real__Znam(std::size_t size);
extern "C" void* __wrap__Znwm(std::size_t size)
{
    g_News.fetch_add(1, std::memory_order_relaxed);
    return __real__Znwm(size);
}
extern "C" void* __wrap__Znam(std::size_t size)
{
    g_News.fetch_add(1, std::memory_order_relaxed);
    return __real__Znam(size);
}

namespace {

constexpr int kInstances = 500;
constexpr int kBones = 30;
constexpr int kSlots = 20;
constexpr int kMeshPoints = 40;

SSkeletonDescription BenchSkeleton()
{
    SSkeletonDescription s;
    SSkeletonAnimation run{.name = "run", .duration = 1.0f};
    for (int i = 0; i < kBones; i++) {
        const std::string name = "bone" + std::to_string(i);
        s.bones.push_back({.name = name,
                           .parent = i == 0 ? "" : "bone" + std::to_string((i - 1) / 2),
                           .length = 10,
                           .x = i == 0 ? 0.0f : 6.0f,
                           .rotation = float(i * 7 % 40)});
        run.timelines.push_back({.type = "rotate",
                                 .target = name,
                                 .keys = {{0, {0}}, {0.25f, {float(i % 5) * 10}}, {0.5f, {-20}}, {1, {0}}}});
        if (i % 3 == 0)
            run.timelines.push_back(
                {.type = "translate", .target = name, .keys = {{0, {0, 0}}, {0.5f, {2, 3}}, {1, {0, 0}}}});
    }
    SSkeletonSkin skin{.name = "default"};
    for (int i = 0; i < kSlots; i++) {
        const std::string name = "slot" + std::to_string(i);
        SSkeletonSlot slot{
            .name = name, .bone = "bone" + std::to_string(i % kBones), .attachment = "a" + std::to_string(i)};
        SSkeletonAttachment attachment{.slot = name, .name = slot.attachment, .path = "r"};
        if (i == 0) {
            attachment.type = "mesh";
            for (int p = 0; p < kMeshPoints; p++) {
                const float angle = float(p) * 6.2831853f / kMeshPoints;
                attachment.vertices.insert(attachment.vertices.end(),
                                           {8 * std::cos(angle), 8 * std::sin(angle)});
                attachment.uvs.insert(attachment.uvs.end(),
                                      {0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)});
            }
            for (int p = 1; p + 1 < kMeshPoints; p++)
                attachment.triangles.insert(attachment.triangles.end(), {0, p, p + 1});
        }
        if (i == 1) {
            attachment.type = "boundingbox";
            attachment.vertices = {-5, -5, 5, -5, 5, 5, -5, 5};
        }
        s.slots.push_back(slot);
        skin.attachments.push_back(attachment);
    }
    s.skins.push_back(skin);
    s.animations.push_back(run);
    return s;
}

class CBenchSkeletons
{
  public:
    CBenchSkeletons()
    {
        const std::string json = SkeletonWriter_Json(BenchSkeleton());
        const std::string atlas = SkeletonWriter_Atlas({{"bench.png", {{"r", 0, 0, 16, 16}}}});
        static const uint8_t kImage[] = {'n', 'o', 'n', 'e'}; // a texture record is all posing needs
        PendingAtlasTextures_Clear();
        PendingAtlasTextures_Add(kImage, sizeof kImage, 64, 64);
        m_sprite = CSkeletonSprite::LoadFromTexts(json.c_str(), uint32_t(json.size()), atlas.c_str(),
                                                  uint32_t(atlas.size()), "");
        PendingAtlasTextures_Clear();
        if (!m_sprite->IsValid()) std::abort();
        for (int i = 0; i < kInstances; i++)
            m_states.push_back(new CSkeletonInstance(m_sprite));
    }
    ~CBenchSkeletons()
    {
        for (CSkeletonInstance* state : m_states)
            CSkeletonInstance::Release(state);
        delete m_sprite;
    }

    // Every state one frame further on, each from a frame of its own.
    void Frame()
    {
        m_frame += 1.0f;
        for (int i = 0; i < kInstances; i++)
            m_states[size_t(i)]->Pose(m_frame + float(i % 30), float(i % 25) * 40, float(i / 25) * 40, 1, 1,
                                      float(i % 8), nullptr, nullptr);
    }

  private:
    CSkeletonSprite* m_sprite = nullptr;
    std::vector<CSkeletonInstance*> m_states;
    float m_frame = 0.0f;
};

void BM_SkeletonPose(benchmark::State& state)
{
    g_GameTimer.SetFPS(60.0);
    CBenchSkeletons skeletons;
    for (int warm = 0; warm < 60; warm++)
        skeletons.Frame();
    const int64_t before = g_News.load();
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        skeletons.Frame();
        spent += ThreadCpuSeconds() - start;
    }
    const int64_t allocations = g_News.load() - before;
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["cpu_ms_per_frame"] = spent / frames * 1e3;
    state.counters["allocations_per_pose"] = double(allocations) / (frames * kInstances);
}
BENCHMARK(BM_SkeletonPose)->Unit(benchmark::kMillisecond);

// The bench skeleton's page: 16 x 16 opaque pixels, as a PNG.
std::vector<uint8_t> BenchPage()
{
    return Image_EncodePNG(std::vector<uint8_t>(16 * 16 * 4, 255), 16, 16);
}

// The game of 500 instances of the skeleton sprite, loaded once.
class CBenchGame
{
  public:
    CBenchGame()
    {
        TestGame game;
        game.Header().gameSpeed = 60;
        const SSpriteSkeleton block{.json = SkeletonWriter_Json(BenchSkeleton()),
                                    .atlas = SkeletonWriter_Atlas({{"bench.png", {{"r", 0, 0, 16, 16}}}}),
                                    .textures = {{16, 16, BenchPage()}}};
        game.Sprite({.name = "spr_bench", .layoutVersion = 1, .type = 2, .skeleton = block});
        game.Object("o_bench", {}, {.sprite = 0});
        std::vector<SRoomInstance> instances;
        for (int i = 0; i < kInstances; i++)
            instances.emplace_back("o_bench", (i % 25) * 40, (i / 25) * 40);
        game.Room("r0", instances, {.width = 1024, .height = 1024});
        BenchRoom_Start(game, &m_room);
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            m_instances.push_back(i);
        m_sprite = Sprite_Get(0);
    }

    // Each instance one frame on and drawn as draw_self draws it.
    void Frame()
    {
        for (size_t k = 0; k < m_instances.size(); k++) {
            CInstance* instance = m_instances[k];
            instance->m_imageIndex += 1.0f;
            const CSkeletonContextScope context(instance);
            m_sprite->Draw(instance->m_imageIndex, instance->m_x, instance->m_y, 1.0f, 1.0f, float(k % 8), 0xFFFFFF,
                           1.0f);
        }
        VertexBuilder_Flush();
    }

    bool Ready() const { return m_sprite != nullptr && m_instances.size() == size_t(kInstances); }
    CSprite* Sprite() const { return m_sprite; }
    CInstance* First() const { return m_instances.front(); }

  private:
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    CSprite* m_sprite = nullptr;
};

CBenchGame& BenchGame()
{
    static CBenchGame* game = new CBenchGame(); // lives for the program
    return *game;
}

void BM_SkeletonDrawInstances(benchmark::State& state)
{
    g_GameTimer.SetFPS(60.0);
    CBenchGame& game = BenchGame();
    if (!game.Ready()) {
        state.SkipWithError("the bench game did not start");
        return;
    }
    VertexBuilder_ResetCounters();
    for (int warm = 0; warm < 60; warm++)
        game.Frame();
    if (VertexBuilder_GetStats().allocCalls == 0) {
        state.SkipWithError("the skeleton's page cannot be drawn");
        return;
    }
    const int64_t before = g_News.load();
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        game.Frame();
        spent += ThreadCpuSeconds() - start;
    }
    const int64_t allocations = g_News.load() - before;
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["cpu_ms_per_frame"] = spent / frames * 1e3;
    state.counters["allocations_per_draw"] = double(allocations) / (frames * kInstances);
}
BENCHMARK(BM_SkeletonDrawInstances)->Unit(benchmark::kMillisecond);

// What one Render of the posed skeleton writes, slot by slot: each slot's vertices.
struct SRecordedSlots
{
    std::vector<int> counts;
    std::vector<SVertexTextured> vertices;
};

SRecordedSlots Record(CSprite* sprite, SkSkeleton* skeleton)
{
    SRecordedSlots recorded;
    for (const SkSlot* slot : skeleton->drawOrder) {
        const SkAttachment* a = slot->attachment;
        if (a != nullptr && a->type == SK_ATTACHMENT_REGION) recorded.counts.push_back(6);
        if (a != nullptr && a->type == SK_ATTACHMENT_MESH)
            recorded.counts.push_back(int(static_cast<const SkMeshAttachment*>(a)->triangles.size()));
    }
    // Room for the whole skeleton in one batch, so the open batch holds every vertex.
    VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 4096);
    VertexBuilder_ReturnVertices(4096);
    VertexBuilder_Flush();
    sprite->m_skeleton->Render(skeleton, 0xFFFFFF, 1.0f);
    const SVertexBuilderBatch batch = VertexBuilder_GetOpenBatch();
    const auto* v = static_cast<const SVertexTextured*>(batch.vertices);
    recorded.vertices.assign(v, v + batch.count);
    VertexBuilder_Flush();
    return recorded;
}

// The bare loop: the same reservations with the recorded vertices written into them.
void BareSlots(const SRecordedSlots& recorded, D3DTexture* texture)
{
    const SVertexTextured* from = recorded.vertices.data();
    for (int count : recorded.counts) {
        auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, count));
        for (int i = 0; i < count; i++)
            v[i] = from[i];
        from += count;
    }
}

void BM_SkeletonRender(benchmark::State& state)
{
    g_GameTimer.SetFPS(60.0);
    CBenchGame& game = BenchGame();
    if (!game.Ready()) {
        state.SkipWithError("the bench game did not start");
        return;
    }
    game.Frame(); // every instance posed
    SkSkeleton* skeleton = game.First()->GetSkeletonAnimation()->m_skeleton;
    const SRecordedSlots recorded = Record(game.Sprite(), skeleton);
    int total = 0;
    for (int count : recorded.counts)
        total += count;
    if (recorded.vertices.size() != size_t(total)) {
        state.SkipWithError("a Render did not form one batch");
        return;
    }
    const SVertexBuilderBatch open = VertexBuilder_GetOpenBatch();
    D3DTexture* texture = open.texture;
    constexpr int kRenders = kInstances;
    // Each iteration times a frame of the bare loop and a frame of Renders back to back, so
    // both see the same machine load.
    const int64_t before = g_News.load();
    double spent = 0.0, bare = 0.0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        for (int r = 0; r < kRenders; r++)
            BareSlots(recorded, texture);
        VertexBuilder_Flush();
        bare += ThreadCpuSeconds() - start;
        start = ThreadCpuSeconds();
        for (int r = 0; r < kRenders; r++)
            game.Sprite()->m_skeleton->Render(skeleton, 0xFFFFFF, 1.0f);
        VertexBuilder_Flush();
        spent += ThreadCpuSeconds() - start;
    }
    const int64_t allocations = g_News.load() - before; // before the counters' own allocations
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["bare_ms"] = bare / frames * 1e3;
    state.counters["cpu_ms_per_frame"] = spent / frames * 1e3;
    state.counters["vs_bare"] = spent / bare;
    state.counters["allocations_per_render"] = double(allocations) / (frames * kRenders);
}
BENCHMARK(BM_SkeletonRender)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
