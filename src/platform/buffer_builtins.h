// buffer_builtins.h: the built-in group "Buffers..": every buffer_* built-in.
#pragma once

// Makes the buffer locks and registers the buffer built-ins.
void Buffer_RegisterBuiltins();
