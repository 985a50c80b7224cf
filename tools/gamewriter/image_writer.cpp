// image_writer.cpp: encoders for test images. Library errors throw std::runtime_error.
#include "gamewriter/image_writer.h"

#include <bzlib.h>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace {

// libpng calls this for each piece of output; the io pointer is the vector that WritePNG passed to
// png_set_write_fn.
void Append(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush. Passing null instead would make libpng fall back on its default,
// which treats the io pointer as a FILE.
void FlushNothing(png_structp)
{
}

// Writes rows of the given layout; the palette and tRNS are set by `extra` when given.
std::vector<uint8_t> WritePNG(const uint8_t* rows, size_t rowBytes, int width, int height, int depth,
                              int colour, void (*extra)(png_structp, png_infop, const void*),
                              const void* extraData)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports errors by jumping back here, so the structs are
    // freed before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, Append, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // This must run before png_write_info, which writes the palette and tRNS chunks ahead of the
    // image data.
    if (extra != nullptr) extra(png, info, extraData);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first. The swap applies to the rows, so it is set before
    // the first of them.
    if (depth == 16) png_set_swap(png); // samples are given in the machine's order
    for (int y = 0; y < height; y++)
        png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * rowBytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Travels through WritePNG's `extraData` pointer. It only borrows both vectors, so they must
// outlive that call.
struct SPaletteData
{
    const std::vector<std::array<uint8_t, 3>>* palette;
    const std::vector<uint8_t>* alphas;
};

void SetPalette(png_structp png, png_infop info, const void* data)
{
    const auto* d = static_cast<const SPaletteData*>(data);
    std::vector<png_color> colours;
    for (const auto& c : *d->palette)
        colours.push_back({c[0], c[1], c[2]});
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    // `alphas` may be shorter than the palette: entries past its end stay opaque. When it is empty
    // no tRNS chunk is written.
    if (!d->alphas->empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(d->alphas->data()), int(d->alphas->size()), nullptr);
}

// Low byte first: a width of 640 (0x0280) becomes 80 02.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The result is 0 to 63, so it serves both as a table slot and as a complete op byte with its top
// two bits clear. For example {10, 20, 30, 255} gives 63.
int Hash(const uint8_t* p)
{
    return (p[0] ^ p[1] ^ p[2] ^ p[3]) & 63;
}

// The differencing ops of "qoif" for the step from `prev` to `px`, when one fits.
bool EmitDifference(std::vector<uint8_t>& out, const uint8_t* prev, const uint8_t* px)
{
    // The casts wrap each step modulo 256, so going from 255 to 1 counts as +2. The forms below
    // are tried from one byte to three, and nothing is written when false is returned.
    const int dr = int8_t(px[0] - prev[0]), dg = int8_t(px[1] - prev[1]), db = int8_t(px[2] - prev[2]);
    const int da = int8_t(px[3] - prev[3]);
    if (da == 0 && dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
        // Two bits per channel in two's complement: steps of -1, 0 and +1 give 0xB1.
        out.push_back(uint8_t(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
        return true;
    }
    if (da == 0 && dr >= -16 && dr <= 15 && dg >= -8 && dg <= 7 && db >= -8 && db <= 7) {
        out.push_back(uint8_t(0xC0 | (dr & 31)));
        out.push_back(uint8_t((dg & 15) << 4 | (db & 15)));
        return true;
    }
    if (dr >= -16 && dr <= 15 && dg >= -16 && dg <= 15 && db >= -16 && db <= 15 && da >= -16 && da <= 15) {
        // Four five-bit steps are packed across the bytes, red split 4+1 and blue 2+3. Steps 5,
        // -3, 10, -1 give E2 F5 5F. The first byte never exceeds 0xEF, which keeps 0xF0 and up
        // free for the literal op.
        out.push_back(uint8_t(0xE0 | ((dr & 31) >> 1)));
        out.push_back(uint8_t((dr & 1) << 7 | (dg & 31) << 2 | (db & 31) >> 3));
        out.push_back(uint8_t((db & 7) << 5 | (da & 31)));
        return true;
    }
    return false;
}

void EmitRun(std::vector<uint8_t>& out, int run)
{
    while (run > 0) {
        // The short form covers 1 to 32 pixels and the long form 33 to 8224, as n - 33 in 13 bits.
        // A run of 9000 becomes 7F FF for 8224 pixels and 62 E7 for the other 776. A run of 0
        // writes nothing, so callers need no check.
        const int n = run > 8224 ? 8224 : run;
        if (n <= 32) {
            out.push_back(uint8_t(0x40 | (n - 1)));
        } else {
            out.push_back(uint8_t(0x60 | (n - 33) >> 8));
            out.push_back(uint8_t(n - 33));
        }
        run -= n;
    }
}

// giflib takes a returned count other than `length` as a failed write.
int GifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

} // namespace

std::vector<uint8_t> Image_EncodePNG(const std::vector<uint8_t>& rgba, int width, int height)
{
    return WritePNG(rgba.data(), size_t(width) * 4, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, nullptr,
                    nullptr);
}

std::vector<uint8_t> Image_EncodePNGPalette(const std::vector<uint8_t>& indices, int width, int height,
                                            const std::vector<std::array<uint8_t, 3>>& palette,
                                            const std::vector<uint8_t>& alphas)
{
    const SPaletteData data{&palette, &alphas};
    return WritePNG(indices.data(), size_t(width), width, height, 8, PNG_COLOR_TYPE_PALETTE, SetPalette,
                    &data);
}

std::vector<uint8_t> Image_EncodePNG16(const std::vector<uint16_t>& samples, int width, int height, bool grey)
{
    const int channels = grey ? 1 : 3;
    return WritePNG(reinterpret_cast<const uint8_t*>(samples.data()), size_t(width) * channels * 2, width,
                    height, 16, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, nullptr, nullptr);
}

std::vector<uint8_t> Image_EncodeQOIF(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> out = {'f', 'i', 'o', 'q'};
    Put16(out, uint16_t(width));
    Put16(out, uint16_t(height));
    Put32(out, 0);
    // A decoder has to start from the same table and previous pixel. A first pixel of {0, 0, 0, 0}
    // already matches slot 0 and costs one byte; leading opaque black pixels count as a run.
    uint8_t index[64][4] = {};
    uint8_t prev[4] = {0, 0, 0, 255};
    int run = 0;
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* px = rgba.data() + i * 4;
        if (std::memcmp(px, prev, 4) == 0) {
            run++;
            continue;
        }
        // The pending run goes out before the pixel that ended it, to keep pixel order.
        EmitRun(out, run);
        run = 0;
        const int h = Hash(px);
        // Different colours can share a slot, so the whole pixel is compared. Pixels inside a run
        // never touch the table.
        if (std::memcmp(index[h], px, 4) == 0) {
            out.push_back(uint8_t(h));
        } else {
            if (!EmitDifference(out, prev, px)) {
                uint8_t flags = 0;
                // Red is bit 3 down to alpha at bit 0, and only changed channels follow. A change
                // in red and alpha writes 0xF9 and two bytes.
                for (int c = 0; c < 4; c++)
                    if (px[c] != prev[c]) flags |= uint8_t(8 >> c);
                out.push_back(uint8_t(0xF0 | flags));
                for (int c = 0; c < 4; c++)
                    if (px[c] != prev[c]) out.push_back(px[c]);
            }
            std::memcpy(index[h], px, 4);
        }
        std::memcpy(prev, px, 4);
    }
    // Writes the run still open when the image ends.
    EmitRun(out, run);
    return out;
}

// Compresses the whole input, its header included, behind a 12-byte header of its own. The input
// must hold at least 8 bytes, since its size fields are copied from there.
std::vector<uint8_t> Image_WrapQOZ2(const std::vector<uint8_t>& qoif)
{
    // bzip2's worst case is one percent growth plus 600 bytes: 10000 bytes reserve 10700. `length`
    // goes in as the capacity and comes back as the packed size.
    unsigned int length = unsigned(qoif.size() + qoif.size() / 100 + 600);
    std::vector<uint8_t> packed(length);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(qoif.data())),
                                 unsigned(qoif.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    std::vector<uint8_t> out = {'2', 'z', 'o', 'q'};
    out.insert(out.end(), qoif.begin() + 4, qoif.begin() + 8); // width and height
    Put32(out, uint32_t(qoif.size()));
    out.insert(out.end(), packed.begin(), packed.begin() + length);
    return out;
}

std::vector<uint8_t> Image_EncodeJPEG(const std::vector<uint8_t>& pixels, int width, int height,
                                      int components)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and leaves it to the caller
    // to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the remaining data and sets the final `buffer` and `size`, so the copy has to come
    // after it.
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> Image_EncodeGIF(const std::vector<uint8_t>& indices, int frameWidth, int frameHeight,
                                     int screenWidth, int screenHeight, int left, int top,
                                     const std::vector<std::array<uint8_t, 3>>& palette, int transparentIndex)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    // giflib accepts only power-of-two colour maps, so five colours become eight, the spare ones
    // black.
    int colours = 2;
    while (colours < int(palette.size()))
        colours *= 2;
    std::vector<GifColorType> entries(size_t(colours), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); i++)
        entries[i] = {palette[i][0], palette[i][1], palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(colours, entries.data());
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    // The graphic control extension applies to the image that follows, so it precedes the
    // descriptor. A negative index leaves it out.
    if (transparentIndex >= 0) {
        const GifByteType control[4] = {1, 0, 0, GifByteType(transparentIndex)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    // No local colour map is given, so the frame uses the screen's.
    EGifPutImageDesc(gif, left, top, frameWidth, frameHeight, false, nullptr);
    for (int y = 0; y < frameHeight; y++)
        EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * frameWidth), frameWidth);
    // Writes the trailer and frees `gif`; `map` stays ours and is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A 16-byte header, then the pixels as given; their count is not checked against the size or kind.
std::vector<uint8_t> Image_Raw(int width, int height, int kind, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put32(out, uint32_t(kind));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}
