// loaded_file.h: a game file from the writer held as the loaded data file, so that a test
// can hand single chunks to their readers (and change bytes before it does).
#pragma once

#include "gamewriter/game_writer.h"
#include "gfx/texture.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"

#include <cstring>
#include <string>
#include <vector>

class CLoadedFile
{
  public:
    explicit CLoadedFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // Textures may hold images inside the file: they go first, as at shutdown.
    ~CLoadedFile()
    {
        Texture_FreeAll();
        GameFile_FreeImage();
    }

    // File offset of a chunk's payload and its length; 0 when the file has no such chunk.
    uint32_t Chunk(const char* tag, uint32_t* length) const
    {
        for (uint32_t at = 8; at + 8 <= m_bytes.size();) {
            const uint32_t size = Read32(at + 4);
            if (std::memcmp(m_bytes.data() + at, tag, 4) == 0) {
                *length = size;
                return at + 8;
            }
            at += 8 + size;
        }
        *length = 0;
        return 0;
    }

    uint32_t Read32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, m_bytes.data() + at, 4);
        return v;
    }
    void Write32(size_t at, uint32_t v) { std::memcpy(m_bytes.data() + at, &v, 4); }

    // Makes the bytes the loaded data file (a fresh copy each time).
    uint8_t* Load()
    {
        auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(m_bytes.size(), __FILE__, __LINE__, false));
        std::memcpy(block, m_bytes.data(), m_bytes.size());
        GameFile_SetImage(block, uint32_t(m_bytes.size()));
        GameFile_ClearFailure();
        return block;
    }

    // Loads the file and hands one chunk to its reader; false when the load was marked failed.
    bool Read(const char* tag, bool (*reader)(uint8_t*, uint32_t, uint8_t*))
    {
        uint32_t length = 0;
        const uint32_t at = Chunk(tag, &length);
        uint8_t* start = Load();
        reader(start + at, length, start);
        return !GameFile_LoadFailed();
    }

    std::vector<uint8_t> m_bytes;
};
