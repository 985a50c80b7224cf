// Mixing and resampling into memory: steps, distance models, panning, loops, queues, the
// 16-bit conversion and listener masks.
#include "mixer_fixture.h"

#include <cmath>

namespace {

// Positions advance in fixed point with 16384 parts to a sample. The step is 44100 / 48000 * 16384
// = 15052.8, cut to 15052. After eleven frames the position is 165572 parts, which is offset 10
// and fraction 1732.
TEST_F(MixerTest, MonoAt44100OnA48000DeviceStepsByTheRateRatio)
{
    std::vector<int16_t> samples(1000, 0);
    const uint32_t s = NewSource();
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 2000, 44100)));
    alSourcePlay(s);
    MixFloat(1);
    EXPECT_EQ(Record(s)->offset, 0u);
    EXPECT_EQ(Record(s)->fraction, 15052u);
    MixFloat(10);
    // Joining offset and fraction into one number shows that the carry between them loses nothing,
    // even across separate blocks.
    EXPECT_EQ(uint64_t(Record(s)->offset) * 16384 + Record(s)->fraction, 11u * 15052);
}

// Linear is 1 - rolloff * (distance - reference) / (maximum - reference): 1 - 1 * 5 / 10 = 0.5.
// Inverse is reference / (reference + rolloff * (distance - reference)): 1 / (1 + 3) = 0.25.
// Exponent is (distance / reference) to the power -rolloff: 2 to the -2 = 0.25. At distance 0 that
// power has no finite value, and the expected gain is 1. The inverse fade runs from 1 at the
// reference distance to 0 at the maximum.
TEST_F(MixerTest, DistanceModelsGiveTheirAttenuation)
{
    struct SCase
    {
        int32_t model;
        float reference, maximum, rolloff, distance;
        float gain;
    };
    const SCase cases[] = {
        {AL_LINEAR_DISTANCE, 1, 11, 2, 6, 0.0f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 6, 0.5f},
        {AL_LINEAR_DISTANCE, 1, 11, 2, 11, 0.0f}, // -1 before the minimum gain clamp
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 100, 1, 0, 1.0f},
        {AL_INVERSE_DISTANCE, 1, 100, 1, 4, 0.25f},
        {AL_EXPONENT_DISTANCE, 1, 100, 1, 0, 1.0f},
        {AL_EXPONENT_DISTANCE, 2, 100, 2, 4, 0.25f},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 1, 100, 0.0f},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 1, 1, 1.0f},
        {AL_NONE, 1, 100, 1, 50, 1.0f},
    };
    const uint32_t s = NewSource();
    MakeDirect(s);
    for (const SCase& c : cases) {
        // All rows share one source, so each sets every input of the formula; a value left out
        // would carry over from the row before.
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, c.reference);
        alSourcef(s, AL_MAX_DISTANCE, c.maximum);
        alSourcef(s, AL_ROLLOFF_FACTOR, c.rolloff);
        alSource3f(s, AL_POSITION, c.distance, 0, 0);
        SSourceParams p;
        // Calling the parameter step directly checks the gains without playing or mixing anything.
        Mixer_ComputeSourceParams(Record(s), m_context, m_device, 1.0f, &p, 1);
        EXPECT_NEAR(p.gains[0], c.gain, 1e-6) << std::hex << c.model << std::dec << " at " << c.distance;
        EXPECT_EQ(p.gains[1], p.gains[0]);
        EXPECT_EQ(p.pitchFactor, 1.0f);
    }
}

// The pan keeps the power constant: the squares of left and right add up to 1, so straight ahead
// gives 0.7071 on each side and not 0.5. The positions lie no further than 1 from the listener,
// where distance takes nothing off, so the gains show the panning alone.
TEST_F(MixerTest, StereoPanningFollowsTheDirection)
{
    struct SCase
    {
        float x, z;
        float left, right;
    };
    const SCase cases[] = {
        {0, -1, 0.70710677f, 0.70710677f}, // straight ahead
        {1, 0, 0.0f, 1.0f},                // right
        {-1, 0, 1.0f, 0.0f},               // left
        {0, 0, 0.70710677f, 0.70710677f},  // at the listener: the ambient share 1/sqrt(2)
    };
    const uint32_t s = NewSource();
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    for (const SCase& c : cases) {
        alSource3f(s, AL_POSITION, c.x, 0, c.z);
        SSourceParams p;
        Mixer_ComputeSourceParams(Record(s), m_context, m_device, 1.0f, &p, 1);
        EXPECT_NEAR(p.gains[0], c.left, 1e-6) << c.x << "," << c.z;
        EXPECT_NEAR(p.gains[1], c.right, 1e-6) << c.x << "," << c.z;
    }
    // The table position counts 128 steps to a quarter turn, 512 to the full circle, starting at
    // (1, 0) and passing (0, 1) first.
    EXPECT_EQ(Mixer_LutPosition(1, 0), 0);
    EXPECT_EQ(Mixer_LutPosition(0, 1), 128);
    EXPECT_EQ(Mixer_LutPosition(-1, 0), 256);
    EXPECT_EQ(Mixer_LutPosition(0, -1), 384);
}

// One block of 25 frames passes the end of the ten-sample buffer twice and stops at offset 5, so
// the wrap has to repeat inside a single mix call.
TEST_F(MixerTest, LoopingBufferWrapsWithinTheBlock)
{
    // Each sample has its own value, so a wrap that is off by one changes the output.
    int16_t samples[10];
    for (int i = 0; i < 10; ++i)
        samples[i] = int16_t(i * 1000);
    const uint32_t s = NewSource();
    MakeDirect(s);
    const uint32_t b = NewBuffer(AL_FORMAT_MONO16, samples, 20, 48000);
    alSourcei(s, AL_BUFFER, int32_t(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    const std::vector<float> out = MixFloat(25);
    EXPECT_EQ(Record(s)->offset, 5u);
    EXPECT_EQ(Record(s)->current->id, b);
    EXPECT_EQ(Int(s, AL_SOURCE_STATE), AL_PLAYING);
    // The output is interleaved stereo, so frame 12 has its left value at index 24.
    EXPECT_FLOAT_EQ(out[2 * 12], 2000.0f / 32768.0f); // frame 12 is sample 2 again
}

// Each buffer holds one constant level, so the output tells which buffer a frame came from.
TEST_F(MixerTest, QueuedBuffersPlayOneAfterAnother)
{
    std::vector<int16_t> a(100, 1000), b(100, 3000);
    const uint32_t s = NewSource();
    MakeDirect(s);
    uint32_t ids[2] = {NewBuffer(AL_FORMAT_MONO16, a.data(), 200, 48000),
                       NewBuffer(AL_FORMAT_MONO16, b.data(), 200, 48000)};
    alSourceQueueBuffers(s, 2, ids);
    // Ten samples are left in the first buffer, so a block of 20 ends ten samples into the second.
    alSourcef(s, AL_SAMPLE_OFFSET, 90);
    alSourcePlay(s);
    MixFloat(20);
    EXPECT_EQ(Record(s)->current->id, ids[1]);
    EXPECT_EQ(Record(s)->offset, 10u);
    EXPECT_EQ(Int(s, AL_BUFFERS_PROCESSED), 1);

    // At half speed the frame between the two buffers is their average.
    alSourceStop(s);
    uint32_t done[2];
    // Empties the queue before the slower pair goes in; otherwise the old buffers would play
    // first.
    alSourceUnqueueBuffers(s, 2, done);
    uint32_t slow[2] = {NewBuffer(AL_FORMAT_MONO16, a.data(), 200, 24000),
                        NewBuffer(AL_FORMAT_MONO16, b.data(), 200, 24000)};
    alSourceQueueBuffers(s, 2, slow);
    // Starts on the last sample of the first buffer. At a step of one half, the second output
    // frame lies at 99.5, between 1000 and 3000, so interpolation has to reach into the next
    // buffer.
    alSourcef(s, AL_SAMPLE_OFFSET, 99);
    alSourcePlay(s);
    const std::vector<float> out = MixFloat(2);
    EXPECT_FLOAT_EQ(out[0], 1000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[2], 2000.0f / 32768.0f);
}

// The source sits at the listener and gets 0.7071 on both sides: 16384 * 0.7071 = 11585.2, stored
// as 11585.
TEST_F(MixerTest, SixteenBitOutputOfAPlainVoice)
{
    // The output format is chosen on opening, so the device is reopened before any source is made.
    Close();
    Open(AL_FORMAT_STEREO16, 48000);
    std::vector<int16_t> samples(64, 16384);
    const uint32_t s = NewSource();
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 128, 48000)));
    alSourcePlay(s);
    // Filled with -1 so that frames the mixer did not write would show; indices 62 and 63 are the
    // last of the 32 frames.
    std::vector<int16_t> out(32 * 2, -1);
    Mixer_MixBlock(m_device, out.data(), 32, 1);
    EXPECT_EQ(out[0], 11585);
    EXPECT_EQ(out[1], 11585);
    EXPECT_EQ(out[62], 11585);
    EXPECT_EQ(out[63], 11585);
}

// Two full-scale voices add up to 65534. The conversion must hold that at 32767; a plain cast to
// 16 bits would wrap it to -2.
TEST_F(MixerTest, LoudSamplesClipOnlyInSixteenBitOutput)
{
    Close();
    Open(AL_FORMAT_STEREO16, 48000);
    std::vector<int16_t> samples(8, 32767);
    const uint32_t a = NewSource();
    const uint32_t b = NewSource();
    for (uint32_t s : {a, b}) {
        MakeDirect(s);
        alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 16, 48000)));
        alSourcePlay(s);
    }
    std::vector<int16_t> out(4 * 2, 0);
    Mixer_MixBlock(m_device, out.data(), 4, 1);
    EXPECT_EQ(out[0], 32767);
}

// A gain change is spread over the block to avoid a jump. The samples are 0.5 and the gain falls
// from 1 to 0 over eight frames, so frame 4 has gain 0.5 and gives 0.25.
TEST_F(MixerTest, GainRampsFromTheLastBlockToTheNew)
{
    std::vector<int16_t> samples(1000, 16384);
    const uint32_t s = NewSource();
    MakeDirect(s);
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 2000, 48000)));
    alSourcePlay(s);
    // This block establishes the gain of 1 that the next one ramps down from.
    MixFloat(8);
    alSourcef(s, AL_GAIN, 0.0f);
    const std::vector<float> out = MixFloat(8);
    EXPECT_FLOAT_EQ(out[0], 0.5f);         // starts at the old gain
    EXPECT_FLOAT_EQ(out[2 * 4], 0.25f);    // halfway
    EXPECT_FLOAT_EQ(MixFloat(8)[0], 0.0f); // and stays silent
}

// Being masked out mutes a source but does not hold its position: two blocks of 8 frames use up
// the 16 samples and stop it.
TEST_F(MixerTest, SourceOutsideTheListenerMaskIsSilentButStillEnds)
{
    std::vector<int16_t> samples(16, 16384);
    const uint32_t s = NewSource();
    MakeDirect(s);
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 32, 48000)));
    alSetPlayListenerMask(2);
    alSourcePlay(s);
    const std::vector<float> out = MixFloat(8);
    EXPECT_EQ(out[0], 0.0f);
    MixFloat(8);
    EXPECT_EQ(Int(s, AL_SOURCE_STATE), AL_STOPPED);
}

// Double samples are accepted as buffer data but come out as silence. The source must still move
// on, or it would play forever; eight frames are more than its four samples, so one block ends it.
TEST_F(MixerTest, SourceWithoutAKernelIsReportedAndStillAdvances)
{
    const double samples[4] = {0.5, 0.5, 0.5, 0.5};
    const uint32_t s = NewSource();
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO_DOUBLE_EXT, samples, 32, 48000)));
    alSourcePlay(s);
    EXPECT_EQ(MixFloat(8)[0], 0.0f);
    EXPECT_EQ(Int(s, AL_SOURCE_STATE), AL_STOPPED);
}

// An offset of 1e9 in a ten-sample buffer must never be used as an index. With looping it is
// brought back below 10, and since all samples are equal the output is 0.25 wherever it lands.
// Without looping it counts as past the end.
TEST_F(MixerTest, OffsetPastTheEndIsFollowedNotRead)
{
    std::vector<int16_t> samples(10, 8192);
    const uint32_t s = NewSource();
    MakeDirect(s);
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples.data(), 20, 48000)));
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_SAMPLE_OFFSET, 1e9f);
    alSourcePlay(s);
    EXPECT_FLOAT_EQ(MixFloat(4)[0], 0.25f);
    EXPECT_LT(Record(s)->offset, 10u);
    // The source is still playing here, so turning looping off is what makes the same offset end
    // it.
    alSourcei(s, AL_LOOPING, 0);
    alSourcef(s, AL_SAMPLE_OFFSET, 1e9f);
    MixFloat(4);
    EXPECT_EQ(Int(s, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(MixerTest, MultichannelLayouts)
{
    struct SCase
    {
        int32_t format;
        int32_t channels;
        // For each output channel, the entry expected in the device's channel map. Entries beyond
        // the channel count stay zero and are not compared.
        int32_t order[8];
    };
    const SCase cases[] = {
        {AL_FORMAT_MONO_FLOAT32, 1, {2}},
        {AL_FORMAT_QUAD32, 4, {0, 1, 4, 5}},
        {AL_FORMAT_51CHN32, 6, {0, 1, 2, 3, 4, 5}},
        {AL_FORMAT_61CHN16, 7, {0, 1, 2, 3, 6, 7, 8}},
        {AL_FORMAT_71CHN32, 8, {0, 1, 2, 3, 4, 5, 7, 8}},
    };
    for (const SCase& c : cases) {
        Close();
        // The layout follows from the format given on opening, so every row needs a new device.
        Open(c.format, 48000);
        ASSERT_EQ(m_device->m_outputChannelCount, c.channels);
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ(m_device->m_channelMap[i], c.order[i]) << std::hex << c.format << " channel " << i;
    }
    // On 5.1 the LFE gets the whole gain of a panned source.
    Close();
    Open(AL_FORMAT_51CHN32, 48000);
    const uint32_t s = NewSource();
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSource3f(s, AL_POSITION, 5, 0, 0);
    alSourcef(s, AL_GAIN, 0.5f);
    SSourceParams p;
    Mixer_ComputeSourceParams(Record(s), m_context, m_device, 0.5f, &p, 1);
    // At distance 5 the attenuation is 0.2, and with the gain of 0.5 the LFE gets 0.1, with no
    // share taken off for direction.
    EXPECT_FLOAT_EQ(p.gains[3], 0.5f * 0.2f); // inverse clamped: 1 / (1 + 4)
    // The source is directly to the right, so the left front speaker gets nothing.
    EXPECT_NEAR(p.gains[0], 0.0f, 1e-6);
}

} // namespace
