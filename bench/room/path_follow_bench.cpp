// Path following: the motion pass over 10,000 instances that follow closed paths (restarting
// at the end), against the same pass over 10,000 instances of the same object moving by
// speed and direction without paths, timed side by side in each iteration. The game is
// written with the game writer and loaded through the normal start-up; half of its room's
// instances take a path, the other half a speed and direction.
// BM_PathFollowing/0 uses a straight square, /1 a smooth eight-point loop at precision 4 (a
// few hundred interpolated points). The time is the path half's pass; the "vs_motion"
// counter is that over the plain half's. Target: at most 2.
#include "../../tests/platform/capture_console.h"
#include "../../tests/runtime/chunk_image.h"
#include "../thread_clock.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/path.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/code_chunks.h"
#include "runtime/event_lists.h"
#include "runtime/game_file.h"
#include "runtime/run_state.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/variable_builtin.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kRoomSize = 4096;

SPathDef Square()
{
    return {.name = "p_square", .closed = true, .points = {{0, 0}, {200, 0}, {200, 200}, {0, 200}}};
}

SPathDef Loop()
{
    return {.name = "p_loop",
            .kind = 1,
            .closed = true,
            .points = {{0, 0}, {150, -40}, {300, 0}, {340, 150}, {300, 300}, {150, 340}, {0, 300}, {-40, 150}}};
}

class CPathRoom
{
  public:
    CPathRoom()
    {
        MemoryManager::Init();
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> place(0, kRoomSize - 400);
        std::vector<SRoomInstance> instances;
        for (int i = 0; i < 2 * kInstances; i++)
            instances.emplace_back("o_mover", place(random), place(random));
        SSprite sprite{.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15};
        sprite.bboxMode = 1;
        sprite.frames = {-1};
        const std::vector<uint8_t> bytes = TestGame()
                                               .Sprite(sprite)
                                               .Path(Square())
                                               .Path(Loop())
                                               .Object("o_mover", {}, {.sprite = 0})
                                               .Room("r0", instances, {.width = kRoomSize, .height = kRoomSize})
                                               .Build();
        CCaptureConsole debug(g_DebugConsole);
        CCaptureConsole output(g_OutputConsole);
        Function_FreeTable();
        Variable_BuiltIn_Init();
        GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
        Code_Load(GameFile_Start(), GameFile_Size());
        if (!LoadGameData() || !Script_Prepare()) throw std::runtime_error("the bench game did not load");
        Object_BuildEventLists();
        m_room.CopyFrom(Room_Find(0), false, true);
        Run_SetCurrentRoom(&m_room);
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            (m_onPath.size() < kInstances ? m_onPath : m_plain).push_back(i);
        std::uniform_real_distribution<float> direction(0.0f, 360.0f);
        for (CInstance* i : m_plain) {
            i->SetSpeed(3.0f);
            i->SetDirection(direction(random));
        }
    }

    // Every instance on the path, at speed 3, from its own place.
    void StartPaths(int32_t path)
    {
        for (CInstance* i : m_onPath)
            i->StartPath(path, 3.0f, 1.0f, 0.0f, true, 1);
    }

    // The step's motion pass over some of the instances.
    static void Motion(const std::vector<CInstance*>& instances)
    {
        for (CInstance* i : instances) {
            i->ApplyFrictionGravity();
            i->FollowPath();
            i->SetPosition(i->m_x + i->m_hspeed, i->m_y + i->m_vspeed);
        }
    }

    CRoom m_room;
    std::vector<CInstance*> m_onPath, m_plain;
};

CPathRoom& Room()
{
    static CPathRoom room;
    return room;
}

void BM_PathFollowing(benchmark::State& state)
{
    CPathRoom& room = Room();
    room.StartPaths(int32_t(state.range(0)));
    double paths = 0, plain = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        CPathRoom::Motion(room.m_onPath);
        const double t1 = ThreadCpuSeconds();
        CPathRoom::Motion(room.m_plain);
        const double t2 = ThreadCpuSeconds();
        paths += t1 - t0;
        plain += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["vs_motion"] = paths / plain;
    state.counters["points"] = double(Path_Find(int32_t(state.range(0)))->Interpolated().size());
}
BENCHMARK(BM_PathFollowing)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
