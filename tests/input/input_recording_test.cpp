// The record file of "-record" and "-playback" and the input-playback object, driven as the
// frame drives them: window messages through the handlers, then one input update per step.
// Files are written by the engine itself (a recording, or a buffer compressed by the buffer
// code) into a temporary save area.
#include "input/input_recording.h"

#include "../platform/capture_console.h"
#include "../platform/file_area_fixture.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "os/os_keys.h"
#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "posted_events.h"
#include "runtime/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Offsets of three blocks within a recorded frame, each with one byte per key, indexed by key
// code. They lie 256 bytes apart: 4112 + 256 = 4368, and 4368 + 256 = 4624.
constexpr int kHeldAt = 4112, kReleasedAt = 4368, kPressedAt = 4624;
constexpr int kVkB = kVkA + 1, kVkC = kVkA + 2;

class RecordingTest : public FileAreaTest
{
  protected:
    void SetUp() override
    {
        // The base goes first because Save() names a path in the file area it sets up.
        FileAreaTest::SetUp();
        m_file = Save("r.bin");
    }
    void TearDown() override
    {
        IO_Shutdown();
        // The command line is global, so the options are put back to their defaults; otherwise the
        // next IO_Init in this program would still see a record file.
        g_CommandLine = SCommandLine{};
        FileAreaTest::TearDown();
    }

    // Starts input as the player does with "-record FILE" or "-playback FILE".
    void StartWith(bool record, bool playback)
    {
        // Starting from a fresh command line keeps a second call in the same test from inheriting
        // the first one's options. They must be in place before IO_Init, which starts input with
        // them.
        g_CommandLine = SCommandLine{};
        g_CommandLine.recordFile = m_file;
        g_CommandLine.record = record;
        g_CommandLine.playback = playback;
        IO_Init();
    }

    // Runs `steps` updates, pressing A in the second and holding B from the fourth on; the
    // steps in which A read as pressed.
    static std::vector<int> RunScript(int steps)
    {
        std::vector<int> pressedA;
        // Steps count from 0 and messages go in before the update that sees them. Frame 1 thus has
        // A pressed, frame 2 has A released, and frames 3 and later hold B.
        for (int step = 0; step < steps; ++step) {
            if (step == 1) IO_OnKeyDown(kVkA, false);
            if (step == 2) IO_OnKeyUp(kVkA);
            if (step == 3) IO_OnKeyDown(kVkB, false);
            IO_Update();
            if (IO_KeyCheckPressed(kVkA)) pressedA.push_back(step);
        }
        return pressedA;
    }

    std::string m_file;
};

TEST_F(RecordingTest, TheRecordFileHoldsOneWholeFramePerUpdate)
{
    StartWith(true, false);
    EXPECT_EQ(RunScript(5), std::vector<int>{1});
    // The file is read while input is still running, so each update's frame must have reached it
    // by then, not just at shutdown.
    const std::string bytes = Read(m_file);
    ASSERT_EQ(bytes.size(), size_t(5 * kInputRecordFrameBytes));
    // Frames follow one another with no file header, so a byte is found at frame times frame size
    // plus its offset in the frame.
    auto at = [&](int frame, int offset) { return int(bytes[size_t(frame) * kInputRecordFrameBytes + offset]); };
    EXPECT_EQ(at(0, kPressedAt + kVkA), 0);
    EXPECT_EQ(at(1, kPressedAt + kVkA), 1);
    EXPECT_EQ(at(1, kHeldAt + kVkA), 1);
    EXPECT_EQ(at(2, kReleasedAt + kVkA), 1);
    EXPECT_EQ(at(4, kHeldAt + kVkB), 1);
}

TEST_F(RecordingTest, PlaybackRepeatsTheRecordingThenFreezesWithoutLiveInput)
{
    StartWith(true, false);
    RunScript(5);
    // The recording has to end before the same file is opened for playback.
    IO_Shutdown();

    // Both options: playback wins and nothing is written.
    StartWith(true, true);
    IO_OnKeyDown(kVkC, false); // live input is not sampled
    std::vector<int> pressedA;
    // Eight updates run over five frames: steps 0 to 4 play the file, and steps 5 to 7 find
    // nothing more and keep the state of frame 4, in which B is held.
    for (int step = 0; step < 8; ++step) {
        IO_Update();
        if (IO_KeyCheckPressed(kVkA)) pressedA.push_back(step);
        if (step >= 4) {
            EXPECT_TRUE(IO_KeyCheck(kVkB)) << "frozen at the last frame, step " << step;
        }
        EXPECT_FALSE(IO_KeyCheck(kVkC));
    }
    // The freeze does not repeat the press, because the last frame holds no press of A.
    EXPECT_EQ(pressedA, std::vector<int>{1});
    EXPECT_EQ(std::filesystem::file_size(m_file), uintmax_t(5 * kInputRecordFrameBytes));
}

TEST_F(RecordingTest, ACutOffLastFrameIsNotApplied)
{
    StartWith(true, false);
    RunScript(5);
    IO_Shutdown();
    // This leaves frames 0 to 2 whole and frame 3 short by 100 bytes. B is first held in frame 3,
    // so applying even part of it could show B as down; A was already released in frame 2.
    std::filesystem::resize_file(m_file, 4 * kInputRecordFrameBytes - 100);

    StartWith(false, true);
    for (int step = 0; step < 6; ++step)
        IO_Update();
    EXPECT_FALSE(IO_KeyCheck(kVkB)) << "only frame 4 holds B, and it was cut";
    EXPECT_FALSE(IO_KeyCheck(kVkA));
}

TEST_F(RecordingTest, ARecordedTextIsEndedAndItsBadUnitsReplaced)
{
    StartWith(true, false);
    // The current state is filled directly, past the handlers, to get a text that typing would not
    // produce.
    for (uint32_t& unit : g_InputState.current.text)
        unit = 0x41; // 'A' in every unit: no terminator anywhere
    // This is far above the highest Unicode code point, 0x10FFFF, so it cannot be encoded as a
    // character.
    g_InputState.current.text[3] = 0x7FFFFFFF;
    // The frame is written by hand because an update would first replace the current text with the
    // pending one.
    IO_WriteRecordedFrame();
    IO_Shutdown();

    StartWith(false, true);
    IO_Update();
    const uint32_t* text = g_InputState.current.text;
    // The unit at kIOTextMax must end the text, although the file holds a letter there.
    EXPECT_EQ(text[kIOTextMax], 0u);
    EXPECT_EQ(text[3], 0xFFFDu);
    const std::string typed = IO_GetKeyboardString();
    // Of the 1024 units kept, 1023 are one-byte letters and one is U+FFFD, which takes three bytes
    // in UTF-8: 1023 + 3 = 1026.
    EXPECT_EQ(typed.size(), size_t(kIOTextMax - 1 + 3)) << "1023 letters and one three-byte replacement";
    EXPECT_EQ(typed.substr(0, 3), "AAA");
}

// ---------------------------------------------------------------------------------------------
// The input-playback object

class InputPlaybackTest : public FileAreaTest
{
  protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        IO_Init();
        // This spends the first update, which drops earlier input, so that it does not count as a
        // frame of a recording.
        IO_Update();
    }
    void TearDown() override
    {
        IO_Shutdown();
        // Taking the posted events empties their queue, so none of them turn up in the next test's
        // counts.
        TakePostedEvents();
        FileAreaTest::TearDown();
    }

    // The saved file's bytes inflated.
    std::string Inflated(const std::string& name) const
    {
        std::string packed = Read(Save(name));
        Buffer_Standard buffer(packed.data(), int(packed.size()), eBuffer_Fixed, 1, false);
        // The used size is set by hand, so that the buffer counts the packed bytes it was built
        // over as its content.
        buffer.m_usedSize = int(packed.size());
        int size = 0;
        uint8_t* bytes = buffer.Decompress(&size);
        // If the bytes can't be inflated the result is an empty string, which fails the size
        // checks in the tests. The inflated block belongs to the caller and is freed once copied.
        std::string out(reinterpret_cast<char*>(bytes), bytes != nullptr ? size_t(size) : 0);
        MemoryManager::Free(bytes);
        return out;
    }

    // A save-area file holding `bytes` compressed the way a recording is saved.
    void WriteCompressed(const std::string& name, const std::vector<int32_t>& words)
    {
        // The buffer starts at 64 bytes and grows as needed, so the word list may have any length.
        // Only the bytes written, up to m_usedSize, are compressed.
        Buffer_Standard buffer(64, eBuffer_Grow, 1);
        for (int32_t word : words) {
            const RValue v = RValue_MakeReal(word);
            buffer.Write(eBuffer_S32, &v);
        }
        int size = 0;
        uint8_t* packed = buffer.Compress(0, buffer.m_usedSize, &size);
        Write(Save(name), std::string(reinterpret_cast<char*>(packed), size_t(size)));
        MemoryManager::Free(packed);
    }

    // A recording of `frames` updates with flags, saved as `name`.
    static void Record(int32_t flags, int frames, const char* name)
    {
        InputPlayback_StartRecording(flags);
        for (int i = 0; i < frames; ++i)
            IO_Update();
        // Saving also ends the recording, which lets a test call this again with other flags.
        InputPlayback_SaveRecording(name);
    }
};

TEST_F(InputPlaybackTest, FramesHoldTheBlocksTheFlagsSelect)
{
    // 22 fields of four bytes make 88, and the empty name adds its terminator: 89 bytes.
    constexpr int kHeader = 22 * 4 + 1; // the fixed fields and an empty name
    struct SCase
    {
        int32_t flags;
        int frameBytes;
    };
    // The blocks do not simply add up: flag 2's block takes the place of flag 1's, so flags 3
    // gives 840 and not 924. Flag 4 adds its own block to either. With flags 5, three frames take
    // 3 * 3176 = 9528 bytes, and the file 9617.
    const SCase cases[] = {{0, 0},      {1, 84},         {2, 840},        {3, 840},
                           {4, 3092}, {5, 84 + 3092}, {7, 840 + 3092}};
    for (const SCase& c : cases) {
        Record(c.flags, 3, "p.dat");
        const std::string data = Inflated("p.dat");
        EXPECT_EQ(data.size(), size_t(kHeader + 3 * c.frameBytes)) << "flags " << c.flags;
        ASSERT_GE(data.size(), size_t(kHeader));
        // Only the lowest byte of the field is read, which is enough for such small numbers. With
        // flags 0 the count is still 3, although the frames store nothing.
        EXPECT_EQ(data[20 * 4], 3) << "the frame count, flags " << c.flags;
        EXPECT_EQ(data[21 * 4], c.flags);
    }
}

TEST_F(InputPlaybackTest, PlaybackRepeatsTheKeysAndTheRandomNumbersThenSaysItStopped)
{
    // The numbers are drawn right after recording starts, since playback has to bring the
    // generator back to this very point.
    InputPlayback_StartRecording(kPlaybackKeyboard);
    std::vector<uint32_t> recordedNumbers;
    for (int i = 0; i < 5; ++i)
        recordedNumbers.push_back(Random_Int(1000));
    std::vector<int> recordedSteps;
    for (int step = 0; step < 6; ++step) {
        if (step == 2) IO_OnKeyDown(kVkSpace, false);
        if (step == 3) IO_OnKeyUp(kVkSpace);
        IO_Update();
        if (IO_KeyCheckPressed(kVkSpace)) recordedSteps.push_back(step);
    }
    InputPlayback_SaveRecording("p.dat");

    // A second run: input starts afresh and the generator is elsewhere.
    IO_Shutdown();
    IO_Init();
    IO_Update();
    // With a different seed in place, equal numbers can come only from the recording.
    Random_SetSeed(4321);
    CCaptureConsole console(g_DebugConsole);
    InputPlayback_LoadFile("p.dat");
    InputPlayback_StartPlayback();
    EXPECT_EQ(console.m_text, "Found input playback of 6 frames \n");
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 5; ++i)
        numbers.push_back(Random_Int(1000));
    EXPECT_EQ(numbers, recordedNumbers);
    std::vector<int> steps;
    // Six updates use up the six frames, but the end is not noticed until an update looks for a
    // seventh. That is why no event has been posted yet after this loop.
    for (int step = 0; step < 6; ++step) {
        IO_Update();
        if (IO_KeyCheckPressed(kVkSpace)) steps.push_back(step);
    }
    EXPECT_EQ(steps, recordedSteps);
    EXPECT_TRUE(TakePostedEvents().empty());

    IO_Update();
    // Playback stops at the end of the inflated data, so the offset in the message equals its full
    // size.
    const int32_t end = int32_t(Inflated("p.dat").size());
    EXPECT_NE(console.m_text.find("Ending playback as we have reached the end of the buffer " +
                                  std::to_string(end) + "\n"),
              std::string::npos);
    const std::vector<SPostedEvent> posted = TakePostedEvents();
    // The stop is announced once, as event 75 with the type name a game can test for.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].event, 75);
    EXPECT_EQ(posted[0].type, "ReplayPlaybackStopped");
    // Idle again: live keys count once more.
    IO_OnKeyDown(kVkSpace, false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheckPressed(kVkSpace));
}

TEST_F(InputPlaybackTest, MisuseIsReportedAndChangesNothing)
{
    Record(kPlaybackKeyboard, 2, "good.dat");
    CCaptureConsole console(g_DebugConsole);
    // Record() has already saved and ended its recording, so there is nothing left to save, and no
    // empty file may appear.
    InputPlayback_SaveRecording("again.dat");
    EXPECT_EQ(console.m_lines.back(), "Unable to find RecordBuffer, can't save recording\n");
    EXPECT_FALSE(std::filesystem::exists(Save("again.dat")));

    InputPlayback_LoadFile("good.dat");
    // The first word is the version. This one is one higher than the 20817 the engine accepts, and
    // it is refused before the rest is looked at.
    WriteCompressed("v.dat", {20818, 1, 2});
    InputPlayback_LoadFile("v.dat");
    EXPECT_EQ(console.m_lines.back(), "Version mismatch in input playback 20818 to 20817 \n");
    // The version is right, but five words are 20 bytes, far less than the 88 bytes of fixed
    // fields.
    WriteCompressed("short.dat", {20817, 1, 2, 3, 4});
    InputPlayback_LoadFile("short.dat");
    EXPECT_EQ(console.m_lines.back(), "Input playback short.dat is damaged\n");
    Write(Save("plain.dat"), "not compressed at all");
    InputPlayback_LoadFile("plain.dat");
    EXPECT_EQ(console.m_lines.back(), "Unable to decompress input playback plain.dat\n");
    InputPlayback_LoadFile("missing.dat");
    EXPECT_EQ(console.m_lines.back(), "Unable to load file unable to playback input missing.dat\n");

    // The good recording is still the one loaded: two frames, then the end.
    InputPlayback_StartPlayback();
    // The refused recording must not disturb the playback: two updates play its two frames and the
    // third posts the single stop event.
    InputPlayback_StartRecording(kPlaybackKeyboard);
    EXPECT_EQ(console.m_lines.back(), "Input already playing back, can't record\n");
    for (int i = 0; i < 3; ++i)
        IO_Update();
    EXPECT_EQ(TakePostedEvents().size(), 1u);
}

TEST_F(InputPlaybackTest, PlayingWithNothingLoadedSaysSoEveryStep)
{
    CCaptureConsole console(g_DebugConsole);
    InputPlayback_StartPlayback();
    IO_Update();
    IO_Update();
    // Starting with nothing loaded prints nothing by itself. Each update then reports the missing
    // buffer, giving two lines for two updates.
    EXPECT_EQ(console.m_lines, std::vector<std::string>(2, "Unable to find PlayBuffer, can't playback frame\n"));
}

} // namespace
