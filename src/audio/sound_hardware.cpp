// sound_hardware.cpp: see sound_hardware.h.
#include "audio/sound_hardware.h"

#include "audio/audio_core.h"
#include "audio/mixer_interface.h"
#include "platform/console.h"
#include "runtime/command_line.h"

// Opens the default output device with a context for the mixer and later takes both down again.
// Quit does nothing until Init has set m_initialised. Init called again while a context exists
// keeps it and goes straight to the error check.
void SoundHardware::Init()
{
    if (g_CommandLine.noAudio) return;
    // Set before the device is tried, so Quit still calls Audio_Quit when no context could be
    // made.
    m_initialised = true;
    if (!m_madeContext) {
        m_device = alcOpenDevice(nullptr);
        m_context = m_device != nullptr ? alcCreateContext(m_device) : nullptr;
        if (m_context != nullptr && alcMakeContextCurrent(m_context)) {
            m_madeContext = true;
        } else {
            alcDestroyContext(m_context);
            alcCloseDevice(m_device);
            m_context = nullptr;
            m_device = nullptr;
        }
    }
    const int32_t error = alGetError();
    if (error != AL_NO_ERROR) g_DebugConsole->Output("AL Error : %08x(%d)\n", error, error);
}

void SoundHardware::Quit()
{
    if (!m_initialised) return;
    Audio_Quit();
    if (m_madeContext) {
        // The device first: its thread mixes through the current context until it stops.
        alcCloseDevice(m_device);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    m_context = nullptr;
    m_device = nullptr;
    m_madeContext = false;
    m_initialised = false;
}
