// text_buffer.h: TextBuffer, a growable zero-terminated text built printf-style. Its memory
// comes from the C heap, not the memory manager (the memory manager's own reports use it).
#pragma once
#include <cstdint>

class TextBuffer
{
  public:
    TextBuffer() = default;
    ~TextBuffer() { Release(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Appends the formatted text and returns the whole text (null while nothing was ever
    // written). When formatting fails the text is left as it was.
    const char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Makes room for at least `n` more bytes; false when memory ran out.
    bool Grow(uint32_t n);
    void Release();

    const char* Text() const { return m_text; }
    uint32_t Length() const { return m_length; }

  private:
    bool Resize(uint32_t capacity);

    char* m_text = nullptr;
    uint32_t m_capacity = 0; // bytes, including room for the terminator
    uint32_t m_length = 0;   // bytes before the terminator
};
