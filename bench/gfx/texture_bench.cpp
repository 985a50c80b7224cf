// Decoding and first upload of a 2048 x 2048 texture page: the engine's "qoif" against PNG
// (libpng) for the same picture, and SetupD3DTexture against a bare texture creation from
// the same bytes. Decode targets: "qoif" at least twice as fast as PNG; set-up within 1.5x
// of the bare creation.
#include "bench_device.h"
#include "gamewriter/image_writer.h"
#include "gfx/graphics_device.h"
#include "gfx/image_png.h"
#include "gfx/image_qoif.h"
#include "gfx/texture_backend.h"
#include "os/os_gpu.h"
#include "platform/memory_manager.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Side of the page in pixels, shared by the picture, both encoders and both uploads so that their
// figures compare. The tile number below relies on it: 2048 / 64 gives 32 tiles to a row, so a new
// side needs that 32 changed too.
constexpr int kSide = 2048;

// A page-like picture: 64 x 64 tiles of gradients, flat areas and a few noisy ones.
const std::vector<uint8_t>& Picture()
{
    // Built on the first call and kept for the whole program. Both encoders read this one buffer,
    // so the two decoders work towards the same pixels.
    static const std::vector<uint8_t> rgba = [] {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
        uint32_t seed = 12345;
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) {
                uint8_t* px = p.data() + (size_t(y) * kSide + x) * 4;
                const int tile = (y / 64) * 32 + x / 64;
                // Steps for every pixel, noisy or not, from a fixed seed, so each run makes the
                // same picture. Unsigned overflow wraps by definition.
                seed = seed * 1103515245u + 12345u;
                const bool noisy = tile % 7 == 0;
                // The sum wraps to eight bits: tile 21 at x % 64 = 10 gives 273 + 20 = 293, stored
                // as 37 when the noise is 0. The noise uses the seed's top byte because the low
                // bits of such a generator repeat quickly.
                px[0] = uint8_t(tile * 13 + (x % 64) * 2 + (noisy ? (seed >> 24) % 16 : 0));
                px[1] = uint8_t(tile * 29 + (y % 64));
                px[2] = uint8_t(tile % 5 == 0 ? 200 : (x + y) % 64);
                // Every third tile fades from 255 at its left edge to 255 - 63 * 4 = 3 at its
                // right.
                px[3] = tile % 3 == 0 ? uint8_t(255 - (x % 64) * 4) : 255;
            }
        }
        return p;
    }();
    return rgba;
}

const std::vector<uint8_t>& Qoif()
{
    static const std::vector<uint8_t> bytes = Image_EncodeQOIF(Picture(), kSide, kSide);
    return bytes;
}

const std::vector<uint8_t>& Png()
{
    static const std::vector<uint8_t> bytes = Image_EncodePNG(Picture(), kSide, kSide);
    return bytes;
}

void BM_DecodeQoif(benchmark::State& state)
{
    // Fetched before the loop, so building and encoding the picture stay out of the timing.
    const std::vector<uint8_t>& bytes = Qoif();
    for (auto _ : state) {
        int w = 0, h = 0;
        uint8_t* pixels = QOIF_Decode(bytes.data(), int(bytes.size()), &w, &h);
        benchmark::DoNotOptimize(pixels);
        // Freed inside the timed part, as the PNG decoder is, so both figures include giving
        // memory back.
        MemoryManager::Free(pixels);
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_DecodePng(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = Png();
    for (auto _ : state) {
        PNGDecoder d;
        d.data = bytes.data();
        d.size = int(bytes.size());
        benchmark::DoNotOptimize(ReadPNG(&d));
        PNGDecoder_Free(&d);
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_FirstUploadSetup(benchmark::State& state)
{
    if (!Bench_StartDevice(64, "texture bench")) {
        state.SkipWithError("no window or graphics device (is DISPLAY set?)");
        return;
    }
    D3DTexture* t = GR_D3D_CreateTextureFromPixels(Picture().data(), kSide, kSide, nullptr);
    for (auto _ : state) {
        SetupD3DTexture(t, 0, nullptr, 0, 0);
        state.PauseTiming();
        // Dropping the device objects untimed lets the next pass set the texture up from scratch;
        // the texture itself is kept until after the loop.
        GR_D3D_ReleaseTextureObjects(t);
        state.ResumeTiming();
    }
    GR_D3D_FreeTexture(t);
}

void BM_FirstUploadBare(benchmark::State& state)
{
    if (!Bench_StartDevice(64, "texture bench")) {
        state.SkipWithError("no window or graphics device (is DISPLAY set?)");
        return;
    }
    SOsGpuTextureDesc desc;
    desc.width = desc.height = kSide;
    for (auto _ : state) {
        const OsGpuHandle texture = OsGpu_CreateTexture(desc, Picture().data());
        state.PauseTiming();
        OsGpu_ReleaseTexture(texture);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_DecodeQoif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUploadSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUploadBare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
