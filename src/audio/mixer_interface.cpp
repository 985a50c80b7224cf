// mixer_interface.cpp: see mixer_interface.h. Sources and buffers are found by walking the
// context's lists from the head; the first id that matches wins. Deleted sources wait on
// the free list and are handed out again, with their id, before new ones are made.
#include "audio/mixer_interface.h"

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

std::atomic<int64_t> g_AudioTickTime{0};
std::atomic<int64_t> g_MixerLastMixTime{0};

namespace {

// The release store in alcMakeContextCurrent pairs with the acquire loads here, so a thread that
// sees the pointer also sees the fields alcCreateContext filled in before it, the lock among them.
std::atomic<ALCcontext*> g_CurrentContext{nullptr};
// Holds one value, not a queue: a later error replaces an unread earlier one. Relaxed order is
// enough because no other data is published through it.
std::atomic<uint32_t> g_MixerError{AL_NO_ERROR};

// The current context, locked for the scope; null (and nothing locked) without one.
class CContextScope
{
  public:
    // The pointer is loaded once and kept, so the destructor unlocks the very context that was
    // locked, even if another one is made current in between.
    CContextScope() : m_context(g_CurrentContext.load(std::memory_order_acquire))
    {
        if (m_context != nullptr) m_context->lock->Lock();
    }
    ~CContextScope()
    {
        if (m_context != nullptr) m_context->lock->Unlock();
    }
    // A copy would unlock the same mutex a second time when it went out of scope.
    CContextScope(const CContextScope&) = delete;
    CContextScope& operator=(const CContextScope&) = delete;
    ALCcontext* Get() const { return m_context; }

  private:
    ALCcontext* m_context;
};

// The caller holds the context lock, and the returned pointer is good only while it does. Deleted
// sources have left the active list, so their ids give null until alGenSources hands them out
// again.
ALsource* FindSource(const ALCcontext* c, uint32_t id)
{
    for (ALsource* s = c->activeHead; s != nullptr; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

ALbuffer* FindBuffer(const ALCcontext* c, uint32_t id)
{
    // Buffer ids start at 1, so 0 stands for no buffer. Passing it to alSourcei with AL_BUFFER is
    // how a source is detached from its buffer.
    if (id == 0) return nullptr;
    for (ALbuffer* b = c->bufferHead; b != nullptr; b = b->listNext)
        if (b->id == id) return b;
    return nullptr;
}

// A source's queue is let go of: its buffers may be queued elsewhere afterwards.
void ReleaseQueue(ALsource* s)
{
    ALbuffer* b = s->queueHead;
    while (b != nullptr) {
        // The link is read before the next line clears it; otherwise the walk would end after the
        // first buffer.
        ALbuffer* next = b->queueNext;
        b->queuePrev = b->queueNext = nullptr;
        b = next;
    }
    s->queueHead = s->queueTail = nullptr;
}

// Brings a new or a recycled source to its defaults. Fields not named below, such as offset,
// fraction, current, minGain and the list links, start at zero through the memset.
void ResetSource(ALsource* s, uint32_t id)
{
    // This must come before the memset, which wipes queueHead: the buffers would then keep their
    // queue links and BufferIsQueued would go on refusing them.
    ReleaseQueue(s);
    std::memset(s, 0, sizeof *s);
    // The id arrives by value, so a recycled source gets its own id back although the memset has
    // just cleared it.
    s->id = id;
    s->listenerMask = 1;
    s->state = AL_INITIAL;
    s->pitch = 1.0f;
    s->appliedGain = 1.0f;
    s->targetGain = 1.0f;
    s->maxGain = 1.0f;
    s->coneInnerAngle = 360.0f;
    s->coneOuterAngle = 360.0f;
    s->referenceDistance = 1.0f;
    // Read through alGetSourcei, this default does not fit an int and comes back as INT32_MAX.
    s->maxDistance = FLT_MAX;
    s->rolloffFactor = 1.0f;
    s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    s->dopplerFactor = 1.0f;
    s->sourceType = AL_UNDETERMINED;
    s->kernelPitchFactor = 1.0f;
    s->currentPitchFactor = 1.0f;
}

bool BufferIsQueued(const ALCcontext* c, const ALbuffer* b)
{
    // Either link proves membership, but a queue of one buffer leaves both null. That buffer can
    // be recognised only by being some source's queueHead, which the scan below looks for.
    if (b->queuePrev != nullptr || b->queueNext != nullptr) return true;
    for (const ALsource* s = c->activeHead; s != nullptr; s = s->next)
        if (s->queueHead == b) return true;
    return false;
}

// Each conditional picks the place that points at b: the neighbour's link, or the context's end
// pointer when there is no neighbour. Removing the only buffer therefore sets both bufferHead and
// bufferTail to null. The links inside b are left as they were, so b must be freed or relinked
// afterwards.
void UnlinkBuffer(ALCcontext* c, ALbuffer* b)
{
    (b->listPrev != nullptr ? b->listPrev->listNext : c->bufferHead) = b->listNext;
    (b->listNext != nullptr ? b->listNext->listPrev : c->bufferTail) = b->listPrev;
}

// Does not touch the context's list: alDeleteBuffers unlinks the buffer first, and
// alcDestroyContext drops the whole list.
void FreeBuffer(ALbuffer* b)
{
    // Data belongs to the caller unless alBufferOwnData marked it. The name is different: it is a
    // copy made by alBufferName, so it is released whatever the flag says.
    if (b->ownsData) MemoryManager::Free(const_cast<void*>(b->data));
    MemoryManager::Free(b->name);
    delete b;
}

// A frame offset from a non-negative real, saturating instead of overflowing.
uint32_t ToOffset(double frames)
{
    // Casting a double beyond the 32-bit range is undefined, so the limit is tested first;
    // 4294967295 is exact in a double. For example 100000 seconds at 48000 Hz is 4.8 billion
    // frames and becomes 0xFFFFFFFF.
    return frames >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frames);
}

// Truncation toward zero for the integer getters, saturating.
int32_t TruncateToInt(float v)
{
    // NaN is the one value unequal to itself. It has to be caught first, since it would fail both
    // limit tests below and reach the cast.
    if (!(v == v)) return 0;
    // As a float this literal rounds up to 2147483648, so whatever passes the test is at most
    // 2147483520 and casts without overflow. Inside the limits 2.9 gives 2 and -2.9 gives -2.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool InRange(float v, float lo, float hi)
{
    return v >= lo && v <= hi; // NaN fails both
}

float SecondsOffset(const ALsource* s)
{
    // An offset set before playback is kept in the source but reads as 0 until the source is
    // playing or paused.
    if (s->state != AL_PLAYING && s->state != AL_PAUSED) return 0.0f;
    // Guards the division: a freshly generated buffer has frequency 0, and alBufferData stores the
    // rate it is given without a check.
    if (s->current == nullptr || s->current->frequency <= 0) return 0.0f;
    // Whole frames only, without the fraction: offset 22050 in a 44100 Hz buffer reads as 0.5.
    return static_cast<float>(s->offset) / static_cast<float>(s->current->frequency);
}

float SampleOffset(const ALsource* s)
{
    // A float holds whole numbers exactly up to 16777216, so larger offsets come back rounded.
    return s->state == AL_PLAYING || s->state == AL_PAUSED ? static_cast<float>(s->offset) : 0.0f;
}

// The float-valued properties both getters read; false when the parameter is not one.
bool ReadFloatProperty(const ALsource* s, int32_t parameter, float* out, bool forInteger)
{
    // The parameters in this first switch answer both getters; alGetSourcei truncates what it
    // receives.
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
        *out = s->coneInnerAngle;
        return true;
    case AL_CONE_OUTER_ANGLE:
        *out = s->coneOuterAngle;
        return true;
    case AL_REFERENCE_DISTANCE:
        *out = s->referenceDistance;
        return true;
    case AL_ROLLOFF_FACTOR:
        *out = s->rolloffFactor;
        return true;
    case AL_MAX_DISTANCE:
        *out = s->maxDistance;
        return true;
    case AL_DOPPLER_FACTOR:
        *out = s->dopplerFactor;
        return true;
    case AL_SEC_OFFSET:
        *out = SecondsOffset(s);
        return true;
    case AL_SAMPLE_OFFSET:
        *out = SampleOffset(s);
        return true;
    case AL_BYTE_OFFSET:
        *out = 0.0f;
        return true;
    default:
        break;
    }
    // The parameters below exist only for alGetSourcef. Asked for as integers they are refused
    // here, match nothing in alGetSourcei's own switch either, and end as AL_INVALID_ENUM.
    if (forInteger) return false;
    switch (parameter) {
    case AL_PITCH:
        *out = s->pitch;
        return true;
    // Reading AL_GAIN gives the applied gain, while alSourcef writes targetGain, so a value just
    // set is not what is read back until the applied gain has been updated.
    case AL_GAIN:
        *out = s->appliedGain;
        return true;
    case AL_MIN_GAIN:
        *out = s->minGain;
        return true;
    case AL_MAX_GAIN:
        *out = s->maxGain;
        return true;
    case AL_CONE_OUTER_GAIN:
        *out = s->coneOuterGain;
        return true;
    default:
        return false;
    }
}

} // namespace

// Counts one sample of one channel. A frame is this times Mixer_FormatChannels, so 16-bit stereo
// takes 2 * 2 = 4 bytes.
int32_t Mixer_FormatBytes(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_QUAD8_LOKI:
        return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_QUAD16_LOKI:
        return 2;
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32:
    case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 8;
    default:
        return 0;
    }
}

// Lists the same formats as Mixer_FormatBytes. A format added to only one of the two switches
// would have a frame size of 0.
int32_t Mixer_FormatChannels(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
        return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
        return 4;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

// Takes no lock, so it can be called with or without a current context and from inside a locked
// function.
void Mixer_SetError(int32_t error)
{
    g_MixerError.store(static_cast<uint32_t>(error), std::memory_order_relaxed);
    if (ALCcontext* c = g_CurrentContext.load(std::memory_order_acquire))
        c->error = static_cast<uint32_t>(error);
}

// ---- contexts and devices ----

ALCdevice_struct* alcOpenDevice(const char* name)
{
    ALCdevice_struct* device = new ALCdevice_sdl();
    device->OpenOutput("null");
    // The steps report failure through the mixer-wide error. alGetError also clears it, so each
    // check starts the next step with a clean value, and a failure skips all the steps after it.
    bool ok = alGetError() == AL_NO_ERROR;
    if (ok) {
        Mixer_InitPanning(device);
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->PrepareOutput();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->StartOutput();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) return device;
    // A device that failed at any step is thrown away, and the dummy goes through the same
    // sequence from the start. Its steps are not checked, so the caller gets a device either way.
    delete device;
    g_OutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    device = new ALCdevice_null();
    device->OpenOutput("null");
    Mixer_InitPanning(device);
    device->PrepareOutput();
    device->StartOutput();
    return device;
}

bool alcCloseDevice(ALCdevice_struct* device)
{
    if (device == nullptr) return true;
    // Output is stopped before it is closed and the object deleted, undoing alcOpenDevice in
    // reverse. Closing null counts as success.
    device->StopOutput();
    device->CloseOutput();
    delete device;
    return true;
}

ALCcontext* alcCreateContext(ALCdevice_struct* device)
{
    // The braces zero every field, so only defaults other than zero need setting. The listener
    // starts at the origin, facing down the negative z axis with y up.
    auto* c = new ALCcontext{};
    c->error = AL_NO_ERROR;
    c->distanceModel = AL_NONE;
    c->listenerUp[1] = 1.0f;
    c->listenerAt[2] = -1.0f;
    c->listenerGain = 1.0f;
    c->dopplerFactor = 1.0f;
    c->dopplerVelocity = 1.0f;
    c->speedOfSound = 343.3f;
    c->playListenerMask = 1;
    c->lock = new Mutex("ALC");
    // Both counters start at 1 to keep 0 free as the id of nothing.
    c->nextSourceId = 1;
    c->nextBufferId = 1;
    // The context only refers to the device: alcDestroyContext leaves it alone, and alcCloseDevice
    // is what deletes it.
    c->device = device;
    return c;
}

bool alcMakeContextCurrent(ALCcontext* context)
{
    // Only the pointer changes; the former context keeps its sources and buffers and must still be
    // destroyed by its owner. With null, the functions that open a CContextScope find no context
    // and return without effect.
    g_CurrentContext.store(context, std::memory_order_release);
    return true;
}

ALCcontext* alcGetCurrentContext()
{
    return g_CurrentContext.load(std::memory_order_acquire);
}

ALCdevice_struct* alcGetContextsDevice(ALCcontext* context)
{
    return context != nullptr ? context->device : nullptr;
}

void alcDestroyContext(ALCcontext* context)
{
    if (context == nullptr) return;
    // Withdrawn before anything is deleted, so scopes opened from here on find no context.
    if (g_CurrentContext.load() == context) g_CurrentContext.store(nullptr);
    // Nothing can reach what is left once the context is gone, so it goes with it.
    for (ALsource* s = context->activeHead; s != nullptr;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    // Deleted sources were only moved to this list, so their memory has to be released separately
    // from the active ones.
    for (ALsource* s = context->freeHead; s != nullptr;) {
        ALsource* next = s->next;
        delete s;
        s = next;
    }
    for (ALbuffer* b = context->bufferHead; b != nullptr;) {
        ALbuffer* next = b->listNext;
        FreeBuffer(b);
        b = next;
    }
    // The lock is destroyed without being taken, so no other thread may still be inside a scope on
    // this context when the function is called.
    delete context->lock;
    delete context;
}

int32_t alcGetError(ALCdevice_struct* device)
{
    // This is the device's own error field, separate from the one alGetError reads, and reading it
    // does not clear it.
    return device != nullptr ? static_cast<int32_t>(device->m_error) : 0;
}

const char* alcGetString(ALCdevice_struct* device, int32_t parameter)
{
    switch (parameter) {
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        // Without a device the question is which capture devices exist, so the list is built anew
        // for the answer.
        if (device == nullptr) return CaptureList_Rebuild();
        g_DebugConsole->Output(
            "KVOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    case ALC_DEVICE_SPECIFIER:
        return device != nullptr ? "KVOpenAL Device" : nullptr;
    default:
        g_DebugConsole->Output("KVOpenAl alcGetString currently does not support parameter %d\n", parameter);
        return nullptr;
    }
}

void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out)
{
    if (parameter != ALC_CAPTURE_SAMPLES) {
        g_DebugConsole->Output("KVOpenAl alcGetIntegerv currently does not support parameter %d\n",
                               parameter);
        return;
    }
    // Writes one integer, and only when there is room for it; otherwise the output keeps its
    // former value.
    if (device != nullptr && out != nullptr && size > 0) *out = device->InputAvailable();
}

ALCdevice_struct* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format,
                                       int32_t bufferSize)
{
    const int32_t position = CaptureList_Find(name);
    if (position < 0) {
        g_DebugConsole->Output("could not find device %s\n", name != nullptr ? name : "");
        return nullptr;
    }
    auto* device = new ALCdevice_capture_sdl();
    device->m_name = name;
    device->OpenInput(16000, 32000);
    // Opening succeeded only if both the stream and the ring exist. With either one missing the
    // half-built device is deleted and the caller gets null.
    if (device->m_stream == nullptr || device->m_ring == nullptr) {
        delete device;
        return nullptr;
    }
    return device;
}

void alcCaptureStart(ALCdevice_struct* device)
{
    if (device != nullptr) device->StartInput();
}

void alcCaptureStop(ALCdevice_struct* device)
{
    if (device != nullptr) device->StopInput();
}

int32_t alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t samples)
{
    return device != nullptr ? device->ReadInput(out, samples) : 0;
}

bool alcCaptureCloseDevice(ALCdevice_struct* device)
{
    if (device == nullptr) return true;
    // Capture is stopped first, so callers may close a device that is still recording.
    device->StopInput();
    device->CloseInput();
    delete device;
    return true;
}

// ---- buffers ----

void alGenBuffers(int32_t n, uint32_t* ids)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // The braces leave the new buffer with no data and 0 frames until alBufferData fills it
        // in.
        auto* b = new ALbuffer{};
        b->id = c->nextBufferId++;
        // The new buffer is linked to the old tail from both sides before bufferTail moves on;
        // moving it first would link the buffer to itself.
        b->listPrev = c->bufferTail;
        (c->bufferTail != nullptr ? c->bufferTail->listNext : c->bufferHead) = b;
        c->bufferTail = b;
        ids[i] = b->id;
    }
}

void alDeleteBuffers(int32_t n, const uint32_t* ids)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = FindBuffer(c, ids[i]);
        // Unknown ids and 0 are passed over without an error. An id given twice is deleted once,
        // as the second search no longer finds it.
        if (b == nullptr) continue;
        UnlinkBuffer(c, b);
        FreeBuffer(b);
    }
}

bool alIsBuffer(uint32_t id)
{
    CContextScope scope;
    return scope.Get() != nullptr && FindBuffer(scope.Get(), id) != nullptr;
}

void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    // The format is checked before the frame size is worked out. Every format let through has a
    // frame size above 0, so the remainder and the division further down cannot divide by zero.
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    const int32_t frameSize = Mixer_FormatBytes(format) * Mixer_FormatChannels(format);
    ALbuffer* b = FindBuffer(c, id);
    // The size must be a positive whole number of frames. With 16-bit stereo, at 4 bytes a frame,
    // 4000 bytes make 1000 frames, while 10 bytes leave 2 over and are refused. A refused call
    // leaves the buffer as it was.
    if (b == nullptr || size <= 0 || size % frameSize != 0) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    // Only the pointer is kept, so the caller's memory must stay valid for as long as the buffer
    // may be played.
    b->data = data;
    b->size = static_cast<uint32_t>(size);
    b->format = format;
    b->frequency = frequency;
    b->frameSize = static_cast<uint32_t>(frameSize);
    b->startFrame = 0;
    b->frames = b->size / b->frameSize;
}

void alBufferOwnData(uint32_t id)
{
    CContextScope scope;
    if (scope.Get() == nullptr) return;
    // From here on FreeBuffer passes the data to MemoryManager::Free, so the memory must have come
    // from that allocator.
    if (ALbuffer* b = FindBuffer(scope.Get(), id)) b->ownsData = true;
}

void alBufferName(uint32_t id, const char* name)
{
    CContextScope scope;
    if (scope.Get() == nullptr) return;
    ALbuffer* b = FindBuffer(scope.Get(), id);
    if (b == nullptr) return;
    // The buffer holds its own copy of the name, so the previous copy is released before it is
    // replaced. A null name just clears it.
    MemoryManager::Free(b->name);
    b->name = name != nullptr ? MemoryManager_Strdup(name) : nullptr;
}

void alGetBufferi(uint32_t id, int32_t parameter, int32_t* out)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    if (out == nullptr) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    const ALbuffer* b = FindBuffer(c, id);
    if (b == nullptr) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    switch (parameter) {
    case AL_FREQUENCY:
        *out = b->frequency;
        break;
    case AL_BITS:
        *out = Mixer_FormatBytes(b->format) * 8;
        break;
    case AL_CHANNELS:
        *out = Mixer_FormatChannels(b->format);
        break;
    case AL_SIZE:
        *out = static_cast<int32_t>(b->size);
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        break;
    }
}

// ---- sources ----

void alGenSources(int32_t n, uint32_t* ids)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s = c->freeHead;
        if (s != nullptr) {
            // The free list must move on before ResetSource runs, because the reset clears s->next
            // and the rest of the list would be lost.
            c->freeHead = s->next;
            ResetSource(s, s->id);
        } else {
            s = new ALsource{};
            // The id counter advances only when no deleted source is waiting to be reused.
            ResetSource(s, c->nextSourceId++);
        }
        // Linking comes after the reset, which would otherwise wipe the links again.
        s->prev = c->activeTail;
        s->next = nullptr;
        (c->activeTail != nullptr ? c->activeTail->next : c->activeHead) = s;
        c->activeTail = s;
        ids[i] = s->id;
    }
}

void alDeleteSources(int32_t n, const uint32_t* ids)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALsource* s = FindSource(c, ids[i]);
        if (s == nullptr) continue;
        (s->prev != nullptr ? s->prev->next : c->activeHead) = s->next;
        (s->next != nullptr ? s->next->prev : c->activeTail) = s->prev;
        // The object is kept for reuse. The next field now serves the free list, so it may be
        // overwritten only after the neighbours have been joined above.
        s->prev = nullptr;
        s->next = c->freeHead;
        c->freeHead = s;
    }
}

void alSourcePlay(uint32_t id)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    ALsource* s = FindSource(c, id);
    if (s == nullptr) return;
    // The offset and fraction are not touched here, so a paused source carries on from where it
    // stood.
    s->state = AL_PLAYING;
    // The mask is copied at this moment: alSetPlayListenerMask has to be called before the play it
    // is meant for, and a mask set on the source earlier through alSourceListenerMask is replaced.
    s->listenerMask = c->playListenerMask;
    s->playTime = g_AudioTickTime.load(std::memory_order_relaxed);
    s->firstBlock = 1;
    s->framesAfterDelayedStart = 0;
}

void alSourcePause(uint32_t id)
{
    CContextScope scope;
    if (scope.Get() == nullptr) return;
    if (ALsource* s = FindSource(scope.Get(), id)) s->state = AL_PAUSED;
}

void alSourceStop(uint32_t id)
{
    CContextScope scope;
    if (scope.Get() == nullptr) return;
    if (ALsource* s = FindSource(scope.Get(), id)) {
        // Counting the whole queue as processed lets alSourceUnqueueBuffers take back all of it.
        // With 4 buffers queued and 1 processed, all 4 can be removed after a stop.
        s->buffersProcessed = s->buffersQueued;
        s->state = AL_STOPPED;
    }
}

void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* buffers)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    ALsource* s = FindSource(c, id);
    if (s == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = FindBuffer(c, buffers[i]);
        // A buffer already in a queue would tie two queues together.
        if (b == nullptr || BufferIsQueued(c, b)) continue;
        // The old tail is needed for the links on both sides, so queueTail moves only after they
        // are set. The first buffer of a queue gets a null queuePrev.
        b->queuePrev = s->queueTail;
        b->queueNext = nullptr;
        (s->queueTail != nullptr ? s->queueTail->queueNext : s->queueHead) = b;
        s->queueTail = b;
        s->buffersQueued++;
    }
    // A source that already has a current buffer keeps it; the queue head is taken only when there
    // is none.
    if (s->current == nullptr) s->current = s->queueHead;
}

void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* buffers)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    ALsource* s = FindSource(c, id);
    if (s == nullptr) return;
    // All or nothing: the test comes before any change. With 3 buffers queued and 2 processed,
    // asking for 3 sets the error and removes none, while asking for 2 leaves 1 queued and 0
    // processed.
    if (n > s->buffersProcessed) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        ALbuffer* b = s->queueHead;
        if (b == nullptr) {
            // No buffer has id 0, so the caller can tell the empty places from real buffers.
            buffers[i] = 0;
            continue;
        }
        s->queueHead = b->queueNext;
        (s->queueHead != nullptr ? s->queueHead->queuePrev : s->queueTail) = nullptr;
        // The queue head has no queuePrev, so once this link is cleared too BufferIsQueued treats
        // the buffer as free to be queued again.
        b->queueNext = nullptr;
        // The source must not hold on to a buffer that its caller may now refill or delete. The
        // next alSourceQueueBuffers picks a new current buffer from the queue head.
        if (s->current == b) s->current = nullptr;
        buffers[i] = b->id;
    }
    s->buffersQueued -= n;
    s->buffersProcessed -= n;
}

void alSourcef(uint32_t id, int32_t parameter, float value)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    ALsource* s = FindSource(c, id);
    if (s == nullptr) return;
    // Each case tests the value and stores it only if it passes, so a refused value leaves the
    // property unchanged. NaN fails every one of these comparisons and ends as AL_INVALID_VALUE.
    bool accepted = false;
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if ((accepted = InRange(value, 0.0f, 360.0f)))
            (parameter == AL_CONE_INNER_ANGLE ? s->coneInnerAngle : s->coneOuterAngle) = value;
        break;
    case AL_PITCH:
        // Zero is accepted but stored as 0.001, so a pitch set here is never zero.
        if ((accepted = value >= 0.0f)) s->pitch = std::max(value, 0.001f);
        break;
    case AL_GAIN:
        // There is no upper limit, unlike for the minimum and maximum gain, which must lie between
        // 0 and 1.
        if ((accepted = value >= 0.0f)) s->targetGain = value;
        break;
    case AL_MIN_GAIN:
        if ((accepted = InRange(value, 0.0f, 1.0f))) s->minGain = value;
        break;
    case AL_MAX_GAIN:
        if ((accepted = InRange(value, 0.0f, 1.0f))) s->maxGain = value;
        break;
    case AL_CONE_OUTER_GAIN:
        if ((accepted = InRange(value, 0.0f, 1.0f))) s->coneOuterGain = value;
        break;
    case AL_REFERENCE_DISTANCE:
        if ((accepted = value >= 0.0f)) s->referenceDistance = value;
        break;
    case AL_ROLLOFF_FACTOR:
        if ((accepted = value >= 0.0f)) s->rolloffFactor = value;
        break;
    case AL_MAX_DISTANCE:
        if ((accepted = value >= 0.0f)) s->maxDistance = value;
        break;
    case AL_DOPPLER_FACTOR:
        if ((accepted = InRange(value, 0.0f, 1.0f))) s->dopplerFactor = value;
        break;
    case AL_SEC_OFFSET:
        // Seconds become frames through the current buffer's rate: 0.5 at 44100 Hz is frame 22050.
        // Without a current buffer a valid value raises no error and changes nothing.
        if ((accepted = value >= 0.0f) && s->current != nullptr)
            s->offset = ToOffset(double(s->current->frequency) * value);
        break;
    case AL_SAMPLE_OFFSET:
        if ((accepted = value >= 0.0f)) s->offset = ToOffset(value);
        break;
    case AL_BYTE_OFFSET:
        accepted = value >= 0.0f;
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!accepted) Mixer_SetError(AL_INVALID_VALUE);
}

void alSourcei(uint32_t id, int32_t parameter, int32_t value)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    ALsource* s = FindSource(c, id);
    if (s == nullptr) return;
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        if (value != 0 && value != 1) {
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
        return;
    case AL_BUFFER: {
        // The buffer can be changed only while the source is initial or stopped; a playing or
        // paused one refuses.
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
            Mixer_SetError(AL_INVALID_VALUE);
            return;
        }
        // Both 0 and an unknown id give null here and detach the current buffer. The queue links
        // are not changed in either case.
        ALbuffer* b = FindBuffer(c, static_cast<uint32_t>(value));
        if (b != nullptr) {
            s->current = b;
            s->offset = b->startFrame;
        } else {
            s->current = nullptr;
            s->buffersProcessed = 0;
            s->offset = 0;
        }
        return;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        return;
    case AL_SOURCE_DIRECT:
        s->direct = value != 0 ? 1 : 0;
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alSource3f(uint32_t id, int32_t parameter, float x, float y, float z)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    float* target = nullptr;
    ALsource* s = FindSource(c, id);
    // The parameter is checked even when the source was not found, so a bad parameter is always
    // reported, while an unknown id with a good parameter is ignored silently.
    switch (parameter) {
    case AL_POSITION:
        if (s != nullptr) target = s->position;
        break;
    case AL_DIRECTION:
        if (s != nullptr) target = s->direction;
        break;
    case AL_VELOCITY:
        if (s != nullptr) target = s->velocity;
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    if (target == nullptr) return;
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alGetSourcef(uint32_t id, int32_t parameter, float* out)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    if (out == nullptr) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    const ALsource* s = FindSource(c, id);
    // The getters report an unknown id, whereas the source setters return without an error.
    if (s == nullptr) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    if (!ReadFloatProperty(s, parameter, out, false)) Mixer_SetError(AL_INVALID_ENUM);
}

void alGetSourcei(uint32_t id, int32_t parameter, int32_t* out)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    if (out == nullptr) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    const ALsource* s = FindSource(c, id);
    if (s == nullptr) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    float value = 0.0f;
    // Real-valued properties are tried first and truncated, so an offset of 0.75 seconds reads as
    // 0. What the helper refuses goes on to the integer properties below.
    if (ReadFloatProperty(s, parameter, &value, true)) {
        *out = TruncateToInt(value);
        return;
    }
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
        *out = s->relative;
        break;
    case AL_LOOPING:
        *out = s->looping;
        break;
    case AL_BUFFER:
        *out = s->current != nullptr ? 1 : 0;
        break;
    case AL_SOURCE_STATE:
        *out = s->state;
        break;
    case AL_BUFFERS_QUEUED:
        *out = s->buffersQueued;
        break;
    case AL_BUFFERS_PROCESSED:
        *out = s->buffersProcessed;
        break;
    case AL_SOURCE_TYPE:
        *out = s->sourceType;
        break;
    case AL_DISTANCE_MODEL:
        *out = s->distanceModel;
        break;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        break;
    }
}

void alSourceListenerMask(uint32_t id, uint32_t mask)
{
    CContextScope scope;
    if (scope.Get() == nullptr) return;
    // Holds only until the next alSourcePlay, which overwrites it with the context's mask.
    if (ALsource* s = FindSource(scope.Get(), id)) s->listenerMask = mask;
}

void alSetPlayListenerMask(uint32_t mask)
{
    CContextScope scope;
    if (scope.Get() != nullptr) scope.Get()->playListenerMask = mask;
}

void alDistanceModel(int32_t model)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    // The range test relies on the models having consecutive values from 0xD001 to 0xD008; a model
    // added outside that run would be refused.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_FADE))
        c->distanceModel = model;
    else
        Mixer_SetError(AL_INVALID_VALUE);
}

int32_t alGetError()
{
    // Reading and clearing are one atomic step, so an error set by another thread at the same
    // moment is either returned now or kept for the next call. The copy in the context is not
    // cleared.
    return static_cast<int32_t>(g_MixerError.exchange(AL_NO_ERROR, std::memory_order_relaxed));
}

// ---- the listener ----

void alListener3f(int32_t parameter, float x, float y, float z)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    float* target = parameter == AL_POSITION   ? c->listenerPosition
                    : parameter == AL_VELOCITY ? c->listenerVelocity
                                               : nullptr;
    if (target == nullptr) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(int32_t parameter, float value)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    if (parameter != AL_GAIN) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    // There is no upper limit, and NaN fails the comparison and is refused like a negative gain.
    if (value >= 0.0f)
        c->listenerGain = value;
    else
        Mixer_SetError(AL_INVALID_VALUE);
}

void alListenerfv(int32_t parameter, const float* values)
{
    CContextScope scope;
    ALCcontext* c = scope.Get();
    if (c == nullptr) return;
    switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY:
        // The called function locks the context a second time on this thread, which works only
        // because the lock is recursive.
        alListener3f(parameter, values[0], values[1], values[2]);
        return;
    case AL_GAIN:
        alListenerf(parameter, values[0]);
        return;
    case AL_ORIENTATION:
        // Orientation takes six floats, the facing direction first and the up vector after it.
        // They are stored as given, without being normalised.
        std::memcpy(c->listenerAt, values, 3 * sizeof(float));
        std::memcpy(c->listenerUp, values + 3, 3 * sizeof(float));
        return;
    default:
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
}
