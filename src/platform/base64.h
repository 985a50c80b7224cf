// base64.h: base64 with the RFC 4648 alphabet. Decoding never fails: the first character
// outside the alphabet (padding and white space included) ends the input.
#pragma once

#include <cstdint>

// Writes 4 * ceil(length / 3) characters and a zero; returns the character count. Raises a
// script error (nothing written) when outputSize is too small.
int Base64_Encode(const void* bytes, int length, char* output, int outputSize);

// Decodes into output, dropping bytes that do not fit; with zeroTerminate a zero follows
// the data when there is room before the last byte. Returns the bytes written (no zero).
int Base64_Decode(const char* text, int outputSize, uint8_t* output, bool zeroTerminate);

// The bytes Base64_Decode produces for text.
int Base64_DecodedLength(const char* text);
