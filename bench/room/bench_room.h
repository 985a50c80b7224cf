// bench_room.h: the room benchmarks' games: 16 x 16 box sprites, instances at random places
// of a square room, and the game loaded through the normal start-up with its first room
// started and current.
#pragma once

#include "../../tests/platform/capture_console.h"
#include "../../tests/runtime/chunk_image.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/code_chunks.h"
#include "runtime/event_lists.h"
#include "runtime/game_file.h"
#include "runtime/run_state.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/variable_builtin.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

// A 16 x 16 sprite whose box decides its collisions.
inline SSprite BenchRoom_BoxSprite()
{
    SSprite sprite{.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15};
    sprite.bboxMode = 1;
    sprite.collisionKind = 0;
    sprite.frames = {-1};
    return sprite;
}

// `count` instances of the object at random places from 0 to `range` on both axes.
inline std::vector<SRoomInstance> BenchRoom_Scatter(const char* object, int count, int32_t range,
                                                     std::mt19937& random)
{
    std::uniform_int_distribution<int32_t> place(0, range);
    std::vector<SRoomInstance> instances;
    for (int i = 0; i < count; i++)
        instances.emplace_back(object, place(random), place(random));
    return instances;
}

// Loads the game through the chunk pass and prepares its scripts; nothing runs yet.
inline void BenchRoom_LoadGame(const TestGame& game)
{
    MemoryManager::Init();
    const std::vector<uint8_t> bytes = game.Build();
    CCaptureConsole debug(g_DebugConsole);
    CCaptureConsole output(g_OutputConsole);
    Function_FreeTable();
    Variable_BuiltIn_Init();
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    Code_Load(GameFile_Start(), GameFile_Size());
    if (!LoadGameData() || !Script_Prepare()) throw std::runtime_error("the bench game did not load");
}

// Loads the game and starts its first room in `room`, made current.
inline void BenchRoom_Start(const TestGame& game, CRoom* room)
{
    BenchRoom_LoadGame(game);
    Object_BuildEventLists();
    room->CopyFrom(Room_Find(0), false, true);
    Run_SetCurrentRoom(room);
}
