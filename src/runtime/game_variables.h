// game_variables.h: the built-in variables of the running game: the room and its settings,
// score, lives and health with their captions, the game's names and folders, the display,
// the clock and the mouse position (global rows), and display_aa, delta_time and
// webgl_enabled (instance-block rows that ignore the instance). The built-in variable table
// registers these rows in its own order. Room rows read -1 (room_caption "") and ignore
// writes while no room runs.
#pragma once

#include <cstdint>

#include "vm/variable_builtin.h"

struct RValue;
class CInstance;

// Writing room asks for the room change; room reads the old index until the new room runs.
LUMENO_BUILTIN_VARIABLE(Room)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(RoomFirst)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(RoomLast)
LUMENO_BUILTIN_VARIABLE(TransitionKind)
LUMENO_BUILTIN_VARIABLE(TransitionSteps)
LUMENO_BUILTIN_VARIABLE(Score)
// Crossing from above 0 to 0 or below runs the no-more-lives (no-more-health) event on
// every active instance after the new value is stored.
LUMENO_BUILTIN_VARIABLE(Lives)
LUMENO_BUILTIN_VARIABLE(Health)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(GameId)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(GameDisplayName)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(GameProjectName)
// Folders read with a trailing separator.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(GameSaveId)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(WorkingDirectory)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(TempDirectory)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(ProgramDirectory)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(InstanceCount)
// instance_id[i]: the id of the i-th instance of the active list; -4 for any other index.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(InstanceId)
LUMENO_BUILTIN_VARIABLE(RoomWidth)
LUMENO_BUILTIN_VARIABLE(RoomHeight)
LUMENO_BUILTIN_VARIABLE(RoomCaption)
LUMENO_BUILTIN_VARIABLE(RoomSpeed)
LUMENO_BUILTIN_VARIABLE(RoomPersistent)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(MouseX)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(MouseY)
LUMENO_BUILTIN_VARIABLE(CursorSprite)
LUMENO_BUILTIN_VARIABLE(ShowScore)
LUMENO_BUILTIN_VARIABLE(ShowLives)
LUMENO_BUILTIN_VARIABLE(ShowHealth)
// A value that is not a string leaves the caption as it was.
LUMENO_BUILTIN_VARIABLE(CaptionScore)
LUMENO_BUILTIN_VARIABLE(CaptionLives)
LUMENO_BUILTIN_VARIABLE(CaptionHealth)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(Fps)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(FpsReal)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentTime)
// Fields of the current date and time, taken afresh on every read.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentYear)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentMonth)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentDay)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentWeekday)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentHour)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentMinute)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(CurrentSecond)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(ApplicationSurface)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(DisplayAa)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(DeltaTime)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(WebglEnabled)

// Steps per second: the game-speed timer's rate when the game runs at it (header major
// version 2 or later), else the current room's speed (-1 without a room).
double Run_GetStepRate();

// At load, once: the working directory becomes the folder of the game file's path (up to
// its last '/', else its last '\'), announced on the debug console; "" without a separator.
// Nothing when it is already set.
void Variable_InitWorkingDirectory(const char* gameFilePath);
