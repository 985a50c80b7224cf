// art_game.h: the game the skeleton built-in, part and collision tests run: the drawn hero
// (sprite 0, precise, a 32 x 32 box about its origin), the hero of other skeleton data
// (1), bitmap sprites spr_coin (2, an 8 x 8 frame), spr_trim (3, a frame trimmed to 4 x 8 at
// x 2), spr_empty (4, no frames) and spr_half (5, 16 x 16, solid in its top half only), and
// objects o_art, o_hero, o_coin and o_half showing them. Room r0 holds o_art at (100, 100)
// and o_hero at (200, 100), unless the test gives the room its own instances.
#pragma once

#include "../platform/file_area_fixture.h"
#include "../runtime/game_fixture.h"
#include "../runtime/running_game.h"
#include "draw/sprite.h"
#include "ds/ds_list.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "gfx/texture.h"
#include "room/instance.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton_fixture.h"
#include "value/ref_array.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

enum EArtSprite : int32_t
{
    kSprArt = 0,
    kSprHero = 1,
    kSprCoin = 2,
    kSprTrim = 3,
    kSprEmpty = 4,
    kSprHalf = 5,
};

inline TestGame ArtGame(std::vector<SEventCode> artEvents = {},
                        std::vector<SRoomInstance> instances = {{"o_art", 100, 100}, {"o_hero", 200, 100}})
{
    TestGame game;
    game.Header().gameSpeed = 30;
    game.Texture({.width = 16, .height = 16, .image = PlainPng(16, 16, 0xFF00FF00u)});
    game.PageEntry({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    game.PageEntry({8, 0, 4, 8, 2, 0, 4, 8, 8, 8, 0});
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr_art",
                 .width = 32,
                 .height = 32,
                 .bboxLeft = 0,
                 .bboxRight = 31,
                 .bboxBottom = 31,
                 .bboxTop = 0,
                 .xOrigin = 16,
                 .yOrigin = 16,
                 .layoutVersion = 1,
                 .type = 2,
                 .skeleton = ArtBlock()});
    game.Sprite({.name = "spr_hero",
                 .layoutVersion = 1,
                 .type = 2,
                 .skeleton = SSpriteSkeleton{.json = HeroJson(), .atlas = HeroAtlas(), .textures = {{16, 16, PlainPng(16, 16)}}}});
    game.Sprite({.name = "spr_coin", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .xOrigin = 4, .yOrigin = 4, .frames = {0}});
    game.Sprite({.name = "spr_trim", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7, .frames = {1}});
    game.Sprite({.name = "spr_empty", .width = 8, .height = 8});
    std::vector<uint8_t> half;
    for (int row = 0; row < 16; row++)
        half.insert(half.end(), {uint8_t(row < 8 ? 0xFF : 0), uint8_t(row < 8 ? 0xFF : 0)});
    game.Sprite({.name = "spr_half",
                 .width = 16,
                 .height = 16,
                 .bboxRight = 15,
                 .bboxBottom = 15,
                 .frames = {2},
                 .masks = {half}});
    game.Object("o_art", std::move(artEvents), {.sprite = kSprArt});
    game.Object("o_hero", {}, {.sprite = kSprHero});
    game.Object("o_coin", {}, {.sprite = kSprCoin});
    game.Object("o_half", {}, {.sprite = kSprHalf});
    game.Room("r0", std::move(instances), {.width = 320, .height = 240});
    return game;
}

// The running game; the page textures go before the data file that holds their images.
class CArtGame : public CRunningGame
{
  public:
    using CRunningGame::CRunningGame;
    ~CArtGame() { Texture_FreeAll(); }
};

class ArtGameTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        Texture_FreeAll();
        FileAreaTest::TearDown();
    }

    // The room's instances of an object, in room order.
    static std::vector<CInstance*> InstancesOf(int32_t object)
    {
        std::vector<CInstance*> found;
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i->m_objectIndex == object) found.push_back(i);
        return found;
    }
    static CInstance* Art() { return InstancesOf(0).at(0); }

    static RValue N(double d) { return RValue_MakeReal(d); }
    static RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
    static double Real(const char* name, CInstance* self, std::vector<RValue> args = {})
    {
        return TestGame_CallReal(name, self, std::move(args));
    }
    static std::string Text(const char* name, CInstance* self, std::vector<RValue> args = {})
    {
        return TestGame_CallText(name, self, std::move(args));
    }
    static void Do(const char* name, CInstance* self, std::vector<RValue> args = {})
    {
        RValue r = TestGame_CallBuiltin(name, self, std::move(args));
        RValue_Free(&r);
    }
    // The message of the error the call raises; "" when none.
    static std::string ErrorOf(const char* name, CInstance* self, std::vector<RValue> args = {})
    {
        try {
            Do(name, self, std::move(args));
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }
    // An array of texts or numbers as game code makes it (it takes the values over).
    static RValue Array(const std::vector<RValue>& items)
    {
        auto* array = new RefDynamicArrayOfRValue();
        RValue made = RValue_MakeArray(array);
        array->Resize(int32_t(items.size()));
        for (size_t i = 0; i < items.size(); i++)
            *array->Element(int32_t(i)) = items[i];
        return made;
    }
    // The reals of an array result; other values read as -1.
    static std::vector<double> Reals(const char* name, CInstance* self, std::vector<RValue> args = {})
    {
        RValue r = TestGame_CallBuiltin(name, self, std::move(args));
        std::vector<double> reals;
        for (int32_t i = 0; RValue_Kind(r) == VALUE_ARRAY && i < r.arr->m_length; i++)
            reals.push_back(RValue_Kind(*r.arr->Element(i)) == VALUE_REAL ? r.arr->Element(i)->real : -1);
        RValue_Free(&r);
        return reals;
    }
    // The strings of a ds_list, in order.
    static std::vector<std::string> ListTexts(int32_t list)
    {
        std::vector<std::string> texts;
        CDS_List* l = DsList_Find(list);
        for (int32_t i = 0; l != nullptr && i < l->Size(); i++)
            texts.push_back(DsValue_Text(*l->Get(i)));
        return texts;
    }
};
