// Skeleton posing: 500 instances' skeleton states over one skeleton of 30 bones (each keyed
// in rotation, every third also in position), 20 slots, a 40-point mesh and a bounding box,
// each posed at a new frame every iteration: the animation update, its application, the
// world transform and the bounds. The skeleton is written with the game writer and read by
// the player's own reader. The time is one frame of all 500 poses; the "allocations_per_pose"
// counter counts operator new calls in the timed poses. Target: at most 3 ms per frame of
// CPU, and no allocation after the warm-up.
#include "../thread_clock.h"
#include "gamewriter/skeleton_writer.h"
#include "platform/timing.h"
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

} // namespace
BENCHMARK_MAIN();
