// at_file_move.h: the '@' move that runs once at process start: a file of the working
// folder named levels@area@map is moved to levels/area/map, making the folders on the way.
// Invariant: nothing leaves the folder: names with empty, "." or ".." parts, and paths
// through links, are left alone, and an existing file is never replaced.
#pragma once

// Moves every '@' file of `folder`; returns how many were moved.
int AtFileMove_Run(const char* folder);
