// chunk_image.h: test helpers for the loader: a FORM image built chunk by chunk (for
// files the game writer cannot make: broken sizes, odd tags, bare records) and a copy of
// it in a memory-manager block as the loader owns one.
#pragma once

#include "platform/memory_manager.h"

#include <cstdint>
#include <cstring>
#include <vector>

class CChunkImage
{
  public:
    CChunkImage()
    {
        Bytes("FORM");
        U32(0);
    }

    CChunkImage& Chunk(const char* tag, const std::vector<uint8_t>& payload)
    {
        Bytes(tag);
        U32(static_cast<uint32_t>(payload.size()));
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    // Starts a chunk whose payload the caller appends; EndChunk fills in its length.
    size_t BeginChunk(const char* tag)
    {
        Bytes(tag);
        U32(0);
        return m_bytes.size();
    }
    void EndChunk(size_t start) { Put(start - 4, static_cast<uint32_t>(m_bytes.size() - start)); }

    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Bytes(const char* s) { m_bytes.insert(m_bytes.end(), s, s + std::strlen(s)); }
    // A STRG-style text: u32 length, bytes, zero; returns the reference (first text byte).
    uint32_t Text(const char* s)
    {
        U32(static_cast<uint32_t>(std::strlen(s)));
        const uint32_t ref = Size();
        Bytes(s);
        m_bytes.push_back(0);
        return ref;
    }
    void Put(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = uint8_t(v >> (8 * i));
    }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

    // The finished file, FORM length filled in.
    std::vector<uint8_t> Finish()
    {
        Put(4, Size() - 8);
        return m_bytes;
    }

  private:
    std::vector<uint8_t> m_bytes;
};

// A block from the memory manager holding `bytes`, as the file layer hands the loader one.
inline uint8_t* ImageBlock(const std::vector<uint8_t>& bytes)
{
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size() + 1, __FILE__, __LINE__, true));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}
