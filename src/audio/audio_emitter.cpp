// audio_emitter.cpp: see audio_emitter.h. Every operation is silent for an index outside
// the table or a slot without an emitter, and does nothing while audio is inactive.
#include "audio/audio_emitter.h"

#include "audio/audio_core.h"
#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "platform/console.h"
#include "runtime/command_line.h"

#include <algorithm>

// Setters store values in an emitter slot or in the one listener, and those values reach the mixer
// by two routes. Positions, velocities and the listener's orientation wait for
// Audio_UpdateEmitters and Listener_Apply, while gain, pitch, falloff and listener masks go to the
// voices at once. Live and ListenerAt gate most calls, turning inactive audio or a bad index into
// null. Audio_CreateListener has to run before a listener setter has any effect.
std::vector<std::unique_ptr<CEmitter>> g_Emitters;

namespace {

// The defaults look along +z with +y up. Listener_Apply sends all of this except the gain, which
// Audio_SetMasterGain sends itself.
struct SListener
{
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;
};

std::unique_ptr<SListener> g_Listener;
// A position in kFalloffModels, not a mixer value; it can hold a number outside the table.
int32_t g_FalloffModel = 0;

// The position is the model number callers pass: 0 is AL_NONE, 3 is AL_LINEAR_DISTANCE, 8 is
// AL_EXPONENT_DISTANCE_FADE. The 0 to 8 range checks below must change with this table.
constexpr int32_t kFalloffModels[] = {
    AL_NONE,
    AL_INVERSE_DISTANCE,
    AL_INVERSE_DISTANCE_CLAMPED,
    AL_LINEAR_DISTANCE,
    AL_LINEAR_DISTANCE_CLAMPED,
    AL_EXPONENT_DISTANCE,
    AL_EXPONENT_DISTANCE_CLAMPED,
    AL_INVERSE_DISTANCE_FADE,
    AL_EXPONENT_DISTANCE_FADE,
};

// Does not test m_active, so a freed emitter's slot can still be read and set; Audio_EmitterExists
// adds that test.
CEmitter* Live(int32_t index)
{
    return g_AudioActive ? Audio_GetEmitter(index) : nullptr;
}

SListener* ListenerAt(int32_t index)
{
    return g_AudioActive && index == 0 ? g_Listener.get() : nullptr;
}

} // namespace

// Reusing entries keeps the list from growing with every sound: adding C to {A playing, null, B
// inactive} gives {A, C, B inactive}. The voice's m_emitter is not set here.
void CEmitter::AddVoice(CNoise* voice)
{
    for (CNoise*& entry : m_voices) {
        if (entry == nullptr || !entry->m_active) {
            entry = voice;
            return;
        }
    }
    m_voices.push_back(voice);
}

// Nulls the entry instead of erasing it, so a loop already walking the list keeps valid iterators.
// The voice's link is cleared even when it is not on this list.
void CEmitter::RemoveVoice(CNoise* voice)
{
    for (CNoise*& entry : m_voices) {
        if (entry == voice) {
            voice->m_emitter = nullptr;
            entry = nullptr;
            return;
        }
    }
    voice->m_emitter = nullptr;
}

// Leaves m_active alone; Audio_CreateEmitter sets it afterwards.
void CEmitter::Reset(uint32_t listenerMask)
{
    m_x = m_y = m_z = 0;
    m_vx = m_vy = m_vz = 0;
    m_falloffReference = 100.0f;
    m_falloffMaximum = 100000.0f;
    m_falloffFactor = 1.0f;
    m_gain = 1.0f;
    m_pitch = 1.0f;
    m_listenerMask = listenerMask;
    m_voices.clear();
}

// The pointer survives growth of the table, because resizing moves the owning pointers and not the
// emitters.
CEmitter* Audio_GetEmitter(int32_t index)
{
    return index >= 0 && index < int32_t(g_Emitters.size()) ? g_Emitters[size_t(index)].get() : nullptr;
}

// Takes the lowest slot that is empty or freed, and grows the table only when all are active. The
// first call makes 8 slots and returns 0, the second fills slot 1, and a ninth with none freed
// grows the table to 16 and returns 8. Returns -1 while audio is inactive.
int32_t Audio_CreateEmitter()
{
    if (!g_AudioActive) return -1;
    for (size_t i = 0; i < g_Emitters.size(); ++i) {
        if (g_Emitters[i] == nullptr) g_Emitters[i] = std::make_unique<CEmitter>();
        CEmitter* e = g_Emitters[i].get();
        // A freed slot is handed out again, so an index kept after Audio_FreeEmitter may later
        // name a different emitter.
        if (e->m_active) continue;
        e->Reset(g_DefaultListenerMask);
        e->m_active = 1;
        return int32_t(i);
    }
    const size_t first = g_Emitters.size();
    g_Emitters.resize(first + 8);
    g_Emitters[first] = std::make_unique<CEmitter>();
    g_Emitters[first]->Reset(g_DefaultListenerMask);
    g_Emitters[first]->m_active = 1;
    return int32_t(first);
}

void Audio_FreeEmitter(int32_t emitter)
{
    CEmitter* e = Live(emitter);
    if (e == nullptr) return;
    for (CNoise* v : e->m_voices)
        if (Audio_VoiceSteerable(v)) Audio_StopSound(int32_t(v->m_voiceId));
    // Only the flag drops: the object and its values stay until Audio_CreateEmitter resets the
    // slot.
    e->m_active = 0;
}

bool Audio_EmitterExists(int32_t emitter)
{
    const CEmitter* e = Live(emitter);
    return e != nullptr && e->m_active;
}

// Stored only; playing sources move at the next Audio_UpdateEmitters.
void Audio_SetEmitterPosition(int32_t emitter, float x, float y, float z)
{
    if (CEmitter* e = Live(emitter)) {
        e->m_x = x;
        e->m_y = y;
        e->m_z = z;
    }
}

void Audio_SetEmitterVelocity(int32_t emitter, float vx, float vy, float vz)
{
    if (CEmitter* e = Live(emitter)) {
        e->m_vx = vx;
        e->m_vy = vy;
        e->m_vz = vz;
    }
}

// All three outputs are written in every case, with zeros when there is no emitter, so the
// pointers must be valid.
void Audio_GetEmitterPosition(int32_t emitter, float* x, float* y, float* z)
{
    const CEmitter* e = Live(emitter);
    *x = e != nullptr ? e->m_x : 0.0f;
    *y = e != nullptr ? e->m_y : 0.0f;
    *z = e != nullptr ? e->m_z : 0.0f;
}

void Audio_GetEmitterVelocity(int32_t emitter, float* vx, float* vy, float* vz)
{
    const CEmitter* e = Live(emitter);
    *vx = e != nullptr ? e->m_vx : 0.0f;
    *vy = e != nullptr ? e->m_vy : 0.0f;
    *vz = e != nullptr ? e->m_vz : 0.0f;
}

void Audio_SetEmitterGain(int32_t emitter, float gain)
{
    CEmitter* e = Live(emitter);
    if (e == nullptr) return;
    // A negative gain becomes 0, whereas Audio_SetEmitterPitch ignores a negative pitch and keeps
    // the old one.
    e->m_gain = std::max(gain, 0.0f);
    for (CNoise* v : e->m_voices)
        if (Audio_VoiceSteerable(v)) Audio_ApplyVoiceGain(v);
}

void Audio_SetEmitterPitch(int32_t emitter, float pitch)
{
    CEmitter* e = Live(emitter);
    if (e == nullptr || pitch < 0.0f) return;
    e->m_pitch = pitch;
    for (CNoise* v : e->m_voices)
        if (Audio_VoiceSteerable(v)) Audio_ApplyVoicePitch(v);
}

float Audio_GetEmitterGain(int32_t emitter)
{
    const CEmitter* e = Live(emitter);
    return e != nullptr ? e->m_gain : 0.0f;
}

float Audio_GetEmitterPitch(int32_t emitter)
{
    const CEmitter* e = Live(emitter);
    // Without an emitter the pitch reads as the neutral factor 1, while the gain reads as 0.
    return e != nullptr ? e->m_pitch : 1.0f;
}

// The three values are stored and sent without a range check.
void Audio_SetEmitterFalloff(int32_t emitter, float reference, float maximum, float factor)
{
    CEmitter* e = Live(emitter);
    if (e == nullptr) return;
    e->m_falloffReference = reference;
    e->m_falloffMaximum = maximum;
    e->m_falloffFactor = factor;
    for (CNoise* v : e->m_voices) {
        if (!Audio_VoicePlays(v)) continue;
        const uint32_t src = Audio_VoiceSource(v);
        alSourcef(src, AL_MAX_DISTANCE, maximum);
        alSourcef(src, AL_REFERENCE_DISTANCE, reference);
        alSourcef(src, AL_ROLLOFF_FACTOR, factor);
        // One read covers the three calls above, so the message cannot tell which of them failed.
        if (const int32_t error = alGetError())
            g_DebugConsole->Output("Error updating audio emitter %d\n", error);
    }
}

uint32_t Audio_GetEmitterListenerMask(int32_t emitter)
{
    const CEmitter* e = Live(emitter);
    return e != nullptr ? e->m_listenerMask : 1;
}

void Audio_SetEmitterListenerMask(int32_t emitter, uint32_t mask)
{
    CEmitter* e = Live(emitter);
    if (e == nullptr) return;
    e->m_listenerMask = mask;
    for (CNoise* v : e->m_voices) {
        if (!Audio_VoiceSteerable(v)) continue;
        // Kept in the voice as well as the source, since Audio_GetSoundListenerMask answers from
        // the voice. With a device mask of 1, a mask of 2 shares no bit and silences the source; 3
        // is heard.
        v->m_listenerMask = mask;
        alSourceListenerMask(Audio_VoiceSource(v), mask);
    }
}

// Freed emitters still count, because their slots stay filled. After a single Audio_CreateEmitter
// the count is 1, the highest index 0 and the table size 8.
int32_t Audio_CountEmitters(int32_t* highest, int32_t* tableSize)
{
    int32_t count = 0;
    *highest = -1;
    for (size_t i = 0; i < g_Emitters.size(); ++i) {
        if (g_Emitters[i] == nullptr) continue;
        ++count;
        *highest = int32_t(i);
    }
    *tableSize = int32_t(g_Emitters.size());
    return count;
}

void Audio_ClearEmitterVoices()
{
    for (auto& e : g_Emitters)
        if (e != nullptr) e->m_voices.clear();
}

void Audio_UpdateEmitters()
{
    for (auto& owned : g_Emitters) {
        CEmitter* e = owned.get();
        if (e == nullptr || !e->m_active) continue;
        // Taken by reference so that a finished voice's entry can be nulled in place.
        for (CNoise*& v : e->m_voices) {
            if (v == nullptr) continue;
            if (Audio_VoicePlays(v)) {
                const uint32_t src = Audio_VoiceSource(v);
                alSource3f(src, AL_POSITION, e->m_x, e->m_y, e->m_z);
                alSource3f(src, AL_VELOCITY, e->m_vx, e->m_vy, e->m_vz);
                if (const int32_t error = alGetError())
                    g_DebugConsole->Output("Error updating audio emitter %d\n", error);
                continue;
            }
            // The voice no longer plays: its record is made inactive, and its link and the list
            // entry are cleared together, so neither side still points at the other.
            v->m_active = 0;
            v->m_stopCountdown = 0;
            v->m_stoppedByRequest = 0;
            v->m_emitter = nullptr;
            v = nullptr;
        }
    }
}

// Also returns the listener, falloff model and default mask to their starting values. Voices must
// not follow m_emitter after this, and listener calls do nothing until Audio_CreateListener runs
// again.
void Audio_FreeEmitters()
{
    g_Emitters.clear();
    g_Listener.reset();
    g_FalloffModel = 0;
    g_DefaultListenerMask = 1;
}

// ---- the listener ----

void Audio_CreateListener()
{
    // A second call keeps the existing listener and its settings.
    if (g_Listener == nullptr) g_Listener = std::make_unique<SListener>();
}

void Audio_SetListenerPosition(int32_t listener, float x, float y, float z)
{
    if (SListener* l = ListenerAt(listener)) {
        l->position[0] = x;
        l->position[1] = y;
        l->position[2] = z;
    }
}

void Audio_SetListenerVelocity(int32_t listener, float x, float y, float z)
{
    if (SListener* l = ListenerAt(listener)) {
        l->velocity[0] = x;
        l->velocity[1] = y;
        l->velocity[2] = z;
    }
}

void Audio_SetListenerOrientation(int32_t listener, float ax, float ay, float az, float ux, float uy,
                                  float uz)
{
    SListener* l = ListenerAt(listener);
    if (l == nullptr) return;
    l->lookAt[0] = ax;
    l->lookAt[1] = ay;
    l->lookAt[2] = az;
    l->up[0] = ux;
    l->up[1] = uy;
    l->up[2] = uz;
}

// Goes to the mixer at once, since Listener_Apply does not send the gain.
void Audio_SetMasterGain(int32_t listener, float gain)
{
    SListener* l = ListenerAt(listener);
    if (l == nullptr) return;
    l->gain = std::max(gain, 0.0f);
    alListenerf(AL_GAIN, l->gain);
}

float Audio_GetMasterGain(int32_t listener)
{
    const SListener* l = ListenerAt(listener);
    return l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t listener)
{
    const SListener* l = ListenerAt(listener);
    if (l == nullptr) return -1;
    const char* none = nullptr;
    // Each entry is a key, a number and a string, and the leading count must equal the number of
    // such triples: four vectors of three components make 12.
    return DsMap_CreateFromPairs(12, "x", double(l->position[0]), none, "y", double(l->position[1]), none,
                                 "z", double(l->position[2]), none, "vx", double(l->velocity[0]), none, "vy",
                                 double(l->velocity[1]), none, "vz", double(l->velocity[2]), none, "lookat_x",
                                 double(l->lookAt[0]), none, "lookat_y", double(l->lookAt[1]), none,
                                 "lookat_z", double(l->lookAt[2]), none, "up_x", double(l->up[0]), none,
                                 "up_y", double(l->up[1]), none, "up_z", double(l->up[2]), none);
}

// Fixed values for the single listener; only its presence is checked.
int32_t Audio_GetListenerInfo(int32_t listener)
{
    if (ListenerAt(listener) == nullptr) return -1;
    const char* none = nullptr;
    return DsMap_CreateFromPairs(3, "name", 0.0, "default", "mask", 1.0, none, "index", 0.0, none);
}

uint32_t Audio_GetDefaultListenerMask()
{
    return g_DefaultListenerMask;
}

// Audio_CreateEmitter copies this mask, so emitters that already exist keep theirs.
void Audio_SetDefaultListenerMask(uint32_t mask)
{
    g_DefaultListenerMask = mask;
}

uint32_t Audio_GetSoundListenerMask(int32_t voiceId)
{
    const CNoise* v = g_AudioActive ? Audio_FindVoice(voiceId) : nullptr;
    return v != nullptr ? v->m_listenerMask : 1;
}

// Changes one voice only; a later Audio_SetEmitterListenerMask on its emitter overwrites it while
// the voice is steerable.
void Audio_SetSoundListenerMask(int32_t voiceId, uint32_t mask)
{
    if (!g_AudioActive || !Audio_IsVoiceId(voiceId)) return;
    CNoise* v = Audio_FindVoice(voiceId);
    if (v == nullptr) return;
    v->m_listenerMask = mask;
    alSourceListenerMask(Audio_VoiceSource(v), mask);
}

// Needs both a listener and a current mixer context. Errors are read after each call so that each
// message names the step that failed.
void Listener_Apply()
{
    const SListener* l = g_Listener.get();
    if (l == nullptr || alcGetCurrentContext() == nullptr) return;
    alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error setting listener velocity %d\n", error);
    // AL_ORIENTATION takes six floats in this order: the look-at vector, then the up vector.
    const float orientation[6] = {l->lookAt[0], l->lookAt[1], l->lookAt[2], l->up[0], l->up[1], l->up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error setting listener orientation %d\n", error);
}

// ---- falloff ----

void Audio_SetFalloffModel(int32_t model)
{
    if (g_CommandLine.noAudio) return;
    // Remembered even when unknown: after model 9 the mixer gets no new model, and
    // Audio_GetFalloffModelValue returns -1.
    g_FalloffModel = model;
    if (model >= 0 && model <= 8)
        alDistanceModel(kFalloffModels[model]);
    else
        g_DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
}

int32_t Audio_GetFalloffModelValue()
{
    if (g_FalloffModel >= 0 && g_FalloffModel <= 8) return kFalloffModels[g_FalloffModel];
    g_DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}
