/*
 * Checks the buffer classes directly, without the table: typed reads and writes, seeking, block
 * copies, digests, compression and file access. Buffer_Standard behaves differently by type: a
 * grow buffer enlarges, a wrap buffer continues at the start, and a fixed buffer refuses typed
 * values or clips raw bytes. The tests share the idea of a current position, a used size and an
 * alignment, and mostly compare raw storage with expected bytes after each operation. Small
 * helpers build values and release results, and a separate fixture gives the file tests a
 * temporary game directory and save area.
 */
#include "platform/buffer.h"

#include "platform/crc32.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/game_paths.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An RValue that releases what it holds.
struct SValue
{
    RValue v = RValue_MakeUndefined();
    SValue() = default;
    explicit SValue(RValue r) : v(r) {}
    ~SValue() { RValue_Free(&v); }
    // Copying is disabled because two holders of the same string would both release it.
    SValue(const SValue&) = delete;
    SValue& operator=(const SValue&) = delete;
};

// The returned value holds a string that the caller must release, which is why callers put it
// straight into an SValue.
RValue Text(const char* s)
{
    RValue v;
    v.str = RefString_Create(s);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// Any kind other than the two integer kinds is read through the real field, so the result means
// something only for numeric values.
double AsNumber(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return double(v.v64);
    default:
        return v.real;
    }
}

// The placeholder makes a wrong kind or a null string show up as a failed comparison instead of a
// null dereference.
std::string AsText(const RValue& v)
{
    return RValue_Kind(v) == VALUE_STRING && v.str && v.str->Text() ? v.str->Text() : "<none>";
}

// The value is always passed as a real, so conversion to the stored type is left to the buffer.
int WriteReal(IBuffer& b, int type, double d)
{
    RValue v = RValue_MakeReal(d);
    return b.Write(type, &v);
}

// The value is returned even when the read fails; a caller that cares passes code to tell a
// failure from real data.
double ReadNumber(IBuffer& b, int type, int* code = nullptr)
{
    SValue out;
    int c = b.Read(type, &out.v);
    if (code) *code = c;
    return AsNumber(out.v);
}

// Reads the storage linearly and knows nothing of wrapping, so from + count must stay within the
// buffer size.
std::vector<uint8_t> Bytes(const IBuffer& b, int from, int count)
{
    return std::vector<uint8_t>(b.m_pData + from, b.m_pData + from + count);
}

} // namespace

TEST(Buffer, GrowBufferAlignsTypedValues)
{
    Buffer_Standard b(1, eBuffer_Grow, 4);
    EXPECT_EQ(WriteReal(b, eBuffer_U8, 7), 0);
    // The position is 1 after the U8, so alignment 4 moves the float to offset 4 and it ends at 8.
    EXPECT_EQ(WriteReal(b, eBuffer_F32, 1.5), 0);
    EXPECT_EQ(b.m_size, 8);
    EXPECT_EQ(b.m_position, 8);
    EXPECT_EQ(b.m_usedSize, 8);
    float f;
    std::memcpy(&f, b.m_pData + 4, 4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % 4, 0u);

    // An empty grow buffer grows to 4, then 8, 16 ...
    Buffer_Standard e(0, eBuffer_Grow, 1);
    WriteReal(e, eBuffer_U8, 1);
    EXPECT_EQ(e.m_size, 4);
    // Eight bytes from position 1 end at 9, which is more than 8, so the size doubles once more to
    // 16.
    WriteReal(e, eBuffer_F64, 1);
    EXPECT_EQ(e.m_size, 16);
}

TEST(Buffer, WrapBufferShiftsItsAlignmentGrid)
{
    Buffer_Standard b(10, eBuffer_Wrap, 4);
    int positions[5];
    for (int i = 0; i < 5; ++i) {
        WriteReal(b, eBuffer_U8, i + 1);
        // A U8 advances the position by one, so the byte just written lies one before it.
        positions[i] = b.m_position - 1;
    }
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 4);
    EXPECT_EQ(positions[2], 8);
    // The next aligned position after 8 is 12, which is 2 in a ten-byte buffer. Since 10 is not a
    // multiple of 4, the offset of 2 keeps the spacing even: 2 + 2 and 6 + 2 are both multiples of
    // 4.
    EXPECT_EQ(positions[3], 2); // wrapped with wrap offset 2
    EXPECT_EQ(positions[4], 6);
    EXPECT_EQ(b.m_wrapOffset, 2);

    // A value that passes the end is split round it.
    Buffer_Standard w(10, eBuffer_Wrap, 1);
    w.Seek(0, 8);
    RValue v = RValue_MakeReal(double(0x04030201));
    EXPECT_EQ(w.Write(eBuffer_S32, &v), 0);
    // The value is stored low byte first: 1 and 2 take the last two bytes, 3 and 4 the first two.
    EXPECT_EQ(Bytes(w, 8, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Bytes(w, 0, 2), (std::vector<uint8_t>{3, 4}));
    w.Seek(0, 8);
    EXPECT_EQ(ReadNumber(w, eBuffer_S32), double(0x04030201));
}

TEST(Buffer, FixedBufferRefusesWhatDoesNotFit)
{
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    b.Seek(0, 8);
    int code = 0;
    // Four bytes from 8 would end at 12. The failure shows twice: the call returns -1, and the
    // result value itself is set to -3.
    EXPECT_EQ(ReadNumber(b, eBuffer_S32, &code), -3);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(WriteReal(b, eBuffer_S32, 1), -2);
    b.Seek(0, 10);
    EXPECT_EQ(WriteReal(b, eBuffer_U8, 1), -2);
    // An unknown type gives -1, distinct from the -2 for lack of room.
    EXPECT_EQ(WriteReal(b, 14, 1), -1);
    EXPECT_EQ(ReadNumber(b, 0, &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(b.m_size, 10);
}

TEST(Buffer, EveryTypeRoundTrips)
{
    struct SCase
    {
        int type;
        int size;
        double in;
        double want;
        uint32_t kind;
    };
    // Integers keep only their low bits: 300 - 256 is 44, and 40000 - 65536 is -25536. Fractions
    // are cut toward zero, so -5.9 becomes -5. U32 reads back as a 64-bit integer because its
    // upper half does not fit a signed 32-bit one. The float inputs are exact in their own width,
    // so they can be compared for equality.
    const SCase cases[] = {
        {eBuffer_U8, 1, 300, 44, VALUE_INT32},
        {eBuffer_S8, 1, 255, -1, VALUE_INT32},
        {eBuffer_U16, 2, -1, 65535, VALUE_INT32},
        {eBuffer_S16, 2, 40000, -25536, VALUE_INT32},
        {eBuffer_U32, 4, 4294967295.0, 4294967295.0, VALUE_INT64},
        {eBuffer_S32, 4, -5.9, -5, VALUE_INT32},
        {eBuffer_F16, 2, 0.5, 0.5, VALUE_REAL},
        {eBuffer_F32, 4, 0.25, 0.25, VALUE_REAL},
        {eBuffer_F64, 8, 0.1, 0.1, VALUE_REAL},
        {eBuffer_Bool, 1, 0.7, 1, VALUE_INT32},
        {eBuffer_U64, 8, -2, -2, VALUE_INT64},
    };
    Buffer_Standard b(0, eBuffer_Grow, 1);
    int total = 0;
    for (const SCase& c : cases) {
        ASSERT_EQ(WriteReal(b, c.type, c.in), 0) << "type " << c.type;
        EXPECT_EQ(Buffer_SizeOf(c.type), c.size) << "type " << c.type;
        total += c.size;
    }
    // With alignment 1 the values lie back to back, so the position is the plain sum of the sizes,
    // 37.
    EXPECT_EQ(b.m_position, total);
    b.Seek(0, 0);
    for (const SCase& c : cases) {
        SValue out;
        ASSERT_EQ(b.Read(c.type, &out.v), 0) << "type " << c.type;
        EXPECT_EQ(RValue_Kind(out.v), c.kind) << "type " << c.type;
        EXPECT_EQ(AsNumber(out.v), c.want) << "type " << c.type;
    }
    // Strings have no fixed size and share the result 0 with unknown types.
    EXPECT_EQ(Buffer_SizeOf(eBuffer_String), 0);
    EXPECT_EQ(Buffer_SizeOf(99), 0);
}

TEST(Buffer, StringsAndTexts)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    SValue hello(Text("hello"));
    EXPECT_EQ(b.Write(eBuffer_String, &hello.v), 0);
    EXPECT_EQ(b.Write(eBuffer_Text, &hello.v), 0);
    // The string takes six bytes with its zero and the text five without one.
    EXPECT_EQ(b.m_usedSize, 11);
    SValue notText(RValue_MakeUndefined());
    EXPECT_EQ(b.Write(eBuffer_String, &notText.v), -1);
    // The refused write above did not move the position, so these four bytes start at 11, directly
    // after the unterminated text.
    b.WriteString("abc");
    b.Seek(0, 0);
    SValue s1, s2;
    EXPECT_EQ(b.Read(eBuffer_String, &s1.v), 0);
    EXPECT_EQ(AsText(s1.v), "hello");
    EXPECT_EQ(b.Read(eBuffer_Text, &s2.v), 0); // read as a string: up to the next zero
    EXPECT_EQ(AsText(s2.v), "helloabc");
    EXPECT_EQ(b.m_position, 15);

    // A string without its zero ends at the end of the buffer; the position lands past it.
    Buffer_Standard f(3, eBuffer_Fixed, 1);
    std::memcpy(f.m_pData, "xyz", 3);
    // The result is a separate allocation that the caller must free with MemoryManager_Free.
    char* copy = f.ReadString();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "xyz");
    MemoryManager_Free(copy);
    // The position advances as if a terminating zero had been read, to 3 + 1. That puts it outside
    // the buffer, so the next read yields null.
    EXPECT_EQ(f.m_position, 4);
    EXPECT_EQ(f.ReadString(), nullptr);
}

TEST(Buffer, HalfFloatEncoding)
{
    struct SCase
    {
        double in;
        uint16_t want;
    };
    // 65504 is the largest finite half, and 65520, halfway to the next step, already becomes
    // infinity. 1 + 2^-11 lies exactly between 0x3C00 and 0x3C01 and goes up, not to the even
    // neighbour. 2^-24 is the smallest subnormal, while 2^-30 vanishes to zero.
    const SCase cases[] = {
        {65504, 0x7BFF},
        {65520, 0x7C00},
        {70000, 0x7C00},
        {-70000, 0xFC00},
        {std::ldexp(1.0, -30), 0x0000},
        {1 + std::ldexp(1.0, -11), 0x3C01},
        {NAN, 0x7E00},
        {1.0, 0x3C00},
        {-2.0, 0xC000},
        {std::ldexp(1.0, -24), 0x0001},
        {INFINITY, 0x7C00},
        {0.0, 0x0000},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Buffer_FloatToHalf(float(c.in)), c.want) << c.in;
    EXPECT_EQ(Buffer_HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(Buffer_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    // The largest subnormal: all ten fraction bits set and a zero exponent, so 1023 steps of
    // 2^-24.
    EXPECT_EQ(Buffer_HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_TRUE(std::isinf(Buffer_HalfToFloat(0xFC00)));
    EXPECT_TRUE(std::isnan(Buffer_HalfToFloat(0x7E01)));
}

TEST(Buffer, SeekBases)
{
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    b.Seek(0, 3);
    EXPECT_EQ(b.Seek(1, -5), 0);
    // Base 2 counts backwards from the end: 10 - 3 is 7, and 10 - 30 is clamped to 0.
    EXPECT_EQ(b.Seek(2, 3), 7);
    EXPECT_EQ(b.Seek(2, 30), 0);
    EXPECT_EQ(b.Seek(0, -4), 0);
    EXPECT_EQ(b.Seek(1, 25), 25); // no upper clamp
    // An unknown base leaves the position as it was.
    EXPECT_EQ(b.Seek(7, 1), 25);

    Buffer_Standard w(10, eBuffer_Wrap, 4);
    w.Seek(0, 3);
    EXPECT_EQ(w.Seek(1, 9), 2); // one size removed: phase +10 mod 4
    EXPECT_EQ(w.m_wrapOffset, 2);
    // 2 - 25 is -23, and adding 10 three times gives 7. The phase goes from 2 to 2 - 6 = -4, which
    // is 0 modulo 4.
    EXPECT_EQ(w.Seek(1, -25), 7); // three sizes added: phase -3 * 2 mod 4
    EXPECT_EQ(w.m_wrapOffset, 0);

    Buffer_Standard empty(0, eBuffer_Wrap, 4); // must not hang
    // With size 0 there is nothing to wrap by, so the position is simply set.
    EXPECT_EQ(empty.Seek(1, 5), 5);
    EXPECT_EQ(WriteReal(empty, eBuffer_U8, 1), -2);
}

TEST(Buffer, AlignmentIsTheRequestModulo512RoundedUpToAPowerOfTwo)
{
    // 515 modulo 512 is 3, rounded up to 4. 5000 modulo 512 is 392, rounded up to 512. Multiples
    // of 512 leave 0, which becomes 1.
    const int cases[][2] = {{0, 1},     {1, 1}, {3, 4},    {8, 8},   {500, 512},
                            {512, 1},   {513, 1}, {515, 4}, {1024, 1}, {5000, 512}};
    for (const auto& c : cases) {
        Buffer_Standard b(4, eBuffer_Fixed, c[0]);
        EXPECT_EQ(b.m_alignment, c[1]) << "requested " << c[0];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % uintptr_t(c[1]), 0u);
    }
}

TEST(Buffer, PeekAndPokeLeaveThePosition)
{
    Buffer_Standard b(8, eBuffer_Fixed, 4);
    RValue v = RValue_MakeReal(513);
    b.Poke(1, eBuffer_U16, &v); // no alignment for absolute offsets
    EXPECT_EQ(b.m_position, 0);
    // A poke raises the used size to the end of what it wrote, here 1 + 2, even though the
    // position stays at 0.
    EXPECT_EQ(b.m_usedSize, 3);
    SValue out;
    b.Peek(1, eBuffer_U16, &out.v);
    EXPECT_EQ(AsNumber(out.v), 513);
    b.Poke(6, eBuffer_S32, &v); // passes the end: nothing
    b.Poke(-1, eBuffer_U8, &v);
    EXPECT_EQ(b.m_usedSize, 3);
    // A peek past the end leaves the result untouched, whereas an unknown type sets it to the real
    // 0.
    SValue untouched(RValue_MakeReal(42));
    b.Peek(6, eBuffer_S32, &untouched.v);
    EXPECT_EQ(untouched.v.real, 42);
    SValue bad;
    b.Peek(0, 77, &bad.v);
    EXPECT_EQ(RValue_Kind(bad.v), uint32_t(VALUE_REAL));
    EXPECT_EQ(bad.v.real, 0);

    Buffer_Standard w(4, eBuffer_Wrap, 1);
    RValue word = RValue_MakeReal(double(0x44332211));
    w.Poke(6, eBuffer_S32, &word); // offset 6 is 2; the bytes wrap
    // The low bytes 0x11 and 0x22 go to offsets 2 and 3, the other two to 0 and 1.
    EXPECT_EQ(Bytes(w, 0, 4), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
    EXPECT_EQ(w.m_usedSize, 4);
    SValue wrapped;
    w.Peek(2, eBuffer_S32, &wrapped.v);
    EXPECT_EQ(AsNumber(wrapped.v), double(0x44332211));
}

TEST(Buffer, FillWritesOnTheGridAndZeroesTheGaps)
{
    Buffer_Standard a(12, eBuffer_Fixed, 1);
    std::memset(a.m_pData, 0xEE, 12);
    RValue v = RValue_MakeReal(double(0x01020304));
    // Only whole values are written: two of four bytes fit in the range of 10, a third would end
    // at 12. Bytes 8 and 9 therefore keep the 0xEE pattern and the used size stops at 8.
    a.Fill(0, 10, eBuffer_S32, &v, 0, true);
    EXPECT_EQ(Bytes(a, 0, 10), (std::vector<uint8_t>{4, 3, 2, 1, 4, 3, 2, 1, 0xEE, 0xEE}));
    EXPECT_EQ(a.m_usedSize, 8);

    Buffer_Standard b(12, eBuffer_Fixed, 4);
    std::memset(b.m_pData, 0xEE, 12);
    RValue one = RValue_MakeReal(9);
    // Size -1 runs to the end of the buffer. From offset 1 the first aligned place is 4, so bytes
    // 1 to 3 are zeroed, then each two-byte value is followed by two zero bytes up to the next
    // multiple of 4. Byte 0 lies before the range and is kept.
    b.Fill(1, -1, eBuffer_U16, &one, 0, true);
    EXPECT_EQ(Bytes(b, 0, 12), (std::vector<uint8_t>{0xEE, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0}));

    Buffer_Standard w(6, eBuffer_Wrap, 1);
    RValue seven = RValue_MakeReal(7);
    // The three bytes land at 4, 5 and 0.
    w.Fill(-2, 3, eBuffer_U8, &seven, 0, true); // offset -2 is 4: wraps round the end
    EXPECT_EQ(Bytes(w, 0, 6), (std::vector<uint8_t>{7, 0, 0, 0, 7, 7}));
}

TEST(Buffer, ResizeKeepsTheStartAndZeroesTheRest)
{
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, "\x01\x02\x03\x04", 4);
    b.m_usedSize = 4;
    b.Seek(0, 3);
    EXPECT_EQ(b.Resize(8), 4);
    EXPECT_EQ(Bytes(b, 0, 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // Both resizes return the number of bytes carried over: 4 when growing from 4 to 8, 2 when
    // shrinking to 2.
    EXPECT_EQ(b.Resize(2), 2);
    EXPECT_EQ(b.m_position, 0); // past the new end
    EXPECT_EQ(b.m_size, 2);
}

TEST(Buffer, BlocksAndRawBytes)
{
    Buffer_Standard g(2, eBuffer_Grow, 1);
    // The offset must lie inside the current size even for a grow buffer: 2 is refused in a
    // two-byte buffer, while 1 is accepted and the block's end at 4 makes it grow.
    EXPECT_EQ(g.WriteBlock(2, "abc", 3), -4);
    EXPECT_EQ(g.WriteBlock(1, "abc", 3), 0);
    EXPECT_EQ(g.m_size, 4);
    Buffer_Standard f(2, eBuffer_Fixed, 1);
    EXPECT_EQ(f.WriteBlock(1, "abc", 3), -2);

    EXPECT_EQ(f.WriteBytes("abc", 1, 3), 2); // fixed buffers clip
    Buffer_Standard w(4, eBuffer_Wrap, 1);
    w.Seek(0, 3);
    // The result counts bytes, not elements: two elements of two bytes give 4.
    EXPECT_EQ(w.WriteBytes("abcd", 2, 2), 4);
    EXPECT_EQ(Bytes(w, 0, 4), (std::vector<uint8_t>{'b', 'c', 'd', 'a'}));
    // The sixth byte stays zero and ends the string that is compared after five bytes are read.
    char out[6] = {};
    w.Seek(0, 3);
    // Reading wraps too and may pass the same byte twice: the "a" at offset 3 comes first and
    // last.
    EXPECT_EQ(w.ReadBytes(out, 1, 5), 5);
    EXPECT_STREQ(out, "abcda");
    f.Seek(0, 1);
    EXPECT_EQ(f.ReadBytes(out, 1, 5), 1);
}

TEST(Buffer, CopyGrowsWrapsOrClipsByTheDestination)
{
    Buffer_Standard src(6, eBuffer_Fixed, 1);
    std::memcpy(src.m_pData, "abcdef", 6);
    Buffer_Standard grow(2, eBuffer_Grow, 1);
    src.CopyTo(1, 4, &grow, 3);
    // A copy grows the destination to exactly what it needs, 3 + 4, not to the next doubling as a
    // typed write does.
    EXPECT_EQ(grow.m_size, 7);
    EXPECT_EQ(Bytes(grow, 3, 4), (std::vector<uint8_t>{'b', 'c', 'd', 'e'}));
    EXPECT_EQ(grow.m_usedSize, 7);

    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    src.CopyTo(0, 6, &wrap, 6); // offset 6 is 2
    // Six bytes go round a four-byte buffer, so "e" and "f" overwrite the "a" and "b" first stored
    // at 2 and 3.
    EXPECT_EQ(Bytes(wrap, 0, 4), (std::vector<uint8_t>{'c', 'd', 'e', 'f'}));

    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    // The count of 100 is cut to the 6 bytes of the source and then to the 2 left after offset 2.
    src.CopyTo(-3, 100, &fixed, 2); // source offset clamps to 0, count cut twice
    EXPECT_EQ(Bytes(fixed, 0, 4), (std::vector<uint8_t>{0, 0, 'a', 'b'}));
    src.CopyTo(0, 2, &fixed, 4); // at the end: nothing
    EXPECT_EQ(fixed.m_usedSize, 4);

    Buffer_Standard wsrc(4, eBuffer_Wrap, 1);
    std::memcpy(wsrc.m_pData, "wxyz", 4);
    Buffer_Standard dst(6, eBuffer_Fixed, 1);
    wsrc.CopyTo(3, 6, &dst, 0); // a wrapping source wraps as it is read
    EXPECT_EQ(Bytes(dst, 0, 6), (std::vector<uint8_t>{'z', 'w', 'x', 'y', 'z', 'w'}));

    uint8_t mem[4] = {};
    // The source does not wrap and is cut to "ef"; the destination does, so "e" goes to 3 and "f"
    // to 0.
    EXPECT_EQ(IBuffer::CopyMemoryToMemory(mem, 4, src.m_pData, 6, 4, 4, 3, true, false), 1);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + 4), (std::vector<uint8_t>{'f', 0, 0, 'e'}));
    EXPECT_EQ(IBuffer::CopyMemoryToBuffer(nullptr, mem, 4, 0, 1, 0, true, false, false), -1);
}

TEST(Buffer, DigestsAndBase64OfRanges)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    b.WriteBytes("xabcx", 1, 5);
    SValue md5, sha1, crc, b64;
    // The range is an offset and a length, here the "abc" between the two "x" bytes.
    b.MD5(&md5.v, 1, 3);
    b.SHA1(&sha1.v, 1, 3);
    b.CRC32(&crc.v, 1, 3);
    b.Base64Encode(&b64.v, 1, 3);
    EXPECT_EQ(AsText(md5.v), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(AsText(sha1.v), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // This is the bitwise complement of the usual CRC-32 of "abc", 0x352441C2, so the final
    // inversion is not applied.
    EXPECT_EQ(crc.v.real, double(0xCADBBE3Du));
    EXPECT_EQ(AsText(b64.v), "YWJj");

    SValue all;
    // The negative offset is clamped to 0 and the length -1 means up to the used size.
    b.Base64Encode(&all.v, -5, -1); // the whole used range
    EXPECT_EQ(AsText(all.v), "eGFiY3g=");

    Buffer_Standard w(4, eBuffer_Wrap, 1);
    std::memcpy(w.m_pData, "cxab", 4);
    SValue wrapped;
    w.CRC32(&wrapped.v, 6, 3); // from 2, round the end
    EXPECT_EQ(wrapped.v.real, double(0xCADBBE3Du));

    Buffer_Standard empty(0, eBuffer_Fixed, 1);
    // With no bytes to digest the result is not written, so the earlier value 5 must survive.
    SValue unset(RValue_MakeReal(5));
    empty.MD5(&unset.v, 0, -1);
    EXPECT_EQ(unset.v.real, 5);

    Buffer_Standard d(0, eBuffer_Grow, 1);
    EXPECT_TRUE(d.Base64Decode("YWJj", 2, -1));
    EXPECT_EQ(Bytes(d, 2, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(d.Base64Decode("!", 0, -1));
    EXPECT_FALSE(d.Base64Decode(nullptr, 0, -1));
}

TEST(Buffer, CompressRoundTrips)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i % 17) + "\n";
    b.WriteBytes(text.data(), 1, int(text.size()));
    int size = 0;
    uint8_t* packed = b.Compress(0, -1, &size);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(size, int(text.size()));
    Buffer_Standard z(packed, size, eBuffer_Grow, 1, true);
    z.m_usedSize = size;
    int unpackedSize = 0;
    uint8_t* unpacked = z.Decompress(&unpackedSize);
    ASSERT_NE(unpacked, nullptr);
    // The unpacked block is compared by its reported length, as it is not a terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), size_t(unpackedSize)), text);
    MemoryManager::Free(unpacked);

    // Short input that does not compress still fits the output block.
    Buffer_Standard tiny(0, eBuffer_Grow, 1);
    // The zlib header and checksum alone take six bytes, so three bytes of input give a larger
    // output.
    tiny.WriteBytes("\x9f\x13\xe2", 1, 3);
    uint8_t* small = tiny.Compress(0, -1, &size);
    ASSERT_NE(small, nullptr);
    MemoryManager::Free(small);

    Buffer_Standard empty(4, eBuffer_Fixed, 1);
    // The buffer has four bytes, but none were written, and the range is measured by the used
    // size.
    EXPECT_EQ(empty.Compress(0, -1, &size), nullptr); // nothing used

    Buffer_Standard junk(0, eBuffer_Grow, 1);
    junk.WriteBytes("not zlib at all", 1, 15);
    ::testing::internal::CaptureStdout();
    // The inflate error is reported on standard output, so the capture has to start before this
    // call.
    EXPECT_EQ(junk.Decompress(&size), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("inflate failed with error:"), std::string::npos);
}

TEST(Buffer, FastBufferOnlyKnowsBytes)
{
    Buffer_Fast b(2, eBuffer_Fast, 8);
    // Types other than U8 are refused with -4 before room matters.
    EXPECT_EQ(WriteReal(b, eBuffer_S32, 1), -4);
    // Only the low byte is kept: 258 - 256 is 2, as read back below.
    EXPECT_EQ(WriteReal(b, eBuffer_U8, 258), 0);
    EXPECT_EQ(WriteReal(b, eBuffer_U8, 3), 0);
    EXPECT_EQ(WriteReal(b, eBuffer_U8, 4), -2);
    EXPECT_EQ(b.m_usedSize, 2);
    b.Seek(0, 0);
    EXPECT_EQ(ReadNumber(b, eBuffer_U8), 2);
    EXPECT_EQ(ReadNumber(b, eBuffer_U8), 3);
    int code = 0;
    EXPECT_EQ(ReadNumber(b, eBuffer_U8, &code), 0);
    EXPECT_EQ(code, -2);
    SValue out;
    // Past the end this class stores 0, unlike Buffer_Standard, which leaves the result untouched.
    b.Peek(5, eBuffer_U8, &out.v);
    EXPECT_EQ(out.v.real, 0);
    RValue nine = RValue_MakeReal(9);
    b.Poke(1, eBuffer_U8, &nine);
    b.Peek(1, eBuffer_U8, &out.v);
    EXPECT_EQ(out.v.real, 9);
}

TEST(Buffer, WrongValueKindRaises)
{
    // With errors suppressed the conversion notes the error and the default 0 is written,
    // so the test sees the raise without a thrown script exception.
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    b.m_pData[0] = 0xEE;
    g_ErrorsSuppressed = true;
    g_ErrorRaised = false;
    RValue undefined = RValue_MakeUndefined();
    EXPECT_EQ(b.Write(eBuffer_S32, &undefined), 0);
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ(b.m_pData[0], 0);
    g_ErrorRaised = false;
    SValue word(Text("word"));
    // The position is 4, so eight bytes would end at 12 in a buffer of 8. The flag must be raised
    // even so, which means the value is converted whether or not it fits.
    b.Write(eBuffer_F64, &word.v);
    EXPECT_TRUE(g_ErrorRaised);
    // Both flags are global and must be put back, or later tests would run with errors suppressed.
    g_ErrorsSuppressed = false;
    g_ErrorRaised = false;

    // A string that holds a number is converted, not refused.
    SValue digits(Text("12"));
    b.Seek(0, 0);
    EXPECT_EQ(b.Write(eBuffer_U8, &digits.v), 0);
    EXPECT_EQ(b.m_pData[0], 12);
}

namespace {

class BufferFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        // The process id keeps test runs that overlap in time out of each other's directories.
        m_root = fs::temp_directory_path() / ("lumeno_buf_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "game");
        // Points the user data directory into the temporary tree, so saved files do not land in
        // the real home directory.
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        fs::current_path(m_root / "game");
        GamePaths_SetGameFile((m_root / "game" / "data.win").c_str());
        GamePaths_SetGameName("BufferGame");
    }
    void TearDown() override
    {
        // The working directory lies inside m_root, so it is changed back before the tree is
        // deleted.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }
    fs::path m_root;
    fs::path m_oldCwd;
};

} // namespace

TEST_F(BufferFileTest, SaveWritesUsedBytesAndLoadPrefersTheSaveArea)
{
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    b.WriteBytes("abcdef", 1, 6);
    // Only the used bytes count: from offset 2 there are 4 left of the 6 written, although 100
    // were asked for and the buffer holds 16.
    EXPECT_TRUE(b.Save("out.bin", 2, 100));
    EXPECT_EQ(LoadSave_SaveFileSize("out.bin"), 4);
    EXPECT_TRUE(b.Save("all.bin", 0, -1));
    EXPECT_EQ(LoadSave_SaveFileSize("all.bin"), 6);

    {
        // Puts a different file of the same name in the game directory, so the load below shows
        // which of the two places is searched first.
        std::FILE* f = std::fopen((m_root / "game" / "out.bin").c_str(), "wb");
        std::fputs("BUNDLE", f);
        std::fclose(f);
    }
    Buffer_Standard g(0, eBuffer_Grow, 1);
    EXPECT_TRUE(g.Load("out.bin", 0, -1, 2));
    // The last argument of Load is the destination offset; the two bytes before it stay zero.
    EXPECT_EQ(Bytes(g, 0, 6), (std::vector<uint8_t>{0, 0, 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(g.m_usedSize, 6);

    Buffer_Standard fixed(3, eBuffer_Fixed, 1);
    // Skipping one byte of the file leaves "bcdef", of which three bytes fit.
    EXPECT_TRUE(fixed.Load("all.bin", 1, -1, 0)); // clipped at the end
    EXPECT_EQ(Bytes(fixed, 0, 3), (std::vector<uint8_t>{'b', 'c', 'd'}));
    EXPECT_TRUE(fixed.Load("all.bin", 0, -1, 5)); // past the end: nothing, still a success
    EXPECT_FALSE(fixed.Load("missing.bin", 0, -1, 0));
    EXPECT_FALSE(fixed.Load("http://example.com/x", 0, -1, 0));

    Buffer_Standard empty(4, eBuffer_Fixed, 1);
    // Saving with nothing written still succeeds and gives a file of length 0.
    EXPECT_TRUE(empty.Save("empty.bin", 0, -1));
    EXPECT_EQ(LoadSave_SaveFileSize("empty.bin"), 0);
}
