// collision_fixture.h: the collision tests' sprites (boxes, masks, turned rectangles),
// instances made of a loaded game's objects in no room or in a started room, and the
// collision state (tree, lists, option) put back after each test.
#pragma once

#include "room_fixture.h"

#include "draw/sprite.h"
#include "rollback/rollback_state.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "runtime/optn.h"

#include <string>
#include <utility>
#include <vector>

// Collision kinds of a sprite entry.
constexpr int32_t kRectangleKind = 0, kPreciseKind = 1, kTurnedKind = 2;

// A w x h sprite of `frames` frames without page entries and its origin at (0, 0), with a
// full box; precise sprites get one mask per frame with the given solid pixels (all of
// them when `solid` is empty).
inline SSprite MaskSprite(std::string name, int32_t w, int32_t h, int32_t kind,
                          std::vector<std::pair<int, int>> solid = {}, int32_t frames = 1)
{
    SSprite s{.name = std::move(name), .width = w, .height = h, .bboxRight = w - 1, .bboxBottom = h - 1};
    s.bboxMode = 1;
    s.collisionKind = kind;
    s.frames.assign(size_t(frames), -1);
    if (kind != kPreciseKind) return s;
    const size_t rowBytes = size_t((w + 7) / 8);
    std::vector<uint8_t> mask(rowBytes * size_t(h), solid.empty() ? 0xFF : 0x00);
    for (auto [x, y] : solid)
        mask[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    s.masks.assign(size_t(frames), mask);
    return s;
}

class CollisionTest : public RoomGameTest
{
  protected:
    void TearDown() override
    {
        for (CInstance* instance : m_made)
            instance->Collect();
        m_made.clear();
        RoomGameTest::TearDown();
        Sprite_FreeAll();
        CollisionTree_Reset();
        CollisionTree_Destroy();
        g_CollisionAllInTree = false;
        g_CollisionExcludeMask = kCollisionExcludeDefault;
        g_Options.collisionCompatibility = false;
        g_RollbackGameSetUp = false;
    }

    // Loads the game and builds its event lists as the game start does, which marks the
    // objects that take part in collisions.
    void LoadGame(const TestGame& game)
    {
        Load(game);
        CCaptureConsole output(g_OutputConsole);
        Object_BuildEventLists();
    }

    // Objects of every collision shape: boxes (plain, wide, a mask other than the sprite),
    // a precise single-pixel mask, a turned rectangle, an empty sprite and no sprite.
    void LoadShapes()
    {
        Load(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Sprite(MaskSprite("spr_wide", 16, 8, kRectangleKind))
                 .Sprite(MaskSprite("spr_dot", 16, 16, kPreciseKind, {{8, 8}}))
                 .Sprite(MaskSprite("spr_turn", 16, 16, kTurnedKind))
                 .Sprite({.name = "spr_empty", .width = 16, .height = 16})
                 .Object("o_block", {}, {.sprite = 0})
                 .Object("o_wide", {}, {.sprite = 1})
                 .Object("o_dot", {}, {.sprite = 2})
                 .Object("o_turn", {}, {.sprite = 3})
                 .Object("o_empty", {}, {.sprite = 4})
                 .Object("o_masked", {}, {.sprite = 1, .mask = 0})
                 .Object("o_none"));
    }

    // An instance of the object in no room, entered in its object's lists and the id map.
    CInstance* Make(const char* object, float x = 0, float y = 0)
    {
        auto* instance = new CInstance(x, y, kInstanceIdBase + 5000 + int32_t(m_made.size()),
                                       object != nullptr ? Object_FindByName(object) : -1, true);
        InstanceMap_Add(instance);
        m_made.push_back(instance);
        return instance;
    }

    // The started room's instances in creation order.
    static std::vector<CInstance*> Placed(const CRoom* room)
    {
        std::vector<CInstance*> placed;
        for (int32_t id : room->m_createdIds)
            placed.push_back(Instance_Find(id));
        return placed;
    }

    std::vector<CInstance*> m_made;
};
