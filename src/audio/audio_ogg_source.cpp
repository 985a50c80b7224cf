// audio_ogg_source.cpp: see audio_ogg_source.h.
#include "audio/audio_ogg_source.h"

#include "audio/audio_core.h"
#include "platform/load_save.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies at most what is left and returns a byte count, which equals an item count when size is 1.
// With 100 bytes left, a request for 4096 gives 100 and the next gives 0, the end of the data.
size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<SOggMemory*>(source);
    // Testing the position first keeps the unsigned subtraction from wrapping.
    const size_t left = m->size > 0 && m->position < uint32_t(m->size) ? size_t(m->size) - m->position : 0;
    const size_t n = size * count < left ? size * count : left;
    if (n > 0) std::memcpy(out, m->bytes + m->position, n); // a sound without data has no bytes at all
    m->position += uint32_t(n);
    return n;
}

// A target before the start leaves the position alone; one past the end parks it there, yet both
// fail. Seeking exactly to the end succeeds, so a following tell gives the size.
int MemorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<SOggMemory*>(source);
    ogg_int64_t to = 0;
    switch (whence) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = ogg_int64_t(m->position) + offset;
        break;
    case SEEK_END:
        to = ogg_int64_t(m->size) + offset;
        break;
    default:
        return -1;
    }
    if (to < 0) return -1;
    if (to > m->size) {
        m->position = uint32_t(m->size);
        return -1;
    }
    m->position = uint32_t(to);
    return 0;
}

// The bytes belong to the sound, so closing the decoder frees nothing.
int MemoryClose(void*)
{
    return 0;
}

long MemoryTell(void* source)
{
    return long(static_cast<SOggMemory*>(source)->position);
}

const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

} // namespace

// The decoder keeps the `memory` pointer, so that struct and the sound's bytes must outlive the
// open file.
int OggSource_OpenMemory(OggVorbis_File* file, SOggMemory* memory, const cAudio_Sound* sound)
{
    memory->bytes = sound->m_oggBytes;
    memory->size = sound->m_oggBytes != nullptr ? sound->m_oggSize : 0;
    memory->position = 0;
    return ov_open_callbacks(memory, file, nullptr, 0, kMemoryCallbacks);
}

int OggSource_OpenFile(OggVorbis_File* file, const char* path)
{
    FILE* f = path != nullptr ? LoadSave_OpenFileUTF8(path, "rb") : nullptr;
    if (f == nullptr) return kOggNoFile;
    const int result = ov_open(f, file, nullptr, 0);
    // The decoder owns the file once it opened it; ov_clear closes it.
    if (result != 0) std::fclose(f);
    return result;
}
