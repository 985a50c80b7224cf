// room_fixture.h: the room tests' games, written with the game writer and loaded through the
// chunk dispatch, and the rooms a test makes itself (freed before the game, since freeing a
// room takes its instances out of the lists and maps the game owns).
#pragma once

#include "../runtime/game_fixture.h"
#include "rollback/rollback_state.h"
#include "room/instance_commands.h"
#include "room/instance_list.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/game_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class RoomGameTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Run_SetCurrentRoom(nullptr);
        m_rooms.clear();
        TestGame_ClearStepLists();
        PtrList_Free(&g_PersistentInstances);
        g_RollbackReadOnlyDepth = 0;
        g_LayerTargetRoom = -1;
        TestGame_Free();
    }

    void Load(const TestGame& game) { Load(game.Build()); }
    void Load(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(TestGame_Load(bytes, &m_log)) << m_log; }

    // A new empty room owned by the test.
    CRoom* NewRoom()
    {
        m_rooms.push_back(std::make_unique<CRoom>());
        return m_rooms.back().get();
    }
    // A running copy of room asset `index`, made as a room start makes it, and current.
    CRoom* Start(int32_t index)
    {
        CRoom* room = NewRoom();
        room->CopyFrom(Room_Find(index), false, true);
        Run_SetCurrentRoom(room);
        return room;
    }

    static std::vector<CInstance*> Active(const CRoom* room)
    {
        std::vector<CInstance*> list;
        for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            list.push_back(i);
        return list;
    }
    static std::vector<CInstance*> Deactivated(const CRoom* room)
    {
        std::vector<CInstance*> list;
        for (CInstance* i = room->m_deactivated.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            list.push_back(i);
        return list;
    }
    static bool InObjectList(const char* object, const CInstance* instance)
    {
        const CObjectResource* o = Object_Get(Object_FindByName(object));
        return o != nullptr && o->m_instances.Find(instance) != nullptr;
    }

    std::vector<std::unique_ptr<CRoom>> m_rooms;
    std::string m_log;
};

// Code that adds one to global.hits.
inline constexpr const char* kCountHit = "push.v global.hits\npush.e 1\nadd.i.v\npop.v.v global.hits\n";
