// base64.cpp: RFC 4648 base64. The decoder reads the longest leading run of alphabet
// characters; a final group of k characters (1 to 3) yields k - 1 bytes.
#include "platform/base64.h"

#include "vm/vm_error.h"

#include <array>

namespace {

// Turns bytes into text in groups of 3 bytes to 4 characters of 6 bits each, and back. Both
// directions share one alphabet string, and the decode table is derived from it at compile time,
// so they cannot disagree. The decoder and its length query start with the same alphabet scan, so
// a buffer sized by the query holds all the decoded bytes.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> BuildDecodeTable()
{
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = -1;
    // The loop stops at 64 so that the string's own terminator keeps -1. That entry is what halts
    // AlphabetRun at the end of the text.
    for (int i = 0; i < 64; ++i)
        t[uint8_t(kAlphabet[i])] = int8_t(i);
    return t;
}

constexpr std::array<int8_t, 256> kDecode = BuildDecodeTable();

int AlphabetRun(const char* text)
{
    int n = 0;
    while (kDecode[uint8_t(text[n])] >= 0)
        ++n;
    return n;
}

} // namespace

int Base64_Encode(const void* bytes, int length, char* output, int outputSize)
{
    if (length < 0) length = 0;
    // 64-bit arithmetic, because the result is a third larger than the input: 2147483647 bytes
    // need 2863311532 characters. An empty input gives 0 and still needs one byte for the zero.
    int64_t encoded = (int64_t(length) + 2) / 3 * 4;
    if (output == nullptr || encoded + 1 > outputSize) {
        KVError("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, "
                "buffer size %d\n",
                int(encoded), outputSize);
        return -1; // errors are suppressed: nothing written
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    char* o = output;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes remain. The bytes 4D 61 give v = 4D6100, whose 6-bit pieces 19, 22 and 4
    // become "TWE", and '=' fills the fourth place.
    if (int left = length - i; left > 0) {
        uint32_t v = uint32_t(p[i]) << 16 | (left == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = '\0';
    return int(encoded);
}

int Base64_Decode(const char* text, int outputSize, uint8_t* output, bool zeroTerminate)
{
    if (text == nullptr || output == nullptr || outputSize <= 0) return 0;
    const int run = AlphabetRun(text);
    const int full = run / 4 * 4;
    const int end = outputSize - 1; // index of the last output byte
    int pos = 0;
    int written = 0;
    auto put = [&](uint8_t byte, int last) {
        if (pos <= last) {
            output[pos] = byte;
            ++written;
        }
        // pos advances even for a dropped byte, so later bytes keep their true offsets and are
        // dropped too.
        ++pos;
    };
    for (int i = 0; i < full; i += 4) {
        uint32_t v = uint32_t(kDecode[uint8_t(text[i])]) << 18 |
                     uint32_t(kDecode[uint8_t(text[i + 1])]) << 12 |
                     uint32_t(kDecode[uint8_t(text[i + 2])]) << 6 | uint32_t(kDecode[uint8_t(text[i + 3])]);
        for (int b = 0; b < 3; ++b)
            put(uint8_t(v >> (16 - 8 * b)), end);
    }
    const int tail = run - full;
    if (tail > 1) {
        uint32_t v = 0;
        for (int k = 0; k < tail; ++k)
            v |= uint32_t(kDecode[uint8_t(text[full + k])]) << (18 - 6 * k);
        for (int b = 0; b < tail - 1; ++b)
            put(uint8_t(v >> (16 - 8 * b)), zeroTerminate ? end - 1 : end);
    }
    if (zeroTerminate && pos < end) output[pos] = 0;
    return written;
}

int Base64_DecodedLength(const char* text)
{
    if (text == nullptr) return 0;
    const int run = AlphabetRun(text);
    // Six characters give 4 bytes: 3 from the full group and 1 from the last two. A single
    // leftover character holds only 6 bits and gives none.
    const int tail = run % 4;
    return run / 4 * 3 + (tail > 1 ? tail - 1 : 0);
}
