// io_clear.h: forgetting every held key, mouse button and typed character at once, as a
// shown runtime error does before its answer is acted on.
#pragma once

// Clears all keyboard and mouse state and the typed-text buffer.
void IO_Clear();
