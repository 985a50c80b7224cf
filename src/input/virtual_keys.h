// virtual_keys.h: on-screen virtual keys: rectangles in GUI pixels that act as a keyboard
// key (or a mouse button of device 0) while a touch contact or the left mouse button is
// inside them. Shown keys are drawn as white rectangles over the finished frame; leaving a
// room deletes them all; saved games carry the table.
// Invariants: records exist from IO_Init to IO_Shutdown and only indices below the table
// size are used; the hit mask has 32 bits, so only records 0 to 31 ever register a hit.
// A table read from a save never holds more than kVirtualKeyRecords records.
#pragma once

#include <cstdint>
#include <memory>

class CSaveReader;
class IBuffer;

constexpr int32_t kVirtualKeyRecords = 128;
constexpr int32_t kVirtualKeySaveMarker = 852;
constexpr uint16_t kVirtualKeyInUse = 1, kVirtualKeyShown = 2;

struct SVirtualKey
{
    uint16_t flags; // kVirtualKeyInUse, kVirtualKeyShown; 0 marks a free record
    uint16_t index; // position in the table; the game's handle is index + 1
    int32_t left, top, right, bottom;
    int32_t width, height;
    int32_t reserved[2]; // kept and saved, read by nothing
    int32_t key;         // keyboard key 1..255, or 0 for the mouse button below
    int32_t button;      // mouse button 1..5 of device 0 when key is 0
};

// Start-up: a zero-filled table of kVirtualKeyRecords, each record's index its position.
void IO_AllocVirtualKeys();
void IO_FreeVirtualKeys();
// The input update, after the pads: presses, holds and releases the keys under the touches.
void IO_UpdateVirtualKeys();
// The first free record, null when every one is in use.
SVirtualKey* IO_AddVirtualKey();
// Frees the record of that index; other indices are ignored.
void IO_DeleteVirtualKey(int32_t index);
// The number of records; valid indices lie below it.
int32_t IO_GetVirtualKeyCount();
// Null for an index outside the table.
SVirtualKey* IO_GetVirtualKey(int32_t index);
// The save-game block: the marker, the table size, then every record.
void IO_SaveVirtualKeys(IBuffer* buffer);
// The block as read and checked by a load.
struct SSavedVirtualKeys
{
    int32_t size = 0;
    std::unique_ptr<SVirtualKey[]> records; // kVirtualKeyRecords, those from size on free
};
// Reads the block; false, with the reader failed, when it does not start with the marker,
// holds more records than the table can, or ends early.
bool IO_ReadVirtualKeys(CSaveReader& in, SSavedVirtualKeys* out);
// Replaces the table by the block's.
void IO_LoadVirtualKeys(SSavedVirtualKeys* saved);
