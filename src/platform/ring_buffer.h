// ring_buffer.h: a byte ring between one producer thread and one consumer thread (audio
// capture). One byte always stays free, so a ring of size n holds at most n − 1 bytes and
// read == write means empty.
#pragma once
#include "platform/mutex.h"

#include <cstdint>

class RingBuffer
{
  public:
    explicit RingBuffer(int64_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int64_t GetFreeSpace();
    int64_t GetAvailable();
    // Each copies as much as fits (or is there) and returns the byte count.
    int64_t Write(const void* memory, int64_t n);
    int64_t Read(void* memory, int64_t n);

  private:
    Mutex m_lock;
    uint8_t* m_data;
    int64_t m_size;
    uint32_t m_read;  // next byte to read
    uint32_t m_write; // next byte to write
};
