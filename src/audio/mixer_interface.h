// mixer_interface.h: the software mixer's programming interface, in the shape and with the
// enum values of OpenAL 1.1: one output device, one current context, sources that play
// buffers of PCM samples, a listener, and capture devices.
// Invariant: every al function except alGetError holds the current context's lock ("ALC",
// recursive) for its whole run, and so do the device thread's Mixer_MixBlock and
// Mixer_AdvanceSources; a block never sees half of a change. Errors surface only through
// alGetError, which reads and clears one mixer-wide value shared by every thread.
#pragma once

#include <atomic>
#include <cstdint>

class Mutex;
class ALCdevice_struct;

// Errors; no call produces another code.
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;

// Source states.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;

// Source and listener properties.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_UNDETERMINED = 0x1030;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_SOURCE_DIRECT = 0xE000; // neither panned nor doppler-shifted

// Distance models.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_FADE = 0xD007;
constexpr int32_t AL_EXPONENT_DISTANCE_FADE = 0xD008;

// Buffer properties.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;

// Device queries.
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;

// Sample formats: 8-bit unsigned around 128, 16-bit signed, 32-bit float (the multichannel
// 32 formats too), 64-bit float; interleaved. Buffers take only mono and stereo formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// Bytes per sample and channels of a format; 0 and 0 for a value not in the table.
int32_t Mixer_FormatBytes(int32_t format);
int32_t Mixer_FormatChannels(int32_t format);

struct ALbuffer
{
    uint32_t id;
    ALbuffer* listPrev;
    ALbuffer* listNext;
    ALbuffer* queuePrev; // in the queue of the source that queued it; at most one queue
    ALbuffer* queueNext;
    const void* data; // the caller's memory, never copied
    uint32_t size;    // bytes
    int32_t format;
    int32_t frequency;
    uint32_t frameSize;
    uint32_t startFrame; // where a loop restarts and AL_BUFFER places a source; always 0
    uint32_t frames;
    bool ownsData; // alBufferOwnData: the data is freed with the buffer
    char* name;    // alBufferName
};

struct ALsource
{
    uint32_t id;
    ALsource* prev; // active list
    ALsource* next; // active list, or the free list while deleted
    ALbuffer* queueHead;
    ALbuffer* queueTail;
    int32_t buffersQueued;
    int32_t buffersProcessed;
    uint32_t listenerMask;
    int32_t state;
    uint8_t firstBlock; // the next block starts at its gains without a ramp
    uint8_t direct;
    float currentGains[9]; // per output channel, at the end of the last block
    float currentPitchFactor;
    int64_t playTime; // microseconds: the audio tick time at the last alSourcePlay
    int32_t framesAfterDelayedStart;
    float pitch;
    float appliedGain; // what the last block used
    float targetGain;  // AL_GAIN as set
    float coneOuterGain;
    float minGain, maxGain;
    float coneInnerAngle, coneOuterAngle; // degrees
    float referenceDistance, maxDistance, rolloffFactor;
    float position[3], velocity[3], direction[3];
    uint8_t relative;
    uint8_t looping;
    int32_t distanceModel;
    uint32_t offset;   // frame in the current buffer
    uint32_t fraction; // 1/16384 frame
    float dopplerFactor;
    ALbuffer* current;
    int32_t sourceType;
    float kernelPitchFactor; // the pitch factor of the block being mixed
};

struct ALCcontext
{
    uint32_t error;
    int32_t distanceModel; // recorded only: mixing uses each source's model
    float listenerPosition[3];
    float listenerVelocity[3];
    float listenerUp[3];
    float listenerAt[3];
    float listenerGain;
    float dopplerFactor, dopplerVelocity, speedOfSound;
    uint32_t playListenerMask; // given to the source of the next alSourcePlay
    Mutex* lock;               // "ALC"
    ALsource* activeHead;
    ALsource* activeTail;
    ALsource* freeHead; // deleted sources, most recent first
    uint32_t nextSourceId;
    ALbuffer* bufferHead;
    ALbuffer* bufferTail;
    uint32_t nextBufferId;
    ALCdevice_struct* device;
};

// The audio tick time (written once a frame by the audio core, read by alSourcePlay) and
// the time of the last mixed block (written by the mixer; by the audio core only while 0).
extern std::atomic<int64_t> g_AudioTickTime;
extern std::atomic<int64_t> g_MixerLastMixTime;

// Sets the mixer-wide error and the current context's error.
void Mixer_SetError(int32_t error);

// Context and device functions.
ALCdevice_struct* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice_struct* device);
ALCcontext* alcCreateContext(ALCdevice_struct* device);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice_struct* alcGetContextsDevice(ALCcontext* context);
void alcDestroyContext(ALCcontext* context);
int32_t alcGetError(ALCdevice_struct* device);
const char* alcGetString(ALCdevice_struct* device, int32_t parameter);
void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out);
ALCdevice_struct* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format,
                                       int32_t bufferSize);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
int32_t alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t samples);
bool alcCaptureCloseDevice(ALCdevice_struct* device);

// Buffers.
void alGenBuffers(int32_t n, uint32_t* ids);
void alDeleteBuffers(int32_t n, const uint32_t* ids);
bool alIsBuffer(uint32_t id);
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferOwnData(uint32_t id);
void alBufferName(uint32_t id, const char* name);
void alGetBufferi(uint32_t id, int32_t parameter, int32_t* out);

// Sources.
void alGenSources(int32_t n, uint32_t* ids);
void alDeleteSources(int32_t n, const uint32_t* ids);
void alSourcePlay(uint32_t id);
void alSourcePause(uint32_t id);
void alSourceStop(uint32_t id);
void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* buffers);
void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* buffers);
void alSourcef(uint32_t id, int32_t parameter, float value);
void alSourcei(uint32_t id, int32_t parameter, int32_t value);
void alSource3f(uint32_t id, int32_t parameter, float x, float y, float z);
void alGetSourcef(uint32_t id, int32_t parameter, float* out);
void alGetSourcei(uint32_t id, int32_t parameter, int32_t* out);
void alSourceListenerMask(uint32_t id, uint32_t mask);
void alSetPlayListenerMask(uint32_t mask);
void alDistanceModel(int32_t model);
int32_t alGetError();

// The listener.
void alListener3f(int32_t parameter, float x, float y, float z);
void alListenerf(int32_t parameter, float value);
void alListenerfv(int32_t parameter, const float* values);
