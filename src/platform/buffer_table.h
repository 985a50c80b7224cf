// buffer_table.h: the process-wide table of buffers that script code names by small
// integers. Every subsystem creates, looks up and deletes table buffers through these calls.
// Invariant: a slot is null (free), the reserved marker while its buffer is being made, or a
// live buffer; only a live buffer is ever handed out.
#pragma once

#include <cstdint>

class IBuffer;
class Mutex;
struct RValue;

// Held around each frame's work by the main loop and taken by native extensions that touch
// buffers. Made by Buffer_RegisterBuiltins.
extern Mutex* g_pBufferMutex;

// Reserves the lowest free slot (growing the table: 32 slots, then doubling) and returns it.
// Safe from any thread.
int Buffer_AllocIndex();
// A new buffer in a new slot. Types 0, 1, 2 and 4 are standard buffers, 3 a fast one; any
// other type raises "Unknown buffer type, ..." and gives -1 with the slot freed again.
int Buffer_Create(int size, int type, int alignment);
// Type 3 copies the memory into a new fast buffer (freeing it when owned); other types wrap
// it (owning it as told). The used size is the size.
int Buffer_CreateFromMemory(void* memory, int size, bool owns, int type, int alignment);

// The live buffer at index; null for an index outside the table, a free or reserved slot.
IBuffer* Buffer_Get(int index);
int Buffer_GetTableSize();
IBuffer* Buffer_FindByData(const void* data);

// Destroys the buffer and frees the slot, whatever its reference count.
void Buffer_Delete(int index);
void Buffer_DeleteAll();

// The buffer's Write and WriteBlock; -1 after "Illegal Buffer Index %d" for a dead index.
int Buffer_Write(int index, int type, const RValue* value);
int Buffer_WriteBlock(int index, const void* memory, int size);

// The number of live buffers; the highest live index (-1 when none) and the table length.
int Buffer_CountUsed(int* highestIndex, int* tableLength);
