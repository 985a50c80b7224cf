// game_paths.h: the folders that start-up fixes for the file layer: the game folder (where
// the data file is; read-only), the working directory the loader reports, and the save
// area $XDG_DATA_HOME/<game name>/. Every folder here ends with '/'.
#pragma once

// The data file as the loader was given it; its folder becomes the game folder.
void GamePaths_SetGameFile(const char* dataFilePath);
// The game's project name from the data file; it names the save area (a game without a
// name shares the folder "Lumeno").
void GamePaths_SetGameName(const char* name);
// The header's roaming flag: the save area lies under $XDG_CONFIG_HOME instead.
void GamePaths_SetRoaming(bool roaming);
// working_directory as the built-in variable reports it (the loader sets it once).
void GamePaths_SetWorkingDirectory(const char* folder);

// The game folder: the data file's folder, or the current folder before one is known.
const char* Platform_GetGameFolder();
// The save area (valid until the next call). A game without a usable name still gets a real folder
// ("Lumeno"); empty only when the user has no data folder at all, and then nothing may be written.
const char* Platform_GetSavePrePend();
// Empty until the loader sets it.
const char* GamePaths_GetWorkingDirectory();

// The option chunk's "no sandbox" bit: paths outside the game folder and the save area
// are used as they are.
extern bool g_SandboxDisabled;
