// The sequence and track built-ins and the constructors of tracks, keyframes and keyframe
// data, on games from the writer: lookups by struct, id and name, their defaults and errors,
// keyframe maps by track type, the objects a sequence uses, overrides of a playing
// sequence's instances, and what a game of an old header version lacks.
#include "sequence/sequence_builtins.h"

#include "../runtime/running_game.h"
#include "../vm/raised_message.h"
#include "draw/sprite.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/resource_builtins.h"
#include "runtime/run_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/function_table.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue Real(double d)
{
    return RValue_MakeReal(d);
}

// The result passes to the caller, who frees it when done, as the tests below do with the strings
// they read.
RValue Call(const char* name, std::vector<RValue> args)
{
    return TestGame_CallBuiltin(name, nullptr, std::move(args));
}

double CallReal(const char* name, std::vector<RValue> args)
{
    return TestGame_CallReal(name, nullptr, std::move(args));
}

// Returns the text of the error that the call raises. The result is freed for the case that the
// call does not raise. The arguments are moved into the call, so the lambda can run only once.
std::string Raised(const char* name, std::vector<RValue> args)
{
    return ErrorOf([&] {
        RValue result = Call(name, std::move(args));
        RValue_Free(&result);
    });
}

// Takes over the value and frees it after copying the numbers out. A value that is not an array
// gives an empty list, the same as an empty array does, and the items are read as reals without a
// look at their kind.
std::vector<double> Reals(RValue value)
{
    std::vector<double> reals;
    if (RValue_Kind(value) == VALUE_ARRAY)
        for (int32_t i = 0; i < value.arr->m_length; ++i)
            reals.push_back(value.arr->m_items[i].real);
    RValue_Free(&value);
    return reals;
}

// The keys of a ds_map with their values, as "key=value" texts in key order.
std::vector<std::string> MapEntries(double map, const std::vector<std::string>& keys)
{
    std::vector<std::string> entries;
    for (const std::string& key : keys) {
        // A missing key is skipped, so the list shows at once which keys are there and what they
        // hold. Its order is that of the keys argument, and expected lists have to follow it.
        if (CallReal("ds_map_exists", {Real(map), TestGame_String(key.c_str())}) == 0) continue;
        RValue value = Call("ds_map_find_value", {Real(map), TestGame_String(key.c_str())});
        // Numbers are cut to whole ones: 2.5 would appear as 2, so the keyframes under test use
        // whole values.
        entries.push_back(key + "=" + (RValue_Kind(value) == VALUE_STRING ? std::string(value.str->Text())
                                                                         : std::to_string(int(value.real))));
        RValue_Free(&value);
    }
    return entries;
}

// The keys of all the track types checked here together, so that a key belonging to another type
// would show up in a map. The order decides the order of the expected entries below.
const std::vector<std::string> kMapKeys = {"key",          "length",       "stretch",    "disabled",  "sprite_index",
                                           "sequence_index", "value",      "curve_index", "text",     "wrap",
                                           "alignmentV",   "alignmentH",   "font_index", "object_index"};

class SequenceBuiltinsTest : public ::testing::Test
{
  protected:
    // Runs after the test body, when the game that the body holds as a local is already gone.
    void TearDown() override { Sprite_FreeAll(); }
};

TEST_F(SequenceBuiltinsTest, SequencesByStructIdAndNameWithTheirSettings)
{
    CRunningGame game(TestGame().Sequence({.name = "walk", .length = 60}).Room("r0"));
    RValue byName = Call("sequence_get", {TestGame_String("walk")});
    RValue byIndex = Call("sequence_get", {Real(0)});
    ASSERT_EQ(RValue_Kind(byName), VALUE_OBJECT);
    // Name and index lead to the same struct, so a setting written through one is seen through the
    // other.
    EXPECT_EQ(byName.obj, byIndex.obj);
    const RValue walk = byName;
    // What each setter makes of its argument: a length loses its fraction (12.7 becomes 12) and
    // stops at 0, a speed stops at 0 but keeps its fraction, and a loop mode is stored as given,
    // even 7.
    const struct
    {
        const char* setter;
        double written;
        const char* getter;
        double read;
    } cases[] = {{"sequence_length", 12.7, "sequence_get_length", 12}, {"sequence_length", -5, "sequence_get_length", 0},
                 {"sequence_fps", -3, "sequence_get_fps", 0},          {"sequence_fps", 12.5, "sequence_get_fps", 12.5},
                 {"sequence_loopmode", 7, "sequence_get_loopmode", 7}};
    for (const auto& c : cases) {
        // The setters return -1, which stands for no result here. Each value is read back before
        // the next case overwrites it.
        EXPECT_EQ(CallReal(c.setter, {walk, Real(c.written)}), -1) << c.setter;
        EXPECT_EQ(CallReal(c.getter, {walk}), c.read) << c.setter << " " << c.written;
    }
    // Renames through the index. The struct held in walk and the lookup of assets by name both
    // have to see the new name.
    RValue renamed = Call("sequence_name", {Real(0), TestGame_String("run")});
    RValue_Free(&renamed);
    RValue name = Call("sequence_get_name", {walk});
    EXPECT_STREQ(name.str->Text(), "run");
    RValue_Free(&name);
    EXPECT_EQ(CallReal("asset_get_index", {TestGame_String("run")}), 0);
    EXPECT_EQ(CallReal("asset_get_type", {TestGame_String("run")}), kAssetSequence);
    EXPECT_STREQ(Asset_GetNameByType(0, kAssetSequence), "run");
    EXPECT_EQ(Asset_GetNameByType(1, kAssetSequence), nullptr);
    EXPECT_EQ(CallReal("sequence_get_length", {Real(9)}), -1); // names none: the default

    // The game's data has only sequence 0, so the new one gets id 1, on which the checks by number
    // below depend.
    RValue made = Call("sequence_create", {});
    ASSERT_EQ(RValue_Kind(made), VALUE_OBJECT);
    // A struct, but not a sequence: it checks that sequence_exists and sequence_destroy look at
    // what the struct is and do not accept just any struct.
    RValue track = Call("sequence_track_new", {Real(1)});
    EXPECT_EQ(CallReal("sequence_exists", {made}), 1);
    EXPECT_EQ(CallReal("sequence_exists", {track}), 0);
    EXPECT_EQ(CallReal("sequence_exists", {Real(1)}), 1);
    EXPECT_EQ(CallReal("sequence_exists", {Real(2)}), 0);
    // Destroying through the struct empties id 1 as well. The error cases below count on this when
    // they pass 1 as an invalid sequence.
    EXPECT_EQ(CallReal("sequence_destroy", {made}), -1);
    EXPECT_EQ(CallReal("sequence_exists", {Real(1)}), 0);

    // These cases need the state built above: 0 comes from the game's data, 1 is already destroyed
    // and track is the wrong kind of struct. An empty argument list has its own message, different
    // from that for a bad argument.
    const struct
    {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } errors[] = {
        {"sequence_destroy", {Real(0)}, "sequence_destroy() - can't delete a sequence created in the IDE"},
        {"sequence_destroy", {Real(1)}, "sequence_destroy() - specified sequence not valid"},
        {"sequence_destroy", {track}, "sequence_destroy() - specified sequence not valid"},
        {"sequence_destroy", {}, "sequence_destroy() - requires a sequence ID or object"},
        {"sequence_get", {Real(4)}, "sequence_get() - specified sequence not valid"},
        {"sequence_get", {}, "sequence_get() - requires a sequence ID"},
        {"sequence_exists", {}, "sequence_exists() - requires a sequence ID or struct"},
        {"sequence_length", {walk}, "sequence_length() - wrong number of arguments"},
        {"sequence_instance_override_object", {walk, Real(0), Real(0)},
         "sequence_instance_override_object() - specified sequence instance is not valid"},
        {"sequence_instance_override_object", {walk}, "sequence_instance_override_object() - wrong number of arguments"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(Raised(e.name, e.args), e.message) << e.name;
    // The refused sequence_destroy must have left the game's own sequence in place.
    EXPECT_TRUE(g_SequenceManager.SequenceExists(0));
}

TEST_F(SequenceBuiltinsTest, TracksAndTheirKeyframeMaps)
{
    // The second keyframe is stretched and the two differ in frame and length, so a mixed-up index
    // or field shows in the map. The sub-track has one key without a curve and one naming curve 0.
    SSequenceTrack graphic{.type = "GraphicTrack",
                           .name = "body",
                           .subTracks = {{.type = "RealTrack",
                                          .name = "rotation",
                                          .keyframes = {{.keys = {{.real = 2}}},
                                                        {.frame = 10, .keys = {{.real = 3, .curve = 0}}}}}},
                           .keyframes = {{.frame = 0, .length = 10, .keys = {{.value = 0}}},
                                         {.frame = 10, .length = 5, .stretch = true, .keys = {{.value = 0}}}}};
    SSequenceTrack nested{.type = "SequenceTrack", .keyframes = {{.frame = 3, .length = 7, .keys = {{.value = 1}}}}};
    SSequenceTrack text{.type = "TextTrack",
                        .keyframes = {{.keys = {{.text = "hi", .wrap = 1, .alignment = 0x0201, .font = 4}}}}};
    SSequenceTrack clip{.type = "ClipMaskTrack", .subTracks = {{.type = "ClipMask_Mask"}}};
    CRunningGame game(TestGame()
                          .Sprite({.name = "spr", .width = 4, .height = 4})
                          .AnimCurve({.name = "turn", .channels = {{.name = "x", .points = {{0, 0}, {1, 1}}}}})
                          .Sequence({.name = "main", .tracks = {graphic, nested, text, clip}})
                          .Sequence({.name = "inner"})
                          .Room("r0"));
    const CSequence* main = g_SequenceManager.GetSequence(0);
    std::vector<double> ids;
    // Walks the top level alone. The list therefore has 4 ids, without the rotation track under
    // body, and the built-in must give the same ids in the same order.
    for (const CSequenceBaseTrack* t = main->m_firstTrack; t != nullptr; t = t->m_next)
        ids.push_back(t->m_id);
    EXPECT_EQ(Reals(Call("sequence_get_tracks", {Real(0)})), ids);
    ASSERT_EQ(ids.size(), 4u);

    const CSequenceBaseTrack* body = main->m_lastTrack; // the reader lists the file's tracks backwards
    ASSERT_EQ(body->m_type, TRACK_GRAPHIC);
    RValue bodyName = Call("sequence_track_get_name", {Real(body->m_id)});
    EXPECT_STREQ(bodyName.str->Text(), "body");
    RValue_Free(&bodyName);
    EXPECT_EQ(Reals(Call("sequence_track_get_tracks", {Real(body->m_id)})),
              std::vector<double>{double(body->m_firstChild->m_id)});
    EXPECT_EQ(CallReal("sequence_track_get_numkeyframes", {Real(body->m_id)}), 2);
    // An id that names no track has a different default in each getter: 0 keyframes, but type -1.
    EXPECT_EQ(CallReal("sequence_track_get_numkeyframes", {Real(999)}), 0);
    EXPECT_EQ(CallReal("sequence_track_get_type", {Real(999)}), -1);
    EXPECT_EQ(Reals(Call("sequence_track_get_animcurves", {Real(body->m_id)})), std::vector<double>{});

    // Besides the four entries common to all, a map holds those of its track's type. The text case
    // also shows one stored alignment word, 0x0201, split into alignmentV=2 and alignmentH=1.
    const struct
    {
        int32_t trackType;
        int32_t index;
        std::vector<std::string> entries;
    } maps[] = {
        {TRACK_GRAPHIC, 1, {"key=10", "length=5", "stretch=1", "disabled=0", "sprite_index=0"}},
        {TRACK_SEQUENCE, 0, {"key=3", "length=7", "stretch=0", "disabled=0", "sequence_index=1"}},
        {TRACK_TEXT, 0, {"key=0", "length=1", "stretch=0", "disabled=0", "text=hi", "wrap=1", "alignmentV=2",
                         "alignmentH=1", "font_index=4"}},
    };
    for (const auto& m : maps) {
        // Searches by type, not position, as the list runs backwards. Each type in the table
        // occurs once at the top level, so the first match is the right one.
        const CSequenceBaseTrack* track = main->m_firstTrack;
        while (track != nullptr && track->m_type != m.trackType)
            track = track->m_next;
        ASSERT_NE(track, nullptr);
        const double map = CallReal("sequence_track_get_keyframe", {Real(track->m_id), Real(m.index)});
        ASSERT_GE(map, 0) << m.trackType;
        // MapEntries sees only the keys it is asked for; comparing the size as well catches an
        // entry under a name that is not in kMapKeys.
        EXPECT_EQ(CallReal("ds_map_size", {Real(map)}), double(m.entries.size())) << m.trackType;
        EXPECT_EQ(MapEntries(map, kMapKeys), m.entries) << m.trackType;
        // Index 2 is past the end for each of these tracks, which have two keyframes at most, and
        // gives -1 in place of a map.
        EXPECT_EQ(CallReal("sequence_track_get_keyframe", {Real(track->m_id), Real(2)}), -1);
    }
    // A real key always reports both its value and its curve here: -1 stands for no curve, and a
    // key that names curve 0 still reports its value of 3.
    const double real = CallReal("sequence_track_get_keyframe", {Real(body->m_firstChild->m_id), Real(0)});
    EXPECT_EQ(MapEntries(real, kMapKeys),
              (std::vector<std::string>{"key=0", "length=1", "stretch=0", "disabled=0", "value=2", "curve_index=-1"}));
    const double curved = CallReal("sequence_track_get_keyframe", {Real(body->m_firstChild->m_id), Real(1)});
    EXPECT_EQ(MapEntries(curved, {"value", "curve_index"}), (std::vector<std::string>{"value=3", "curve_index=0"}));
    // The clip mask was written last and so heads the list. Its type has no keyframe map, and the
    // call returns -1.
    EXPECT_EQ(CallReal("sequence_track_get_keyframe", {Real(main->m_firstTrack->m_id), Real(0)}), -1); // clip mask
    EXPECT_EQ(CallReal("sequence_track_get_keyframe", {Real(body->m_id), Real(-1)}), -1);
}

TEST_F(SequenceBuiltinsTest, ObjectsOfInstanceTracksOnceEachNestedIncluded)
{
    // Makes an instance track with one keyframe per object on frames 0, 1, 2 and so on, because a
    // store refuses a second keyframe on the same frame.
    auto instances = [](std::vector<int32_t> objects) {
        SSequenceTrack track{.type = "InstanceTrack"};
        float frame = 0;
        for (int32_t object : objects)
            track.keyframes.push_back({.frame = frame++, .keys = {{.value = object}}});
        return track;
    };
    // Names sequence 1, whose objects have to be gathered along with those of sequence 0.
    SSequenceTrack nested{.type = "SequenceTrack", .keyframes = {{.keys = {{.value = 1}}}}};
    TestGame writer;
    for (int i = 0; i < 8; ++i)
        writer.Object("o" + std::to_string(i));
    // Tracks list backwards: the instance track of 3, 5, 3 comes first, then the nested one.
    CRunningGame game(writer.Sequence({.tracks = {nested, instances({3, 5, 3})}})
                          .Sequence({.tracks = {instances({5, 7})}})
                          .Room("r0"));
    // The instance track gives 3 and 5 and drops the repeated 3; the nested sequence then adds 7,
    // as its 5 is already listed. The order is that of first appearance.
    EXPECT_EQ(Reals(Call("sequence_get_objects", {Real(0)})), (std::vector<double>{3, 5, 7}));
    EXPECT_EQ(Reals(Call("sequence_get_objects", {Real(1)})), (std::vector<double>{5, 7}));
}

TEST_F(SequenceBuiltinsTest, AnOverrideDrivesAnInstanceOfTheRoomUntilTheSequenceGoes)
{
    TestGame writer;
    writer.Object("o");
    writer.Object("driven");
    // The keyframe spans the whole sequence, so the track stays active during the few frames this
    // test runs. Its key names object 1, driven, while the instance in the room is of object 0.
    SSequenceTrack track{.type = "InstanceTrack", .keyframes = {{.frame = 0, .length = 100, .keys = {{.value = 1}}}}};
    writer.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 100, .tracks = {track}});
    SRoomLayer layer{.name = "Seq", .depth = 0, .type = ELayerType::Assets};
    layer.sequences = {{.index = 0}};
    CRunningGame game(writer.Room("r", {{"o", 5, 5}}, {.layers = {layer, {.name = "Instances", .depth = 10}}}));
    game.Frames(1);
    CRoom* room = g_Run.currentRoom;
    ASSERT_FALSE(room->m_sequenceElementIds.empty());
    RValue instance = Call("layer_sequence_get_instance", {Real(room->m_sequenceElementIds[0])});
    ASSERT_EQ(RValue_Kind(instance), VALUE_OBJECT);
    auto* playing = static_cast<CSequenceInstance*>(instance.obj);
    GC_AddRoot(playing); // read again after its element is gone
    const int32_t element = room->m_sequenceElementIds[0];
    RValue elementId = RValue_MakeUndefined();
    // Reads elementID the way a script would, through the variable access, and not from the field
    // that caches it.
    Variable_GetValue(playing, Variable_FindOrAdd("elementID"), kWholeValueIndex, &elementId, false, false);
    EXPECT_EQ(elementId.real, element);

    // Puts the room's own instance in the place of object 1. The instance is of another object, so
    // an override does not need the two to match.
    EXPECT_EQ(CallReal("sequence_instance_override_object", {instance, Real(1), Real(TestGame::kFirstInstanceId)}), -1);
    // The override is only noted by the call; a frame has to run before the instance is checked
    // for its link to the sequence.
    game.Frames(1);
    CInstance* adopted = Instance_Find(TestGame::kFirstInstanceId);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->m_pSequenceInstance, playing);
    // The path of tracks must be empty again once the frame is over; an entry left behind would be
    // carried into the next evaluation.
    EXPECT_EQ(g_TrackPath.m_count, 0);
    EXPECT_EQ(CallReal("layer_sequence_destroy", {Real(element)}), -1) << "the element goes with its instance";
    // The instance belongs to the room and was only borrowed by the sequence. It has to outlive
    // the element, with its pointer to the sequence instance cleared so that it does not dangle.
    EXPECT_TRUE(adopted->IsLive());
    EXPECT_EQ(adopted->m_pSequenceInstance, nullptr);
    playing->m_cachedElementId = element; // as a read before the element went would leave it
    RValue gone = RValue_MakeUndefined();
    Variable_GetValue(playing, Variable_FindOrAdd("elementID"), kWholeValueIndex, &gone, false, false);
    EXPECT_EQ(gone.real, -1);
    // The read finds that the cached element no longer exists, answers -1 and resets the cache
    // too.
    EXPECT_EQ(playing->m_cachedElementId, -1);
    // Undoes the GC_AddRoot above, now that playing has been read for the last time.
    GC_RemoveRoot(playing);
}

TEST_F(SequenceBuiltinsTest, ConstructorsMakeTheClassOfTheirType)
{
    CRunningGame game(TestGame().Room("r0"));
    // Tracks and keys do not cover the same types: 8 and 11 make a track but no key, 15 and 16 a
    // key but no track, and 12 and -1 neither. A null expects the error instead of an object.
    const struct
    {
        int32_t type;
        const char* trackClass; // null: no such track
        const char* keyClass;   // null: no such key
    } types[] = {
        {1, "SequenceTrack", "SequenceGraphicKeyframeData"},
        {3, "SequenceRealTrack", "SequenceRealKeyframeData"},
        {4, "SequenceColourTrack", "SequenceColourKeyframeData"},
        {8, "SequenceClipMaskTrack", nullptr},
        {11, "SequenceTrack", nullptr},
        {12, nullptr, nullptr},
        {15, nullptr, "SequenceMessageEventKeyframeData"},
        {16, nullptr, "SequenceKeyframeData"},
        {17, "SequenceTrack", "SequenceTextKeyframeData"},
        {-1, nullptr, nullptr},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        if (t.trackClass != nullptr) {
            RValue track = Call("sequence_track_new", {Real(t.type)});
            EXPECT_STREQ(track.obj->m_className, t.trackClass);
            EXPECT_EQ(CallReal("sequence_track_get_type", {track}), t.type);
        } else {
            EXPECT_EQ(Raised("sequence_track_new", {Real(t.type)}), "Unsupported track type");
        }
        if (t.keyClass != nullptr) {
            RValue key = Call("sequence_keyframedata_new", {Real(t.type)});
            EXPECT_STREQ(key.obj->m_className, t.keyClass);
            // The keyframe has the same class name whatever its type; only the key data differs by
            // type. Both constructors refuse the same types with the same message.
            RValue keyframe = Call("sequence_keyframe_new", {Real(t.type)});
            EXPECT_STREQ(keyframe.obj->m_className, "SequenceKeyframe");
        } else {
            EXPECT_EQ(Raised("sequence_keyframedata_new", {Real(t.type)}), "Unsupported keyframe type");
            EXPECT_EQ(Raised("sequence_keyframe_new", {Real(t.type)}), "Unsupported keyframe type");
        }
    }
    RValue keyframe = Call("sequence_keyframe_new", {Real(1)});
    // The cast holds because type 1 makes keyframes of graphic keys. A new keyframe has length 0
    // and a channel map that exists but is empty.
    const auto* made = static_cast<Keyframe<CGraphicTrackKey*>*>(keyframe.obj);
    EXPECT_EQ(made->m_frame, 0.0f);
    EXPECT_EQ(made->m_length, 0.0f);
    EXPECT_FALSE(made->m_stretch || made->m_disabled);
    EXPECT_EQ(made->m_channels->Count(), 0);
    // The messages spell the constructors without the first underscore, unlike the names that
    // games call.
    EXPECT_EQ(Raised("sequence_track_new", {}), "sequencetrack_new() - requires a type parameter");
    EXPECT_EQ(Raised("sequence_keyframe_new", {}), "sequencekeyframe_new() - requires a type parameter");
    EXPECT_EQ(Raised("sequence_keyframedata_new", {}), "sequencekeyframedata_new() - requires a type parameter");
}

TEST_F(SequenceBuiltinsTest, RegisteredAroundTheCurvesOnlyInGamesOfVersionTwo)
{
    const char* const names[] = {"sequence_create", "sequence_get_objects", "sequence_track_get_keyframe",
                                 "sequence_track_new", "sequence_keyframedata_new"};
    {
        // The inner scope ends this game before the second one starts, as both fill the same
        // function table.
        CRunningGame game(TestGame().Room("r0"));
        int32_t type = -1, first = -1, last = -1, curves = -1, constructors = -1;
        ASSERT_TRUE(Function_Find("asset_get_type", &type));
        ASSERT_TRUE(Function_Find("sequence_create", &first));
        ASSERT_TRUE(Function_Find("sequence_track_get_keyframe", &last));
        ASSERT_TRUE(Function_Find("animcurve_point_new", &curves));
        ASSERT_TRUE(Function_Find("sequence_track_new", &constructors));
        // Function ids follow the order of registration. The sequence functions come straight
        // after asset_get_type and take 21 ids in a row, from first to first + 20. The curve
        // functions lie between them and the constructors, so inserting a function in either group
        // moves later ids and breaks these checks.
        EXPECT_EQ(first, type + 1);
        EXPECT_EQ(last, first + 20);
        EXPECT_LT(last, curves);
        EXPECT_EQ(constructors, curves + 1);
    }
    TestGame old;
    // Has to be set before the game is built and run, since the header decides what gets
    // registered. The names checked come from both groups, the sequence functions and the
    // constructors.
    old.Header().major = 1;
    CRunningGame game(old.Room("r0"));
    for (const char* name : names) {
        int32_t id = -1;
        EXPECT_FALSE(Function_Find(name, &id)) << name;
    }
}

} // namespace
