// resource_builtins.h: the resource built-ins (the "Resource.." group). Start-up calls this; its own module
// fills it in.
#pragma once

void Resource_RegisterBuiltins();
