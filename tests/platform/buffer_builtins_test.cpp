/*
 * Calls the synchronous buffer built-ins by name and checks their results, their exact error texts
 * and the state of the buffers behind them. The fixture empties the buffer table around each test,
 * so indices start from 0 and some tests rely on that. Errors come in two forms that the tests
 * keep apart: some calls raise, others return a negative number or undefined. Surface and vertex
 * buffer calls reach graphics through a table of function pointers, which the last test fills with
 * a fake.
 */
#include "platform/buffer_builtins.h"

#include "buffer_builtin_fixture.h"
#include "gfx/vertex_format.h"
#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "value/ref_array.h"

#include <cstring>

namespace {

using BufferBuiltins = BufferBuiltinTest;

constexpr double kFixed = eBuffer_Fixed, kGrow = eBuffer_Grow, kFast = eBuffer_Fast;

} // namespace

// Alignments 0 and 1025 are refused while 1024 is accepted. The refused calls take no table slot,
// so the first buffer that is made still gets index 0.
TEST_F(BufferBuiltins, CreateChecksSizeAndAlignmentAndKeepsLargeAlignments)
{
    struct SCase
    {
        double size, alignment;
        const char* error;
    };
    const SCase kCases[] = {
        {8, 0, "buffer_create: Illegal alignment size 0"},
        {8, 1025, "buffer_create: Illegal alignment size 1025"},
        {-1, 1, "buffer_create: Illegal size -1"},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(ErrorOf("buffer_create", {N(c.size), N(kGrow), N(c.alignment)}), c.error) << c.error;

    EXPECT_EQ(Num("buffer_create", {N(0), N(kGrow), N(1)}), 0);
    EXPECT_EQ(Num("buffer_create", {N(16), N(kFixed), N(512)}), 1);
    EXPECT_EQ(Num("buffer_create", {N(16), N(kFixed), N(1024)}), 2);
    EXPECT_EQ(Num("buffer_get_alignment", {N(1)}), 1) << "512 is taken modulo 512";
    // 1024 modulo 512 is also 0, and both are reported as 1.
    EXPECT_EQ(Num("buffer_get_alignment", {N(2)}), 1);
    Call("buffer_delete", {N(0)});
    // The slot freed by the delete is the next one handed out, although 1 and 2 are in use.
    EXPECT_EQ(Num("buffer_create", {N(4), N(kFixed), N(1)}), 0);
}

TEST_F(BufferBuiltins, ReadsAndWritesStayInsideTheBuffer)
{
    const double b = Num("buffer_create", {N(10), N(kFixed), N(1)});
    EXPECT_EQ(Num("buffer_write", {N(b), N(eBuffer_S32), N(-5)}), 0);
    EXPECT_EQ(Num("buffer_write", {N(b), N(eBuffer_String), Str("hi")}), 0);
    // Four bytes for the integer, then "hi" with its terminating zero: 4 + 3 = 7.
    EXPECT_EQ(Num("buffer_tell", {N(b)}), 7);
    EXPECT_EQ(Num("buffer_seek", {N(b), N(0), N(0)}), 0);
    EXPECT_EQ(Num("buffer_read", {N(b), N(eBuffer_S32)}), -5);
    EXPECT_EQ(Text("buffer_read", {N(b), N(eBuffer_String)}), "hi");

    // Four bytes from position 8 would end at 12 in a 10-byte buffer. The write answers -2 without
    // raising, whereas the read raises.
    Call("buffer_seek", {N(b), N(0), N(8)});
    EXPECT_EQ(Num("buffer_write", {N(b), N(eBuffer_S32), N(1)}), -2);
    EXPECT_EQ(ErrorOf("buffer_read", {N(b), N(eBuffer_S32)}),
              "Attempting to read from outside the buffer, returning 0");

    // Peek and poke never pass the end; a peek that reads nothing is undefined.
    Call("buffer_poke", {N(b), N(8), N(eBuffer_S32), N(99)});
    // The poke before the start is ignored too, so the integer in bytes 0 to 3 still reads -5
    // below.
    Call("buffer_poke", {N(b), N(-1), N(eBuffer_U8), N(99)});
    EXPECT_EQ(Num("buffer_peek", {N(b), N(0), N(eBuffer_S32)}), -5);
    RValue nothing = Call("buffer_peek", {N(b), N(8), N(eBuffer_S32)});
    EXPECT_EQ(RValue_Kind(nothing), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Num("buffer_get_size", {N(b)}), 10);
}

// Index 0 is the only live buffer, so -1, 1 and 99 cover below the table, just past the live one
// and far beyond. The handlers are called directly instead of through the fixture so that the
// result can still be examined after the exception.
TEST_F(BufferBuiltins, DeadIndexRaisesIllegalBufferIndex)
{
    Call("buffer_create", {N(4), N(kFixed), N(1)});
    struct SCase
    {
        const char* name;
        // At most four entries, because the argument array below has five places including the
        // index.
        std::vector<double> rest; // arguments after the index
    };
    const SCase kCases[] = {
        {"buffer_write", {eBuffer_U8, 1}}, {"buffer_read", {eBuffer_U8}}, {"buffer_tell", {}},
        {"buffer_seek", {0, 0}},           {"buffer_poke", {0, 1, 1}},    {"buffer_md5", {0, -1}},
        {"buffer_fill", {0, 1, 0, -1}},    {"buffer_set_used_size", {1}}, {"buffer_resize", {8}},
        {"buffer_save_ext", {0, 0, -1}},   {"buffer_get_address", {}},
    };
    for (const SCase& c : kCases) {
        for (double bad : {-1.0, 1.0, 99.0}) {
            // Places beyond the row's own arguments stay undefined, and the count passed to the
            // handler leaves them out.
            std::vector<RValue> args(5, RValue_MakeUndefined());
            args[0] = N(bad);
            for (size_t i = 0; i < c.rest.size(); ++i)
                args[i + 1] = N(c.rest[i]);
            // The second argument of this one is a file name, so the number put there by the loop
            // is replaced.
            if (std::strcmp(c.name, "buffer_save_ext") == 0) args[1] = Str("f.bin");
            std::string error = "<no error>";
            int32_t id = -1;
            Function_Find(c.name, &id);
            BuiltinHandler handler = nullptr;
            const char* rowName = nullptr;
            int32_t argc = 0;
            Function_GetInfo(id, &rowName, &handler, &argc);
            RValue result = RValue_MakeUndefined();
            try {
                handler(result, nullptr, nullptr, int(c.rest.size()) + 1, args.data());
            } catch (const KVVXLException& e) {
                error = e.Message();
            }
            for (RValue& a : args)
                RValue_Free(&a);
            // The result must remain as it was initialised, so a raising handler leaves no
            // half-made value for its caller.
            EXPECT_EQ(RValue_Kind(result), uint32_t(VALUE_UNDEFINED)) << c.name;
            EXPECT_EQ(error, "Illegal Buffer Index " + std::to_string(int(bad))) << c.name << " " << bad;
        }
    }
    // These answer without an error.
    Call("buffer_delete", {N(7)});
    EXPECT_EQ(Num("buffer_get_type", {N(7)}), -1);
    EXPECT_EQ(Num("buffer_get_alignment", {Str("x")}), -1);
    EXPECT_EQ(Num("buffer_exists", {N(7)}), 0);
    EXPECT_EQ(ErrorOf("buffer_tell", {}), "() - wrong number of arguments");
}

// Index 0 is the live buffer, so the string "0", the 64-bit 0 and false all convert to it. An
// array and undefined are answered with 0 instead of an error.
TEST_F(BufferBuiltins, ExistsTakesNumberLikeValuesOnly)
{
    Call("buffer_create", {N(4), N(kFast), N(1)});
    EXPECT_EQ(Num("buffer_exists", {Str("0")}), 1);
    EXPECT_EQ(Num("buffer_exists", {RValue_MakeInt64(0)}), 1);
    EXPECT_EQ(Num("buffer_exists", {RValue_MakeBool(false)}), 1);
    EXPECT_EQ(Num("buffer_exists", {RValue_MakeArray(new RefDynamicArrayOfRValue())}), 0);
    EXPECT_EQ(Num("buffer_exists", {RValue_MakeUndefined()}), 0);
    EXPECT_EQ(Num("buffer_get_type", {Str("0")}), kFast);
}

// Filling 10 bytes sets the used size to 10. A request for 0 is ignored because it is lower, 100
// is cut to the buffer's 16 bytes, and only a negative size such as -2 raises here.
TEST_F(BufferBuiltins, UsedSizeIsOnlyRaised)
{
    const double b = Num("buffer_create", {N(16), N(kFixed), N(1)});
    Call("buffer_fill", {N(b), N(0), N(eBuffer_U8), N(1), N(10)});
    IBuffer* buffer = Buffer_Get(int(b));
    EXPECT_EQ(buffer->m_usedSize, 10);
    Call("buffer_set_used_size", {N(b), N(0)});
    EXPECT_EQ(buffer->m_usedSize, 10);
    Call("buffer_set_used_size", {N(b), N(100)});
    EXPECT_EQ(buffer->m_usedSize, 16);
    EXPECT_EQ(ErrorOf("buffer_set_used_size", {N(b), N(-2)}),
              "Illegal size passed to buffer_set_used_size -2");
}

TEST_F(BufferBuiltins, CopyNamesTheBadSide)
{
    const double a = Num("buffer_create", {N(4), N(kFixed), N(1)});
    const double b = Num("buffer_create", {N(2), N(kGrow), N(1)});
    EXPECT_EQ(ErrorOf("buffer_copy", {N(9), N(0), N(4), N(b), N(0)}), "Illegal Source Buffer Index 9");
    EXPECT_EQ(ErrorOf("buffer_copy", {N(a), N(0), N(4), N(9), N(0)}), "Illegal Destination Buffer Index 9");
    // A buffer cannot be copied onto itself, whatever the offsets.
    EXPECT_EQ(ErrorOf("buffer_copy", {N(a), N(0), N(4), N(a), N(0)}),
              "Source and Destination buffers can't be the same");
    Call("buffer_poke", {N(a), N(3), N(eBuffer_U8), N(42)});
    EXPECT_EQ(Num("buffer_copy", {N(a), N(0), N(4), N(b), N(1)}), 0);
    // Four bytes written at offset 1 end at 5, so the 2-byte growing buffer becomes 5 bytes long,
    // and source byte 3 arrives at 3 + 1 = 4.
    EXPECT_EQ(Num("buffer_get_size", {N(b)}), 5);
    EXPECT_EQ(Num("buffer_peek", {N(b), N(4), N(eBuffer_U8)}), 42);
}

TEST_F(BufferBuiltins, SaveLoadAndBase64MakeNewBuffers)
{
    const double b = Num("buffer_create", {N(8), N(kFixed), N(1)});
    Call("buffer_write", {N(b), N(eBuffer_Text), Str("abc")});
    EXPECT_EQ(Num("buffer_save", {N(b), Str("out.bin")}), 0);
    // The buffer is 8 bytes long but only the three that were written reach the file: saving goes
    // by the used size.
    EXPECT_EQ(Read(Save("out.bin")), "abc");

    const double loaded = Num("buffer_load", {Str("out.bin")});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Num("buffer_get_type", {N(loaded)}), kGrow);
    // Size -1 means everything from the offset on.
    EXPECT_EQ(Text("buffer_base64_encode", {N(loaded), N(0), N(-1)}), "YWJj");
    EXPECT_EQ(Num("buffer_load", {Str("missing.bin")}), -1);
    // The original and the loaded copy; the failed load left no buffer in the table.
    EXPECT_EQ(Buffer_CountUsed(nullptr, nullptr), 2);

    const double decoded = Num("buffer_base64_decode", {Str("aGk=")});
    EXPECT_EQ(Text("buffer_peek", {N(decoded), N(0), N(eBuffer_String)}), "hi");
    EXPECT_EQ(Num("buffer_base64_decode", {Str("")}), -1);
    // Unlike the plain decode, this one writes into an existing buffer: two decoded bytes at
    // offset 6 just fit into 8.
    Call("buffer_base64_decode_ext", {N(b), Str("eHk="), N(6)});
    EXPECT_EQ(Text("buffer_peek", {N(b), N(6), N(eBuffer_Text)}), "xy");
    EXPECT_EQ(Text("buffer_md5", {N(loaded), N(0), N(-1)}), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(BufferBuiltins, CompressKeepsTypeAndAlignmentAndRoundTrips)
{
    const double b = Num("buffer_create", {N(64), N(kFixed), N(4)});
    // The fill length is in bytes, so 64 makes sixteen 4-byte values; the repetition gives the
    // compressor something to work on.
    Call("buffer_fill", {N(b), N(0), N(eBuffer_U32), N(7), N(64)});
    const double packed = Num("buffer_compress", {N(b), N(0), N(-1)});
    ASSERT_GE(packed, 0);
    EXPECT_EQ(Num("buffer_get_type", {N(packed)}), kFixed);
    EXPECT_EQ(Num("buffer_get_alignment", {N(packed)}), 4);
    const double unpacked = Num("buffer_decompress", {N(packed)});
    ASSERT_GE(unpacked, 0);
    EXPECT_EQ(Num("buffer_get_size", {N(unpacked)}), 64);
    // Comparing digests checks the whole content without a peek for each value.
    EXPECT_EQ(Text("buffer_md5", {N(unpacked), N(0), N(-1)}), Text("buffer_md5", {N(b), N(0), N(-1)}));
    // Data that was not compressed gives -1 without an error, while a dead index raises.
    EXPECT_EQ(Num("buffer_decompress", {N(b)}), -1);
    EXPECT_EQ(ErrorOf("buffer_compress", {N(40), N(0), N(-1)}),
              "Error in buffer_compress(): Illegal Buffer Index");
    EXPECT_EQ(ErrorOf("buffer_decompress", {N(40)}), "Error in buffer_decompress(): Illegal Buffer Index");
}

namespace {

// A 2 x 2 surface 5 and a vertex buffer 3 of four 4-byte vertices in format kFormat.
uint8_t g_Pixels[16];
uint8_t g_Vertices[16] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
// Lets a test switch the fake vertex buffer to frozen without installing another host.
bool g_Frozen = false;

// Builds the table of fake graphics calls. The lambdas capture nothing, so the format id is passed
// to them through a static; a later call therefore changes what hosts made earlier report as well.
SBufferGraphicsHost FakeHost(int32_t formatId)
{
    static int32_t s_format;
    s_format = formatId;
    SBufferGraphicsHost host{};
    host.surfaceExists = [](int32_t id) { return id == 5; };
    host.surfaceWidth = [](int32_t) { return 2; };
    host.surfaceHeight = [](int32_t) { return 2; };
    host.readSurface = [](int32_t) {
        // 2 x 2 pixels of 4 bytes. The fake keeps no pointer to the block, so releasing it falls
        // to whoever called readSurface.
        auto* p = static_cast<uint8_t*>(MemoryManager::Alloc(16, __FILE__, __LINE__, false));
        for (int i = 0; i < 16; ++i)
            p[i] = uint8_t(i);
        return p;
    };
    host.writeSurface = [](int32_t, const uint8_t* rgba) { std::memcpy(g_Pixels, rgba, 16); };
    host.findVertexBuffer = [](int32_t id, SBufferVertexSource* out) {
        if (id != 3) return false;
        *out = {g_Vertices, 4, g_Frozen, s_format};
        return true;
    };
    return host;
}

} // namespace

// Without a host, every surface and vertex buffer counts as missing. With the fake installed, the
// test covers surface copies both ways, then steps through the argument checks of the vertex
// buffer calls.
TEST_F(BufferBuiltins, SurfacesAndVertexBuffersGoThroughTheGraphicsHost)
{
    const double b = Num("buffer_create", {N(12), N(kFixed), N(1)});
    EXPECT_EQ(ErrorOf("buffer_get_surface", {N(b), N(5), N(0)}), "surface does not exist 5");
    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer", {N(3), N(kFixed), N(1)}),
              "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");

    // No vertex format exists yet, so the fake's format id names none.
    const SBufferGraphicsHost host = FakeHost(int32_t(kVertexFormatIdBit));
    Buffer_SetGraphicsHost(&host);
    const double grow = Num("buffer_create", {N(0), N(kGrow), N(1)});
    // An empty growing buffer is enlarged to the surface's 16 bytes.
    Call("buffer_get_surface", {N(grow), N(5), N(0)});
    EXPECT_EQ(Num("buffer_get_size", {N(grow)}), 16);
    EXPECT_EQ(Num("buffer_peek", {N(grow), N(15), N(eBuffer_U8)}), 15);
    Call("buffer_get_surface", {N(b), N(5), N(0)}); // a fixed buffer keeps the rows that fit
    // A row is 2 x 4 = 8 bytes. The first fits into the 12-byte buffer; the second would end at 16
    // and is left out whole, so byte 8 is still 0.
    EXPECT_EQ(Num("buffer_peek", {N(b), N(7), N(eBuffer_U8)}), 7);
    EXPECT_EQ(Num("buffer_peek", {N(b), N(8), N(eBuffer_U8)}), 0);
    Call("buffer_set_surface", {N(grow), N(5), N(0)});
    EXPECT_EQ(g_Pixels[15], 15);

    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer_ext", {N(3), N(kFixed), N(0), N(0), N(1)}),
              "buffer_create_from_vertex_buffer_ext: Illegal alignment size");
    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer_ext", {N(3), N(kFixed), N(1), N(0), N(0)}),
              "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
    // Valid start vertices are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer_ext", {N(3), N(kFixed), N(1), N(4), N(1)}),
              "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
    // Nine vertices from vertex 1 run past the four that exist, yet the count is not what is
    // refused: the call gets as far as the format check.
    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer_ext", {N(3), N(kFixed), N(1), N(1), N(9)}),
              "buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
    EXPECT_EQ(ErrorOf("buffer_copy_from_vertex_buffer", {N(3), N(0), N(1), N(b), N(0)}),
              "buffer_copy_from_vertex_buffer: vertex format is invalid.");
    g_Frozen = true;
    // The arguments are those of the call above, so the frozen check must come before the format
    // check.
    EXPECT_EQ(ErrorOf("buffer_copy_from_vertex_buffer", {N(3), N(0), N(1), N(b), N(0)}),
              "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
    g_Frozen = false;
    // With format id -1 the buffer is reported as empty, not as having an invalid format, even
    // though the fake still gives it four vertices.
    const SBufferGraphicsHost empty = FakeHost(-1);
    Buffer_SetGraphicsHost(&empty);
    EXPECT_EQ(ErrorOf("buffer_create_from_vertex_buffer", {N(3), N(kFixed), N(1)}),
              "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.");
    // The host is global, so it is removed here; otherwise later tests would still find the fake's
    // surface and vertex buffer.
    Buffer_SetGraphicsHost(nullptr);
}
