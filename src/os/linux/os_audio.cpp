// os_audio.cpp: sound devices through SDL's audio subsystem. Every open stream holds one
// reference on the subsystem (SDL counts them), so it starts with the first stream and
// stops with the last. SDL converts sample types for us; rate and channel count may follow
// the device, and a channel count the mixer has no layout for is refused in favour of
// SDL's own conversion.
#include "os/os_audio.h"

#include <SDL.h>

#include <cstring>

// Opens one shared output stream and independent capture streams, and adapts SDL's byte-counted
// callbacks to callers that count in frames. OpenDevice settles the format, the opener stores what
// the callback will read, and only then may the device be unpaused. SDL runs the callbacks on its
// audio thread, so that stored state must stay in place until SDL_CloseAudioDevice has returned.
struct SOsCapture
{
    SDL_AudioDeviceID device;
    AudioPushFn push;
    void* user;
    int channels;
};

namespace {

// What PullOutput reads on the audio thread. A device of 0 means that no output is open, and the
// other functions test it for that.
struct SOutputState
{
    SDL_AudioDeviceID device = 0;
    AudioPullFn pull = nullptr;
    void* user = nullptr;
    int frameBytes = 0;
};

SOutputState g_output;

bool AudioSubsystemUp()
{
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void AudioSubsystemDown()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL PullOutput(void* user, Uint8* stream, int len)
{
    // SDL counts in bytes, the puller in frames: 4096 bytes of stereo float at 8 bytes a frame ask
    // for 512 frames.
    const SOutputState* s = static_cast<const SOutputState*>(user);
    s->pull(stream, len / s->frameBytes, s->user);
}

void SDLCALL PushCapture(void* user, Uint8* stream, int len)
{
    const SOsCapture* c = static_cast<const SOsCapture*>(user);
    const int frames = len / int(sizeof(float) * c->channels);
    c->push(reinterpret_cast<const float*>(stream), frames, c->channels, c->user);
}

bool HasMixerLayout(int channels)
{
    // Counts of 3 and 5 fail here, as does anything above 8.
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

SDL_AudioDeviceID OpenDevice(const char* name, bool capture, const SDL_AudioSpec& want, SDL_AudioSpec* have)
{
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, have, changes);
    // Capture takes any channel count, since PushCapture hands the count on with the samples. Only
    // output has to match a mixer layout.
    if (id == 0 || capture || HasMixerLayout(have->channels)) return id;
    SDL_CloseAudioDevice(id);
    // Without the channel change allowed, SDL keeps the requested count and converts to the device
    // itself. This second open can fail too and then returns 0.
    return SDL_OpenAudioDevice(name, 0, &want, have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

} // namespace

bool OsAudio_OpenOutput(const SAudioFormat& want, AudioPullFn pull, void* user, SAudioFormat* got)
{
    // The device test comes first, so a refused second open takes no subsystem reference that
    // would need giving back.
    if (g_output.device != 0 || !AudioSubsystemUp()) return false;
    SDL_AudioSpec spec{};
    spec.freq = want.rate;
    spec.format = want.isFloat ? AUDIO_F32SYS : AUDIO_S16SYS;
    spec.channels = static_cast<Uint8>(want.channels);
    spec.samples = static_cast<Uint16>(want.frames);
    spec.callback = PullOutput;
    spec.userdata = &g_output;
    g_output.pull = pull;
    g_output.user = user;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = OpenDevice(nullptr, false, spec, &have);
    if (id == 0) {
        AudioSubsystemDown();
        return false;
    }
    g_output.device = id;
    // Set after the open because it depends on the channel count obtained. That is early enough:
    // SDL opens devices paused, and PullOutput, which divides by this, runs only after
    // OsAudio_StartOutput.
    g_output.frameBytes = (want.isFloat ? 4 : 2) * have.channels;
    got->rate = have.freq;
    got->channels = have.channels;
    got->frames = have.samples;
    got->isFloat = want.isFloat;
    return true;
}

void OsAudio_StartOutput()
{
    if (g_output.device != 0) SDL_PauseAudioDevice(g_output.device, 0);
}

void OsAudio_StopOutput()
{
    if (g_output.device == 0) return;
    // Pausing under the device lock waits for a callback that is running.
    SDL_LockAudioDevice(g_output.device);
    SDL_PauseAudioDevice(g_output.device, 1);
    SDL_UnlockAudioDevice(g_output.device);
}

void OsAudio_CloseOutput()
{
    if (g_output.device == 0) return;
    SDL_CloseAudioDevice(g_output.device);
    // Cleared only after the close, which waits for the callback to end; earlier, PullOutput could
    // find a null pull.
    g_output = SOutputState{};
    AudioSubsystemDown();
}

std::vector<std::string> OsAudio_CaptureDevices()
{
    std::vector<std::string> names;
    // Borrows a reference for the listing alone, so capture devices can be named with no stream
    // open.
    if (!AudioSubsystemUp()) return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name != nullptr) names.emplace_back(name);
    }
    AudioSubsystemDown();
    return names;
}

SOsCapture* OsAudio_OpenCapture(const char* name, int rate, AudioPushFn push, void* user, SAudioFormat* got)
{
    if (!AudioSubsystemUp()) return nullptr;
    // On the heap because SDL keeps this address as the callback's user data for as long as the
    // device is open.
    auto* capture = new SOsCapture{0, push, user, 1};
    SDL_AudioSpec spec{};
    spec.freq = rate;
    spec.format = AUDIO_F32SYS;
    spec.channels = 1;
    spec.samples = 512;
    spec.callback = PushCapture;
    spec.userdata = capture;
    SDL_AudioSpec have{};
    capture->device = OpenDevice(name, true, spec, &have);
    if (capture->device == 0) {
        delete capture;
        AudioSubsystemDown();
        return nullptr;
    }
    capture->channels = have.channels;
    got->rate = have.freq;
    got->channels = have.channels;
    got->frames = have.samples;
    got->isFloat = true;
    // Capture starts at once, and last, so that the first PushCapture already sees the real
    // channel count.
    SDL_PauseAudioDevice(capture->device, 0);
    return capture;
}

void OsAudio_CloseCapture(SOsCapture* capture)
{
    if (capture == nullptr) return;
    // The callback reads *capture, so the device closes before the memory goes.
    SDL_CloseAudioDevice(capture->device);
    delete capture;
    AudioSubsystemDown();
}
