// audio_stream.cpp: see audio_stream.h. Streams read their files through the file layer's
// mapping: only files of the save area and the game's folder can become streams.
#include "audio/audio_stream.h"

#include "audio/audio_core.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/debug_builtins.h"

namespace {

constexpr uint32_t kMixerOverlay = 16;
constexpr uint32_t kSyncGroupOverlay = 32;

} // namespace

int32_t Audio_CreateStream(const char* name)
{
    char mapped[kMaxMappedPath];
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_MapSavePath(mapped, sizeof mapped, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_MapBundlePath(mapped, sizeof mapped, name);
    } else {
        g_DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    const size_t slot = Audio_TakeSlot(g_Streams);
    auto stream = std::make_unique<cAudio_Sound>();
    // Marked as streamed, so a sync group opens it from m_resolvedPath on disk rather than from
    // bytes in memory.
    stream->m_streamed = 1;
    stream->m_compressed = 1;
    // The path buffer is local to this call, so each of the two fields gets its own heap copy.
    stream->m_fileName = MemoryManager_Strdup(mapped);
    stream->m_resolvedPath = MemoryManager_Strdup(mapped);
    stream->m_mixerBuffer = 0;
    g_Streams[slot] = std::move(stream);
    // Slot 2, for example, comes back as kStreamBase + 2, and Audio_DestroyStream subtracts the
    // base again.
    return kStreamBase + int32_t(slot);
}

int32_t Audio_DestroyStream(int32_t index)
{
    if (index < kStreamBase || index >= kVoiceBase) {
        g_DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", index);
        return -1;
    }
    const size_t slot = size_t(index - kStreamBase);
    // An index in the stream range can still lie past the table's end or name an empty slot; both
    // return -1 without a message.
    cAudio_Sound* stream = slot < g_Streams.size() ? g_Streams[slot].get() : nullptr;
    if (stream == nullptr) return -1;
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index) Audio_StopVoice(v.get(), true);
    // Only a mark is set and the object stays in its slot, because sync group members hold plain
    // pointers to their sounds.
    stream->m_streamDestroyed = 1;
    return 1;
}

int32_t Audio_CreateSyncGroup(bool looping)
{
    if (!g_AudioActive) return -1;
    const int32_t group = g_OggAudio.CreateSyncGroup(looping);
    Audio_CheckALError("Audio_CreateSyncGroup");
    return group;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound)
{
    if (!g_AudioActive) return -1;
    cAudio_Sound* s = Audio_GetSound(sound);
    if (s == nullptr) {
        g_DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return -1;
    }
    // Members are decoded with ov_read, so nothing but Ogg data can join.
    if (!s->IsOgg()) {
        g_DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(s->m_audioGroup)) {
        const char* name = Audio_GetName(sound);
        g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", name != nullptr ? name : "(null)",
                               s->m_audioGroup);
        return -1;
    }
    // Must come before the sound is handed over: the group's thread opens a streamed member by its
    // resolved path as it stands.
    Audio_ResolveStreamPath(s);
    return g_OggAudio.PlaySound(s, nullptr, group);
}

void Audio_SetDebug(bool on)
{
    // The whole flag word is overwritten, so turning this off also hides a sync group's overlay.
    g_DebugDisplayFlags = on ? kMixerOverlay : 0;
}

void Audio_SetSyncGroupDebug(int32_t group)
{
    // Group -1 means none: it clears the mixer's overlay too, and is still passed on below.
    g_DebugDisplayFlags = group == -1 ? 0 : kSyncGroupOverlay;
    g_OggAudio.SetDebugGroup(group);
}
