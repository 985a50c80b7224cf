// The script view of sequence objects: classes and their shared prototypes, what each kind of
// write validates, converts and refuses (before changing anything), and the object arrays
// that only take objects of the right kind, each once.
#include "sequence_fixture.h"

#include "../platform/capture_console.h"
#include "platform/console.h"
#include "sequence/keyframe.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_track.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The tests act as a script would: they write properties with Set, read them back with Get, and
// compare the result with the fields behind them. The helpers here build the values going in (Obj,
// R, List, Values) and unpack and release the ones coming out (Real, Objects, Reals). Writes that
// must fail run inside ErrorOf, which hands back the message, and the property is often read again
// to show that the old value stands. Writes that are merely reported are checked through a
// captured debug console instead.
class SequenceViewTest : public SequenceObjectTest
{
  protected:
    static RValue Obj(KVObjectBase* object) { return RValue_MakeObject(object); }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // Without an index the whole property is read, with one a single element. A missing mask,
    // curve, linked track or keyframe list reads as -1, so this numeric helper also covers
    // "nothing there".
    static double Real(KVObjectBase* object, const char* name, int32_t index = kWholeValueIndex)
    {
        RValue value = Get(object, name, index);
        const double real = RValue_ToReal(&value);
        RValue_Free(&value);
        return real;
    }
    // The objects of an array read, in order.
    static std::vector<KVObjectBase*> Objects(KVObjectBase* object, const char* name)
    {
        RValue value = Get(object, name);
        std::vector<KVObjectBase*> objects;
        // Anything but an array gives an empty vector, so a property that reads -1 fails the
        // comparison instead of being walked as an array.
        if (RValue_Kind(value) == VALUE_ARRAY)
            for (int32_t i = 0; i < value.arr->m_length; ++i)
                objects.push_back(value.arr->m_items[i].obj);
        // The pointers were copied out before the array goes, and the vector holds no references:
        // use it to compare addresses, not to keep objects alive.
        RValue_Free(&value);
        return objects;
    }
    // Numeric counterpart of Objects, converting element by element. A non-array ends up as an
    // empty vector here too, so check the size before indexing the result.
    static std::vector<double> Reals(KVObjectBase* object, const char* name)
    {
        RValue value = Get(object, name);
        std::vector<double> reals;
        if (RValue_Kind(value) == VALUE_ARRAY)
            for (int32_t i = 0; i < value.arr->m_length; ++i)
                reals.push_back(RValue_ToReal(&value.arr->m_items[i]));
        RValue_Free(&value);
        return reals;
    }
    // Keeps the order and the repeats of its arguments; the tests that pass one track twice depend
    // on that.
    static RValue List(std::initializer_list<KVObjectBase*> objects)
    {
        std::vector<RValue> values;
        for (KVObjectBase* o : objects)
            values.push_back(Obj(o));
        return Values(values);
    }
    static RValue Values(const std::vector<RValue>& values)
    {
        RefDynamicArrayOfRValue* array = Array_Create();
        // Elements are written by index, so the array needs its full length before the loop. An
        // empty input leaves a length of 0, which the tests use to clear a list.
        array->Resize(int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            *array->Element(int32_t(i)) = values[i];
        RValue value = RValue_MakeArray(array);
        // The reference from Array_Create is given up once the value holds the array; dropping it
        // earlier would leave the array without a holder.
        array->DecRef();
        return value;
    }
    CSequenceBaseTrack* NewTrack(int32_t type, const char* name = nullptr)
    {
        CSequenceBaseTrack* track = Pin(SequenceTrack_New(type, true));
        if (name != nullptr) track->SetName(name);
        return track;
    }
};

TEST_F(SequenceViewTest, ClassesShareOnePrototypeThatOutlivesCollections)
{
    CSequence* a = g_SequenceManager.CreateSequence();
    CSequence* b = g_SequenceManager.CreateSequence();
    EXPECT_STREQ(a->m_className, "Sequence");
    EXPECT_EQ(a->m_prototype, b->m_prototype);
    // The address is kept across the collection and then read through, so the prototype has to
    // stay both in place and alive. The sequence itself is read afterwards as well and must
    // survive too.
    const KVObjectBase* prototype = a->m_prototype;
    Collect();
    EXPECT_EQ(a->m_prototype, prototype);
    EXPECT_STREQ(prototype->m_className, "SequencePrototype");

    // The names are spelled out because they follow no single pattern: the colour row's prototype
    // is SequenceColourPrototype, without the "Track" that the other three carry.
    const struct
    {
        int32_t type;
        const char* className;
        const char* prototypeName;
    } tracks[] = {{TRACK_GRAPHIC, "SequenceTrack", "SequenceTrackPrototype"},
                  {TRACK_REAL, "SequenceRealTrack", "SequenceRealTrackPrototype"},
                  {TRACK_COLOUR, "SequenceColourTrack", "SequenceColourPrototype"},
                  {TRACK_CLIPMASK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"}};
    for (const auto& t : tracks) {
        CSequenceBaseTrack* track = NewTrack(t.type);
        EXPECT_STREQ(track->m_className, t.className);
        EXPECT_STREQ(track->m_prototype->m_className, t.prototypeName);
    }
    auto* keyframe = Pin(new Keyframe<CGraphicTrackKey*>());
    EXPECT_STREQ(keyframe->m_className, "SequenceKeyframe");
    EXPECT_STREQ(a->m_messageEventKeyframes->m_className, "SequenceKeyframeStore");
    // The store has a class name of its own, but its prototype goes by the name [[Object]] instead
    // of a sequence-specific one.
    EXPECT_STREQ(a->m_messageEventKeyframes->m_prototype->m_className, "[[Object]]");
}

TEST_F(SequenceViewTest, ElementAccessAndReadOnlyRows)
{
    CSequence* sequence = g_SequenceManager.CreateSequence();
    CSequenceBaseTrack* first = NewTrack(TRACK_GRAPHIC);
    Set(sequence, "tracks", List({first}));
    // Reading with an index gives the element itself, not an array of one.
    RValue element = Get(sequence, "tracks", 0);
    EXPECT_EQ(element.obj, first);
    // An index on a plain property is an error for reads and, two lines down, for writes. On an
    // array the index must be below the length: index 1 of one element is already outside.
    EXPECT_EQ(ErrorOf([&] { Get(sequence, "name", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(ErrorOf([&] { Get(sequence, "tracks", 1); }), "trying to access index 1 from an array with 1 elements");
    EXPECT_EQ(ErrorOf([&] { Set(sequence, "length", R(5), 0); }), "trying to index a property which is not an array");
    CSequenceInstance* instance = g_SequenceManager.CreateInstance();
    // A read-only property raises an error, unlike an out-of-range loopmode or interpolation,
    // which is just reported on the console.
    EXPECT_EQ(ErrorOf([&] { Set(instance, "paused", R(1)); }), "Unable to set property");
    EXPECT_EQ(ErrorOf([&] { Set(first, "type", R(3)); }), "Unable to set property");
}

TEST_F(SequenceViewTest, KeyframeStoresTakeOnlyTheirOwnKeyframes)
{
    CSequenceBaseTrack* track = NewTrack(TRACK_GRAPHIC);
    // static_cast checks nothing at run time, so the key type named here has to match the kind of
    // track created above.
    auto* store = static_cast<CKeyFrameStore<CGraphicTrackKey*>*>(track->GetKeyframeStore());
    std::vector<KVObjectBase*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(new Keyframe<CGraphicTrackKey*>());
    // Three keyframes give a capacity of 4 and five give 8, so the capacity runs ahead of the
    // count, here in powers of two.
    Set(store, "keyframes", List({made[0], made[1], made[2]}));
    EXPECT_EQ(store->m_count, 3);
    EXPECT_EQ(store->m_capacity, 4);
    // The same list is reached through the track this time. The write replaces what was there: the
    // count becomes 5, not 3 + 5 = 8, although three of the keyframes were already in the store.
    Set(track, "keyframes", List({made[0], made[1], made[2], made[3], made[4]}));
    EXPECT_EQ(store->m_count, 5);
    EXPECT_EQ(store->m_capacity, 8);
    EXPECT_EQ(Objects(store, "keyframes"), made);

    auto* audio = Pin(new Keyframe<CAudioTrackKey*>());
    // A number, a keyframe of another key type, and an object that is no keyframe. In the first
    // two lists a valid entry comes first, so the whole array has to be checked before the store
    // changes; otherwise the count of 5 would not hold.
    const std::vector<RValue> refused[] = {{Obj(made[0]), R(3)}, {Obj(made[0]), Obj(audio)}, {Obj(track)}};
    for (const auto& values : refused) {
        EXPECT_EQ(ErrorOf([&] { Set(track, "keyframes", Values(values)); }),
                  "Invalid value found in keyframe array passed to keyframes property");
        EXPECT_EQ(store->m_count, 5);
    }
    Set(track, "keyframes", R(3)); // no array: nothing changes
    EXPECT_EQ(store->m_count, 5);
    // The index alone causes the refusal; the same empty list is accepted below as a whole value
    // and clears the store.
    EXPECT_EQ(ErrorOf([&] { Set(track, "keyframes", List({}), 0); }),
              "Can't currently set an individual element of the keyframes property");
    Set(store, "keyframes", List({}));
    EXPECT_EQ(store->m_count, 0);
    // A clip mask track has no keyframe list to show, so the property reads -1 rather than an
    // empty array.
    EXPECT_EQ(Real(NewTrack(TRACK_CLIPMASK), "keyframes"), -1);

    CSequence* sequence = g_SequenceManager.CreateSequence();
    // One moment keyframe is offered to both stores of the sequence. The message store refuses it
    // because the key type differs, and the moment store then takes that same object.
    auto* moment = new Keyframe<CMomentEventKey*>();
    EXPECT_EQ(ErrorOf([&] { Set(sequence, "messageEventKeyframes", List({moment})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(sequence->m_messageEventKeyframes->m_count, 0);
    Set(sequence, "momentKeyframes", List({moment}));
    EXPECT_EQ(Objects(sequence, "momentKeyframes"), std::vector<KVObjectBase*>{moment});
}

TEST_F(SequenceViewTest, SequenceWritesConvertAndReportOutOfRangeModes)
{
    CCaptureConsole debug(g_DebugConsole);
    CSequence* sequence = g_SequenceManager.CreateSequence();
    Set(sequence, "loopmode", R(1));
    Set(sequence, "loopmode", R(3));
    Set(sequence, "loopmode", R(-1));
    // Neither 3 nor -1 replaced the 1 written first. Bad modes are reported and dropped, not
    // clamped, and no error reaches the script.
    EXPECT_EQ(sequence->m_loopmode, 1);
    EXPECT_EQ(debug.m_text, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"
                            "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n");
    // The fraction is cut off before the range check matters: 2.7 becomes 2, while rounding would
    // give 3, which was refused above.
    Set(sequence, "loopmode", R(2.7));
    EXPECT_EQ(sequence->m_loopmode, 2);
    // Length and volume stop at 0, while origins and playback speed may be negative. NaN has its
    // own row because it compares false with everything, so a plain "below 0" test would let it
    // through.
    const struct
    {
        const char* name;
        double written;
        double read;
    } cases[] = {{"length", -5, 0}, {"length", 12.5, 12.5}, {"volume", -0.5, 0}, {"volume", NAN, 0},
                 {"xorigin", -12.5, -12.5}, {"playbackSpeed", -2, -2}, {"playbackSpeedType", 1, 1}};
    for (const auto& c : cases) {
        Set(sequence, c.name, R(c.written));
        EXPECT_EQ(Real(sequence, c.name), c.read) << c.name << " " << c.written;
    }
    Set(sequence, "name", Text("walk"));
    RValue name = Get(sequence, "name");
    EXPECT_STREQ(name.str->Text(), "walk");
    RValue_Free(&name);
}

TEST_F(SequenceViewTest, TrackListsOfSequencesReverseAndOfTracksKeepTheOrder)
{
    CSequence* sequence = g_SequenceManager.CreateSequence();
    CSequenceBaseTrack* a = NewTrack(TRACK_GRAPHIC);
    CSequenceBaseTrack* b = NewTrack(TRACK_REAL);
    CSequenceBaseTrack* c = NewTrack(TRACK_AUDIO);
    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    Set(sequence, "tracks", List({a, b, c}));
    // The first track written is the last one read, for sequences but not for groups.
    EXPECT_EQ(Objects(sequence, "tracks"), (std::vector<KVObjectBase*>{c, b, a}));
    // Writing back what was just read therefore turns the order round once more: c, b, a goes in
    // and a, b, c comes out. Code that edits a list this way has to allow for it.
    Set(sequence, "tracks", Get(sequence, "tracks"));
    EXPECT_EQ(Objects(sequence, "tracks"), (std::vector<KVObjectBase*>{a, b, c}));
    Set(group, "tracks", List({a, b, c}));
    EXPECT_EQ(Objects(group, "tracks"), (std::vector<KVObjectBase*>{a, b, c}));
    EXPECT_EQ(b->m_parent, group);

    // A track given twice stands once, at its first place: the lists stay lists.
    Set(sequence, "tracks", List({a, b, a}));
    // The second a is dropped, leaving a, b, which then reads reversed as b, a. Keeping the later
    // place instead would read a, b.
    EXPECT_EQ(Objects(sequence, "tracks"), (std::vector<KVObjectBase*>{b, a}));
    Set(group, "tracks", List({c, c}));
    EXPECT_EQ(Objects(group, "tracks"), std::vector<KVObjectBase*>{c});
    // Tracks are chained through m_next. Linking c a second time would make it point at itself,
    // and a walk along the list would not end.
    EXPECT_EQ(c->m_next, nullptr);

    CSequenceBaseTrack* other = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* x = NewTrack(TRACK_BOOL);
    CSequenceBaseTrack* y = NewTrack(TRACK_BOOL);
    Set(other, "tracks", List({x, y}));
    // y alone stays in the group. x used to point at y, and that link has to be cut when x leaves.
    Set(other, "tracks", List({y}));
    EXPECT_EQ(x->m_next, nullptr) << "a track that left keeps no link into the list";

    // The first row puts a valid track ahead of the wrong object, and the message names entry 1.
    // After each refusal the group must still hold just c, so the check has to finish before the
    // old list is taken apart.
    const struct
    {
        RValue value;
        int32_t index;
        const char* message;
    } refused[] = {
        {List({a, sequence}), kWholeValueIndex, "Entry 1 in array passed to tracks property is not a track"},
        {Values({R(1)}), kWholeValueIndex, "Entry 0 in array passed to tracks property is not a track"},
        {List({a}), 0, "Can't currently set an individual element of the tracks property"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ErrorOf([&] { Set(group, "tracks", r.value, r.index); }), r.message);
        EXPECT_EQ(Objects(group, "tracks"), std::vector<KVObjectBase*>{c});
    }
}

TEST_F(SequenceViewTest, TrackNamesTagsTraitsAndInterpolation)
{
    CCaptureConsole debug(g_DebugConsole);
    CSequenceBaseTrack* track = NewTrack(TRACK_REAL, "position");
    // The name decides the sub type. The last row shows that a name without one resets it: after
    // blend_add gave 9, walk brings it back to 0.
    for (auto [name, subType] : std::vector<std::pair<const char*, int>>{{"Scale", 15}, {"blend_add", 9}, {"walk", 0}}) {
        Set(track, "name", Text(name));
        EXPECT_EQ(Real(track, "subType"), subType) << name;
    }
    // Hiding the track is kept as a tag, and hiding it twice must not add a second one. The
    // enabled property is separate and stays 1.
    Set(track, "visible", R(0));
    Set(track, "visible", R(0));
    EXPECT_EQ(track->m_tags->Count(), 1);
    EXPECT_EQ(Real(track, "enabled"), 1);
    Set(track, "visible", R(1));
    EXPECT_EQ(Real(track, "visible"), 1);
    EXPECT_EQ(Real(track, "linked"), 0);
    EXPECT_EQ(Real(track, "linkedTrack"), -1);

    // Traits come back as a 32-bit integer with the fraction cut off: 5.9 gives 5, not 6.
    Set(track, "traits", R(5.9));
    RValue traits = Get(track, "traits");
    EXPECT_EQ(RValue_Kind(traits), VALUE_INT32);
    EXPECT_EQ(traits.v32, 5);

    Set(track, "interpolation", R(1));
    Set(track, "interpolation", R(2));
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(track)->m_interpolation, 1);
    // The console was captured from the start of the test, so this also shows that the valid
    // writes before it printed nothing.
    EXPECT_EQ(debug.m_text, "Trying to set interpolation property of track to out-of-bounds value 2.000000\n");
}

TEST_F(SequenceViewTest, ClipMaskPartsTakeTheirPlaceOnce)
{
    CSequenceBaseTrack* clip = NewTrack(TRACK_CLIPMASK);
    CSequenceBaseTrack* m = NewTrack(TRACK_CLIPMASK_MASK);
    CSequenceBaseTrack* s = NewTrack(TRACK_CLIPMASK_SUBJECT);
    CSequenceBaseTrack* n = NewTrack(TRACK_CLIPMASK_MASK);
    // No mask has been given yet, which reads as -1.
    EXPECT_EQ(Real(clip, "mask"), -1);
    Set(clip, "tracks", List({m, s}));
    Set(clip, "mask", Obj(m)); // its own mask: nothing changes
    EXPECT_EQ(Objects(clip, "tracks"), (std::vector<KVObjectBase*>{m, s}));
    // The new mask takes the old one's place at the front and the subject stays behind it. The
    // replaced m must let go of its link to s.
    Set(clip, "mask", Obj(n));
    EXPECT_EQ(Objects(clip, "tracks"), (std::vector<KVObjectBase*>{n, s}));
    EXPECT_EQ(m->m_next, nullptr);

    // A later mask of the same list leaves its place first instead of linking to itself.
    Set(clip, "tracks", List({m, s, n}));
    Set(clip, "mask", Obj(n));
    EXPECT_EQ(Objects(clip, "tracks"), (std::vector<KVObjectBase*>{n, s}));
    // n was the last child until it moved to the front, so the end of the list has to move back to
    // s. A stale end pointer would make a later append go wrong.
    EXPECT_EQ(clip->m_lastChild, s);
    EXPECT_EQ(n->m_parent, clip);

    // The kind of track is checked, not just that it is a track: m is a mask and cannot serve as
    // the subject. The read at the end shows s still in place.
    EXPECT_EQ(ErrorOf([&] { Set(clip, "subject", Obj(m)); }), "Attempting to set subject track to an invalid value");
    EXPECT_EQ(ErrorOf([&] { Set(clip, "mask", R(3)); }), "Attempting to set mask track to an invalid value");
    RValue subject = Get(clip, "subject");
    EXPECT_EQ(subject.obj, s);
}

TEST_F(SequenceViewTest, InstanceHeadSequenceAndDirection)
{
    CCaptureConsole debug(g_DebugConsole);
    CSequence* sequence = g_SequenceManager.CreateSequence();
    sequence->m_length = 60;
    // A destroyed sequence supplies an id that is known to have no sequence behind it.
    CSequence* gone = g_SequenceManager.CreateSequence();
    const int32_t goneId = gone->m_id;
    g_SequenceManager.DestroySequence(gone);
    CSequenceInstance* instance = g_SequenceManager.CreateInstance();

    Set(instance, "headPosition", R(1000)); // no sequence yet: not clamped
    EXPECT_EQ(instance->m_headPosition, 1000);
    // The sequence is given as an object but stored as its id.
    Set(instance, "sequence", Obj(sequence));
    EXPECT_EQ(instance->m_sequence, sequence->m_id);
    // With a length of 60 the position is held within 0 to 60: 1000 becomes 60 and -3 becomes 0.
    // The previous position gets the same clamped value.
    for (auto [written, stored] : std::vector<std::pair<double, float>>{{1000, 60}, {-3, 0}, {12.5, 12.5f}}) {
        Set(instance, "headPosition", R(written));
        EXPECT_EQ(instance->m_headPosition, stored) << written;
        EXPECT_EQ(instance->m_previousHeadPosition, stored) << written;
    }
    // Emptied so that the comparison below sees just the messages of the next two writes.
    debug.m_text.clear();
    Set(instance, "sequence", R(goneId));
    Set(instance, "sequence", Obj(instance));
    EXPECT_EQ(instance->m_sequence, sequence->m_id);
    EXPECT_EQ(debug.m_text, "sequence property - specified sequence does not exist\n"
                            "sequence property - specified object is not a sequence\n");
    // The field is set directly, since the property refuses an id without a sequence. Reading it
    // then gives the bare id.
    instance->m_sequence = goneId;
    EXPECT_EQ(Real(instance, "sequence"), goneId);

    // The size of the number is lost: -0.1 stores -1 and 3 stores 1. Writing 0 while the direction
    // is -1 leaves -1 there.
    for (auto [written, stored] : std::vector<std::pair<double, float>>{{-0.1, -1}, {0, -1}, {3, 1}}) {
        Set(instance, "headDirection", R(written));
        EXPECT_EQ(instance->m_headDirection, stored) << written;
    }
    EXPECT_EQ(Real(instance, "elementID"), -1); // no room
}

TEST_F(SequenceViewTest, ColourKeysReadAlphaFirstAndPackWrappedBytes)
{
    auto* key = Pin(new CColorTrackKey());
    key->m_colour = 0x80FF0000u; // alpha 128, blue 255
    // The low byte of the stored value is red and the high byte alpha, but the array starts with
    // alpha: 128 / 255 = 0.50196, then red 0, green 0 and blue 255 / 255 = 1.
    const std::vector<double> read = Reals(key, "colour");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_NEAR(read[0], 0.50196, 1e-5);
    EXPECT_EQ(read[1], 0);
    EXPECT_EQ(read[3], 1);
    EXPECT_EQ(Real(key, "color", 3), 1);
    EXPECT_EQ(ErrorOf([&] { Get(key, "colour", 4); }), "trying to access index 4 from an array with 4 elements");

    // A curve index other than -1 is planted so that the colour write has something to drop.
    key->m_curve = 0;
    // Each channel is scaled by 255, cut to an integer and reduced to its low byte: 1.5 gives 382,
    // which is 0x17E, so 0x7E = 126 is stored. The largest signed integer ends in 0xFF and the
    // smallest in 0x00, which explains the red of 255 and green of 0 in the last row.
    const struct
    {
        std::vector<RValue> written;
        uint32_t stored;
    } cases[] = {
        {{R(1), R(1), R(0), R(0)}, 0xFF0000FFu},    // opaque red
        {{R(0), R(1.5), R(0), R(0)}, 126u},         // 382: its low byte
        {{R(NAN), R(1e300), R(-1e300), R(0)}, 0xFFu}, // NaN 0; huge values saturate
    };
    for (const auto& c : cases) {
        Set(key, "color", Values(c.written));
        EXPECT_EQ(key->m_colour, c.stored);
        EXPECT_EQ(Real(key, "curve"), -1);
    }
    // A plain number is taken as the packed colour itself, so 255 is red with alpha 0.
    Set(key, "colour", R(255));
    EXPECT_EQ(key->m_colour, 255u);
    EXPECT_EQ(ErrorOf([&] { Set(key, "colour", Values({R(1), R(1), R(1)})); }), "Invalid array passed to color property");
    EXPECT_EQ(key->m_colour, 255u);
}

TEST_F(SequenceViewTest, ChannelsSortByChannelAndTakeOnlyTheKeyframesKeys)
{
    auto* keyframe = Pin(new Keyframe<CRealTrackKey*>());
    CRealTrackKey* keys[3];
    for (int i = 0; i < 3; ++i) {
        keys[i] = new CRealTrackKey();
        // The channels run 2, 1, 0, opposite to the order of the list, so sorting by channel reads
        // them back reversed.
        keys[i]->m_channel = 2 - i;
    }
    Set(keyframe, "channels", List({keys[0], keys[1], keys[2]}));
    EXPECT_EQ(Objects(keyframe, "channels"), (std::vector<KVObjectBase*>{keys[2], keys[1], keys[0]}));
    Set(keys[0], "channel", R(-7)); // still filed under 2, listed by its new number
    EXPECT_EQ(Objects(keyframe, "channels").front(), keys[0]);

    auto* same = new CRealTrackKey();
    same->m_channel = 1;
    // Both keys claim channel 1 and the later one wins. The earlier channels 0 and 2 go as well,
    // because the write replaces the whole set.
    Set(keyframe, "channels", List({keys[1], same}));
    EXPECT_EQ(Objects(keyframe, "channels"), std::vector<KVObjectBase*>{same});

    auto* audio = new CAudioTrackKey();
    EXPECT_EQ(ErrorOf([&] { Set(keyframe, "channels", List({keys[2], audio})); }),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    EXPECT_EQ(Objects(keyframe, "channels"), std::vector<KVObjectBase*>{same});
    EXPECT_EQ(ErrorOf([&] { Set(keyframe, "channels", List({}), 0); }),
              "Can't currently set an individual element of the channels property");

    Set(keyframe, "frame", R(4.5));
    Set(keyframe, "stretch", R(1));
    EXPECT_EQ(keyframe->m_frame, 4.5f);
    EXPECT_TRUE(keyframe->m_stretch);
}

TEST_F(SequenceViewTest, KeyDataOfTextMessagesRealsAndSequences)
{
    auto* text = Pin(new CTextTrackKey());
    // The two alignments share one number, horizontal in the low byte and vertical in the next: 2
    // * 256 + 1 = 513.
    Set(text, "alignmentH", R(1));
    Set(text, "alignmentV", R(2));
    EXPECT_EQ(text->m_alignment, 513);
    Set(text, "alignmentH", R(513));
    EXPECT_EQ(text->m_alignment, 513);
    EXPECT_EQ(RValue_Kind(Get(text, "alignmentV")), VALUE_INT32);

    auto* message = Pin(new CMessageEventKey());
    Set(message, "events", Values({Text("a"), Text("b")}));
    // Entry 0 is a valid text, yet "c" must not show up: the old two events stay until all entries
    // of the new list have passed.
    EXPECT_EQ(ErrorOf([&] { Set(message, "events", Values({Text("c"), R(5)})); }),
              "Entry 1 in array passed to events property is not a string");
    ASSERT_EQ(message->m_eventCount, 2);
    EXPECT_STREQ(message->m_events[1], "b");
    EXPECT_EQ(ErrorOf([&] { Get(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");

    auto* real = Pin(new CRealTrackKey());
    CAnimCurve* listed = g_AnimCurveManager.CreateCurve();
    auto* loose = Pin(new CAnimCurve());
    Set(real, "curve", Obj(listed));
    EXPECT_EQ(Get(real, "curve").obj, listed);
    EXPECT_FALSE(real->m_hasEmbeddedCurve);
    // A curve made outside the manager counts as embedded, while one from CreateCurve does not.
    // Both read back as the same object that was written.
    Set(real, "curve", Obj(loose));
    EXPECT_EQ(Get(real, "curve").obj, loose);
    EXPECT_TRUE(real->m_hasEmbeddedCurve);
    // Writing a value drops the curve, which then reads -1.
    Set(real, "value", R(5.5));
    EXPECT_EQ(real->m_value, 5.5f);
    EXPECT_EQ(Real(real, "curve"), -1);
    EXPECT_EQ(ErrorOf([&] { Set(real, "curve", R(0)); }), "Invalid curve passed to curve property of keyframe channel");

    auto* nested = Pin(new CSequenceTrackKey());
    CSequence* sequence = g_SequenceManager.CreateSequence();
    Set(nested, "sequence", R(sequence->m_id));
    EXPECT_EQ(Get(nested, "sequence").obj, sequence);
    // An unknown id is an error here, whereas the sequence property of an instance reports it and
    // carries on.
    EXPECT_EQ(ErrorOf([&] { Set(nested, "sequence", R(40)); }),
              "Invalid sequence passed to sequence property of keyframe channel");
}

TEST_F(SequenceViewTest, EvaluationNodeValuesMatrixAndColours)
{
    auto* node = Pin(new TrackEvalNode());
    Set(node, "colormultiply", Values({R(0.5), R(1), R(1), R(1)}));
    // Alpha is written first but stored last.
    EXPECT_EQ(node->m_colormultiply[3], 0.5f);
    EXPECT_EQ(Reals(node, "colormultiply"), (std::vector<double>{0.5, 1, 1, 1}));
    // Element reads count in stored order, with red at 0 and alpha at 3, although the whole array
    // just read started with alpha.
    EXPECT_EQ(Real(node, "colourmultiply", 0), 1);
    EXPECT_EQ(Real(node, "colourmultiply", 3), 0.5);
    EXPECT_EQ(node->m_setMask, 0x400u);

    // Cleared so that the bits set by the next writes can be seen on their own.
    node->m_setMask = 0;
    Set(node, "coloradd", R(0.25), 3);
    EXPECT_EQ(node->m_coloradd[3], 0.25f);
    // Writing one element of a colour leaves the mask alone; the whole-value write below sets its
    // bit.
    EXPECT_EQ(node->m_setMask, 0u);
    // 65280 is 0xFF00, full green with alpha 0, so the 0.25 just written to alpha is replaced too.
    Set(node, "colouradd", R(65280));
    EXPECT_EQ(Reals(node, "coloradd"), (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(node->m_setMask, 0x200u);

    std::vector<RValue> fifteen(15, R(0));
    EXPECT_EQ(ErrorOf([&] { Set(node, "matrix", Values(fifteen)); }), "Invalid array passed to matrix property");
    EXPECT_EQ(ErrorOf([&] { Set(node, "matrix", R(2), 16); }), "Trying to access index 16 from an array with 16 elements");
    Set(node, "matrix", R(9), 5);
    EXPECT_EQ(node->m_matrix[5], 9.0f);
    Set(node, "posx", R(100)); // rebuilt from the node's values: the written element goes
    // The horizontal position lands in element 12, and element 5 is back at 1 in place of the 9
    // written above.
    EXPECT_EQ(Real(node, "matrix", 12), 100);
    EXPECT_EQ(Real(node, "matrix", 5), 1);

    EXPECT_EQ(Real(node, "instanceID"), -4); // no track
    EXPECT_EQ(Real(node, "track"), -1);
    CSequenceBaseTrack* audio = NewTrack(TRACK_AUDIO);
    node->m_track = audio;
    node->m_payload.audio.emitterIndex = 3;
    // Having a track is not enough: an audio track still gives -4.
    EXPECT_EQ(Real(node, "instanceID"), -4);
    EXPECT_EQ(Real(node, "emitterIndex"), 3);
    Set(node, "lineSpacing", R(12)); // not a text track: ignored
    EXPECT_EQ(Real(node, "lineSpacing"), -1);
    // The ignored lineSpacing write must leave no bit behind.
    EXPECT_EQ(node->m_setMask, 0x200u | 0x100u | 0x4000u | 0x8000u); // colour add, then the matrix
    EXPECT_EQ(Get(node, "track").obj, audio);
}

} // namespace
