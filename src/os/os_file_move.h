// os_file_move.h: what the start-up '@' move needs beyond os_file.h: a rename that never
// replaces an existing file, and telling links apart from what they point at.
#pragma once

// Moves `from` to `to`; false (and nothing changed) when `to` exists or the move fails.
bool OsFileMove_Rename(const char* from, const char* to);

// True when `path` itself is a symbolic link (not followed).
bool OsFileMove_IsLink(const char* path);

// True when `path` is an ordinary file (not a link, not a device) whose owner-write bit is
// set: the read-only mark of a file, whoever runs the program.
bool OsFileMove_IsWritableFile(const char* path);
