// Script vertex formats built with the vertex_format_* built-ins: element layouts, ids and
// the construction errors.
#include "gfx/vertex_format.h"

#include "game_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds formats through the script built-ins and checks the stored result by looking the returned
// id up with VertexFormat_Find.
class VertexFormatTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }

    // Runs the adders (built-in name, optional custom type and usage) between begin and end.
    static uint32_t Build(const std::vector<std::vector<std::string>>& adders)
    {
        // Each entry holds the built-in's name first and its numeric arguments after it as text,
        // so one list type serves both. A format must not be open already, or this call would
        // fail.
        Drop(CallBuiltin("vertex_format_begin", {}));
        for (const auto& a : adders) {
            std::vector<RValue> args;
            for (size_t i = 1; i < a.size(); i++)
                args.push_back(N(std::stod(a[i])));
            Drop(CallBuiltin(a[0].c_str(), std::move(args)));
        }
        return uint32_t(Real(CallBuiltin("vertex_format_end", {})));
    }
};

TEST_F(VertexFormatTest, ElementsArePackedInOrder)
{
    struct SCase
    {
        std::vector<std::vector<std::string>> adders;
        std::vector<int> offsets, usages, semanticIndices;
        int bytes;
        uint32_t usageMask;
    };
    // The usage mask has one bit for each usage number present: usages 1, 2 and 4 give 2 + 4 + 16
    // = 22, and repeated usages set their bit once. The semantic index counts earlier elements of
    // the same usage, so a second texcoord gets 1. The "color" and "textcoord" spellings behave
    // like the usual ones.
    const SCase cases[] = {
        {{{"vertex_format_add_position"}, {"vertex_format_add_colour"}, {"vertex_format_add_texcoord"}},
         {0, 8, 12},
         {1, 2, 4},
         {0, 0, 0},
         20,
         22},
        {{{"vertex_format_add_position_3d"},
          {"vertex_format_add_normal"},
          {"vertex_format_add_color"},
          {"vertex_format_add_textcoord"},
          {"vertex_format_add_texcoord"}},
         {0, 12, 24, 28, 36},
         {1, 3, 2, 4, 4},
         {0, 0, 0, 0, 1},
         44,
         30},
        // A blend weight travels as a texture coordinate and counts among them.
        {{{"vertex_format_add_custom", "4", "5"},
          {"vertex_format_add_texcoord"},
          {"vertex_format_add_custom", "6", "13"}},
         {0, 16, 24},
         {4, 4, 13},
         {0, 1, 0},
         28,
         (1u << 4) | (1u << 13)},
        {{}, {}, {}, {}, 0, 0}, // a format without elements is allowed
    };
    // Zero can mark "no format yet" because a real id has kVertexFormatIdBit set.
    uint32_t previous = 0;
    for (const SCase& c : cases) {
        const uint32_t id = Build(c.adders);
        EXPECT_NE(id & kVertexFormatIdBit, 0u);
        if (previous != 0) {
            EXPECT_EQ(id, previous + 1); // ids count up from the creation counter
        }
        previous = id;
        const VertexFormat* f = VertexFormat_Find(id);
        ASSERT_NE(f, nullptr);
        // Checked with ASSERT, since the loop below indexes the element arrays by the expected
        // count.
        ASSERT_EQ(f->m_elementCount, int(c.offsets.size()));
        EXPECT_EQ(f->m_byteSize, c.bytes);
        EXPECT_EQ(f->m_usageMask, c.usageMask);
        // One bit for each element position, not for each usage: three elements give 7, none gives
        // 0.
        EXPECT_EQ(f->m_fullMask, (1u << c.offsets.size()) - 1);
        for (size_t i = 0; i < c.offsets.size(); i++) {
            EXPECT_EQ(f->m_elements[i].offset, c.offsets[i]) << "element " << i;
            EXPECT_EQ(f->m_elements[i].usage, c.usages[i]) << "element " << i;
            EXPECT_EQ(f->m_layout[i].semanticIndex, c.semanticIndices[i]) << "element " << i;
        }
    }
}

TEST_F(VertexFormatTest, ConstructionErrors)
{
    // These two calls need a state with no format open, so they come before the first begin.
    EXPECT_EQ(ErrorOf("vertex_format_add_colour", {}),
              "vertex_format_add_colour(): haven't started a new format.");
    EXPECT_EQ(ErrorOf("vertex_format_end", {}),
              "vertex_format_end(): Can't end format, you haven't started one yet.");
    EXPECT_EQ(ErrorOf("vertex_format_begin", {N(1)}), "vertex_format_begin(): Illegal argument count");
    // Succeeds, which shows that the call refused for its argument count did not open a format.
    Drop(CallBuiltin("vertex_format_begin", {}));
    EXPECT_EQ(ErrorOf("vertex_format_begin", {}),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    // A refused custom element takes no slot: all 32 positions added below still fit.
    EXPECT_EQ(ErrorOf("vertex_format_add_custom", {N(7), N(1)}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(ErrorOf("vertex_format_add_custom", {N(1), N(15)}),
              "vertex_format_add_custom(): illegal usage");
    for (int i = 0; i < 32; i++)
        Drop(CallBuiltin("vertex_format_add_position", {}));
    EXPECT_EQ(ErrorOf("vertex_format_add_position", {}), "vertex_format_add_position(): Too many elements");
    // The alternative spelling reports its error under the "colour" name.
    EXPECT_EQ(ErrorOf("vertex_format_add_color", {}), "vertex_format_add_colour(): Too many elements");
    const uint32_t id = uint32_t(Real(CallBuiltin("vertex_format_end", {})));
    // Only the 32 accepted positions of 8 bytes count, 256 in all; the two refused additions left
    // the open format usable.
    EXPECT_EQ(VertexFormat_Find(id)->m_byteSize, 32 * 8);
}

TEST_F(VertexFormatTest, DeletedFormatsAreGoneForGood)
{
    const uint32_t first = Build({{"vertex_format_add_position"}});
    const uint32_t second = Build({{"vertex_format_add_position"}});
    // Looking the format up right before the deletion makes it the most recent result, so a
    // remembered pointer would be caught by the next lookup if the deletion failed to clear it.
    ASSERT_NE(VertexFormat_Find(first), nullptr); // also the last hit
    Drop(CallBuiltin("vertex_format_delete", {N(first)}));
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
    Drop(CallBuiltin("vertex_format_delete", {N(first)})); // again: nothing happens
    EXPECT_NE(VertexFormat_Find(second), nullptr);
    // Ids come from a counter that does not go back, so a stale id held by a script cannot come to
    // mean a newer format.
    EXPECT_GT(Build({}), second); // a freed id is not handed out again
}

} // namespace
