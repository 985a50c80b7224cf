// ds_secure_map.h: secure map data: a map's JSON text, base64-encoded, behind an 80-digit
// header derived from the machine id, so that data written on one machine loads only there.
// Nothing is enciphered: the header binds the data to a machine and nothing more.
#pragma once

#include <cstdint>

// The machine header: 80 lower-case hex digits and a zero in a memory-manager block the
// caller frees.
char* DsMap_SecureHeader();
// True when the first 80 bytes of stored equal the header computed now.
bool DsMap_CheckSecureHeader(const char* stored);

// The secure data of the map at handle ("{ }" for a handle that names no map): a
// memory-manager block of *length bytes, no terminator. Null on failure.
char* DsMap_SecureEncode(int32_t handle, int32_t* length);
// A new map from secure data; -1 when the header differs, the data is short or no JSON.
int32_t DsMap_SecureDecode(const uint8_t* data, int32_t length);
