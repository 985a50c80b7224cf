// utf8.cpp: see utf8.h.
#include "value/utf8.h"

#include <cstring>

#include "value/unicode_table.h"

namespace {

// Works on zero-terminated UTF-8 text, mostly one character at a time. UTF8_DecodeNext takes its
// step from UTF8_CharSize and advances the caller's cursor; both comparisons and the white-space
// test are built on it, while counting and the backward search look at raw bytes. UTF8_AddChar
// goes the other way, from code point to bytes. No state is kept between calls.
uint32_t FoldCase(uint32_t codePoint)
{
    return Unicode_ToLower(codePoint & 0xFFFF);
}

} // namespace

int UTF8_CharSize(const char* text)
{
    int length = UTF8_CharLength(uint8_t(text[0]));
    for (int i = 1; i < length; ++i) {
        if (text[i] == '\0') return i;
    }
    return length;
}

// On the terminator itself the size is 1, so the cursor moves beyond it: a loop has to stop at the
// returned 0.
uint32_t UTF8_DecodeNext(const char*& cursor)
{
    const auto* p = reinterpret_cast<const uint8_t*>(cursor);
    uint32_t b = p[0];
    int length = UTF8_CharSize(cursor);
    // The full length picks the bit layout even for a cut-off sequence: E2 82 and then the zero
    // has length 2 but full 3, decodes as 0x2000 | 0x80 | 0 = 0x2080 and leaves the cursor on the
    // zero.
    int full = UTF8_CharLength(uint8_t(b));
    // A sequence cut off by the terminator reads its missing bytes as zero.
    uint32_t c1 = length > 1 ? p[1] : 0, c2 = length > 2 ? p[2] : 0, c3 = length > 3 ? p[3] : 0;
    cursor += length;
    switch (full) {
    case 1:
        return b;
    case 2:
        return (b & 0x1F) << 6 | (c1 & 0x3F);
    case 3:
        return (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
    default:
        return (b & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 | (c3 & 0x3F);
    }
}

void UTF8_AddChar(char*& cursor, uint32_t codePoint)
{
    auto* p = reinterpret_cast<uint8_t*>(cursor);
    if (codePoint < 0x80) {
        p[0] = uint8_t(codePoint);
        cursor += 1;
    } else if (codePoint < 0x800) {
        p[0] = uint8_t(0xC0 | codePoint >> 6);
        p[1] = uint8_t(0x80 | (codePoint & 0x3F));
        cursor += 2;
    } else if (codePoint < 0x10000) {
        // 0x20AC becomes E2 82 AC. As in the other branches, no terminating zero is written.
        p[0] = uint8_t(0xE0 | codePoint >> 12);
        p[1] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
        p[2] = uint8_t(0x80 | (codePoint & 0x3F));
        cursor += 3;
    } else {
        p[0] = uint8_t(0xF0 | ((codePoint >> 18) & 7));
        p[1] = uint8_t(0x80 | ((codePoint >> 12) & 0x3F));
        p[2] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
        p[3] = uint8_t(0x80 | (codePoint & 0x3F));
        cursor += 4;
    }
}

// The aligned word reads may look at bytes after the terminator (never past the word, so
// never into another page); the address sanitizer would call that an overflow.
__attribute__((no_sanitize_address)) int32_t UTF8_Length(const char* text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    int32_t count = 0;
    while ((reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        if (*p == 0) return count;
        count += (*p & 0xC0) != 0x80;
        ++p;
    }
    // A word at a time: stop at the first word holding a zero byte.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (;;) {
        using AliasedWord = uint64_t __attribute__((may_alias));
        uint64_t w = *reinterpret_cast<const AliasedWord*>(p);
        if (((w - kOnes) & ~w & kHighs) != 0) break;
        // Continuation bytes have bit 7 set and bit 6 clear.
        uint64_t continuation = w & ~(w << 1) & kHighs;
        // C3 A9 four times over holds four continuation bytes, so that word adds 8 - 4 = 4.
        count += 8 - __builtin_popcountll(continuation);
        p += 8;
    }
    for (; *p != 0; ++p)
        count += (*p & 0xC0) != 0x80;
    return count;
}

int32_t UTF8_StrCmp(const char* a, const char* b)
{
    for (;;) {
        uint32_t ca = UTF8_DecodeNext(a);
        uint32_t cb = UTF8_DecodeNext(b);
        // Folding only decides equality; the result comes from the unfolded code points, so "a"
        // against "B" gives 97 - 66 = 31. Testing ca for 0 ends the loop before two equal texts
        // are read past their terminators.
        if (ca == 0 || FoldCase(ca) != FoldCase(cb)) return int32_t(ca - cb);
    }
}

int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        uint32_t ca = UTF8_DecodeNext(a);
        uint32_t cb = UTF8_DecodeNext(b);
        if (ca == 0 || ca != cb) return int32_t(ca - cb);
    }
    return 0;
}

const char* UTF8_FindLast(const char* text, int32_t c1, int32_t c2)
{
    const char* end = text + std::strlen(text);
    for (const char* p = end;; --p) {
        // Bytes from 0x80 up compare as negative numbers, so a search for 0xE9 finds nothing.
        int32_t c = int32_t(static_cast<signed char>(*p));
        if (c == c1 || c == c2) return p;
        // Tested after the comparison, so the first byte is still examined and p never drops below
        // text.
        if (p == text) return nullptr;
    }
}

bool UTF8_IsWhiteSpace(const char* text)
{
    uint32_t c = UTF8_DecodeNext(text);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0) return true;
    if (c >= 0x2000 && c <= 0x200D) return true;
    switch (c) {
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}
