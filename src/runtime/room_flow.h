// room_flow.h: game start, end and restart, and the pending room change that the frame
// tick acts on after each frame. Scripts never switch rooms themselves: they store a
// pending room code, and Run_HandleRoomChange carries it out at the end of the tick.
#pragma once

#include <cstdint>

#include "value/property_storage.h"

// Pending room codes; a value of 0 or more is the index of the room to switch to.
constexpr int32_t kRoomNone = -1;
constexpr int32_t kRoomEndGame = -100;
constexpr int32_t kRoomRestartGame = -200;
constexpr int32_t kRoomLoadGame = -300; // reserved: game_load queues its load instead
constexpr int32_t kRoomEndGameWithCode = -400;

extern int32_t g_NewRoom; // the pending room code; kRoomNone when nothing is pending
// The persistent instances carried from the room being left into the next one.
extern SPtrList g_PersistentInstances;

// Acts on the pending room code; true when the game is ending (the run state is then 0).
bool Run_HandleRoomChange();
void Run_SwitchRoom(int32_t index);
void Run_GameStart();
void Run_Start();
void Run_GameEnd();
// Per-game state that PrepareGame resets before the game starts (game speed, score, lives).
void Run_ResetGameState();
void Run_FreePersistentList();
