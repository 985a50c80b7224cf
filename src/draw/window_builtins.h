// window_builtins.h: registration of the window built-ins of the graphics group.
#pragma once

void WindowBuiltins_Register();
