// The ACRV and SEQN chunks, sprites' own sequences and the sequence lists of old room
// records, read from games of the writer; and every offset, count and text of them cut or
// misdirected failing the load with the chunk's malformed line.
#include "sequence/sequence_chunk.h"

#include "../runtime/game_fixture.h"
#include "draw/sprite.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sequence/anim_curve.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"

#include <string>
#include <vector>

namespace {

// Fills in the fields that most tracks need and leaves the rest at their defaults. The type is
// given without its VX prefix: Bogus reaches the reader as VXBogus.
SSequenceTrack Track(std::string type, std::string name, std::vector<SSequenceKeyframe> keyframes = {})
{
    SSequenceTrack t;
    t.type = std::move(type);
    t.name = std::move(name);
    t.keyframes = std::move(keyframes);
    return t;
}

// A curve with a single channel that goes from 0 at position 0 to the given value at position 1.
SAnimCurve Curve(std::string name, float to = 10)
{
    return {.name = std::move(name), .channels = {{.name = "x", .points = {{0, 0}, {1, to}}}}};
}

class SequenceChunkTest : public ::testing::Test
{
  protected:
    // Some tests free their game themselves and this still runs afterwards, so freeing twice has
    // to do no harm.
    void TearDown() override
    {
        Sprite_FreeAll();
        TestGame_Free();
    }
    void Load(const TestGame& game) { TestGame_LoadLogged(game); }
    // The log of a load that must fail.
    static std::string Refused(const TestGame& game)
    {
        // Only the log is returned; a load that succeeds is reported as a failure here. Whatever
        // the failed load left behind stays until TestGame_Free, which the caller or TearDown
        // runs.
        std::string log;
        EXPECT_FALSE(TestGame_Load(game.Build(), &log));
        return log;
    }
    static CSequence* Sequence(int32_t id) { return g_SequenceManager.GetSequence(id); }
    // An unchecked cast: the test has to know the type of the track from its record or check
    // m_type first.
    template <class T> static T* As(CSequenceBaseTrack* track) { return static_cast<T*>(track); }
};

TEST_F(SequenceChunkTest, SequenceRecordFields)
{
    Load(TestGame()
             .Script("scr_create", "exit.i")
             .Sequence({.name = "seq_a",
                        .loopmode = 2,
                        .playbackSpeed = 24,
                        .playbackSpeedType = 1,
                        .length = 60,
                        .xorigin = 3,
                        .yorigin = -4,
                        .volume = 0.5f,
                        .tracks = {Track("GraphicTrack", "A"), Track("AudioTrack", "B")},
                        .bindings = {{0, "scr_create"}, {-1, "scr_create"}, {7, "scr_create"}, {3, ""},
                                     {5, "no_such_script"}}})
             .Sequence({.empty = true})
             .Sequence({.name = "seq_c"}));
    CSequence* s = Sequence(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->m_name, "seq_a");
    EXPECT_EQ(s->m_loopmode, 2);
    EXPECT_EQ(s->m_playbackSpeed, 24.0f);
    EXPECT_EQ(s->m_playbackSpeedType, 1);
    EXPECT_EQ(s->m_xorigin, 3.0f);
    EXPECT_EQ(s->m_yorigin, -4.0f);
    EXPECT_EQ(s->m_volume, 0.5f);
    EXPECT_TRUE(s->m_fromData);
    ASSERT_NE(s->m_firstTrack, nullptr); // tracks A then B list B, A
    EXPECT_STREQ(s->m_firstTrack->m_name, "B");
    EXPECT_EQ(s->m_firstTrack->m_type, TRACK_AUDIO);
    EXPECT_STREQ(s->m_firstTrack->m_next->m_name, "A");
    EXPECT_EQ(s->m_lastTrack, s->m_firstTrack->m_next);
    // Of the five bindings four have a name, so the count is 4. The map ends up with event 0
    // alone, since event 5 names a script that the game does not have.
    EXPECT_EQ(s->m_eventScriptCount, 4); // the empty name does not count; -1 and 7 bind nothing
    EXPECT_EQ(s->m_eventScripts.Count(), 1);
    ASSERT_NE(s->m_eventScripts.Find(0), nullptr);
    // Script references start at 100000, so the game's first script, index 0, is stored as 100000.
    EXPECT_EQ(*s->m_eventScripts.Find(0), 100000);
    ASSERT_NE(Sequence(1), nullptr); // an offset of 0: a sequence with the defaults
    EXPECT_EQ(Sequence(1)->m_name, nullptr);
    EXPECT_EQ(Sequence(1)->m_playbackSpeed, 30.0f);
    // The empty entry before it still takes an id, so later sequences keep the index they have in
    // the list.
    EXPECT_EQ(Sequence(2)->m_id, 2);
}

TEST_F(SequenceChunkTest, EventKeyframesSnapToTheEndAndHaveNoLength)
{
    // The sequence ends at 60. Frame 59.9999 is close enough to be moved onto the end, while 59.9
    // stays where it is. All three keyframes are written with length 5 and must come out with 0.
    SSequenceKeyframe near{.frame = 59.9999f, .length = 5, .keys = {{.channel = 0, .messages = {"hi", "there"}}}};
    SSequenceKeyframe far{.frame = 59.9f, .length = 5, .keys = {{.channel = 0, .messages = {"x"}}}};
    SSequenceKeyframe moment{.frame = 10, .length = 5, .keys = {{.channel = 0, .text = "scr_moment"}}};
    Load(TestGame().Sequence({.length = 60, .messages = {near, far}, .moments = {moment}}));
    CKeyFrameStore<CMessageEventKey*>* messages = Sequence(0)->m_messageEventKeyframes;
    ASSERT_EQ(messages->m_count, 2);
    // The near keyframe was written first but comes second, because the store sorts by frame.
    EXPECT_EQ(messages->At(0)->m_frame, 59.9f);
    EXPECT_EQ(messages->At(1)->m_frame, 60.0f);
    EXPECT_EQ(messages->At(1)->m_length, 0.0f);
    const CMessageEventKey* key = messages->At(1)->GetFirstKey();
    ASSERT_EQ(key->m_eventCount, 2);
    EXPECT_STREQ(key->m_events[1], "there");
    CKeyFrameStore<CMomentEventKey*>* moments = Sequence(0)->m_momentKeyframes;
    ASSERT_EQ(moments->m_count, 1);
    EXPECT_EQ(moments->At(0)->m_length, 0.0f);
    EXPECT_STREQ(moments->At(0)->GetFirstKey()->m_script, "scr_moment");
}

TEST_F(SequenceChunkTest, TrackRecordsTagsSubTracksAndKeys)
{
    SSequenceTrack parent = Track("GroupTrack", "group");
    // Four tags are written and two remain: the repeated kind 1 takes a single entry and the
    // unknown kind 9 is passed over without failing the load. Kinds 1 and 2 together leave the
    // group neither visible nor enabled.
    parent.tags = {{.kind = 1}, {.kind = 1}, {.kind = 9}, {.kind = 2}};
    parent.subTracks = {Track("TextTrack", "t1", {{.keys = {{.channel = 1, .text = "Hello", .wrap = 2,
                                                               .alignment = 0x0201, .font = 4}}}}),
                        Track("StringTrack", "t2", {{.keys = {{.channel = 0, .text = "str"}}}})};
    parent.creationOnly = true;
    parent.traits = 5;
    parent.subType = 14;
    Load(TestGame().Sequence({.tracks = {parent}}));
    CSequenceBaseTrack* group = Sequence(0)->m_firstTrack;
    EXPECT_EQ(group->m_type, TRACK_GROUP);
    EXPECT_TRUE(group->m_creationTrack);
    EXPECT_EQ(group->m_traits, 5);
    EXPECT_EQ(group->m_subType, 14);
    EXPECT_FALSE(group->IsVisible());
    EXPECT_FALSE(group->IsEnabled());
    EXPECT_EQ(group->m_tags->Count(), 2);
    // Sub-tracks are listed backwards like the tracks of a sequence, so t2, written second, is the
    // first child.
    CSequenceBaseTrack* t2 = group->m_firstChild;
    ASSERT_NE(t2, nullptr);
    EXPECT_STREQ(t2->m_name, "t2");
    EXPECT_EQ(t2->m_parent, group);
    EXPECT_STREQ(As<CSequenceStringTrack>(t2)->Store()->At(0)->GetFirstKey()->m_value, "str");
    // The key was written on channel 1, so it is fetched by that channel. The fields after the
    // text are checked as well, since they read wrongly if one before them has the wrong size.
    CTextTrackKey* text = As<CSequenceTextTrack>(t2->m_next)->Store()->At(0)->GetKey(1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->m_text, "Hello");
    EXPECT_FALSE(text->m_wrap); // only exactly 1 wraps
    EXPECT_EQ(text->AlignmentH(), 1);
    EXPECT_EQ(text->AlignmentV(), 2);
    EXPECT_EQ(text->m_fontIndex, 4);
}

TEST_F(SequenceChunkTest, CurvesEmbeddedInKeysAndOwnedByTracks)
{
    SSequenceTrack colour = Track("ColourTrack", "c");
    colour.interpolation = 1;
    // A key with an embedded curve stands between two plain ones. The curve makes its record
    // longer, so the third key reads correctly only if the reader has moved past exactly the
    // curve's bytes.
    colour.keyframes = {{.frame = 0, .keys = {{.channel = 0, .value = 0x11223344}}}},
    colour.keyframes.push_back({.frame = 5, .keys = {{.channel = 0, .value = 7, .embeddedCurve = Curve("", 5)}}});
    colour.keyframes.push_back({.frame = 9, .keys = {{.channel = 0, .value = 0x55}}});
    // Only the first resource is a curve. The other two, one of another type and one with an empty
    // type, are skipped and do not count as owned.
    colour.resources = {{.type = "VXAnimCurve", .curve = Curve("")}, {.type = "VXOther"}, {.type = ""}};
    SSequenceTrack real = Track("RealTrack", "r", {{.keys = {{.channel = 0, .real = 2.5f, .curve = 1}}}});
    Load(TestGame()
             .AnimCurve(Curve("ac_0"))
             .AnimCurve(Curve("ac_1"))
             .AnimCurve({.empty = true})
             .Sequence({.tracks = {real, colour}}));
    const CAnimCurve* empty = g_AnimCurveManager.GetCurve(2); // an offset of 0: an empty curve
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_channelCount, 0);
    EXPECT_TRUE(empty->m_fromDataFile);
    // The real track was written first, so the colour track heads the list and the real one is its
    // m_next.
    CSequenceBaseTrack* c = Sequence(0)->m_firstTrack;
    ASSERT_EQ(c->m_type, TRACK_COLOUR);
    EXPECT_EQ(As<CSequenceParameterTrack>(c)->m_interpolation, 1);
    ASSERT_EQ(c->m_ownedCurveCount, 1);
    // Ids 0 to 2 are taken by the three curves of the chunk, the empty one included.
    EXPECT_EQ(c->m_ownedCurves[0]->m_id, 3); // the lowest free id after the ACRV curves
    EXPECT_EQ(c->FindOwnedCurve(3), c->m_ownedCurves[0]);
    auto* store = KeyframeStore_As<CColorTrackKey>(c->GetKeyframeStore());
    ASSERT_EQ(store->m_count, 3); // the key after the embedded curve read right
    EXPECT_EQ(store->At(0)->GetFirstKey()->m_colour, 0x11223344u);
    const CColorTrackKey* embedded = store->At(1)->GetFirstKey();
    EXPECT_TRUE(embedded->m_hasEmbeddedCurve);
    // An embedded curve is reached through its key alone. It has no id, so no lookup by number can
    // find it, unlike the owned curve above.
    ASSERT_NE(embedded->m_embeddedCurve, nullptr);
    EXPECT_EQ(embedded->m_embeddedCurve->m_id, -1); // in no table
    EXPECT_EQ(embedded->m_embeddedCurve->m_channelCount, 1);
    EXPECT_EQ(store->At(2)->GetFirstKey()->m_colour, 0x55u);
    const CRealTrackKey* key = KeyframeStore_As<CRealTrackKey>(c->m_next->GetKeyframeStore())->At(0)->GetFirstKey();
    EXPECT_EQ(key->m_value, 2.5f);
    // The key stores just the number 1, which UsedCurve turns into the curve through the manager's
    // table.
    EXPECT_EQ(key->UsedCurve(), g_AnimCurveManager.GetCurve(1));
    EXPECT_STREQ(g_AnimCurveManager.GetCurve(1)->m_name, "ac_1");
    EXPECT_TRUE(g_AnimCurveManager.GetCurve(1)->m_fromDataFile);
}

TEST_F(SequenceChunkTest, KeyframeListsStartOnTheFourByteGrid)
{
    // Shifts the record by 0 to 3 bytes, which covers each position relative to a four-byte
    // boundary. The reader has to skip to the boundary before a keyframe list; without that step
    // only one of the four would read properly.
    for (uint32_t padding : {0u, 1u, 2u, 3u}) {
        SSequenceTrack frames = Track("SpriteFramesTrack", "f", {{.frame = 0, .length = 5, .keys = {{.value = 2}}},
                                                                  {.frame = 10, .length = 5, .keys = {{.value = 6}}}});
        TestGame game;
        game.Sequence({.name = "seq", .tracks = {frames}, .recordPadding = padding});
        Load(game);
        CSequenceBaseTrack* track = Sequence(0)->m_firstTrack;
        ASSERT_EQ(track->GetNumKeyframes(), 2) << padding;
        // Frame 10 is where the second keyframe starts and the first one, 5 frames long, has
        // ended, so the image is 6 and not 2.
        EXPECT_EQ(As<CSequenceSpriteFramesTrack>(track)->GetImageIndex(10), 6.0f) << padding;
        // Frees this round's game before the next round loads its own.
        TestGame_Free();
    }
}

TEST_F(SequenceChunkTest, LinkedTracksShareOneStore)
{
    // The owner has keyframes on frames 0 and 3 and the linked track one on frame 7. No frame
    // occurs twice, so the shared store can take all three.
    SSequenceTrack owner = Track("BoolTrack", "owner", {{.keys = {{.value = 1}}}, {.frame = 3, .keys = {{.value = 0}}}});
    SSequenceTrack linked = Track("BoolTrack", "linked", {{.frame = 7, .keys = {{.value = 1}}}});
    // linkedTrack counts in the order of the file, so 0 means owner, though owner ends up last in
    // the list.
    linked.tags = {{.kind = 0, .linkedTrack = 0}};
    SSequenceTrack other = Track("GraphicTrack", "other", {{.frame = 1, .keys = {{.value = 4}}}});
    other.tags = {{.kind = 0, .linkedTrack = 0}}; // a bool track: not followed
    Load(TestGame().Sequence({.tracks = {owner, linked, other}}));
    // The list runs opposite to the file: owner is last, linked comes before it, and other is
    // first.
    CSequenceBaseTrack* o = Sequence(0)->m_lastTrack;
    CSequenceBaseTrack* l = o->m_prev;
    CSequenceBaseTrack* g = l->m_prev;
    EXPECT_EQ(o->GetNumKeyframes(), 3); // the linked track's keyframe joined the owner's store
    EXPECT_EQ(l->GetNumKeyframes(), 3);
    // The link joins a graphic track to a bool track. Their stores hold different kinds of key, so
    // the graphic track keeps its own store with its single keyframe.
    EXPECT_EQ(g->GetNumKeyframes(), 1);
}

TEST_F(SequenceChunkTest, SpriteSequencesGiveOriginSpeedAndFrameKeys)
{
    SSequenceTrack frames = Track("SpriteFramesTrack", "frames");
    // Four frames that start at 0, 10, 20 and 30 and last 10 each.
    for (int i = 0; i < 4; ++i)
        frames.keyframes.push_back({.frame = float(i * 10), .length = 10, .keys = {{.value = i}}});
    frames.resources = {{.curve = Curve("owned")}};
    // The sprite record's own origin of 1, 1 differs from the sequence's 16, 8, so the checks
    // below show which of them wins: the sequence's.
    SSprite sprite{.name = "spr_seq", .xOrigin = 1, .yOrigin = 1, .layoutVersion = 2,
                   .sequence = SSequence{.playbackSpeed = 12, .playbackSpeedType = 1, .xorigin = 16, .yorigin = 8,
                                         .tracks = {frames}}};
    Load(TestGame().Sprite(sprite).Sprite({.name = "spr_plain"}).AnimCurve(Curve("ac_first")));
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s->m_sequence, nullptr);
    EXPECT_EQ(s->m_xOrigin, 16);
    EXPECT_EQ(s->m_yOrigin, 8);
    EXPECT_EQ(Sprite_GetFrameKeyCount(0), 4);
    // A sprite without a sequence has no frame keys, and asking for the count is not an error.
    EXPECT_EQ(Sprite_GetFrameKeyCount(1), 0);
    float frame = 0, length = 0;
    ASSERT_TRUE(Sprite_GetFrameKey(0, 3, &frame, &length));
    EXPECT_EQ(frame, 30.0f);
    EXPECT_EQ(length, 10.0f);
    // With four keys the last index is 3, so 4 is refused.
    EXPECT_FALSE(Sprite_GetFrameKey(0, 4, &frame, &length));
    // The sprite's curve came first but the ACRV curve keeps its index.
    EXPECT_STREQ(g_AnimCurveManager.GetCurveName(0), "ac_first");
    EXPECT_EQ(s->m_sequence->m_firstTrack->m_ownedCurves[0]->m_id, 1);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(1), s->m_sequence->m_firstTrack->m_ownedCurves[0]);
    EXPECT_EQ(TestGame_CallReal("sprite_get_speed", nullptr, {RValue_MakeReal(0)}), 12.0);
    EXPECT_EQ(TestGame_CallReal("sprite_get_speed_type", nullptr, {RValue_MakeReal(0)}), 1.0);
    // The speed lives in the sprite's sequence, so the setter has to write there: speed and type
    // go from 12 and 1 to 5 and 0.
    TestGame_CallBuiltin("sprite_set_speed", nullptr, {RValue_MakeReal(0), RValue_MakeReal(5), RValue_MakeReal(0)});
    EXPECT_EQ(s->m_sequence->m_playbackSpeed, 5.0f);
    EXPECT_EQ(s->m_sequence->m_playbackSpeedType, 0);
}

TEST_F(SequenceChunkTest, LegacyRoomListsBecomeASequenceLayerAfterTheChunks)
{
    // Only sequence 0 exists. The entries 5 and -1 name none and must be dropped without failing
    // the load.
    SRoomOptions options{.recordVersion = 3, .sequences = {0, 5, -1}};
    Load(TestGame().Room("r0", {}, options).Sequence({.name = "seq_0"}));
    // The room asset holds the layer; its element names sequence 0 alone.
    const CRoom* room = Room_Find(0);
    ASSERT_NE(room, nullptr);
    int layers = 0, elements = 0;
    for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        // The null check has to come first, since building a std::string from a null name is
        // undefined.
        if (layer->m_pName == nullptr || std::string(layer->m_pName) != "Sequence") continue;
        ++layers;
        for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
            ++elements;
            EXPECT_EQ(e->m_type, LAYER_ELEMENT_SEQUENCE);
            EXPECT_EQ(static_cast<const CLayerSequenceElement*>(e)->m_sequenceIndex, 0);
        }
    }
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(elements, 1);
}

// Each case cuts or misdirects one offset, count or text; the load fails naming the chunk.
TEST_F(SequenceChunkTest, BadRecordsFailTheLoad)
{
    // Far beyond the end of these small files, yet still positive when read as a signed 32-bit
    // number, so a test for negative offsets alone does not catch it.
    const uint32_t past = 0x7FFFFFF0u;
    auto withTrack = [](SSequenceTrack track) { return TestGame().Sequence({.tracks = {std::move(track)}}); };
    SSequenceTrack deep = Track("GroupTrack", "deep");
    // Wraps the track 300 times. Each record is well formed, so no count or offset gives the load
    // a reason to stop; the reader needs a limit on depth, or its recursion would go as deep as
    // the data asks.
    for (int i = 0; i < 300; ++i) {
        SSequenceTrack outer = Track("GroupTrack", "deep");
        outer.subTracks = {std::move(deep)};
        deep = std::move(outer);
    }
    SSequenceTrack manyKeyframes = Track("GraphicTrack", "k");
    // Replaces the written count while the record holds no such list. The large counts below work
    // alike: 1 << 28 times 16 bytes, 1 << 27 times 32 or 1 << 29 times 8 is 2^32, which wraps to 0
    // in 32 bits, so a size check has to avoid that product.
    manyKeyframes.keyframeCountWord = 1 << 28;
    SSequenceTrack manyKeys = Track("GraphicTrack", "k", {{.keys = {{}}, .keyCountWord = 1 << 28}});
    SSequenceTrack badType = Track("Bogus", "t");
    SSequenceTrack typeOutside = Track("GraphicTrack", "t");
    typeOutside.typeOffsetWord = past;
    SSequenceTrack badString = Track("StringTrack", "s", {{.keys = {{.textOffsetWord = past}}}});
    SSequenceTrack badCurve = Track("RealTrack", "r", {{.keys = {{.embeddedCurve = SAnimCurve{.channelCountWord = 1 << 28}}}}});
    SSequenceTrack manyTags = Track("GraphicTrack", "t");
    // A negative count must be refused as well, not taken for an empty list or a huge unsigned
    // number.
    manyTags.tagCountWord = -1;
    SSequenceTrack manySubTracks = Track("GroupTrack", "t");
    manySubTracks.subTrackCountWord = 1 << 27;
    SSequenceTrack manyResources = Track("GroupTrack", "t");
    manyResources.resourceCountWord = 1 << 29;
    // One broken game with the chunk its log line has to name; what only labels a failure.
    struct SCase
    {
        const char* what;
        TestGame game;
        const char* tag;
    };
    // The tag is that of the chunk being read, not of the kind of record at fault: a bad curve
    // inside a key is reported for SEQN and a bad sequence inside a sprite for SPRT.
    SCase cases[] = {
        {"sequence offset", TestGame().Sequence({.offsetWord = past}), "SEQN"},
        {"track count", TestGame().Sequence({.trackCountWord = 1 << 27}), "SEQN"},
        {"nesting", withTrack(deep), "SEQN"},
        {"keyframe count", withTrack(manyKeyframes), "SEQN"},
        {"key count", withTrack(manyKeys), "SEQN"},
        {"type name", withTrack(badType), "SEQN"},
        {"type offset", withTrack(typeOutside), "SEQN"},
        {"string offset", withTrack(badString), "SEQN"},
        {"embedded curve", withTrack(badCurve), "SEQN"},
        {"tag count", withTrack(manyTags), "SEQN"},
        {"sub-track count", withTrack(manySubTracks), "SEQN"},
        {"resource count", withTrack(manyResources), "SEQN"},
        {"curve offset", TestGame().AnimCurve({.offsetWord = past}), "ACRV"},
        {"channel count", TestGame().AnimCurve({.channelCountWord = 1 << 28}), "ACRV"},
        {"point count", TestGame().AnimCurve({.channels = {{.pointCountWord = 1 << 28}}}), "ACRV"},
        {"sprite sequence", TestGame().Sprite({.layoutVersion = 2, .sequence = SSequence{.trackCountWord = -3}}),
         "SPRT"},
    };
    for (SCase& c : cases) {
        const std::string log = Refused(c.game);
        EXPECT_NE(log.find(std::string("Malformed ") + c.tag + " chunk: "), std::string::npos) << c.what << "\n"
                                                                                              << log;
        // Clears what the refused load had already built, so that the next case starts from an
        // empty state.
        TestGame_Free();
    }
    // The message gives the type name as it stands in the file, VX prefix included.
    EXPECT_NE(Refused(withTrack(badType)).find("unknown track type \"VXBogus\""), std::string::npos);
}

} // namespace
