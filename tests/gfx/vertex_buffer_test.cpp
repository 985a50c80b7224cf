// Script vertex buffers: writing in both handler sets, submission into the batch, freezing,
// the copies to and from byte buffers, and a submitted triangle read back from the frame.
#include "gfx/vertex_buffer.h"

#include "game_fixture.h"
#include "gfx/vertex_builder.h"
#include "gfx/vertex_format.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Packed with alpha in the top byte and red in the lowest, the same order in which pixels are read
// back, so a cleared pixel can be compared with it directly.
constexpr uint32_t kBlack = 0xFF000000u;

// Runs every test through the script built-ins, looked up by name, and then inspects the resulting
// VertexBuffer directly. Formats and buffers are held as doubles because that is how scripts see
// their ids.
class VertexBufferTest : public GameTest
{
  protected:
    // The game has to be started before any built-in is called. The clear then gives the target a
    // known colour, so a pixel that no triangle touched reads back as kBlack.
    void SetUp() override
    {
        Start(SmallGame());
        GR_D3D_Clear(kBlack, 1.0f, 3);
        // Offsets 0, 8 and 12, which makes 8 + 4 + 8 = 20 bytes a vertex.
        m_pct =
            Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
        // Offsets 0 and 8, which makes 12 bytes a vertex.
        m_pc = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    }

    // The order of the adders is the order of the elements in memory. Only one format can be under
    // construction at a time, so begin and end are kept together here. An empty list is accepted
    // and gives the id of a format without elements.
    static double Format(const std::vector<const char*>& adders)
    {
        Drop(CallBuiltin("vertex_format_begin", {}));
        for (const char* a : adders)
            Drop(CallBuiltin(a, {}));
        return Real(CallBuiltin("vertex_format_end", {}));
    }

    // Leaves the buffer open for writing. The caller must call vertex_end itself before it can
    // submit or freeze the buffer.
    static double NewBuffer(double format)
    {
        const double id = Real(CallBuiltin("vertex_create_buffer", {}));
        Drop(CallBuiltin("vertex_begin", {N(id), N(format)}));
        return id;
    }

    // Completes one vertex of m_pc. With m_pct the texcoord would still be missing and the vertex
    // would stay open. Alpha 1 puts 0xFF in the top byte of the stored colour.
    static void Vertex(double id, double x, double y, double colour)
    {
        Drop(CallBuiltin("vertex_position", {N(id), N(x), N(y)}));
        Drop(CallBuiltin("vertex_colour", {N(id), N(colour), N(1)}));
    }

    // The offset counts bytes from the start of the buffer, so the value is copied out rather than
    // read through a cast pointer. Nothing checks the range; callers keep the offset within the
    // bytes written.
    template <typename T> static T Read(const VertexBuffer* b, uint32_t offset)
    {
        T v;
        std::memcpy(&v, b->data + offset, sizeof v);
        return v;
    }

    double m_pct = 0, m_pc = 0;
};

TEST_F(VertexBufferTest, CheckedWritersPlaceValuesByElementAndWarnOutOfOrder)
{
    // The elements are written in reverse on purpose: each must still land at the offset its
    // format gives it.
    const double id = NewBuffer(m_pct);
    CCaptureConsole output(g_OutputConsole);
    Drop(CallBuiltin("vertex_texcoord", {N(id), N(0.25), N(0.75)}));
    Drop(CallBuiltin("vertex_colour", {N(id), N(0x123456), N(0.5)}));
    Drop(CallBuiltin("vertex_position", {N(id), N(3), N(4)}));
    const std::string warning =
        " - vertex buffer is being filled out of order, should be filled in same order as "
        "format declaration\n";
    // One warning appears for each earlier element that is still unwritten: two for the texcoord
    // (position and colour missing), one for the colour (position missing) and none for the
    // position.
    EXPECT_EQ(output.m_lines, (std::vector<std::string>{"warning - vertex_texcoord" + warning,
                                                        "warning - vertex_texcoord" + warning,
                                                        "warning - vertex_colour" + warning}));
    const VertexBuffer* b = VertexBuffer_Get(int(id));
    // The vertex counts once its third element is in, whichever order they came in.
    EXPECT_EQ(b->vertexCount, 1);
    EXPECT_EQ(b->bytesWritten, 20u);
    EXPECT_EQ(Read<float>(b, 0), 3.0f);
    EXPECT_EQ(Read<float>(b, 4), 4.0f);
    EXPECT_EQ(Read<uint32_t>(b, 8), 0x7F123456u); // alpha 0.5 x 255, truncated
    EXPECT_EQ(Read<float>(b, 12), 0.25f);
    EXPECT_EQ(Read<float>(b, 16), 0.75f);
    // Starts a second vertex and leaves it incomplete. The checks below need it that way: a
    // repeated position hits an element already written, and vertex_end refuses the open vertex.
    Drop(CallBuiltin("vertex_position", {N(id), N(0), N(0)}));
    EXPECT_EQ(ErrorOf("vertex_position", {N(id), N(0), N(0)}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    EXPECT_EQ(ErrorOf("vertex_normal", {N(id), N(0), N(0), N(1)}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(ErrorOf("vertex_end", {N(id)}), "Must finish writing vertex before end.");
}

TEST_F(VertexBufferTest, ColourAlphaAndTheFloatWriters)
{
    // The colour comes last here, so the offsets are 0, 8 and 16, and the last four bytes of each
    // finished vertex are its colour.
    const double format =
        Format({"vertex_format_add_position", "vertex_format_add_texcoord", "vertex_format_add_colour"});
    const double id = NewBuffer(format);
    // float2 takes the first free float2 element: the position, then the texcoord.
    Drop(CallBuiltin("vertex_float2", {N(id), N(1), N(2)}));
    Drop(CallBuiltin("vertex_float2", {N(id), N(3), N(4)}));
    // Takes the whole 32-bit value, alpha included, and stores it unchanged, unlike vertex_colour,
    // which builds the top byte from its own argument.
    Drop(CallBuiltin("vertex_argb", {N(id), N(0x80FF0000u)}));
    struct SCase
    {
        double alpha;
        uint32_t top;
    };
    // Alpha is clamped to 0..1 before scaling, so 2.0 gives 0xFF and -1.0 gives 0x00. The product
    // is truncated: 0.999 x 255 = 254.7 becomes 254, or 0xFE.
    for (const SCase& c : {SCase{2.0, 0xFF}, SCase{-1.0, 0x00}, SCase{1.0, 0xFF}, SCase{0.999, 0xFE}}) {
        Drop(CallBuiltin("vertex_float2", {N(id), N(0), N(0)}));
        Drop(CallBuiltin("vertex_float2", {N(id), N(0), N(0)}));
        Drop(CallBuiltin("vertex_colour", {N(id), N(0xABCDEF), N(c.alpha)}));
        const VertexBuffer* b = VertexBuffer_Get(int(id));
        EXPECT_EQ(Read<uint32_t>(b, b->bytesWritten - 4), c.top << 24 | 0xABCDEF) << c.alpha;
    }
    const VertexBuffer* b = VertexBuffer_Get(int(id));
    EXPECT_EQ(Read<float>(b, 0), 1.0f);
    EXPECT_EQ(Read<float>(b, 8), 3.0f);
    EXPECT_EQ(Read<uint32_t>(b, 16), 0x80FF0000u);
    // One vertex from the vertex_argb step and four from the alpha cases.
    EXPECT_EQ(b->vertexCount, 5);
}

TEST_F(VertexBufferTest, BuiltinErrors)
{
    // Created but never begun. The first table row depends on that, and none of the later rows may
    // open the buffer, since vertex_submit is also expected to find it unfinished.
    const double id = Real(CallBuiltin("vertex_create_buffer", {}));
    struct SCase
    {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    };
    // Id 77 belongs to no buffer and 12345 to no format. The texts are compared whole, and their
    // wording and punctuation differ between built-ins, so a shared message would break several
    // rows.
    const SCase cases[] = {
        {"vertex_position", {id, 1, 2}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position", {id, 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {77, 1, 2}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_submit", {id, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {77, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_submit", {id, 4}, "vertex_submit: Illegal argument count"},
        {"vertex_begin", {id, 12345}, "Illegal vertex format specified"},
        {"vertex_begin", {77, m_pc}, "Illegal vertex buffer specified"},
        {"vertex_end", {77}, "Illegal vertex buffer specified."},
        {"vertex_freeze", {77}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_delete_buffer", {77}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_get_number", {77}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_buffer_size", {77}, "Vertex Buffer index is out of range"},
    };
    for (const SCase& c : cases) {
        // Built afresh for each row, as the list is moved into the call.
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(ErrorOf(c.builtin, std::move(args)), c.error) << c.builtin;
    }
    // From here the buffer goes through its states in order: open, ended, frozen. Each refusal
    // below belongs to the state reached at that point, so the calls cannot be reordered.
    Drop(CallBuiltin("vertex_begin", {N(id), N(m_pc)}));
    EXPECT_EQ(ErrorOf("vertex_freeze", {N(id)}), "vertex_freeze: must end the vertex builder first");
    Vertex(id, 0, 0, 0xFFFFFF);
    Drop(CallBuiltin("vertex_end", {N(id)}));
    EXPECT_EQ(ErrorOf("vertex_submit", {N(id), N(7), N(-1)}), "vertex_submit: Primitive type error.");
    // Freezing succeeds with 0. After that the buffer is no longer a valid target for writers or
    // for a second freeze, both of which report it as illegal.
    EXPECT_EQ(Real(CallBuiltin("vertex_freeze", {N(id)})), 0.0);
    EXPECT_EQ(ErrorOf("vertex_submit", {N(id), N(6), N(-1)}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(ErrorOf("vertex_position", {N(id), N(0), N(0)}),
              "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(ErrorOf("vertex_freeze", {N(id)}), "vertex_freeze: Illegal vertex buffer specified.");
}

TEST_F(VertexBufferTest, BuffersSizesAndIds)
{
    // A request for 10 bytes is raised to the minimum of 256.
    const double small = Real(CallBuiltin("vertex_create_buffer_ext", {N(10)}));
    EXPECT_EQ(Real(CallBuiltin("vertex_get_buffer_size", {N(small)})), 256.0);
    const double other = Real(CallBuiltin("vertex_create_buffer", {}));
    EXPECT_EQ(Real(CallBuiltin("vertex_get_buffer_size", {N(other)})), 32768.0);
    Drop(CallBuiltin("vertex_delete_buffer", {N(small)}));
    EXPECT_EQ(Real(CallBuiltin("vertex_create_buffer", {})), small); // the first empty slot
    // A full buffer grows by half plus a vertex when the next vertex starts.
    Drop(CallBuiltin("vertex_begin", {N(small), N(m_pc)}));
    // 2,800 vertices of 12 bytes need 33,600 bytes, while the default 32,768 hold only 2,730 whole
    // ones, so the loop has to pass through a growth.
    for (int i = 0; i < 2800; i++)
        Vertex(small, i, 0, 0xFFFFFF);
    EXPECT_EQ(Real(CallBuiltin("vertex_get_number", {N(small)})), 2800.0);
    // Only a lower bound, because the size after growth includes spare room.
    EXPECT_GE(Real(CallBuiltin("vertex_get_buffer_size", {N(small)})), 2800.0 * 12);
}

TEST_F(VertexBufferTest, LargeListsAreSubmittedInPiecesAndStripsRefused)
{
    const double id = NewBuffer(m_pct);
    // 20,000 is not a multiple of three, so the last two vertices form no triangle. The positions
    // only need to be valid; no pixels are checked.
    for (int i = 0; i < 20000; i++) {
        Drop(CallBuiltin("vertex_position", {N(id), N(i % 50), N(i % 40)}));
        Drop(CallBuiltin("vertex_colour", {N(id), N(0xFFFFFF), N(1)}));
        Drop(CallBuiltin("vertex_texcoord", {N(id), N(0), N(0)}));
    }
    Drop(CallBuiltin("vertex_end", {N(id)}));
    // Sends whatever was already batched before the counters are cleared, so that the statistics
    // describe the submit alone.
    VertexBuilder_Flush();
    VertexBuilder_ResetCounters();
    Drop(CallBuiltin("vertex_submit", {N(id), N(kPrimTriangleList), N(-1)}));
    VertexBuilder_Flush();
    SVertexBuilderStats stats = VertexBuilder_GetStats();
    // 16,383 is 3 x 5,461. A cut inside a triangle would make the second piece join corners of
    // different triangles.
    EXPECT_EQ(stats.allocCalls, 2); // 16,383 vertices (whole triangles), then 3,617
    CCaptureConsole console(g_DebugConsole);
    VertexBuilder_ResetCounters();
    // Neighbouring triangles of a strip share vertices, so it cannot be cut like a list. It is
    // refused as a whole, with a console message instead of a script error, and nothing is
    // reserved.
    Drop(CallBuiltin("vertex_submit", {N(id), N(kPrimTriangleStrip), N(-1)}));
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().allocCalls, 0);
    EXPECT_EQ(console.m_text, "vertex_submit()::size exceeds maximum allowable size\n");
}

TEST_F(VertexBufferTest, FormatsThatCannotBeDrawnAreRefused)
{
    // A format without elements passes vertex_begin and vertex_end; the refusal comes only at
    // submit.
    const double empty = Format({});
    const double id = NewBuffer(empty);
    Drop(CallBuiltin("vertex_end", {N(id)}));
    EXPECT_EQ(ErrorOf("vertex_submit", {N(id), N(4), N(-1)}), "vertex_submit: vertex format invalid");
    const double noColour = Format({"vertex_format_add_position", "vertex_format_add_texcoord"});
    const double plain = NewBuffer(noColour);
    Drop(CallBuiltin("vertex_position", {N(plain), N(0), N(0)}));
    Drop(CallBuiltin("vertex_texcoord", {N(plain), N(0), N(0)}));
    Drop(CallBuiltin("vertex_end", {N(plain)}));
    EXPECT_EQ(ErrorOf("vertex_submit", {N(plain), N(4), N(-1)}),
              "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
              "position and colour)");
    // A format deleted after the buffer was finished.
    Drop(CallBuiltin("vertex_format_delete", {N(noColour)}));
    // The same buffer gave the fixed function message a moment ago. The format is therefore looked
    // up again on each submit, and a finished buffer does not keep it alive.
    EXPECT_EQ(ErrorOf("vertex_submit", {N(plain), N(4), N(-1)}), "vertex_submit: vertex format invalid");
}

TEST_F(VertexBufferTest, ByteBuffersCopyToAndFromVertexBuffers)
{
    const double id = NewBuffer(m_pc);
    for (int i = 0; i < 3; i++)
        Vertex(id, i, i * 2, 0x010203 * (i + 1));
    Drop(CallBuiltin("vertex_end", {N(id)}));
    // Three vertices of 12 bytes make the 36 bytes checked below.
    const double bytes = Real(CallBuiltin("buffer_create_from_vertex_buffer", {N(id), N(1), N(1)}));
    ASSERT_GE(bytes, 0.0);
    EXPECT_EQ(Real(CallBuiltin("buffer_get_size", {N(bytes)})), 36.0);
    const double copy = Real(CallBuiltin("vertex_create_buffer_from_buffer", {N(bytes), N(m_pc)}));
    const VertexBuffer* a = VertexBuffer_Get(int(id));
    const VertexBuffer* b = VertexBuffer_Get(int(copy));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vertexCount, 3);
    // Copying the whole buffer keeps the 256-byte minimum, while the _ext variant below allocates
    // exactly count x stride, 2 x 12 = 24.
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(std::memcmp(a->data, b->data, 36), 0);
    // Part of the bytes: vertices 1 and 2.
    const double part =
        Real(CallBuiltin("vertex_create_buffer_from_buffer_ext", {N(bytes), N(m_pc), N(12), N(2)}));
    const VertexBuffer* p = VertexBuffer_Get(int(part));
    EXPECT_EQ(p->vertexCount, 2);
    EXPECT_EQ(p->capacity, 24u);
    EXPECT_EQ(std::memcmp(a->data + 12, p->data, 24), 0);
    // Vertices past the end of a plain buffer stay zero.
    const double tail =
        Real(CallBuiltin("vertex_create_buffer_from_buffer_ext", {N(bytes), N(m_pc), N(24), N(3)}));
    const VertexBuffer* t = VertexBuffer_Get(int(tail));
    // Byte 24 is the start of vertex 2, so only 12 of the 36 bytes asked for exist. Offset 20 in
    // the copy is the colour of its second vertex (12 + 8), the first one with no source.
    EXPECT_EQ(std::memcmp(a->data + 24, t->data, 12), 0);
    EXPECT_EQ(Read<uint32_t>(t, 20), 0u);
    struct SCase
    {
        std::vector<double> args;
        const char* error;
    };
    const double empty = Format({});
    // Four vertices need 48 bytes and the buffer has 36. Three were accepted at offset 24 above,
    // so the count is held against the whole size. For the last row 2,000,000,000 x 12 would come
    // out negative in signed 32-bit arithmetic and seem to fit. A format without elements is
    // treated like a missing one.
    const SCase cases[] = {
        {{99, m_pc, 0, 1}, "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        {{bytes, 5, 0, 1}, "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
        {{bytes, empty, 0, 1}, "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
        {{bytes, m_pc, 0, 4}, "vertex_create_buffer_from_buffer_ext: Illegal vertex count"},
        {{bytes, m_pc, 0, -1}, "vertex_create_buffer_from_buffer_ext: Illegal vertex count"},
        {{bytes, m_pc, 0, 2000000000}, "vertex_create_buffer_from_buffer_ext: Illegal vertex count"},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double v : c.args)
            args.push_back(N(v));
        EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer_ext", std::move(args)), c.error);
    }
    EXPECT_EQ(ErrorOf("vertex_create_buffer_from_buffer", {N(bytes), N(empty)}),
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
}

TEST_F(VertexBufferTest, FastWritersFollowTheDeclarationOrder)
{
    // Passing false selects the fast writers and true the checked ones. The mode is switched back
    // before the final check, which needs the checked writers again.
    Lumeno_SetReleaseMode(false);
    const double id = NewBuffer(m_pct);
    for (int i = 0; i < 2; i++) {
        Drop(CallBuiltin("vertex_position", {N(id), N(i), N(i + 1)}));
        Drop(CallBuiltin("vertex_colour", {N(id), N(0xFF), N(1)}));
        Drop(CallBuiltin("vertex_texcoord", {N(id), N(0.5), N(0.5)}));
    }
    Drop(CallBuiltin("vertex_position", {N(99), N(0), N(0)})); // no buffer: nothing happens
    Drop(CallBuiltin("vertex_end", {N(id)}));
    Lumeno_SetReleaseMode(true);
    const VertexBuffer* b = VertexBuffer_Get(int(id));
    EXPECT_EQ(b->vertexCount, 2);
    // Byte 20 is the x of the second vertex, and 28 its colour (20 + 8): 0xFF in the red byte
    // under full alpha.
    EXPECT_EQ(Read<float>(b, 20), 1.0f);
    EXPECT_EQ(Read<uint32_t>(b, 28), 0xFF0000FFu);
    // The identical call was silent under the fast writers; with the checked set it raises an
    // error.
    EXPECT_EQ(ErrorOf("vertex_position", {N(99), N(0), N(0)}),
              "VERTEX BUILDER: Illegal vertex buffer specified.");
}

TEST_F(VertexBufferTest, SubmittedTriangleCarriesItsVertexColours)
{
    const double id = NewBuffer(m_pc);
    Vertex(id, 4, 4, 0x0000FF);
    Vertex(id, 60, 4, 0x00FF00);
    Vertex(id, 4, 44, 0xFF0000);
    Drop(CallBuiltin("vertex_end", {N(id)}));
    Drop(CallBuiltin("vertex_submit", {N(id), N(kPrimTriangleList), N(-1)}));
    std::vector<uint8_t> px = ReadScreen();
    ASSERT_FALSE(px.empty());
    // Colours blend across the triangle, so samples near a corner are strong but not pure. At (5,
    // 5) about 94% of the red corner remains, roughly 238, hence limits such as 0xE0 instead of
    // 0xFF.
    const uint32_t nearRed = At(px, 5, 5), nearGreen = At(px, 56, 5), nearBlue = At(px, 5, 40);
    EXPECT_GT(nearRed & 0xFF, 0xE0u);
    EXPECT_GT((nearGreen >> 8) & 0xFF, 0xD0u);
    EXPECT_GT((nearBlue >> 16) & 0xFF, 0xC0u);
    EXPECT_EQ(At(px, 50, 40), kBlack); // beyond the long edge
    EXPECT_EQ(At(px, 2, 2), kBlack);
    // Frozen, the same triangle draws from its device buffer, also after that buffer was lost.
    GR_D3D_Clear(kBlack, 1.0f, 3);
    // The clear above wiped the first drawing, so the pixels checked below can only come from the
    // frozen submit.
    Drop(CallBuiltin("vertex_freeze", {N(id)}));
    // Drops the device copies while the buffer stays frozen, so the next submit has to create its
    // device buffer again.
    VertexBuffer_ReleaseAllFrozen();
    Drop(CallBuiltin("vertex_submit", {N(id), N(kPrimTriangleList), N(-1)}));
    px = ReadScreen();
    EXPECT_GT(At(px, 5, 5) & 0xFF, 0xE0u);
    EXPECT_EQ(At(px, 50, 40), kBlack);
}

} // namespace
