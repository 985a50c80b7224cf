// The skeleton JSON reader: what it builds from the hero text, the single named reason each
// broken text fails with, and the JSON library's leniencies it holds back or allows.
#include "skeleton/sk_json.h"

#include "skeleton/sk_atlas.h"
#include "skeleton/sk_data.h"
#include "skeleton/skeleton_textures.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Feeds JSON texts to one skeleton reader and checks either the data it builds or the error it
// leaves. SetUp borrows the atlas and the reader from the hero fixture, and Read hands a text to
// that reader and wraps the result so that it is disposed of when it goes out of scope. The reader
// lives as long as the test, so its error can still be looked at after a failed read. Two tests
// walk through built data, one expects null and an exact message for each broken text, and the
// last tells odd texts that still read from those that do not.
class SkJsonTest : public ::testing::Test
{
  protected:
    // There is no matching TearDown: both pointers are borrowed from m_hero and stay usable as
    // long as that member lives.
    void SetUp() override
    {
        m_atlas = m_hero.m_atlas;
        m_json = m_hero.m_json;
    }

    // The size goes along with the pointer, so a zero byte inside the text reaches the reader
    // instead of ending it. A failed read comes back as null, for which unique_ptr does not call
    // its deleter. A test must hold on to the result while it looks at bones, slots or skins,
    // because they go with it.
    std::unique_ptr<SkSkeletonData, void (*)(SkSkeletonData*)> Read(const std::string& text)
    {
        return {SkSkeletonJson_ReadSkeletonData(m_json, text.data(), text.size()), SkSkeletonData_Dispose};
    }

    CSkeletonDataFixture m_hero; // its reader over the hero atlas reads the texts here
    SkAtlas* m_atlas = nullptr;
    SkSkeletonJson* m_json = nullptr;
};

TEST_F(SkJsonTest, TheHeroTextBuildsItsSkeleton)
{
    const auto data = Read(HeroJson());
    ASSERT_NE(data, nullptr) << m_json->error;
    EXPECT_EQ(m_json->error, "");
    // Counts are asserted rather than expected before elements are indexed, so a short list ends
    // the test instead of being read past its end.
    ASSERT_EQ(data->bones.size(), 2u);
    // The parent is a pointer into the same list, so moving the bones after the parents are set
    // would leave it dangling.
    EXPECT_EQ(data->bones[1].parent, &data->bones[0]);
    EXPECT_EQ(data->bones[1].x, 8.0f);
    ASSERT_EQ(data->slots.size(), 3u);
    const SkSlotData& hand = data->slots[1];
    EXPECT_EQ(hand.boneData, &data->bones[1]);
    EXPECT_EQ(hand.blendMode, SK_BLEND_ADDITIVE);
    EXPECT_FLOAT_EQ(hand.colour.g, 0.5f);
    // Whether a slot has a dark colour is kept as a flag beside the colour itself; the first slot
    // has the flag unset.
    EXPECT_TRUE(hand.hasDarkColour);
    EXPECT_FLOAT_EQ(hand.darkColour.b, 0.3f);
    EXPECT_FALSE(data->slots[0].hasDarkColour);
    ASSERT_NE(data->defaultSkin, nullptr);
    EXPECT_EQ(data->defaultSkin->name, "default");
    // The alt skin's "red" shows the blue region: region x 8 of 16 is u 0.5.
    const auto* alt = static_cast<SkRegionAttachment*>(SkSkin_GetAttachment(data->skins[1].get(), 0, "red"));
    ASSERT_NE(alt, nullptr);
    // This compares pointers: the attachment refers to the atlas's own entry, so the atlas must
    // stay alive while the region is used. The name "red" is only the key in the skin and does not
    // pick the region.
    EXPECT_EQ(alt->region, SkAtlas_FindRegion(m_atlas, "blue"));
    EXPECT_FLOAT_EQ(alt->uvs[0], 0.5f);
    EXPECT_EQ(alt->width, 8.0f);
    // The region is centred on its origin, so the first corner's x is half the width to the left:
    // -8 / 2 = -4.
    EXPECT_FLOAT_EQ(alt->offset[0], -4.0f);
    const SkAttachment* box = SkSkin_GetAttachment(data->defaultSkin, 2, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->type, SK_ATTACHMENT_BOUNDING_BOX);
    // The length counts single numbers, not points: 4 corners with x and y make 8.
    EXPECT_EQ(static_cast<const SkBoundingBoxAttachment*>(box)->worldVerticesLength, 8);
    ASSERT_EQ(data->events.size(), 1u);
    EXPECT_EQ(data->events[0].intValue, 3);
    EXPECT_EQ(data->events[0].stringValue, "s");
    ASSERT_EQ(data->animations.size(), 2u);
    const SkAnimation& walk = data->animations[0];
    EXPECT_EQ(walk.duration, 1.0f);
    // eventTimeline is an index into the timelines. It is asserted to be 0 or more first, since
    // the cast to size_t below would turn a negative value into a huge index.
    ASSERT_GE(walk.eventTimeline, 0);
    const SkTimeline& steps = walk.timelines[size_t(walk.eventTimeline)];
    ASSERT_EQ(steps.events.size(), 2u);
    EXPECT_EQ(steps.events[1].time, 0.5f);
    // A key points at the event in the data's own list instead of holding a second definition of
    // it.
    EXPECT_EQ(steps.events[1].data, &data->events[0]);
    EXPECT_EQ(steps.events[1].stringValue, "s");
    EXPECT_EQ(data->animations[1].duration, 0.5f);
}

TEST_F(SkJsonTest, MeshesMapTheirCoordinatesIntoTheirRegion)
{
    // The smallest text that exercises a mesh: one bone, one slot and three vertices over the
    // region "blue". The animation leaves out its duration on purpose, and its first key is not at
    // 0, so the length can be told apart from the span between the keys (1.75).
    const auto data =
        Read(R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"m"}],
        "skins":[{"name":"default","attachments":[{"slot":"s","name":"m","type":"mesh","path":"blue",
        "vertices":[0,0,8,0,0,8],"uvs":[0,0,1,0,0.5,1],"triangles":[0,1,2]}]}],
        "animations":[{"name":"a","timelines":[{"type":"translate","bone":"root","keys":[{"time":0.25},{"time":2,"x":1}]}]}]})");
    ASSERT_NE(data, nullptr) << m_json->error;
    const auto* mesh = static_cast<const SkMeshAttachment*>(SkSkin_GetAttachment(data->defaultSkin, 0, "m"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->worldVerticesLength, 6);
    EXPECT_EQ(mesh->triangles, (std::vector<int32_t>{0, 1, 2}));
    // The text gives coordinates from 0 to 1 within the region, and the reader stretches them over
    // the region's part of the page. Blue spans u 0.5 to 1 and v 0 to 0.5, so the third vertex
    // (0.5, 1) becomes (0.5 + 0.5 * 0.5, 1 * 0.5) = (0.75, 0.5).
    EXPECT_EQ(mesh->uvs, (std::vector<float>{0.5f, 0.0f, 1.0f, 0.0f, 0.75f, 0.5f}));
    // Without a duration the last key's time is the animation's length.
    EXPECT_EQ(data->animations[0].duration, 2.0f);
}

TEST_F(SkJsonTest, EachBrokenTextFailsWithItsOwnReason)
{
    struct SCase
    {
        const char* text;
        // Compared as a whole, so the wording, the quoting and the path to the faulty item all
        // count. Items without a name are given by position from 0: "key 1" is the second key.
        const char* error;
    };
    // Some cases pin down defaults as well as errors. An attachment without a type is read as a
    // region, and without a path its own name is looked up in the atlas. NaN passes the parser and
    // is refused later as a number. 1e39 fits a double but exceeds the largest float, about
    // 3.4e38, so the finite check covers the float range too. A parent must come earlier in the
    // list, which rules out cycles: "hand" exists but follows "arm". Three vertices allow triangle
    // indices 0 to 2 and need 6 texture coordinates.
    const SCase cases[] = {
        {"", "not valid JSON: the text ends early"},
        {R"({"bones":[})", "not valid JSON: unexpected character at offset 10"},
        {R"({} {})", "not valid JSON: something follows the value at offset 3"},
        {"[]", "the skeleton text is not a JSON object"},
        {R"({"bones":{}})", "the skeleton: \"bones\" is not a list"},
        {R"({"bones":[{"name":"root"},{"name":"arm","parent":"hand"},{"name":"hand","parent":"root"}]})",
         "bone \"arm\": parent \"hand\" is not a bone before it"},
        {R"({"bones":[{"name":"root","parent":"root"}]})",
         "bone \"root\": parent \"root\" is not a bone before it"},
        {R"({"bones":[{"name":"root"},{"name":"two"}]})",
         "bone \"two\" has no parent (only the first bone is the root)"},
        {R"({"bones":[{"x":1}]})", "bone 0 has no name"},
        {R"({"bones":[{"name":"root","x":"1"}]})", "bone \"root\": \"x\" is not a number"},
        {R"({"bones":[{"name":"root","x":NaN}]})", "bone \"root\": \"x\" is not a finite number"},
        {R"({"bones":[{"name":"root","y":1e999}]})", "bone \"root\": \"y\" is not a finite number"},
        {R"({"bones":[{"name":"root","scaleX":1e39}]})", "bone \"root\": \"scaleX\" is not a finite number"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"nope"}]})",
         "slot \"s\": bone \"nope\" is not a bone"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","blendMode":"glow"}]})",
         "slot \"s\": blend mode \"glow\" is unknown"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","colour":[1,1]}]})",
         "slot \"s\": \"colour\" needs 4 numbers"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"ghost"}]})",
         "slot \"s\": attachment \"ghost\" is in no skin"},
        {R"({"bones":[{"name":"root"}],"skins":[{"name":"default","attachments":[{"slot":"x","name":"a"}]}]})",
         "attachment \"a\" of skin \"default\": slot \"x\" is not a slot"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"a"}]}]})",
         "attachment \"a\" of skin \"default\": region \"a\" is not in the atlas"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"a","type":"path"}]}]})",
         "attachment \"a\" of skin \"default\": type \"path\" is unknown"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"m","type":"mesh","path":"red",
            "vertices":[0,0,1,0,0,1],"uvs":[0,0,1,0,0,1],"triangles":[0,1,3]}]}]})",
         "attachment \"m\" of skin \"default\": triangle index 3 is not below the vertex count 3"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"m","type":"mesh","path":"red",
            "vertices":[0,0,1,0,0,1],"uvs":[0,0,1,0],"triangles":[0,1,2]}]}]})",
         "attachment \"m\" of skin \"default\": 4 texture coordinates for 3 vertices"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"b","type":"boundingbox","vertices":[0,0,1]}]}]})",
         "attachment \"b\" of skin \"default\": \"vertices\" holds an odd count of numbers"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
            "skins":[{"name":"default","attachments":[{"slot":"s","name":"c","type":"clipping","end":"t"}]}]})",
         "attachment \"c\" of skin \"default\": end slot \"t\" is not a slot"},
        {R"({"events":[{"name":"e","integer":1.5}]})", "event \"e\": \"integer\" is not a whole number"},
        {R"({"bones":[{"name":"root"}],"animations":[{"name":"a","timelines":[{"type":"rotate","bone":"leg"}]}]})",
         "animation \"a\", timeline 0: bone \"leg\" is not a bone"},
        {R"({"bones":[{"name":"root"}],"animations":[{"name":"a","timelines":[{"type":"colour","slot":"s"}]}]})",
         "animation \"a\", timeline 0: slot \"s\" is not a slot"},
        {R"({"animations":[{"name":"a","timelines":[{"type":"event","keys":[{"time":0,"name":"boom"}]}]}]})",
         "animation \"a\", timeline 0, key 0: event \"boom\" is not an event"},
        {R"({"bones":[{"name":"root"}],"animations":[{"name":"a","timelines":[{"type":"rotate","bone":"root",
            "keys":[{"time":1},{"time":0.5}]}]}]})",
         "animation \"a\", timeline 0: key times out of order at key 1"},
        {R"({"animations":[{"name":"a","timelines":[{"type":"event"},{"type":"event"}]}]})",
         "animation \"a\", timeline 1: a second event timeline"},
        {R"({"animations":[{"name":"a","timelines":[{"type":"bend"}]}]})",
         "animation \"a\", timeline 0: type \"bend\" is unknown"},
        {R"({"animations":[{"name":"a","duration":-1}]})", "animation \"a\": a duration below 0"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],"animations":[{"name":"a",
            "timelines":[{"type":"attachment","slot":"s","keys":[{"name":"red"}]}]}]})",
         "animation \"a\", timeline 0, key 0: attachment \"red\" is in no skin"},
    };
    // One reader serves all the cases, so each failure must replace the message of the one before
    // and not add to it.
    for (const SCase& c : cases) {
        EXPECT_EQ(Read(c.text), nullptr) << c.text;
        EXPECT_EQ(m_json->error, c.error) << c.text;
    }
}

TEST_F(SkJsonTest, TheLibrarysLeniencyIsKeptWhereItIsHarmless)
{
    struct SCase
    {
        // A std::string and not a char pointer, because one text is built at run time and another
        // holds a zero byte that a pointer would lose.
        std::string text;
        bool reads;
    };
    std::string deep = "{\"x\":";
    for (int i = 0; i < 40; i++)
        deep += "[";
    // "{}" reads, so all the top-level lists may be missing. Two events may share a name. The
    // explicit length 3 keeps the zero byte after "{}", and that byte counts as part of the text,
    // so the read fails.
    const SCase cases[] = {
        {"\xEF\xBB\xBF{}", true},        // a byte-order mark is skipped
        {"/* made by hand */ {}", true}, // comments
        {R"({"events":[{"name":"e","integer":1},{"name":"e","integer":2}]})", true},
        {R"({"animations":[{"name":"a","duration":1,"duration":2}]})", true}, // the last value wins
        {deep, false},                                                        // deeper than 32
        {std::string("{}\0", 3), false},
    };
    for (const SCase& c : cases) {
        const auto data = Read(c.text);
        EXPECT_EQ(data != nullptr, c.reads) << c.text << ": " << m_json->error;
    }
    // The loop only checks that the repeated key is accepted; this second read shows which of the
    // two values is kept.
    const auto last = Read(R"({"animations":[{"name":"a","duration":1,"duration":2}]})");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->animations[0].duration, 2.0f);
}

} // namespace
