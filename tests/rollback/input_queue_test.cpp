// input_queue_test.cpp: one player's queue: delay and padding, dropped inputs, prediction
// and its errors, frame delay rules and a new generation.
#include "rollback_fakes.h"

#include "rollback/input_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds one player's InputQueue with one-byte inputs and compares the records it stores, the
// inputs it hands out and its log lines. AddInput returns what it stored, so padding, repeats and
// drops show up as a longer or an empty list. GetInput answers true for a stored input and false
// for a predicted one, which it fills in all the same. A wrong prediction is remembered as the
// first incorrect frame until ResetPrediction clears it. Tests set the delay before adding inputs,
// and add those in rising frame order.
GameInput Input(uint8_t value, int32_t generation, int32_t frame)
{
    GameInput input(&value, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

// AddInput changes the frame of the record it is given, so this passes a local one; a test that
// needs the delayed frame must call AddInput itself.
std::vector<GameInput> Add(InputQueue& queue, uint8_t value, int32_t frame, int32_t generation = 0)
{
    GameInput input = Input(value, generation, frame);
    return queue.AddInput(input);
}

// The (frame, first byte) of each stored record.
std::vector<std::pair<int32_t, int32_t>> Stored(const std::vector<GameInput>& records)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const GameInput& record : records)
        out.emplace_back(record.frame, record.bits[0]);
    return out;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST(InputQueue, DelayPadsTheFirstFramesWithZeroInput)
{
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(2);
    GameInput input = Input(0x07, 0, 0);
    const std::vector<GameInput> stored = queue.AddInput(input);
    EXPECT_EQ(Stored(stored), (Pairs{{0, 0}, {1, 0}, {2, 7}}));
    // The delay is written back to the caller's record: frame 0 becomes 0 + 2.
    EXPECT_EQ(input.frame, 2);
    for (const GameInput& record : stored)
        EXPECT_EQ(record.generation, 0);
    GameInput got;
    EXPECT_TRUE(queue.GetInput(0, 0, &got));
    EXPECT_EQ(got.bits[0], 0);
    EXPECT_TRUE(queue.GetInput(0, 2, &got));
    EXPECT_EQ(got.bits[0], 7);
}

TEST(InputQueue, LoweringTheDelayDropsInputsWhoseFrameIsStoredAlready)
{
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(4);
    for (int32_t f = 0; f <= 9; f++)
        Add(queue, static_cast<uint8_t>(f + 1), f); // stored at 4 to 13
    // The last stored frame is 13, so 14 is expected next. With a delay of 2, frames 10 and 11 map
    // to 12 and 13, which are taken, and frame 12 is the first to fit.
    queue.SetFrameDelay(2);
    struct SCase
    {
        int32_t frame;
        Pairs stored;
        const char* line;
    };
    const SCase kCases[] = {
        {10, {}, "Dropping input frame 12 (expected next frame to be 14).\n"},
        {11, {}, "Dropping input frame 13 (expected next frame to be 14).\n"},
        {12, {{14, 13}}, "adding delayed input frame number (0, 14) to queue.\n"},
    };
    // The rows share one queue and build on each other, so their order matters.
    for (const SCase& c : kCases) {
        std::vector<GameInput> stored;
        const std::string log =
            LogOf([&] { stored = Add(queue, static_cast<uint8_t>(c.frame + 1), c.frame); });
        EXPECT_EQ(Stored(stored), c.stored) << "frame " << c.frame;
        EXPECT_TRUE(LogHas(log, c.line)) << log;
    }
}

TEST(InputQueue, RaisingTheDelayRepeatsThePreviousInput)
{
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(2);
    for (int32_t f = 0; f <= 2; f++)
        Add(queue, static_cast<uint8_t>(0x10 + f), f); // at 2 to 4
    queue.SetFrameDelay(4);
    // Frame 3 now belongs at 3 + 4 = 7. Frames 5 and 6 would be a gap, so they repeat 0x12, the
    // last stored input, and not zero as at the start of a game.
    EXPECT_EQ(Stored(Add(queue, 0x13, 3)), (Pairs{{5, 0x12}, {6, 0x12}, {7, 0x13}}));
}

TEST(InputQueue, FrameDelayRules)
{
    struct SCase
    {
        bool automatic; // adjusted towards a target, else set by the game
        int32_t from;
        int32_t to;
        int32_t want;
    };
    // A set delay of 0 is raised to 1 and 50 is cut to 20, but a negative one gives 5. In the
    // automatic rows 2 towards 10 moves to 2 + 5 = 7, and 18 towards 30 would reach 23 but stops
    // at 20.
    constexpr SCase kCases[] = {
        {false, 3, 0, 1},
        {false, 3, -3, 5},
        {false, 3, 50, 20},
        {false, 3, 7, 7},
        {false, 3, 3, 3},
        // Automatic: at most 5 frames a step, no move for a difference of 2 or less.
        {true, 2, 10, 7},
        {true, 2, 4, 2},
        {true, 2, 0, 2},
        {true, 2, 5, 5},
        {true, 10, 1, 5},
        {true, 18, 30, 20},
    };
    for (const SCase& c : kCases) {
        InputQueue queue;
        queue.Init(0, 1);
        // The starting delay must be in place first, because the automatic adjustment steps from
        // the current one.
        queue.SetFrameDelay(c.from);
        if (c.automatic)
            queue.AdjustFrameDelay(c.to);
        else
            queue.SetFrameDelay(c.to);
        EXPECT_EQ(queue.GetFrameDelay(), c.want)
            << c.from << (c.automatic ? " towards " : " set to ") << c.to;
    }
}

TEST(InputQueue, WithoutAnyInputThePredictionIsZero)
{
    InputQueue queue;
    queue.Init(0, 2);
    GameInput got(nullptr, 2);
    // A nonzero marker, so the zero checked below must have been written by the call.
    got.bits[0] = 0xFF;
    std::string log = LogOf([&] { EXPECT_FALSE(queue.GetInput(0, 0, &got)); });
    EXPECT_EQ(got.bits[0], 0);
    EXPECT_EQ(got.frame, 0);
    EXPECT_TRUE(LogHas(log, "basing new prediction frame from nothing, since we have no frames yet for "
                            "generation: 0.\n"));
}

// Frames 0 and 1 confirmed with 3, frames 2 to 4 asked for before their input arrived.
InputQueue PredictingQueue()
{
    InputQueue queue;
    queue.Init(0, 1);
    Add(queue, 3, 0);
    Add(queue, 3, 1);
    GameInput got;
    EXPECT_TRUE(queue.GetInput(0, 1, &got));
    // Asking up to frame 4 makes it the last requested frame, which the tests below rely on.
    for (int32_t f = 2; f <= 4; f++) {
        EXPECT_FALSE(queue.GetInput(0, f, &got));
        EXPECT_EQ(got.bits[0], 3) << "the last input repeated";
    }
    return queue;
}

TEST(InputQueue, RightPredictionEndsOnceTheLastRequestedFrameIsConfirmed)
{
    InputQueue queue = PredictingQueue();
    const std::string early = LogOf([&] {
        Add(queue, 3, 2);
        Add(queue, 3, 3);
    });
    // Frames 2 and 3 match, but frame 4 was also handed out as a prediction and is still
    // unconfirmed.
    EXPECT_FALSE(LogHas(early, "prediction is correct!"));
    const std::string last = LogOf([&] { Add(queue, 3, 4); });
    EXPECT_TRUE(LogHas(last, "prediction is correct!  dumping out of prediction mode.\n")) << last;
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), GameInput::NullFrame);
    GameInput got;
    EXPECT_TRUE(queue.GetInput(0, 4, &got));
}

TEST(InputQueue, WrongPredictionKeepsTheFirstMismatch)
{
    InputQueue queue = PredictingQueue();
    // The prediction was 3 throughout. Frame 3 brings 9 and is marked; frame 4 brings 1 and is
    // wrong too, but must not replace the earlier frame, from which the game has to be replayed.
    const std::string log = LogOf([&] {
        Add(queue, 3, 2);
        Add(queue, 9, 3);
        Add(queue, 1, 4);
    });
    EXPECT_TRUE(LogHas(log, "frame 3 does not match prediction.  marking error.\n")) << log;
    EXPECT_FALSE(LogHas(log, "frame 4 does not match"));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 3);

    // After the reset the queue answers with the stored inputs, no longer with the prediction.
    queue.ResetPrediction(3);
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), GameInput::NullFrame);
    GameInput got;
    EXPECT_TRUE(queue.GetInput(0, 3, &got));
    EXPECT_EQ(got.bits[0], 9);
    EXPECT_TRUE(queue.GetConfirmedInput(4, &got));
    EXPECT_EQ(got.bits[0], 1);
}

TEST(InputQueue, NewGenerationStartsItsDelayGapAfresh)
{
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(2);
    for (int32_t f = 0; f <= 5; f++)
        Add(queue, 5, f); // at 2 to 7
    // Generation 0 had already stored the value 5 at frames 6 and 7. The new generation starts at
    // frame 6, and its delay gap covers those two frames with zero.
    queue.DiscardFrames(6, 6);
    GameInput got;
    EXPECT_TRUE(queue.GetInput(6, 6, &got)) << "the gap belongs to the new generation";
    EXPECT_EQ(got.bits[0], 0);
    queue.ResetPrediction(6);

    const std::vector<GameInput> stored = Add(queue, 8, 6, 6);
    // The first input of generation 6 lands at 6 + 2 = 8, and the gap before it is returned along
    // with it, marked with the new generation.
    EXPECT_EQ(Stored(stored), (Pairs{{6, 0}, {7, 0}, {8, 8}}));
    for (const GameInput& record : stored)
        EXPECT_EQ(record.generation, 6);
    EXPECT_TRUE(queue.GetInput(6, 8, &got));
    EXPECT_EQ(got.bits[0], 8);
}

} // namespace
