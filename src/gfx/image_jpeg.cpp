// image_jpeg.cpp: libjpeg over a memory source. libjpeg's fatal error exit long-jumps back
// into Decode, which only holds plain values, so nothing is skipped that needs unwinding;
// the runtime error is raised afterwards, from C++, once the C frames are gone.
#include "gfx/image_jpeg.h"

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "vm/vm_error.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>

namespace {

struct SJpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct SJpegDecode
{
    jpeg_decompress_struct info;
    jpeg_source_mgr source;
    SJpegError error;
    uint8_t* row = nullptr;
    uint8_t* pixels = nullptr;
};

void ErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<SJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void SourceNothing(j_decompress_ptr)
{
}

// The whole image is in the buffer from the start: there is nothing more to supply, so a
// read past its end suspends, and the decode treats that as a truncated image.
boolean FillNothing(j_decompress_ptr)
{
    return FALSE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    const size_t skip = size_t(count) < src->bytes_in_buffer ? size_t(count) : src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void SetMemorySource(jpeg_decompress_struct* info, jpeg_source_mgr* source, const uint8_t* data, int size)
{
    source->init_source = SourceNothing;
    source->fill_input_buffer = FillNothing;
    source->skip_input_data = SkipInput;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = SourceNothing;
    source->next_input_byte = data;
    source->bytes_in_buffer = size_t(size);
    info->src = source;
}

void Release(SJpegDecode* d)
{
    jpeg_destroy_decompress(&d->info);
    if (d->row != nullptr) MemoryManager::Free(d->row);
    if (d->pixels != nullptr) MemoryManager::Free(d->pixels);
    d->row = d->pixels = nullptr;
}

void StorePixel(uint8_t* out, const uint8_t* in, int components)
{
    switch (components) {
    case 1:
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        break;
    case 3:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
        break;
    case 4:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = in[3];
        break;
    default:
        break; // other counts leave the pixel zero
    }
}

// 1: decoded; 0: truncated or too large (null, no message); -1: libjpeg raised an error.
int Decode(SJpegDecode* d, const uint8_t* data, int size, int* width, int* height)
{
    d->info.err = jpeg_std_error(&d->error.manager);
    d->error.manager.error_exit = ErrorExit;
    if (setjmp(d->error.jump)) return -1;
    jpeg_create_decompress(&d->info);
    SetMemorySource(&d->info, &d->source, data, size);
    int header;
    while ((header = jpeg_read_header(&d->info, FALSE)) == JPEG_HEADER_TABLES_ONLY) {
    }
    if (header == JPEG_SUSPENDED || !jpeg_start_decompress(&d->info)) return 0;
    const uint32_t w = d->info.output_width, h = d->info.output_height;
    const int components = d->info.output_components;
    if (w == 0 || h == 0 || uint64_t(w) * h * 4 > 0x7FFFFFFF) return 0;
    d->row = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(w) * components, __FILE__, __LINE__, false));
    d->pixels = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(w) * h * 4, __FILE__, __LINE__, true));
    if (d->row == nullptr || d->pixels == nullptr) return 0;
    while (d->info.output_scanline < h) {
        uint8_t* out = d->pixels + size_t(d->info.output_scanline) * w * 4;
        JSAMPROW rows[1] = {d->row};
        if (jpeg_read_scanlines(&d->info, rows, 1) != 1) return 0;
        for (uint32_t x = 0; x < w; x++)
            StorePixel(out + x * 4, d->row + size_t(x) * components, components);
    }
    jpeg_finish_decompress(&d->info);
    *width = int(w);
    *height = int(h);
    return 1;
}

} // namespace

uint8_t* ReadJPEG(const uint8_t* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    SJpegDecode d = {};
    const int result = Decode(&d, data, size, width, height);
    if (result == 1) {
        uint8_t* pixels = d.pixels;
        d.pixels = nullptr;
        Release(&d);
        return pixels;
    }
    Release(&d);
    if (result < 0) {
        g_DebugConsole->Output("%s\n", d.error.message);
        KVError("%s", d.error.message);
    }
    return nullptr;
}
