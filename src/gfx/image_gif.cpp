// image_gif.cpp: giflib reads through a cursor over the caller's bytes, one per decode, so
// any thread may decode. The first frame is placed at the canvas's top-left corner (its
// position on the logical screen is not applied) and read only within its own bounds.
#include "gfx/image_gif.h"

#include "platform/console.h"
#include "platform/memory_manager.h"

#include <gif_lib.h>

#include <cstring>

namespace {

struct SGifCursor
{
    const uint8_t* data;
    int size;
    int position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* cursor = static_cast<SGifCursor*>(gif->UserData);
    if (length < 0 || length > cursor->size - cursor->position) return 0;
    std::memcpy(out, cursor->data + cursor->position, size_t(length));
    cursor->position += length;
    return length;
}

// The last graphics control extension of the frame that marks a colour transparent.
int TransparentIndex(const SavedImage& frame)
{
    int index = -1;
    for (int i = 0; i < frame.ExtensionBlockCount; i++) {
        const ExtensionBlock& e = frame.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount == 4 && (e.Bytes[0] & 1) != 0)
            index = e.Bytes[3];
    }
    return index;
}

void CopyFrame(const SavedImage& frame, const ColorMapObject* map, int transparent, uint8_t* out, int width,
               int height)
{
    const int fw = frame.ImageDesc.Width, fh = frame.ImageDesc.Height;
    const int w = fw < width ? fw : width, h = fh < height ? fh : height;
    for (int y = 0; y < h; y++) {
        const GifByteType* raster = frame.RasterBits + size_t(y) * fw;
        uint8_t* pixel = out + size_t(y) * width * 4;
        for (int x = 0; x < w; x++, pixel += 4) {
            const int i = raster[x];
            if (i >= map->ColorCount) continue; // no colour: transparent black
            pixel[0] = map->Colors[i].Red;
            pixel[1] = map->Colors[i].Green;
            pixel[2] = map->Colors[i].Blue;
            pixel[3] = i == transparent ? 0 : 255;
        }
    }
}

uint8_t* Fail(GifFileType* gif)
{
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
    g_DebugConsole->Output("ReadGIF :: a GIF error occured\n");
    return nullptr;
}

} // namespace

uint8_t* ReadGIF(const uint8_t* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return Fail(nullptr);
    SGifCursor cursor{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, ReadFromMemory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return Fail(gif);
    const int w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > 0x7FFFFFFF) return Fail(gif);
    auto* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(w) * h * 4, __FILE__, __LINE__, true));
    if (pixels == nullptr) return Fail(gif);
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (map != nullptr && frame.RasterBits != nullptr)
        CopyFrame(frame, map, TransparentIndex(frame), pixels, w, h);
    DGifCloseFile(gif, &error);
    *width = w;
    *height = h;
    return pixels;
}
