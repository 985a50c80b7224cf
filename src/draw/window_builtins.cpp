// window_builtins.cpp: the window and display built-ins of the graphics group. Each reads
// its arguments and makes one call to the window services or the display code; the
// settings this platform does not have do nothing.
#include "draw/window_builtins.h"

#include "draw/draw_builtins.h"
#include "gfx/graphics_device.h"
#include "gfx/texture_builtins.h"
#include "os/os_window.h"
#include "runtime/main_window.h"
#include "runtime/run_settings.h"
#include "runtime/run_timing.h"
#include "runtime/window_services.h"
#include "vm/argument_readers.h"
#include "vm/vm_services.h"

#include <initializer_list>
#include <vector>

namespace {

// Turns script calls about the window and the display into calls on the window, graphics and
// operating-system services. A handler converts its script arguments, makes the service call and,
// for a query, stores the answer in result as a real, a string or an array. Queries of the same
// shape share a template that takes the service function or the fixed answer as its parameter.
// Timing and reset settings live in shared globals instead of behind a service.
// WindowBuiltins_Register binds the script names to the handlers, so a name and its argument count
// are chosen there, not in the handler.
void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetCaption(KVGetString(args, 0));
}

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(&result, Window_GetCaption());
}

// The colour is read as a signed 32-bit integer and reinterpreted as unsigned, so a script value
// of -1 arrives at the service as 0xFFFFFFFF.
void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetColour(uint32_t(KVGetInt32(args, 0)));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds every 32-bit integer exactly, so no colour bits are lost on the way back to
    // the script.
    RValue_SetReal(&result, double(Window_GetColour()));
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetCursor(KVGetInt32(args, 0));
}

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, double(Window_GetCursor()));
}

// Settings the window does not have here: setting them does nothing.
void F_WindowIgnore(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

// The answer is a template parameter because the function table takes a plain handler with no
// extra data: each constant gets its own function, such as F_WindowAnswer<1> for a setting that
// always reads as on.
template <int Answer> void F_WindowAnswer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, Answer);
}

// The argument is read through CFixedArgs<1>, built from argc and args, whereas the caption,
// colour and cursor setters read args directly and ignore argc.
void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Window_SetFullscreen(KVGetBool(a.Get(), 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The flag goes back as the real 1 or 0, not as a boolean value, like the other yes-or-no
    // answers here.
    RValue_SetReal(&result, Window_IsFullscreen() ? 1 : 0);
}

void F_WindowEnableBorderlessFullscreen(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    Window_EnableBorderlessFullscreen(KVGetBool(a.Get(), 0));
}

void F_WindowGetBorderlessFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, Window_IsBorderlessFullscreen() ? 1 : 0);
}

// The four size limits differ only in the service.
template <void (*Set)(int32_t)> void F_WindowSetLimit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set is fixed at compile time, so one body serves the minimum and maximum of both width and
    // height. The number is passed on as read; no range or min-against-max test is made here.
    CFixedArgs<1> a(argc, args);
    Set(KVGetInt32(a.Get(), 0));
}

void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    Window_SetPosition(KVGetInt32(a.Get(), 0), KVGetInt32(a.Get(), 1));
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    Window_SetSize(KVGetInt32(a.Get(), 0), KVGetInt32(a.Get(), 1));
}

// Position and size go to the service in one call, in the order the script gave them, instead of
// as a separate move and resize.
void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    Window_SetRectangle(KVGetInt32(v, 0), KVGetInt32(v, 1), KVGetInt32(v, 2), KVGetInt32(v, 3));
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Window_Center();
}

// The getters without arguments that answer one number of a service.
template <int (*Get)()> void F_WindowAnswerOf(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Get must have exactly the type int(*)(), because a function template argument is not
    // converted to another signature. A service of a different shape needs a small wrapper, as
    // MouseX and MouseY show. The int widens to a real without loss.
    RValue_SetReal(&result, Get());
}

// The four reals go to the service unrounded, and its flat list of numbers becomes one script
// array of the same length and order. An empty list gives a count of 0.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    const std::vector<double> rects =
        Window_GetVisibleRects(KVGetReal(v, 0), KVGetReal(v, 1), KVGetReal(v, 2), KVGetReal(v, 3));
    Array_CreateReals(&result, int(rects.size()), rects.data());
}

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    Window_SetMousePosition(KVGetInt32(a.Get(), 0), KVGetInt32(a.Get(), 1));
}

// One body serves both axes; Get picks the axis. The view number is handed over as read, so its
// range is for the service to judge.
template <int32_t (*Get)(int)>
void F_WindowViewMouseGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    RValue_SetReal(&result, Get(KVGetInt32(a.Get(), 0)));
}

template <int32_t (*Get)(int32_t)>
void F_WindowViewsMouseGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // These forms take no view number from the script; the service needs an argument, so it is
    // always called with 0.
    RValue_SetReal(&result, Get(0));
}

// Gives the mouse service the no-argument int signature that F_WindowAnswerOf requires.
int MouseX()
{
    return Window_GetMouseX();
}

int MouseY()
{
    return Window_GetMouseY();
}

// ---------------------------------------------------------------------------------------------
// Displays

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, OsWindow_GetRefreshRate());
}

// Registered for one argument but reads two; a call with one keeps the vertical-sync choice.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // The test is on argc, not on the value, so an explicit false turns vertical sync off while a
    // missing argument falls back to g_VsyncRequested.
    const bool vsync = argc >= 2 ? KVGetBool(a.Get(), 1) : g_VsyncRequested;
    // Only the low byte of the antialias level is kept: 4 stays 4, and 260 becomes 4 too.
    GR_D3D_SetAntialias(KVGetInt32(a.Get(), 0) & 0xFF);
    GR_D3D_SetVsync(vsync);
    // The reset is requested by a countdown rather than done here. One that is already running
    // keeps its value: 0 becomes 1, but 3 stays 3, so repeated calls do not restart it.
    if (g_DisplayResetCountdown == 0) g_DisplayResetCountdown = 1;
}

void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    GR_D3D_SetDisplayMouse(KVGetInt32(a.Get(), 0), KVGetInt32(a.Get(), 1));
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Stored as read, without limits; F_DisplayGetSleepMargin returns this same global.
    g_SleepMargin = KVGetInt32(a.Get(), 0);
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, g_SleepMargin);
}

// Method 0 sleeps to the frame time, method 1 waits for the vertical blank.
void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const int32_t method = KVGetInt32(a.Get(), 0);
    // Any other number leaves the current method as it was and raises nothing. Method 0 stores
    // true and method 1 stores false.
    if (method == 0 || method == 1) g_SleepTiming = method == 0;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The inverse of the mapping in F_DisplaySetTimingMethod, so a method that was accepted reads
    // back as the same number.
    RValue_SetReal(&result, g_SleepTiming ? 0 : 1);
}

} // namespace

// The last argument of each entry is the argument count declared for the script function. Handlers
// index their arguments on that basis, so a count and its handler have to be changed together.
void WindowBuiltins_Register()
{
    Function_Add("window_set_caption", F_WindowSetCaption, 1);
    Function_Add("window_get_caption", F_WindowGetCaption, 0);
    Function_AddBothSpellings("window_set_colour", "window_set_color", F_WindowSetColour, 1);
    Function_AddBothSpellings("window_get_colour", "window_get_color", F_WindowGetColour, 0);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0);
    Function_Add("window_set_visible", F_WindowIgnore, 1);
    // The setter above is ignored, so the window always reports itself visible.
    Function_Add("window_get_visible", F_WindowAnswer<1>, 0);
    for (const char* name :
         {"window_set_showborder", "window_set_showicons", "window_set_stayontop", "window_set_sizeable"})
        Function_Add(name, F_WindowIgnore, 1);
    // These pair with the ignored setters above: a script may set one to true and still reads 0.
    for (const char* name :
         {"window_get_showborder", "window_get_showicons", "window_get_stayontop", "window_get_sizeable"})
        Function_Add(name, F_WindowAnswer<0>, 0);
    Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1);
    Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0);
    Function_Add("window_enable_borderless_fullscreen", F_WindowEnableBorderlessFullscreen, 1);
    Function_Add("window_get_borderless_fullscreen", F_WindowGetBorderlessFullscreen, 0);
    Function_Add("window_set_min_width", F_WindowSetLimit<Window_SetMinWidth>, 1);
    Function_Add("window_set_max_width", F_WindowSetLimit<Window_SetMaxWidth>, 1);
    Function_Add("window_set_min_height", F_WindowSetLimit<Window_SetMinHeight>, 1);
    Function_Add("window_set_max_height", F_WindowSetLimit<Window_SetMaxHeight>, 1);
    Function_Add("window_set_position", F_WindowSetPosition, 2);
    Function_Add("window_set_size", F_WindowSetSize, 2);
    Function_Add("window_set_rectangle", F_WindowSetRectangle, 4);
    Function_Add("window_center", F_WindowCenter, 0);
    Function_Add("window_default", F_WindowIgnore, 0);
    Function_Add("window_get_x", F_WindowAnswerOf<Window_GetClientX>, 0);
    Function_Add("window_get_y", F_WindowAnswerOf<Window_GetClientY>, 0);
    Function_Add("window_get_width", F_WindowAnswerOf<Window_GetClientWidth>, 0);
    Function_Add("window_get_height", F_WindowAnswerOf<Window_GetClientHeight>, 0);
    Function_Add("window_get_visible_rects", F_WindowGetVisibleRects, 4);
    Function_Add("window_mouse_get_x", F_WindowAnswerOf<MouseX>, 0);
    Function_Add("window_mouse_get_y", F_WindowAnswerOf<MouseY>, 0);
    Function_Add("window_mouse_set", F_WindowMouseSet, 2);
    Function_Add("window_view_mouse_get_x", F_WindowViewMouseGet<Window_GetViewMouseX>, 1);
    Function_Add("window_view_mouse_get_y", F_WindowViewMouseGet<Window_GetViewMouseY>, 1);
    // The mouse can be read in view and room coordinates but not set in them; only
    // window_mouse_set and display_mouse_set move it.
    Function_Add("window_view_mouse_set", F_WindowIgnore, 3);
    Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGet<Window_GetMouseRoomX>, 0);
    Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGet<Window_GetMouseRoomY>, 0);
    Function_Add("window_views_mouse_set", F_WindowIgnore, 2);
    Function_Add("display_get_width", F_WindowAnswerOf<GR_D3D_GetDisplayWidth>, 0);
    Function_Add("display_get_height", F_WindowAnswerOf<GR_D3D_GetDisplayHeight>, 0);
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0);
    Function_Add("display_get_orientation", F_WindowAnswer<0>, 0);
    Function_Add("display_reset", F_DisplayReset, 1);
    Function_Add("display_mouse_get_x", F_WindowAnswerOf<GR_D3D_GetDisplayMouseX>, 0);
    Function_Add("display_mouse_get_y", F_WindowAnswerOf<GR_D3D_GetDisplayMouseY>, 0);
    Function_Add("display_mouse_set", F_DisplayMouseSet, 2);
    Function_Add("display_set_sleep_margin", F_DisplaySetSleepMargin, 1);
    Function_Add("display_get_sleep_margin", F_DisplayGetSleepMargin, 0);
    Function_Add("display_set_timing_method", F_DisplaySetTimingMethod, 1);
    Function_Add("display_get_timing_method", F_DisplayGetTimingMethod, 0);
    // These two setters use F_WindowAnswer<0> rather than F_WindowIgnore, so they store a real 0
    // in result, where F_WindowIgnore leaves result untouched.
    Function_Add("display_set_ui_visibility", F_WindowAnswer<0>, 1);
    Function_Add("display_set_windows_alternate_sync", F_WindowAnswer<0>, 1);
}
