// Buffer sounds and play queues: rates, lengths and argument checks, pieces handed back as
// events 74 in order, queues freed with pieces waiting, and script buffers that move or go
// while the mixer plays their bytes.
#include "audio/audio_queue.h"

#include "audio_fixture.h"

#include <cstring>

namespace {

// The layout numbers as the script functions take them. The 3D layout has one channel, like mono.
constexpr int32_t kMono = 0, kStereo = 1, k3d = 2;

// The game has no sounds of its own, so what a test creates gets the first index of each range:
// 100000 for buffer sounds, 200000 for queues. Voice handles lie above 400000.
TestGame NoSounds()
{
    return TestGame();
}

// The index must belong to a live buffer sound. A freed one may leave a null slot or no slot at
// all, and neither is checked here.
int32_t MixerBufferOf(int32_t index)
{
    return g_BufferSounds[size_t(index - 100000)]->m_mixerBuffer;
}

int32_t BufferInfo(int32_t mixerBuffer, int32_t parameter)
{
    int32_t value = 0;
    alGetBufferi(uint32_t(mixerBuffer), parameter, &value);
    return value;
}

TEST_F(AudioGameTest, BufferSoundRatesLayoutsAndLengths)
{
    Load(NoSounds());
    struct SCase
    {
        int32_t format, rate, layout, bytes, wantRate;
        float wantLength;
    };
    // Rates are brought into 8000 to 48000 Hz, and the length follows the corrected rate. The
    // first row has 1000 bytes, or 500 samples, which last 0.0625 s at 8000 Hz and not 0.0714 s at
    // 7000. The second has 192000 bytes in 4-byte frames, 48000 frames or exactly one second.
    const SCase cases[] = {
        {eBuffer_S16, 7000, kMono, 1000, 8000, 0.0625f},
        {eBuffer_S16, 50000, kStereo, 192000, 48000, 1.0f},
        {eBuffer_S16, 44100, kStereo, 176400, 44100, 1.0f},
        {eBuffer_U8, 44100, kMono, 44100, 44100, 1.0f},
        {eBuffer_U8, 22050, k3d, 22050, 22050, 1.0f},
    };
    for (const SCase& c : cases) {
        // The helper takes 16-bit values, so half as many are made as bytes are wanted. The 8-bit
        // cases then read each value as two samples.
        const int32_t b = SampleBuffer(std::vector<int16_t>(size_t(c.bytes / 2), 100));
        // Offset 0 and length 0 mean the whole buffer, as the size check below confirms.
        const double index =
            Real("audio_create_buffer_sound", {N(b), N(c.format), N(c.rate), N(0), N(0), N(c.layout)});
        ASSERT_EQ(index, 100000) << c.rate; // the slot freed by the case before is taken again
        const int32_t mixer = MixerBufferOf(100000);
        EXPECT_EQ(BufferInfo(mixer, AL_FREQUENCY), c.wantRate) << c.rate;
        EXPECT_EQ(BufferInfo(mixer, AL_SIZE), c.bytes) << c.rate;
        EXPECT_EQ(BufferInfo(mixer, AL_CHANNELS), c.layout == kStereo ? 2 : 1) << c.rate;
        EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(index)})), c.wantLength) << c.rate;
        EXPECT_EQ(Real("audio_free_buffer_sound", {N(index)}), 1);
        EXPECT_EQ(Real("audio_exists", {N(index)}), 0);
    }

    // A queue keeps its own rate; the pieces it makes are clamped like any buffer sound.
    const int32_t b = SampleBuffer(std::vector<int16_t>(400, 100));
    // On the queue itself only the upper limit is applied: 7000 is kept, while 50000 becomes
    // 48000.
    const double slow = Real("audio_create_play_queue", {N(eBuffer_S16), N(7000), N(kMono)});
    const double fast = Real("audio_create_play_queue", {N(eBuffer_S16), N(50000), N(kMono)});
    EXPECT_EQ(slow, 200000);
    EXPECT_EQ(fast, 200001);
    EXPECT_EQ(g_PlayQueues[0]->m_sampleRate, 7000);
    EXPECT_EQ(g_PlayQueues[1]->m_sampleRate, 48000);
    // Queueing a piece creates a buffer sound, which takes the free index 100000. The call returns
    // a voice handle although the queue has not been played yet.
    EXPECT_GT(Real("audio_queue_sound", {N(slow), N(b), N(0), N(0)}), 400000);
    EXPECT_EQ(BufferInfo(MixerBufferOf(100000), AL_FREQUENCY), 8000);
}

TEST_F(AudioGameTest, BufferSoundChecksItsBufferAndRange)
{
    Load(NoSounds());
    const int32_t b = SampleBuffer(std::vector<int16_t>(500, 100)); // 1000 bytes
    // A length of 0 means everything after the offset: 1000 bytes less 100 leave 900.
    const double tail =
        Real("audio_create_buffer_sound", {N(b), N(eBuffer_U8), N(8000), N(100), N(0), N(kMono)});
    ASSERT_EQ(tail, 100000);
    EXPECT_EQ(BufferInfo(MixerBufferOf(100000), AL_SIZE), 900);

    const int32_t grow = SampleBuffer({1, 2}, eBuffer_Grow);
    // This buffer has room for 64 bytes, but nothing has been written to it. It counts as empty by
    // what it holds, not by its size.
    const int32_t empty = Buffer_Create(64, eBuffer_Fixed, 1);
    struct SCase
    {
        int32_t buffer, format, offset, length;
        const char* message;
    };
    // The first row asks for 100 + 901 = 1001 of 1000 bytes, one too many. In the second, 1001 -
    // 10 = 991 would seem to fit, so the offset must be checked by itself. Three bytes are no
    // whole number of 16-bit samples, and there the refusal comes from OpenAL.
    const SCase cases[] = {
        {b, eBuffer_U8, 100, 901,
         "audio_create_buffer_sound: not enough data in buffer to create sound with offset 100 length 901"},
        {b, eBuffer_U8, 1001, -10,
         "audio_create_buffer_sound: not enough data in buffer to create sound with offset 1001 length -10"},
        {b, eBuffer_S16, 0, 3,
         "OpenAL error: 40963 (Audio_CreateBufferSound(2))\naudio_create_buffer_sound: can't create buffer "
         "from this data - please check the parameters"},
        {grow, eBuffer_S16, 0, 0, "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n"},
        {empty, eBuffer_S16, 0, 0, "audio_create_buffer_sound: not queueing data, buffer %d is empty\n"},
        {999, eBuffer_S16, 0, 0, "audio_create_buffer_sound: Invalid buffer id: 999\n"},
    };
    for (const SCase& c : cases) {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_create_buffer_sound",
                       {N(c.buffer), N(c.format), N(8000), N(c.offset), N(c.length), N(kMono)}),
                  -1)
            << c.message;
        char want[256];
        // The messages serve as format strings. Those without a %d ignore the extra argument, so
        // one call serves all rows.
        std::snprintf(want, sizeof want, c.message, empty); // only the empty buffer's line has a %d
        EXPECT_EQ(capture.m_text, want);
    }
    // A wrong format or layout raises a script error, whereas the bad buffers and ranges above
    // only log a line and return -1.
    EXPECT_NE(ErrorOf("audio_create_buffer_sound", {N(b), N(2), N(8000), N(0), N(0), N(kMono)})
                  .find("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf("audio_create_buffer_sound", {N(b), N(eBuffer_U8), N(8000), N(0), N(0), N(3)})
            .find("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"),
        std::string::npos);
    // The layout is tested on both sides of its range: 3 above and -1 below.
    EXPECT_NE(ErrorOf("audio_create_play_queue", {N(eBuffer_U8), N(8000), N(-1)})
                  .find("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"),
              std::string::npos);
    EXPECT_NE(ErrorOf("audio_create_play_queue", {N(5), N(8000), N(kMono)})
                  .find("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"),
              std::string::npos);

    // The sound holds the buffer: the game cannot delete it until the sound is freed.
    EXPECT_NE(ErrorOf("buffer_delete", {N(b)}).find("Cannot delete buffer, it's in use by 1 others"),
              std::string::npos);
    // The single holder reported above also shows that the refused calls kept no hold on the
    // buffer. Once this sound is freed the delete goes through, and freeing it a second time
    // returns 0.
    EXPECT_EQ(Real("audio_free_buffer_sound", {N(tail)}), 1);
    EXPECT_EQ(Real("audio_free_buffer_sound", {N(tail)}), 0);
    Call("buffer_delete", {N(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(AudioGameTest, PlayQueueHandsBackEachPieceInOrder)
{
    const std::string file = Game("out.raw");
    // The output goes to a file through SDL's disk driver, and the variables must be set before
    // Load opens the audio.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Load(NoSounds());
    Frames(1);
    const double queue = Real("audio_create_play_queue", {N(eBuffer_S16), N(48000), N(kMono)});
    int32_t buffers[3];
    for (int i = 0; i < 3; ++i) {
        // The pieces have the levels 4000, 8000 and 12000, so the mixed sound shows which piece is
        // heard at each moment. At 48000 Hz, 4800 samples are 100 ms.
        buffers[i] = SampleBuffer(std::vector<int16_t>(4800, int16_t(4000 * (i + 1)))); // 100 ms each
        EXPECT_GT(Real("audio_queue_sound", {N(queue), N(buffers[i]), N(0), N(0)}), 400000);
    }
    // The queue is started only after all three pieces are in it, so a late piece cannot cause a
    // gap.
    EXPECT_GT(Real("audio_play_sound", {N(queue), N(1), N(0)}), 400000);
    std::vector<SAsyncSeen> seen;
    // Events are gathered as they come, since the pieces finish at different times. The loop ends
    // with the third event or after 200 rounds.
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        Frames(1, 10);
        for (const SAsyncSeen& s : TakeAsyncEvents())
            seen.push_back(s);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[size_t(i)].event, 74);
        const auto pairs = Pairs(seen[size_t(i)]);
        EXPECT_EQ(pairs.at("queue_id"), "200000");
        EXPECT_EQ(pairs.at("buffer_id"), std::to_string(buffers[i]));
        // 0 marks a piece that was played to its end. Pieces handed back because their queue goes
        // away carry 1.
        EXPECT_EQ(pairs.at("queue_shutdown"), "0");
    }
    EXPECT_TRUE(g_BufferSounds.empty() || g_BufferSounds[0] == nullptr); // the pieces are freed

    // The mix holds the three levels one after another, without a gap between them.
    const std::vector<uint8_t> bytes = ReadBytes(file);
    std::vector<float> mixed(bytes.size() / 4);
    std::memcpy(mixed.data(), bytes.data(), mixed.size() * 4);
    size_t i = 0;
    // The output is stereo, so the search for the first sound moves by two floats, one frame at a
    // time.
    while (i < mixed.size() && mixed[i] == 0.0f)
        i += 2;
    // Three pieces of 4800 frames with two floats each are 3 * 9600 floats. This bound also covers
    // the one frame read after the loop.
    ASSERT_LT(i + 3 * 9600, mixed.size());
    // The first level heard is the unit for the others, so the test does not depend on how the
    // mixer scales the samples.
    const float level = mixed[i];
    // The mixer does not produce the frame after which playback ends.
    for (size_t frame = 0; frame + 1 < 3 * 4800; ++frame, i += 2)
        ASSERT_NEAR(mixed[i], level * float(frame / 4800 + 1), 1e-5f) << "frame " << frame;
    // The loop checks 14399 frames and leaves i on the last frame, the one that is not produced.
    // The frame after it must be silent.
    EXPECT_EQ(mixed[i + 2], 0.0f);
}

TEST_F(AudioGameTest, FreeingAQueueHandsBackItsWaitingPieces)
{
    Load(NoSounds());
    const double queue = Real("audio_create_play_queue", {N(eBuffer_U8), N(22050), N(kStereo)});
    // Both bytes of 0x4040 are equal, so read as 8-bit samples the 200 bytes are one constant
    // level over 100 stereo frames.
    const int32_t first = SampleBuffer(std::vector<int16_t>(100, 0x4040));
    const int32_t second = SampleBuffer(std::vector<int16_t>(100, 0x4040));
    const double voice = Real("audio_queue_sound", {N(queue), N(first), N(0), N(0)});
    // All pieces of a queue share one voice, so the second call returns the same handle.
    EXPECT_EQ(Real("audio_queue_sound", {N(queue), N(second), N(0), N(0)}), voice);
    // A piece in the middle of a queue cannot be freed from outside.
    EXPECT_EQ(Real("audio_free_buffer_sound", {N(100000)}), 0);

    EXPECT_EQ(Real("audio_free_play_queue", {}), -1); // registered without its argument
    EXPECT_EQ(Real("audio_free_play_queue", {N(queue)}), 1);
    // No frame runs between the free and this line: the waiting pieces are handed back during the
    // call, oldest first.
    const std::vector<SAsyncSeen> seen = TakeAsyncEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Pairs(seen[0]).at("buffer_id"), std::to_string(first));
    EXPECT_EQ(Pairs(seen[1]).at("buffer_id"), std::to_string(second));
    for (const SAsyncSeen& s : seen) {
        EXPECT_EQ(Pairs(s).at("queue_id"), "200000");
        EXPECT_EQ(Pairs(s).at("queue_shutdown"), "1");
    }
    EXPECT_EQ(Real("audio_exists", {N(queue)}), 0);
    EXPECT_EQ(Real("audio_free_play_queue", {N(queue)}), 0);
    // Handing a piece back also gives up its hold on the script buffer, so the game may delete the
    // buffer afterwards.
    EXPECT_EQ(Buffer_Get(first)->m_refCount, 0);
    EXPECT_EQ(Buffer_Get(second)->m_refCount, 0);

    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Real("audio_queue_sound", {N(queue), N(first), N(0), N(0)}), -1);
    EXPECT_EQ(capture.m_text, "audio_queue_buffer_sound: Invalid queue id: 200000\n");
}

TEST_F(AudioGameTest, FreeingAPlayingBufferSoundStopsItAtOnce)
{
    Load(NoSounds());
    const int32_t b = SampleBuffer(std::vector<int16_t>(8000, 3000));
    const double index =
        Real("audio_create_buffer_sound", {N(b), N(eBuffer_S16), N(8000), N(0), N(0), N(kMono)});
    // The voice is looped, so only the free can end it.
    const double voice = Real("audio_play_sound", {N(index), N(1), N(1)});
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 1);
    EXPECT_EQ(Real("audio_free_buffer_sound", {N(index)}), 1);
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 0);
    // The mixer source is checked as well as the script's answer, because a source that ran on
    // would keep using the buffer's bytes.
    EXPECT_NE(SourceState(g_Voices[0].get()), AL_PLAYING);
    EXPECT_EQ(Buffer_Get(b)->m_refCount, 0);
}

// Under the sanitizers a mixer that kept reading the old bytes would stop the test.
TEST_F(AudioGameTest, BufferThatMovesOrGoesNeverLeavesTheMixerOnFreedBytes)
{
    Load(NoSounds());
    // 2000 samples are 4000 bytes: the resize to 8000 below keeps them all, while the one to 100
    // cuts the sound's range off.
    const int32_t b = SampleBuffer(std::vector<int16_t>(2000, 3000));
    const double index =
        Real("audio_create_buffer_sound", {N(b), N(eBuffer_S16), N(8000), N(0), N(0), N(kMono)});
    const double voice = Real("audio_play_sound", {N(index), N(1), N(1)});
    Call("buffer_resize", {N(b), N(8000)}); // the bytes move, the sound follows them
    // The mixer has to run for a while after the move, so that it really reads from the new place.
    Frames(5, 20);
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 1);
    Call("buffer_resize", {N(b), N(100)}); // its bytes are gone: it stops and stays silent
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 0);
    // The sound still exists and gives a handle, but it no longer has valid bytes to play.
    EXPECT_EQ(Real("audio_is_playing", {N(Real("audio_play_sound", {N(index), N(1), N(1)}))}), 0);
    // A silenced sound keeps its hold on the buffer until it is freed.
    EXPECT_EQ(Buffer_Get(b)->m_refCount, 1);
    {
        CCaptureConsole capture(g_DebugConsole);
        // The script function buffer_delete refuses a buffer that is in use. This direct call does
        // not, so the sound is left with a buffer that no longer exists, and freeing it must still
        // succeed without a message.
        Buffer_Delete(b); // as the engine deletes a buffer whatever its users
        EXPECT_EQ(Real("audio_free_buffer_sound", {N(index)}), 1);
        EXPECT_EQ(capture.m_text, "");
    }

    // A piece whose buffer goes shuts its queue down.
    const double queue = Real("audio_create_play_queue", {N(eBuffer_S16), N(8000), N(kMono)});
    const int32_t piece = SampleBuffer(std::vector<int16_t>(8000, 3000));
    const int32_t next = SampleBuffer(std::vector<int16_t>(8000, 3000));
    Real("audio_queue_sound", {N(queue), N(piece), N(0), N(0)});
    Real("audio_queue_sound", {N(queue), N(next), N(0), N(0)});
    const double queueVoice = Real("audio_play_sound", {N(queue), N(1), N(0)});
    Frames(3, 20);
    EXPECT_EQ(Real("audio_is_playing", {N(queueVoice)}), 1);
    // Only the first piece loses its buffer, but the voice stops and both pieces come back, in
    // order and marked as a shutdown.
    Buffer_Delete(piece);
    EXPECT_EQ(Real("audio_is_playing", {N(queueVoice)}), 0);
    const std::vector<SAsyncSeen> seen = TakeAsyncEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Pairs(seen[0]).at("queue_shutdown"), "1");
    EXPECT_EQ(Pairs(seen[1]).at("buffer_id"), std::to_string(next));
    // The piece that was still waiting must let go of its buffer too, although that buffer was
    // never deleted.
    EXPECT_EQ(Buffer_Get(next)->m_refCount, 0);
}

} // namespace
