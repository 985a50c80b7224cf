/*
 * Exercises CStream, a growable byte buffer with one position shared by writing, reading and Seek.
 * Successful writes move m_position forward and may enlarge m_capacity, which is also where reads
 * stop. Tests that read back what they wrote therefore first set m_capacity to m_position, so that
 * spare space is not read as data, and then usually seek to 0. ReadCompressed hands back a second
 * CStream that the caller deletes, while text from ConvertToString and ReadString goes back
 * through MemoryManager::Free.
 */
#include "platform/memory_stream.h"

#include "platform/memory_manager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

// Copies the text before releasing it, because the caller owns the buffer from ConvertToString. A
// stream without data yields null, shown here as "<null>".
std::string Hex(CStream& s)
{
    char* text = s.ConvertToString();
    std::string out = text != nullptr ? text : "<null>";
    MemoryManager::Free(text);
    return out;
}

// A stream that reads the given bytes.
void Fill(CStream& s, const std::string& bytes)
{
    s.WriteBytes(bytes.data(), int(bytes.size()));
    s.m_capacity = s.m_position; // reads end at the capacity
    s.Seek(0, 0);
}

// compressBound gives the worst-case size; compress then stores the real length in size, and
// resize cuts off the unused tail.
std::string Deflate(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             uLong(text.size()));
    out.resize(size);
    return out;
}

} // namespace

TEST(MemoryStream, WritesLittleEndianAndPrintsUpperCaseHex)
{
    CStream s(0);
    EXPECT_EQ(Hex(s), "<null>");
    s.WriteInteger(1);
    EXPECT_EQ(Hex(s), "01000000");
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInteger(-2);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteInteger(0xAB);
    // Space doubles from 4 to 8 to 16, although three integers use only 12 bytes.
    EXPECT_EQ(s.GetSize(), 16);
    // Printing ends at m_position and not at the capacity: 12 bytes give 24 digits.
    EXPECT_EQ(Hex(s), "01000000FEFFFFFFAB000000");
    EXPECT_EQ(s.WriteBytes(nullptr, 3), 0);
    EXPECT_EQ(s.WriteBytes("x", 0), 0);
}

TEST(MemoryStream, TypedValuesAndStringsRoundTrip)
{
    // Two bytes are less than one integer, so the first write already has to grow the buffer.
    CStream s(2);
    s.WriteInteger(-7);
    s.WriteInt64(int64_t(1) << 40);
    s.WriteReal(2.5);
    s.WriteString("hi");
    // Null is stored as a length of 0 with no bytes after it, so it comes back as null.
    s.WriteString(nullptr);
    s.m_capacity = s.m_position;
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadInteger(), -7);
    EXPECT_EQ(s.ReadInt64(), int64_t(1) << 40);
    EXPECT_EQ(s.ReadReal(), 2.5);
    char* text = s.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hi");
    MemoryManager::Free(text);
    int64_t before = s.m_position;
    EXPECT_EQ(s.ReadString(), nullptr); // length 0
    EXPECT_EQ(s.m_position, before + 4);
    EXPECT_EQ(s.ReadInteger(), 0); // past the end
}

TEST(MemoryStream, ReadsNeverPassTheData)
{
    CStream s(0);
    Fill(s, std::string("\x01\x02", 2));
    EXPECT_EQ(s.ReadInteger(), 0); // only two bytes remain
    s.Seek(0, 0);
    char out[8];
    EXPECT_EQ(s.ReadBytes(out, 8), 2);
    EXPECT_EQ(s.ReadBytes(out, 8), 0);

    // A string whose length runs past the end gets what remains, zero-terminated.
    CStream t(0);
    // The first four bytes are the little-endian length 0x7FFFFFFF, with only 3 bytes behind it.
    // The literal is split because the hex escape would otherwise take the a of abc as another
    // digit.
    Fill(t, std::string("\xFF\xFF\xFF\x7F"
                        "abc",
                        7));
    char* text = t.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    MemoryManager::Free(text);

    // A length cut short takes the remaining bytes as its low bytes.
    CStream u(0);
    Fill(u, std::string("\x02\x00", 2));
    // The length becomes 2 with nothing left to read. The result is an empty string, whereas a
    // stored length of 0 gives null.
    text = u.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    MemoryManager::Free(text);
}

TEST(MemoryStream, HexTextToBytes)
{
    struct SCase
    {
        const char* in;
        std::string want;
    };
    // Conversion ends at the first pair that is not two hex digits: "12x4" gives the single byte
    // 0x12, and "ABC" gives 0xAB because C has no partner.
    const SCase cases[] = {
        {"0aFF", std::string("\x0a\xff", 2)}, {"12x4", "\x12"}, {"ABC", "\xab"}, {"x123", ""}};
    for (const SCase& c : cases) {
        CStream s(0);
        s.ConvertFromString(c.in);
        EXPECT_EQ(s.m_capacity, int64_t(c.want.size())) << c.in;
        EXPECT_EQ(s.m_position, 0) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.m_data), size_t(s.m_capacity)), c.want) << c.in;
    }
    CStream keep(0);
    keep.WriteInteger(5);
    keep.ConvertFromString("");
    EXPECT_EQ(keep.m_position, 4); // an empty text changes nothing
}

TEST(MemoryStream, CompressedBlocks)
{
    const std::string text(50000, 'q');
    const std::string packed = Deflate(text);

    CStream s(0);
    // A block is a 32-bit packed length followed by that many zlib bytes.
    s.WriteInteger(int32_t(packed.size()));
    s.WriteBytes(packed.data(), int(packed.size()));
    s.WriteInteger(99);
    s.m_capacity = s.m_position;
    s.Seek(0, 0);
    ::testing::internal::CaptureStdout();
    CStream* out = s.ReadCompressed();
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(log, "ZDecompressStream " + std::to_string(packed.size()) + "\nDone ZDecompressStream\n");
    EXPECT_EQ(out->m_position, 0);
    EXPECT_EQ(out->m_capacity, int64_t(text.size())); // reads end with the inflated bytes
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->m_data), text.size()), text);
    delete out;
    EXPECT_EQ(s.ReadInteger(), 99); // the source moved past the block

    // At the end the length reads as 0: the whole source is then the zlib stream.
    CStream whole(0);
    // Without a Seek the position stays at the end, yet inflating starts at the first byte.
    whole.WriteBytes(packed.data(), int(packed.size()));
    whole.m_capacity = whole.m_position;
    ::testing::internal::CaptureStdout();
    out = whole.ReadCompressed();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ZDecompressStream 0\nDone ZDecompressStream\n");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->m_data), text.size()), text);
    EXPECT_EQ(whole.m_position, whole.m_capacity);
    delete out;

    // A length past the data, and data that is not zlib, give null.
    CStream bad(0);
    bad.WriteInteger(1000);
    bad.WriteBytes("abc", 3);
    bad.m_capacity = bad.m_position;
    bad.Seek(0, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(bad.ReadCompressed(), nullptr);
    CStream junk(0);
    junk.WriteInteger(3);
    junk.WriteBytes("abc", 3);
    junk.m_capacity = junk.m_position;
    junk.Seek(0, 0);
    EXPECT_EQ(junk.ReadCompressed(), nullptr);
    ::testing::internal::GetCapturedStdout();
}

TEST(MemoryStream, SeekIsNotClamped)
{
    CStream s(8);
    EXPECT_EQ(s.Seek(5, 0), 5);
    // Origin 0 is the start, 1 the current position and 2 the capacity: 5 - 10 = -5, and 8 - 2 =
    // 6. An unknown origin such as 9 leaves the position alone.
    EXPECT_EQ(s.Seek(-10, 1), -5);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.Seek(-2, 2), 6);
    EXPECT_EQ(s.Seek(3, 9), 6);
    s.m_position = -5;
    s.WriteInteger(1); // nothing is written before the data
    EXPECT_EQ(s.m_position, -5);
}
