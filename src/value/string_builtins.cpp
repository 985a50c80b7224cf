// string_builtins.cpp: see string_builtins.h. Walks step from character start to character
// start with UTF8_CharSize, so malformed text never makes a walk pass its terminator.
// Case mapping uses the engine's own Unicode table: the process locale is never touched
// (other threads format numbers under it).
#include "value/string_builtins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/unicode_table.h"
#include "value/utf8.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Implements the text functions that scripts call: measuring, searching, cutting, editing,
// trimming, splitting, joining, formatting and walking strings. A typical function reads its
// arguments with the KVGet readers, finds byte ranges with the walking helpers, builds its answer
// as a view or a std::string and passes it to SetText, which makes the record stored in the
// result. Script positions count from 1, mostly in characters, while the helpers move byte
// pointers, so the callers convert between the two. The functions keep no state between calls, and
// one that reports through KVError returns without writing its result.
constexpr int64_t kMaxResultBytes = INT32_MAX - 1; // a string record's size is an int32

// Text longer than the limit is reported with its terminator counted in, and the result then keeps
// its old value.
void SetText(RValue& result, std::string_view text)
{
    if (int64_t(text.size()) > kMaxResultBytes) {
        MemoryManager::ReportFailure(text.size() + 1);
        return;
    }
    // The record is made before the old result is freed, so `text` may point into the string that
    // the result still holds.
    RefString* record = RefString_CreateN(text.data(), int32_t(text.size()));
    RValue_Free(&result);
    result.str = record;
    result.flags = 0;
    result.kind = VALUE_STRING;
}

void SetBool(RValue& result, bool b)
{
    RValue_Free(&result);
    result = RValue_MakeBool(b);
}

// Byte offsets of every character start, plus the terminator's offset at the end.
std::vector<int32_t> CharStarts(const char* text)
{
    // One entry more than there are characters: "" gives {0}, and "aé" gives {0, 1, 3}. The size
    // of character i is therefore starts[i + 1] - starts[i], the last one included.
    std::vector<int32_t> starts;
    int32_t i = 0;
    while (text[i] != '\0') {
        starts.push_back(i);
        i += UTF8_CharSize(text + i);
    }
    starts.push_back(i);
    return starts;
}

// The character with 0-based index `index`, or the terminator when the text is shorter.
const char* SkipChars(const char* text, int64_t index)
{
    // A zero or negative index returns the text unmoved, so callers may pass position - 1 without
    // a check of their own.
    for (; index > 0 && *text != '\0'; --index)
        text += UTF8_CharSize(text);
    return text;
}

// strncmp stops at the terminator, so a `sub` longer than the remaining text simply fails to match
// and is not read past the end. A zero length matches everywhere, which is why callers deal with
// an empty `sub` first.
bool MatchesAt(const char* at, const char* sub, size_t subLength)
{
    return std::strncmp(at, sub, subLength) == 0;
}

// First character position (1-based) at or after character index `from` where sub starts; 0 if none.
int32_t FindFrom(const char* s, const char* sub, int64_t from)
{
    size_t subLength = std::strlen(sub);
    const char* end = s + std::strlen(s);
    int32_t position = int32_t(from) + 1;
    // `position` counts characters while `p` moves by bytes: in "aéb" the "b" is at byte 3 but is
    // reported as 3 because it is the third character. A `from` beyond the text lands on the
    // terminator, where the *p test ends the search with 0.
    for (const char* p = SkipChars(s, from); size_t(end - p) >= subLength && *p;
         p += UTF8_CharSize(p), ++position) {
        if (MatchesAt(p, sub, subLength)) return position;
    }
    return 0;
}

// Last position at or before 1-based `position` where sub starts; 0 if none.
int32_t FindBackFrom(const char* s, const char* sub, int64_t position)
{
    // UTF-8 text can't be indexed backwards by character, so the starts are collected first and
    // then walked from the end.
    std::vector<int32_t> starts = CharStarts(s);
    size_t subLength = std::strlen(sub);
    size_t total = size_t(starts.back());
    // The position limits only where a match starts, not where it ends. In "abcabc", searching
    // "abc" back from 4 gives 4, and back from 3 gives 1. A position past the last character is
    // pulled back to it.
    for (int64_t i = std::min<int64_t>(position, int64_t(starts.size()) - 1) - 1; i >= 0; --i) {
        size_t at = size_t(starts[size_t(i)]);
        if (total - at >= subLength && MatchesAt(s + at, sub, subLength)) return int32_t(i + 1);
    }
    return 0;
}

int32_t PositionArg(RValue* args, int index)
{
    // Zero and negative positions count as 1, so subtracting 1 from the answer gives a valid
    // 0-based index.
    return std::max(KVGetInt32(args, index), 1);
}

RefDynamicArrayOfRValue* ArrayArg(const RValue& v)
{
    // A null answer covers both a value of another kind and an array value whose pointer is null;
    // callers treat the two alike.
    return RValue_Kind(v) == VALUE_ARRAY ? v.arr : nullptr;
}

// A new array of strings as the result (owned by the current array owner).
void SetStringArray(RValue& result, const std::vector<std::string_view>& pieces)
{
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(int32_t(pieces.size()));
    for (size_t i = pieces.size(); i-- > 0;) {
        RValue* element = array->Element(int32_t(i));
        *element = RValue_MakeUndefined();
        // SetText frees what its target holds, so the element is first made a valid undefined
        // value.
        SetText(*element, pieces[i]);
    }
    // The pieces may be views into text that the old result owns, so it is released only after
    // they have been copied.
    RValue_Free(&result);
    result = RValue_MakeArray(array);
}

// The text of every element in the range that string_join_ext and string_concat_ext take.
std::vector<std::string> RangeTexts(RefDynamicArrayOfRValue* array, int argc, RValue* args, int firstRangeArg)
{
    int64_t n = array ? array->m_length : 0;
    // The first range argument is the offset and the second the length; without them the whole
    // array is taken. NaN counts as 0 for both, because it would pass through the comparisons
    // below in an unordered way.
    double offset = argc > firstRangeArg ? KVGetReal(args, firstRangeArg) : 0.0;
    double length = argc > firstRangeArg + 1 ? KVGetReal(args, firstRangeArg + 1) : double(n);
    if (std::isnan(offset)) offset = 0;
    if (std::isnan(length)) length = 0;
    // A negative offset counts from the end: with 5 elements, -2 starts at index 3. The clamping
    // is done on doubles, before the cast, because converting a double that doesn't fit an int64
    // is undefined.
    int64_t start =
        offset >= 0 ? int64_t(std::min(offset, double(n))) : int64_t(std::max(offset + double(n), 0.0));
    int64_t count, step;
    if (length >= 0) {
        count = int64_t(std::min(length, double(n - start)));
        step = 1;
    } else {
        // A negative length walks backwards. With 5 elements, offset 4 and length -3 give indexes
        // 4, 3, 2. Here start + 1 is the number of indexes from `start` down to 0.
        count = int64_t(std::min(-length, double(start + 1)));
        step = -1;
    }
    std::vector<std::string> texts;
    for (int64_t k = 0, i = start; k < count; ++k, i += step) {
        // An offset equal to n starts on a slot that doesn't exist. That step still uses up one
        // count: with 5 elements, offset 5 and length -2 yield only index 4.
        if (i < 0 || i >= n) continue; // walking back from one past the end
        texts.emplace_back(KVGetString(array->m_items, int32_t(i)));
    }
    return texts;
}

// Matches "{k}" at p with k < valueCount (no leading zeros, as "{%d}" prints it); -1 if not.
int32_t PlaceholderAt(const char* p, int32_t valueCount, size_t* length)
{
    // The tests run left to right and stop at the first mismatch, so a "{" at the end of the text
    // never leads to a read beyond the terminator. "{0}" is accepted, "{01}" is not.
    if (p[0] != '{' || p[1] < '0' || p[1] > '9' || (p[1] == '0' && p[2] != '}')) return -1;
    int64_t k = 0;
    size_t i = 1;
    for (; p[i] >= '0' && p[i] <= '9'; ++i) {
        k = k * 10 + (p[i] - '0');
        // Giving up as soon as k reaches the count also keeps a long run of digits from
        // overflowing. With a count of 0 this refuses "{0}" too.
        if (k >= valueCount) return -1;
    }
    if (p[i] != '}') return -1;
    *length = i + 1;
    return int32_t(k);
}

// `copied` marks the end of what is already in `out`, and text is appended in runs up to each
// placeholder. With "7" as value 0, "a{0}b{x}" becomes "a7b{x}". Only the format is scanned, so
// braces inside an inserted value stay as they are.
template <class ValueText> std::string Substitute(const char* format, int32_t valueCount, ValueText valueText)
{
    std::string out;
    const char* copied = format;
    for (const char* p = std::strchr(format, '{'); p != nullptr; p = std::strchr(p, '{')) {
        size_t length = 0;
        int32_t k = PlaceholderAt(p, valueCount, &length);
        if (k < 0) {
            // Only the brace is stepped over, not what follows it, so in "{{0}" the second brace
            // is still found as a placeholder.
            ++p;
            continue;
        }
        out.append(copied, size_t(p - copied));
        out += valueText(k);
        p += length;
        copied = p;
    }
    out += copied;
    return out;
}

using CharTest = bool (*)(char c);
bool IsAsciiLetter(char c)
{
    // Plain ranges are used because the answer of std::isalpha depends on the process locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsAsciiLetterOrDigit(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

// Works byte by byte. The tests passed in here accept ASCII only, and no byte of a longer UTF-8
// character is ASCII, so such characters drop out whole: the digits of "a1é2" are "12".
void KeepChars(RValue& result, RValue* args, CharTest keep)
{
    const char* s = KVGetString(args, 0);
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (keep(*p)) out += *p; // an ASCII first byte is a whole character
    }
    SetText(result, out);
}

void MapCase(RValue& result, RValue* args, bool toUpper)
{
    const char* s = KVGetString(args, 0);
    std::string out;
    out.reserve(std::strlen(s));
    char encoded[4];
    for (const char* p = s; *p;) {
        // The decoder moves `p` itself, which is why the loop has no step.
        uint32_t c = UTF8_DecodeNext(p);
        if (c <= 0xFFFF) {
            EUnicodeCategory category = Unicode_GetCategory(c);
            // Only upper-case letters are lowered and only lower-case letters raised, so
            // characters of other categories, title-case letters among them, pass unchanged. So do
            // characters above U+FFFF.
            if (!toUpper && category == UCAT_Lu) c = Unicode_ToLower(c);
            if (toUpper && category == UCAT_Ll) c = Unicode_ToUpper(c);
        }
        char* cursor = encoded;
        UTF8_AddChar(cursor, c);
        // The mapped character may take a different number of bytes than the one it replaces, so
        // its length comes from the cursor and not from the source.
        out.append(encoded, size_t(cursor - encoded));
    }
    SetText(result, out);
}

// Trimming: white space, or the strings of an array given as argument 1.
struct STrimSet
{
    std::vector<std::string> strings;
    // Tells "no array given" from "an array without usable strings". In the second case nothing is
    // trimmed, instead of falling back to white space.
    bool custom = false;
};

// Fills the set, or reports the caller's message and returns false. With one argument the set
// stays in its white space state. A single element that is not a string rejects the whole array.
bool ReadTrimSet(int argc, RValue* args, const char* countMessage, const char* arrayMessage, STrimSet* set)
{
    if (argc != 1 && argc != 2) {
        KVError("%s", countMessage);
        return false;
    }
    if (argc == 1) return true;
    RefDynamicArrayOfRValue* array = ArrayArg(args[1]);
    if (array == nullptr) {
        KVError("%s", arrayMessage);
        return false;
    }
    set->custom = true;
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue& element = *array->Element(i);
        if (RValue_Kind(element) != VALUE_STRING) {
            KVError("%s", arrayMessage);
            return false;
        }
        const char* text = element.str && element.str->m_text ? element.str->m_text : "";
        if (*text) set->strings.emplace_back(text); // an empty string would never advance
    }
    return true;
}

size_t TrimStart(std::string_view s, const STrimSet& set)
{
    size_t at = 0;
    for (;;) {
        size_t skip = 0;
        if (!set.custom) {
            if (at < s.size() && UTF8_IsWhiteSpace(s.data() + at))
                skip = size_t(UTF8_CharSize(s.data() + at));
        } else {
            // The first string in array order that matches wins, not the longest. With {"a",
            // "ab"}, "abc" loses "a" and then stops at "bc", while {"ab", "a"} leaves "c".
            for (const std::string& t : set.strings) {
                if (s.substr(at).starts_with(t)) {
                    skip = t.size();
                    break;
                }
            }
        }
        if (skip == 0) return at;
        at += skip;
    }
}

// Returns the end offset of the kept text and never goes below `from`. Text that TrimStart has
// already consumed completely therefore gives an empty range, not a negative one.
size_t TrimEnd(std::string_view s, size_t from, const STrimSet& set)
{
    size_t end = s.size();
    for (;;) {
        size_t skip = 0;
        if (!set.custom) {
            size_t start = end;
            // Steps back over continuation bytes (binary 10xxxxxx) to find the lead byte of the
            // last character.
            while (start > from && (uint8_t(s[start - 1]) & 0xC0) == 0x80)
                --start;
            if (start > from) {
                --start;
                // The lead byte must account for exactly the bytes stepped over. For a three-byte
                // character, end - start is 3 and must equal UTF8_CharSize; a stray continuation
                // byte fails the test and ends the trimming.
                if (size_t(UTF8_CharSize(s.data() + start)) == end - start &&
                    UTF8_IsWhiteSpace(s.data() + start))
                    skip = end - start;
            }
        } else {
            for (const std::string& t : set.strings) {
                if (end - from >= t.size() && s.substr(from, end - from).ends_with(t)) {
                    skip = t.size();
                    break;
                }
            }
        }
        if (skip == 0) return end;
        end -= skip;
    }
}

// The set owns copies of its strings and is read before the text, so no other argument is read
// while the view `s` is in use. The start is trimmed first because its offset bounds the trimming
// at the end.
void Trim(RValue& result, int argc, RValue* args, bool start, bool end, const char* countMessage,
          const char* arrayMessage)
{
    STrimSet set;
    if (!ReadTrimSet(argc, args, countMessage, arrayMessage, &set)) return;
    std::string_view s = KVGetString(args, 0);
    size_t from = start ? TrimStart(s, set) : 0;
    size_t to = end ? TrimEnd(s, from, set) : s.size();
    SetText(result, s.substr(from, to - from));
}

// Splitting: `cutAt` returns the byte length of the delimiter matching at p, 0 for none.
template <class CutAt>
void Split(RValue& result, int argc, RValue* args, size_t shortestDelimiter, CutAt cutAt)
{
    bool removeEmpty = argc > 2 && KVGetBool(args, 2);
    double maxSplits = argc > 3 ? KVGetReal(args, 3) : 2147483647.0;
    // Written as !(maxSplits > 0) so that NaN takes this branch as well. The array then holds a
    // copy of the original value, not its text, so a number stays a number.
    if (!(maxSplits > 0) || shortestDelimiter == 0) {
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(1);
        RValue_Copy(array->Element(0), &args[0]);
        RValue_Free(&result);
        result = RValue_MakeArray(array);
        return;
    }
    const char* s = KVGetString(args, 0);
    const char* end = s + std::strlen(s);
    std::vector<std::string_view> pieces;
    auto keep = [&](const char* from, const char* to) {
        // Dropped pieces still count as cuts. "a,,b" without empties gives "a" and "b", but with a
        // limit of 1 it gives "a" and ",b".
        if (to != from || !removeEmpty) pieces.emplace_back(from, size_t(to - from));
    };
    const char* cut = s;
    double splits = 0;
    for (const char* p = s; size_t(end - p) >= shortestDelimiter && *p;) {
        size_t length = cutAt(p, size_t(end - p));
        if (length == 0) {
            // Without a match the walk moves one whole character, so a delimiter is tried only at
            // character starts.
            p += UTF8_CharSize(p);
            continue;
        }
        keep(cut, p);
        p += length;
        cut = p;
        // A fractional limit rounds up: with 1.5, the second cut is the first to reach it.
        if (++splits >= maxSplits) break;
    }
    // The rest after the last cut is a piece too, with any delimiters left in it. Empty text
    // therefore gives one empty piece, or an empty array when empties are dropped.
    keep(cut, end);
    SetStringArray(result, pieces);
}

// The printer allocates the text and hands it back through `buffer`; this function owns it from
// then on and frees it after copying.
void AppendPrinted(std::string& out, const RValue* value)
{
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, value);
    if (buffer) out += buffer;
    MemoryManager::Free(buffer);
}

} // namespace

void F_StringLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, UTF8_Length(KVGetString(args, 0)));
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, double(std::strlen(KVGetString(args, 0))));
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    const char* p = SkipChars(s, int64_t(PositionArg(args, 1)) - 1);
    // A position past the end lands on the terminator and gives an empty string.
    SetText(result, std::string_view(p, size_t(*p ? UTF8_CharSize(p) : 0)));
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    int64_t index = int64_t(PositionArg(args, 1)) - 1;
    int32_t n = UTF8_Length(s);
    // The position just after the last character is let through and decodes the terminator. For
    // "ab", position 3 does that and position 4 answers -1.
    if (index > n) {
        RValue_SetReal(&result, -1.0);
        return;
    }
    const char* p = SkipChars(s, index);
    RValue_SetReal(&result, double(UTF8_DecodeNext(p)));
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    int64_t length = int64_t(std::strlen(s));
    // Out-of-range positions are pulled to the nearest byte: on "abc", position 9 reads the "c"
    // and gives 99. The inner max keeps the upper bound at 1 or more for empty text, as std::clamp
    // needs bounds in order.
    int64_t position = std::clamp<int64_t>(KVGetInt32(args, 1), 1, std::max<int64_t>(length, 1));
    RValue_SetReal(&result, length == 0 ? 0.0 : double(uint8_t(s[position - 1])));
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string s = KVGetString(args, 0);
    int32_t position = KVGetInt32(args, 1);
    int32_t byte = KVGetInt32(args, 2);
    // Unlike F_StringByteAt, a position outside the text is an error and is not clamped.
    if (position < 1 || size_t(position) > s.size()) {
        KVError("string_set_byte_at : index beyond end of string");
        return;
    }
    s[size_t(position) - 1] = char(byte & 0xFF);
    SetText(result, std::string_view(s.c_str())); // a zero byte ends the text there
}

void F_Ord(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    RValue_SetReal(&result, double(UTF8_DecodeNext(s)));
}

void F_Chr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The unsigned cast turns a negative number into one above U+10FFFF, so -1 also ends up as the
    // replacement character.
    uint32_t c = uint32_t(KVGetInt32(args, 0));
    // Strings are UTF-8: a surrogate or a number past U+10FFFF has no encoding, so it
    // becomes the replacement character.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    char encoded[4];
    char* cursor = encoded;
    // Number 0 adds nothing and gives an empty string, since a zero byte would end the text
    // anyway.
    if (c != 0) UTF8_AddChar(cursor, c);
    SetText(result, std::string_view(encoded, size_t(cursor - encoded)));
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Stores one raw byte without encoding it, unlike F_Chr: 200 becomes the single byte 0xC8, not
    // the two bytes of U+00C8. The number wraps at 256, so 300 gives byte 44.
    char c = char(KVGetInt32(args, 0) & 0xFF);
    SetText(result, std::string_view(&c, c != 0 ? 1 : 0));
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* sub = KVGetString(args, 0);
    const char* s = KVGetString(args, 1);
    RValue_SetReal(&result, *sub == '\0' ? 1.0 : double(FindFrom(s, sub, 0)));
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* sub = KVGetString(args, 0);
    const char* s = KVGetString(args, 1);
    int32_t start = KVGetInt32(args, 2);
    // A negative start finds nothing, while 0 is treated as 1.
    if (start < 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    start = std::max(start, 1);
    // FindFrom takes a 0-based index: in "abcabc", searching "abc" from position 2 passes 1 and
    // finds 4. An empty `sub` is reported at the start position itself, even beyond the end of the
    // text.
    RValue_SetReal(&result, *sub == '\0' ? double(start) : double(FindFrom(s, sub, int64_t(start) - 1)));
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* sub = KVGetString(args, 0);
    const char* s = KVGetString(args, 1);
    int32_t n = UTF8_Length(s);
    // An empty `sub` is reported at the last character, so empty text gives 0.
    RValue_SetReal(&result, *sub == '\0' ? double(n) : double(FindBackFrom(s, sub, n)));
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* sub = KVGetString(args, 0);
    const char* s = KVGetString(args, 1);
    int64_t start = KVGetInt32(args, 2);
    if (start <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // One past the last character is the highest start allowed. It matters only for an empty
    // `sub`, which on "abc" with start 9 gives 4; FindBackFrom does its own clamping to the last
    // character.
    start = std::min<int64_t>(start, int64_t(UTF8_Length(s)) + 1);
    RValue_SetReal(&result, *sub == '\0' ? double(start) : double(FindBackFrom(s, sub, start)));
}

void F_StringCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* sub = KVGetString(args, 0);
    const char* s = KVGetString(args, 1);
    size_t subLength = std::strlen(sub);
    if (subLength == 0) {
        RValue_SetReal(&result, UTF8_Length(s));
        return;
    }
    const char* end = s + std::strlen(s);
    double count = 0;
    // Moves one character after a match too, so overlapping matches count: "aa" occurs three times
    // in "aaaa". F_StringReplaceAll steps over each match and would replace two. The loop needs no
    // *p test, since `subLength` is at least 1 here.
    for (const char* p = s; size_t(end - p) >= subLength; p += UTF8_CharSize(p))
        count += MatchesAt(p, sub, subLength);
    RValue_SetReal(&result, count);
}

void F_StringStartsWith(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string_view s = KVGetString(args, 0);
    std::string_view prefix = KVGetString(args, 1);
    // Compares bytes, with no case folding. An empty prefix always matches.
    SetBool(result, s.starts_with(prefix));
}

void F_StringEndsWith(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string_view s = KVGetString(args, 0);
    std::string_view suffix = KVGetString(args, 1);
    SetBool(result, s.ends_with(suffix));
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    int32_t position = PositionArg(args, 1);
    int32_t count = KVGetInt32(args, 2);
    const char* from = SkipChars(s, int64_t(position) - 1);
    // A negative count copies nothing, and a count past the end stops at the terminator. Raising
    // the position to 1 does not shorten the count: position -2 with count 3 takes "hel" from
    // "hello".
    const char* to = count < 0 ? from : SkipChars(from, count);
    SetText(result, std::string_view(from, size_t(to - from)));
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string_view s = KVGetString(args, 0);
    int32_t position = KVGetInt32(args, 1);
    int32_t count = KVGetInt32(args, 2);
    // A position below 1 leaves the text unchanged, whereas F_StringCopy would treat it as 1.
    if (position < 1 || count <= 0) {
        SetText(result, s);
        return;
    }
    const char* from = SkipChars(s.data(), int64_t(position) - 1);
    // Both pointers stop at the terminator, so a count that is too large deletes up to the end.
    // "abcde" with position 2 and count 3 keeps "a" and "e".
    const char* to = SkipChars(from, count);
    std::string out(s.data(), size_t(from - s.data()));
    out += to;
    SetText(result, out);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = KVGetString(args, 0); // a copy: the next read may print into scratch memory
    const char* s = KVGetString(args, 1);
    // A position past the end finds the terminator, so the text is appended. Inserting "b" into
    // "ac" at 2 skips one character and gives "abc".
    const char* at = SkipChars(s, int64_t(PositionArg(args, 2)) - 1);
    std::string out(s, size_t(at - s));
    out += sub;
    out += at;
    SetText(result, out);
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    std::string sub = KVGetString(args, 1);
    std::string replacement = KVGetString(args, 2);
    // An empty `sub` is given position 0, the answer for "not found", so both cases return the
    // text unchanged.
    int32_t position = sub.empty() ? 0 : FindFrom(s, sub.c_str(), 0);
    if (position == 0) {
        SetText(result, s);
        return;
    }
    const char* at = SkipChars(s, position - 1);
    std::string out(s, size_t(at - s));
    out += replacement;
    // The match was made byte for byte, so the size of `sub` in bytes is exactly what has to be
    // skipped.
    out += at + sub.size();
    SetText(result, out);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    std::string sub = KVGetString(args, 1);
    std::string replacement = KVGetString(args, 2);
    if (sub.empty()) {
        SetText(result, s);
        return;
    }
    std::string out;
    out.reserve(256);
    const char* end = s + std::strlen(s);
    const char* copied = s;
    for (const char* p = s; size_t(end - p) >= sub.size() && *p;) {
        if (MatchesAt(p, sub.c_str(), sub.size())) {
            out.append(copied, size_t(p - copied));
            out += replacement;
            // Jumps over the match in the source and never looks at what was inserted. Replacing
            // "a" by "aa" therefore ends, and "aa" by "b" turns "aaa" into "ba".
            p += sub.size();
            copied = p;
        } else {
            p += UTF8_CharSize(p);
        }
    }
    out += copied;
    SetText(result, out);
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string s = KVGetString(args, 0);
    int32_t count = KVGetInt32(args, 1);
    if (count <= 0 || s.empty()) {
        SetText(result, "");
        return;
    }
    // Checked in 64 bits before anything is reserved. Both factors fit in 31 bits, or nearly so,
    // and their product can't overflow an int64.
    if (int64_t(s.size()) * count > kMaxResultBytes) {
        MemoryManager::ReportFailure(uint64_t(s.size()) * uint64_t(count) + 1);
        return;
    }
    std::string out;
    out.reserve(s.size() * size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out += s;
    SetText(result, out);
}

void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* s = KVGetString(args, 0);
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (*p != '#') {
            out += *p;
        } else if (!out.empty() && p > s && p[-1] == '\\') {
            // A backslash directly before the "#" escapes it. It was copied in the previous step,
            // so it is overwritten here: "a\#b" becomes "a#b", while "a#b" gets a line break.
            out.back() = '#';
        } else {
            out += "\r\n";
        }
    }
    SetText(result, out);
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MapCase(result, args, false);
}

void F_StringUpper(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    MapCase(result, args, true);
}

void F_StringLetters(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KeepChars(result, args, IsAsciiLetter);
}

void F_StringDigits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KeepChars(result, args, IsAsciiDigit);
}

void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KeepChars(result, args, IsAsciiLetterOrDigit);
}

void F_StringTrim(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, true, true, "string_trim :: function expects either 1 or 2 arguments",
         "string_trim :: argument1 should be an array of strings");
}

void F_StringTrimStart(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, true, false, "string_trim_start:: function expects either 1 or 2 arguments",
         "string_trim_start :: argument1 should be an array of strings");
}

void F_StringTrimEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Trim(result, argc, args, false, true, "string_trim_end :: function expects either 1 or 2 arguments",
         "string_trim_end :: argument1 should be an array of strings");
}

void F_StringSplit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Copied because Split reads further arguments before it starts matching.
    std::string delimiter = KVGetString(args, 1);
    Split(result, argc, args, delimiter.size(), [&](const char* p, size_t) {
        return MatchesAt(p, delimiter.c_str(), delimiter.size()) ? delimiter.size() : 0;
    });
}

void F_StringSplitExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RefDynamicArrayOfRValue* array = ArrayArg(args[1]);
    if (array == nullptr) {
        KVError("string_split_ext :: argument 1 is not an array");
        return;
    }
    std::vector<std::string> delimiters;
    size_t shortest = 0;
    for (int32_t i = 0; i < array->m_length; ++i) {
        std::string d = KVGetString(array->m_items, i);
        if (d.empty()) continue;
        // The smallest length bounds the loop in Split. A larger one would end the walk too early
        // and miss a short delimiter near the end. If the array has no usable delimiter it stays
        // 0, and Split returns the value uncut.
        shortest = shortest == 0 ? d.size() : std::min(shortest, d.size());
        delimiters.push_back(std::move(d));
    }
    Split(result, argc, args, shortest, [&](const char* p, size_t left) -> size_t {
        // Delimiters are tried in array order, so a longer one must come before its own prefix to
        // be matched: with {"-", "->"}, "a->b" is cut into "a" and ">b".
        for (const std::string& d : delimiters) {
            if (d.size() <= left && MatchesAt(p, d.c_str(), d.size())) return d.size();
        }
        return 0;
    });
}

void F_StringJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string out;
    // With a delimiter alone, or no arguments, there is nothing to join and the result is empty.
    if (argc >= 2) {
        std::string delimiter = KVGetString(args, 0);
        for (int i = 1; i < argc; ++i) {
            if (i > 1) out += delimiter;
            out += KVGetString(args, i);
        }
    }
    SetText(result, out);
}

void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        SetText(result, "");
        return;
    }
    std::string delimiter = KVGetString(args, 0);
    RefDynamicArrayOfRValue* array = ArrayArg(args[1]);
    if (array == nullptr) {
        KVError("string_build_ext :: argument 1 is not an array");
        return;
    }
    std::string out;
    std::vector<std::string> texts = RangeTexts(array, argc, args, 2);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Tests the index and not whether `out` is empty, so an empty first text still gets its
        // delimiter: "" and "b" joined by "," give ",b".
        if (i > 0) out += delimiter;
        out += texts[i];
    }
    SetText(result, out);
}

void F_StringConcat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        KVError("string_contact :: needs at least 1 argument to operate on");
        return;
    }
    std::string out;
    for (int i = 0; i < argc; ++i)
        out += KVGetString(args, i);
    SetText(result, out);
}

void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RefDynamicArrayOfRValue* array = argc >= 1 ? ArrayArg(args[0]) : nullptr;
    if (array == nullptr) {
        KVError("string_build_ext :: argument 0 is not an array");
        return;
    }
    std::string out;
    // The range arguments follow the array directly, so the offset is argument 1 here and argument
    // 2 in F_StringJoinExt.
    for (const std::string& text : RangeTexts(array, argc, args, 1))
        out += text;
    SetText(result, out);
}

void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetText(result, "");
        return;
    }
    // A lone string is printed as it is, so its braces are not taken as placeholders. If the first
    // of several arguments is not a string, only that one is printed.
    if (argc == 1 || RValue_Kind(args[0]) != VALUE_STRING) {
        std::string out;
        AppendPrinted(out, &args[0]);
        SetText(result, out);
        return;
    }
    std::string format = KVGetString(args, 0);
    SetText(result, Substitute(format.c_str(), argc - 1,
                               [&](int32_t k) { return std::string(KVGetString(args, k + 1)); }));
}

void F_StringExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        KVError("string_ext :: argument 0 is not a string");
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayArg(args[1]);
    if (array == nullptr) {
        KVError("string_ext :: argument 1 is not an array");
        return;
    }
    std::string format = KVGetString(args, 0);
    // Placeholders index the array directly, and Substitute only passes k below m_length, so the
    // element exists.
    SetText(result, Substitute(format.c_str(), array->m_length,
                               [&](int32_t k) { return std::string(KVGetString(array->m_items, k)); }));
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        RValue_Copy(&result, &args[0]);
        return;
    }
    double value = KVGetReal(args, 0);
    int64_t total = std::max(KVGetInt32(args, 1), 0);
    int64_t decimals = std::max(KVGetInt32(args, 2), 0);
    // `total` covers the part before the point, and the decimals and the point are added to it. A
    // total of 5 with 2 decimals gives width 8, so 3.14159 prints as "3.14" after four spaces. The
    // sum is taken in 64 bits, so it can't overflow.
    int64_t width = decimals > 0 ? total + decimals + 1 : total;
    // The text is sized by the formatter itself, so any width or number fits; only what no
    // string record can hold is refused.
    constexpr int64_t kMaxField = 1 << 24;
    if (width > kMaxField || decimals > kMaxField) {
        KVError("string_format :: field of %lld characters is too wide", static_cast<long long>(width));
        return;
    }
    // The first call only measures and returns the length without the terminator; the second
    // writes. The arguments of both must stay the same, or the buffer would not fit.
    int needed = std::snprintf(nullptr, 0, "%*.*f", int(width), int(decimals), value);
    if (needed < 0) {
        KVError("string_format :: unable to format the number");
        return;
    }
    std::string out(size_t(needed), '\0');
    std::snprintf(out.data(), out.size() + 1, "%*.*f", int(width), int(decimals), value);
    SetText(result, out);
}

void F_StringForeach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    std::string s = KVGetString(args, 0); // a copy: the callable may change what args[0] holds
    RValue* callable = KVGetCallable(args, 1, self, other);
    std::vector<int32_t> starts = CharStarts(s.c_str());
    int64_t n = int64_t(starts.size()) - 1;
    double position = argc > 2 ? KVGetReal(args, 2) : 1.0;
    double length = argc > 3 ? KVGetReal(args, 3) : double(n);
    if (std::isnan(position)) position = 0;
    if (std::isnan(length)) length = 0;
    // Position 1 and position 0 both start at the first character, and a negative one counts from
    // the end: in "abcd", -1 starts at "d". With length -2 the callable then gets ("d", 4) and
    // ("c", 3).
    int64_t start = position > 0 ? int64_t(std::min(position - 1, double(n)))
                                 : (position == 0 ? 0 : int64_t(std::max(position + double(n), 0.0)));
    start = std::min(start, n);
    int64_t count = length >= 0 ? int64_t(std::min(length, double(n - start)))
                                : int64_t(std::min(-length, double(start + 1)));
    int64_t step = length >= 0 ? 1 : -1;
    for (int64_t k = 0, i = start; k < count; ++k, i += step) {
        if (i < 0 || i >= n) continue; // walking back from one past the end
        RValue character = RValue_MakeUndefined();
        // Offsets refer to the copy `s`, so they stay valid whatever the callable does. The entry
        // for i + 1 exists for the last character too, because CharStarts ends with the
        // terminator's offset.
        SetText(character, std::string_view(s.data() + starts[size_t(i)],
                                            size_t(starts[size_t(i) + 1] - starts[size_t(i)])));
        RValue index = RValue_MakeReal(double(i + 1));
        RValue* callArgs[2] = {&character, &index};
        // The callable's return value is not used, but it may own memory and so is freed on each
        // round.
        RValue ignored = RValue_MakeUndefined();
        try {
            Method_Invoke(self, other, &ignored, 2, callable, callArgs);
        } catch (...) {
            RValue_Free(&character);
            RValue_Free(&ignored);
            throw;
        }
        RValue_Free(&character);
        RValue_Free(&ignored);
    }
    RValue_SetUndefined(&result);
}
