// rollback_input.h: what a rollback game's input bytes mean. The game names its inputs once
// (a label for each key, mouse button, gamepad control or mouse coordinate); every frame the
// local devices are packed into the local player's bytes, and once the session has the
// inputs of all players the game reads any player's back as a struct of named members,
// with "_pressed" and "_released" computed from the frame before.
// Packing: fields follow each other in definition order from bit 0 with no padding; bit p
// is bit p mod 8 (from the least significant) of byte p / 8, and a field's value goes most
// significant bit first. Every machine that runs the game derives the same order from the
// same definition struct.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KVObjectBase;

struct RollbackInputDefinition
{
    std::string label;
    int32_t code;
};

using RollbackInputBuffer = std::vector<uint8_t>;

// Replaces the definitions from a struct of label: code (a real or an array of reals).
// Raises for a struct without properties, a value of another kind and a code used twice.
void Rollback_DefineInput(KVObjectBase* definition);
// Replaces one player's mock definitions (label: code), read from the local devices in
// the local sync test.
void Rollback_DefineMockInput(int32_t player, KVObjectBase* definition);
// The twelve defaults (w a s d z x c space up left down right) when none are defined.
void Rollback_SetDefaultInputs();
// Bits of a code's field: 8 analogue buttons, 9 axes, 32 room and 14 window coordinates, 1
// for the rest.
int32_t Rollback_InputBitWidth(int32_t code);

// Sizes the buffers for `players` when the session starts running.
void Rollback_AllocateInputs(int32_t players);
// This frame's local input (input size bytes), for AddLocalInput.
const RollbackInputBuffer& Rollback_CollectLocalInput();
// After SynchronizeInput: each player's previous and current bytes, then the all-player
// previous bytes become the current ones.
void Rollback_DistributeInputs();
// One field at `*position` of a player's bytes (which must hold it); the position moves
// past it. A 32-bit field reads back signed.
int32_t Rollback_ReadInputBits(const uint8_t* bytes, int32_t code, int32_t* position);
// The input struct of rollback_get_input; `withMocks` lets mock definitions read the
// local devices. Raises "Input player_id %d is out of range." (the struct is then empty).
KVObjectBase* Rollback_BuildInputStruct(int32_t player, bool withMocks);
// Drops the definitions and the per-player buffers when the session ends.
void Rollback_ResetInputs();

// Bytes per player (0 before any definition).
int32_t Rollback_InputSize();
// The players the buffers are sized for.
int32_t Rollback_InputPlayerCount();
// The all-player buffers: player i's bytes at i × input size. The session fills the
// current one; the previous one is part of every saved state.
RollbackInputBuffer& Rollback_AllPlayerCurrentInput();
RollbackInputBuffer& Rollback_AllPlayerPreviousInput();
