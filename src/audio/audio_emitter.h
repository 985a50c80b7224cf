// audio_emitter.h: emitters give voices a place in space, the single listener is where the
// mixer hears from, and the falloff model chooses how distance attenuates. An emitter
// slot, once filled, is reused and never deleted while the program runs.
// Invariant: a voice on an emitter's list has that emitter in its m_emitter, and a voice
// taken off a list has m_emitter cleared; list entries may be null.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct CNoise;

class CEmitter
{
  public:
    // Into the first entry that is null or holds an inactive voice, else appended.
    void AddVoice(CNoise* voice);
    void RemoveVoice(CNoise* voice);
    void Reset(uint32_t listenerMask);

    float m_x = 0, m_y = 0, m_z = 0;
    float m_vx = 0, m_vy = 0, m_vz = 0;
    uint8_t m_active = 0;
    float m_falloffReference = 100.0f;
    float m_falloffMaximum = 100000.0f;
    float m_falloffFactor = 1.0f;
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    uint32_t m_listenerMask = 1;
    std::vector<CNoise*> m_voices;
};

extern std::vector<std::unique_ptr<CEmitter>> g_Emitters; // slots; grows by 8, never shrinks

// The emitter at an index when it is there (active or not), else null.
CEmitter* Audio_GetEmitter(int32_t index);

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t emitter);
bool Audio_EmitterExists(int32_t emitter);
void Audio_SetEmitterPosition(int32_t emitter, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t emitter, float vx, float vy, float vz);
void Audio_GetEmitterPosition(int32_t emitter, float* x, float* y, float* z);
void Audio_GetEmitterVelocity(int32_t emitter, float* vx, float* vy, float* vz);
void Audio_SetEmitterGain(int32_t emitter, float gain);
void Audio_SetEmitterPitch(int32_t emitter, float pitch);
float Audio_GetEmitterGain(int32_t emitter);
float Audio_GetEmitterPitch(int32_t emitter);
void Audio_SetEmitterFalloff(int32_t emitter, float reference, float maximum, float factor);
uint32_t Audio_GetEmitterListenerMask(int32_t emitter);
void Audio_SetEmitterListenerMask(int32_t emitter, uint32_t mask);
// Filled slots; also the highest filled index (-1 when none) and the table size.
int32_t Audio_CountEmitters(int32_t* highest, int32_t* tableSize);
// Empties every emitter's voice list (voices are going away).
void Audio_ClearEmitterVoices();
// The frame update's emitter pass: positions to playing voices, the rest taken off.
void Audio_UpdateEmitters();
// Frees every emitter (shutdown).
void Audio_FreeEmitters();

// The listener (index 0, "default", mask 1).
void Audio_CreateListener();
void Audio_SetListenerPosition(int32_t listener, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t listener, float x, float y, float z);
void Audio_SetListenerOrientation(int32_t listener, float ax, float ay, float az, float ux, float uy,
                                  float uz);
void Audio_SetMasterGain(int32_t listener, float gain);
float Audio_GetMasterGain(int32_t listener);
int32_t Audio_GetListenerData(int32_t listener);
int32_t Audio_GetListenerInfo(int32_t listener);
uint32_t Audio_GetDefaultListenerMask();
void Audio_SetDefaultListenerMask(uint32_t mask);
uint32_t Audio_GetSoundListenerMask(int32_t voiceId);
void Audio_SetSoundListenerMask(int32_t voiceId, uint32_t mask);
// Sends position, velocity and orientation to the mixer (once a frame).
void Listener_Apply();

void Audio_SetFalloffModel(int32_t model);
// The mixer value of the remembered model; -1 (after a message) for an unknown one.
int32_t Audio_GetFalloffModelValue();
