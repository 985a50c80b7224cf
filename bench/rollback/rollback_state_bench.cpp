// Saving and loading a rollback game state: 1,000 managed instances with 20 variables each
// (16 reals, a string, an int64, a three-element array, and a two-member struct shared by ten
// instances). One save (the instance section, into a buffer kept from save to save) and one
// load (back into the same instances) together are the target: at most 2 ms of CPU. A
// sync-test frame saves twice and loads once. Before timing, save, load, save must give the
// same bytes. The collector runs outside the timed part every few iterations, since each
// load leaves the previous frame's strings, arrays and structs behind for it.
#include "../room/bench_room.h"
#include "platform/buffer.h"
#include "platform/timing.h"
#include "rollback/rollback_instances.h"
#include "rollback/rollback_serialize.h"
#include "room/instance.h"
#include "runtime/main_loop.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 1000;
constexpr int kRealVariables = 16;
constexpr int kStructSharers = 10;
constexpr int kCollectEvery = 32; // iterations

void Set(KVObjectBase* object, const char* name, const RValue& value)
{
    RValue* slot = object->GetOrAddSlot(Variable_FindOrAdd(name));
    CGCOwnerScope owner(object);
    RValue_Copy(slot, &value);
}

class CStateRoom
{
  public:
    CStateRoom() : m_save(128, eBuffer_Grow, 1)
    {
        std::mt19937 random(3);
        BenchRoom_Start(TestGame()
                            .Object("o_player", {}, {.managed = true})
                            .Room("r0", BenchRoom_Scatter("o_player", kInstances, 1000, random)),
                        &m_room);
        GC_SetMultithreaded(false);
        GC_SetEnabled(true);
        Furnish(random);
    }

    // Saves into the kept buffer, behind the frame number; the id list goes at once.
    void Save()
    {
        m_save.m_position = 8;
        int32_t* ids = nullptr;
        int32_t idsBytes = 0;
        int32_t count = 0;
        Rollback_SerializeInstances(&m_save, &ids, &idsBytes, &count);
        if (m_ids.empty()) m_ids.assign(ids, ids + idsBytes / 4);
        MemoryManager::Free(ids);
    }
    std::vector<uint8_t> Bytes() const { return {m_save.m_pData, m_save.m_pData + m_save.m_position}; }
    void Keep() { m_state = Bytes(); }

    // Loads the kept state back: the listener's fixed buffer of the state's length.
    bool Load()
    {
        Buffer_Standard buffer(int32_t(m_state.size()), eBuffer_Fixed, 1);
        std::memcpy(buffer.m_pData, m_state.data(), m_state.size());
        buffer.m_position = 8;
        return Rollback_DeserializeInstances(&buffer, m_ids.data(), int32_t(m_ids.size() * 4));
    }

    void Collect() { GC_Collect(kGCGenerationCount - 1); }

    CRoom m_room;
    Buffer_Standard m_save;
    std::vector<uint8_t> m_state;
    std::vector<int32_t> m_ids;

  private:
    void Furnish(std::mt19937& random)
    {
        std::uniform_real_distribution<double> real(-1000, 1000);
        KVObjectBase* shared = nullptr;
        int n = 0;
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext, ++n) {
            for (int v = 0; v < kRealVariables; ++v)
                Set(i, ("v" + std::to_string(v)).c_str(), RValue_MakeReal(real(random)));
            RValue text = RValue_MakeUndefined();
            RValue_SetString(&text, ("player " + std::to_string(n)).c_str());
            Set(i, "name", text);
            RValue_Free(&text);
            Set(i, "big", RValue_MakeInt64(int64_t(n) << 33));
            RValue list = RValue_MakeUndefined();
            RefDynamicArrayOfRValue* array = Array_CreateInSlot(&list, i);
            array->Resize(3);
            for (int e = 0; e < 3; ++e)
                *array->Element(e) = RValue_MakeReal(real(random));
            Set(i, "list", list);
            RValue_Free(&list);
            if (n % kStructSharers == 0) {
                shared = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
                Struct_InitObject(shared);
                Set(shared, "sx", RValue_MakeReal(real(random)));
                Set(shared, "sy", RValue_MakeReal(real(random)));
            }
            RValue held = RValue_MakeUndefined();
            held.obj = shared;
            held.kind = VALUE_OBJECT;
            Set(i, "shared", held);
        }
    }
};

CStateRoom& Room()
{
    static CStateRoom* room = [] {
        Run_SetCurrentFrame(0);
        auto* made = new CStateRoom();
        made->Save();
        made->Keep();
        return made;
    }();
    return *room;
}

// Save, load, save gives the bytes of the first save; false otherwise.
bool RoundTripHolds(CStateRoom& room)
{
    room.Save();
    room.Keep();
    if (!room.Load()) return false;
    room.Save();
    return room.Bytes() == room.m_state;
}

template <class Work> void Run(benchmark::State& state, Work work)
{
    CStateRoom& room = Room();
    if (!RoundTripHolds(room)) {
        state.SkipWithError("save, load, save did not give the same bytes");
        return;
    }
    int64_t done = 0;
    for (auto _ : state) {
        work(room);
        if (++done % kCollectEvery == 0) {
            state.PauseTiming();
            room.Collect();
            state.ResumeTiming();
        }
    }
    state.counters["state_bytes"] = double(room.m_state.size());
    state.counters["instances"] = kInstances;
}

void BM_Save(benchmark::State& state)
{
    Run(state, [](CStateRoom& room) { room.Save(); });
}

void BM_Load(benchmark::State& state)
{
    Run(state, [](CStateRoom& room) { room.Load(); });
}

void BM_SaveAndLoad(benchmark::State& state)
{
    Run(state, [](CStateRoom& room) {
        room.Save();
        room.Load();
    });
}

// What a sync-test frame asks of the state code: its own save, the save of the frame run
// again, and the load that goes back.
void BM_SyncTestFrame(benchmark::State& state)
{
    Run(state, [](CStateRoom& room) {
        room.Save();
        room.Load();
        room.Save();
    });
}

} // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncTestFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Timing_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
