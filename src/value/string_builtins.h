// string_builtins.h: the string built-ins of the math group. Positions and counts are in
// characters from 1 (the byte built-ins count bytes); results are new strings, arguments
// are never changed. Registered by Math_RegisterBuiltins.
#pragma once

#include "value/rvalue.h"

// Declares the script-callable text functions, which share one signature so that a single function
// table can hold them and call them all alike. A call passes argc values starting at args, and the
// answer comes back through result. Argument values that are not strings can be read as their
// printed text, which lies in the scratch arena only until its next reset, so anything kept longer
// needs its own copy. Instances are passed only by pointer, so naming the class is enough here and
// its full definition is not needed.
class CInstance;

// Built-in handlers: (result, self, other, argument count, arguments).
void F_StringLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Differs from the character count as soon as the text leaves ASCII: "é" is one character but two
// bytes in UTF-8.
void F_StringByteLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCharAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringOrdAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringByteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Overwriting one byte inside a multi-byte character can leave a sequence that no longer decodes
// to the same characters, or changes how many are counted.
void F_StringSetByteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Ord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A code point above 127 takes two to four bytes in UTF-8, so a one-character result can be longer
// than one byte.
void F_Chr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnsiChar(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Positions count characters, not bytes: in "héllo" the first "l" is at position 3, though it is
// the fourth byte. Counting from 1 leaves 0 outside the valid positions.
void F_StringPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringPosExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPosExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringStartsWith(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringEndsWith(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringInsert(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplaceAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringRepeat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHashToNewline(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLower(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringUpper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLetters(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDigits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLettersDigits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// White space for trimming is what UTF8_IsWhiteSpace accepts, which is judged per character rather
// than per byte.
void F_StringTrim(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringTrimStart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringTrimEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringSplit(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringSplitExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringJoin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringJoinExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringConcat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringConcatExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Follows the printing rules of value_print.h: the real 3.0 becomes "3", while 2.5 becomes "2.50".
void F_String(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringFormat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringForeach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
