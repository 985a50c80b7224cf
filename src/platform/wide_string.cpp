// wide_string.cpp: the two unit-for-unit copies.
#include "platform/wide_string.h"

#include "platform/memory_manager.h"

#include <cstring>

// Converts between byte and 16-bit texts without decoding, returning a new memory-manager block,
// or null for null input or a failed allocation.
char16_t* ByteToWideString(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* wide = static_cast<char16_t*>(
        MemoryManager::Alloc((length + 1) * sizeof(char16_t), __FILE__, __LINE__, true));
    if (wide == nullptr) return nullptr;
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < length; ++i)
        wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    wide[length] = u'\0';
    return wide;
}

char* WideToByteString(const char16_t* text)
{
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    auto* bytes = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, true));
    if (bytes == nullptr) return nullptr;
    // Only the low byte survives, so 0x0141 becomes 0x41.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char(text[i] & 0xFF);
    bytes[length] = '\0';
    return bytes;
}
