// The change stamps that every sequence object carries: "changed since" by one comparison,
// and the composite update run at most once per value of the change counter.
#include "sequence/sequence_base.h"

#include "sequence/sequence.h"
#include "sequence_fixture.h"

namespace {

class CCountingObject final : public CSequenceBaseClass
{
  public:
    void Update() override { ++m_updates; }
    int m_updates = 0;
};

using SequenceBaseTest = SequenceObjectTest;

TEST_F(SequenceBaseTest, ChangedSinceComparesStampsAndUpdatesOncePerCounterValue)
{
    const int32_t before = g_SequenceChangeCounter;
    auto* object = Pin(new CCountingObject());
    EXPECT_EQ(object->m_changeStamp, before);
    EXPECT_EQ(g_SequenceChangeCounter, before + 1);
    EXPECT_TRUE(object->ChangedSince(before - 1));
    EXPECT_FALSE(object->ChangedSince(before)); // a stamp equal to its own
    EXPECT_EQ(object->m_updates, 1);
    object->ChangedSince(0);
    EXPECT_EQ(object->m_updates, 1); // the counter did not move
    object->MarkChanged();
    EXPECT_TRUE(object->ChangedSince(before));
    EXPECT_EQ(object->m_updates, 2);
}

TEST_F(SequenceBaseTest, SequencesStartWithTheirDefaultsAndEventProperties)
{
    CSequence* sequence = Pin(new CSequence());
    EXPECT_EQ(sequence->m_objectKind, OBJECT_KIND_SEQUENCE);
    EXPECT_STREQ(sequence->m_className, "Sequence");
    EXPECT_STREQ(sequence->m_prototype->m_className, "SequencePrototype");
    EXPECT_EQ(sequence->m_playbackSpeed, 30.0f);
    EXPECT_EQ(sequence->m_volume, 1.0f);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(sequence->HasValue(Sequence_EventName(i))) << i;
    EXPECT_EQ(Sequence_EventName(8), nullptr);
    CSequence* other = Pin(new CSequence());
    EXPECT_EQ(other->m_prototype, sequence->m_prototype); // one prototype per class
    Collect();
    EXPECT_EQ(sequence->m_messageEventKeyframes->m_objectKind, OBJECT_KIND_KEYFRAME_STORE);
    EXPECT_STREQ(sequence->m_momentKeyframes->m_className, "SequenceKeyframeStore");
}

} // namespace
