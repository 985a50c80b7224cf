// What game code changes and reads of an instance's skeleton: skin objects and their pins,
// skins by name, attachments made from bitmap frames (trimmed or unusable ones too), slot
// colours, bone data and bone state through ds_maps, and the name lists; copies keep what
// was made.
#include "skeleton/skeleton_skin.h"

#include "art_game.h"
#include "ds/ds_map.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "value/ref_array.h"

#include <gtest/gtest.h>

namespace {

// Calls the skeleton builtins by name, as game code does, and then checks both their answers and
// the CSkeletonInstance behind the art instance. Skins and attachments go in through builtins and
// are looked for in the state's slots, pins and list of created attachments. Bone and slot data
// travel through ds_maps and ds_lists that the tests create, fill and read back. Every test starts
// its own game first, because the instances and their states come from it.
class SkeletonPartsTest : public ArtGameTest
{
  protected:

    static std::string AttachmentOf(CInstance* self, const char* slot) { return Text("skeleton_attachment_get", self, {S(slot)}); }

    // The number stored under a key of a ds_map.
    static double MapReal(int32_t map, const char* key)
    {
        // The lookup needs the key as a string value of its own, which is freed straight after;
        // the pair found is the map's and is still read afterwards. A missing key or one that
        // holds no number gives -999, so a failed comparison shows it.
        RValue k = DsValue_MakeString(key);
        const CDS_MapPair* pair = DsMap_Find(map)->Find(k);
        RValue_Free(&k);
        return pair != nullptr && RValue_Kind(pair->value) == VALUE_REAL ? pair->value.real : -999;
    }
    static void SetMapReal(int32_t map, const char* key, double value)
    {
        Do("ds_map_replace", nullptr, {N(map), S(key), N(value)});
    }
};

TEST_F(SkeletonPartsTest, SkinObjectsArePinnedOnceAndGoWhenANamedSkinIsSet)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    CInstance* hero = InstancesOf(1).at(0);
    // A name the skeleton lacks is only reported: the object is still made from "default" and
    // "alt". The order of the names matters, as the later skin wins where both fill a slot.
    RValue skin = TestGame_CallBuiltin("skeleton_skin_create", art, {S("mix"), Array({S("default"), S("alt"), S("none")})});
    ASSERT_EQ(RValue_Kind(skin), VALUE_OBJECT);
    auto* object = static_cast<CSkeletonSkin*>(skin.obj);
    EXPECT_EQ(object->m_objectKind, OBJECT_KIND_SKELETON_SKIN);
    EXPECT_NE(game.m_debug.m_text.find("Skin none not found in skeleton\n"), std::string::npos);
    // Setting the skin that is already set must not pin it again, or the single drop further down
    // would leave the count at 1.
    for (int twice = 0; twice < 2; twice++)
        EXPECT_EQ(Real("skeleton_skin_set", art, {skin}), 1);
    EXPECT_EQ(object->m_pinCount, 1);
    EXPECT_EQ(Text("skeleton_skin_get", art), "mix");
    // The later skin's body: the white region, over the default's red.
    const SkSlot* body = SkSkeleton_FindSlot(art->GetSkeletonAnimation()->m_skeleton, "body");
    EXPECT_EQ(static_cast<const SkRegionAttachment*>(body->attachment)->path, "white");
    EXPECT_EQ(AttachmentOf(art, "hand"), "blue"); // from the default skin
    // A copy holds the same object, pinned once more.
    CSkeletonInstance* copy = (new CSkeletonInstance(nullptr))->CopyFrom(art->GetSkeletonAnimation());
    EXPECT_EQ(copy->m_skinObject, object);
    EXPECT_EQ(object->m_pinCount, 2);
    // Gives back the pin the copy took, so the count falls from 2 to 1 while the source still
    // wears the skin.
    CSkeletonInstance::Release(copy);
    EXPECT_EQ(object->m_pinCount, 1);
    // The hero's skeleton data has other slots: the skin is not for it.
    EXPECT_EQ(Real("skeleton_skin_set", hero, {skin}), 1);
    EXPECT_EQ(Text("skeleton_skin_get", hero), "default");
    EXPECT_EQ(hero->GetSkeletonAnimation()->m_skinObject, nullptr);
    EXPECT_EQ(object->m_pinCount, 1);
    // A named skin drops the object.
    Do("skeleton_skin_set", art, {S("alt")});
    EXPECT_EQ(art->GetSkeletonAnimation()->m_skinObject, nullptr);
    // No state pins the object now, but the value in skin still refers to it. That value is freed
    // last because object is a bare pointer that is read up to here.
    EXPECT_EQ(object->m_pinCount, 0);
    EXPECT_EQ(Text("skeleton_skin_get", art), "alt");
    RValue_Free(&skin);
}

TEST_F(SkeletonPartsTest, AttachmentsFromBitmapFrames)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    const CSkeletonInstance* state = art->GetSkeletonAnimation();
    // A sprite index makes an attachment named after the sprite. The second call finds the one
    // already made, so the list stays at one entry.
    for (int twice = 0; twice < 2; twice++)
        EXPECT_EQ(Real("skeleton_attachment_set", art, {S("hand"), N(kSprCoin)}), 1);
    EXPECT_EQ(state->m_createdAttachments.size(), 1u);
    EXPECT_EQ(AttachmentOf(art, "hand"), "spr_coin");
    const SkRegionAttachment& coin = *state->m_createdAttachments[0];
    EXPECT_EQ(coin.width, 8);
    EXPECT_EQ(coin.x, 4); // the sprite's origin
    EXPECT_FLOAT_EQ(coin.region->u2, 0.5f);
    // Sprite -1 empties the slot but does not remove the attachment made for the coin: the next
    // one created is the second on the list.
    Do("skeleton_attachment_set", art, {S("hand"), N(-1)});
    EXPECT_EQ(AttachmentOf(art, "hand"), "");

    game.ClearOutput();
    // After the sprite come the frame, the x and y offset, the two scales and the rotation.
    // Cropping only earns a warning; the call still answers 1 and the attachment is usable.
    EXPECT_EQ(Real("skeleton_attachment_create", art, {S("trim"), N(kSprTrim), N(0), N(0), N(0), N(1), N(1), N(0)}), 1);
    EXPECT_EQ(game.m_debug.m_text, "WARNING: Sprite 'spr_trim' is cropped, sprites used by Spine must be uncropped\n");
    ASSERT_EQ(state->m_createdAttachments.size(), 2u);
    const SkRegionAttachment& trim = *state->m_createdAttachments[1];
    EXPECT_EQ(trim.width, 4); // the trimmed picture, placed where it lies in the frame
    EXPECT_EQ(trim.x, -2);
    // The texture range covers just the trimmed picture: 4 pixels across a quarter of the
    // texture's width, from 0.5 to 0.75.
    EXPECT_FLOAT_EQ(trim.region->u, 0.5f);
    EXPECT_FLOAT_EQ(trim.region->u2, 0.75f);
    // Given a text instead of a sprite index, the call looks the attachment up by the name it was
    // created under.
    Do("skeleton_attachment_set", art, {S("hand"), S("trim")});
    EXPECT_EQ(AttachmentOf(art, "hand"), "trim");

    // A sprite with no frames has no picture to attach.
    game.ClearOutput();
    EXPECT_EQ(Real("skeleton_attachment_create", art, {S("none"), N(kSprEmpty), N(0), N(0), N(0), N(1), N(1), N(0)}), -1);
    // Refusals are written to the game's output, while the cropping warning went to the debug
    // console, so each is checked in its own text.
    EXPECT_EQ(game.m_output.m_text, "ERROR: Sprite 'spr_empty' is not valid for use as an attachment\n");
    game.ClearOutput();
    EXPECT_EQ(Real("skeleton_attachment_create", art, {S("art"), N(kSprArt), N(0), N(0), N(0), N(1), N(1), N(0)}), -1);
    EXPECT_EQ(game.m_output.m_text,
              "ERROR: Sprite 'spr_art' is not valid for use as an attachment (must be a bitmap)\n");
    // Neither refused sprite left a half-made entry behind.
    EXPECT_EQ(state->m_createdAttachments.size(), 2u);

    // A copy makes its own attachments again and shows what the source shows.
    CSkeletonInstance* copy = (new CSkeletonInstance(nullptr))->CopyFrom(state);
    ASSERT_EQ(copy->m_createdAttachments.size(), 2u);
    // The pointers must differ while the name and the corner offset agree: the copy has equal
    // content in objects of its own.
    EXPECT_NE(copy->m_createdAttachments[1], state->m_createdAttachments[1]);
    EXPECT_EQ(copy->GetAttachmentName("hand"), "trim");
    EXPECT_EQ(copy->m_createdAttachments[1]->offset[0], trim.offset[0]);
    CSkeletonInstance::Release(copy);
}

TEST_F(SkeletonPartsTest, SlotColoursReadBackOpaqueAndClamped)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    EXPECT_EQ(Real("skeleton_slot_colour_set", art, {S("hand"), N(0x0000FF), N(1)}), 1);
    // This is 0xFF0000FF: the colour that was set, with a full alpha byte on top.
    EXPECT_EQ(Real("skeleton_slot_colour_get", art, {S("hand")}), 4278190335.0);
    // Alpha 2 is clamped to 1, so the colour reads back as 0xFF00FF00. Both spellings of the
    // builtin work on the same slot.
    Do("skeleton_slot_color_set", art, {S("hand"), N(0x00FF00), N(2)});
    EXPECT_EQ(Real("skeleton_slot_color_get", art, {S("hand")}), 4278255360.0);
    EXPECT_EQ(Real("skeleton_slot_alpha_get", art, {S("hand")}), 1);
    Do("skeleton_slot_colour_set", art, {S("hand"), N(0x00FF00), N(-1)});
    EXPECT_EQ(Real("skeleton_slot_alpha_get", art, {S("hand")}), 0);
    // An unknown slot answers opaque white, 0xFFFFFFFF with alpha 1, which a caller cannot tell
    // from a real slot of that colour.
    EXPECT_EQ(Real("skeleton_slot_colour_get", art, {S("nope")}), 4294967295.0);
    EXPECT_EQ(Real("skeleton_slot_alpha_get", art, {S("nope")}), 1);
}

TEST_F(SkeletonPartsTest, BoneStateTakesLocalPlacesNearTheBoneElseItsWorldPosition)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    CSkeletonInstance* state = art->GetSkeletonAnimation();
    // The direction of the y axis enters the world transforms, so it is set before the pose that
    // computes them.
    SkBone_SetYDown(true);
    state->Pose(0, 100, 100, 1, 1, 0, nullptr, nullptr);
    const int32_t map = int32_t(Real("ds_map_create", nullptr));
    ASSERT_EQ(Real("skeleton_bone_state_get", art, {S("arm"), N(map)}), 1);
    // The root is posed at x 100 and the arm lies 8 along it, hence 108.
    EXPECT_EQ(MapReal(map, "worldX"), 108);
    EXPECT_EQ(MapReal(map, "worldY"), 100);
    EXPECT_EQ(MapReal(map, "x"), 8);
    SkBone* arm = SkSkeleton_FindBone(state->m_skeleton, "arm");
    struct SCase
    {
        double worldX;
        double x; // the local x the bone ends with
    };
    // Within 0.01 of the world position the map's "x" is the place; beyond, the world one.
    for (const SCase& c : {SCase{108.005, 3}, SCase{130, 30}}) {
        SetMapReal(map, "x", 3);
        SetMapReal(map, "worldX", c.worldX);
        EXPECT_EQ(Real("skeleton_bone_state_set", art, {S("arm"), N(map)}), 1);
        EXPECT_FLOAT_EQ(arm->x, float(c.x)) << c.worldX;
        // Puts the arm back so that the next case starts from the same local place, and so that
        // the check after the loop has a known 8 to find.
        arm->x = 8;
    }
    // A parent that cannot be inverted has no local place for it: x stays.
    state->m_skeleton->bones[0].scaleX = 0;
    // The zero scale reaches the root's world matrix only through this update; before it the
    // parent could still be inverted.
    SkSkeleton_UpdateWorldTransform(state->m_skeleton);
    SetMapReal(map, "worldX", 130);
    Do("skeleton_bone_state_set", art, {S("arm"), N(map)});
    EXPECT_EQ(arm->x, 8);
    EXPECT_EQ(Real("skeleton_bone_state_get", art, {S("none"), N(map)}), 0);
    EXPECT_EQ(Real("skeleton_bone_state_set", art, {S("arm"), N(map + 50)}), 0);
}

TEST_F(SkeletonPartsTest, BoneDataIsTheSpritesForEveryInstance)
{
    CArtGame game(ArtGame({}, {{"o_art", 100, 100}, {"o_art", 150, 100}}));
    const std::vector<CInstance*> arts = InstancesOf(0);
    const int32_t map = int32_t(Real("ds_map_create", nullptr));
    ASSERT_EQ(Real("skeleton_bone_data_get", arts[0], {S("arm"), N(map)}), 1);
    EXPECT_EQ(MapReal(map, "x"), 8);
    EXPECT_EQ(MapReal(map, "xscale"), 1);
    EXPECT_EQ(Text("ds_map_find_value", nullptr, {N(map), S("parent")}), "root");
    SetMapReal(map, "x", 5);
    Do("ds_map_replace", nullptr, {N(map), S("y"), S("not a number")}); // leaves y
    // The change goes into the data both instances share, which is why it is read back through the
    // other one below.
    EXPECT_EQ(Real("skeleton_bone_data_set", arts[0], {S("arm"), N(map)}), 1);
    ASSERT_EQ(Real("skeleton_bone_data_get", arts[1], {S("arm"), N(map)}), 1);
    EXPECT_EQ(MapReal(map, "x"), 5);
    // The 0 proves two things: the text was not taken as a y, and the second get wrote the map
    // afresh, as a leftover text would read as -999.
    EXPECT_EQ(MapReal(map, "y"), 0);
}

TEST_F(SkeletonPartsTest, ListsAppendNamesAndSlotMaps)
{
    CArtGame game(ArtGame());
    const int32_t list = int32_t(Real("ds_list_create", nullptr));
    // The answer is -1 even though the names are delivered, so success shows only in the list. The
    // second call adds the names again instead of replacing them.
    for (int twice = 0; twice < 2; twice++)
        EXPECT_EQ(Real("skeleton_animation_list", nullptr, {N(kSprArt), N(list)}), -1);
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"idle", "walk", "idle", "walk"}));
    Do("ds_list_clear", nullptr, {N(list)});
    Do("skeleton_bone_list", nullptr, {N(kSprArt), N(list)});
    Do("skeleton_skin_list", nullptr, {N(kSprArt), N(list)});
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"root", "arm", "default", "alt"}));
    Do("ds_list_clear", nullptr, {N(list)});
    Do("skeleton_slot_list", nullptr, {N(kSprArt), N(list)});
    EXPECT_EQ(ListTexts(list).size(), 6u);

    // Slot maps: the sprite's give the setup attachment, the instance's the current one.
    CInstance* art = Art();
    // Makes the instance differ from its setup pose, so that the two sets of slot maps can be told
    // apart.
    Do("skeleton_attachment_set", art, {S("hand"), N(-1)});
    const int32_t maps = int32_t(Real("ds_list_create", nullptr));
    EXPECT_EQ(Real("skeleton_slot_data", nullptr, {N(kSprArt), N(maps)}), 1);
    EXPECT_EQ(Real("skeleton_slot_data_instance", art, {N(maps)}), 1);
    CDS_List* l = DsList_Find(maps);
    ASSERT_EQ(l->Size(), 12);
    // Each list entry is the index of a ds_map. The hand is the third of six slots, so it is entry
    // 2 among the sprite's maps and 6 + 2 = 8 among the instance's.
    const int32_t setupHand = int32_t(l->Get(2)->real), nowHand = int32_t(l->Get(8)->real);
    EXPECT_EQ(Text("ds_map_find_value", nullptr, {N(setupHand), S("name")}), "hand");
    EXPECT_EQ(Text("ds_map_find_value", nullptr, {N(setupHand), S("bone")}), "arm");
    EXPECT_EQ(Text("ds_map_find_value", nullptr, {N(setupHand), S("attachment")}), "blue");
    // An empty slot is written as "(none)" here, whereas skeleton_attachment_get answers an empty
    // text for it.
    EXPECT_EQ(Text("ds_map_find_value", nullptr, {N(nowHand), S("attachment")}), "(none)");
}

} // namespace
