// Tracks: ids in the track table, lists in reverse order of adding, tags, links (resolved
// late, never across types, cycles ending with no store), built-in names and the image
// index of sprite-frames tracks.
#include "sequence/sequence_track.h"

#include "sequence/parameter_track.h"
#include "sequence/sequence.h"
#include "sequence_fixture.h"

#include <memory>

namespace {

// Helpers for filling sprite-frames stores and for linking tracks by tag.
class SequenceTrackTest : public SequenceObjectTest
{
  protected:
    // A keyframe at `frame` of the store with one key (image index) or none.
    static void AddFrameKey(CKeyFrameStore<CSpriteFramesTrackKey*>* store, float frame, float length, bool stretch,
                            int32_t image)
    {
        auto* map = new Keyframe<CSpriteFramesTrackKey*>::ChannelMap(1);
        // A negative image leaves the channel map empty, which makes a keyframe without a key.
        if (image >= 0) {
            auto* key = new CSpriteFramesTrackKey();
            key->m_channel = 0;
            key->m_imageIndex = image;
            map->Insert(0, key);
        }
        // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(store->AddKeyframe(frame, length, stretch, false, map));
    }
    // The tag holds the target's id and not its pointer, so the target is looked up when the link
    // is followed and need not exist when the link is made.
    static void Link(CSequenceBaseTrack* from, CSequenceBaseTrack* to) { from->SetTag(new TagLink(to->m_id)); }
};

TEST_F(SequenceTrackTest, NewTracksTakeTheNextIdAndLeaveTheTableWhenCollected)
{
    CSequenceBaseTrack* a = Pin(SequenceTrack_New(TRACK_GRAPHIC, true));
    // Not pinned, unlike the first track, so the collection below frees this one alone.
    CSequenceBaseTrack* b = SequenceTrack_New(TRACK_GROUP, true);
    EXPECT_EQ(b->m_id, a->m_id + 1);
    EXPECT_EQ(g_SequenceManager.FindTrack(b->m_id), b);
    EXPECT_EQ(b->GetKeyframeStore(), nullptr); // groups have no store
    ASSERT_NE(a->GetKeyframeStore(), nullptr);
    EXPECT_STREQ(a->m_className, "SequenceTrack");
    // Copied now, because b must not be read once the collection has freed it.
    const int32_t id = b->m_id;
    a->SetTag(new TagLink(id + 5)); // a track that does not exist yet
    EXPECT_EQ(a->GetLinkedTrack(), nullptr);
    Collect();
    EXPECT_EQ(g_SequenceManager.FindTrack(id), nullptr);
    EXPECT_EQ(g_SequenceManager.FindTrack(a->m_id), a);
    CSequenceBaseTrack* late = nullptr;
    // Makes tracks until one gets the linked id. The loop relies on ids climbing one by one; if
    // that id were skipped, it would not end.
    while ((late = SequenceTrack_New(TRACK_GRAPHIC, true))->m_id != id + 5) {
    }
    EXPECT_EQ(a->GetLinkedTrack(), late); // resolves once a track of that id exists
}

TEST_F(SequenceTrackTest, TracksListInReverseOrderOfAdding)
{
    CSequence* sequence = Pin(new CSequence());
    CSequenceBaseTrack* t[3];
    // The loop variable is a reference to the array's slot, so the assignment fills t.
    for (CSequenceBaseTrack*& track : t) {
        track = SequenceTrack_New(TRACK_REAL, true);
        sequence->AddTrack(track);
    }
    // Each track is added at the front: after three of them the list runs t[2], t[1], t[0], and
    // the last track is the first one added.
    EXPECT_EQ(sequence->m_firstTrack, t[2]);
    EXPECT_EQ(t[2]->m_next, t[1]);
    EXPECT_EQ(t[1]->m_next, t[0]);
    EXPECT_EQ(t[0]->m_next, nullptr);
    EXPECT_EQ(t[2]->m_prev, nullptr);
    EXPECT_EQ(sequence->m_lastTrack, t[0]);
    // Adding null has to leave the list as it was.
    sequence->AddTrack(nullptr);
    EXPECT_EQ(sequence->m_firstTrack, t[2]);

    CSequenceBaseTrack* parent = t[0];
    CSequenceBaseTrack* c1 = SequenceTrack_New(TRACK_REAL, true);
    CSequenceBaseTrack* c2 = SequenceTrack_New(TRACK_REAL, true);
    // Sub-tracks follow the same rule within their parent, and each child also points back to it.
    parent->AddSubTrack(c1);
    parent->AddSubTrack(c2);
    EXPECT_EQ(parent->m_firstChild, c2);
    EXPECT_EQ(parent->m_lastChild, c1);
    EXPECT_EQ(c1->m_parent, parent);
    Collect(); // the sequence reaches every track and sub-track
    for (CSequenceBaseTrack* track : {t[0], t[1], t[2], c1, c2})
        EXPECT_EQ(g_SequenceManager.FindTrack(track->m_id), track);
}

TEST_F(SequenceTrackTest, DisableAndInvisibleTagsComeAndGo)
{
    CSequenceBaseTrack* track = Pin(SequenceTrack_New(TRACK_REAL, true));
    track->SetEnabled(false);
    // Disabling twice must not add a second tag, or a single SetEnabled(true) might not remove
    // them all.
    track->SetEnabled(false);
    ASSERT_NE(track->m_tags, nullptr);
    EXPECT_EQ(track->m_tags->Count(), 1);
    EXPECT_FALSE(track->IsEnabled());
    EXPECT_TRUE(track->IsVisible());
    track->SetEnabled(true);
    // A track is enabled when the tag is absent. The tag table itself stays, now empty.
    EXPECT_EQ(track->m_tags->Count(), 0);
    // Visibility has a tag of its own, so hiding a track does not disable it.
    track->SetVisible(false);
    EXPECT_FALSE(track->IsVisible());
    EXPECT_TRUE(track->IsEnabled());
}

TEST_F(SequenceTrackTest, LinksLeadToTheLastStoreOfTheChain)
{
    // Only the head of the chain is pinned; the others live through the collection because links
    // are followed when marking.
    CSequenceBaseTrack* a = Pin(SequenceTrack_New(TRACK_GRAPHIC, true));
    CSequenceBaseTrack* b = SequenceTrack_New(TRACK_GRAPHIC, true);
    CSequenceBaseTrack* c = SequenceTrack_New(TRACK_GRAPHIC, true);
    CSequenceBaseTrack* other = SequenceTrack_New(TRACK_AUDIO, true);
    Link(a, b);
    Link(b, c);
    // Goes through b to the end of the chain, so a's own store and b's are passed over.
    EXPECT_EQ(a->GetLinkedKeyframeStore(), c->GetKeyframeStore());
    Link(c, other); // another key type: not followed
    EXPECT_EQ(a->GetLinkedKeyframeStore(), c->GetKeyframeStore());
    auto* store = KeyframeStore_As<CGraphicTrackKey>(c->GetKeyframeStore());
    ASSERT_TRUE(store->AddKeyframe(0, 1, false, false, new Keyframe<CGraphicTrackKey*>::ChannelMap(1)));
    // The keyframe was added to c's store; a reports it because its count comes from the linked
    // store.
    EXPECT_EQ(a->GetNumKeyframes(), 1);
    Collect(); // the linking track keeps the chain and its store
    EXPECT_EQ(g_SequenceManager.FindTrack(c->m_id), c);
    EXPECT_EQ(a->GetNumKeyframes(), 1);
}

TEST_F(SequenceTrackTest, LinkCycleHasNoStoreAndCollectionEnds)
{
    CSequenceBaseTrack* a = Pin(SequenceTrack_New(TRACK_REAL, true));
    CSequenceBaseTrack* b = SequenceTrack_New(TRACK_REAL, true);
    CSequenceBaseTrack* self = Pin(SequenceTrack_New(TRACK_REAL, true));
    // Two kinds of cycle: a and b link to each other, and the third track links to itself.
    // Following either must stop.
    Link(a, b);
    Link(b, a);
    Link(self, self);
    for (CSequenceBaseTrack* t : {a, b, self}) {
        EXPECT_EQ(t->GetLinkedKeyframeStore(), nullptr);
        EXPECT_EQ(t->GetNumKeyframes(), 0);
    }
    float value = 0;
    // Evaluation has to cope with the missing store and report failure instead of reading from it.
    EXPECT_FALSE(static_cast<CSequenceParameterTrack*>(a)->Evaluate(0, 0.0, 60.0, &value));
    // Marking walks the same links, so it must end on a cycle too, while a still keeps the
    // unpinned b alive.
    Collect();
    EXPECT_EQ(g_SequenceManager.FindTrack(b->m_id), b);
}

TEST_F(SequenceTrackTest, BuiltinNamesMatchWholeNamesInAnyCase)
{
    struct SCase
    {
        const char* name;
        int32_t subType;
    };
    // Different names may share a number, as rotation and image_angle share 8. A name that is
    // longer or shorter than a known one gives 0, as do an empty and a null name.
    const SCase cases[] = {
        {"POSITION", 14}, {"Position", 14}, {"rotation", 8}, {"image_angle", 8}, {"IMAGE_BLEND", 10},
        {"frame_size", 20}, {"FrameSize", 20}, {"positionx", 0}, {"pos", 0}, {"", 0}, {nullptr, 0},
    };
    // One track serves all the cases, so a name that does not match must also reset the number
    // left by the one before: "positionx" follows "FrameSize" and has to turn 20 into 0.
    CSequenceBaseTrack* track = SequenceTrack_New(TRACK_REAL, true);
    for (const SCase& c : cases) {
        track->SetName(c.name);
        track->SetBuiltinNameFromName();
        EXPECT_EQ(track->m_subType, c.subType) << (c.name ? c.name : "null");
    }
}

TEST_F(SequenceTrackTest, SpriteFramesImageIndex)
{
    struct SCase
    {
        bool stretch;
        float position;
        float index;
    };
    // The keyframes are at 0 (length 5, image 2) and 10 (length 2, image 6). The image moves over
    // the distance to the next keyframe, not over the length: at 2.5 it is 2 + 0.25 * 4 = 3, and
    // at 5, if stretched, 2 + 0.5 * 4 = 4. The last keyframe advances by one image over its own
    // length, so 11 gives 6 + 1 / 2 = 6.5. Where no keyframe lies the answer is -1.
    const SCase cases[] = {
        {false, 0.0f, 2.0f},  {true, 0.0f, 2.0f},   // the first keyframe's image
        {true, 5.0f, 4.0f},   {false, 5.0f, -1.0f}, // stretched to the next keyframe, or in none
        {false, 2.5f, 3.0f},  {false, 11.0f, 6.5f}, // towards the next image; the last alone
        {false, -1.0f, -1.0f},
    };
    for (const SCase& c : cases) {
        auto* track = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(TRACK_SPRITE_FRAMES, true));
        AddFrameKey(track->Store(), 0, 5, c.stretch, 2);
        AddFrameKey(track->Store(), 10, 2, false, 6);
        EXPECT_FLOAT_EQ(track->GetImageIndex(c.position), c.index) << c.stretch << " " << c.position;
    }
    auto* keyless = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(TRACK_SPRITE_FRAMES, true));
    // An empty store gives -1, the same as a position outside the keyframes.
    EXPECT_EQ(keyless->GetImageIndex(0), -1.0f);
    AddFrameKey(keyless->Store(), 0, 5, false, -1);
    AddFrameKey(keyless->Store(), 10, 5, false, 3);
    // With no image of its own to start from, the first keyframe shows the next one's image
    // unchanged, without blending.
    EXPECT_EQ(keyless->GetImageIndex(1), 3.0f); // only the next keyframe has a key
}

} // namespace
