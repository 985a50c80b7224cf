// room_flow.h: rooms starting and ending, the persistent instances carried from room to
// room, game start, end and restart, and the pending room change that the frame tick acts
// on after each frame. Scripts never switch rooms themselves: they store a pending room
// code, and Run_HandleRoomChange carries it out at the end of the tick.
// Invariants:
// - the current room is the entry of the running-room table at the current room index;
//   a persistent room stays in the table when it is left, any other room is destroyed;
// - carried instances are in no room and no list but the carried list, and stay pinned.
#pragma once

#include <cstdint>

#include "value/property_storage.h"

// Pending room codes; a value of 0 or more is the index of the room to switch to.
constexpr int32_t kRoomNone = -1;
constexpr int32_t kRoomEndGame = -100;
constexpr int32_t kRoomRestartGame = -200;
constexpr int32_t kRoomLoadGame = -300; // reserved: game_load queues its load instead
constexpr int32_t kRoomEndGameWithCode = -400;

extern int32_t g_NewRoom;      // the pending room code; kRoomNone when nothing is pending
extern int32_t g_RunRoomIndex; // index of the current room (the built-in variable room)
// The persistent instances carried from the room being left into the next one.
extern SPtrList g_PersistentInstances;

// Acts on the pending room code; true when the game is ending (the run state is then 0).
bool Run_HandleRoomChange();
// Ends the current room and starts the room of that index; a room that does not exist is
// reported and the current room goes on.
void Run_SwitchRoom(int32_t index);
// Room end events, then the room leaves (kept when persistent) with its persistent
// instances carried; with `gameEnding` also the game end and clean-up events.
void Run_RoomEnd(bool gameEnding);
// The room of that index becomes current, the carried instances join it, and a new room's
// instances get their creation events; then the game start (for the first room), the
// creation code and the room start events.
void Run_RoomStart(int32_t index, bool firstRoom);
void Run_GameStart();
void Run_Start();
void Run_GameEnd();
// Per-game state that PrepareGame resets before the game starts (game speed, score, lives).
void Run_ResetGameState();
void Run_FreePersistentList();
