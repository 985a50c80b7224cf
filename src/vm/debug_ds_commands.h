// debug_ds_commands.h: the debugger's read commands over containers: arrays by address,
// pages of data structures, the one write (a data-structure element) and texture pixels.
// Addresses and handles come from the peer: an array is read only when the collector knows
// it, a structure only when its pool holds it, a texture only when the table has it.
#pragma once

#include <cstdint>

class IBuffer;
struct SDebugRequest;

constexpr int32_t kDebugPageSize = 50;
constexpr int32_t kDebugGridWholeCells = 400;

// The page header: total, then the page size; start is moved to 0 when negative.
int32_t Debug_WritePageHeader(IBuffer* out, int32_t total, int32_t* start);
void Debug_WriteArrays(IBuffer* out, SDebugRequest& request);
void Debug_WriteDsContents(IBuffer* out, SDebugRequest& request);
void Debug_SetDsValue(IBuffer* out, SDebugRequest& request);
void Debug_WriteTexturePixels(IBuffer* out, SDebugRequest& request);
