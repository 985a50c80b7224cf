// number_text.cpp: shortest number text and number-reading character classes.
// std::to_chars without a precision gives the shortest digits that round-trip, with ties
// resolved to the nearest (even) digit, which is exactly the engine's rule.
#include "value/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value/unicode_table.h"

namespace {

constexpr char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

// Writes the magnitude in scientific form, then splits it: 123.45 gives "1.2345e+02", so digits is
// "12345", decpt is 2 + 1 = 3 and k is 5. The scan ends only at the 'e', which is why value must
// be finite.
int Number_ShortestDigits(double value, char* digits, int* decpt)
{
    char text[40];
    const auto res = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    *res.ptr = '\0';
    // "d[.ddd]e[+-]xx"
    int k = 0;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[k++] = *p;
    while (k > 1 && digits[k - 1] == '0')
        --k;
    digits[k] = '\0';
    *decpt = std::atoi(p + 1) + 1;
    return k;
}

char* Number_FormatShortest(char* buffer, double value, int capacity)
{
    // This check and the k + 6 one refuse early, even where the text would fit: 5 takes two bytes
    // but still needs a capacity of 10.
    if (capacity < 10) return nullptr;
    char digits[24];
    int decpt = 0;
    const int k = Number_ShortestDigits(value, digits, &decpt);
    if (capacity < k + 6) return nullptr;

    char text[64];
    char* out = text;
    if (std::signbit(value)) *out++ = '-';
    // 1e-7 has decpt -6 and takes the exponent form; 1e-6 has decpt -5 and is written as 0.000001.
    if (decpt <= -6 || decpt > k + 20) {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, size_t(k - 1));
            out += k - 1;
        }
        const int exp = decpt - 1;
        *out++ = 'e';
        *out++ = exp < 0 ? '-' : '+';
        out = std::to_chars(out, text + sizeof text, exp < 0 ? -exp : exp).ptr;
    } else if (decpt <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -decpt; ++i)
            *out++ = '0';
        std::memcpy(out, digits, size_t(k));
        out += k;
    } else {
        // 123.45 gets its point after the third digit. 1200 has k = 2 and decpt = 4, so it gets no
        // point and two padding zeros.
        for (int i = 0; i < k; ++i) {
            *out++ = digits[i];
            if (i + 1 == decpt && i + 1 < k) *out++ = '.';
        }
        for (int i = k; i < decpt; ++i)
            *out++ = '0';
    }
    const int length = int(out - text);
    if (length + 1 > capacity) return nullptr;
    std::memcpy(buffer, text, size_t(length));
    buffer[length] = '\0';
    return buffer + length;
}

bool JS_IsRadixDigit(int byte, int radix)
{
    // Keeps the index within the 36 digits of both tables; a radix of zero or less matches
    // nothing.
    if (radix > 36) radix = 36;
    for (int i = 0; i < radix; ++i)
        if (byte == kDigitsLower[i] || byte == kDigitsUpper[i]) return true;
    return false;
}

bool JS_IsWhiteSpace(uint32_t codePoint)
{
    if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20 || codePoint == 0xA0 ||
        codePoint == 0x2028)
        return true;
    // Must come before the category switch: control characters such as 0x00 to 0x08 would
    // otherwise count as white space through UCAT_Cc.
    if (codePoint <= 0xA0) return false;
    switch (Unicode_GetCategory(codePoint)) {
    case UCAT_Mc:
    case UCAT_Zs:
    case UCAT_Zl:
    case UCAT_Zp:
    case UCAT_Cc:
    case UCAT_Cf:
    case UCAT_Cs:
    case UCAT_Co:
        return true;
    default:
        return false;
    }
}

bool Double_Classify(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // An exponent field of all ones marks both infinities and every NaN, whatever the sign and
    // mantissa bits.
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
