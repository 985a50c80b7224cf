// audio_load.cpp: see audio_load.h. The data file's chunks are read through the loader's
// checked accessors: a SOND or AUDO table that leaves the data file marks the load as
// malformed, as every other chunk reader does; a single data block that does not fit only
// costs its own sound.
#include "audio/audio_load.h"

#include "audio/audio_core.h"
#include "audio/audio_group.h"
#include "audio/audio_lifecycle.h"
#include "audio/audio_ogg.h"
#include "audio/mixer_interface.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/startup.h"

#include <cstring>

namespace {

// Fills g_Sounds and g_SoundNames, which share one index, from the SOND table and gives the
// records playable data in steps that must run in order. Audio_Load builds the records,
// Audio_AttachBlocks points those of a group at their blocks in the loaded file, and
// Audio_PrepareSound turns a block into a mixer buffer or leaves it as Ogg bytes for the stream
// player. Attaching copies nothing, so the file's bytes have to stay in memory while the sounds
// use them.
constexpr uint32_t kEntryBytes = 36;

float ReadF32(const uint8_t* p)
{
    const uint32_t bits = GameFile_U32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The flags set here pick the branch in Audio_PrepareSound: streamed wins over the others, then
// decode-on-load, then compressed, and with none of them the block is read as a WAVE file.
void SetStorage(cAudio_Sound* s, int32_t kind)
{
    switch (kind) {
    case 100:
        s->m_streamed = s->m_compressed = 1;
        break;
    case 101:
        break;
    case 102:
        s->m_compressed = 1;
        break;
    case 103:
        s->m_decodeOnLoad = 1;
        break;
    default:
        // Below 100 the sign decides: 1 to 99 set both flags, 0 and negative values clear both.
        // Above 103 nothing is set.
        if (kind < 100) s->m_streamed = s->m_compressed = kind > 0 ? 1 : 0;
        break;
    }
}

// One SOND entry; false when it or its texts lie outside the data file.
bool ReadEntry(uint32_t offset, size_t index)
{
    if (!GameFile_Contains(offset, kEntryBytes)) return false;
    const uint8_t* entry = GameFile_Start() + offset;
    const char* name = nullptr;
    const char* fileName = nullptr;
    if (!GameFile_String(GameFile_U32(entry), &name) || !GameFile_String(GameFile_U32(entry + 12), &fileName))
        return false;
    auto s = std::make_unique<cAudio_Sound>();
    s->m_fileName = fileName != nullptr ? MemoryManager_Strdup(fileName) : nullptr;
    s->m_gain = ReadF32(entry + 20);
    s->m_audioGroup = GameFile_I32(entry + 28);
    s->m_audioDataIndex = GameFile_I32(entry + 32);
    s->m_mixerBuffer = 0;
    s->m_length = -1.0f;
    SetStorage(s.get(), GameFile_I32(entry + 4));
    g_Sounds[index] = std::move(s);
    g_SoundNames[index] = name != nullptr ? SSoundName{true, name} : SSoundName{};
    return true;
}

// The block at `offset` of a file; false (after a line naming the file) when its length or
// its bytes run past the end.
bool BlockFits(uint64_t offset, uint64_t fileSize, const uint8_t* fileStart, const char* fileName,
               int32_t index, uint32_t* length)
{
    // The sums are 64-bit and cannot wrap, whatever the length word holds. In a 100-byte file a
    // block at 90 has its length word at 90 to 93 and fits with a length of 6 but not 7.
    if (offset + 4 <= fileSize) {
        *length = GameFile_U32(fileStart + offset);
        if (offset + 4 + *length <= fileSize) return true;
    }
    g_DebugConsole->Output("Audio data %d does not fit in %s\n", index, fileName);
    return false;
}

// Needs *at <= size, or the subtraction wraps. On success *at stands on the chunk's body, and the
// body is known to end within size.
bool ReadChunk(const uint8_t* d, uint32_t size, uint32_t* at, uint32_t* tag, uint32_t* length)
{
    if (size - *at < 8) return false;
    *tag = GameFile_U32(d + *at);
    *length = GameFile_U32(d + *at + 4);
    *at += 8;
    return *length <= size - *at;
}

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

int32_t WaveFormat(int32_t channels, int32_t bits)
{
    if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : bits == 16 ? AL_FORMAT_MONO16 : 0;
    if (channels == 2) return bits == 8 ? AL_FORMAT_STEREO8 : bits == 16 ? AL_FORMAT_STEREO16 : 0;
    return 0;
}

uint32_t MakeWaveBuffer(const uint8_t* samples, uint32_t bytes, int32_t channels, int32_t bits, int32_t rate)
{
    const int32_t format = WaveFormat(channels, bits);
    if (format == 0) return 0;
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) return 0;
    alBufferData(id, format, samples, int32_t(bytes), rate);
    if (alGetError() == AL_NO_ERROR) return id;
    alDeleteBuffers(1, &id);
    return 0;
}

} // namespace

// Returns true for a malformed table as well; the failure is reported through GameFile_Malformed.
// Records read before a bad entry stay, and the slots from it onwards are null.
bool Audio_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    g_StartupConsole->Output("Audio_Load()\n");
    g_Sounds.clear();
    g_SoundNames.clear();
    uint32_t count = 0;
    if (!Audio_ReadOffsetCount("SOND", payload, length, &count)) return true;
    g_Sounds.resize(count);
    g_SoundNames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * i);
        // A zero offset marks an unused slot: it stays null but keeps its index, so later sounds
        // are not renumbered.
        if (offset == 0) continue;
        if (!ReadEntry(offset, i)) {
            GameFile_Malformed("SOND", "entry %u lies outside the file", i);
            return true;
        }
    }
    return true;
}

bool Audio_ReadOffsetCount(const char* tag, const uint8_t* payload, uint32_t length, uint32_t* count)
{
    if (length < 4) {
        GameFile_Malformed(tag, "payload of %u bytes has no count", length);
        return false;
    }
    *count = GameFile_U32(payload);
    // Dividing the room instead of multiplying the count avoids overflow: 20 bytes leave room for
    // (20 - 4) / 4 = 4 entries.
    if (*count <= (length - 4) / 4) return true;
    GameFile_Malformed(tag, "%u entries do not fit in %u bytes", *count, length);
    return false;
}

bool Audio_WAVs(uint8_t* payload, uint32_t length, uint8_t* fileStart, int32_t group)
{
    g_StartupConsole->Output("Audio_WAVs()\n");
    const bool dataFile = fileStart == GameFile_Start();
    const uint64_t size = dataFile ? GameFile_Size() : uint64_t(payload + length - fileStart);
    const char* name =
        dataFile && !g_CommandLine.gameFile.empty() ? g_CommandLine.gameFile.c_str() : "the data file";
    Audio_AttachBlocks(payload, length, fileStart, size, name, group);
    return true;
}

void Audio_AttachBlocks(const uint8_t* payload, uint32_t length, const uint8_t* fileStart, uint64_t fileSize,
                        const char* fileName, int32_t group)
{
    uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    // A table that is cut short is used as far as it goes; sounds with an index past it end up
    // without data.
    if (count > (length >= 4 ? (length - 4) / 4 : 0)) {
        g_DebugConsole->Output("Audio data table of %s is cut short\n", fileName);
        count = length >= 4 ? (length - 4) / 4 : 0;
    }
    const bool groups = AudioGroup_Count() > 0;
    for (auto& s : g_Sounds) {
        if (s == nullptr) continue;
        // Without audio groups all sounds belong to group 0, whatever the table said.
        if (!groups) s->m_audioGroup = 0;
        if (s->m_audioGroup != group) continue;
        // Cleared first, so a sound whose block is missing or does not fit does not keep a pointer
        // from an earlier attach.
        s->m_data = nullptr;
        s->m_dataSize = 0;
        const int32_t index = s->m_audioDataIndex;
        if (index < 0 || uint32_t(index) >= count) continue;
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * uint32_t(index));
        uint32_t blockLength = 0;
        if (offset == 0 || !BlockFits(offset, fileSize, fileStart, fileName, index, &blockLength)) continue;
        // The pointer names the length word while the size counts just the bytes after it;
        // Audio_PrepareSound adds the 4.
        s->m_data = fileStart + offset;
        s->m_dataSize = blockLength;
    }
}

void Audio_PrepareSounds()
{
    if (!g_AudioActive) return;
    AudioGroup_BuildSoundLists();
    for (auto& s : g_Sounds)
        if (s != nullptr) Audio_PrepareSound(s.get(), 0);
}

void Audio_PrepareSound(cAudio_Sound* s, int32_t group)
{
    if (g_CommandLine.noAudio || s->m_data == nullptr) return;
    if (AudioGroup_Count() == 0)
        s->m_audioGroup = 0;
    else if (s->m_audioGroup != group)
        return;
    if (s->m_streamed) {
        // Dropping the cached path makes the next GetStreamInfo look the file up again.
        MemoryManager::Free(s->m_resolvedPath);
        s->m_resolvedPath = nullptr;
        return;
    }
    const uint8_t* bytes = s->m_data + 4;
    const uint32_t length = s->m_dataSize;
    if (s->m_decodeOnLoad || s->m_compressed) {
        s->m_oggBytes = bytes;
        s->m_oggSize = int32_t(length);
        // A sound that is compressed but not decoded on load is done here; the stream player
        // decodes its bytes at each play.
        if (!s->m_decodeOnLoad) return;
        const uint32_t buffer = DecompressOgg(s);
        s->m_mixerBuffer = int32_t(buffer);
        // DecompressOgg leaves its sample block allocated; this call hands that block to the
        // buffer.
        if (buffer != 0) alBufferOwnData(buffer);
        return;
    }
    const uint32_t buffer = Audio_LoadWave(bytes, length);
    if (buffer != 0 && alGetError() == AL_NO_ERROR) s->m_mixerBuffer = int32_t(buffer);
}

uint32_t Audio_LoadWave(const uint8_t* d, uint32_t size)
{
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return 0;
    uint32_t at = 12;
    bool formatSeen = false;
    int32_t channels = 0, rate = 0, bits = 0;
    uint32_t tag = 0, length = 0;
    while (ReadChunk(d, size, &at, &tag, &length)) {
        const uint8_t* body = d + at;
        if (std::memcmp(body - 8, "fmt ", 4) == 0) {
            formatSeen = true;
            // Format tag 1 is plain PCM, and 16 bytes is what the fields read below need, as the
            // last one ends at 14 + 2.
            if (length < 16 || U16(body) != 1) return 0;
            channels = U16(body + 2);
            rate = GameFile_I32(body + 4);
            bits = U16(body + 14);
        } else if (std::memcmp(body - 8, "data", 4) == 0) {
            return formatSeen ? MakeWaveBuffer(body, length, channels, bits, rate) : 0;
        }
        at += length;
        // RIFF chunks are padded to an even length: a 5-byte body is followed by one filler byte
        // that its length does not count.
        if ((length & 1) != 0) {
            if (at == size) return 0;
            ++at;
        }
    }
    return 0;
}

int32_t Audio_FindSoundByName(const char* name)
{
    if (name == nullptr) return -1;
    // Walks backwards so that the last of several equal names wins.
    for (size_t i = g_SoundNames.size(); i-- > 0;)
        if (g_SoundNames[i].present && g_SoundNames[i].text == name) return int32_t(i);
    return -1;
}

const char* Audio_GetSoundName(int32_t index)
{
    if (index < 0 || index >= int32_t(g_SoundNames.size()) || !g_SoundNames[size_t(index)].present)
        return nullptr;
    return g_SoundNames[size_t(index)].text.c_str();
}

// Records outside g_Sounds, such as those in g_Streams, fall through to their file name. The
// result is never null.
const char* Audio_SoundNameOf(const cAudio_Sound* sound)
{
    for (size_t i = 0; i < g_Sounds.size(); ++i)
        if (g_Sounds[i].get() == sound) return g_SoundNames[i].present ? g_SoundNames[i].text.c_str() : "";
    return sound != nullptr && sound->m_fileName != nullptr ? sound->m_fileName : "";
}
