// window_builtins.cpp: the window built-ins of the graphics group: caption, colour and
// cursor through the window services, and the settings this platform does not have.
#include "draw/window_builtins.h"

#include "draw/draw_builtins.h"
#include "runtime/window_services.h"
#include "vm/argument_readers.h"
#include "vm/vm_services.h"

#include <initializer_list>

namespace {

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetCaption(KVGetString(args, 0));
}

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(&result, Window_GetCaption());
}

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetColour(uint32_t(KVGetInt32(args, 0)));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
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

template <int Answer> void F_WindowAnswer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, Answer);
}

} // namespace

void WindowBuiltins_Register()
{
    Function_Add("window_set_caption", F_WindowSetCaption, 1);
    Function_Add("window_get_caption", F_WindowGetCaption, 0);
    Function_AddBothSpellings("window_set_colour", "window_set_color", F_WindowSetColour, 1);
    Function_AddBothSpellings("window_get_colour", "window_get_color", F_WindowGetColour, 0);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0);
    Function_Add("window_set_visible", F_WindowIgnore, 1);
    Function_Add("window_get_visible", F_WindowAnswer<1>, 0);
    for (const char* name :
         {"window_set_showborder", "window_set_showicons", "window_set_stayontop", "window_set_sizeable"})
        Function_Add(name, F_WindowIgnore, 1);
    for (const char* name :
         {"window_get_showborder", "window_get_showicons", "window_get_stayontop", "window_get_sizeable"})
        Function_Add(name, F_WindowAnswer<0>, 0);
}
