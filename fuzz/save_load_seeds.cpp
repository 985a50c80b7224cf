// save_load_seeds.cpp: writes the starting corpus of save_load_fuzz: a game from the
// test-game writer and saves of it, each as the target reads it (game, then save). "start"
// is the game as its first room starts; "full" is taken in its second room after leaving the
// first, a persistent room, behind, with every part a save holds in use: motion and a path,
// variables of each kind, a deactivated instance, a layer made at run time with a background,
// a sprite and a tilemap, globals, score, lives and health, a camera and virtual keys.
// save_load_seeds <folder> (fuzz/seeds/save_load/ in the repository).
#include "draw/camera.h"
#include "gamewriter/game_writer.h"
#include "input/virtual_keys.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/game_save.h"
#include "runtime/game_step.h"
#include "runtime/room_flow.h"
#include "save_load_game.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/value_slots.h"
#include "vm/variable_ids.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

RValue Text(const char* text)
{
    RValue value = RValue_MakeUndefined();
    RValue_SetString(&value, text);
    return value;
}

// A built-in as the interpreter calls it; the arguments are released after.
double Call(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) return -1;
    const BuiltinFunction* row = Function_GetRow(id);
    const BuiltinFunction* saved = g_CurrentBuiltin;
    g_CurrentBuiltin = row;
    RValue result = RValue_MakeUndefined();
    row->handler(result, nullptr, nullptr, int(args.size()), args.data());
    g_CurrentBuiltin = saved;
    for (RValue& a : args)
        RValue_Free(&a);
    const double value = RValue_Kind(result) == VALUE_REAL ? result.real : -1;
    RValue_Free(&result);
    return value;
}

void Set(KVObjectBase* object, const char* name, RValue value)
{
    RValue* slot = object->GetOrAddSlot(Variable_Find(name));
    CGCOwnerScope owner(object);
    RValue_Copy(slot, &value);
    RValue_Free(&value);
}

// The game's save; empty, with the cause shown, when the read step refuses it (a seed that
// never reaches the apply step would fuzz only the refusals).
std::vector<uint8_t> Save()
{
    const int32_t index = Buffer_Create(1024, eBuffer_Grow, 1);
    Game_SaveBuffer(index);
    IBuffer* buffer = Buffer_Get(index);
    std::vector<uint8_t> bytes(buffer->m_pData, buffer->m_pData + buffer->m_usedSize);
    buffer->Seek(0, 0);
    std::string cause;
    if (!Game_CheckSave(buffer, false, &cause)) {
        std::fprintf(stderr, "save_load_seeds: the save is refused: %s\n", cause.c_str());
        bytes.clear();
    }
    Buffer_Delete(index);
    return bytes;
}

void Furnish(CRoom* room)
{
    CInstance* mover = room->m_active.m_pFirst;
    mover->SetSpeed(3);
    mover->SetDirection(30);
    mover->SetAlarm(0, 2);
    mover->StartPath(0, 2, 1, 0, false, 1);
    Set(mover, "hp", RValue_MakeReal(3.5));
    Set(mover, "name", Text("bob"));
    RValue list = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_CreateInSlot(&list, mover);
    array->Resize(3);
    *array->Element(0) = RValue_MakeReal(1);
    *array->Element(2) = RValue_MakeInt64(1LL << 40);
    Set(mover, "list", list);
    mover->m_pRoomNext->Deactivate();
    UpdateActiveLists();

    const double layer = Call("layer_create", {RValue_MakeReal(-300), Text("Runtime")});
    Call("layer_background_create", {RValue_MakeReal(layer), RValue_MakeReal(4)});
    Call("layer_sprite_create", {RValue_MakeReal(layer), RValue_MakeReal(10), RValue_MakeReal(20), RValue_MakeReal(6)});
    const double map = Call("layer_tilemap_create", {RValue_MakeReal(layer), RValue_MakeReal(0), RValue_MakeReal(0),
                                                     RValue_MakeReal(0), RValue_MakeReal(3), RValue_MakeReal(2)});
    Call("tilemap_set", {RValue_MakeReal(map), RValue_MakeReal(9), RValue_MakeReal(1), RValue_MakeReal(1)});

    Set(Variable_GetGlobalObject(), "greal", RValue_MakeReal(2.25));
    Set(Variable_GetGlobalObject(), "gtext", Text("saved"));
    g_Run.score = 12;
    g_Run.lives = 3;
    g_Run.health = 57.25;
    room->m_views[0].viewX = 10.75f;
    g_CameraManager.CreateCamera()->SetViewX(33);
    for (int32_t k = 0; k < 3; ++k) {
        SVirtualKey* key = IO_AddVirtualKey();
        *key = SVirtualKey{kVirtualKeyInUse, key->index, 10 * k, 0, 10 * k + 8, 8, 8, 8, {0, 0}, 65 + k, 0};
    }
}

bool Write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& game,
           const std::vector<uint8_t>& save)
{
    if (save.empty()) return false;
    const std::vector<uint8_t> bytes = SaveFuzz_Join(game, save);
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/save_load";
    TestGame game;
    game.GlobalInit("push.d 1.5\npop.v.d global.greal\npush.s \"hi\"\npop.v.s global.gtext\n");
    game.Script("scr_names", "push.v self.hp\npopz.v\npush.v self.name\npopz.v\npush.v self.list\npopz.v\n");
    game.Object("o_keeper").Object("o_mover").Object("o_other");
    game.Path({.name = "p_line", .points = {{0, 0}, {100, 0}}});
    game.Room("r_keep", {{"o_keeper", 5, 5}}, {.persistent = true});
    SRoomOptions play;
    play.viewsEnabled = true;
    play.views = {SRoomView{}};
    play.tiles = {SRoomLegacyTile{}};
    play.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 3},
                   {.name = "Assets",
                    .depth = 50,
                    .type = ELayerType::Assets,
                    .tiles = {SLayerTile{.x = 8, .sprite = 1}},
                    .sprites = {SLayerAsset{.name = "s", .index = 2, .x = 3}}}};
    game.Room("r_play", {{"o_mover", 40, 50}, {"o_other", 80, 90}}, play);
    const std::vector<uint8_t> bytes = game.Build();
    if (!SaveFuzz_StartGame(bytes.data(), bytes.size())) return 1;
    bool written = Write(folder, "start", bytes, Save());
    Run_SwitchRoom(1);
    Furnish(g_Run.currentRoom);
    written = Write(folder, "full", bytes, Save()) && written;
    fuzz_game::EndGame();
    return written ? 0 : 1;
}
