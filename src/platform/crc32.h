// crc32.h: the engine's one CRC-32 (reflected, polynomial 0xEDB88320, start 0xFFFFFFFF).
// There is no final inversion: every result is the complement of the usual CRC-32 of the
// same bytes. Buffers, ds_map keys and reliable-UDP packets all store values made this way.
#pragma once

#include <cstdint>

void CRC32_InitTable();
bool CRC32_CheckTable();

uint32_t CRC32_Buffer(const void* bytes, int length); // length <= 0 gives 0xFFFFFFFF
uint32_t CRC32_Update(const void* bytes, int length, uint32_t crc);
uint32_t CRC32_String(const char* text); // null gives 0xFFFFFFFF
uint32_t CRC32_StringUnchecked(const char* text);
uint32_t CRC32_UpdateString(const char* text, uint32_t crc);
uint32_t CRC32_Int(int32_t value);   // the 4 bytes, little-endian
uint32_t CRC32_Int64(int64_t value); // the 8 bytes, little-endian
