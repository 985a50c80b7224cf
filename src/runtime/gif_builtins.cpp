// gif_builtins.cpp: see gif_builtins.h.
// A GIF's canvas carries the fixed palette (8 levels of red and green, 4 of blue) as its
// global colour table. Every frame covers the whole canvas with its own 256-colour table:
// the fixed palette, or one the quantiser learned from the frame. Each frame carries the
// loop block ("NETSCAPE2.0", loop for ever) and a graphics-control block with its delay.
// Frames are built whole before giflib sees them, so a raised error (a picture too small to
// quantise) leaves the GIF as it was.
#include "runtime/gif_builtins.h"

#include "gfx/render_target.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/memory_manager.h"
#include "runtime/gif_quantise.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct SGif
{
    GifFileType* file = nullptr; // null: the slot is free
    int32_t buffer = -1;         // the buffer giflib writes into
};

constexpr int kPaletteSize = 256;
constexpr int kBufferStart = 16384;
constexpr int kGrowBuffer = 1;
constexpr int kColourResolution = 8;
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr uint8_t kLoopForever[] = {1, 0, 0};
constexpr uint8_t kNoTransparentIndex = 255;

std::vector<SGif> g_Gifs;

// Entry R * 32 + G * 4 + B: the middle of each band of red, green and blue.
void FixedPalette(GifColorType* colours)
{
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b)
                colours[r * 32 + g * 4 + b] = {GifByteType((r * 2 + 1) * 255 / 16), GifByteType((g * 2 + 1) * 255 / 16),
                                               GifByteType((b * 2 + 1) * 255 / 8)};
}

// A colour with red in the low byte, then green and blue.
uint8_t FixedIndex(uint32_t colour)
{
    const uint32_t red = colour & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = (colour >> 16) & 0xFF;
    return uint8_t((red >> 5) * 32 + (green >> 5) * 4 + (blue >> 6));
}

// giflib's output: every block goes to the end of the GIF's buffer. Nothing may be thrown
// back through the C library, so a failed append is reported as nothing written.
int WriteToBuffer(GifFileType* file, const GifByteType* bytes, int length) noexcept
{
    try {
        IBuffer* buffer = Buffer_Get(int32_t(reinterpret_cast<intptr_t>(file->UserData)));
        return buffer != nullptr && buffer->WriteBlock(1, bytes, length) == 0 ? length : 0;
    } catch (...) {
        return 0;
    }
}

SGif* FindGif(int32_t id)
{
    return id >= 0 && size_t(id) < g_Gifs.size() && g_Gifs[size_t(id)].file != nullptr ? &g_Gifs[size_t(id)]
                                                                                        : nullptr;
}

int32_t FreeSlot()
{
    for (size_t i = 0; i < g_Gifs.size(); ++i)
        if (g_Gifs[i].file == nullptr) return int32_t(i);
    g_Gifs.emplace_back();
    return int32_t(g_Gifs.size() - 1);
}

// Encodes the whole GIF into its buffer and frees the encoder; the slot becomes free. The
// buffer id, which the caller now owns.
int32_t Encode(SGif* gif)
{
    GifFileType* file = gif->file;
    const int32_t buffer = gif->buffer;
    *gif = SGif{};
    // The writer frees the encoder when it gets to the end; an error before that does not.
    if (EGifSpew(file) == GIF_ERROR) EGifCloseFile(file, nullptr);
    return buffer;
}

// The surface's pixels, rows top first, red in the low byte; null when they cannot be read.
uint8_t* ReadSurface(int32_t surface, int32_t* width, int32_t* height)
{
    *width = Surface_GetWidth(surface);
    *height = Surface_GetHeight(surface);
    D3DTexture* texture = Texture_GetDeviceTexture(Surface_GetTexture(surface));
    if (texture == nullptr || *width <= 0 || *height <= 0) return nullptr;
    return GR_D3D_ReadTextureRegion(texture, 0, 0, *width, *height);
}

// One frame before it goes to giflib: its colour table and one index per canvas pixel.
struct SFrame
{
    GifColorType palette[kPaletteSize];
    std::vector<uint8_t> indices;
};

// The canvas pixel (x, y) shows the surface pixel (x + dx, y + dy) where that lies on the
// surface; `paint` gets the canvas position and the surface pixel of each covered pixel.
template <typename Paint>
void ForCovered(int32_t canvasWidth, int32_t canvasHeight, const uint8_t* rgba, int32_t width, int32_t height,
                int32_t dx, int32_t dy, Paint paint)
{
    for (int32_t y = 0; y < canvasHeight; ++y) {
        const int64_t sy = int64_t(y) + dy;
        if (sy < 0 || sy >= height) continue;
        for (int32_t x = 0; x < canvasWidth; ++x) {
            const int64_t sx = int64_t(x) + dx;
            if (sx < 0 || sx >= width) continue;
            uint32_t pixel;
            std::memcpy(&pixel, rgba + (size_t(sy) * size_t(width) + size_t(sx)) * 4, 4);
            paint(size_t(y) * size_t(canvasWidth) + size_t(x), pixel);
        }
    }
}

// The fixed palette: covered pixels take their colour's entry, the rest the background.
void FixedFrame(const GifFileType* file, const uint8_t* rgba, int32_t width, int32_t height, int32_t dx,
                int32_t dy, SFrame* frame)
{
    std::memcpy(frame->palette, file->SColorMap->Colors, sizeof frame->palette);
    frame->indices.assign(size_t(file->SWidth) * size_t(file->SHeight), uint8_t(file->SBackGroundColor));
    ForCovered(file->SWidth, file->SHeight, rgba, width, height, dx, dy,
               [frame](size_t at, uint32_t pixel) { frame->indices[at] = FixedIndex(pixel); });
}

// A learned palette: the covered pixels on black, quantised whole.
void QuantisedFrame(const GifFileType* file, const uint8_t* rgba, int32_t width, int32_t height, int32_t dx,
                    int32_t dy, SFrame* frame)
{
    const size_t count = size_t(file->SWidth) * size_t(file->SHeight);
    if (count < size_t(kGifQuantiseMinPixels)) {
        KVError("Gif too small");
        return;
    }
    std::vector<uint32_t> picture(count, 0);
    ForCovered(file->SWidth, file->SHeight, rgba, width, height, dx, dy,
               [&picture](size_t at, uint32_t pixel) { picture[at] = pixel; });
    SGifColour palette[kPaletteSize];
    frame->indices.resize(count);
    GifQuantise_Run(picture.data(), int32_t(count), palette, frame->indices.data());
    for (int i = 0; i < kPaletteSize; ++i)
        frame->palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
}

// Appends the frame to the GIF's images; giflib owns and frees what the record holds.
void AppendFrame(GifFileType* file, const SFrame& frame, int32_t delay)
{
    ColorMapObject* colours = GifMakeMapObject(kPaletteSize, frame.palette);
    auto* raster = static_cast<GifByteType*>(std::malloc(frame.indices.size()));
    SavedImage* image = colours != nullptr && raster != nullptr ? GifMakeSavedImage(file, nullptr) : nullptr;
    if (image == nullptr) {
        GifFreeMapObject(colours);
        std::free(raster);
        return;
    }
    std::memcpy(raster, frame.indices.data(), frame.indices.size());
    image->ImageDesc = {0, 0, file->SWidth, file->SHeight, false, colours};
    image->RasterBits = raster;
    // Added to giflib's own record: blocks copied from another record would share its bytes.
    GifByteType application[sizeof kLoopApplication - 1];
    std::memcpy(application, kLoopApplication, sizeof application);
    GifByteType loop[sizeof kLoopForever];
    std::memcpy(loop, kLoopForever, sizeof loop);
    GifByteType control[4] = {0, GifByteType(delay & 0xFF), GifByteType((delay >> 8) & 0xFF), kNoTransparentIndex};
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE,
                         sizeof application, application);
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, sizeof loop,
                         loop);
    GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         sizeof control, control);
}

// gif_open (width, height, [background colour]): the GIF's id, or -1. A canvas without
// pixels, or with more than an int can count, is refused: a frame holds one byte per pixel.
void F_GifOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc < 2) {
        KVError("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = KVGetInt32(args, 0);
    const int32_t height = KVGetInt32(args, 1);
    const uint8_t background = argc >= 3 ? FixedIndex(uint32_t(KVGetInt32(args, 2))) : 0;
    if (width < 1 || height < 1 || int64_t(width) * height > INT32_MAX) return;
    GifColorType palette[kPaletteSize];
    FixedPalette(palette);
    ColorMapObject* colours = GifMakeMapObject(kPaletteSize, palette);
    const int32_t buffer = colours != nullptr ? Buffer_Create(kBufferStart, kGrowBuffer, 1) : -1;
    int error = 0;
    GifFileType* file =
        buffer >= 0 ? EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), WriteToBuffer, &error) : nullptr;
    if (file == nullptr) {
        GifFreeMapObject(colours);
        if (buffer >= 0) Buffer_Delete(buffer);
        return;
    }
    file->SWidth = width;
    file->SHeight = height;
    file->SColorResolution = kColourResolution;
    file->SBackGroundColor = background;
    file->AspectByte = 0;
    file->SColorMap = colours;
    file->ImageCount = 0;
    file->SavedImages = nullptr;
    file->ExtensionBlockCount = 0;
    file->ExtensionBlocks = nullptr;
    const int32_t id = FreeSlot();
    g_Gifs[size_t(id)] = {file, buffer};
    result = RValue_MakeReal(id);
}

// gif_add_surface (gif, surface, delay, [x offset, y offset], [quantise]): 0, or -1 for a
// GIF or surface that does not exist.
void F_GifAddSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const int32_t id = KVGetInt32(args, 0);
    const int32_t surface = KVGetInt32(args, 1);
    const int32_t delay = KVGetInt32(args, 2);
    const int32_t dx = argc >= 5 ? KVGetInt32(args, 3) : 0;
    const int32_t dy = argc >= 5 ? KVGetInt32(args, 4) : 0;
    const bool quantise = argc >= 6 ? KVGetInt32(args, 5) != 0 : true;
    SGif* gif = FindGif(id);
    if (gif == nullptr || !Surface_Exists(surface)) return;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* rgba = ReadSurface(surface, &width, &height);
    result = RValue_MakeReal(0);
    if (rgba == nullptr) return;
    struct SFreePixels
    {
        uint8_t* pixels;
        ~SFreePixels() { MemoryManager::Free(pixels); }
    } freePixels{rgba};
    SFrame frame;
    if (quantise)
        QuantisedFrame(gif->file, rgba, width, height, dx, dy, &frame);
    else
        FixedFrame(gif->file, rgba, width, height, dx, dy, &frame);
    AppendFrame(gif->file, frame, delay);
}

// gif_save (gif, file name): 0, or -1 for a GIF that is not open.
void F_GifSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    SGif* gif = FindGif(KVGetInt32(args, 0));
    const char* name = KVGetString(args, 1);
    if (gif == nullptr) return;
    const int32_t buffer = Encode(gif);
    if (IBuffer* bytes = Buffer_Get(buffer)) bytes->Save(name, 0, -1);
    Buffer_Delete(buffer);
    result = RValue_MakeReal(0);
}

// gif_save_buffer (gif): the buffer that holds the GIF, which the game then owns; -1 for a
// GIF that is not open.
void F_GifSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    SGif* gif = FindGif(KVGetInt32(args, 0));
    if (gif != nullptr) result = RValue_MakeReal(Encode(gif));
}

} // namespace

void Gif_RegisterBuiltins()
{
    Function_Add("gif_add_surface", F_GifAddSurface, 3);
    Function_Add("gif_save", F_GifSave, 2);
    Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
    Function_Add("gif_open", F_GifOpen, -1);
}

void Gif_FreeAll()
{
    for (SGif& gif : g_Gifs) {
        if (gif.file == nullptr) continue;
        EGifCloseFile(gif.file, nullptr);
        Buffer_Delete(gif.buffer);
    }
    g_Gifs.clear();
}
