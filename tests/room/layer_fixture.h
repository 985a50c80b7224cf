// layer_fixture.h: layer tests run real games from the writer in this process (game start,
// frames, room changes) and look at the running room's layers, or call the layer built-ins
// as the interpreter does.
#pragma once

#include "../runtime/running_game.h"
#include "../vm/raised_message.h"
#include "draw/sprite.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class LayerGameTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        m_game.reset();
        g_LayerTargetRoom = -1;
        g_LayerDepthForced = false;
        g_LayerForcedDepth = 0.0f;
    }

    // Loads and starts the game: its first room is running afterwards.
    void Run(const TestGame& game)
    {
        m_game = std::make_unique<CRunningGame>(game);
        ASSERT_TRUE(m_game->m_loaded);
    }
    static CRoom* Room() { return g_Run.currentRoom; }

    static RValue N(double d) { return RValue_MakeReal(d); }
    static RValue S(const char* text) { return TestGame_String(text); }
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        return TestGame_CallBuiltin(name, nullptr, std::move(args));
    }
    static double Real(const char* name, std::vector<RValue> args = {})
    {
        RValue v = Call(name, std::move(args));
        const double d = RValue_Kind(v) == VALUE_UNDEFINED ? -9999 : RValue_ToReal(&v);
        RValue_Free(&v);
        return d;
    }
    // An array result as numbers; a single -1000 for a result that is no array.
    static std::vector<double> Reals(const char* name, std::vector<RValue> args = {})
    {
        RValue v = Call(name, std::move(args));
        std::vector<double> out;
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; ++i)
                out.push_back(RValue_ToReal(v.arr->Element(i)));
        else
            out.push_back(-1000);
        RValue_Free(&v);
        return out;
    }
    static std::string Error(const char* name, std::vector<RValue> args = {})
    {
        return ErrorOf([&] {
            RValue v = Call(name, std::move(args));
            RValue_Free(&v);
        });
    }

    // The room's layers from the front: ids, and the same with depth and kind.
    static std::vector<int32_t> LayerIds(const CRoom* room = Room())
    {
        std::vector<int32_t> ids;
        for (const CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext)
            ids.push_back(l->m_id);
        return ids;
    }
    // "depth" for a named layer, "depth*" for a dynamic one, "depth?" for an unnamed other.
    static std::vector<std::string> Depths(const CRoom* room = Room())
    {
        std::vector<std::string> out;
        for (const CLayer* l = room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext)
            out.push_back(std::to_string(l->m_depth) + (l->m_dynamic            ? "*"
                                                        : l->m_pName == nullptr ? "?"
                                                                                : ""));
        return out;
    }
    static std::vector<int32_t> ElementIds(const CLayer* layer)
    {
        std::vector<int32_t> ids;
        for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
            ids.push_back(e->m_id);
        return ids;
    }
    static CLayer* Named(const char* name) { return Layer_FindByName(Room(), name); }
    // The running instance of the room's definition `n` (ids from the writer's first id on).
    static CInstance* Placed(int n) { return Instance_Find(TestGame::kFirstInstanceId + n); }
    static const CLayer* LayerOf(const CInstance* instance)
    {
        return Layer_FindById(Room(), instance->m_nLayerID);
    }

    std::unique_ptr<CRunningGame> m_game;
};

// Games with sprite 0, "spr_four", of four 16 x 16 frames; the sprites go with the test.
class LayerSpriteGameTest : public LayerGameTest
{
  protected:
    void TearDown() override
    {
        LayerGameTest::TearDown();
        Sprite_FreeAll();
    }
    static TestGame FourFrameGame()
    {
        TestGame game;
        game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
        game.Sprite({.name = "spr_four", .width = 16, .height = 16, .frames = {0, 0, 0, 0}});
        return game;
    }

    struct SSetterCase
    {
        const char* setter;
        const char* getter;
        double value, stored;
    };
    // Each setter on the element answers -1, and its getter then answers what was stored.
    static void ExpectSettersStore(double element, std::initializer_list<SSetterCase> cases)
    {
        for (const SSetterCase& c : cases) {
            EXPECT_EQ(Real(c.setter, {N(element), N(c.value)}), -1) << c.setter;
            EXPECT_EQ(Real(c.getter, {N(element)}), c.stored) << c.setter << " " << c.value;
        }
    }
};
