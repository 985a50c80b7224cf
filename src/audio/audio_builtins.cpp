// audio_builtins.cpp: the "Sound.." group's handlers and their registration. Under
// "-noaudio" a handler returns at once and leaves its result as the VM prepared it, except
// MCI_command, audio_system_is_available, audio_sound_is_playable and audio_stop_recording.
// Audio failures are log lines and neutral results; the play built-ins raise for too few
// arguments, the buffer-sound and play-queue built-ins for a bad format or layout.
#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_lifecycle.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/audio_recording.h"
#include "audio/audio_stream.h"
#include "audio/audio_sync_group.h"
#include "audio/mci.h"
#include "ds/ds_async_map.h"
#include "net/async_event.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>

namespace {

// Event number under which Audio_PostSystemStatusEvent posts its map.
constexpr int32_t kSystemEvent = 75;

// Handlers ask this on each call, and registration does not depend on it, so the functions stay
// registered under "-noaudio" and a script can still call them.
bool Off()
{
    return g_CommandLine.noAudio;
}

// Numbers go back to the script as doubles, whether they are handles, masks or flags. A double
// holds every 32-bit integer exactly, so a listener mask survives the trip.
void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

void SetText(RValue& result, const char* text)
{
    RValue_SetString(&result, text);
}

// True when the argument was passed and is not undefined, which lets a script skip one optional
// argument and still give a later one. The bounds test has to come first, as args[index] may not
// exist otherwise.
bool Given(int argc, RValue* args, int index)
{
    return index < argc && RValue_Kind(args[index]) != VALUE_UNDEFINED;
}

// Gain, offset, pitch and listener mask after the fixed arguments, applied only when there
// are one to four of them.
void ReadOptional(SAudioPlayParams& p, int argc, RValue* args, int first)
{
    // Arguments beyond the fixed ones. audio_play_sound has 3 fixed, so a call with 5 gives extra
    // = 2 and can set gain and offset only.
    const int extra = argc - first;
    // More than four extras are not cut down to four but ignored as a whole: audio_play_sound with
    // 8 arguments plays with the values the constructor set.
    if (extra < 1 || extra > 4) return;
    // Negative gain, offset and pitch become 0. An undefined argument leaves the member as the
    // constructor set it.
    if (Given(argc, args, first)) p.m_gain = float(std::max(KVGetReal(args, first), 0.0));
    if (Given(argc, args, first + 1)) p.m_offset = float(std::max(KVGetReal(args, first + 1), 0.0));
    if (Given(argc, args, first + 2)) p.m_pitch = float(std::max(KVGetReal(args, first + 2), 0.0));
    // The mask is a set of bits, so it is read as unsigned and not clamped like the three values
    // above.
    if (Given(argc, args, first + 3)) p.m_listenerMask = KVGetUint32(args, first + 3);
}

// Registered with a count of -1, so the handler checks argc itself before it reads args. The same
// holds for the two play variants below.
void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    if (argc < 3) {
        KVError("audio_play_sound requires at least 3 arguments");
        // The return keeps the code below from reading arguments that were not passed, and leaves
        // result as the VM prepared it.
        return;
    }
    // The order and types of the values select the constructor: int, float, bool here, against
    // int, int, bool, float in audio_play_sound_on. Changing a reader such as KVGetFloat to
    // KVGetInt32 can therefore change which parameters are filled.
    SAudioPlayParams p(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetBool(args, 2));
    ReadOptional(p, argc, args, 3);
    SetReal(result, Audio_PlaySound(p));
}

// Takes two integers first, and then the flag before the float, the reverse of their order in
// audio_play_sound. The optional arguments start at index 4.
void F_AudioPlaySoundOn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    if (argc < 4) {
        KVError("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    SAudioPlayParams p(KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetBool(args, 2), KVGetFloat(args, 3));
    ReadOptional(p, argc, args, 4);
    SetReal(result, Audio_PlaySound(p));
}

// The script passes the sound, six floats, the flag and one more float. The constructor wants the
// flag and the last float directly after the sound, hence indices 7 and 8 before 1 to 6.
void F_AudioPlaySoundAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    if (argc < 9) {
        KVError("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    SAudioPlayParams p(KVGetInt32(args, 0), KVGetBool(args, 7), KVGetFloat(args, 8), KVGetFloat(args, 1),
                       KVGetFloat(args, 2), KVGetFloat(args, 3), KVGetFloat(args, 4), KVGetFloat(args, 5),
                       KVGetFloat(args, 6));
    // The nine fixed arguments come first, so a call with all the options has 13.
    ReadOptional(p, argc, args, 9);
    SetReal(result, Audio_PlaySound(p));
}

// Older form without a listener index: it sets listener 0. audio_listener_set_position does the
// same for an index the script gives.
void F_AudioListenerPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetListenerPosition(0, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2));
}

void F_AudioListenerVelocity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetListenerVelocity(0, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2));
}

// Six floats for listener 0; audio_listener_set_orientation takes the listener index in front of
// the same six.
void F_AudioListenerOrientation(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetListenerOrientation(0, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                                 KVGetFloat(args, 3), KVGetFloat(args, 4), KVGetFloat(args, 5));
}

// The emitter index comes first, then x, y and z, which audio_emitter_get_x, _y and _z read back.
void F_AudioEmitterPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetEmitterPosition(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                             KVGetFloat(args, 3));
}

void F_AudioEmitterVelocity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetEmitterVelocity(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                             KVGetFloat(args, 3));
}

// Reports the current state of the audio system, unlike audio_system_is_available, which answers
// with a constant.
void F_AudioSystem(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) SetReal(result, Audio_IsActive());
}

// The number returned is what the other emitter functions take as their first argument.
void F_AudioEmitterCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) SetReal(result, Audio_CreateEmitter());
}

void F_AudioEmitterFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_FreeEmitter(KVGetInt32(args, 0));
}

void F_AudioFalloffSetModel(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetFalloffModel(KVGetInt32(args, 0));
}

void F_AudioStopSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_StopSound(KVGetInt32(args, 0));
}

void F_AudioPauseSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_PauseSound(KVGetInt32(args, 0));
}

void F_AudioResumeSound(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_ResumeSound(KVGetInt32(args, 0));
}

void F_AudioPauseAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) Audio_PauseAll();
}

void F_AudioResumeAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) Audio_ResumeAll();
}

// Yes or no answers are given as the reals 1 and 0, not as a bool value. The other queries built
// on SetReal do the same.
void F_AudioIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_IsPlaying(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioIsPaused(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_IsPaused(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_SoundExists(KVGetInt32(args, 0)) ? 1 : 0);
}

// Has no Off() test and gives true even under "-noaudio". It is also the one handler that returns
// a real bool value.
void F_AudioSystemIsAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeBool(true);
}

// Makes the same check as audio_exists but without the Off() test, so it also answers under
// "-noaudio". Audio_SoundExists must therefore cope with being called when audio is off.
void F_AudioSoundIsPlayable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Audio_SoundExists(KVGetInt32(args, 0)) ? 1 : 0);
}

// Older form that sets the gain of listener 0; audio_set_master_gain takes the listener index as
// well.
void F_AudioMasterGain(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetMasterGain(0, KVGetFloat(args, 0));
}

void F_AudioEmitterExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_EmitterExists(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetType(KVGetInt32(args, 0)));
}

void F_AudioEmitterGain(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetEmitterGain(KVGetInt32(args, 0), KVGetFloat(args, 1));
}

void F_AudioEmitterPitch(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetEmitterPitch(KVGetInt32(args, 0), KVGetFloat(args, 1));
}

void F_AudioEmitterFalloff(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetEmitterFalloff(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                            KVGetFloat(args, 3));
}

void F_AudioChannelNum(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetChannelCount(KVGetInt32(args, 0));
}

// One handler for the deprecated functions that return nothing. Each instance prints its own
// message and reads no arguments, so the counts they are registered with matter only to the
// caller. The message goes through "%s" so that it is never taken as a format string.
template <const char* kMessage> void F_Deprecated(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) g_DebugConsole->Output("%s", kMessage);
}

// Named arrays, because a string literal cannot be a template argument for F_Deprecated.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

// Kept apart from F_Deprecated because it has an answer to give: 0, nothing is playing.
void F_AudioMusicIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (Off()) return;
    g_DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    SetReal(result, 0);
}

// The third argument is read as an integer, so a fraction in it does not reach Audio_SetSoundGain.
// audio_group_set_gain treats its third argument the same way.
void F_AudioSoundGain(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetSoundGain(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2));
}

void F_AudioSoundPitch(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetSoundPitch(KVGetInt32(args, 0), KVGetFloat(args, 1));
}

void F_AudioStopAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) Audio_StopAll(false);
}

void F_AudioSoundLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetSoundLength(KVGetInt32(args, 0)));
}

void F_AudioEmitterGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetEmitterGain(KVGetInt32(args, 0)));
}

void F_AudioEmitterGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetEmitterPitch(KVGetInt32(args, 0)));
}

// One coordinate of an emitter: 0-2 position x, y, z, 3-5 velocity.
template <int kAxis> void F_AudioEmitterGetAxis(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    // Filled with position in 0 to 2 and velocity in 3 to 5, so audio_emitter_get_vy, registered
    // with kAxis 4, returns the second velocity value. The array has no initial values: both
    // getters are relied on to write all their outputs for any index they are given.
    float v[6];
    Audio_GetEmitterPosition(KVGetInt32(args, 0), &v[0], &v[1], &v[2]);
    Audio_GetEmitterVelocity(KVGetInt32(args, 0), &v[3], &v[4], &v[5]);
    SetReal(result, v[kAxis]);
}

// Here args[0] is the listener, so the coordinates sit one place later than in
// audio_listener_position.
void F_AudioListenerSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetListenerPosition(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                              KVGetFloat(args, 3));
}

void F_AudioListenerSetVelocity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetListenerVelocity(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                              KVGetFloat(args, 3));
}

// Reads up to args[6], the listener and six floats, which is why it is registered with 7
// arguments.
void F_AudioListenerSetOrientation(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    Audio_SetListenerOrientation(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                                 KVGetFloat(args, 3), KVGetFloat(args, 4), KVGetFloat(args, 5),
                                 KVGetFloat(args, 6));
}

void F_AudioListenerGetData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetListenerData(KVGetInt32(args, 0)));
}

void F_AudioSetMasterGain(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetMasterGain(KVGetInt32(args, 0), KVGetFloat(args, 1));
}

void F_AudioGetMasterGain(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetMasterGain(KVGetInt32(args, 0)));
}

void F_AudioSoundGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetGain(KVGetInt32(args, 0)));
}

void F_AudioSoundGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetPitch(KVGetInt32(args, 0)));
}

// Two states are told apart: under "-noaudio" the result stays untouched, while audio that is
// enabled but not active gives the text "<undefined>" without a call to Audio_GetName.
void F_AudioGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetText(result, g_AudioActive ? Audio_GetName(KVGetInt32(args, 0)) : "<undefined>");
}

void F_AudioSoundSetTrackPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetTrackPosition(KVGetInt32(args, 0), KVGetFloat(args, 1));
}

void F_AudioSoundGetTrackPosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetTrackPos(KVGetInt32(args, 0)));
}

// Returns 1 or 0 from the request to load. How far the group has got is asked separately, with
// audio_group_is_loaded and audio_group_load_progress.
void F_AudioGroupLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, AudioGroup_StartLoad(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioGroupUnload(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, AudioGroup_Unload(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioGroupIsLoaded(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, AudioGroup_IsLoaded(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_AudioGroupLoadProgress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, AudioGroup_GetProgress(KVGetInt32(args, 0)));
}

void F_AudioGroupName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetText(result, AudioGroup_GetName(KVGetInt32(args, 0)));
}

// Tests g_AudioActive here, before the call, whereas audio_stop_all goes straight to
// Audio_StopAll.
void F_AudioGroupStopAll(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off() && g_AudioActive) Audio_GroupStopAll(KVGetInt32(args, 0));
}

void F_AudioGroupSetGain(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetGroupGain(KVGetInt32(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2));
}

void F_AudioSoundGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetSoundListenerMask(KVGetInt32(args, 0)));
}

// Masks are read with KVGetUint32, not KVGetInt32, so that bit 31 can be used like the others. The
// emitter and default mask setters follow the same rule.
void F_AudioSoundSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetSoundListenerMask(KVGetInt32(args, 0), KVGetUint32(args, 1));
}

void F_AudioEmitterGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetEmitterListenerMask(KVGetInt32(args, 0)));
}

void F_AudioEmitterSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetEmitterListenerMask(KVGetInt32(args, 0), KVGetUint32(args, 1));
}

// Default mask, which belongs to no single sound or emitter, so no index is read.
void F_AudioGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) SetReal(result, Audio_GetDefaultListenerMask());
}

void F_AudioSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetDefaultListenerMask(KVGetUint32(args, 0));
}

// Registered without arguments but reads one; a call without it asks for no listener.
void F_AudioGetListenerInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    // Given also turns down an undefined argument, so passing undefined gives -1 just like passing
    // nothing.
    SetReal(result, Given(argc, args, 0) ? Audio_GetListenerInfo(KVGetInt32(args, 0)) : -1);
}

// The count is fixed at 1, which fits the older listener functions that use index 0.
void F_AudioGetListenerCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) SetReal(result, 1);
}

// The player's own MCI interpreter answers; the text never reaches a shell.
void F_MCICommand(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No Off() test, so the command also runs under "-noaudio". A string returned by value lives
    // until the end of this statement, long enough for SetText but not to be kept as a pointer.
    SetText(result, argc >= 1 ? MCI_Command(KVGetString(args, 0)).c_str() : "");
}

// ---- buffer sounds and play queues ----

void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Six integers are passed on in script order and unchecked here; the number that comes back is
    // what audio_free_buffer_sound expects.
    if (Off()) return;
    SetReal(result, Audio_CreateBufferSound(KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetInt32(args, 2),
                                            KVGetInt32(args, 3), KVGetInt32(args, 4), KVGetInt32(args, 5)));
}

void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_FreeBufferSound(KVGetInt32(args, 0)));
}

void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off())
        SetReal(result, Audio_CreatePlayQueue(KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetInt32(args, 2)));
}

// Registered without arguments but reads one; a call without it names no queue.
void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    // Argument 0 is read only after Given has confirmed it, because the function is registered
    // with 0 arguments and args may hold none.
    SetReal(result, Given(argc, args, 0) ? Audio_FreePlayQueue(KVGetInt32(args, 0)) : -1);
}

// Reads four integers; the first is the queue number that audio_create_play_queue returned.
void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    SetReal(result, Audio_QueueSound(KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetInt32(args, 2),
                                     KVGetInt32(args, 3)));
}

// ---- recording ----

void F_AudioStartRecording(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_StartRecording(KVGetInt32(args, 0)));
}

// Unlike audio_start_recording this has no Off() test, so Audio_StopRecording is reached and sets
// the result even under "-noaudio".
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Audio_StopRecording(KVGetInt32(args, 0)));
}

// Each call enumerates the recorders anew and returns what that gives, rather than a count stored
// earlier.
void F_AudioGetRecorderCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!Off()) SetReal(result, Audio_EnumerateRecorders());
}

void F_AudioGetRecorderInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_GetRecorderInfo(KVGetInt32(args, 0)));
}

// ---- sync groups, streams and the overlays ----

// The group a sync-group built-in names; null while audio is inactive or for a free slot.
SSyncGroup* GroupArg(RValue* args)
{
    // g_AudioActive is tested before g_OggAudio is used. Callers must check for null before they
    // use the group.
    return g_AudioActive ? g_OggAudio.SyncGroupAt(KVGetInt32(args, 0)) : nullptr;
}

void F_AudioCreateSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Any number above 0 counts as true: 0.5 does, 0 and -1 do not. audio_debug reads its flag in
    // the same way.
    if (!Off()) SetReal(result, Audio_CreateSyncGroup(KVGetReal(args, 0) > 0.0));
}

// Passes the index on instead of a pointer from GroupArg, so it repeats the g_AudioActive test
// that GroupArg would have made.
void F_AudioDestroySyncGroup(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off() && g_AudioActive) g_OggAudio.DestroySyncGroup(KVGetInt32(args, 0));
}

// One handler for start, pause, resume and stop. The operation is a template argument, so each
// instance has the plain signature Function_Add takes. When GroupArg finds no group the request is
// dropped without an error.
template <void (*kOperation)(SSyncGroup*)>
void F_SyncGroupRequest(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    if (SSyncGroup* g = GroupArg(args)) kOperation(g);
}

// Registered with 4 arguments but reads two; a call with fewer names no sound.
void F_AudioPlayInSyncGroup(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Off()) return;
    // Both arguments are read only when argc covers them. With one or none the result is -1, the
    // same answer as in the other handlers that check for a missing argument.
    SetReal(result, argc >= 2 ? Audio_PlayInSyncGroup(KVGetInt32(args, 0), KVGetInt32(args, 1)) : -1);
}

void F_AudioSyncGroupGetTrackPos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    SSyncGroup* g = GroupArg(args);
    // -1 stands for no group, so a script can tell it from a track position of 0.
    SetReal(result, g != nullptr ? SyncGroup_GetTrackPos(g) : -1.0);
}

void F_AudioSyncGroupDebug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetSyncGroupDebug(KVGetInt32(args, 0));
}

void F_AudioSyncGroupIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (Off()) return;
    const SSyncGroup* g = GroupArg(args);
    // The null test must stay in front, since && then skips SyncGroup_IsPlaying for a missing
    // group. A missing group and a silent one both answer 0.
    SetReal(result, g != nullptr && SyncGroup_IsPlaying(g) ? 1 : 0);
}

// The number returned is the one audio_destroy_stream takes to drop the stream again.
void F_AudioCreateStream(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_CreateStream(KVGetString(args, 0)));
}

void F_AudioDestroyStream(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) SetReal(result, Audio_DestroyStream(KVGetInt32(args, 0)));
}

void F_AudioDebug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Off()) Audio_SetDebug(KVGetReal(args, 0) > 0.0);
}

} // namespace

// Ties each script name to its handler and argument count. Most handlers index args without
// looking at argc, so the count has to cover the highest index they read: audio_emitter_falloff
// reads args[3] and is registered with 4. Handlers whose count does not match what they read test
// argc themselves.
void Audio_RegisterBuiltins()
{
    Function_Add("MCI_command", F_MCICommand, 1);
    Function_Add("audio_listener_position", F_AudioListenerPosition, 3);
    Function_Add("audio_listener_velocity", F_AudioListenerVelocity, 3);
    Function_Add("audio_listener_orientation", F_AudioListenerOrientation, 6);
    Function_Add("audio_emitter_position", F_AudioEmitterPosition, 4);
    Function_Add("audio_emitter_velocity", F_AudioEmitterVelocity, 4);
    Function_Add("audio_system", F_AudioSystem, 0);
    Function_Add("audio_emitter_create", F_AudioEmitterCreate, 0);
    Function_Add("audio_emitter_free", F_AudioEmitterFree, 1);
    // -1 instead of a fixed count, because the play functions take optional arguments. Their
    // handlers check the minimum of 3, 4 and 9.
    Function_Add("audio_play_sound", F_AudioPlaySound, -1);
    Function_Add("audio_play_sound_on", F_AudioPlaySoundOn, -1);
    Function_Add("audio_play_sound_at", F_AudioPlaySoundAt, -1);
    Function_Add("audio_falloff_set_model", F_AudioFalloffSetModel, 1);
    Function_Add("audio_stop_sound", F_AudioStopSound, 1);
    Function_Add("audio_pause_sound", F_AudioPauseSound, 1);
    Function_Add("audio_resume_sound", F_AudioResumeSound, 1);
    Function_Add("audio_pause_all", F_AudioPauseAll, 0);
    Function_Add("audio_resume_all", F_AudioResumeAll, 0);
    Function_Add("audio_is_playing", F_AudioIsPlaying, 1);
    Function_Add("audio_is_paused", F_AudioIsPaused, 1);
    Function_Add("audio_exists", F_AudioExists, 1);
    Function_Add("audio_system_is_available", F_AudioSystemIsAvailable, 0);
    Function_Add("audio_sound_is_playable", F_AudioSoundIsPlayable, 1);
    Function_Add("audio_master_gain", F_AudioMasterGain, 1);
    Function_Add("audio_emitter_exists", F_AudioEmitterExists, 1);
    Function_Add("audio_get_type", F_AudioGetType, 1);
    Function_Add("audio_emitter_gain", F_AudioEmitterGain, 2);
    Function_Add("audio_emitter_pitch", F_AudioEmitterPitch, 2);
    Function_Add("audio_emitter_falloff", F_AudioEmitterFalloff, 4);
    Function_Add("audio_channel_num", F_AudioChannelNum, 1);
    Function_Add("audio_play_music", F_Deprecated<kPlayMusic>, 2);
    Function_Add("audio_stop_music", F_Deprecated<kStopMusic>, 0);
    Function_Add("audio_pause_music", F_Deprecated<kPauseMusic>, 0);
    Function_Add("audio_resume_music", F_Deprecated<kResumeMusic>, 0);
    Function_Add("audio_music_is_playing", F_AudioMusicIsPlaying, 0);
    Function_Add("audio_music_gain", F_Deprecated<kMusicGain>, 2);
    Function_Add("audio_sound_gain", F_AudioSoundGain, 3);
    Function_Add("audio_sound_pitch", F_AudioSoundPitch, 2);
    Function_Add("audio_stop_all", F_AudioStopAll, 0);
    Function_Add("audio_sound_length", F_AudioSoundLength, 1);
    Function_Add("audio_emitter_get_gain", F_AudioEmitterGetGain, 1);
    Function_Add("audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1);
    // The template argument is the index into the six values the handler collects: 0 to 2 for
    // position, 3 to 5 for velocity.
    Function_Add("audio_emitter_get_x", F_AudioEmitterGetAxis<0>, 1);
    Function_Add("audio_emitter_get_y", F_AudioEmitterGetAxis<1>, 1);
    Function_Add("audio_emitter_get_z", F_AudioEmitterGetAxis<2>, 1);
    Function_Add("audio_emitter_get_vx", F_AudioEmitterGetAxis<3>, 1);
    Function_Add("audio_emitter_get_vy", F_AudioEmitterGetAxis<4>, 1);
    Function_Add("audio_emitter_get_vz", F_AudioEmitterGetAxis<5>, 1);
    Function_Add("audio_listener_set_position", F_AudioListenerSetPosition, 4);
    Function_Add("audio_listener_set_velocity", F_AudioListenerSetVelocity, 4);
    Function_Add("audio_listener_set_orientation", F_AudioListenerSetOrientation, 7);
    Function_Add("audio_listener_get_data", F_AudioListenerGetData, 1);
    Function_Add("audio_set_master_gain", F_AudioSetMasterGain, 2);
    Function_Add("audio_get_master_gain", F_AudioGetMasterGain, 1);
    Function_Add("audio_sound_get_gain", F_AudioSoundGetGain, 1);
    Function_Add("audio_sound_get_pitch", F_AudioSoundGetPitch, 1);
    Function_Add("audio_get_name", F_AudioGetName, 1);
    Function_Add("audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2);
    Function_Add("audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1);
    Function_Add("audio_group_load", F_AudioGroupLoad, 1);
    Function_Add("audio_group_unload", F_AudioGroupUnload, 1);
    Function_Add("audio_group_is_loaded", F_AudioGroupIsLoaded, 1);
    Function_Add("audio_group_load_progress", F_AudioGroupLoadProgress, 1);
    Function_Add("audio_group_name", F_AudioGroupName, 1);
    Function_Add("audio_group_stop_all", F_AudioGroupStopAll, 1);
    Function_Add("audio_group_set_gain", F_AudioGroupSetGain, 3);
    Function_Add("audio_create_buffer_sound", F_AudioCreateBufferSound, 6);
    Function_Add("audio_free_buffer_sound", F_AudioFreeBufferSound, 1);
    Function_Add("audio_create_play_queue", F_AudioCreatePlayQueue, 3);
    // Registered with 0 although the handler reads one argument, so its Given test must stay.
    // audio_get_listener_info below is the same case.
    Function_Add("audio_free_play_queue", F_AudioFreePlayQueue, 0);
    Function_Add("audio_queue_sound", F_AudioQueueSound, 4);
    Function_Add("audio_start_recording", F_AudioStartRecording, 1);
    Function_Add("audio_stop_recording", F_AudioStopRecording, 1);
    Function_Add("audio_get_recorder_count", F_AudioGetRecorderCount, 0);
    Function_Add("audio_get_recorder_info", F_AudioGetRecorderInfo, 1);
    Function_Add("audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1);
    Function_Add("audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2);
    Function_Add("audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1);
    Function_Add("audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2);
    Function_Add("audio_get_listener_mask", F_AudioGetListenerMask, 0);
    Function_Add("audio_set_listener_mask", F_AudioSetListenerMask, 1);
    Function_Add("audio_get_listener_info", F_AudioGetListenerInfo, 0);
    Function_Add("audio_get_listener_count", F_AudioGetListenerCount, 0);
    Function_Add("audio_create_sync_group", F_AudioCreateSyncGroup, 1);
    Function_Add("audio_destroy_sync_group", F_AudioDestroySyncGroup, 1);
    // These four share F_SyncGroupRequest and differ only in the operation called on the group.
    Function_Add("audio_start_sync_group", F_SyncGroupRequest<SyncGroup_Start>, 1);
    Function_Add("audio_pause_sync_group", F_SyncGroupRequest<SyncGroup_Pause>, 1);
    Function_Add("audio_resume_sync_group", F_SyncGroupRequest<SyncGroup_Resume>, 1);
    Function_Add("audio_stop_sync_group", F_SyncGroupRequest<SyncGroup_Stop>, 1);
    Function_Add("audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4);
    Function_Add("audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1);
    Function_Add("audio_sync_group_debug", F_AudioSyncGroupDebug, 1);
    Function_Add("audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1);
    Function_Add("audio_create_stream", F_AudioCreateStream, 1);
    Function_Add("audio_destroy_stream", F_AudioDestroyStream, 1);
    Function_Add("audio_debug", F_AudioDebug, 1);
}

// Tells the game through an async event that audio is available. Neither Off() nor g_AudioActive
// is tested here and the status text is fixed, so the caller decides when the message is true.
void Audio_PostSystemStatusEvent()
{
    // Each entry is a key, a number and a text, and the 2 counts the entries: "event_type" with
    // "audio_system_status" and "status" with "available". Adding an entry means raising the count
    // too.
    const int32_t map =
        DsMap_CreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    Async_CreateEventWithMap(map, kSystemEvent);
}
