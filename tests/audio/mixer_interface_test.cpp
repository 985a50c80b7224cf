// The mixer's programming interface on a context with no device thread: ids, lists, the
// property rules and the error codes they leave for alGetError.
#include "mixer_fixture.h"

#include <cmath>
#include <cstring>

namespace {

// Two buffers of 8 bytes hold four mono 16-bit samples each, so a four-frame mix finishes exactly
// the first. Asking for two when one is processed must fail as a whole: handing back the one
// finished buffer and then reporting an error would lose track of it.
TEST_F(MixerTest, UnqueueingMoreThanProcessedIsRefusedAndChangesNothing)
{
    const int16_t samples[4] = {};
    const uint32_t s = NewSource();
    uint32_t b[2] = {NewBuffer(AL_FORMAT_MONO16, samples, 8, 48000),
                     NewBuffer(AL_FORMAT_MONO16, samples, 8, 48000)};
    alSourceQueueBuffers(s, 2, b);
    alSourcePlay(s);
    MixFloat(4); // the first buffer ends: one processed
    ASSERT_EQ(Int(s, AL_BUFFERS_PROCESSED), 1);
    // Kept to show that the refused call does not move the play position to another queue entry.
    const ALbuffer* current = Record(s)->current;

    uint32_t out[2] = {0, 0};
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR); // read and cleared
    EXPECT_EQ(Int(s, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(Int(s, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(Record(s)->current, current);
    EXPECT_EQ(out[0], 0u);

    // The same call with a count the queue can meet succeeds and returns the oldest buffer first.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(Int(s, AL_BUFFERS_QUEUED), 1);
}

// The rows run in order on one source, so a row's read-back depends on those before it. Pitch 0 is
// accepted but raised to 0.001, and the refused -1 then still reads 0.001. The other refused
// values read back what a new source starts with: maximum gain 1, outer angle 360, reference
// distance 1. Reordering the pitch rows breaks the expectations.
TEST_F(MixerTest, PropertyValuesAreStoredOrRefused)
{
    struct SCase
    {
        int32_t parameter;
        float value;
        int32_t error;
        // What the getter returns after the row's set call, whether that was accepted or not; not
        // used for the unknown parameter.
        float readBack;
    };
    const SCase cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
        {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0.001f}, // keeps the pitch before
        {AL_PITCH, 2.0f, AL_NO_ERROR, 2.0f},
        {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 1.0f},
        {AL_CONE_OUTER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {AL_REFERENCE_DISTANCE, std::nanf(""), AL_INVALID_VALUE, 1.0f},
        {AL_ROLLOFF_FACTOR, 0.0f, AL_NO_ERROR, 0.0f},
        {0x7777, 1.0f, AL_INVALID_ENUM, 0.0f},
    };
    const uint32_t s = NewSource();
    for (const SCase& c : cases) {
        alSourcef(s, c.parameter, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.parameter << " " << c.value;
        if (c.parameter == 0x7777) continue;
        // No row expects -1, so a getter that writes nothing fails the comparison.
        float v = -1.0f;
        alGetSourcef(s, c.parameter, &v);
        EXPECT_FLOAT_EQ(v, c.readBack) << std::hex << c.parameter;
    }
}

// A size must be above zero and a whole number of frames: a stereo 16-bit frame is 4 bytes, so 3
// is refused and 8 makes two frames. Eight bytes would be one whole quad frame, so that row fails
// for its format alone.
TEST_F(MixerTest, BufferDataChecksFormatAndSize)
{
    const uint8_t bytes[8] = {};
    struct SCase
    {
        int32_t format;
        int32_t size;
        int32_t error;
    };
    const SCase cases[] = {
        {AL_FORMAT_STEREO16, 3, AL_INVALID_VALUE},   {AL_FORMAT_QUAD16, 8, AL_INVALID_ENUM},
        {AL_FORMAT_MONO16, 0, AL_INVALID_VALUE},     {AL_FORMAT_STEREO16, 8, AL_NO_ERROR},
        {AL_FORMAT_MONO_DOUBLE_EXT, 8, AL_NO_ERROR},
    };
    uint32_t id = 0;
    alGenBuffers(1, &id);
    for (const SCase& c : cases) {
        alBufferData(id, c.format, bytes, c.size, 22050);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " " << c.size;
    }
    // An id that was never generated gives a different code in each call: a bad value when
    // filling, a bad name when querying.
    alBufferData(id + 100, AL_FORMAT_MONO8, bytes, 8, 22050);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE); // no such buffer
    int32_t bits = 0;
    alGetBufferi(id, AL_BITS, &bits);
    // Relies on the table's last row, the 8-byte double format, being the last data the buffer
    // accepted.
    EXPECT_EQ(bits, 64);
    alGetBufferi(id + 100, AL_BITS, &bits);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

// Six sources are made so that the deleted one, 5, is not the newest. That separates reusing a
// freed id from counting on: the next source gets 5, and the one after it 7, because 6 is still in
// use.
TEST_F(MixerTest, DeletedSourceIdComesBackResetAtTheEndOfTheList)
{
    uint32_t ids[6];
    alGenSources(6, ids);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[4], 5u);
    // Pitch and play state are moved off their defaults so that a leftover from the old source
    // would show.
    alSourcef(5, AL_PITCH, 3.0f);
    alSourcePlay(5);
    alDeleteSources(1, &ids[4]);
    EXPECT_EQ(Record(5), nullptr);

    const uint32_t again = NewSource();
    EXPECT_EQ(again, 5u);
    EXPECT_EQ(Int(5, AL_SOURCE_STATE), AL_INITIAL);
    float pitch = 0.0f;
    alGetSourcef(5, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 1.0f);
    // The reused id does not return to its old place between 4 and 6 but is appended.
    EXPECT_EQ(m_context->activeTail->id, 5u);
    EXPECT_EQ(NewSource(), 7u);
}

TEST_F(MixerTest, DeviceNamesAndUnsupportedQueries)
{
    EXPECT_STREQ(alcGetString(m_device, ALC_DEVICE_SPECIFIER), "KVOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetError(m_device), 0);
    alDistanceModel(AL_EXPONENT_DISTANCE_FADE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alDistanceModel(0xD009);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // A refused model leaves the last accepted one in force.
    EXPECT_EQ(m_context->distanceModel, AL_EXPONENT_DISTANCE_FADE);
}

// A playing or paused source refuses a new buffer; one that has not started or is stopped takes
// it. Attaching a buffer also rewinds, so the offset 3 kept by the stop becomes 0.
TEST_F(MixerTest, BufferPropertyOnlyWhileInitialOrStopped)
{
    const int16_t samples[8] = {};
    const uint32_t a = NewBuffer(AL_FORMAT_MONO16, samples, 16, 48000);
    const uint32_t b = NewBuffer(AL_FORMAT_MONO16, samples, 16, 48000);
    const uint32_t s = NewSource();
    alSourcei(s, AL_BUFFER, int32_t(a));
    EXPECT_EQ(Int(s, AL_BUFFER), 1); // a flag, not the id
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, int32_t(b));
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcePause(s);
    alSourcei(s, AL_BUFFER, int32_t(b));
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);

    alSourcePlay(s);
    // Three of eight samples, so the source is stopped by the call and not by reaching its end.
    MixFloat(3);
    alSourceStop(s);
    EXPECT_EQ(Record(s)->offset, 3u); // stop keeps the offset
    alSourcei(s, AL_BUFFER, int32_t(b));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(Record(s)->current->id, b);
    EXPECT_EQ(Record(s)->offset, 0u);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(Int(s, AL_BUFFER), 0);
}

// An explicit stop at frame 5 of 8 keeps the position, while running out resets it. The second mix
// needs only three frames to reach the end, and the play after it starts at 0.
TEST_F(MixerTest, StoppedSourceResumesWhereItStoppedAndAFinishedOneFromTheStart)
{
    const int16_t samples[8] = {};
    const uint32_t s = NewSource();
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples, 16, 48000)));
    alSourcePlay(s);
    MixFloat(5);
    alSourceStop(s);
    alSourcePlay(s);
    EXPECT_EQ(Int(s, AL_SAMPLE_OFFSET), 5);
    MixFloat(5); // runs off the end
    EXPECT_EQ(Int(s, AL_SOURCE_STATE), AL_STOPPED);
    alSourcePlay(s);
    EXPECT_EQ(Int(s, AL_SAMPLE_OFFSET), 0);
    EXPECT_EQ(Int(s, AL_BUFFER), 1); // the buffer stays current
}

// The getter reports the gain in use, not the one requested: it still reads 1 after the set call
// and 0.5 once a block has been mixed.
TEST_F(MixerTest, GainTakesEffectWithTheNextBlock)
{
    const int16_t samples[64] = {};
    const uint32_t s = NewSource();
    alSourcei(s, AL_BUFFER, int32_t(NewBuffer(AL_FORMAT_MONO16, samples, 128, 48000)));
    alSourcef(s, AL_GAIN, 0.5f);
    float gain = 0.0f;
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
    alSourcePlay(s);
    MixFloat(4);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(MixerTest, CallsWithoutACurrentContextDoNothing)
{
    alcMakeContextCurrent(nullptr);
    // 77 and -5 are marker values: if they survive, the calls wrote nothing through their output
    // pointers.
    uint32_t id = 77;
    alGenSources(1, &id);
    EXPECT_EQ(id, 77u);
    int32_t out = -5;
    alGetSourcei(1, AL_SOURCE_STATE, &out);
    EXPECT_EQ(out, -5);
    EXPECT_FALSE(alIsBuffer(1));
    alcMakeContextCurrent(m_context);
}

} // namespace
