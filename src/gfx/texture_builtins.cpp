// texture_builtins.cpp: the texture, screen and pixel built-ins: texture sizes and
// coordinates, preloading, the texture global scale, screen saves, pixel reads of the frame
// being drawn and the corner-id switch.
#include "gfx/texture_builtins.h"

#include "draw/draw_state.h"
#include "gfx/graphics_device.h"
#include "gfx/image_png.h"
#include "gfx/png_write.h"
#include "gfx/render_target.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "runtime/window_services.h"
#include "platform/memory_manager.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>

void Array_CreateReals(RValue* out, int count, const double* reals)
{
    // The array is filled completely before `out` is touched, and the old value is released just
    // ahead of the overwrite, since a plain struct assignment would drop it without releasing it.
    // `reals` must hold at least `count` values.
    auto* array = new RefDynamicArrayOfRValue();
    RValue made = RValue_MakeArray(array);
    array->Resize(count);
    for (int i = 0; i < count; i++)
        RValue_SetReal(array->Element(i), reals[i]);
    RValue_Free(out);
    *out = made;
}

void TexturePageEntry_CreateUVs(RValue* out, const TexturePageEntry* e)
{
    // A null entry and a page that cannot be had share one path and yield the whole-texture array,
    // so scripts get eight numbers either way.
    const KVTexture* r = e != nullptr ? Texture_GetForDraw(e->textureId, false, false, false, true) : nullptr;
    if (r == nullptr) {
        const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        Array_CreateReals(out, 8, whole);
        return;
    }
    // The page rectangle in single precision, as the quads use it; the ratios in double.
    const float rw = 1.0f / float(r->textureWidth), rh = 1.0f / float(r->textureHeight);
    // Elements 0 to 3 are left, top, right and bottom as fractions of the page. With a 2048 wide
    // page, `sourceX` 512 and `cropWidth` 256 give 0.25 and 0.375. Elements 4 and 5 stay in
    // pixels, and the last two are ratios: a `sourceWidth` of 100 from an untrimmed 200 gives 0.5.
    const double uvs[8] = {float(e->sourceX) * rw,
                           float(e->sourceY) * rh,
                           float(e->sourceX + e->cropWidth) * rw,
                           float(e->sourceY + e->cropHeight) * rh,
                           double(e->xOffset),
                           double(e->yOffset),
                           double(e->sourceWidth) / double(e->untrimmedWidth),
                           double(e->sourceHeight) / double(e->untrimmedHeight)};
    Array_CreateReals(out, 8, uvs);
}

namespace {

// Saves a rectangle of the frame with every alpha byte at 255; nothing for an empty read.
void SaveScreen(const char* name, int x, int y, int width, int height)
{
    uint8_t* pixels = GR_D3D_ReadScreenPixels(x, y, width, height);
    if (pixels == nullptr) return;
    // Alpha is the fourth byte of each pixel, so a 2 x 1 read touches bytes 3 and 7. The product
    // is formed in size_t to keep large rectangles from overflowing int.
    for (size_t i = 3; i < size_t(width) * height * 4; i += 4)
        pixels[i] = 255;
    write_png_file(name, pixels, width, height);
    // The pixel buffer belongs to this function once read, and it must go back to the memory
    // manager whatever the write did.
    MemoryManager::Free(pixels);
}

uint32_t PixelAt(RValue* args)
{
    const double x = KVGetReal(args, 0), y = KVGetReal(args, 1);
    int px, py;
    // On success px and py come from the view mapping; the branch below fills them only when that
    // mapping declines the point.
    if (!Window_FromViewCoords(x, y, &px, &py)) {
        // Outside a view: the rounded point itself (out-of-range values read nothing).
        const double rx = std::nearbyint(x), ry = std::nearbyint(y);
        // The negated comparisons also catch NaN, for which every comparison is false. Converting
        // NaN or a value beyond int range would be undefined, so these return 0 before the casts.
        if (!(std::fabs(rx) < 2147483647.0) || !(std::fabs(ry) < 2147483647.0)) return 0;
        px = int(rx);
        py = int(ry);
    }
    return GR_D3D_GetPixel(px, py);
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    RValue_SetReal(&result, Texture_GetUVWidth(KVGetPtrOrInt(args, 0)));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    RValue_SetReal(&result, Texture_GetUVHeight(KVGetPtrOrInt(args, 0)));
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int64_t handle = KVGetPtrOrInt(args, 0);
    // The argument is either a texture id or a page entry handle. Values from -1 up to the slot
    // count are taken as ids and get no entry, so they return the whole-texture uvs; anything else
    // is looked up as an entry.
    const TexturePageEntry* e =
        handle >= Texture_GetSlotCount() || handle < -1 ? TexturePageEntry_FromHandle(handle) : nullptr;
    TexturePageEntry_CreateUVs(&result, e);
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int id = Texture_FromHandle(KVGetPtrOrInt(args, 0));
    if (id >= 0) Texture_Preload(id);
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const int id = Texture_FromHandle(KVGetPtrOrInt(args, 0));
    // The priority is read before the id is tested, so its argument is converted even when the
    // handle names no texture.
    const int priority = KVGetInt32(args, 1);
    if (id >= 0) Texture_SetPriority(id, priority);
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t scale = KVGetInt32(args, 0);
    // A power of two has a single bit set, so clearing the lowest one leaves zero: 8 & 7 is 0, but
    // 6 & 5 is 4. The sign test must come first, because 0 would pass the bit test and the
    // smallest int32 would overflow on the subtraction.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        KVError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_TextureGlobalScale = scale;
}

void F_ScreenSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    int left, top, right, bottom;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // Right and bottom are exclusive edges, so an empty or inverted rectangle writes no file.
    if (right > left && bottom > top) SaveScreen(KVGetString(args, 0), left, top, right - left, bottom - top);
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    const char* name = KVGetString(args, 0);
    // The rectangle is kept in 64 bits so that moving its edges cannot overflow, whatever int32
    // values the script passes.
    int64_t x = KVGetInt32(args, 1), y = KVGetInt32(args, 2);
    int64_t width = KVGetInt32(args, 3), height = KVGetInt32(args, 4);
    // Cutting off the part left of the frame shrinks the width by the same amount: x -10 with
    // width 50 becomes x 0 with width 40. The far edge is clipped afterwards, as it needs the
    // corrected x.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    width = std::min<int64_t>(width, GR_D3D_GetBackBufferWidth() - x);
    height = std::min<int64_t>(height, GR_D3D_GetBackBufferHeight() - y);
    if (width > 0 && height > 0) SaveScreen(name, int(x), int(y), int(width), int(height));
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // The mask drops the top byte and keeps the low 24 bits, so 0xFF0000FF is returned as 255;
    // `draw_getpixel_ext` returns all 32 bits.
    RValue_SetReal(&result, PixelAt(args) & 0xFFFFFF);
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    RValue_SetReal(&result, PixelAt(args));
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    g_CornerIdEnabled = KVGetBool(args, 0);
}

} // namespace

void TextureBuiltins_Register()
{
    // Each count given here matches the one its handler passes to KVCheckArgCount, so the two must
    // be changed together.
    Function_Add("texture_get_width", F_TextureGetWidth, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1);
    Function_Add("texture_get_uvs", F_TextureGetUVs, 1);
    Function_Add("texture_preload", F_TexturePreload, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2);
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1);
    Function_Add("screen_save", F_ScreenSave, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5);
    Function_Add("draw_getpixel", F_DrawGetPixel, 2);
    Function_Add("draw_getpixel_ext", F_DrawGetPixelExt, 2);
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
}
