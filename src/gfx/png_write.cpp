// png_write.cpp: libpng's writer with its output routed through the file layer, which maps
// the name into the save area and makes its folders when the file is closed.
// Invariant: between setjmp and a libpng call that may jump back, nothing with a
// destructor is on the stack; the row pointers live in the state record.
#include "gfx/png_write.h"

#include "platform/console.h"
#include "platform/load_save_file.h"
#include "platform/memory_manager.h"

#include <png.h>

#include <csetjmp>

namespace {

struct SWriteState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    LoadSaveFile* file = nullptr;
};

void WriteToFile(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<LoadSaveFile*>(png_get_io_ptr(png));
    if (LoadSave_FWrite(data, 1, int(length), file) != int(length)) png_error(png, "write failed");
}

void FlushNothing(png_structp)
{
}

// Each step that may fail jumps back here with its own message.
bool Write(SWriteState* s, const uint8_t* pixels, int width, int height)
{
    const char* volatile step = "[write_png_file] Error during init_io\n";
    if (setjmp(png_jmpbuf(s->png))) {
        g_DebugConsole->Output("%s", step);
        return false;
    }
    png_set_write_fn(s->png, s->file, WriteToFile, FlushNothing);
    step = "[write_png_file] Error during writing header\n";
    png_set_IHDR(s->png, s->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    step = "[write_png_file] Error during writing bytes";
    for (int y = 0; y < height; y++)
        s->rows[y] = const_cast<png_bytep>(pixels + size_t(y) * width * 4);
    png_write_image(s->png, s->rows);
    step = "[write_png_file] Error during end of write";
    png_write_end(s->png, nullptr);
    return true;
}

} // namespace

bool write_png_file(const char* path, const uint8_t* pixels, int width, int height)
{
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
    SWriteState s;
    s.file = LoadSave_FOpen(path, "wb");
    if (s.file == nullptr) return false;
    bool ok = false;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (s.png == nullptr)
        g_DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
    else if ((s.info = png_create_info_struct(s.png)) == nullptr)
        g_DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
    else {
        s.rows = static_cast<png_bytep*>(
            MemoryManager::Alloc(sizeof(png_bytep) * size_t(height), __FILE__, __LINE__, false));
        ok = s.rows != nullptr && Write(&s, pixels, width, height);
    }
    if (s.rows != nullptr) MemoryManager::Free(s.rows);
    if (s.png != nullptr) png_destroy_write_struct(&s.png, s.info != nullptr ? &s.info : nullptr);
    // Closing stores the file; a write-back that fails fails the whole write.
    if (!LoadSave_FClose(s.file)) ok = false;
    return ok;
}
