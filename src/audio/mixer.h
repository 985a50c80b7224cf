// mixer.h: the signal path the output device's thread runs for every block: per source,
// gains from distance, cone, listener and panning, a resampling step from pitch, doppler
// and the two rates, linear interpolation in 14-bit fixed point, and a gain ramp from the
// previous block into a float block that is then converted to the device's format.
// Invariant: positions are a 32-bit frame offset plus a fraction below 0x4000 (one frame is
// 16384 units); a source's mixing state changes only under the context lock.
#pragma once

#include <cstdint>

class ALCdevice_struct;
struct ALCcontext;
struct ALsource;

// Mixes `frames` frames of the current context into `out` in the device's format.
void Mixer_MixBlock(ALCdevice_struct* device, void* out, int32_t frames, int32_t pan) noexcept;
// Moves every playing source on by the block just mixed: loops, queues, ends.
void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames) noexcept;
// The device's output channel count, channel map and 512-position panning table.
void Mixer_InitPanning(ALCdevice_struct* device);
// The output channel order (channel ids) of a device format.
void Mixer_OutputOrder(int32_t format, int32_t* map);

struct SSourceParams
{
    float gains[9]; // per output channel
    float pitchFactor;
};
void Mixer_ComputeSourceParams(const ALsource* source, const ALCcontext* context,
                               const ALCdevice_struct* device, float gain, SSourceParams* result,
                               int32_t pan);

// The panning table position of a direction (forward re, right im): 0 ahead, 128 right.
int32_t Mixer_LutPosition(float re, float im);
// The weight of source channel j on output channel k.
float Mixer_StereoMatrixGain(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                             int32_t j, int32_t k);

// Working memory for blocks of up to `frames` frames, so the device thread need not grow it.
void Mixer_ReserveBlocks(int32_t frames, int32_t outputChannels);
