// audio_group.cpp: see audio_group.h.
#include "audio/audio_group.h"

#include "audio/audio_core.h"
#include "audio/audio_load.h"
#include "audio/audio_ogg.h"
#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "net/async_event.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "runtime/game_file.h"
#include "runtime/startup.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Group records come from the AGRP chunk, and AudioGroup_BuildSoundLists then ties sounds to them,
// which must happen before a group can load. AudioGroup_StartLoad reads the group's file, attaches
// its blocks and hands the sounds to a loader thread; AudioGroup_Update notices that the thread
// has ended and completes the load. Unloading also takes two steps: voices are told to stop, and
// AudioGroup_Update frees the bytes once nothing plays from them. The loader and the main thread
// share the progress figure under the loader's lock.
constexpr uint32_t kGroupHeaderBytes = 16;
constexpr int32_t kSaveLoadEvent = 72;
// Indexed by EAudioGroupState, so the order must match the enum.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// Owns the file bytes and the loader thread, but not the sounds, which belong to g_Sounds.
struct CAudioGroup
{
    int32_t state = kGroupUnloaded;
    int32_t index = 0;
    int32_t soundCount = 0;
    // Counted by whichever thread prepares the sounds; AudioGroup_GetProgress reads only the
    // percentage derived from it.
    int32_t loadedCount = 0;
    int32_t progress = 0; // percent, under the loader thread's lock
    // Whether the latest Start succeeded; FinishLoad has a thread to wait for only then.
    bool threadStarted = false;
    uint8_t* fileData = nullptr; // the whole group file while loading or loaded
    bool hasName = false;
    std::string name;
    std::unique_ptr<Thread> loader; // its lock is "TermMutex"
    std::vector<cAudio_Sound*> sounds;

    ~CAudioGroup()
    {
        loader.reset(); // waits for a load still running: it reads the file
        MemoryManager::Free(fileData);
    }
};

std::vector<std::unique_ptr<CAudioGroup>> g_Groups;

CAudioGroup* GroupAt(int32_t n)
{
    return n >= 0 && n < int32_t(g_Groups.size()) ? g_Groups[size_t(n)].get() : nullptr;
}

void SetState(CAudioGroup* g, int32_t state)
{
    g->state = state;
    g_DebugConsole->Output("Audio group %d -> %s\n", g->index, kStateNames[state]);
}

// Runs on the loader thread, or on the caller's when no thread could start. Progress is a whole
// percent rounded down: three sounds give 33, 66 and 100.
void LoadGroupSounds(CAudioGroup* g)
{
    for (auto& s : g_Sounds) {
        if (s == nullptr || s->m_audioGroup != g->index) continue;
        Audio_PrepareSound(s.get(), g->index);
        g->loadedCount++;
        // Taken only after the sound is prepared, so a progress query never waits for that work.
        MutexLock hold(g->loader->m_lock);
        g->progress = g->soundCount > 0 ? g->loadedCount * 100 / g->soundCount : 100;
    }
}

int LoaderThread(Thread* thread)
{
    LoadGroupSounds(static_cast<CAudioGroup*>(thread->m_userData));
    return 0;
}

// While this is true the group's file bytes must stay in memory.
bool GroupPlays(int32_t n)
{
    for (auto& v : g_Voices) {
        if (!v->m_active) continue;
        const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
        if (s != nullptr && s->m_audioGroup == n) return true;
    }
    // A sync group decodes its members from the group's bytes too.
    return g_OggAudio.SyncGroupsUse(n);
}

void FinishUnload(CAudioGroup* g)
{
    for (cAudio_Sound* s : g->sounds) {
        if (s->m_mixerBuffer > 0 && alIsBuffer(uint32_t(s->m_mixerBuffer))) {
            const uint32_t id = uint32_t(s->m_mixerBuffer);
            alDeleteBuffers(1, &id);
            s->m_mixerBuffer = -1;
        }
        // Their bytes go with the file; a later load attaches fresh ones.
        s->m_data = nullptr;
        s->m_dataSize = 0;
        s->m_oggBytes = nullptr;
        s->m_oggSize = 0;
    }
    // Freed last, after every listed sound has dropped its pointers into these bytes.
    MemoryManager::Free(g->fileData);
    g->fileData = nullptr;
    SetState(g, kGroupUnloaded);
}

void FinishLoad(CAudioGroup* g)
{
    SetState(g, kGroupLoaded);
    // The old thread is waited for before a later load can start the loader again.
    if (g->threadStarted) g->loader->WaitForExit();
    const int32_t map = DsMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", double(g->index),
                                              (const char*)nullptr);
    Async_CreateEventWithMap(map, kSaveLoadEvent);
}

} // namespace

// Replaces all groups. After a 4-byte count come 4-byte offsets, so group 2's offset is at payload
// byte 12. A bad entry ends the reading but still returns true, and the groups before it stay.
bool AudioGroup_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    g_StartupConsole->Output("AudioGroup_Load()\n");
    AudioGroup_FreeAll();
    uint32_t count = 0;
    if (!Audio_ReadOffsetCount("AGRP", payload, length, &count)) return true;
    for (uint32_t i = 0; i < count; ++i) {
        auto g = std::make_unique<CAudioGroup>();
        g->index = int32_t(i);
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * i);
        const char* name = nullptr;
        // An offset of 0 gives a group without a name, which keeps later groups at their own
        // index. Any other offset leads to a 4-byte field holding the offset of the name.
        if (offset != 0 && (!GameFile_Contains(offset, 4) ||
                            !GameFile_String(GameFile_U32(GameFile_Start() + offset), &name))) {
            GameFile_Malformed("AGRP", "group %u lies outside the file", i);
            return true;
        }
        g->hasName = name != nullptr;
        if (name != nullptr) g->name = name;
        g_Groups.push_back(std::move(g));
    }
    return true;
}

int32_t AudioGroup_Count()
{
    return int32_t(g_Groups.size());
}

// Starts from zero, so it can be run again. The lists hold plain pointers to sound records and
// must be rebuilt if those records are replaced.
void AudioGroup_BuildSoundLists()
{
    if (g_Groups.empty() || g_Sounds.empty()) return;
    for (auto& g : g_Groups) {
        g->soundCount = 0;
        g->sounds.clear();
    }
    for (auto& s : g_Sounds)
        if (s != nullptr && GroupAt(s->m_audioGroup) != nullptr) GroupAt(s->m_audioGroup)->soundCount++;
    for (auto& s : g_Sounds) {
        if (s == nullptr) continue;
        CAudioGroup* g = GroupAt(s->m_audioGroup);
        if (g != nullptr && int32_t(g->sounds.size()) < g->soundCount) g->sounds.push_back(s.get());
    }
}

// Refuses group 0, a group without sounds and any state but Unloaded. False means nothing was
// started; true means only that loading has begun.
bool AudioGroup_StartLoad(int32_t n)
{
    CAudioGroup* g = n > 0 ? GroupAt(n) : nullptr;
    if (g == nullptr || g->soundCount <= 0 || g->state != kGroupUnloaded) return false;
    char fileName[128];
    std::snprintf(fileName, sizeof fileName, "audiogroup%d.dat", n);
    int size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(fileName, &size);
    if (data == nullptr) {
        g_DebugConsole->Output("Failed to load %s\n", fileName);
        return false;
    }
    // The header holds the tag at byte 8 and the payload length at byte 12. A shorter file gets
    // length 0, and the size test below comes first so that the tag is not read past its end.
    const uint32_t length = size >= int(kGroupHeaderBytes) ? GameFile_U32(data + 12) : 0;
    if (size < int(kGroupHeaderBytes) || std::memcmp(data + 8, "AUDO", 4) != 0 || length == 0) {
        g_DebugConsole->Output("Format error loading %s\n", fileName);
        MemoryManager::Free(data);
        return false;
    }
    // From here the group owns the bytes; the failure paths above free them themselves.
    g->fileData = data;
    SetState(g, kGroupLoading);
    g->loadedCount = 0;
    g->progress = 0;
    // A payload that claims more than the file holds is read only as far as the file goes.
    const uint32_t inFile = uint32_t(size) - kGroupHeaderBytes;
    // Must come before the loader starts, since the loader prepares the records filled here. In a
    // 1000-byte file that claims 2000, 984 bytes are used.
    Audio_AttachBlocks(data + kGroupHeaderBytes, length < inFile ? length : inFile, data, uint64_t(size),
                       fileName, n);
    if (g->loader == nullptr) g->loader = std::make_unique<Thread>();
    g->threadStarted = g->loader->Start(LoaderThread, g, "Audio group load thread", 1);
    // Without a thread the sounds are prepared before this call returns, but the state stays
    // Loading until AudioGroup_Update completes it.
    if (!g->threadStarted) LoadGroupSounds(g);
    return true;
}

// Only a request: the voices fade, and AudioGroup_Update frees the bytes later. A group still
// loading is refused.
bool AudioGroup_Unload(int32_t n)
{
    CAudioGroup* g = n > 0 ? GroupAt(n) : nullptr;
    if (g == nullptr || g->state != kGroupLoaded) return false;
    SetState(g, kGroupUnloading);
    Audio_GroupStopAll(n);
    return true;
}

bool AudioGroup_IsLoaded(int32_t n)
{
    if (n == 0) return true;
    const CAudioGroup* g = GroupAt(n);
    return g != nullptr && g->state == kGroupLoaded;
}

double AudioGroup_GetProgress(int32_t n)
{
    if (n == 0) return 100.0;
    CAudioGroup* g = GroupAt(n);
    if (g == nullptr) return 0.0;
    if (g->state == kGroupLoaded) return 100.0;
    if (g->state != kGroupLoading || g->loader == nullptr) return 0.0;
    MutexLock hold(g->loader->m_lock);
    return double(g->progress);
}

// The pointer lasts only until the groups are freed or reloaded.
const char* AudioGroup_GetName(int32_t n)
{
    const CAudioGroup* g = GroupAt(n);
    if (g == nullptr) return "<undefined>";
    return g->hasName ? g->name.c_str() : nullptr;
}

// Sets the gain on each sound in the group; the group itself stores none, so sounds' own earlier
// settings are replaced.
void Audio_SetGroupGain(int32_t n, float gain, int32_t milliseconds)
{
    for (size_t i = 0; i < g_Sounds.size(); ++i)
        if (g_Sounds[i] != nullptr && g_Sounds[i]->m_audioGroup == n)
            Audio_SetSoundGain(int32_t(i), gain, milliseconds);
}

void Audio_GroupStopAll(int32_t n)
{
    for (auto& v : g_Voices) {
        if (!v->m_active) continue;
        const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
        if (s != nullptr && s->m_audioGroup == n) Audio_StopVoice(v.get(), false);
    }
}

void AudioGroup_Update()
{
    // Starts at 1 because group 0 is never loaded or unloaded here.
    for (size_t n = 1; n < g_Groups.size(); ++n) {
        CAudioGroup* g = g_Groups[n].get();
        if (g->state == kGroupUnloading && !GroupPlays(int32_t(n)))
            FinishUnload(g);
        else if (g->state == kGroupLoading && g->loader != nullptr &&
                 g->loader->m_running.load(std::memory_order_acquire) == 0)
            FinishLoad(g);
    }
}

void AudioGroup_FreeAll()
{
    // Destroying a group waits for its running loader, then frees its file.
    g_Groups.clear();
}
