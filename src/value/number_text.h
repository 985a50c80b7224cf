// number_text.h: numbers as text for the object runtime (shortest digits that read back as
// the same double, laid out like an ECMAScript number) and the character classes it uses
// when it reads a number from text.
#pragma once

#include <cstdint>

// Shortest round-trip digits of a finite, non-zero |value|: digits (no sign, no leading or
// trailing zeros, at least one) into `digits` (>= 18 bytes, NUL-terminated), with value =
// 0.d1d2...dk x 10^decpt. Returns k.
int Number_ShortestDigits(double value, char* digits, int* decpt);

// Writes the shortest text of a finite, non-zero double; returns its terminating zero, or
// null (and no text) when capacity is too small.
char* Number_FormatShortest(char* buffer, double value, int capacity);

// True when byte is one of the first `radix` digits of "0..9a..z" or "0..9A..Z".
bool JS_IsRadixDigit(int byte, int radix);
// White space skipped at the start of a number's text.
bool JS_IsWhiteSpace(uint32_t codePoint);
// True when the double is infinite or NaN.
bool Double_Classify(double value);
