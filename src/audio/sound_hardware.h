// sound_hardware.h: the engine's older sound interface, of which only the opening and
// closing of the mixer is in use: Init opens the default output device (falling back to
// the silent device) and makes a context current on it; Quit undoes that.
#pragma once

struct ALCcontext;
class ALCdevice_struct;

class SoundHardware
{
  public:
    // Nothing under "-noaudio".
    void Init();
    // Only after Init: Audio_Quit, then the context and the device go.
    void Quit();

    float m_masterVolume = 1.0f;

  private:
    bool m_initialised = false;
    bool m_madeContext = false;
    ALCcontext* m_context = nullptr;
    ALCdevice_struct* m_device = nullptr;
};
