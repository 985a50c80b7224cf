// mixer.cpp: see mixer.h. Runs on the output device's thread under the context lock; the
// working blocks are sized when the device opens and only grow, so a block normally
// allocates nothing. Sample memory may sit at any address inside a data file, so samples
// are loaded with memcpy, which compiles to plain loads.
#include "audio/mixer.h"

#include "audio/audio_device.h"
#include "audio/mixer_interface.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The values index the nine-entry gain rows of the panning table and are what m_channelMap holds
// for each output channel, so they must stay within 0 to 8.
enum EChannelId : int32_t
{
    kFrontLeft = 0,
    kFrontRight = 1,
    kFrontCenter = 2,
    kLfe = 3,
    kBackLeft = 4,
    kBackRight = 5,
    kBackCenter = 6,
    kSideLeft = 7,
    kSideRight = 8,
};

constexpr float kSqrtHalf = 0.70710677f;
constexpr float kPi = 3.14159265358979f;
// Play positions are fixed point: a whole frame number plus 14 fraction bits, so 16384 is one
// source frame.
constexpr uint32_t kFractionBits = 14;
constexpr uint32_t kFractionMask = 0x3FFF;
constexpr float kMaxStep = 16777216.0f; // 1024 frames per output frame: beyond any real pitch

// One output layout. angles[i] belongs to speakers[i], and the angles must ascend because
// BuildPanningTable searches neighbouring pairs and treats the gap from last to first as the arc
// through the back. The low-frequency channel appears in order but not in speakers, since it has
// no direction.
struct SLayout
{
    int32_t channels;
    int32_t order[8]; // output channel order
    int32_t speakerCount;
    int32_t speakers[7]; // panned speakers, ascending angle
    float angles[7];     // degrees
};

constexpr SLayout kMono = {1, {kFrontCenter}, 1, {kFrontCenter}, {0}};
constexpr SLayout kStereo = {2, {kFrontLeft, kFrontRight}, 2, {kFrontLeft, kFrontRight}, {-90, 90}};
constexpr SLayout kQuad = {4,
                           {kFrontLeft, kFrontRight, kBackLeft, kBackRight},
                           4,
                           {kBackLeft, kFrontLeft, kFrontRight, kBackRight},
                           {-135, -45, 45, 135}};
constexpr SLayout k51 = {6,
                         {kFrontLeft, kFrontRight, kFrontCenter, kLfe, kBackLeft, kBackRight},
                         5,
                         {kBackLeft, kFrontLeft, kFrontCenter, kFrontRight, kBackRight},
                         {-110, -30, 0, 30, 110}};
constexpr SLayout k61 = {7,
                         {kFrontLeft, kFrontRight, kFrontCenter, kLfe, kBackCenter, kSideLeft, kSideRight},
                         6,
                         {kSideLeft, kFrontLeft, kFrontCenter, kFrontRight, kSideRight, kBackCenter},
                         {-90, -30, 0, 30, 90, 180}};
constexpr SLayout k71 = {
    8,
    {kFrontLeft, kFrontRight, kFrontCenter, kLfe, kBackLeft, kBackRight, kSideLeft, kSideRight},
    7,
    {kBackLeft, kSideLeft, kFrontLeft, kFrontCenter, kFrontRight, kSideRight, kBackRight},
    {-150, -90, -30, 0, 30, 90, 150}};

// Any channel count without a layout here, 1 included, falls back to mono.
const SLayout& LayoutOf(int32_t format)
{
    switch (Mixer_FormatChannels(format)) {
    case 2:
        return kStereo;
    case 4:
        return kQuad;
    case 6:
        return k51;
    case 7:
        return k61;
    case 8:
        return k71;
    default:
        return kMono;
    }
}

// Working memory, used only under the context lock.
float* g_MixBlock = nullptr;
size_t g_MixCapacity = 0; // floats
float* g_Scratch = nullptr;
size_t g_ScratchCapacity = 0;

// The old block is freed before the new one is taken, so the contents are lost and callers must
// refill it. A null result leaves the capacity at 0, which makes the next call try again instead
// of trusting a missing block.
bool Grow(float** block, size_t* capacity, size_t floats)
{
    if (floats <= *capacity) return true;
    MemoryManager::Free(*block);
    *block = static_cast<float*>(MemoryManager::Alloc(floats * sizeof(float), "ALu", __LINE__, false));
    *capacity = *block != nullptr ? floats : 0;
    return *block != nullptr;
}

// ---- vectors ----

struct SVec
{
    float x, y, z;
};

SVec Vec(const float* v)
{
    return {v[0], v[1], v[2]};
}

float Dot(SVec a, SVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector comes back unchanged, which avoids dividing by zero. A source sitting exactly on
// the listener therefore has a zero toListener.
SVec Normalised(SVec v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) return {v.x / length, v.y / length, v.z / length};
    return v;
}

// at x up gives the listener's right: at (0,0,-1) and up (0,1,0) yield (1,0,0).
SVec Cross(SVec at, SVec up)
{
    return {at.y * up.z - up.y * at.z, up.x * at.z - at.x * up.z, at.x * up.y - up.x * at.y};
}

// Right, up and minus the component on at.
SVec ToListener(SVec v, SVec right, SVec up, SVec at)
{
    // Negating the last part makes points ahead of the listener have negative z, which is why the
    // panning lookup is later given -z as its forward part.
    return {Dot(v, right), Dot(v, up), -Dot(v, at)};
}

// With r = 1, f = 1 and dist = 4 the gain is 1 / (1 + 3) = 0.25. Unclamped distances below r can
// drive the denominator to zero or under it (r = 1, f = 2, dist = 0.25 gives -0.5); those cases
// return 1.
float InverseModel(float r, float f, float dist)
{
    const float denominator = r + f * (dist - r);
    return r > 0.0f && denominator > 0.0f ? r / denominator : 1.0f;
}

// With r = 1, m = 11, f = 1 and dist = 6 the gain is 0.5. The distance is capped at m but not
// raised to r, so the unclamped model exceeds 1 closer than r. Equal r and m would divide by zero.
float LinearModel(float r, float m, float f, float dist)
{
    return m != r ? 1.0f - f * (std::min(dist, m) - r) / (m - r) : 1.0f;
}

float ExponentModel(float r, float f, float dist)
{
    return dist > 0.0f && r > 0.0f ? static_cast<float>(std::pow(double(dist) / r, -double(f))) : 1.0f;
}

// An extra factor that falls from 1 at c = r to 0 at c = m, so the sound has vanished by the
// maximum distance. For r = 1, m = 5, c = 3 it is 0.5 to the power 0.6, about 0.66. Callers must
// ensure 0 < r < m.
float FadeFactor(float r, float m, float c)
{
    return static_cast<float>(std::pow((double(m) - c) / (double(m) - r), double(c) / m));
}

float DistanceGain(const ALsource* s, float dist)
{
    const float r = s->referenceDistance;
    const float m = s->maxDistance;
    const float f = s->rolloffFactor;
    // When m < r this yields m, which is not a usable distance, so the clamped cases below test
    // for that and return 1.
    const float clamped = std::min(std::max(dist, r), m);
    switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE:
        return InverseModel(r, f, dist);
    case AL_INVERSE_DISTANCE_CLAMPED:
        return m < r ? 1.0f : InverseModel(r, f, clamped);
    case AL_LINEAR_DISTANCE:
        return LinearModel(r, m, f, dist);
    case AL_LINEAR_DISTANCE_CLAMPED:
        return m < r ? 1.0f : LinearModel(r, m, f, clamped);
    case AL_EXPONENT_DISTANCE:
        return ExponentModel(r, f, dist);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return m < r ? 1.0f : ExponentModel(r, f, clamped);
    case AL_INVERSE_DISTANCE_FADE:
        // Written as negated comparisons so that a NaN parameter also ends in a gain of 1.
        if (!(r < m) || !(r > 0.0f) || !(r + f * (clamped - r) > 0.0f)) return 1.0f;
        return FadeFactor(r, m, clamped) * r / (r + f * (clamped - r));
    case AL_EXPONENT_DISTANCE_FADE:
        if (!(r < m) || !(r > 0.0f)) return 1.0f;
        return FadeFactor(r, m, clamped) * static_cast<float>(std::pow(double(clamped) / r, -double(f)));
    default:
        return 1.0f;
    }
}

float ConeGain(const ALsource* s, SVec toListener, SVec direction)
{
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
    const float cosine = std::min(std::max(Dot(toListener, direction), -1.0f), 1.0f);
    const float angle = std::acos(cosine) * 180.0f / 3.1415927f;
    const float inner = s->coneInnerAngle;
    const float outer = s->coneOuterAngle;
    // Between the two angles the gain runs in a line from 1 to coneOuterGain: inner 30, outer 90,
    // outer gain 0 and angle 60 give 0.5. Equal angles would make this 0 / 0, hence the early
    // return.
    if (inner <= angle && angle <= outer) {
        if (outer == inner) return 1.0f;
        return (angle - inner) / (outer - inner) * (s->coneOuterGain - 1.0f) + 1.0f;
    }
    // Reached inside the inner angle or beyond the outer one. With both angles at 360 every
    // direction ends here with gain 1, as acos gives at most 180.
    return angle <= outer ? 1.0f : s->coneOuterGain;
}

// Both velocities are projected on the line from source to listener, so a source moving towards
// the listener has a positive vs and raises the pitch. With speed 343, df 1 and vs 34.3 the factor
// is 343 / 308.7, about 1.11.
float DopplerFactor(const ALsource* s, const ALCcontext* c, SVec toListener, SVec velocity,
                    SVec listenerVelocity)
{
    const float df = s->dopplerFactor * c->dopplerFactor;
    if (df == 0.0f) return 1.0f;
    const float speed = c->speedOfSound * c->dopplerVelocity;
    const float vmax = speed / df;
    // With a positive df, holding the speeds one unit short of vmax keeps the denominator above
    // zero: at vs = vmax - 1 it comes to exactly df.
    auto limit = [vmax](float v) { return v >= vmax ? vmax - 1.0f : v <= -vmax ? 1.0f - vmax : v; };
    const float vs = limit(Dot(toListener, velocity));
    const float vl = limit(Dot(toListener, listenerVelocity));
    return (speed - vl * df) / (speed - vs * df);
}

// The inverse of Mixer_LutPosition: turns a table position 0 to 511 into radians, with 0 ahead,
// 128 right, 256 behind and 384 left. Splitting by quadrant keeps each divisor at 1 or more.
// Position 64 gives atan(64 / 64), 45 degrees, and 256 gives -180, so the result lies from -180 up
// to but not including 180.
float PositionAngle(int32_t p)
{
    const float q = static_cast<float>(p);
    if (p < 128) return std::atan(q / (128.0f - q));
    if (p < 256) return kPi / 2 + std::atan((q - 128.0f) / (256.0f - q));
    if (p < 384) return std::atan((q - 256.0f) / (384.0f - q)) - kPi;
    return std::atan((q - 384.0f) / (512.0f - q)) - kPi / 2;
}

// Fills one row per table position. A direction is shared by the two speakers on either side of it
// with cosine and sine gains, whose squares add up to 1, so loudness holds steady as a sound moves
// round. Rows are indexed by EChannelId, not by output channel.
void BuildPanningTable(ALCdevice_struct* device, const SLayout& layout)
{
    for (int32_t p = 0; p < 512; ++p) {
        float* gains = device->m_panning[p];
        std::fill(gains, gains + 9, 0.0f);
        if (layout.speakerCount == 1) {
            gains[layout.speakers[0]] = 1.0f;
            continue;
        }
        float theta = PositionAngle(p);
        bool placed = false;
        for (int32_t s = 0; s + 1 < layout.speakerCount; ++s) {
            const float a0 = layout.angles[s] * kPi / 180.0f;
            const float a1 = layout.angles[s + 1] * kPi / 180.0f;
            if (a0 <= theta && theta < a1) {
                // Stretches the arc between the two speakers to a quarter turn. For stereo,
                // straight ahead is 90 of 180 degrees, so alpha is 45 degrees and both sides get
                // 0.707.
                const float alpha = (theta - a0) * (kPi / 2) / (a1 - a0);
                gains[layout.speakers[s]] = std::cos(alpha);
                gains[layout.speakers[s + 1]] = std::sin(alpha);
                placed = true;
                break;
            }
        }
        if (placed) continue;
        const int32_t last = layout.speakerCount - 1;
        const float first = layout.angles[0] * kPi / 180.0f;
        const float lastAngle = layout.angles[last] * kPi / 180.0f;
        // Directions left over lie on the arc behind, from the last speaker round to the first.
        // Adding a full turn makes them continue upwards from lastAngle: in stereo -135 becomes
        // 225, alpha is 67.5 degrees, and left gets 0.92 against 0.38 on the right.
        if (theta < first) theta += 2 * kPi;
        const float alpha = (theta - lastAngle) * (kPi / 2) / (2 * kPi + first - lastAngle);
        gains[layout.speakers[last]] = std::cos(alpha);
        gains[layout.speakers[0]] = std::sin(alpha);
    }
}

// ---- resampling ----

template <class T> float SampleValue(const uint8_t* at);
// Bytes are unsigned with silence at 128, so 0 becomes -1 and 255 becomes about 0.992.
template <> float SampleValue<uint8_t>(const uint8_t* at)
{
    return (float(*at) - 128.0f) * 0.0078125f;
}
template <> float SampleValue<int16_t>(const uint8_t* at)
{
    int16_t v;
    std::memcpy(&v, at, sizeof v);
    return float(v) * 0.000030517578f;
}
template <> float SampleValue<float>(const uint8_t* at)
{
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Source frames per output frame in 14-bit fixed point: a 22050 Hz buffer on a 44100 Hz device at
// pitch 1 gives 8192, half a frame. Resample and AdvanceSource both take their step from here and
// must agree, or the next block would not start where this one stopped.
uint32_t StepOf(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* device)
{
    const float step =
        s->kernelPitchFactor * s->pitch * float(b->frequency) / float(device->m_frequency) * 16384.0f;
    // Also catches NaN. A step of 0 holds the source on its present position.
    if (!(step > 0.0f)) return 0;
    // The cap keeps the conversion in range and lets Resample add a step to a fraction in 32 bits
    // without overflow.
    return static_cast<uint32_t>(std::min(step, kMaxStep));
}

// Moves an offset at or past the end of `b` into the next place to play: the loop start,
// or the next queued buffer. False when playback ends there. A step of more than one
// buffer (high pitch, tiny buffers, an offset set past the end) is followed all the way.
bool FollowOffset(const ALbuffer*& b, uint32_t& o, bool looping)
{
    while (o >= b->frames) {
        if (looping) {
            // With 100 frames, a loop start of 20 and an offset of 105, the span is 80 and play
            // goes on at frame 25. The overshoot is kept so that the loop does not drift; the test
            // on span avoids a modulo by zero.
            const uint32_t span = b->frames - b->startFrame;
            o = span != 0 ? b->startFrame + (o - b->frames) % span : b->startFrame;
            return true;
        }
        if (b->queueNext == nullptr) return false;
        const uint32_t past = o - b->frames;
        b = b->queueNext;
        o = b->startFrame + past;
    }
    return true;
}

// The frame after `o`, by the rules for the end of a buffer.
const uint8_t* FollowingFrame(const ALbuffer* b, uint32_t o, bool looping, bool firstOfBlock)
{
    const auto* data = static_cast<const uint8_t*>(b->data);
    const uint8_t* same = data + size_t(o) * b->frameSize;
    const ALbuffer* next = b->queueNext;
    // On the first frame of a block the looping flag is not consulted: the start of a queued
    // buffer is used if there is one, otherwise the last frame is repeated.
    if (firstOfBlock && o + 1 == b->frames) {
        if (next != nullptr && next->startFrame < next->frames)
            return static_cast<const uint8_t*>(next->data) + size_t(next->startFrame) * next->frameSize;
        return same;
    }
    // The caller comes here only when o + 1 has reached the end, so this cannot wrap below zero.
    // It is 0 when o is the last frame.
    const uint32_t past = o + 1 - b->frames;
    if (looping) {
        const uint32_t at = b->startFrame + past;
        return at < b->frames ? data + size_t(at) * b->frameSize : same;
    }
    if (next != nullptr) {
        const uint32_t at = next->startFrame + past;
        if (at < next->frames) return static_cast<const uint8_t*>(next->data) + size_t(at) * next->frameSize;
    }
    // Nothing follows, so the last frame is interpolated with itself and no memory beyond the
    // buffer is read.
    return same;
}

// Where resampled frames go: the scratch block, or straight into the mix block with
// constant gains (gains[c][k]: source channel c on output channel k).
struct SScratchSink
{
    float* out;
    int32_t channels;
    // Overwrites, so the scratch block needs no clearing. Frames beyond the produced count keep
    // old data and must not be mixed.
    void Put(int32_t i, int c, float v) const { out[size_t(i) * channels + c] = v; }
};

// Adds to what earlier sources left in the mix block. A fixed kOutputs gives the compiler a
// constant loop length for the common stereo case; 0 takes the count from outputs.
template <int kOutputs> struct SMixSink
{
    float* out;
    int32_t outputs; // used when kOutputs is 0
    const float (*gains)[9];
    void Put(int32_t i, int c, float v) const
    {
        const int32_t n = kOutputs != 0 ? kOutputs : outputs;
        float* o = out + size_t(i) * n;
        for (int32_t k = 0; k < n; ++k)
            o[k] += gains[c][k] * v;
    }
};

// Frames [i, i + n) of a stretch where both interpolated frames lie inside the buffer:
// the hot loop, with no end-of-buffer checks.
template <class T, int kChannels, class Sink>
void ResampleRun(const Sink& sink, int32_t i, int32_t n, const uint8_t* data, uint64_t& position,
                 uint32_t step)
{
    // Reads the frame at position and the one after it, so the caller must make sure that every
    // position in the run stays below the last frame. The advanced position goes back by reference
    // for the caller to continue from.
    for (const int32_t end = i + n; i < end; ++i) {
        const uint8_t* f0 = data + size_t(position >> kFractionBits) * (sizeof(T) * kChannels);
        const float t = float(uint32_t(position) & kFractionMask) * (1.0f / 16384.0f);
        for (int c = 0; c < kChannels; ++c) {
            const float a = SampleValue<T>(f0 + c * sizeof(T));
            const float z = SampleValue<T>(f0 + (kChannels + c) * sizeof(T));
            sink.Put(i, c, a + (z - a) * t);
        }
        position += step;
    }
}

// Produces up to `count` frames of the source into the sink without changing the source;
// the frames produced. A frame after which playback ends is not produced.
template <class T, int kChannels, class Sink>
int32_t Resample(const Sink& sink, int32_t count, const ALsource* s, const ALCdevice_struct* device)
{
    // Works on copies of the play position, which AdvanceSource moves later. The sample type,
    // channel count and step are settled by the first buffer and kept across the queue, so queued
    // buffers need to share its format.
    const ALbuffer* b = s->current;
    uint32_t o = s->offset;
    uint32_t u = s->fraction;
    const bool looping = s->looping != 0;
    const uint32_t step = StepOf(s, b, device);
    if (!FollowOffset(b, o, looping)) return 0;
    int32_t i = 0;
    while (i < count) {
        const uint8_t* data = static_cast<const uint8_t*>(b->data);
        if (o + 1 < b->frames) {
            // All but the last of the frames whose position stays below the last frame.
            uint64_t position = uint64_t(o) << kFractionBits | u;
            const uint64_t limit = uint64_t(b->frames - 1) << kFractionBits;
            // Counts the positions still below the last frame. Ten frames from position 0 at step
            // 8192 give a limit of 147456 and a room of 18, the last being frame 8.5. One is held
            // back, so 17 run in the fast loop and the position afterwards is still inside the
            // buffer. The test above keeps position below limit, so the subtraction cannot wrap.
            const uint64_t room = step != 0 ? (limit - 1 - position) / step + 1 : uint64_t(count - i);
            const int32_t n = int32_t(std::min<uint64_t>(room, uint64_t(count - i))) - 1;
            if (n > 0) {
                ResampleRun<T, kChannels>(sink, i, n, data, position, step);
                i += n;
                o = uint32_t(position >> kFractionBits);
                u = uint32_t(position) & kFractionMask;
                continue;
            }
        }
        // The careful path makes a single frame: it handles the last frame of a buffer, steps too
        // big for a run, and the frame held back above.
        const uint8_t* f0 = data + size_t(o) * (sizeof(T) * kChannels);
        const uint8_t* f1 =
            o + 1 < b->frames ? f0 + sizeof(T) * kChannels : FollowingFrame(b, o, looping, i == 0);
        const float t = float(u) * (1.0f / 16384.0f);
        // The values are kept here until the position has moved on, because the frame is only
        // handed to the sink if playback continues after it.
        float frame[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            const float a = SampleValue<T>(f0 + c * sizeof(T));
            const float z = SampleValue<T>(f1 + c * sizeof(T));
            frame[c] = a * (1.0f - t) + z * t;
        }
        u += step;
        // The carry into whole frames must be taken before the mask removes it from u.
        o += u >> kFractionBits;
        u &= kFractionMask;
        if (o >= b->frames && !FollowOffset(b, o, looping)) return i;
        for (int c = 0; c < kChannels; ++c)
            sink.Put(i, c, frame[c]);
        ++i;
    }
    return count;
}

// MixSource must ask this before RunKernel, whose last branches take any other size for float and
// any other channel count for stereo. A new format has to be added to both.
bool HasKernel(int32_t channels, int32_t bytes)
{
    return (channels == 1 || channels == 2) && (bytes == 1 || bytes == 2 || bytes == 4);
}

// Runs the kernel for the buffer's layout: Resample_Mono8, _Mono16, _MonoFloat,
// _Stereo8, _Stereo16, _StereoFloat.
template <class Sink>
int32_t RunKernel(int32_t channels, int32_t bytes, const Sink& sink, int32_t count, const ALsource* s,
                  const ALCdevice_struct* device)
{
    if (channels == 1) {
        if (bytes == 1) return Resample<uint8_t, 1>(sink, count, s, device);
        if (bytes == 2) return Resample<int16_t, 1>(sink, count, s, device);
        return Resample<float, 1>(sink, count, s, device);
    }
    if (bytes == 1) return Resample<uint8_t, 2>(sink, count, s, device);
    if (bytes == 2) return Resample<int16_t, 2>(sink, count, s, device);
    return Resample<float, 2>(sink, count, s, device);
}

// ---- mixing ----

// The gains when none of them ramps in this block: constant[j][k] for source channel j on
// output channel k, a silent one (at most 0.001) as 0. False when some gain ramps.
bool ConstantGains(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                   const float* from, const float* to, int32_t rampLength, float (*constant)[9],
                   bool* audible)
{
    *audible = false;
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outputChannels; ++k) {
            const float weight = Mixer_StereoMatrixGain(device, sourceChannels, outputChannels, j, k);
            const float g0 = weight * from[k];
            // A ramp length of 0, as in a source's first block, makes every change 0, so this
            // function then always succeeds.
            const float delta = rampLength >= 1 ? (weight * to[k] - g0) / float(rampLength) : 0.0f;
            // Returning here leaves the table partly filled, so the caller must not use it.
            // MixWithRamp applies the same threshold. A change this small adds up to only about
            // 0.00012 over 1024 frames, so ignoring it is inaudible.
            if (std::fabs(delta) > 1.1920929e-7f) return false;
            const bool heard = std::fabs(g0) > 0.001f;
            constant[j][k] = heard ? g0 : 0.0f;
            *audible = *audible || heard;
        }
    }
    return true;
}

// Mixes the scratch frames pair by pair, each source channel into each output channel. A ramp from
// 0 to 1 over 4 frames uses 0, 0.25, 0.5 and 0.75; the full value falls on the frame after it,
// where the next block starts, so there is no jump between blocks.
void MixWithRamp(const ALCdevice_struct* device, int32_t sourceChannels, const float* scratch,
                 int32_t outputChannels, float* out, const float* from, const float* to, int32_t rampLength,
                 int32_t firstFrame, int32_t count)
{
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outputChannels; ++k) {
            const float weight = Mixer_StereoMatrixGain(device, sourceChannels, outputChannels, j, k);
            const float g0 = weight * from[k];
            const float g1 = weight * to[k];
            const float delta = rampLength >= 1 ? (g1 - g0) / float(rampLength) : 0.0f;
            const float* in = scratch + j;
            float* o = out + size_t(firstFrame) * outputChannels + k;
            if (std::fabs(delta) > 1.1920929e-7f) {
                // A source that ends early gives fewer frames than the ramp is long. The slope
                // stays the same and the ramp is simply cut short.
                const int32_t ramped = std::min(rampLength, count);
                for (int32_t t = 0; t < ramped; ++t)
                    o[size_t(t) * outputChannels] += (g0 + float(t) * delta) * in[size_t(t) * sourceChannels];
                for (int32_t t = ramped; t < count; ++t)
                    o[size_t(t) * outputChannels] += g1 * in[size_t(t) * sourceChannels];
            } else if (std::fabs(g0) > 0.001f) {
                for (int32_t t = 0; t < count; ++t)
                    o[size_t(t) * outputChannels] += g0 * in[size_t(t) * sourceChannels];
            }
        }
    }
}

void ConvertOutput(const ALCdevice_struct* device, void* out, size_t samples)
{
    switch (Mixer_FormatBytes(device->m_outputFormat)) {
    case 2: {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < samples; ++i) {
            // Summed sources can go beyond full scale, and converting a float outside the int16_t
            // range is undefined. A sample of 1.0 becomes 32767. The float output below is passed
            // on without a limit.
            const float v = std::min(std::max(g_MixBlock[i] * 32768.0f, -32768.0f), 32767.0f);
            o[i] = static_cast<int16_t>(v);
        }
        break;
    }
    case 4:
        std::memcpy(out, g_MixBlock, samples * sizeof(float));
        break;
    default:
        break;
    }
}

// Mixer_MixBlock asks this twice, once to size the scratch block and once to mix. The context lock
// held across both keeps the answers the same.
bool Selected(const ALsource* s, const ALCdevice_struct* device)
{
    return s->state == AL_PLAYING && s->current != nullptr && (s->listenerMask & device->m_listenerMask) != 0;
}

// Where in the block a source that was started after the last mix begins, in output frames.
int32_t DelayedStart(ALsource* s, const ALCdevice_struct* device, int32_t frames)
{
    // Cleared in every block, so that AdvanceSource shortens its move only for the block in which
    // the source started.
    s->framesAfterDelayedStart = 0;
    const int64_t lastMix = g_MixerLastMixTime.load(std::memory_order_relaxed);
    if (s->offset != 0 || lastMix < 1) return 0;
    // Times are in microseconds: a start 5000 after the last mix at 48000 Hz gives frame 240. In a
    // block of 480 frames the source is then silent for 240 and plays for 240.
    const int64_t d = (s->playTime - lastMix) * int64_t(device->m_frequency) / 1000000;
    if (d < 1 || d >= frames) return 0;
    s->framesAfterDelayedStart = frames - int32_t(d);
    return int32_t(d);
}

// Finds the gains for the end of the block, runs the kernel from the gains of the block before,
// and stores the new ones as the next starting point. The play position is left alone.
void MixSource(ALsource* s, const ALCcontext* c, const ALCdevice_struct* device, int32_t frames, int32_t pan)
{
    const int32_t start = DelayedStart(s, device, frames);
    const int32_t produce = frames - start;
    const bool first = s->firstBlock != 0;
    // A source's first block has no earlier gains to ramp from, so the present ones are stored as
    // the starting point and the ramp length becomes 0. It begins at full level instead of sliding
    // in from old values.
    if (first) {
        s->appliedGain = s->targetGain;
        SSourceParams now;
        Mixer_ComputeSourceParams(s, c, device, s->targetGain, &now, pan);
        std::memcpy(s->currentGains, now.gains, sizeof now.gains);
        s->currentPitchFactor = now.pitchFactor;
        s->firstBlock = 0;
    }
    SSourceParams next;
    Mixer_ComputeSourceParams(s, c, device, s->targetGain, &next, pan);
    const ALbuffer* b = s->current;
    const int32_t channels = Mixer_FormatChannels(b->format);
    const int32_t bytes = Mixer_FormatBytes(b->format);
    if (!HasKernel(channels, bytes)) {
        g_DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", channels,
                               bytes);
        return;
    }
    // Must be set before the kernel runs, because StepOf reads it. AdvanceSource reads it again
    // afterwards and so moves by the same step.
    s->kernelPitchFactor = next.pitchFactor;
    const int32_t outputs = device->m_outputChannelCount;
    // Without panning the block starts from its own end gains, so nothing ramps.
    const float* from = pan != 0 ? s->currentGains : next.gains;
    const int32_t ramp = first ? 0 : produce;
    float constant[2][9];
    bool audible = false;
    if (ConstantGains(device, channels, outputs, from, next.gains, ramp, constant, &audible)) {
        // Most blocks: straight into the mix block, or not at all while silent.
        float* base = g_MixBlock + size_t(start) * outputs;
        if (audible && outputs == 2)
            RunKernel(channels, bytes, SMixSink<2>{base, 2, constant}, produce, s, device);
        else if (audible)
            RunKernel(channels, bytes, SMixSink<0>{base, outputs, constant}, produce, s, device);
    } else {
        const int32_t produced =
            RunKernel(channels, bytes, SScratchSink{g_Scratch, channels}, produce, s, device);
        MixWithRamp(device, channels, g_Scratch, outputs, g_MixBlock, from, next.gains, ramp, start,
                    std::min(produced, produce));
    }
    // Stored even if the block was silent, so that a source becoming audible ramps up from its
    // true last level.
    std::memcpy(s->currentGains, next.gains, sizeof next.gains);
    s->currentPitchFactor = next.pitchFactor;
    s->appliedGain = s->targetGain;
}

// Moves one source on by k output frames of its current buffer.
void AdvanceSource(ALsource* s, const ALCdevice_struct* device, int32_t frames)
{
    ALbuffer* b = s->current;
    // A source that started inside the block has only sounded for the rest of it and moves by that
    // much.
    const uint32_t k = uint32_t(s->framesAfterDelayedStart > 0 ? s->framesAfterDelayedStart : frames);
    // 64 bits are needed: 1024 frames at the largest step already come to 2 to the power 34.
    const uint64_t u = uint64_t(s->fraction) + uint64_t(k) * StepOf(s, b, device);
    const uint64_t offset = uint64_t(s->offset) + (u >> kFractionBits);
    // Held at the 32-bit maximum, since a wrapped offset would look like one near the start of the
    // buffer.
    s->offset = offset > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(offset);
    s->fraction = uint32_t(u & kFractionMask);
    while (b != nullptr && s->offset >= b->frames) {
        if (s->looping) {
            const uint32_t span = b->frames - b->startFrame;
            s->offset = span != 0 ? b->startFrame + (s->offset - b->frames) % span : b->startFrame;
        } else if (s->queueHead != nullptr) {
            s->offset -= b->frames;
            b = b->queueNext;
            s->current = b;
            // Counts each buffer played to its end, the last one included. After that one current
            // is null and the source stops, which also ends the loop.
            s->buffersProcessed++;
            if (b == nullptr) {
                s->state = AL_STOPPED;
                s->offset = 0;
            }
        } else {
            s->state = AL_STOPPED;
            s->offset = 0;
            // Needed for an empty buffer, where an offset of 0 still counts as past the end and
            // the loop would never finish.
            break;
        }
    }
}

} // namespace

// Turns a direction, re ahead and im to the right, into a table position without trigonometry,
// using the share of im in the sum of both sizes. (1, 1) gives 64, (-1, 1) gives 192 and (1, -1)
// gives 448. A zero vector counts as straight ahead.
int32_t Mixer_LutPosition(float re, float im)
{
    const float s = std::fabs(re) + std::fabs(im);
    int32_t q = s > 0.0f ? static_cast<int32_t>(128.0f * std::fabs(im) / s + 0.5f) : 0;
    if (re < 0.0f) q = 256 - q;
    if (im < 0.0f) q = 512 - q;
    // A tiny negative im rounds to 512, one past the table, and must wrap to 0.
    return q % 512;
}

// The weight of source channel j on output channel k. A mono source has weight 1 everywhere, as
// its placing comes from the panning gains alone. A stereo source keeps left and right apart on
// side speakers and puts both at 0.707 on a centre speaker. Other channel counts get 0.
float Mixer_StereoMatrixGain(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                             int32_t j, int32_t k)
{
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2) return 0.0f;
    if (outputChannels == 1) return kSqrtHalf;
    const int32_t c = device->m_channelMap[k];
    const bool left = j == 0;
    if (c == (left ? kFrontLeft : kFrontRight)) return 1.0f;
    if (outputChannels >= 4 && c == (left ? kBackLeft : kBackRight)) return 1.0f;
    if (outputChannels >= 6 && c == kFrontCenter) return kSqrtHalf;
    if (outputChannels == 7 && c == kBackCenter) return kSqrtHalf;
    if (outputChannels == 8 && c == (left ? kSideLeft : kSideRight)) return 0.5f;
    return 0.0f;
}

void Mixer_ComputeSourceParams(const ALsource* s, const ALCcontext* c, const ALCdevice_struct* device,
                               float gain, SSourceParams* result, int32_t pan)
{
    SVec position, direction, velocity, listenerVelocity{0, 0, 0};
    // A relative source is already given in listener space, so the listener's own velocity stays
    // zero for it.
    if (s->relative) {
        position = Vec(s->position);
        direction = Vec(s->direction);
        velocity = Vec(s->velocity);
    } else {
        const SVec at = Normalised(Vec(c->listenerAt));
        const SVec up = Normalised(Vec(c->listenerUp));
        const SVec right = Normalised(Cross(at, up));
        const SVec lp = Vec(c->listenerPosition);
        const SVec d = {s->position[0] - lp.x, s->position[1] - lp.y, s->position[2] - lp.z};
        position = ToListener(d, right, up, at);
        direction = ToListener(Vec(s->direction), right, up, at);
        velocity = ToListener(Vec(s->velocity), right, up, at);
        listenerVelocity = ToListener(Vec(c->listenerVelocity), right, up, at);
    }
    const SVec toListener = Normalised({-position.x, -position.y, -position.z});
    direction = Normalised(direction);
    const float dist = std::sqrt(Dot(position, position));

    float g = ConeGain(s, toListener, direction) * DistanceGain(s, dist) * gain;
    // The minimum is applied last and wins if the two limits cross. The listener's gain comes
    // after both, so it can take the result outside them.
    g = std::min(g, s->maxGain);
    g = std::max(g, s->minGain);
    g *= c->listenerGain;

    std::fill(result->gains, result->gains + 9, 0.0f);
    const int32_t outputs = device->m_outputChannelCount;
    // Direct sources skip panning and Doppler, but distance, cone and gain limits have already
    // been applied to g.
    if (s->direct) {
        result->pitchFactor = 1.0f;
        std::fill(result->gains, result->gains + outputs, g);
        return;
    }
    result->pitchFactor = DopplerFactor(s, c, toListener, velocity, listenerVelocity);

    float x = position.x;
    float z = position.z;
    // Inside the reference distance the direction becomes shorter than 1, so w drops and the sound
    // spreads to all speakers instead of snapping from side to side. At distance 1 with a
    // reference of 4, level with the listener, w is 0.25. A source above or below also lowers w.
    const float p = std::max(dist, s->referenceDistance);
    if (p > 0.0f) {
        x /= p;
        z /= p;
    }
    const float* table = device->m_panning[Mixer_LutPosition(-z, x)];
    const float w = std::sqrt(x * x + z * z);
    // The even share that keeps the total power at 1: with four outputs each gets 0.5.
    const float ambient = 1.0f / std::sqrt(float(outputs));
    for (int32_t i = 0; i < outputs; ++i) {
        const int32_t id = device->m_channelMap[i];
        // The table is read by speaker id and the result stored by output channel. The
        // low-frequency channel takes the plain gain, having no entry in the panning.
        result->gains[i] = id != kLfe && pan != 0 ? (w * table[id] + ambient * (1.0f - w)) * g : g;
    }
}

void Mixer_InitPanning(ALCdevice_struct* device)
{
    const SLayout& layout = LayoutOf(device->m_outputFormat);
    device->m_outputChannelCount = layout.channels;
    std::fill(device->m_channelMap, device->m_channelMap + 9, 0);
    // Wider layouts leave the map at zero here, before ApplyChannelOrder is called.
    if (layout.channels <= 2) std::copy(layout.order, layout.order + layout.channels, device->m_channelMap);
    BuildPanningTable(device, layout);
    device->ApplyChannelOrder();
}

// Writes one id per output channel, so map needs room for up to 8 entries.
void Mixer_OutputOrder(int32_t format, int32_t* map)
{
    const SLayout& layout = LayoutOf(format);
    std::copy(layout.order, layout.order + layout.channels, map);
}

// Takes the context lock when there is a context, because the mixing thread may be using the
// blocks. A failed Grow is not reported: Mixer_MixBlock grows again and gives up on that block if
// it still cannot.
void Mixer_ReserveBlocks(int32_t frames, int32_t outputChannels)
{
    ALCcontext* c = alcGetCurrentContext();
    if (c != nullptr) c->lock->Lock();
    Grow(&g_MixBlock, &g_MixCapacity, size_t(frames) * outputChannels);
    Grow(&g_Scratch, &g_ScratchCapacity, size_t(frames) * 2);
    if (c != nullptr) c->lock->Unlock();
}

// Mixes one block but does not move the sources. Mixer_AdvanceSources has to follow with the same
// frame count, or the next block repeats this one. On each early return out is left untouched, so
// the caller decides what is heard then.
void Mixer_MixBlock(ALCdevice_struct* device, void* out, int32_t frames, int32_t pan) noexcept
{
    ALCcontext* c = alcGetCurrentContext();
    if (c == nullptr || frames <= 0) return;
    MutexLock hold(c->lock);
    int32_t widest = 1;
    for (const ALsource* s = c->activeHead; s != nullptr; s = s->next)
        if (Selected(s, device)) widest = std::max(widest, Mixer_FormatChannels(s->current->format));
    const int32_t outputs = device->m_outputChannelCount;
    const size_t samples = size_t(frames) * outputs;
    try {
        if (!Grow(&g_MixBlock, &g_MixCapacity, samples) ||
            !Grow(&g_Scratch, &g_ScratchCapacity, size_t(frames) * widest))
            return;
        std::fill(g_MixBlock, g_MixBlock + samples, 0.0f);
        for (ALsource* s = c->activeHead; s != nullptr; s = s->next)
            if (Selected(s, device)) MixSource(s, c, device, frames, pan);
    } catch (...) {
        return; // an allocation that failed on this thread: the block stays as it was
    }
    ConvertOutput(device, out, samples);
    // Stored after the sources are mixed, so DelayedStart has measured against the previous
    // block's time.
    g_MixerLastMixTime.store(Timing_GetTime(), std::memory_order_relaxed);
}

// Moves every playing source of the context, including those whose listener mask kept them out of
// this device's mix, so inaudible sources also keep time and come to their end.
void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames) noexcept
{
    ALCcontext* c = alcGetCurrentContext();
    if (c == nullptr) return;
    MutexLock hold(c->lock);
    for (ALsource* s = c->activeHead; s != nullptr; s = s->next)
        if (s->state == AL_PLAYING && s->current != nullptr) AdvanceSource(s, device, frames);
}
