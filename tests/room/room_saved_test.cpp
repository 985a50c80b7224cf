// Rooms, layers and instances in saved games, record by record: what each record holds of a
// running room, and what a record read back makes.
#include "room/room_saved.h"

#include "layer_fixture.h"
#include "platform/buffer.h"
#include "vm/save_record.h"
#include "vm/vm_services.h"

namespace {

class RoomSavedTest : public LayerGameTest
{
  protected:
    // A room with an instances-only layer, a 3 x 2 tilemap layer and one placed instance.
    void RunRoom()
    {
        TestGame game;
        game.Object("o_thing");
        game.Room("r0", {{"o_thing", 12, 34}},
                  {.layers = {{.name = "Instances", .depth = 0},
                              {.name = "Map",
                               .depth = 10,
                               .type = ELayerType::Tilemap,
                               .tileset = 0,
                               .mapWidth = 3,
                               .mapHeight = 2,
                               .cells = {1, 2, 3, 4, 5, 6}}}});
        Run(game);
    }

    template <class F> static std::unique_ptr<Buffer_Standard> Written(F write)
    {
        auto buffer = std::make_unique<Buffer_Standard>(64, eBuffer_Grow, 1);
        write(buffer.get());
        buffer->Seek(0, 0);
        return buffer;
    }
    // A layer record's values up to its element counts.
    struct SLayerHead
    {
        int32_t beginScript, endScript, effect;
    };
    static SLayerHead ReadHead(CSaveReader& in)
    {
        in.S32();
        in.String();
        in.S32();
        for (int i = 0; i < 4; ++i)
            in.F32();
        in.S32();
        in.S32();
        SLayerHead head{};
        head.beginScript = in.S32();
        head.endScript = in.S32();
        head.effect = in.S32();
        in.S32();
        return head;
    }
};

TEST_F(RoomSavedTest, LayerRecordsHoldTheirElementsByKind)
{
    RunRoom();
    // A layer of instances only: four counts of nothing.
    auto buffer = Written([](IBuffer* b) { Named("Instances")->Serialise(b); });
    CSaveReader in(buffer.get());
    ReadHead(in);
    EXPECT_EQ((std::vector<int32_t>{in.S32(), in.S32(), in.S32(), in.S32()}), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(in.Left(), 0);

    // A 3 x 2 tilemap: six tile words between its animation time and its mask.
    buffer = Written([](IBuffer* b) { Named("Map")->Serialise(b); });
    CSaveReader map(buffer.get());
    ReadHead(map);
    EXPECT_EQ(map.S32(), 0) << "backgrounds";
    EXPECT_EQ(map.S32(), 1) << "tilemaps";
    EXPECT_EQ(map.S32(), 0) << "tileset";
    EXPECT_EQ(map.String(), "Map");
    map.F32();
    map.F32();
    EXPECT_EQ(map.S32(), 3);
    EXPECT_EQ(map.S32(), 2);
    map.F32();
    std::vector<uint32_t> cells;
    for (int i = 0; i < 6; ++i)
        cells.push_back(map.U32());
    EXPECT_EQ(cells, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(map.U32(), 0x7FFFFFFFu) << "the default mask";
    EXPECT_EQ((std::vector<int32_t>{map.S32(), map.S32()}), (std::vector<int32_t>{0, 0})) << "sprites, tiles";
    EXPECT_TRUE(map.Ok());
    EXPECT_EQ(map.Left(), 0);
}

TEST_F(RoomSavedTest, MethodScriptsAndObjectEffectsAreSavedAsNone)
{
    RunRoom();
    CLayer* layer = Named("Map");
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, 0));
    layer->SetBeginScript(&method);
    RValue_Free(&method);
    const RValue script = RValue_MakeReal(3);
    layer->SetEndScript(&script);
    const RValue effect = RValue_MakeObject(KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    layer->SetEffect(&effect);
    auto buffer = Written([&](IBuffer* b) { layer->Serialise(b); });
    CSaveReader in(buffer.get());
    const SLayerHead head = ReadHead(in);
    EXPECT_EQ(head.beginScript, -1);
    EXPECT_EQ(head.endScript, 3);
    EXPECT_EQ(head.effect, -1);
}

// A room without a caption saves the text of code 4, the one form a null text has, and gets
// it back as its caption; views keep whole pixels.
TEST_F(RoomSavedTest, ARoomComesBackFromItsRecord)
{
    RunRoom();
    CRoom* room = Room();
    room->m_views[0].viewX = 10.75f;
    room->m_views[0].viewY = -3.5f;
    auto buffer = Written([&](IBuffer* b) { room->Serialise(b); });
    CSaveReader in(buffer.get());
    SSavedRoom saved;
    ASSERT_TRUE(Room_ReadSaved(in, &saved)) << in.Cause();
    EXPECT_EQ(in.Left(), 0);
    EXPECT_EQ(saved.caption, "\x04");
    auto kept = std::make_unique<CRoom>();
    CRoom* copy = kept.get();
    copy->Deserialise(saved, false);
    EXPECT_EQ(copy->m_caption, "\x04");
    EXPECT_EQ(copy->m_views[0].viewX, 10.0f);
    EXPECT_EQ(copy->m_views[0].viewY, -3.0f);
    EXPECT_EQ(LayerIds(copy), LayerIds(room));
    ASSERT_EQ(copy->m_active.m_count, 1);
    EXPECT_EQ(copy->m_active.m_pFirst->m_x, 12.0f);
    EXPECT_EQ(Instance_Find(copy->m_active.m_pFirst->m_id), Placed(0)) << "a room not made current leaves the id map";
}

// The record keeps what the instance is, never what it belongs to: the load enters it.
TEST_F(RoomSavedTest, AnInstanceRecordMakesTheInstanceItWasWrittenFrom)
{
    RunRoom();
    CInstance* thing = Placed(0);
    ASSERT_NE(thing->m_instanceFlags & INSTF_ON_LAYER, 0u);
    thing->SetSpriteIndex(7);
    thing->m_x = 50;
    thing->m_instanceFlags |= INSTF_BBOX_STALE;
    auto buffer = Written([&](IBuffer* b) { thing->Serialise(b); });
    EXPECT_EQ(buffer->m_usedSize, kSavedInstanceMinBytes) << "no path or timeline state, no variables";
    CSaveReader in(buffer.get());
    SSavedInstance saved;
    std::vector<SSavedVariable> variables;
    ASSERT_TRUE(Instance_ReadSaved(in, &saved, &variables)) << in.Cause();
    EXPECT_EQ(saved.bbox.left, 50.0f) << "the box as recomputed for the save";
    EXPECT_FALSE(saved.hasPath);

    auto* copy = new CInstance(0, 0, 0, -1, false);
    copy->Deserialise(saved, variables.data(), true);
    EXPECT_EQ(copy->m_id, thing->m_id);
    EXPECT_EQ(copy->m_spriteIndex, 7) << "the saved sprite, not the object's";
    EXPECT_EQ(copy->m_pPath, nullptr);
    EXPECT_EQ(copy->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_NE(copy->m_pObject->m_instances.Find(copy), nullptr);
    copy->m_pObject->RemoveInstance(copy);
    copy->Collect();
}

} // namespace
