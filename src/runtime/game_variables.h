// game_variables.h: the built-in variables of the running game: the room and its settings,
// score, lives and health with their captions, the game's names and folders, the display,
// the clock and the mouse position (global rows), and display_aa, delta_time and
// webgl_enabled (instance-block rows that ignore the instance). The built-in variable table
// registers these rows in its own order. Room rows read -1 (room_caption "") and ignore
// writes while no room runs.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

#define LUMENO_GAME_ROW(Name)                                                                                \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);                                     \
    bool SV_##Name(CInstance* self, int32_t arrayIndex, const RValue* value);
#define LUMENO_GAME_READ_ONLY_ROW(Name) bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);

// Writing room asks for the room change; room reads the old index until the new room runs.
LUMENO_GAME_ROW(Room)
LUMENO_GAME_READ_ONLY_ROW(RoomFirst)
LUMENO_GAME_READ_ONLY_ROW(RoomLast)
LUMENO_GAME_ROW(TransitionKind)
LUMENO_GAME_ROW(TransitionSteps)
LUMENO_GAME_ROW(Score)
// Crossing from above 0 to 0 or below runs the no-more-lives (no-more-health) event on
// every active instance after the new value is stored.
LUMENO_GAME_ROW(Lives)
LUMENO_GAME_ROW(Health)
LUMENO_GAME_READ_ONLY_ROW(GameId)
LUMENO_GAME_READ_ONLY_ROW(GameDisplayName)
LUMENO_GAME_READ_ONLY_ROW(GameProjectName)
// Folders read with a trailing separator.
LUMENO_GAME_READ_ONLY_ROW(GameSaveId)
LUMENO_GAME_READ_ONLY_ROW(WorkingDirectory)
LUMENO_GAME_READ_ONLY_ROW(TempDirectory)
LUMENO_GAME_READ_ONLY_ROW(ProgramDirectory)
LUMENO_GAME_READ_ONLY_ROW(InstanceCount)
// instance_id[i]: the id of the i-th instance of the active list; -4 for any other index.
LUMENO_GAME_READ_ONLY_ROW(InstanceId)
LUMENO_GAME_ROW(RoomWidth)
LUMENO_GAME_ROW(RoomHeight)
LUMENO_GAME_ROW(RoomCaption)
LUMENO_GAME_ROW(RoomSpeed)
LUMENO_GAME_ROW(RoomPersistent)
LUMENO_GAME_READ_ONLY_ROW(MouseX)
LUMENO_GAME_READ_ONLY_ROW(MouseY)
LUMENO_GAME_ROW(CursorSprite)
LUMENO_GAME_ROW(ShowScore)
LUMENO_GAME_ROW(ShowLives)
LUMENO_GAME_ROW(ShowHealth)
// A value that is not a string leaves the caption as it was.
LUMENO_GAME_ROW(CaptionScore)
LUMENO_GAME_ROW(CaptionLives)
LUMENO_GAME_ROW(CaptionHealth)
LUMENO_GAME_READ_ONLY_ROW(Fps)
LUMENO_GAME_READ_ONLY_ROW(FpsReal)
LUMENO_GAME_READ_ONLY_ROW(CurrentTime)
LUMENO_GAME_READ_ONLY_ROW(ApplicationSurface)
LUMENO_GAME_READ_ONLY_ROW(DisplayAa)
LUMENO_GAME_READ_ONLY_ROW(DeltaTime)
LUMENO_GAME_READ_ONLY_ROW(WebglEnabled)

#undef LUMENO_GAME_ROW
#undef LUMENO_GAME_READ_ONLY_ROW

// Steps per second: the game-speed timer's rate when the game runs at it (header major
// version 2 or later), else the current room's speed (-1 without a room).
double Run_GetStepRate();

// At load, once: the working directory becomes the folder of the game file's path (up to
// its last '/', else its last '\'), announced on the debug console; "" without a separator.
// Nothing when it is already set.
void Variable_InitWorkingDirectory(const char* gameFilePath);
