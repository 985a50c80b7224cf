// ring_buffer.cpp: copies go in at most two pieces, up to the end and then from the start.
#include "platform/ring_buffer.h"

#include "platform/memory_manager.h"

#include <cstring>

namespace {

// A ring must hold at least its one always-free byte, and its indexes are 32-bit.
int64_t UsableSize(int64_t size)
{
    // A one-byte ring is valid but holds nothing, since its only byte is the free one.
    if (size < 1) return 1;
    return size > int64_t(UINT32_MAX) ? int64_t(UINT32_MAX) : size;
}

} // namespace

// m_data is declared before m_size, so it is already set when m_size tests it. If the allocation
// failed, the size of 1 makes free space and available bytes 0, so Write and Read return before
// touching the null pointer.
RingBuffer::RingBuffer(int64_t size)
    : m_lock("KVRingBufferMutex"),
      m_data(static_cast<uint8_t*>(MemoryManager::Alloc(size_t(UsableSize(size)), "RingBuffer", 10, true))),
      m_size(m_data != nullptr ? UsableSize(size) : 1), m_read(0), m_write(0)
{
}

RingBuffer::~RingBuffer()
{
    MemoryManager::Free(m_data);
}

int64_t RingBuffer::GetFreeSpace()
{
    MutexLock hold(&m_lock);
    // Adding m_size first keeps the dividend from going negative. With size 8, read 2 and write 5
    // this gives 4 free bytes, against 3 available.
    return (m_size + m_read - m_write - 1) % m_size;
}

int64_t RingBuffer::GetAvailable()
{
    MutexLock hold(&m_lock);
    return (m_size + m_write - m_read) % m_size;
}

int64_t RingBuffer::Write(const void* memory, int64_t n)
{
    MutexLock hold(&m_lock);
    const int64_t space = (m_size + m_read - m_write - 1) % m_size;
    if (n > space) n = space;
    if (n <= 0) return 0;
    // With size 8, write index 6 and n 4, two bytes go to the end and two to the start, leaving
    // the index at 2.
    const int64_t first = n < m_size - m_write ? n : m_size - m_write;
    const uint8_t* in = static_cast<const uint8_t*>(memory);
    std::memcpy(m_data + m_write, in, size_t(first));
    std::memcpy(m_data, in + first, size_t(n - first));
    m_write = uint32_t((m_write + n) % m_size);
    return n;
}

int64_t RingBuffer::Read(void* memory, int64_t n)
{
    MutexLock hold(&m_lock);
    const int64_t available = (m_size + m_write - m_read) % m_size;
    if (n > available) n = available;
    if (n <= 0) return 0;
    const int64_t first = n < m_size - m_read ? n : m_size - m_read;
    uint8_t* out = static_cast<uint8_t*>(memory);
    std::memcpy(out, m_data + m_read, size_t(first));
    std::memcpy(out + first, m_data, size_t(n - first));
    m_read = uint32_t((m_read + n) % m_size);
    return n;
}
