// network_builtins.h: the built-in handler that the remote debugger also calls to make its
// UDP announcement socket (kind 1). The group is registered by Network_RegisterBuiltins.
#pragma once

class CInstance;
struct RValue;

// network_create_socket (kind): the new socket's handle, or -1.
void F_NetworkCreateSocket(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
