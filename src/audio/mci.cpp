// mci.cpp: see mci.h. A command is split into words on blanks (a double-quoted word stays
// whole, quotes dropped); keywords match in any letter case, aliases too.
// Invariant: a block's samples are rewritten only while its buffer is in no source's queue,
// so the mixer never reads a block that is being decoded into.
#include "audio/mci.h"

#include "audio/audio_ogg.h"
#include "audio/mixer_interface.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

constexpr int kBlocks = 4;
constexpr size_t kBlockFrames = 4096;

enum class EMode
{
    Stopped,
    Playing,
    Paused
};

// The file's bytes as the decoder reads them: reads never go past the end.
struct SMemoryFile
{
    uint8_t* bytes = nullptr; // memory manager
    size_t size = 0;
    size_t at = 0;
};

mpg123_ssize_t ReadMemory(void* handle, void* out, size_t count)
{
    auto* f = static_cast<SMemoryFile*>(handle);
    const size_t n = std::min(count, f->size - f->at);
    std::memcpy(out, f->bytes + f->at, n);
    f->at += n;
    return mpg123_ssize_t(n);
}

off_t SeekMemory(void* handle, off_t offset, int whence)
{
    auto* f = static_cast<SMemoryFile*>(handle);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(f->at) : off_t(f->size);
    const off_t to = base + offset;
    if (to < 0 || to > off_t(f->size)) return -1;
    f->at = size_t(to);
    return to;
}

struct SMciDevice
{
    SMciDevice() = default;
    SMciDevice(const SMciDevice&) = delete;
    SMciDevice& operator=(const SMciDevice&) = delete;
    ~SMciDevice()
    {
        if (source != 0) {
            EmptyQueue();
            alDeleteSources(1, &source);
        }
        if (buffers[0] != 0) alDeleteBuffers(kBlocks, buffers);
        if (decoder != nullptr) mpg123_delete(decoder);
        MemoryManager::Free(file.bytes);
    }

    // The source stops and lets go of every block.
    void EmptyQueue()
    {
        alSourceStop(source);
        Ogg_UnqueueAll(source);
        alSourcei(source, AL_BUFFER, 0);
        std::fill(std::begin(queued), std::end(queued), false);
    }
    bool AnyQueued() const
    {
        return std::any_of(std::begin(queued), std::end(queued), [](bool q) { return q; });
    }

    std::string alias;
    SMemoryFile file;
    mpg123_handle* decoder = nullptr;
    int32_t format = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    uint32_t source = 0;
    uint32_t buffers[kBlocks] = {};
    bool queued[kBlocks] = {};
    std::vector<int16_t> blocks[kBlocks];
    EMode mode = EMode::Stopped;
    bool repeat = false;
    bool decodedToEnd = false; // the decoder gave its last sample (without repeat)
};

std::vector<std::unique_ptr<SMciDevice>> g_Devices;

SMciDevice* Find(const std::string& alias)
{
    for (const auto& d : g_Devices)
        if (strcasecmp(d->alias.c_str(), alias.c_str()) == 0) return d.get();
    return nullptr;
}

std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> words;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        std::string word;
        if (*p == '"') {
            for (++p; *p != '\0' && *p != '"'; ++p)
                word += *p;
            if (*p == '"') ++p;
        } else {
            for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p)
                word += *p;
        }
        words.push_back(word);
    }
    return words;
}

bool Is(const std::string& word, const char* keyword)
{
    return strcasecmp(word.c_str(), keyword) == 0;
}

// The file from the game's folder, else from the save area; paths outside both are refused.
bool ReadFile(const std::string& name, SMemoryFile* file)
{
    int size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(name.c_str(), &size);
    if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(name.c_str(), &size);
    if (bytes == nullptr) return false;
    *file = {bytes, size_t(size), 0};
    return true;
}

// A decoder over the device's bytes that gives 16-bit samples; false when the data holds no
// MP3 stream of one or two channels.
bool OpenDecoder(SMciDevice* d)
{
    int error = MPG123_OK;
    d->decoder = mpg123_new(nullptr, &error);
    if (d->decoder == nullptr) return false;
    mpg123_param(d->decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(d->decoder);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(d->decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(d->decoder, ReadMemory, SeekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(d->decoder, &d->file) != MPG123_OK)
        return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(d->decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2))
        return false;
    d->rate = int32_t(rate);
    d->channels = channels;
    d->format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    return true;
}

bool OpenSource(SMciDevice* d)
{
    alGenSources(1, &d->source);
    alGenBuffers(kBlocks, d->buffers);
    if (alGetError() != AL_NO_ERROR || d->source == 0 || d->buffers[0] == 0) return false;
    alSourcei(d->source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(d->source, AL_SOURCE_DIRECT, 1);
    for (auto& block : d->blocks)
        block.resize(kBlockFrames * size_t(d->channels));
    return true;
}

// open "file" type mpegvideo alias A
void Open(const std::vector<std::string>& w)
{
    if (w.size() != 6 || !Is(w[2], "type") || !Is(w[3], "mpegvideo") || !Is(w[4], "alias")) return;
    if (Find(w[5]) != nullptr) return;
    auto d = std::make_unique<SMciDevice>();
    d->alias = w[5];
    if (!ReadFile(w[1], &d->file) || !OpenDecoder(d.get()) || !OpenSource(d.get())) return;
    g_Devices.push_back(std::move(d));
}

// Back to the start of the file; the queue is emptied.
void Rewind(SMciDevice* d)
{
    d->EmptyQueue();
    mpg123_seek(d->decoder, 0, SEEK_SET);
    d->decodedToEnd = false;
}

// The play ends: nothing more is heard, the position stays where it is.
void EndPlay(SMciDevice* d)
{
    d->EmptyQueue();
    d->mode = EMode::Stopped;
}

// Decodes one block; the number of frames it holds, -1 on a decoder error. With repeat the
// file starts again at its end, inside the same block, so the loop has no gap.
int64_t DecodeBlock(SMciDevice* d, std::vector<int16_t>& block)
{
    const size_t frameBytes = size_t(d->channels) * sizeof(int16_t);
    auto* out = reinterpret_cast<unsigned char*>(block.data());
    size_t filled = 0;
    bool restartedEmpty = false; // a restart that gave nothing: the file has no samples
    while (filled < kBlockFrames * frameBytes) {
        size_t got = 0;
        const int result = mpg123_read(d->decoder, out + filled, kBlockFrames * frameBytes - filled, &got);
        filled += got;
        if (got > 0) restartedEmpty = false;
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (result == MPG123_NEW_FORMAT &&
                (mpg123_getformat(d->decoder, &rate, &channels, &encoding) != MPG123_OK || rate != d->rate ||
                 channels != d->channels))
                return -1;
            continue;
        }
        if (result != MPG123_DONE) return -1;
        if (!d->repeat || restartedEmpty) {
            d->decodedToEnd = true;
            break;
        }
        if (mpg123_seek(d->decoder, 0, SEEK_SET) < 0) return -1;
        restartedEmpty = true;
    }
    return int64_t(filled / frameBytes);
}

// Fills and queues every block not in the queue; false after a decoder error.
bool QueueBlocks(SMciDevice* d)
{
    for (int i = 0; i < kBlocks && !d->decodedToEnd; ++i) {
        if (d->queued[i]) continue;
        const int64_t frames = DecodeBlock(d, d->blocks[i]);
        if (frames < 0) return false;
        if (frames == 0) continue;
        alBufferData(d->buffers[i], d->format, d->blocks[i].data(),
                     int32_t(frames * d->channels * int64_t(sizeof(int16_t))), d->rate);
        alSourceQueueBuffers(d->source, 1, &d->buffers[i]);
        d->queued[i] = true;
    }
    return true;
}

void Play(SMciDevice* d, bool repeat)
{
    if (d->mode == EMode::Playing && d->repeat == repeat) return;
    d->repeat = repeat;
    // A play that reached the end starts again from the beginning.
    if (d->decodedToEnd && !d->AnyQueued()) Rewind(d);
    d->decodedToEnd = false;
    if (!QueueBlocks(d)) {
        EndPlay(d);
        return;
    }
    d->mode = EMode::Playing;
    alSourcePlay(d->source);
}

void Service(SMciDevice* d)
{
    int32_t processed = 0;
    alGetSourcei(d->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t n = 0; n < processed; ++n) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(d->source, 1, &id);
        for (int i = 0; i < kBlocks; ++i)
            if (d->buffers[i] == id) d->queued[i] = false;
    }
    if (!QueueBlocks(d)) {
        EndPlay(d);
        return;
    }
    int32_t state = AL_INITIAL;
    alGetSourcei(d->source, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return;
    if (!d->AnyQueued())
        EndPlay(d); // played to its end
    else
        alSourcePlay(d->source); // it ran dry before the decoder
}

const char* ModeWord(EMode mode)
{
    return mode == EMode::Playing ? "playing" : mode == EMode::Paused ? "paused" : "stopped";
}

std::string Run(const std::vector<std::string>& w)
{
    if (w.empty()) return "";
    if (Is(w[0], "open")) {
        Open(w);
        return "";
    }
    if (w.size() < 2) return "";
    SMciDevice* d = Find(w[1]);
    if (d == nullptr) return "";
    const size_t n = w.size();
    if (Is(w[0], "status") && n == 3 && Is(w[2], "mode")) return ModeWord(d->mode);
    if (Is(w[0], "play") && (n == 2 || (n == 3 && Is(w[2], "repeat")))) {
        Play(d, n == 3);
    } else if (Is(w[0], "setaudio") && n == 5 && Is(w[2], "volume") && Is(w[3], "to")) {
        alSourcef(d->source, AL_GAIN, float(std::clamp(std::atoi(w[4].c_str()), 0, 1000)) / 1000.0f);
    } else if (Is(w[0], "pause") && n == 2 && d->mode == EMode::Playing) {
        alSourcePause(d->source);
        d->mode = EMode::Paused;
    } else if (Is(w[0], "resume") && n == 2 && d->mode == EMode::Paused) {
        alSourcePlay(d->source);
        d->mode = EMode::Playing;
    } else if (Is(w[0], "seek") && n == 4 && Is(w[2], "to") && Is(w[3], "start")) {
        Rewind(d);
        d->mode = EMode::Stopped;
    } else if (Is(w[0], "stop") && n == 2 && d->mode != EMode::Stopped) {
        // The queue stays: a later play goes on from here.
        alSourcePause(d->source);
        d->mode = EMode::Stopped;
    } else if (Is(w[0], "close") && n == 2) {
        g_Devices.erase(std::find_if(g_Devices.begin(), g_Devices.end(),
                                     [d](const std::unique_ptr<SMciDevice>& p) { return p.get() == d; }));
    }
    // "set A time format milliseconds" and "set A seek exactly on" are how this player works
    // anyway: they need nothing.
    return "";
}

} // namespace

std::string MCI_Command(const char* text)
{
    if (g_CommandLine.noAudio || text == nullptr || alcGetCurrentContext() == nullptr) return "";
    return Run(Words(text));
}

void MCI_Tick()
{
    for (const auto& d : g_Devices)
        if (d->mode == EMode::Playing) Service(d.get());
}

void MCI_CloseAll()
{
    g_Devices.clear();
}
