// game_input_test.cpp: the input record: construction limits, equality and its
// description.
#include "rollback_fakes.h"

#include "rollback/game_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds input records from byte lists and checks what construction stores, which sizes it
// refuses, how a record is written as text and when two records are equal. The helper sets
// generation and frame after construction, since the constructor takes only bytes and a size. A
// refused size ends the process, so those cases run in a child process. The equality cases also
// read the log, which names the first difference found.
GameInput Input(std::initializer_list<uint8_t> bytes, int32_t generation = -1, int32_t frame = -1)
{
    const std::vector<uint8_t> data(bytes);
    GameInput input(data.data(), static_cast<int32_t>(data.size()));
    input.generation = generation;
    input.frame = frame;
    return input;
}

TEST(GameInput, ConstructionCopiesTheBytesAndZeroesTheRest)
{
    // The helper writes -1 to generation and frame, so the frame check below pins NullFrame to -1.
    const GameInput input = Input({0x12, 0x34});
    EXPECT_EQ(input.generation, -1);
    EXPECT_EQ(input.frame, GameInput::NullFrame);
    EXPECT_EQ(input.size, 2);
    EXPECT_EQ(input.bits[0], 0x12);
    EXPECT_EQ(input.bits[1], 0x34);
    for (int32_t i = 2; i < kGameInputBytes; i++)
        EXPECT_EQ(input.bits[i], 0) << i;
    // A null source is allowed and leaves the bytes zero; 30 is the largest size accepted.
    const GameInput empty(nullptr, 30);
    EXPECT_EQ(empty.size, 30);
    EXPECT_EQ(empty.bits[29], 0);
}

TEST(GameInput, SizesOutsideOneToThirtyStop)
{
    // This style runs the test binary anew for each child, so the child does not depend on threads
    // the parent may have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct SCase
    {
        int32_t size;
        const char* check;
    };
    // The texts are regular expressions, so the multiplication sign of the second assertion must
    // be escaped.
    constexpr SCase kCases[] = {
        {0, "Assertion: new_size @"},
        {31, "Assertion: new_size <= GAMEINPUT_MAX_BYTES \\* GAMEINPUT_MAX_PLAYERS @"}};
    for (const SCase& c : kCases) {
        // The block runs in the child, so the changed environment does not reach later tests.
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                GameInput input(nullptr, c.size);
            },
            testing::ExitedWithCode(1), c.check)
            << "size " << c.size;
    }
}

TEST(GameInput, DescribesEveryBitInBitVectorOrder)
{
    struct SCase
    {
        GameInput input;
        bool show_frame;
        const char* want;
    };
    // Bytes come in storage order, each with its lowest bit first: 0x05 reads 10100000, and 0x80
    // reads 00000001.
    const SCase kCases[] = {
        {Input({0x05}, 0, 3), true, "(gen: 0, frame: 3, size: 1, bits: 10100000)"},
        {Input({0x01, 0x80}, 7, -1), true, "(gen: 7, frame: -1, size: 2, bits: 10000000 00000001)"},
        {Input({0xF0, 0x0F}), false, "(size:2, bits: 00001111 11110000)"},
    };
    for (const SCase& c : kCases) {
        char text[128];
        const int32_t left = c.input.Describe(text, sizeof text, c.show_frame);
        EXPECT_STREQ(text, c.want);
        // The result is the room left after the text and its terminator: the first text has 43
        // characters, so 128 - 1 - 43 = 84.
        EXPECT_EQ(left, static_cast<int32_t>(sizeof text - 1 - std::strlen(c.want))) << c.want;
    }
}

TEST(GameInput, DescriptionStaysWithinTheBuffer)
{
    const GameInput input = Input({0xAA, 0xBB, 0xCC}, 0, 12);
    char text[16];
    std::memset(text, '#', sizeof text);
    // A size of 12 leaves room for 11 characters and the terminator, so the text is cut in the
    // middle of "frame".
    EXPECT_EQ(input.Describe(text, 12, true), 0);
    EXPECT_STREQ(text, "(gen: 0, fr");
    // The byte just past the stated size must keep its filler, although the array goes on to 16.
    EXPECT_EQ(text[12], '#');
}

TEST(GameInput, EqualityComparesTheBitsAndUnlessAskedNotTheFrame)
{
    struct SCase
    {
        GameInput other;
        bool bits_only;
        bool equal;
        const char* line; // logged for the first difference, or null
    };
    const GameInput base = Input({0x01, 0x02}, 4, 9);
    // The fourth row differs in both generation and frame, yet is equal because only bits are
    // compared. The size still counts in that mode, as the last row shows.
    const SCase kCases[] = {
        {Input({0x01, 0x02}, 4, 9), false, true, nullptr},
        {Input({0x01, 0x02}, 5, 9), false, false, "generations don't match: 4, 5\n"},
        {Input({0x01, 0x02}, 4, 8), false, false, "frames don't match: 9, 8\n"},
        {Input({0x01, 0x02}, 5, 8), true, true, nullptr},
        {Input({0x01, 0x03}, 4, 9), true, false, "bits don't match\n"},
        {Input({0x01}, 4, 9), true, false, "sizes don't match: 2, 1\n"},
    };
    for (const SCase& c : kCases) {
        bool equal = false;
        const std::string log = LogOf([&] { equal = base.Equal(c.other, c.bits_only); });
        EXPECT_EQ(equal, c.equal) << (c.line != nullptr ? c.line : "equal");
        if (c.line != nullptr)
            EXPECT_TRUE(LogHas(log, c.line)) << log;
        else
            EXPECT_EQ(log, "");
    }
}

} // namespace
