// Text per frame through the vertex builder, and measuring.
// Draw benchmarks: 20,000 glyphs per frame as 200 draw_text lines of 100 characters, from the
// built-in default font (a page font) and from a font_add font (DejaVu Sans through the
// installed fonts) after a warm-up frame has filled its glyph cache. Their "vs_sprites"
// counter is their CPU time over that of 20,000 CSprite::Draw quads of one sprite, timed in
// the same run under the same conditions. The *BuilderOnly forms run before any device
// exists (batches are formed and dropped at flush); the *PerFrame forms submit to a device.
// BM_StringWidth: string_width of one 10,000-character line, in characters per second.
#include "draw/font.h"
#include "draw/font_file.h"
#include "draw/text_layout.h"
#include "draw_bench.h"
#include "gfx/transforms.h"
#include "runtime/gen8.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kSize = 256;
constexpr int kLines = 200, kLineLength = 100;
constexpr int kGlyphs = kLines * kLineLength;

// 100 printable characters, no spaces (every one a quad).
const std::string& LineText()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < kLineLength; i++)
            t += char('!' + i % 94);
        return t;
    }();
    return text;
}

// Starting the device empties the texture table, so each mode has its own sprite and fonts.
void DrawSprites(bool device)
{
    static SBenchSprite builderSprite;
    static SBenchSprite* deviceSprite = nullptr;
    if (device && deviceSprite == nullptr) deviceSprite = new SBenchSprite(); // kept to the end
    CSprite& sprite = device ? deviceSprite->sprite : builderSprite.sprite;
    // Text is never culled: neither are these (without a device the visible area is empty).
    g_CullingOff = true;
    for (int i = 0; i < kGlyphs; i++)
        sprite.Draw(0.0f, float(i & 255), float((i >> 8) & 255), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    g_CullingOff = false;
}

void DrawLines()
{
    for (int line = 0; line < kLines; line++)
        GR_Text_Draw(0.0f, float(line % 128), LineText().c_str(), -1, -1);
}

// The default font (no font set) or a font_add font, made for the mode on first use. The
// fonts of the device-less mode lost their textures when the device started: they are left
// alone (the default font is made again), never freed.
bool SelectFont(bool device, bool fileFont)
{
    static int32_t added[2] = {-2, -2};
    int32_t& font = added[device ? 1 : 0];
    if (font == -2) {
        g_GameHeader.majorVersion2 = true;
        FontFile_InitLibrary();
        if (device) g_DefaultFont = nullptr;
        font = Font_Add("DejaVuSans.ttf", 12.0f, false, false, 32, 127);
    }
    GR_Text_SetFont(fileFont ? font : -1);
    return !fileFont || font >= 0;
}

void RunText(benchmark::State& state, bool device, bool fileFont)
{
    if (!SelectFont(device, fileFont)) {
        state.SkipWithError("DejaVuSans.ttf is not installed");
        return;
    }
    Frame(device, DrawLines); // warm-up: textures set up, glyphs cached
    constexpr int kSpriteFrames = 10;
    double sprites = ThreadCpuSeconds();
    for (int frame = 0; frame < kSpriteFrames; frame++)
        Frame(device, [device] { DrawSprites(device); });
    sprites = (ThreadCpuSeconds() - sprites) / kSpriteFrames;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Frame(device, DrawLines);
        spent += ThreadCpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kGlyphs));
    state.counters["sprites_ms"] = sprites * 1e3;
    state.counters["vs_sprites"] =
        state.iterations() > 0 ? spent / double(state.iterations()) / sprites : 0.0;
}

bool StartDevice(benchmark::State& state)
{
    if (Bench_StartDevice(kSize, "text bench")) return true;
    state.SkipWithError("no window or graphics device (is DISPLAY set?)");
    return false;
}

void BM_PageFontTextBuilderOnly(benchmark::State& state)
{
    RunText(state, false, false);
}

void BM_FileFontTextBuilderOnly(benchmark::State& state)
{
    RunText(state, false, true);
}

void BM_PageFontTextPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunText(state, true, false);
}

void BM_FileFontTextPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunText(state, true, true);
}

void BM_StringWidth(benchmark::State& state)
{
    SelectFont(false, false);
    std::string text;
    while (text.size() < 10000)
        text += LineText();
    text.resize(10000);
    int32_t width = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(width = GR_Text_Width(text.c_str(), -1, -1));
    state.counters["chars/s"] =
        benchmark::Counter(double(state.iterations()) * 10000.0, benchmark::Counter::kIsRate);
}

// Device-less benchmarks first: once the device starts it stays for the program.
BENCHMARK(BM_PageFontTextBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFontTextBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageFontTextPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFontTextPerFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
