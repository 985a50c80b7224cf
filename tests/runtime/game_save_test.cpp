// Saving and loading games in this process: a game in a mix of states (a kept persistent
// room, layers made at run time, deactivated instances, paths, variables of every kind,
// views, cameras, virtual keys) comes back field for field through a buffer and a file;
// saves damaged in every way the reader checks are refused with one warning and change
// nothing; the load queue; and the edges of the room table, the object lists and layers.
#include "runtime/game_save.h"

#include "draw/camera.h"
#include "input/virtual_keys.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "room/layer.h"
#include "room/room_saved.h"
#include "runtime/game_paths.h"
#include "running_game.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/save_record.h"
#include "vm/value_serialise.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kKeepRoom = 0, kPlayRoom = 1, kOtherRoom = 2;

// Reals as the engine keeps them, strings quoted, arrays element by element.
std::string Text(const RValue& v)
{
    char number[64];
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
        std::snprintf(number, sizeof number, "%.17g", v.real);
        return number;
    case VALUE_STRING:
        return std::string("\"") + (v.str != nullptr && v.str->Text() != nullptr ? v.str->Text() : "") + "\"";
    case VALUE_ARRAY: {
        std::string text = "[";
        for (int32_t i = 0; v.arr != nullptr && i < v.arr->m_length; ++i)
            text += (i > 0 ? "," : "") + Text(*v.arr->Element(i));
        return text + "]";
    }
    default:
        return "kind " + std::to_string(RValue_Kind(v)) + ":" + std::to_string(v.v64);
    }
}

// The lines of `got` that `want` lacks ("+") and those it lacks ("-").
std::string Differences(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    std::string text;
    for (const std::string& line : got)
        if (std::find(want.begin(), want.end(), line) == want.end()) text += "+ " + line + "\n";
    for (const std::string& line : want)
        if (std::find(got.begin(), got.end(), line) == got.end()) text += "- " + line + "\n";
    return text;
}

// Three rooms: a persistent room the game starts in and leaves (so the running-room table
// keeps it), the room the tests play in, and one to go away to. The play room has layers of
// every kind the room data can give, a view, legacy backgrounds and tiles.
TestGame SaveGame(int32_t extraRooms = 0)
{
    TestGame game;
    game.GlobalInit("push.d 1.5\npop.v.d global.greal\npush.s \"hi\"\npop.v.s global.gtext\n"
                    "push.i 0\npop.v.i global.garr\n");
    // The instance variables the tests set are the game's own: their names are in its code.
    game.Script("scr_names", "push.v self.kept\npopz.v\npush.v self.hp\npopz.v\npush.v self.name\npopz.v\n"
                             "push.v self.list\npopz.v\n");
    game.Object("o_keeper").Object("o_mover").Object("o_other");
    game.Path({.name = "p_line", .points = {{0, 0}, {100, 0}}});
    game.Room("r_keep", {{"o_keeper", 5, 5}}, {.persistent = true, .caption = "Keep"});
    SRoomOptions play;
    play.caption = "Play";
    play.viewsEnabled = true;
    play.views = {SRoomView{}};
    play.backgrounds = {SRoomLegacyBackground{.background = 2, .x = 4}};
    play.tiles = {SRoomLegacyTile{}};
    play.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 3},
                   {.name = "Assets",
                    .depth = 50,
                    .type = ELayerType::Assets,
                    .tiles = {SLayerTile{.x = 8, .sprite = 1}},
                    .sprites = {SLayerAsset{.name = "s", .index = 2, .x = 3}}},
                   {.name = "Map",
                    .depth = 60,
                    .type = ELayerType::Tilemap,
                    .tileset = 0,
                    .mapWidth = 3,
                    .mapHeight = 2,
                    .cells = {1, 2, 3, 4, 5, 6}}};
    game.Room("r_play", {{"o_mover", 40, 50}, {"o_mover", 60, 70}, {"o_other", 80, 90}}, play);
    game.Room("r_other", {});
    for (int32_t i = 0; i < extraRooms; ++i)
        game.Room("r_extra" + std::to_string(i), {});
    return game;
}

class GameSaveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("lumeno_save_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "game");
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        GamePaths_SetGameFile((m_root / "game" / "data.win").c_str());
        GamePaths_SetGameName("SaveGame");
        IO_AllocVirtualKeys();
    }
    void TearDown() override
    {
        m_game.reset();
        IO_FreeVirtualKeys();
        for (RefString** caption : {&g_Run.scoreCaption, &g_Run.livesCaption, &g_Run.healthCaption})
            SetCaption(caption, nullptr);
        fs::remove_all(m_root);
    }

    void Run(const TestGame& game)
    {
        m_game = std::make_unique<CRunningGame>(game);
        ASSERT_TRUE(m_game->m_loaded);
    }
    static RValue N(double d) { return RValue_MakeReal(d); }
    static RValue S(const char* text) { return TestGame_String(text); }
    static double Do(const char* name, std::vector<RValue> args = {}, CInstance* self = nullptr)
    {
        RValue result = TestGame_CallBuiltin(name, self, std::move(args));
        const double value = RValue_Kind(result) == VALUE_REAL ? result.real : -1000;
        RValue_Free(&result);
        return value;
    }
    static void Goto(int32_t room)
    {
        Do("room_goto", {N(room)});
        Run_HandleRoomChange();
    }
    // Sets a copy of the value, which is released after.
    static void SetVariable(CInstance* instance, const char* name, RValue value)
    {
        Variable_SetValue(instance, Variable_FindOrAdd(name), kWholeValueIndex, &value);
        RValue_Free(&value);
    }
    static RValue Array(std::vector<RValue> elements)
    {
        RValue array = RValue_MakeUndefined();
        for (size_t i = 0; i < elements.size(); ++i) {
            RValue_SetIndexed(&array, &elements[i], nullptr, int32_t(i));
            RValue_Free(&elements[i]);
        }
        return array;
    }
    static std::vector<CInstance*> Instances(const SRoomInstanceList& list)
    {
        std::vector<CInstance*> out;
        for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            out.push_back(i);
        return out;
    }
    std::string Debug() const { return m_game->m_debug.m_text; }
    // Loads give every caption a text of its own; null leaves none.
    static void SetCaption(RefString** caption, const char* text)
    {
        if (*caption != nullptr) (*caption)->DecRef();
        *caption = text != nullptr ? RefString_Create(text) : nullptr;
    }
    static std::string CaptionOf(const RefString* caption)
    {
        return caption != nullptr && caption->Text() != nullptr ? caption->Text() : "";
    }

    // The play room in a state that touches every part of the save: motion, a path, alarms,
    // a sprite of its own and variables of three kinds on the movers, one instance
    // deactivated, a layer made at run time with a background, a sprite and a tilemap, globals,
    // the score, lives and health, a camera, three virtual keys with the second shown.
    void BuildState()
    {
        Run(SaveGame());
        SetVariable(Instances(g_Run.currentRoom->m_active)[0], "kept", N(7));
        Goto(kPlayRoom);
        CRoom* room = g_Run.currentRoom;
        std::vector<CInstance*> movers = Instances(room->m_active);
        ASSERT_EQ(movers.size(), 3u);
        CInstance* mover = movers[0];
        mover->SetSpeed(3);
        mover->SetDirection(30);
        mover->SetAlarm(0, 2);
        mover->SetSpriteIndex(5);
        mover->m_imageIndex = 0.5f;
        Do("path_start", {N(0), N(2), N(0), N(0)}, mover);
        mover->SetPathPosition(0.25f);
        SetVariable(mover, "hp", N(3.5));
        SetVariable(mover, "name", S("bob"));
        SetVariable(mover, "list", Array({N(1), S("two"), N(3)}));
        movers[1]->m_imageBlend = 0x123456;
        SetVariable(movers[1], "hp", N(-1));
        Do("instance_deactivate_object", {N(2)});
        UpdateActiveLists();

        const double layer = Do("layer_create", {N(-300), S("Runtime")});
        Do("layer_x", {N(layer), N(7.5)});
        Do("layer_set_visible", {N(layer), N(0)});
        Do("layer_background_create", {N(layer), N(4)});
        Do("layer_sprite_create", {N(layer), N(10), N(20), N(6)});
        const double map = Do("layer_tilemap_create", {N(layer), N(0), N(0), N(0), N(3), N(2)});
        Do("tilemap_set", {N(map), N(9), N(1), N(1)});

        TestGame_SetGlobal("greal", 2.25);
        RValue text = S("saved text");
        Variable_SetGlobal(Variable_Find("gtext"), kWholeValueIndex, &text);
        RValue_Free(&text);
        RValue array = Array({N(4), N(5), N(6)});
        Variable_SetGlobal(Variable_Find("garr"), kWholeValueIndex, &array);
        RValue_Free(&array);
        g_Run.score = 12;
        g_Run.lives = 3;
        g_Run.health = 57.25;
        SetCaption(&g_Run.scoreCaption, "");
        room->m_views[0].viewX = 10.75f;
        CCamera* camera = g_CameraManager.CreateCamera();
        camera->SetViewX(33);
        camera->SetViewY(44);
        m_camera = camera->GetID();
        for (int32_t k = 0; k < 3; ++k) {
            SVirtualKey* key = IO_AddVirtualKey();
            *key = SVirtualKey{kVirtualKeyInUse, key->index, 10 * k, 0, 10 * k + 8, 8, 8, 8, {0, 0}, 65 + k, 0};
        }
        IO_GetVirtualKey(1)->flags |= kVirtualKeyShown;
    }

    // Everything of the running game a save holds, one line a field. Elements are listed by
    // kind and content, not in list order or by id: a load gives them new ids and files
    // them by kind.
    static std::vector<std::string> Snapshot()
    {
        std::vector<std::string> lines;
        auto add = [&lines](const std::string& key, const std::string& value) { lines.push_back(key + " = " + value); };
        auto num = [](double d) { return Text(RValue_MakeReal(d)); };
        add("room", num(g_RunRoomIndex) + " " + Room_GetName(g_RunRoomIndex));
        add("pending room", num(g_NewRoom));
        add("score lives health", num(g_Run.score) + " " + num(g_Run.lives) + " " + num(g_Run.health));
        add("captions", "\"" + CaptionOf(g_Run.scoreCaption) + "\" \"" + CaptionOf(g_Run.livesCaption) + "\" \"" +
                            CaptionOf(g_Run.healthCaption) + "\"");
        add("id counters", num(Instance_GetNextId()) + " " + num(Tile_GetNextId()));
        KVObjectBase* global = Variable_GetGlobalObject();
        for (int32_t i = 0; i < global->m_slotCount; ++i)
            if (const RValue* slot = global->FindMapSlot(kVariableIdBase + i); slot != nullptr && !RValue_IsUnset(*slot))
                add(std::string("global ") + Variable_GetName(kVariableIdBase + i), Text(*slot));
        for (int32_t i = 0; i < g_CameraManager.GetCapacity(); ++i)
            if (const CCamera* c = g_CameraManager.GetCamera(i))
                add("camera " + num(i), num(c->GetViewX()) + " " + num(c->GetViewY()) + " " + num(c->GetViewWidth()));
        for (int32_t i = 0; i < IO_GetVirtualKeyCount(); ++i)
            if (const SVirtualKey* k = IO_GetVirtualKey(i); k->flags != 0)
                add("key " + num(i), num(k->flags) + " " + num(k->left) + " " + num(k->right) + " " + num(k->key));
        add("rooms", num(Room_GetPersistentCount()));
        for (int32_t r = 0; r < Room_GetPersistentCount(); ++r)
            if (const CRoom* room = Room_GetPersistentCopy(r)) DescribeRoom(room, "room " + num(r) + " ", add, num);
        return lines;
    }

    template <class Add, class Num>
    static void DescribeRoom(const CRoom* room, const std::string& at, Add& add, Num& num)
    {
        add(at + "settings", "\"" + room->m_caption + "\" " + num(room->m_width) + " " + num(room->m_speed) + " " +
                                 num(room->m_persistent) + " " + num(room->m_colour) + " " + num(room->m_viewsEnabled));
        const SRoomViewRecord& v = room->m_views[0];
        add(at + "view", num(int32_t(v.viewX)) + " " + num(v.portWidth) + " " + num(v.cameraId) + " " +
                             num(v.visible));
        add(at + "background", num(room->m_backgrounds[0].index) + " " + num(room->m_backgrounds[0].x));
        for (const SRoomTile& t : room->m_tiles)
            add(at + "tile", num(t.id) + " " + num(t.x) + " " + num(t.visible));
        for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
            const std::string name = layer->m_pName != nullptr ? layer->m_pName : "";
            add(at + "layer " + num(layer->m_id),
                name + " " + num(layer->m_depth) + " " + num(layer->m_xoffset) + " " + num(layer->m_visible) + " " +
                    num(layer->m_dynamic) + " " + Text(layer->m_beginScript));
            std::vector<std::string> elements;
            for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
                elements.push_back(DescribeElement(e, num));
            std::sort(elements.begin(), elements.end());
            for (const std::string& e : elements)
                add(at + "layer " + num(layer->m_id) + " element", e);
        }
        for (const auto& [list, kind] : {std::pair{&room->m_active, "active"}, {&room->m_deactivated, "deactivated"}})
            for (CInstance* i : Instances(*list))
                DescribeInstance(i, at + kind + " " + num(i->m_id) + " ", add, num);
    }

    template <class Num> static std::string DescribeElement(const CLayerElementBase* e, Num& num)
    {
        switch (e->m_type) {
        case LAYER_ELEMENT_BACKGROUND: {
            const CLayerBackgroundData& b = *static_cast<const CLayerBackgroundElement*>(e)->m_pBackground;
            return "background " + num(b.spriteIndex) + " " + num(b.blend) + " " + num(b.alpha);
        }
        case LAYER_ELEMENT_TILEMAP: {
            const auto* map = static_cast<const CLayerTilemapElement*>(e);
            std::string cells;
            for (int32_t c = 0; c < map->m_mapWidth * map->m_mapHeight; ++c)
                cells += " " + num(map->m_pTiles[c]);
            return "tilemap " + num(map->m_backgroundIndex) + " " + num(map->m_mapWidth) + "x" +
                   num(map->m_mapHeight) + cells + " mask " + num(map->m_mask);
        }
        case LAYER_ELEMENT_SPRITE: {
            const auto* s = static_cast<const CLayerSpriteElement*>(e);
            return "sprite " + num(s->m_spriteIndex) + " " + num(s->m_x) + " " + num(s->m_y) + " " + num(s->m_blend);
        }
        case LAYER_ELEMENT_TILE: {
            const auto* t = static_cast<const CLayerTileElement*>(e);
            return "tile " + num(t->m_spriteIndex) + " " + num(t->m_x) + " " + num(t->m_width);
        }
        case LAYER_ELEMENT_INSTANCE:
            return "instance " + num(static_cast<const CLayerInstanceElement*>(e)->m_instanceID);
        default:
            return "kind " + num(e->m_type);
        }
    }

    template <class Add, class Num>
    static void DescribeInstance(CInstance* i, const std::string& at, Add& add, Num& num)
    {
        // What the load sets as it enters the instance, and the box, which a save brings up
        // to date, are left out.
        constexpr uint32_t kBookkeeping = INSTF_ON_LAYER | INSTF_IN_COLLISION_TREE | INSTF_BBOX_STALE |
                                          INSTF_PRECISE_MASK | INSTF_IN_DEACTIVATED_LIST;
        add(at + "object sprite image", num(i->m_objectIndex) + " " + num(i->m_spriteIndex) + " " +
                                            num(i->m_imageIndex) + " " + num(i->m_imageBlend));
        add(at + "motion", num(i->m_x) + " " + num(i->m_y) + " " + num(float(i->m_direction)) + " " +
                               num(i->m_speed) + " " + num(i->m_hspeed) + " " + num(i->m_vspeed));
        add(at + "flags depth layer", num(i->m_instanceFlags & ~kBookkeeping) + " " + num(i->m_depth) + " " +
                                          num(i->m_nLayerID));
        add(at + "alarms", num(i->GetAlarm(0)) + " " + num(i->GetAlarm(1)));
        if (i->m_pPath != nullptr)
            add(at + "path", num(i->m_pPath->m_pathIndex) + " " + num(i->m_pPath->m_pathPosition) + " " +
                                 num(i->m_pPath->m_pathSpeed));
        if (i->m_properties != nullptr)
            for (int32_t s = 0; s < i->m_properties->Capacity(); ++s)
                if (i->m_properties->IsUsed(s))
                    add(at + Variable_GetName(i->m_properties->Slot(s).key), Text(*i->m_properties->Slot(s).value));
        const bool listed = i->m_pObject != nullptr && i->m_pObject->m_instances.Find(i) != nullptr;
        add(at + "in object list, id map", num(listed) + " " + num(Instance_Find(i->m_id) == i));
    }

    // A new table buffer holding a save of the running game.
    static int32_t SaveToBuffer()
    {
        const int32_t index = Buffer_Create(1024, eBuffer_Grow, 1);
        EXPECT_TRUE(Game_SaveBuffer(index));
        return index;
    }
    static std::vector<uint8_t> Bytes(int32_t index)
    {
        const IBuffer* b = Buffer_Get(index);
        return std::vector<uint8_t>(b->m_pData, b->m_pData + b->m_usedSize);
    }
    static void WriteSaveFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = fs::path(Platform_GetSavePrePend()) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path m_root;
    std::unique_ptr<CRunningGame> m_game;
    int32_t m_camera = -1;
};

TEST_F(GameSaveTest, EveryPartOfTheGameComesBackThroughABufferAndAFile)
{
    BuildState();
    const std::vector<std::string> before = Snapshot();
    const int32_t buffer = SaveToBuffer();
    Game_Save("slot1.sav");
    for (const bool file : {false, true}) {
        // Away from the play room, which goes with everything in it, and the rest changed.
        Goto(kOtherRoom);
        TestGame_SetGlobal("greal", -1);
        g_Run.score = 0;
        g_CameraManager.DestroyCamera(m_camera);
        if (file)
            Game_Load("slot1.sav");
        else
            ASSERT_TRUE(Game_LoadBuffer(buffer));
        ASSERT_TRUE(Game_ProcessQueuedLoad()) << Debug();
        EXPECT_EQ(Differences(Snapshot(), before), "") << (file ? "file" : "buffer");
        EXPECT_EQ(Snapshot(), before) << "the same lines in the same order";
        EXPECT_EQ(g_Run.currentRoom->m_views[0].viewX, 10.0f) << "views keep whole pixels";
        EXPECT_NE(Buffer_Get(buffer), nullptr) << "a game's buffer stays after its load";
    }
    EXPECT_EQ(Debug(), "");

    // The kept room comes back as a kept room: entering it brings its instance back.
    Goto(kKeepRoom);
    const std::vector<CInstance*> kept = Instances(g_Run.currentRoom->m_active);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Text(*kept[0]->FindMapSlot(Variable_Find("kept"))), "7");
    EXPECT_EQ(Instance_Find(kept[0]->m_id), kept[0]);
    EXPECT_EQ(Do("instance_number", {N(0)}), 1);
}

// A save read back into the game changes nothing when it is refused: the room, its
// instances, the globals and the cameras stay, and one warning names the file and the cause.
TEST_F(GameSaveTest, DamagedSavesAreRefusedWholly)
{
    BuildState();
    const int32_t buffer = SaveToBuffer();
    const std::vector<uint8_t> save = Bytes(buffer);
    CRoom* room = g_Run.currentRoom;
    CInstance* mover = Instances(room->m_active)[0];
    auto record = [](const std::function<void(IBuffer*)>& write) {
        Buffer_Standard b(64, eBuffer_Grow, 1);
        write(&b);
        return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_usedSize);
    };
    auto find = [&save](const std::vector<uint8_t>& pattern) {
        const auto at = std::search(save.begin(), save.end(), pattern.begin(), pattern.end());
        EXPECT_NE(at, save.end());
        return size_t(at - save.begin());
    };
    // Where the damaged values lie, found by the bytes their records are written as.
    const size_t moverAt = find(record([&](IBuffer* b) { mover->Serialise(b); }));
    const size_t moverVariables = moverAt + 44 * 4 + 13 * 4 + 4; // after its path and timeline state
    const size_t firstLayer = find(record([&](IBuffer* b) { room->m_layers.m_pFirst->Serialise(b); }));
    const size_t map = find(record([](IBuffer* b) {
        CSaveWriter out(b);
        out.F32(0);
        out.S32(3);
        out.S32(2);
        out.F32(0);
    }));
    const RValue list = *mover->FindMapSlot(Variable_Find("list"));
    const size_t array = find(record([&](IBuffer* b) { RValue_Serialise(b, &list); }));
    const size_t keys = save.size() - (8 + 128 * 44);

    struct SCase
    {
        const char* what;
        size_t at;
        int32_t value;
    };
    const SCase cases[] = {
        {"another save format", 0, 853},
        {"a current room outside the table", 8, 99},
        {"a pending load", 12, -300},
        {"a layer count beyond the bytes", firstLayer - 4, 0x7FFFFFFF},
        {"a 65536 x 65536 tilemap", map + 4, 65536},
        {"the other side of that tilemap", map + 8, 65536},
        {"an object index", moverAt + 8, 9999},
        {"a variable count", moverVariables, 0x10000000},
        {"a variable id", moverVariables + 4, 0x7FFFFFFF},
        {"an array length", array + 4, 0x7FFFFFFF},
        {"a kind word", array + 8, 0x7FFFFFFF},
        {"a virtual key table of 129", keys + 4, 129},
        {"a virtual key marker", keys, 851},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = save;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        damaged.emplace_back(c.what, bytes);
    }
    for (size_t cut = 0; cut < save.size(); cut += 16)
        damaged.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(save.begin(), save.begin() + cut));
    std::vector<uint8_t> longer = save;
    longer.push_back(0);
    damaged.emplace_back("a byte after the save", longer);

    const std::vector<std::string> before = Snapshot();
    for (const auto& [what, bytes] : damaged) {
        WriteSaveFile("slot1.sav", bytes);
        m_game->ClearOutput();
        Game_Load("slot1.sav");
        EXPECT_FALSE(Game_ProcessQueuedLoad()) << what;
        const std::string warning = Debug();
        EXPECT_EQ(warning.rfind("WARNING: Game load failed, slot1.sav: ", 0), 0u) << what << ": " << warning;
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << what << ": " << warning;
        ASSERT_EQ(g_Run.currentRoom, room) << what;
        ASSERT_EQ(Instances(room->m_active)[0], mover) << what;
    }
    EXPECT_EQ(Differences(Snapshot(), before), "");
    EXPECT_EQ(Buffer_CountUsed(nullptr, nullptr), 1) << "each file load's own buffer went";

    // The copy as it was written loads.
    WriteSaveFile("slot1.sav", save);
    Game_Load("slot1.sav");
    EXPECT_TRUE(Game_ProcessQueuedLoad()) << Debug();
}

TEST_F(GameSaveTest, TheQueueTakesOneLoadAndLooksTheBufferUpWhenItRuns)
{
    BuildState();
    const int32_t buffer = SaveToBuffer();
    Game_Save("a.sav");
    TestGame_SetGlobal("greal", 8);
    Game_Save("b.sav");

    // Two file loads in one step: the first is loaded.
    TestGame_SetGlobal("greal", 0);
    Game_Load("a.sav");
    Game_Load("b.sav");
    EXPECT_EQ(Debug(), "WARNING: Load game being ignored due to load game already queued\n");
    EXPECT_FALSE(Game_LoadBuffer(buffer)) << "a buffer load waits behind a file load";
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    EXPECT_EQ(TestGame_GlobalReal("greal"), 2.25);

    struct SCase
    {
        const char* what;
        std::function<void()> queue;
        const char* warning;
    };
    const SCase cases[] = {
        {"a missing file", [] { Game_Load("missing.sav"); }, "WARNING: Game load failed, missing.sav not found\n"},
        {"no buffer", [] { EXPECT_FALSE(Game_LoadBuffer(77)); }, "WARNING: No buffer available for 77\n"},
        {"a buffer deleted after it was queued",
         [&] {
             const int32_t doomed = SaveToBuffer();
             EXPECT_TRUE(Game_LoadBuffer(doomed));
             Buffer_Delete(doomed);
         },
         "WARNING: No buffer available for 1\n"},
    };
    for (const SCase& c : cases) {
        m_game->ClearOutput();
        c.queue();
        EXPECT_FALSE(Game_ProcessQueuedLoad()) << c.what;
        EXPECT_EQ(Debug(), c.warning) << c.what;
    }

    // A buffer load in the game's own code takes effect in the next frame; the buffer stays.
    TestGame_SetGlobal("greal", 0);
    Do("game_load_buffer", {N(buffer)});
    EXPECT_EQ(TestGame_GlobalReal("greal"), 0) << "nothing changes before the frame";
    m_game->Frame();
    EXPECT_EQ(TestGame_GlobalReal("greal"), 2.25);
    EXPECT_NE(Buffer_Get(buffer), nullptr);
}

TEST_F(GameSaveTest, ASaveOfFewerRoomsLeavesATableOfItsSize)
{
    BuildState();
    // The save holds three rooms; the game now runs with two rooms more.
    Game_Save("three.sav");
    m_game.reset();
    Run(SaveGame(2));
    ASSERT_EQ(Room_GetPersistentCount(), 5);
    Game_Load("three.sav");
    ASSERT_TRUE(Game_ProcessQueuedLoad()) << Debug();
    EXPECT_EQ(Room_GetPersistentCount(), 3);
    EXPECT_EQ(g_RunRoomIndex, kPlayRoom);
}

// An instance deactivated in the step that saves is still in the active list, its flag set:
// it comes back deactivated and out of its object's lists, and joins them when activated.
TEST_F(GameSaveTest, ADeactivatedInstanceStaysOutOfItsObjectsListsUntilActivated)
{
    BuildState();
    CInstance* mover = Instances(g_Run.currentRoom->m_active)[0];
    const int32_t id = mover->m_id;
    Do("instance_deactivate_object", {N(1)});
    ASSERT_EQ(mover->m_pRoomList, &g_Run.currentRoom->m_active);
    const int32_t buffer = SaveToBuffer();
    ASSERT_TRUE(Game_LoadBuffer(buffer));
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    CRoom* room = g_Run.currentRoom;
    EXPECT_EQ(Instances(room->m_active).size(), 0u);
    ASSERT_EQ(Instances(room->m_deactivated).size(), 3u);
    EXPECT_EQ(Do("instance_number", {N(1)}), 0);
    EXPECT_FALSE(Instance_Find(id)->IsLive());

    Do("instance_activate_all");
    UpdateActiveLists();
    EXPECT_EQ(Do("instance_number", {N(1)}), 2);
    EXPECT_TRUE(Instance_Find(id)->IsLive());
    EXPECT_EQ(Instance_Find(id)->m_pRoomList, &room->m_active);
}

TEST_F(GameSaveTest, ARoomWithPhysicsIsNotSavedAndLeavesNoFile)
{
    Run(TestGame().Object("o_body").Room("r_world", {{"o_body", 1, 1}}, {.physics = true}));
    ASSERT_NE(g_Run.currentRoom->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(ErrorOf([&] { Do("game_save", {S("world.sav")}); }),
              "ERROR: game_save unavailable for rooms using physics");
    EXPECT_FALSE(fs::exists(fs::path(Platform_GetSavePrePend()) / "world.sav"));
    EXPECT_EQ(Buffer_CountUsed(nullptr, nullptr), 0) << "the save's buffer went with the error";
}

// A struct has no saved form: its value comes back as an object kind without an object, and
// the built-ins that look at such a value take it as no struct.
TEST_F(GameSaveTest, AStructComesBackAsAnObjectKindWithNoObject)
{
    BuildState();
    CInstance* mover = Instances(g_Run.currentRoom->m_active)[0];
    KVObjectBase* point = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    point->AddReal("x", 3, RVF_DEFAULT);
    SetVariable(mover, "hp", RValue_MakeObject(point));
    const int32_t buffer = SaveToBuffer();
    ASSERT_TRUE(Game_LoadBuffer(buffer));
    ASSERT_TRUE(Game_ProcessQueuedLoad());
    mover = Instances(g_Run.currentRoom->m_active)[0];
    const RValue hp = *mover->FindMapSlot(Variable_Find("hp"));
    ASSERT_EQ(RValue_Kind(hp), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(hp.obj, nullptr);
    EXPECT_EQ(Do("is_struct", {hp}), 0);
    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, &hp);
    Do("show_debug_message", {copy});
    EXPECT_EQ(m_game->Lines().size(), 1u);
}

} // namespace
