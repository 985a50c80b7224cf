// utf8.h: stepping, decoding, encoding, counting and comparing UTF-8 text, shared by the
// string built-ins, the file layer, fonts, input recording and the debugger.
// Invariant: the length of a character is decided by its first byte alone and continuation
// bytes are not checked, but no walk here ever passes the terminating zero, even when a
// lead byte promises more bytes than the text has.
#pragma once

#include <cstdint>

// Bytes of the character whose first byte is b: 1, 2, 3 or 4.
inline int UTF8_CharLength(uint8_t b)
{
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    return (b & 0x20) ? 3 : 2;
}

// Bytes of the character at text, cut short where a zero byte ends the text early.
int UTF8_CharSize(const char* text);
// The code point at the cursor; advances the cursor past it (never past a zero byte).
uint32_t UTF8_DecodeNext(const char*& cursor);
// Writes 1 to 4 bytes for the code point (nothing is rejected); advances the cursor.
void UTF8_AddChar(char*& cursor, uint32_t codePoint);
// Number of characters: bytes that are not continuation bytes (10xxxxxx).
int32_t UTF8_Length(const char* text);
// Compares without regard to case (simple lower-case mapping of the low 16 bits); the
// difference of the code points at the first mismatch or at the end of a, 0 when equal.
int32_t UTF8_StrCmp(const char* a, const char* b);
// Compares at most n characters exactly; the code-point difference at the first mismatch.
int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n);
// The last character equal to c1 or c2 (a zero matches the terminator); null when none.
const char* UTF8_FindLast(const char* text, int32_t c1, int32_t c2);
// White space as trimming sees it, for the character at text.
bool UTF8_IsWhiteSpace(const char* text);
