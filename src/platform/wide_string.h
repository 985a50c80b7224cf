// wide_string.h: byte <-> UTF-16 copies that do no decoding: each byte becomes one code
// unit, and each code unit gives back its low byte (names read from the data file).
// The results are new zero-terminated blocks from the memory manager; the caller frees
// them with MemoryManager::Free. A null text gives null.
#pragma once

char16_t* ByteToWideString(const char* text);
char* WideToByteString(const char16_t* text);
