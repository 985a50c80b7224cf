// The searches playback makes: the keyframes a moving head crossed, the keyframe under a
// position, the playback modes at the ends; and the manager's tables and pause state.
#include "sequence/keyframe.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_track.h"

#include "platform/memory_manager.h"
#include "sequence_fixture.h"

#include <limits>
#include <utility>
#include <vector>

namespace {

using MessageStore = CKeyFrameStore<CMessageEventKey*>;

// The arguments of one AddKeyframe call, so that a store can be written as a short list.
struct SFrame
{
    float frame;
    float length;
    bool stretch = false;
};

class SequenceSearchTest : public SequenceObjectTest
{
  protected:
    // Builds a pinned store whose keyframes have empty channel maps: the searches tested here look
    // at frames, lengths and stretching, not at keys. Pinning keeps the store through a
    // collection.
    MessageStore* Store(std::initializer_list<SFrame> frames)
    {
        MessageStore* store = Pin(new MessageStore());
        for (const SFrame& f : frames)
            EXPECT_TRUE(store->AddKeyframe(f.frame, f.length, f.stretch, false,
                                           new Keyframe<CMessageEventKey*>::ChannelMap(1)));
        return store;
    }
    // The frames of the keyframes reported, in walking order.
    static std::vector<float> Crossed(const MessageStore* store, int32_t mode, float from, float to,
                                      float direction, bool wrapped, float length = 60.0f, float rate = 1.0f)
    {
        // The answer comes as up to two index ranges, both ends included, because a move that
        // wraps covers two stretches. Looping from 59.5 to 0.5 over keyframes at 0.2, 59.8 and 60
        // gives indices 1 to 2, then 0 to 0.
        int32_t firsts[2], lasts[2];
        std::vector<float> frames;
        // On false the arrays may not have been filled, so they must not be read.
        if (!store->GetKeyframesCrossed(mode, rate, length, from, to, direction, firsts, lasts, true,
                                        wrapped))
            return frames;
        for (int r = 0; r < 2; ++r) {
            // A negative first index marks an empty range.
            if (firsts[r] < 0) continue;
            // A range whose first index is above its last is walked downwards, which keeps the
            // order in which a backward move meets the keyframes.
            const int32_t step = firsts[r] <= lasts[r] ? 1 : -1;
            for (int32_t i = firsts[r];; i += step) {
                frames.push_back(store->At(i)->m_frame);
                // The test comes after the push, so the last index is included and a range of one
                // keyframe still reports it.
                if (i == lasts[r]) break;
            }
        }
        return frames;
    }
};

TEST_F(SequenceSearchTest, CrossedKeyframesByModeAndDirection)
{
    // Keyframes close to both ends of the default length of 60, so that a wrapped move has
    // something to cross on each side.
    const MessageStore* ends = Store({{0.2f, 1}, {59.8f, 1}, {60, 1}});
    // Covers frames 5 to 6; the store below has the same frame but no length.
    const MessageStore* five = Store({{5, 1}});
    const MessageStore* zero = Store({{5, 0}});
    struct SCase
    {
        const char* name;
        const MessageStore* store;
        int32_t mode;
        float from, to, direction;
        bool wrapped;
        std::vector<float> frames;
    };
    // The direction is the one after the move. In the ping-pong turn the head goes from 59.5 up to
    // 60 and back to 59.5, so 59.8 is met twice and 60 once. A keyframe with a length is reported
    // for a move that starts inside it or exactly at its end, 6, but not from 6.01. One of length
    // 0 counts when the move starts on its frame, not when it ends there, so two moves that meet
    // at 5 report it once.
    const SCase cases[] = {
        {"one-shot to the end", ends, 0, 59.5f, 60, 1, true, {59.8f, 60}},
        {"loop over the end", ends, 1, 59.5f, 0.5f, 1, true, {59.8f, 60, 0.2f}},
        {"loop backwards over the start", ends, 1, 0.5f, 59.5f, -1, true, {0.2f, 60, 59.8f}},
        {"ping-pong turning at the end", ends, 2, 59.5f, 59.5f, -1, true, {59.8f, 60, 59.8f}},
        {"ping-pong plain move", ends, 2, 58.5f, 59.5f, 1, false, {}},
        {"length 1 before", five, 0, 4.5f, 5.5f, 1, false, {5}},
        {"length 1 inside", five, 0, 5.5f, 6, 1, false, {5}},
        {"length 1 at its end", five, 0, 6, 6.5f, 1, false, {5}},
        {"length 1 after", five, 0, 6.01f, 7, 1, false, {}},
        {"length 0 from before", zero, 0, 4.5f, 5.5f, 1, false, {5}},
        {"length 0 from its frame", zero, 0, 5, 5.5f, 1, false, {5}},
        {"length 0 ending on it", zero, 0, 4.5f, 5, 1, false, {}},
        {"length 0 from after", zero, 0, 5.5f, 6, 1, false, {}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Crossed(c.store, c.mode, c.from, c.to, c.direction, c.wrapped), c.frames) << c.name;
    // A rate of 0 (a still sequence) and a length of 0 answer without dividing by them.
    EXPECT_EQ(Crossed(ends, 2, 0, 0, 1, true, 0.0f, 0.0f), (std::vector<float>{}));
}

TEST_F(SequenceSearchTest, KeyframeUnderAPosition)
{
    // These two keyframes touch: the first covers 0 to 10, the second 10 to 15.
    const MessageStore* plain = Store({{0, 10}, {10, 5}});
    // The stretched keyframe ignores its length of 1 and reaches to the next one at 20.
    const MessageStore* stretched = Store({{10, 1, true}, {20, 2}});
    // A stretched keyframe with no successor has no end, so even 1e30 lies in it although the end
    // passed is 60.
    const MessageStore* lastStretched = Store({{0, 1}, {10, 1, true}});
    const MessageStore* empty = Store({});
    struct SCase
    {
        const MessageStore* store;
        float position, end;
        int32_t index;
    };
    // Position 10 belongs to the later of the two touching keyframes. Position 15, the end itself,
    // still gives the last keyframe, while 16 gives none. NaN compares false with every number and
    // has to come out as -1, not as some index.
    const SCase cases[] = {
        {plain, 0, 15, 0},         {plain, 9.9f, 15, 0},
        {plain, 10, 15, 1},        {plain, 15, 15, 1},
        {plain, 16, 15, -1},       {plain, -1, 15, -1},
        {stretched, 19.9f, 30, 0}, {stretched, 21, 30, 1},
        {stretched, 25, 30, -1},   {lastStretched, 1e30f, 60, 1},
        {empty, 0, 0, -1},         {plain, std::numeric_limits<float>::quiet_NaN(), 15, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.store->FindKeyframeAt(c.position, c.end), c.index) << c.position;
}

TEST_F(SequenceSearchTest, PlaybackModesAtTheEnds)
{
    struct SCase
    {
        int32_t mode;
        float length, head, direction;
        float wrappedHead, newDirection;
        bool finished, wrapped;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Mode 0 clamps the head, mode 1 carries the excess over (60.5 becomes 0.5, -0.5 becomes 59.5)
    // and mode 2 reflects it, turning the direction. 120.5 is past two lengths, so it folds twice
    // to 0.5 and runs forwards. Only mode 0 finishes, and not with direction 0, where the head is
    // clamped but neither flag is set. A NaN head becomes 0.
    const SCase cases[] = {
        {0, 60, 30, 1, 30, 1, false, false},
        {0, 60, 61, 1, 60, 1, true, true},
        {0, 60, -1, -1, 0, -1, true, true},
        {0, 60, 61, 0, 60, 0, false, false},
        {0, 60, nan, 1, 0, 1, false, false},
        {1, 60, 60.5f, 1, 0.5f, 1, false, true},
        {1, 60, -0.5f, -1, 59.5f, -1, false, true},
        {2, 60, 60.5f, 1, 59.5f, -1, false, true},
        {2, 60, 120.5f, -1, 0.5f, 1, false, true},
        {2, 60, -0.5f, -1, 0.5f, 1, false, true},
        // A length of 0 turns nothing: the integer part of h / 0 counts as 0.
        {2, 0, 1, 1, 1, 1, false, true},
    };
    for (const SCase& c : cases) {
        CSequence* sequence = Pin(new CSequence());
        sequence->m_loopmode = c.mode;
        sequence->m_length = c.length;
        // WrapHeadPosition changes its arguments in place, so it works on copies and the case
        // keeps its input for the messages.
        float head = c.head, direction = c.direction;
        bool finished = false, wrapped = false;
        CSequence::WrapHeadPosition(sequence, head, direction, finished, wrapped);
        EXPECT_FLOAT_EQ(head, c.wrappedHead) << c.mode << " " << c.head;
        EXPECT_EQ(direction, c.newDirection) << c.mode << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.mode << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.mode << " " << c.head;
    }
}

TEST_F(SequenceSearchTest, TablesReuseSlotsAndNamesAreCaseSensitive)
{
    std::vector<CSequence*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(g_SequenceManager.CreateSequence());
    // Two sequences share a name; the search below has to return the lower index, 1.
    made[1]->SetName("Seq");
    made[3]->SetName("Seq");
    g_SequenceManager.DestroySequence(made[2]);
    EXPECT_EQ(g_SequenceManager.GetSequence(2), nullptr);
    // The new sequence takes the freed slot 2 rather than a sixth one.
    EXPECT_EQ(g_SequenceManager.CreateSequence()->m_id, 2);
    EXPECT_EQ(g_SequenceManager.FindSequence("Seq"), 1);
    EXPECT_EQ(g_SequenceManager.FindSequence("seq"), -1);
    // A sequence that was never named has a null name, not an empty one.
    EXPECT_EQ(g_SequenceManager.GetSequenceName(0), nullptr);
    EXPECT_EQ(g_SequenceManager.GetSequence(-1), nullptr);
    // Far past the end of the table: an index out of range on either side gives null.
    EXPECT_EQ(g_SequenceManager.GetSequence(1 << 20), nullptr);

    CSequenceInstance* instance = g_SequenceManager.CreateInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(g_SequenceManager.GetInstance(instance->m_id), instance);
    instance->Play(); // not paused: nothing
    EXPECT_FALSE(instance->m_paused);
    instance->Pause();
    // Pausing twice is undone by one Play, so the state is a flag and not a count.
    instance->Pause();
    EXPECT_TRUE(instance->m_paused);
    instance->Play();
    EXPECT_FALSE(instance->m_paused);
    g_SequenceManager.DestroyInstance(instance);
    EXPECT_EQ(g_SequenceManager.GetInstance(0), nullptr);
    Collect(); // unpinned, then freed
}

TEST_F(SequenceSearchTest, ObjectsOfInstanceTracksOnceEachNestedIncluded)
{
    // Makes an instance track with one keyframe for each object, at frames 0, 1, 2 and so on, each
    // with its key on channel 0. An object of -1 gets a keyframe too.
    auto instanceTrack = [](std::vector<int32_t> objects) {
        CSequenceBaseTrack* track = SequenceTrack_New(TRACK_INSTANCE, true);
        auto* store = KeyframeStore_As<CInstanceTrackKey>(track->GetKeyframeStore());
        float frame = 0;
        for (int32_t object : objects) {
            auto* key = new CInstanceTrackKey();
            key->m_channel = 0;
            key->m_objectIndex = object;
            auto* map = new Keyframe<CInstanceTrackKey*>::ChannelMap(1);
            map->Insert(0, key);
            store->AddKeyframe(frame++, 1, false, false, map);
        }
        return track;
    };
    CSequence* nested = g_SequenceManager.CreateSequence();
    nested->AddTrack(instanceTrack({5, 7}));
    CSequence* outer = g_SequenceManager.CreateSequence();
    CSequenceBaseTrack* sequenceTrack = SequenceTrack_New(TRACK_SEQUENCE, true);
    for (int32_t target : {nested->m_id, outer->m_id}) { // the second nests the sequence itself
        auto* key = new CSequenceTrackKey();
        key->m_channel = 0;
        key->m_sequence = target;
        auto* map = new Keyframe<CSequenceTrackKey*>::ChannelMap(1);
        map->Insert(0, key);
        // The sequence's id doubles as the frame, so the two keyframes land on different frames.
        KeyframeStore_As<CSequenceTrackKey>(sequenceTrack->GetKeyframeStore())
            ->AddKeyframe(float(target), 1, false, false, map);
    }
    outer->AddTrack(sequenceTrack);
    // Added last, this track is visited first and gives 3 and 5; the nested sequence then adds
    // only 7, as 5 is already known. The -1 and the second 3 are dropped, and the sequence nested
    // in itself must not recurse without end.
    outer->AddTrack(instanceTrack({3, 5, -1, 3})); // tracks list in the reverse order of adding

    // Starts at -1 so that a call which leaves the count unset is noticed.
    int32_t count = -1;
    int32_t* objects = CSequence::GetObjects(outer, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int32_t>(objects, objects + count), (std::vector<int32_t>{3, 5, 7}));
    // The array belongs to the caller and goes back through the memory manager.
    MemoryManager::Free(objects);
    CSequence* bare = g_SequenceManager.CreateSequence();
    // With no objects there is no array, so nothing has to be freed.
    EXPECT_EQ(CSequence::GetObjects(bare, &count), nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace
