// buffer_table.cpp: the buffer table. Slot reservation is the only operation under a lock
// ("Buffer_Alloc"), because other threads may create buffers; lookups and deletions run on
// the main thread. A reserved slot holds a marker, never a buffer, until its buffer exists.
#include "platform/buffer_table.h"

#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "vm/vm_error.h"

#include <cstring>

// Scripts name a buffer by its index in one growing array of pointers. Creation runs in three
// steps: an index is reserved under the allocation lock, the buffer object is constructed, and its
// pointer then replaces the marker in the slot. Lookups treat a free slot and a reserved one
// alike, as no buffer, so a half-made buffer stays invisible. The write calls resolve the index
// through the same lookup and raise a script error when it fails.
Mutex* g_pBufferMutex = nullptr;

namespace {

constexpr int kFirstTableLength = 32;

IBuffer** g_Buffers = nullptr; // memory-manager array of g_BufferCount slots
int g_BufferCount = 0;

// Only the address of this byte matters: it gives a non-null pointer that no real buffer can
// share. It must not be dereferenced.
char g_ReservedTag;
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(&g_ReservedTag);

// The lock is constructed on the first call, so it does not depend on the order in which globals
// are initialised.
Mutex& AllocLock()
{
    static Mutex lock("Buffer_Alloc");
    return lock;
}

bool IsLive(IBuffer* slot)
{
    return slot != nullptr && slot != kReserved;
}

// Stores a made buffer in its reserved slot.
int Publish(int index, IBuffer* buffer)
{
    g_Buffers[index] = buffer;
    return index;
}

// Clears the pointer without destroying the buffer, so a caller that still has to delete it must
// fetch the pointer first.
void FreeSlot(int index)
{
    MutexLock hold(&AllocLock());
    g_Buffers[index] = nullptr;
}

} // namespace

int Buffer_AllocIndex()
{
    MutexLock hold(&AllocLock());
    for (int i = 0; i < g_BufferCount; ++i) {
        if (g_Buffers[i] == nullptr) {
            g_Buffers[i] = kReserved;
            return i;
        }
    }
    // No free slot was found, so the first new slot is the old length: with 32 slots taken, the
    // table grows to 64 and index 32 is returned.
    const int first = g_BufferCount;
    const int length = first == 0 ? kFirstTableLength : first * 2;
    MemoryManager::ReallocArray(&g_Buffers, size_t(length) * sizeof(IBuffer*), __FILE__, __LINE__);
    // Null is what marks a slot as free, so the added part must be zeroed before it is scanned.
    std::memset(g_Buffers + first, 0, size_t(length - first) * sizeof(IBuffer*));
    g_BufferCount = length;
    g_Buffers[first] = kReserved;
    return first;
}

int Buffer_Create(int size, int type, int alignment)
{
    const int index = Buffer_AllocIndex();
    switch (type) {
    case eBuffer_Fixed:
    case eBuffer_Grow:
    case eBuffer_Wrap:
    case eBuffer_VBuffer:
        return Publish(index, new Buffer_Standard(size, uint32_t(type), alignment));
    case eBuffer_Fast:
        return Publish(index, new Buffer_Fast(size, uint32_t(type), alignment));
    default:
        // The slot was reserved before the type was checked. Left reserved, it would be lost,
        // because allocation skips it and Buffer_Delete ignores it.
        FreeSlot(index);
        KVError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
        return -1;
    }
}

int Buffer_CreateFromMemory(void* memory, int size, bool owns, int type, int alignment)
{
    const int index = Buffer_AllocIndex();
    IBuffer* buffer;
    if (type == eBuffer_Fast) {
        buffer = new Buffer_Fast(size, eBuffer_Fast, alignment);
        buffer->WriteBlock(1, memory, size);
        if (owns) MemoryManager::Free(memory);
    } else {
        buffer = new Buffer_Standard(memory, size, uint32_t(type), alignment, owns);
    }
    buffer->m_usedSize = buffer->m_size;
    return Publish(index, buffer);
}

IBuffer* Buffer_Get(int index)
{
    if (index < 0 || index >= g_BufferCount) return nullptr;
    IBuffer* slot = g_Buffers[index];
    return IsLive(slot) ? slot : nullptr;
}

int Buffer_GetTableSize()
{
    return g_BufferCount;
}

IBuffer* Buffer_FindByData(const void* data)
{
    for (int i = 0; i < g_BufferCount; ++i) {
        // The liveness test must come first, since the marker does not point to an IBuffer.
        if (IsLive(g_Buffers[i]) && g_Buffers[i]->m_pData == data) return g_Buffers[i];
    }
    return nullptr;
}

void Buffer_Delete(int index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // The slot is emptied before the destructor runs, so a lookup made meanwhile finds null, not a
    // dying buffer.
    FreeSlot(index);
    delete buffer;
}

void Buffer_DeleteAll()
{
    // Dead slots are skipped by Buffer_Delete. The table keeps its length, and new buffers start
    // again from index 0.
    for (int i = 0; i < g_BufferCount; ++i)
        Buffer_Delete(i);
}

int Buffer_Write(int index, int type, const RValue* value)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        KVError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

int Buffer_WriteBlock(int index, const void* memory, int size)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        KVError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteBlock(1, memory, size);
}

int Buffer_CountUsed(int* highestIndex, int* tableLength)
{
    int live = 0;
    int highest = -1;
    for (int i = 0; i < g_BufferCount; ++i) {
        if (!IsLive(g_Buffers[i])) continue;
        ++live;
        // The scan ascends, so the last live slot seen is the highest.
        highest = i;
    }
    if (highestIndex != nullptr) *highestIndex = highest;
    if (tableLength != nullptr) *tableLength = g_BufferCount;
    return live;
}
