// image_png.cpp: libpng reads from memory with its long-jump error exit.
// Invariant: between setjmp and a libpng call that may jump back, this file keeps nothing
// with a destructor on the stack; what must be released after a jump lives in the decoder
// record. Every image comes out as 4 bytes per pixel, or the read fails.
#include "gfx/image_png.h"

#include "platform/console.h"
#include "platform/memory_manager.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

// Turns a PNG held in memory into RGBA pixels and can box-filter them down to smaller sizes. Full
// and header-only reads share Read, which checks the signature, sets up libpng and its
// conversions, and then either stops with the size or fills a pixel buffer. The state of a decode
// lives in its PNGDecoder record; a failed read releases its buffers through Fail, a successful
// one through PNGDecoder_Free.
int g_TextureGlobalScale = 1;

namespace {

struct SReadCursor
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

PNGDecoder* g_KeptDecoder = nullptr; // LoadPNG's, main thread only

void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* cursor = static_cast<SReadCursor*>(png_get_io_ptr(png));
    // The position never passes the size, so the subtraction cannot wrap. png_error does not
    // return: it jumps to the setjmp in Read.
    if (length > cursor->size - cursor->position) png_error(png, "read past the end of the image");
    std::memcpy(out, cursor->data + cursor->position, length);
    cursor->position += length;
}

void DestroyStructs(PNGDecoder* d)
{
    auto png = static_cast<png_structp>(d->png);
    auto info = static_cast<png_infop>(d->info);
    auto endInfo = static_cast<png_infop>(d->endInfo);
    if (png != nullptr)
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                                endInfo != nullptr ? &endInfo : nullptr);
    d->png = d->info = d->endInfo = nullptr;
}

void ReleaseBuffers(PNGDecoder* d)
{
    if (d->rows != nullptr) MemoryManager::Free(d->rows);
    d->rows = nullptr;
    // A buffer given by the caller stays in the record and remains the caller's to free, also
    // after a failed read.
    if (d->ownsPixels && d->pixels != nullptr) MemoryManager::Free(d->pixels);
    if (d->ownsPixels) d->pixels = nullptr;
    d->ownsPixels = false;
}

// Every colour type and depth becomes 8-bit R, G, B, A. Palette transparency (tRNS) turns
// into alpha; 16-bit channels are reduced to 8 bits so every pixel is 4 bytes.
void SetTransforms(png_structp png, png_infop info)
{
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    bool paletteAlpha = false;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        paletteAlpha = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_set_palette_to_rgb(png);
        if (paletteAlpha) png_set_tRNS_to_alpha(png);
    }
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // These types have no alpha channel, so an opaque fourth byte is added; grey with alpha, RGBA
    // and palettes with tRNS already come out with four channels.
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB ||
        (colour == PNG_COLOR_TYPE_PALETTE && !paletteAlpha))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to come after the transforms: it makes png_get_rowbytes report the converted row, which
    // Read checks.
    png_read_update_info(png, info);
}

bool Fail(PNGDecoder* d)
{
    DestroyStructs(d);
    ReleaseBuffers(d);
    d->failed = true;
    g_DebugConsole->Output("ReadPNG :: a PNG error occured\n");
    return false;
}

// The shared body of ReadPNG and ReadPNGInfo.
bool Read(PNGDecoder* d, bool withPixels)
{
    if (d->data == nullptr || d->size < 8 || png_sig_cmp(d->data, 0, 8) != 0) {
        g_DebugConsole->Output("Not a PNG\n");
        return Fail(d);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return Fail(d);
    d->png = png;
    png_infop info = png_create_info_struct(png);
    d->info = info;
    png_infop endInfo = info != nullptr ? png_create_info_struct(png) : nullptr;
    d->endInfo = endInfo;
    if (endInfo == nullptr) return Fail(d);
    // Starts at 8 because the signature is already checked, as png_set_sig_bytes tells libpng. The
    // cursor sits on this stack frame, so the structures pointing to it are destroyed before Read
    // returns.
    SReadCursor cursor{d->data, size_t(d->size), 8};
    if (setjmp(png_jmpbuf(png))) return Fail(d);
    png_set_read_fn(png, &cursor, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    SetTransforms(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Keeps the byte count within a signed 32-bit int: 23170 x 23170 gives 2147395600 and passes,
    // 23171 x 23171 gives 2147580964 and fails. The row size test confirms the 4 bytes per pixel
    // that the row pointers below rely on.
    if (w == 0 || h == 0 || uint64_t(w) * h * 4 > 0x7FFFFFFF || png_get_rowbytes(png, info) != size_t(w) * 4)
        return Fail(d);
    d->width = int32_t(w);
    d->height = int32_t(h);
    if (!withPixels) {
        DestroyStructs(d);
        return true;
    }
    if (d->pixels == nullptr) {
        d->pixels = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(w) * h * 4, __FILE__, __LINE__, false));
        d->ownsPixels = true;
    }
    d->rows = static_cast<uint8_t**>(MemoryManager::Alloc(sizeof(uint8_t*) * h, __FILE__, __LINE__, false));
    if (d->pixels == nullptr || d->rows == nullptr) return Fail(d);
    for (uint32_t y = 0; y < h; y++)
        d->rows[y] = d->pixels + size_t(y) * w * 4;
    png_read_image(png, d->rows);
    png_read_end(png, endInfo);
    DestroyStructs(d);
    return true;
}

} // namespace

bool ReadPNG(PNGDecoder* decoder)
{
    return Read(decoder, true);
}

bool ReadPNGInfo(PNGDecoder* decoder)
{
    return Read(decoder, false);
}

void PNGDecoder_Free(PNGDecoder* decoder)
{
    DestroyStructs(decoder);
    ReleaseBuffers(decoder);
}

bool PNG_GetSize(const uint8_t* data, int size, int* width, int* height)
{
    PNGDecoder d;
    d.data = data;
    d.size = size;
    const bool ok = ReadPNGInfo(&d);
    *width = ok ? d.width : -1;
    *height = ok ? d.height : -1;
    PNGDecoder_Free(&d);
    return ok;
}

uint8_t* LoadPNG(const uint8_t* data, int size, int* width, int* height, bool scale)
{
    if (g_KeptDecoder == nullptr) {
        auto* d = new PNGDecoder;
        d->data = data;
        d->size = size;
        // Fail has already released the buffers, so only the record itself is left.
        if (!ReadPNG(d)) {
            delete d;
            *width = *height = -1;
            return nullptr;
        }
        if (scale) PNG_ApplyGlobalScale(d->pixels, &d->width, &d->height);
        g_KeptDecoder = d;
    }
    *width = g_KeptDecoder->width;
    *height = g_KeptDecoder->height;
    return g_KeptDecoder->pixels;
}

void FreeLoadedPNG()
{
    if (g_KeptDecoder == nullptr) return;
    PNGDecoder_Free(g_KeptDecoder);
    delete g_KeptDecoder;
    g_KeptDecoder = nullptr;
}

void PNG_ApplyGlobalScale(uint8_t* pixels, int* width, int* height)
{
    // With scale 4, 100 x 60 becomes 50 x 30, then 25 x 15; 5 x 3 becomes 2 x 1 and stops there
    // because the height is below 2.
    for (int c = g_TextureGlobalScale; c >= 2 && *width >= 2 && *height >= 2; c /= 2) {
        HalfTextureRGBA(*width / 2, *height / 2, pixels, *width, *height, pixels);
        *width /= 2;
        *height /= 2;
    }
}

void HalfTextureRGBA(int newWidth, int newHeight, uint8_t* dst, int oldWidth, int oldHeight,
                     const uint8_t* src)
{
    // 64-bit steps: a side above 32767 would overflow the 16.16 numerator in 32 bits.
    const int64_t rowStep = (int64_t(oldHeight) << 16) / newHeight;
    // A width of 5 halved to 2 gives the step 163840, that is 2.5: output 0 averages columns 0 and
    // 1, output 1 columns 2 and 3, and column 4 is dropped.
    const int64_t columnStep = (int64_t(oldWidth) << 16) / newWidth;
    for (int i = 0; i < newHeight; i++) {
        const int64_t row = (i * rowStep) >> 16;
        const uint8_t* above = src + size_t(row) * oldWidth * 4;
        // The next row and column are read without a bounds test, so each new side may be at most
        // half the old one; the last sample then starts no later than the old side minus 2.
        const uint8_t* below = above + size_t(oldWidth) * 4;
        // Working in place holds because an output pixel never lies later in the buffer than the
        // block it is made from.
        uint8_t* out = dst + size_t(i) * newWidth * 4;
        for (int j = 0; j < newWidth; j++) {
            const size_t column = size_t((j * columnStep) >> 16) * 4;
            for (int c = 0; c < 4; c++)
                out[j * 4 + c] = uint8_t(
                    (above[column + c] + above[column + 4 + c] + below[column + c] + below[column + 4 + c]) /
                    4);
        }
    }
}
