// GIF recording from real surfaces on a started graphics device; the files are read back
// with giflib's decoder.
#include "runtime/gif_builtins.h"

#include "../gfx/gfx_fixture.h"
#include "game_fixture.h"
#include "gfx/surface.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "runtime/game_paths.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records GIFs through the script built-ins and decodes the results to check what was stored. The
// fixture gives each test process its own save folder and registers the GIF built-ins in an
// emptied function table. Tests fill a surface with one colour, open a GIF, add the surface as
// frames, then fetch the encoded bytes through a buffer or a saved file. Decode turns those bytes
// into giflib's structures, whose palette indices, extension blocks and colours are compared with
// worked-out values.
constexpr uint32_t kOpaqueRed = 0xFF0000FF;  // 0xAABBGGRR
constexpr uint32_t kOpaqueBlue = 0xFFFF0000;
// The fixed palette packs an index as red band * 32 + green band * 4 + blue band, with 8, 8 and 4
// bands. Full red is 7 * 32 = 224 and full blue is 3.
constexpr int kRedIndex = 224;  // red 255: band 7 of red, 0 of green and blue
constexpr int kBlueIndex = 3;   // blue 255: band 3 of blue

// A decoded GIF; null when the bytes do not decode.
struct SGifCloser
{
    void operator()(GifFileType* gif) const noexcept { DGifCloseFile(gif, nullptr); }
};
using UniqueGif = std::unique_ptr<GifFileType, SGifCloser>;

// The read position giflib's callback works from. It only points at the bytes, so they must
// outlive the decoding.
struct SReadState
{
    const std::vector<uint8_t>* bytes;
    size_t at;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* state = static_cast<SReadState*>(gif->UserData);
    // Near the end fewer bytes are left than asked for; the short count returned tells giflib that
    // the data has run out.
    const size_t n = std::min(size_t(length), state->bytes->size() - state->at);
    std::memcpy(out, state->bytes->data() + state->at, n);
    state->at += n;
    return int(n);
}

UniqueGif Decode(const std::vector<uint8_t>& bytes)
{
    // Declared before the handle, so that on the early return the handle is closed while this
    // still exists.
    SReadState state{&bytes, 0};
    int error = 0;
    UniqueGif gif(DGifOpen(&state, ReadBytes, &error));
    if (gif == nullptr || DGifSlurp(gif.get()) != GIF_OK) return nullptr;
    // The state is local to this function, so the returned handle must not keep a pointer to it.
    gif->UserData = nullptr;
    return gif;
}

class GifTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The process id keeps test programs running at the same time out of each other's folder.
        m_root = std::filesystem::temp_directory_path() / ("lumeno_gif_" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "data" / "lumeno_test");
        // Saved files land in data/lumeno_test below the test's root, where SavedFile looks for
        // them.
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        GamePaths_SetGameName("lumeno_test");
        Function_FreeTable();
        Gif_RegisterBuiltins();
    }

    void TearDown() override
    {
        // GIFs, buffers and surfaces go before the base fixture is torn down, as the surfaces
        // belong to the graphics device it provides.
        Gif_FreeAll();
        Buffer_DeleteAll();
        Surface_FreeAll();
        Function_FreeTable();
        GC_FreeAll();
        std::filesystem::remove_all(m_root);
        GfxTest::TearDown();
    }

    static double Call(const char* builtin, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        return TestGame_CallReal(builtin, nullptr, std::move(values));
    }

    // gif_save takes a file name, which Call cannot pass because it turns its arguments into
    // reals.
    static double Save(int gif, const char* name)
    {
        return TestGame_CallReal("gif_save", nullptr, {RValue_MakeReal(gif), TestGame_String(name)});
    }

    // A surface of one colour.
    static int Filled(int width, int height, uint32_t colour)
    {
        const int surface = Surface_Create(width, height, -1);
        EXPECT_GE(surface, 0);
        EXPECT_TRUE(Surface_PushTarget(0, surface));
        GR_D3D_Clear(colour, 1.0f, 1);
        // Takes the surface off the target stack again, so that later drawing does not land on it.
        Surface_PopTarget();
        return surface;
    }

    // Encodes the GIF into a buffer and gives its bytes.
    static std::vector<uint8_t> Bytes(int gif)
    {
        const int buffer = int(Call("gif_save_buffer", {double(gif)}));
        IBuffer* b = Buffer_Get(buffer);
        // A failed save gives -1, which is no buffer, and the caller then gets an empty vector.
        if (b == nullptr) return {};
        std::vector<uint8_t> bytes(b->m_pData, b->m_pData + b->m_usedSize);
        Buffer_Delete(buffer);
        return bytes;
    }

    std::vector<uint8_t> SavedFile(const std::string& name) const
    {
        std::ifstream in(m_root / "data" / "lumeno_test" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_root;
};

TEST_F(GifTest, OpeningAndSaving)
{
    // A missing height is a script error, while a size that cannot be used gives -1. The last one
    // asks for 4.9 billion pixels, more than 32 bits can count.
    EXPECT_EQ(ErrorOf([] { Call("gif_open", {1}); }), "gif_open: must specify dimensions for gif");
    EXPECT_EQ(Call("gif_open", {0, 10}), -1.0);
    EXPECT_EQ(Call("gif_open", {10, -1}), -1.0);
    EXPECT_EQ(Call("gif_open", {70000, 70000}), -1.0); // more pixels than a frame can hold

    const int withColour = int(Call("gif_open", {320, 240, 255}));
    const int plain = int(Call("gif_open", {8, 8}));
    EXPECT_NE(withColour, plain);
    // A GIF without frames: the screen descriptor, the global colour table, the trailer.
    const std::vector<uint8_t> bytes = Bytes(withColour);
    // 13 bytes of signature and screen descriptor, 768 of colour table and 1 of trailer: 782.
    ASSERT_EQ(bytes.size(), size_t(13 + 3 * 256 + 1));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "GIF");
    // Sizes are stored low byte first: 320 is 64 and then 1.
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 320);
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 240);
    EXPECT_EQ(bytes[10], 0xF7); // a global table of 256 entries, colour resolution 8
    EXPECT_EQ(bytes[11], kRedIndex);
    const uint8_t* table = bytes.data() + 13;
    // An entry is the middle of its bands: red and green are 32 * band + 15, blue is 64 * band +
    // 31. Entry 224 is therefore 7 * 32 + 15 = 239, 15, 31.
    EXPECT_EQ(std::vector<uint8_t>(table, table + 3), (std::vector<uint8_t>{15, 15, 31}));
    EXPECT_EQ(std::vector<uint8_t>(table + 3 * 255, table + 3 * 256), (std::vector<uint8_t>{239, 239, 223}));
    EXPECT_EQ(std::vector<uint8_t>(table + 3 * 224, table + 3 * 225), (std::vector<uint8_t>{239, 15, 31}));
    EXPECT_EQ(Bytes(plain)[11], 0); // no colour: index 0

    // A saved GIF is gone, and its slot is taken again.
    const int third = int(Call("gif_open", {4, 4}));
    EXPECT_EQ(Save(third, "first.gif"), 0.0);
    EXPECT_EQ(Save(third, "second.gif"), -1.0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "data" / "lumeno_test" / "second.gif"));
    EXPECT_EQ(Call("gif_save_buffer", {double(third)}), -1.0);
    EXPECT_EQ(Call("gif_open", {4, 4}), double(third));
    EXPECT_EQ(Call("gif_save_buffer", {99}), -1.0);
}

TEST_F(GifTest, FixedPaletteFramesCoverWhatTheSurfaceReaches)
{
    const int red = Filled(16, 12, kOpaqueRed);
    const int gif = int(Call("gif_open", {24, 20, 0xFF0000})); // blue background
    struct SFrameCase
    {
        int dx, dy;               // the offset into the surface
        int left, right, top, bottom; // the canvas part it covers
    };
    // Canvas pixel (x, y) shows surface pixel (x + dx, y + dy). An offset of 4, 2 leaves 16 - 4 =
    // 12 columns and 12 - 2 = 10 rows; -20, -5 moves the surface right and down to columns 20 to
    // 36, cut off at the canvas width of 24.
    const SFrameCase frames[] = {
        {0, 0, 0, 16, 0, 12},
        {4, 2, 0, 12, 0, 10},
        {-20, -5, 20, 24, 5, 17},
        {20, 0, 0, 0, 0, 0}, // beside the surface: nothing covered
    };
    for (const SFrameCase& f : frames)
        EXPECT_EQ(Call("gif_add_surface", {double(gif), double(red), 5, double(f.dx), double(f.dy), 0}), 0.0);
    // An unknown surface or GIF gives -1 and adds no frame, which the count of four below
    // confirms.
    EXPECT_EQ(Call("gif_add_surface", {double(gif), 12345, 5, 0, 0, 0}), -1.0);
    EXPECT_EQ(Call("gif_add_surface", {double(gif + 1), double(red), 5, 0, 0, 0}), -1.0);
    UniqueGif decoded = Decode(Bytes(gif));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->ImageCount, 4);
    for (int i = 0; i < 4; ++i) {
        const SavedImage& image = decoded->SavedImages[i];
        const SFrameCase& f = frames[i];
        ASSERT_EQ(image.ImageDesc.Width, 24);
        ASSERT_EQ(image.ImageDesc.Height, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                // Pixels the surface does not reach keep the background's index, blue here.
                const bool covered = x >= f.left && x < f.right && y >= f.top && y < f.bottom;
                ASSERT_EQ(image.RasterBits[y * 24 + x], covered ? kRedIndex : kBlueIndex)
                    << "frame " << i << " at " << x << "," << y;
            }
    }
}

TEST_F(GifTest, SavedFileCarriesTheLoopAndDelayOfEveryFrame)
{
    const int red = Filled(8, 8, kOpaqueRed);
    const int gif = int(Call("gif_open", {8, 8}));
    // The two bytes differ, so a delay written in the wrong byte order would show.
    Call("gif_add_surface", {double(gif), double(red), 0x0102, 0, 0, 0});
    Call("gif_add_surface", {double(gif), double(red), 70000, 0, 0, 0}); // the low 16 bits
    EXPECT_EQ(Save(gif, "anim.gif"), 0.0);
    UniqueGif decoded = Decode(SavedFile("anim.gif"));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->ImageCount, 2);
    // 70000 & 0xFFFF is 4464, stored as 0x70 and then 0x11.
    const int delays[] = {0x0102, 70000 & 0xFFFF};
    for (int f = 0; f < 2; ++f) {
        const SavedImage& image = decoded->SavedImages[f];
        ASSERT_EQ(image.ExtensionBlockCount, 3) << "frame " << f;
        const ExtensionBlock* blocks = image.ExtensionBlocks;
        EXPECT_EQ(blocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(blocks[0].Bytes), size_t(blocks[0].ByteCount)), "NETSCAPE2.0");
        EXPECT_EQ(blocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        // Sub-block 1 of the looping extension with a count of 0, which means repeat for ever.
        EXPECT_EQ(std::vector<uint8_t>(blocks[1].Bytes, blocks[1].Bytes + blocks[1].ByteCount),
                  (std::vector<uint8_t>{1, 0, 0}));
        EXPECT_EQ(blocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
        // The flags byte is 0, so transparency is off and the index 255 in the last byte has no
        // effect. The delay between them counts hundredths of a second.
        EXPECT_EQ(std::vector<uint8_t>(blocks[2].Bytes, blocks[2].Bytes + blocks[2].ByteCount),
                  (std::vector<uint8_t>{0, uint8_t(delays[f] & 0xFF), uint8_t(delays[f] >> 8), 255}))
            << "frame " << f;
        // This is the frame's own colour table, separate from the global one.
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
    }
}

TEST_F(GifTest, QuantisedFrames)
{
    const int red = Filled(30, 30, kOpaqueRed);
    const int small = int(Call("gif_open", {20, 20}));
    // 20 x 20 is only 400 pixels, too few for the quantiser; the 40 x 30 canvas below has 1200.
    EXPECT_EQ(ErrorOf([&] { Call("gif_add_surface", {double(small), double(red), 1}); }), "Gif too small");

    // 40 x 30: the red part and the black rest each map to a colour near their own.
    const int gif = int(Call("gif_open", {40, 30}));
    EXPECT_EQ(Call("gif_add_surface", {double(gif), double(red), 1}), 0.0);
    UniqueGif decoded = Decode(Bytes(gif));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->ImageCount, 1);
    const SavedImage& image = decoded->SavedImages[0];
    ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
    auto colourAt = [&image](int x, int y) { return image.ImageDesc.ColorMap->Colors[image.RasterBits[y * 40 + x]]; };
    const GifColorType inside = colourAt(5, 5);
    const GifColorType outside = colourAt(35, 5);
    // The fixed palette would fail here: its red is 239, 15, 31, below 240 and with green and blue
    // adding up to 46.
    EXPECT_GE(inside.Red, 240);
    EXPECT_LE(inside.Green + inside.Blue, 16);
    EXPECT_LE(outside.Red + outside.Green + outside.Blue, 16);
}

} // namespace
