// debug_ds_commands.cpp: arrays, data-structure pages and element writes, and texture
// read-back for the remote debugger.
#include "vm/debug_ds_commands.h"

#include <algorithm>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "gfx/graphics_device.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/ref_array.h"
#include "vm/debug_game_data.h"
#include "vm/debug_network_interface.h"

namespace {

// Answers the debugger's container requests by reading entries from an SDebugRequest and appending
// the replies to one output buffer. Each list command first reads a bounded entry count, echoes
// it, then handles its entries in order. Data-structure pages go through WriteStructure, which
// looks the index up in the pool for its kind and hands the structure to a page writer. SetElement
// follows the same position numbering for writes, so a position seen in a page names the same
// element when it is changed. kMissing marks an entry that has nothing to show.
constexpr uint32_t kMissing = 0xFFFFFFFFu;

// The debugger's numbering of the six kinds.
enum EDebugDsKind : uint32_t
{
    // These values arrive in requests and are echoed in replies, so renumbering them changes the
    // protocol. They are separate from the DS_KIND_ constants that StoreElement receives.
    kDebugDsList = 0,
    kDebugDsMap = 1,
    kDebugDsStack = 2,
    kDebugDsQueue = 3,
    kDebugDsPriority = 4,
    kDebugDsGrid = 5,
};

// A priority is sent as a number; a priority of another kind reads as 0 rather than
// raising on the debugger's thread.
double PriorityNumber(const RValue& v)
{
    // The kind is masked before the comparison, and a bool shares the real field with a number. A
    // 64-bit integer above 2^53 is rounded by the conversion, so 9007199254740993 is sent as
    // 9007199254740992.
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v.real;
    case VALUE_INT32:
        return double(v.v32);
    case VALUE_INT64:
        return double(v.v64);
    default:
        return 0.0;
    }
}

void WriteValues(IBuffer* out, const RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        Debug_WriteValue(values[i], out);
}

// The header call may change start, so it has to run before start is used as an offset. With 120
// elements and start 100 it returns 20, and elements 100 to 119 follow.
void WriteList(IBuffer* out, CDS_List* list, int32_t start)
{
    const int32_t n = Debug_WritePageHeader(out, list->Size(), &start);
    WriteValues(out, list->m_elements + start, n);
}

void WriteMap(IBuffer* out, CDS_Map* map, int32_t start)
{
    // The hold lasts until the function returns, so it covers the size, the header and the whole
    // node walk.
    DsMutexHold hold;
    const int32_t size = map->Size();
    const int32_t n = Debug_WritePageHeader(out, size, &start);
    CDS_Map::SNode* node = map->FirstNode();
    // Nodes can only be reached one after another, so a page at start 100 first steps over 100
    // nodes.
    for (int32_t skipped = 0; skipped < start && node != nullptr; ++skipped)
        node = map->NextNode(node);
    for (int32_t i = 0; i < n; ++i) {
        if (node == nullptr) {
            g_DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
            continue;
        }
        Debug_WriteValue(node->pair.key, out);
        Debug_WriteValue(node->pair.value, out);
        node = map->NextNode(node);
    }
}

// Position 0 is the last element of the array and later positions move down from it. With m_count
// 10 and start 2, the first value sent is element 7. SetElement uses the same formula.
void WriteStack(IBuffer* out, CDS_Stack* stack, int32_t start)
{
    const int32_t n = Debug_WritePageHeader(out, stack->Size(), &start);
    for (int32_t i = 0; i < n; ++i)
        Debug_WriteValue(stack->m_elements[stack->m_count - 1 - start - i], out);
}

// Positions count from m_head, not from the beginning of the array, so with m_head 3 and start 2
// the first value comes from element 5.
void WriteQueue(IBuffer* out, CDS_Queue* queue, int32_t start)
{
    const int32_t n = Debug_WritePageHeader(out, queue->Size(), &start);
    WriteValues(out, queue->m_elements + queue->m_head + start, n);
}

void WritePriority(IBuffer* out, CDS_Priority* priority, int32_t start)
{
    const int32_t n = Debug_WritePageHeader(out, priority->Size(), &start);
    // The two arrays are parallel and share the index. Pairs go out in storage order, each as the
    // value followed by its priority as a double; nothing is sorted here.
    for (int32_t i = start; i < start + n; ++i) {
        Debug_WriteValue(priority->m_values[i], out);
        DebugOut_F64(out, PriorityNumber(priority->m_priorities[i]));
    }
}

// Whole columns: one from `start`, or the whole grid when start is negative and it is small.
// A start column outside the grid sends no column.
void WriteGrid(IBuffer* out, CDS_Grid* grid, int32_t start)
{
    // A grid without cells is reported as 0 by 0, which also keeps the loops below from calling
    // Cell.
    const int32_t width = grid->m_cells != nullptr ? grid->m_width : 0;
    const int32_t height = grid->m_cells != nullptr ? grid->m_height : 0;
    int32_t columns = 1;
    if (start < 0) {
        start = 0;
        // The product is taken in 64 bits so large dimensions cannot overflow. A 20 by 20 grid has
        // 400 cells and is sent whole; 21 by 20 has 420 and sends no column, but the dimensions
        // still go out, so single columns can be requested next.
        columns = int64_t(width) * height <= kDebugGridWholeCells ? width : 0;
    } else if (start >= width) {
        columns = 0;
    }
    DebugOut_U32(out, uint32_t(width));
    DebugOut_U32(out, uint32_t(height));
    DebugOut_U32(out, uint32_t(columns));
    // The order is column by column, with height values for each, so the reader needs the three
    // header words to split the stream.
    for (int32_t x = start; x < start + columns; ++x)
        for (int32_t y = 0; y < height; ++y)
            Debug_WriteValue(*grid->Cell(x, y), out);
}

// Whether the kind's pool holds a structure at index; writes its page when it does.
bool WriteStructure(IBuffer* out, uint32_t kind, int32_t index, int32_t start)
{
    // Each case finds the structure, writes its page and uses the comma operator to return true.
    // Nothing is written when the lookup fails, which leaves the caller free to put kMissing
    // there.
    switch (kind) {
    case kDebugDsList:
        if (CDS_List* list = DsList_Find(index)) return WriteList(out, list, start), true;
        return false;
    case kDebugDsMap:
        if (CDS_Map* map = DsMap_Find(index)) return WriteMap(out, map, start), true;
        return false;
    case kDebugDsStack:
        if (CDS_Stack* stack = DsStack_Find(index)) return WriteStack(out, stack, start), true;
        return false;
    case kDebugDsQueue:
        if (CDS_Queue* queue = DsQueue_Find(index)) return WriteQueue(out, queue, start), true;
        return false;
    case kDebugDsPriority:
        if (CDS_Priority* priority = DsPriority_Find(index)) return WritePriority(out, priority, start), true;
        return false;
    case kDebugDsGrid:
        if (CDS_Grid* grid = DsGrid_Find(index)) return WriteGrid(out, grid, start), true;
        return false;
    default:
        // An unknown kind counts as handled, so the caller adds no kMissing and the entry ends
        // after the three echoed words.
        return true;
    }
}

// Stores value in slot with the structure's proxy as the write barrier's container; the
// proxy is made first when the value is collectable, so the structure keeps it alive.
void StoreElement(RValue* slot, const RValue& value, DS_GCProxy** proxy, int32_t kind, void* structure)
{
    // This call may fill in *proxy, so it must come before the bracket, which reads the pointer
    // once when it is constructed.
    DsProxy_EnsureFor(proxy, kind, structure, value);
    DsOwnerBracket owner(*proxy);
    RValue_Copy(slot, &value);
}

// Returns false without storing when the structure is absent, the position is out of range or the
// kind is unknown. The row matters only for grids. Existing elements are replaced; nothing is
// inserted and no structure grows.
bool SetElement(uint32_t kind, int32_t index, int32_t position, int32_t row, const RValue& value)
{
    switch (kind) {
    case kDebugDsList: {
        CDS_List* list = DsList_Find(index);
        if (list == nullptr || position < 0 || position >= list->Size()) return false;
        StoreElement(&list->m_elements[position], value, &list->m_proxy, DS_KIND_LIST, list);
        return true;
    }
    case kDebugDsMap: {
        // Here the hold is taken before the lookup, so finding the map, walking to the node and
        // storing the value all happen under it.
        DsMutexHold hold;
        CDS_Map* map = DsMap_Find(index);
        if (map == nullptr || position < 0 || position >= map->Size()) return false;
        CDS_Map::SNode* node = map->FirstNode();
        for (int32_t i = 0; i < position && node != nullptr; ++i)
            node = map->NextNode(node);
        if (node == nullptr) return false;
        // Only the value half of the pair changes. The key stays as it is, so the node keeps its
        // place in the map.
        StoreElement(&node->pair.value, value, &map->m_proxy, DS_KIND_MAP, map);
        return true;
    }
    case kDebugDsStack: {
        CDS_Stack* stack = DsStack_Find(index);
        if (stack == nullptr || position < 0 || position >= stack->Size()) return false;
        StoreElement(&stack->m_elements[stack->m_count - 1 - position], value, &stack->m_proxy, DS_KIND_STACK,
                     stack);
        return true;
    }
    case kDebugDsQueue: {
        CDS_Queue* queue = DsQueue_Find(index);
        if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
        StoreElement(&queue->m_elements[queue->m_head + position], value, &queue->m_proxy, DS_KIND_QUEUE,
                     queue);
        return true;
    }
    case kDebugDsPriority: {
        CDS_Priority* priority = DsPriority_Find(index);
        if (priority == nullptr || position < 0 || position >= priority->Size()) return false;
        // The priority at the same index is left alone, so this changes what the entry holds and
        // not how it ranks.
        StoreElement(&priority->m_values[position], value, &priority->m_proxy, DS_KIND_PRIORITY, priority);
        return true;
    }
    case kDebugDsGrid: {
        CDS_Grid* grid = DsGrid_Find(index);
        // For a grid, position is the column and row is the cell within it. The store goes through
        // the grid's own SetCell instead of StoreElement.
        if (grid == nullptr || !grid->Contains(position, row)) return false;
        grid->SetCell(position, row, value);
        return true;
    }
    default:
        return false;
    }
}

// The texture behind an id and whether it names a texture or a surface; -1 when none.
int32_t TextureOf(uint32_t id, bool isTexture)
{
    // An id above 0x7FFFFFFF becomes negative here, and the caller treats a negative result as no
    // texture.
    if (isTexture) return int32_t(id);
    return Surface_Exists(int32_t(id)) ? Surface_GetTexture(int32_t(id)) : -1;
}

} // namespace

// Writes total and page size, and returns the page size. The caller must then write exactly that
// many elements beginning at the adjusted *start, or the reader loses its place.
int32_t Debug_WritePageHeader(IBuffer* out, int32_t total, int32_t* start)
{
    int32_t n;
    if (*start < 0) {
        *start = 0;
        // A negative start asks for everything, which is granted up to one page. A total of 50
        // gives 50 elements; a total of 51 gives none, and the reader learns the total and can ask
        // by page.
        n = total <= kDebugPageSize ? total : 0;
    } else {
        // A start past the end gives an empty page, never a negative size.
        *start = std::min(*start, total);
        // With a total of 120, start 100 gives 20 elements, while start 200 is first lowered to
        // 120 and gives 0.
        n = std::min(total - *start, kDebugPageSize);
    }
    DebugOut_U32(out, uint32_t(total));
    DebugOut_U32(out, uint32_t(n));
    return n;
}

void Debug_WriteArrays(IBuffer* out, SDebugRequest& request)
{
    // An entry is an 8-byte address and a 4-byte word, hence 12. A count that cannot fit in the
    // remaining bytes fails the request before any reply word is written.
    const uint32_t n = request.Count(12);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t address = request.U64();
        // The word is read and dropped to move on to the next entry. It has no effect on the
        // reply, which carries the full array.
        request.S32();
        DebugOut_U64(out, address);
        // Only an array the collector's slot table holds is read.
        KVObjectBase* object = Debug_FindLiveObject(address);
        // The kind is checked before the cast because the address may belong to a live object that
        // is not an array. Such an object is answered with length 0.
        auto* array = object != nullptr && object->m_objectKind == OBJECT_KIND_ARRAY
                          ? static_cast<RefDynamicArrayOfRValue*>(object)
                          : nullptr;
        const int32_t length = array != nullptr && array->m_items != nullptr ? array->m_length : 0;
        DebugOut_U32(out, uint32_t(length));
        DebugOut_U32(out, 0);
        DebugOut_U32(out, uint32_t(length));
        if (length > 0) WriteValues(out, array->m_items, length);
    }
}

void Debug_WriteDsContents(IBuffer* out, SDebugRequest& request)
{
    // Twelve bytes cover kind, index and start.
    const uint32_t n = request.Count(12);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t kind = request.U32();
        const int32_t index = request.S32();
        const int32_t start = request.S32();
        DebugOut_U32(out, kind);
        DebugOut_U32(out, uint32_t(index));
        // This echoes the requested start with negatives raised to 0, before the page header
        // clamps it. Start 200 on a 120-element list is echoed as 200, followed by an empty page.
        DebugOut_U32(out, uint32_t(std::max(start, 0)));
        // The marker takes the place where the structure's first header word would be.
        if (!WriteStructure(out, kind, index, start)) DebugOut_U32(out, kMissing);
    }
}

void Debug_SetDsValue(IBuffer* out, SDebugRequest& request)
{
    const uint32_t kind = request.U32();
    const int32_t index = request.S32();
    const int32_t position = request.S32();
    const int32_t row = request.S32();
    const uint32_t isString = request.U32();
    RValue value = RValue_MakeUndefined();
    // The five words have a fixed layout, and this last one decides how the payload is read: 1
    // means a string, any other value means an 8-byte double.
    if (isString == 1) {
        char* text = request.String();
        if (text != nullptr) {
            value = DsValue_MakeString(text);
            // String() hands over an allocated buffer, so it is released here once the value has
            // been made.
            MemoryManager::Free(text);
        }
    } else {
        value = RValue_MakeReal(request.F64());
    }
    // The failure test waits until the whole request is read. A truncated request yields zeros for
    // what it lacks, so without this test an element could be overwritten with 0.
    if (!request.failed) DebugOut_U32(out, SetElement(kind, index, position, row, value) ? 1 : 0);
    // The local value is released whether or not it was stored.
    RValue_Free(&value);
}

void Debug_WriteTexturePixels(IBuffer* out, SDebugRequest& request)
{
    const uint32_t n = request.Count(8);
    if (request.failed) return;
    DebugOut_U32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = request.U32();
        const bool isTexture = request.U32() != 0;
        // The id is resolved first, and a negative result makes the entry kMissing below. A failed
        // entry does not end the loop, so the others are still answered.
        const int32_t textureId = TextureOf(id, isTexture);
        // The graphics context belongs to the game thread; during a dialog nothing is read.
        D3DTexture* texture = GR_D3D_HasDevice() && textureId >= 0 && !Debug_OnDebuggerThread()
                                  ? Texture_GetDeviceTexture(textureId)
                                  : nullptr;
        uint8_t* pixels =
            texture != nullptr ? texture->ReadPixels(0, 0, texture->width, texture->height) : nullptr;
        if (pixels == nullptr) {
            DebugOut_U32(out, kMissing);
            continue;
        }
        // Four bytes are sent per pixel, so a 64 by 32 texture gives 8192 bytes.
        const uint32_t bytes = uint32_t(texture->width) * uint32_t(texture->height) * 4;
        DebugOut_U32(out, uint32_t(textureId));
        // This word tells the two request forms apart: it is the surface id when a surface was
        // asked for, and kMissing when the texture was named directly.
        DebugOut_U32(out, isTexture ? kMissing : id);
        DebugOut_U32(out, uint32_t(texture->width));
        DebugOut_U32(out, uint32_t(texture->height));
        DebugOut_U32(out, bytes);
        out->WriteBytes(pixels, 1, int(bytes));
        // ReadPixels returned a buffer that this function has to release after copying it out.
        MemoryManager::Free(pixels);
    }
}
