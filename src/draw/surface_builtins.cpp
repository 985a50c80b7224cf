// surface_builtins.cpp: the script face of surfaces: each handler checks its arguments and
// makes one call of the graphics core's surface module. The application surface is an
// ordinary surface id here, except that resizing it only asks the room renderer to.
#include "draw/surface_builtins.h"

#include "draw/draw_lifecycle.h"
#include "draw/draw_state.h"
#include "gfx/png_write.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "platform/memory_manager.h"
#include "room/current_room.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/debug_network_interface.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cstdint>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// The inclusive limit that F_SurfaceResize puts on each side: 8192 passes, 8193 raises the error.
constexpr int kMaxSurfaceSide = 8192;

void SetBool(RValue& result, bool value)
{
    RValue_SetReal(&result, value ? 1.0 : 0.0);
}

// False after raising "Trying to use non-existing surface." for an id that names none.
bool CheckSurface(int id)
{
    // The caller has to leave on false, before it uses the id for a texture, a size or a draw.
    if (Surface_Exists(id)) return true;
    KVError("Trying to use non-existing surface.");
    return false;
}

D3DTexture* SurfaceTexture(int id)
{
    // A negative texture id becomes a null device texture instead of being looked up.
    const int texture = Surface_GetTexture(id);
    return texture >= 0 ? Texture_GetDeviceTexture(texture) : nullptr;
}

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int width = KVGetInt32(args, 0), height = KVGetInt32(args, 1);
    if (width <= 0 || height <= 0) {
        KVError(
            "Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    const int id = Surface_Create(width, height, -1);
    // The id is stored whether or not creation worked, so a script sees a negative id on failure;
    // only a real surface reaches the debug log.
    RValue_SetReal(&result, id);
    if (id >= 0 && Debug_EventsWanted())
        Debug_LogEvent(kDebugEventGraphics, "Create %ix%i surface (id %i)", width, height, id);
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, -1.0);
    KVError("surface_create_ext() not supported");
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0), width = KVGetInt32(args, 1), height = KVGetInt32(args, 2);
    // This range check comes before the application surface is singled out, so its requested size
    // is held to the same limits.
    if (width < 1 || width > kMaxSurfaceSide || height < 1 || height > kMaxSurfaceSide) {
        KVError("Invalid surface dimensions");
        return;
    }
    // Nothing is resized in this branch. True tells the script only that the request was passed
    // on, so the surface may still have its old size when the next statement of the script runs.
    if (id == Surface_GetApplicationSurface()) {
        AppSurface_RequestResize(width, height);
        SetBool(result, true);
        return;
    }
    if (!Surface_Exists(id)) {
        KVError("Surface does not exist");
        return;
    }
    const bool resized = Surface_Resize(id, width, height);
    SetBool(result, resized);
    if (resized && Debug_EventsWanted())
        Debug_LogEvent(kDebugEventGraphics, "Resize surface to %ix%i (id %i)", width, height, id);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    // Negative ids are dropped silently, so a script may free the result of a failed
    // surface_create without raising an error.
    if (id < 0) return;
    // This test has to come before the free: otherwise the target stack would go on naming a
    // surface that is gone, and a later surface_reset_target could return to it.
    if (Surface_IsOnStack(id)) {
        KVError(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
            "surface stack.");
        return;
    }
    // Existence is sampled before and after the free, so the log line appears only when this very
    // call removed the surface. An id that names none still goes to Surface_Free but is not
    // logged.
    const bool existed = Surface_Exists(id);
    Surface_Free(id, false);
    if (existed && !Surface_Exists(id) && Debug_EventsWanted())
        Debug_LogEvent(kDebugEventGraphics, "Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetBool(result, Surface_Exists(KVGetInt32(args, 0)));
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, Surface_GetWidth(KVGetInt32(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, Surface_GetHeight(KVGetInt32(args, 0)));
}

void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The fields are written directly below, so whatever the result held is released first; a
    // string or array in it would otherwise leak.
    RValue_Free(&result);
    // The texture id is stored as a 64-bit number under the pointer kind, not as a real. The
    // widening keeps the sign, so -1 stays -1.
    result.v64 = int64_t(Surface_GetTexture(KVGetInt32(args, 0)));
    result.flags = 0;
    result.kind = VALUE_PTR;
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, Surface_GetTarget());
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, Surface_GetTargetExt(KVGetInt32(args, 0)));
}

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The plain form is surface_set_target_ext with slot 0.
    SetBool(result, Surface_PushTarget(0, KVGetInt32(args, 0)));
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int slot = KVGetInt32(args, 0);
    SetBool(result, Surface_PushTarget(slot, KVGetInt32(args, 1)));
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetBool(result, Surface_PopTarget());
}

void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The script says "disable" while the global holds "enabled", so the value is inverted here
    // and inverted back in F_SurfaceGetDepthDisable. Both have to change together.
    g_SurfaceDepthEnabled = !KVGetBool(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetBool(result, !g_SurfaceDepthEnabled);
}

// The pixel at (x, y) as red + green << 8 + blue << 16 + alpha << 24; 0 outside.
bool ReadPixel(RValue* args, uint32_t* pixel)
{
    const int id = KVGetInt32(args, 0), x = KVGetInt32(args, 1), y = KVGetInt32(args, 2);
    // On false *pixel is left unset, which is why both callers write a result only after true.
    if (!CheckSurface(id)) return false;
    *pixel = 0;
    // Reads a region of one pixel, four bytes long. Bytes 0x10, 0x20, 0x30, 0xFF combine to
    // 0xFF302010. Each byte is widened to uint32_t before its shift, so the alpha byte cannot run
    // into the sign bit of an int.
    uint8_t* p = GR_D3D_ReadTextureRegion(SurfaceTexture(id), x, y, 1, 1);
    // No buffer still counts as success: the script gets the 0 stored above and no error.
    if (p == nullptr) return true;
    *pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // The buffer belongs to this function once the read returns it, and goes back through
    // MemoryManager, not delete.
    MemoryManager::Free(p);
    return true;
}

void F_SurfaceGetpixel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    uint32_t pixel;
    // The mask drops the alpha byte: 0xFF302010 becomes 0x302010, which the script sees as
    // 3153936.
    if (ReadPixel(args, &pixel)) RValue_SetReal(&result, double(pixel & 0xFFFFFF));
}

void F_SurfaceGetpixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    uint32_t pixel;
    // All four bytes are kept. The conversion is from an unsigned value, so an opaque pixel stays
    // positive: 0xFF302010 gives 4281344016. A double holds every 32-bit integer exactly.
    if (ReadPixel(args, &pixel)) RValue_SetReal(&result, double(pixel));
}

// A rectangle of the surface as a PNG file in the save area; nothing when it misses.
void Save(int id, const char* name, int x, int y, int width, int height)
{
    // The callers have already checked the id, since nothing here raises an error. A region that
    // yields no pixels writes no file, and the buffer is released after the write.
    uint8_t* pixels = GR_D3D_ReadTextureRegion(SurfaceTexture(id), x, y, width, height);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, width, height);
    MemoryManager::Free(pixels);
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    const char* name = KVGetString(args, 1);
    if (!CheckSurface(id)) return;
    // The whole surface is the rectangle from 0, 0 with the surface's own size, asked for only
    // after the id has been checked.
    Save(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    const char* name = KVGetString(args, 1);
    const int x = KVGetInt32(args, 2), y = KVGetInt32(args, 3), width = KVGetInt32(args, 4);
    const int height = KVGetInt32(args, 5);
    // All six arguments are read before the surface is checked, so a bad argument is met ahead of
    // a missing surface.
    if (!CheckSurface(id)) return;
    Save(id, name, x, y, width, height);
}

// Draws a rectangle of the source onto the destination, replacing what is there.
void Copy(int destination, int x, int y, int source, int sourceX, int sourceY, int width, int height)
{
    // Both ids are checked, destination first, before any state is touched, so these early returns
    // have nothing to undo.
    if (!CheckSurface(destination) || !CheckSurface(source)) return;
    // A refused target leaves before PushStates. From here on there is no early return, which
    // keeps both the state stack and the target stack balanced; a new exit further down would have
    // to pop both.
    if (!Surface_PushTarget(0, destination)) return;
    g_RenderStateManager.PushStates();
    // With the depth test and blending off, the source pixels, alpha included, overwrite the
    // destination instead of being hidden by depth or mixed in. The push above confines both
    // settings to this copy.
    g_RenderStateManager.SetRenderState(kRsZEnable, 0);
    g_RenderStateManager.SetRenderState(kRsBlendEnable, 0);
    GR_D3D_CopySurface(SurfaceTexture(destination), x, y, SurfaceTexture(source), sourceX, sourceY, width,
                       height);
    // Undone in the reverse order of the setup: the render states first, then the target.
    g_RenderStateManager.PopStates(false);
    Surface_PopTarget();
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int destination = KVGetInt32(args, 0), x = KVGetInt32(args, 1), y = KVGetInt32(args, 2);
    const int source = KVGetInt32(args, 3);
    // The source size is asked for before Copy checks the id, so a missing source is reported by
    // Copy and not here.
    Copy(destination, x, y, source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Filled in the script's order, which is also Copy's: destination, x, y, source, source x,
    // source y, width, height.
    int v[8];
    for (int i = 0; i < 8; i++)
        v[i] = KVGetInt32(args, i);
    Copy(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    // The position is read only once the surface is known to exist, so a missing surface is
    // reported ahead of a bad coordinate.
    if (CheckSurface(id)) Surface_Draw(id, KVGetFloat(args, 1), KVGetFloat(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    if (!CheckSurface(id)) return;
    // The colour is read as a signed integer and cast, which keeps its bits; the last argument, 7,
    // is the alpha.
    Surface_DrawExt(id, KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3), KVGetFloat(args, 4),
                    KVGetFloat(args, 5), uint32_t(KVGetInt32(args, 6)), KVGetFloat(args, 7));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    if (!CheckSurface(id)) return;
    // White and the current draw alpha stand in for the colour and alpha that the _ext form takes
    // as arguments 5 and 6.
    Surface_DrawStretched(id, KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3),
                          KVGetFloat(args, 4), kWhite, GR_Draw_GetAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    if (!CheckSurface(id)) return;
    Surface_DrawStretched(id, KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3),
                          KVGetFloat(args, 4), uint32_t(KVGetInt32(args, 5)), KVGetFloat(args, 6));
}

void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    float v[6];
    for (int i = 0; i < 6; i++)
        v[i] = KVGetFloat(args, i + 1);
    // The two 1.0f are the scales, which draw_surface_part_ext takes from arguments 7 and 8.
    Surface_DrawPart(id, v[0], v[1], v[2], v[3], v[4], v[5], 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    float v[8];
    for (int i = 0; i < 8; i++)
        v[i] = KVGetFloat(args, i + 1);
    const uint32_t colour = uint32_t(KVGetInt32(args, 9));
    Surface_DrawPart(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, KVGetFloat(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = KVGetInt32(args, 0);
    if (!CheckSurface(id)) return;
    float v[9];
    // The fifteen arguments split into the id at 0, nine floats at 1 to 9, four corner colours at
    // 10 to 13 and the alpha at 14.
    for (int i = 0; i < 9; i++)
        v[i] = KVGetFloat(args, i + 1);
    uint32_t c[4];
    for (int i = 0; i < 4; i++)
        c[i] = uint32_t(KVGetInt32(args, 10 + i));
    Surface_DrawGeneral(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3],
                        KVGetFloat(args, 14));
}

// Tiles over the running room; without a room nothing is drawn or checked.
void DrawTiled(RValue* args, float xScale, float yScale, uint32_t colour, float alpha)
{
    int width = 0, height = 0;
    // The room is tested before the id, so outside a room even a bad surface id raises nothing.
    if (!Room_GetCurrentSize(&width, &height)) return;
    const int id = KVGetInt32(args, 0);
    if (!CheckSurface(id)) return;
    // The area to fill runs from 0, 0 to the room's size, whatever the size of the current target.
    Surface_DrawTiled(id, KVGetFloat(args, 1), KVGetFloat(args, 2), xScale, yScale, true, true, 0.0f, 0.0f,
                      float(width), float(height), colour, alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawTiled(args, 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int width = 0, height = 0;
    // DrawTiled makes the same test, but only after its parameters have been evaluated. Testing
    // here first keeps arguments 3 to 6 from being read, and from raising errors, when there is no
    // room.
    if (!Room_GetCurrentSize(&width, &height)) return;
    DrawTiled(args, KVGetFloat(args, 3), KVGetFloat(args, 4), uint32_t(KVGetInt32(args, 5)),
              KVGetFloat(args, 6));
}

} // namespace

void SurfaceBuiltins_Register()
{
    // The last number is the argument count. The handlers ignore the count they are called with
    // and index args directly, so it has to cover the highest index read: F_DrawSurfaceGeneral
    // reads up to 14 and is registered with 15.
    Function_Add("surface_create", F_SurfaceCreate, 2);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, 3);
    Function_Add("surface_resize", F_SurfaceResize, 3);
    Function_Add("surface_free", F_SurfaceFree, 1);
    Function_Add("surface_exists", F_SurfaceExists, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, 1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0);
    Function_Add("surface_getpixel", F_SurfaceGetpixel, 3);
    Function_Add("surface_getpixel_ext", F_SurfaceGetpixelExt, 3);
    Function_Add("surface_save", F_SurfaceSave, 2);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6);
    Function_Add("surface_copy", F_SurfaceCopy, 4);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8);
    Function_Add("draw_surface", F_DrawSurface, 3);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
}
