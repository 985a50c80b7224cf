// text_buffer.cpp: growth is by half again the capacity, or enough for the request plus
// what is already there, whichever is more.
#include "platform/text_buffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Appends formatted text to a heap buffer, enlarging it and formatting again until the result
// fits. The growth rule, Resize and Printf together keep the text terminated, and a failed
// enlargement keeps what was there.
uint32_t GrownCapacity(uint32_t capacity, uint32_t n, uint32_t length)
{
    const uint64_t base = capacity != 0 ? capacity : n;
    // The sums are 64-bit so they cannot wrap before the cap. Capacity 64, length 60 and n 16 give
    // 96 and 114, so 114 wins.
    const uint64_t wanted = std::max(base * 3 / 2, (uint64_t(n) + length) * 3 / 2);
    return uint32_t(std::min<uint64_t>(wanted, UINT32_MAX));
}

} // namespace

bool TextBuffer::Resize(uint32_t capacity)
{
    // realloc leaves the old block alive on failure, so m_text must not be overwritten before the
    // check.
    char* text = static_cast<char*>(std::realloc(m_text, capacity));
    if (text == nullptr) return false;
    if (m_text == nullptr) text[0] = '\0';
    m_text = text;
    m_capacity = capacity;
    return true;
}

bool TextBuffer::Grow(uint32_t n)
{
    return Resize(GrownCapacity(m_capacity, n, m_length));
}

const char* TextBuffer::Printf(const char* format, ...)
{
    const uint32_t formatLength = uint32_t(std::strlen(format));
    const uint32_t room = std::max<uint32_t>(formatLength, 16);
    if (m_capacity - m_length <= room && !Grow(room)) return m_text;
    for (;;) {
        const uint32_t space = m_capacity - m_length;
        va_list args;
        // vsnprintf consumes the argument list, so each attempt starts it afresh.
        va_start(args, format);
        const int written = std::vsnprintf(m_text + m_length, space, format, args);
        va_end(args);
        if (written < 0) {
            m_text[m_length] = '\0'; // a bad format or encoding: growing would not help
            return m_text;
        }
        // written excludes the terminator, so a count equal to space means the text was cut.
        if (uint32_t(written) < space) {
            m_length += uint32_t(written);
            return m_text;
        }
        const uint32_t step = std::max<uint32_t>(formatLength, 32) * 3 / 2;
        if (!Resize(GrownCapacity(m_capacity, m_capacity + step, m_length))) {
            // The cut attempt wrote over the old terminator; putting it back drops the partial
            // text.
            m_text[m_length] = '\0';
            return m_text;
        }
    }
}

void TextBuffer::Release()
{
    std::free(m_text);
    m_text = nullptr;
    m_capacity = 0;
    m_length = 0;
}
