// game_save.h: saving the running game (score, lives and health, globals, cameras, every
// room of the running-room table with its instances, the virtual keys) into a buffer or a
// file of the save area, and loading it back at the start of the next frame.
// Invariants: at most one file load waits at a time; a load is all or nothing: the whole
// save is read and checked before anything of the running game changes, and a save that is
// refused leaves the game as it was, with one warning line naming the file or buffer.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;

// game_save: writes the save into the save-area file of that name at once.
void Game_Save(const char* name);
// game_save_buffer: appends the save to the buffer at its position; false when no buffer has
// that index.
bool Game_SaveBuffer(int32_t index);
// game_load: reads the file (save area first, then the game's folder) into a buffer of its
// own and queues it, unless a load is already queued.
void Game_Load(const char* name);
// game_load_buffer: queues the buffer itself, read from its start when the load runs; false
// while a file load waits or when no buffer has that index.
bool Game_LoadBuffer(int32_t index);
// The start of a frame: carries out the queued load. False when nothing was queued or the
// save was refused.
bool Game_ProcessQueuedLoad();
// The game's end (every buffer goes with it): a queued load is dropped.
void Game_ForgetQueuedLoad();

// The read step of a load alone: reads and checks the whole save from the buffer's position
// and changes nothing. `file`: bytes after the save are refused (a file holds one save, a
// buffer may hold more). The refusal's cause goes to *cause.
bool Game_CheckSave(IBuffer* buffer, bool file, std::string* cause);
