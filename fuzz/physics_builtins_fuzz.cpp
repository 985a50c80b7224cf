// physics_builtins_fuzz.cpp: the physics built-ins called with arguments from the fuzzer in a
// running physics room (a static ground, a box, a ball and an instance without a body), with
// game steps between the calls, so bodies, joints and particles made from any numbers (NaN,
// infinities, ids that name nothing, too few arguments) are stepped, drawn and destroyed.
// buffer_create and ds_list_create/ds_list_add are called as well, to give the buffer and
// list arguments something to name. A refused call is a runtime error, never a stop inside
// the library.
// An input is a list of calls: a byte 0xFF is a game step; any other picks the row (byte
// modulo the rows), then a byte picks self among the room's instances and one the argument
// count (bit 7 set: byte modulo registered count + 1, so calls short of arguments come too),
// then each argument is a kind byte and its bytes (Argument below).
#include "fuzz_game.h"

#include "gamewriter/game_writer.h"
#include "physics_shape.h"
#include "physics/physics_world.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "value/rvalue.h"
#include "vm/function_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr int kSteps = 4; // after the calls, to step what they made
// What an input's world is held to (values within that it sets hold): a group of a tiny
// radius fills to a million particles, all of them touching, and an update speed of a
// billion steps the world millions of times a frame, which makes each input take seconds
// and finds nothing more.
constexpr int32_t kParticles = 2000;
constexpr float kLeastRadius = 0.01f; // metres
constexpr int32_t kUpdateSpeed = 600;
constexpr int32_t kIterations = 50;

struct SReader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <class T> T Bytes()
    {
        T value{};
        uint8_t raw[sizeof(T)] = {};
        for (uint8_t& b : raw)
            b = Byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
};

const std::vector<uint8_t>& Game()
{
    static const std::vector<uint8_t> image = [] {
        TestGame game;
        game.Sprite({.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {-1}});
        const auto box = PhysicsShape(1, 0.0f, {{0, 0}, {16, 0}, {16, 16}, {0, 16}});
        auto body = box;
        body.density = 1.0f;
        game.Object("o_ground", {}, {.sprite = 0, .physics = box});
        game.Object("o_box", {}, {.sprite = 0, .physics = body});
        game.Object("o_ball", {}, {.sprite = 0, .physics = PhysicsShape(0, 1.0f, {{8, 8}, {8, 0}})});
        game.Object("o_plain", {}, {.sprite = 0});
        SRoomInstance ground("o_ground", 0, 200);
        ground.scaleX = 20.0f;
        SRoomOptions options;
        options.physics = true;
        game.Room("r0",
                  {ground, SRoomInstance("o_box", 100, 150), SRoomInstance("o_ball", 140, 150),
                   SRoomInstance("o_box", 104, 120), SRoomInstance("o_plain", 60, 60)},
                  options);
        return game.Build();
    }();
    return image;
}

// The rows the input picks from: the physics built-ins in their order (0 to 97), then the
// three that make buffers and lists.
std::vector<int32_t> Rows()
{
    std::vector<int32_t> rows;
    for (int32_t id = 0; id < Function_Count(); ++id)
        if (std::string_view(Function_GetName(Function_GetRow(id))).starts_with("physics_")) rows.push_back(id);
    for (const char* name : {"buffer_create", "ds_list_create", "ds_list_add"}) {
        int32_t id = -1;
        if (Function_Find(name, &id)) rows.push_back(id);
    }
    return rows;
}

RValue Argument(SReader& in)
{
    const uint8_t kind = in.Byte();
    switch (kind % 12) {
    case 0: return RValue_MakeReal(std::numeric_limits<double>::quiet_NaN());
    case 1: return RValue_MakeReal(std::numeric_limits<double>::infinity());
    case 2: return RValue_MakeReal(-std::numeric_limits<double>::infinity());
    case 3: return RValue_MakeReal(0);
    case 4: return RValue_MakeReal(-1);
    case 5: return RValue_MakeReal(in.Byte() % 8);                                     // ids, flags, objects
    case 6: return RValue_MakeReal(int(in.Byte()) - 128);                              // small numbers
    case 7: return RValue_MakeReal(TestGame::kFirstInstanceId + in.Byte() % 8);        // instances
    case 8: return RValue_MakeReal(in.Bytes<float>());
    case 9: return RValue_MakeReal(in.Bytes<double>());
    case 10: return RValue_MakeReal(double(in.Bytes<int32_t>()));
    default: return RValue_MakeUndefined();
    }
}

void Bound()
{
    CPhysicsWorld* world = g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_pPhysicsWorld : nullptr;
    if (world == nullptr) return;
    int32_t& most = world->m_particles.m_maxCount;
    if (most <= 0 || most > kParticles) most = kParticles;
    world->m_particles.m_radius = std::max(world->m_particles.m_radius, kLeastRadius);
    world->m_updateSpeed = std::min(world->m_updateSpeed, kUpdateSpeed);
    world->m_updateIterations = std::min(world->m_updateIterations, kIterations);
}

void Step(bool& running)
{
    Bound();
    running = fuzz_game::RunStage(Run_DoStep);
}

CInstance* Self(uint8_t pick)
{
    if (g_Run.currentRoom == nullptr) return nullptr;
    CInstance* first = g_Run.currentRoom->m_active.m_pFirst;
    CInstance* self = first;
    for (int n = pick % 8; n > 0 && self != nullptr; --n)
        self = self->m_pRoomNext;
    return self != nullptr ? self : first;
}

void Call(int32_t id, SReader& in)
{
    const BuiltinFunction* row = Function_GetRow(id);
    CInstance* self = Self(in.Byte());
    const uint8_t mode = in.Byte();
    const int32_t registered = row->argc >= 0 ? row->argc : 2;
    const int32_t argc = (mode & 0x80) != 0 ? int32_t(mode % uint32_t(registered + 1)) : registered;
    std::vector<RValue> args;
    for (int32_t i = 0; i < argc; ++i)
        args.push_back(Argument(in));
    if (self == nullptr) return;
    Bound();
    const BuiltinFunction* saved = g_CurrentBuiltin;
    g_CurrentBuiltin = row;
    RValue result = RValue_MakeUndefined();
    fuzz_game::RunStage([&] { row->handler(result, self, self, argc, args.data()); });
    g_CurrentBuiltin = saved;
    RValue_Free(&result);
}

void RunCalls(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& game = Game();
    bool running = fuzz_game::StartGame(game.data(), game.size());
    const std::vector<int32_t> rows = Rows();
    SReader in{data, size};
    while (running && in.More() && g_RunState == 1 && !rows.empty()) {
        const uint8_t op = in.Byte();
        if (op == 0xFF)
            Step(running);
        else
            Call(rows[op % rows.size()], in);
    }
    for (int step = 0; running && step < kSteps && g_RunState == 1; ++step)
        Step(running);
    fuzz_game::EndGame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_VMStopRequested = 0;
    g_ErrorsSuppressed = false;
    g_ErrorAborting = false;
    fuzz_game::ArmBudget(fuzz_game::kCpuBudgetMicros);
    RunCalls(data, size);
    fuzz_game::ArmBudget(0);
    g_VMStopRequested = 0;
    return 0;
}
