// service_table.cpp: see service_table.h. Engine functions whose shape differs from the
// table's (argument order, sizes, results) are reached through the small adapters here;
// the others are entered directly.
#include "extension/service_table.h"

#include "draw/sprite_url_load.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_native.h"
#include "ds/ds_value.h"
#include "net/allowed_paths.h"
#include "net/async_event.h"
#include "net/http_request.h"
#include "platform/base64.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/platform_services.h"
#include "platform/timing.h"
#include "runtime/event_builtins.h"
#include "runtime/game_paths.h"
#include "runtime/gen8.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/value_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Bit 17 of the game header's window flags, which HeaderFlag reports as 1 or 0.
constexpr uint32_t kHeaderFlagServiceBit = 0x20000;
// The size counts the terminator, so 1023 characters of text fit.
constexpr int kDebugLineLimit = 1024;

// Entry 54: handed out, never read or written.
int32_t g_ReservedWord = 0;

// A line of a library's printf-style format, cut to 1023 characters.
struct SLine
{
    char text[kDebugLineLimit];
    // Uses up the list it is given. The caller starts the list before and ends it after.
    SLine(const char* format, va_list args) { std::vsnprintf(text, sizeof text, format, args); }
};

// The text is formatted here and then handed to the console as an argument of "%s". A percent sign
// that came in through an argument is thus printed as it is and not read as a second format.
void DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const SLine line(format, args);
    va_end(args);
    g_DebugConsole->Output("%s", line.text);
}

// Unlike the debug and error adapters this one does not cut the text: a first pass measures it, a
// second writes it into memory of exactly that size.
void OutputPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // Formatting uses up a va_list, so the measuring pass works on a copy and the original stays
    // fresh for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means the format could not be processed, and nothing is printed. The line
    // is also dropped when the memory cannot be had.
    if (length >= 0) {
        // The measured length leaves out the terminator, hence the extra byte.
        auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
        if (text != nullptr) {
            std::vsnprintf(text, size_t(length) + 1, format, args);
            g_OutputConsole->Output("%s", text);
            MemoryManager::Free(text);
        }
    }
    va_end(args);
}

void RaiseError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const SLine line(format, args);
    // The list is closed before KVError is entered, so nothing stays open should that call not
    // come back here. The finished text goes in through "%s" for the same reason as in
    // DebugPrintf.
    va_end(args);
    KVError("%s", line.text);
}

// A null text shows as an empty message.
int32_t Show(const char* text)
{
    return ShowMessage(text != nullptr ? text : "");
}

// The table's size is signed. A negative one, converted straight to size_t, would become a huge
// request, so zero and below give null without reaching KVAlloc.
void* Alloc(int32_t size)
{
    return size > 0 ? KVAlloc(size_t(size)) : nullptr;
}

// A negative size is raised to 0 for the same reason, but unlike in Alloc the call still goes
// through, with 0 as the new size.
void* Realloc(void* memory, int32_t size)
{
    return KVRealloc(memory, size_t(size > 0 ? size : 0));
}

intptr_t GetPtrOrInt(RValue* args, int32_t index)
{
    return intptr_t(KVGetPtrOrInt(args, index));
}

bool ToBool(const RValue* v)
{
    return RValue_ToBool(v);
}
double ToReal(const RValue* v)
{
    // A real is read straight from the value, and only other kinds take the conversion.
    return RValue_Kind(*v) == VALUE_REAL ? v->real : RValue_ToReal(v);
}
intptr_t ToPtr(const RValue* v)
{
    return intptr_t(RValue_ToPtr(v));
}
int64_t ToInt64(const RValue* v)
{
    return RValue_ToInt64(v);
}
int32_t ToInt32(const RValue* v)
{
    return RValue_ToInt32(v);
}
uint32_t Hash(const RValue* v)
{
    return RValue_Hash(v);
}

// The table passes the owner as an untyped pointer. The cast checks nothing, so the caller must
// pass a KVObjectBase or null.
void SetIndexed(RValue* target, const RValue* source, void* owner, int32_t index)
{
    RValue_SetIndexed(target, source, static_cast<KVObjectBase*>(owner), index);
}

void GetIndexed(RValue* result, RValue* source, void* owner, int32_t index, bool forWriting, bool create)
{
    RValue_GetIndexed(result, source, static_cast<KVObjectBase*>(owner), index, forWriting, create);
}

void Copy(RValue* target, const RValue* source)
{
    RValue_Copy(target, source);
}
uint32_t Kind(const RValue* v)
{
    // The value is dereferenced here, so the pointer must not be null.
    return RValue_Kind(*v);
}

// Leaves the value undefined and not merely released, so the caller may use it again. The result
// is 0 in every case.
int32_t FreeValue(RValue* v)
{
    RValue_SetUndefined(v);
    return 0;
}

// Replaces the value with a new array holding the given numbers as reals. Three reals 1, 2, 3 give
// an array of length 3 with the same order.
void ArrayOfReals(RValue* value, int32_t count, const double* reals)
{
    auto* array = new RefDynamicArrayOfRValue();
    // The old content goes before the reals are read, so they must not lie in storage that only
    // the old value keeps alive.
    RValue_Free(value);
    *value = RValue_MakeArray(array);
    // The array is already in the value at this point, so a count of zero or less, or a null
    // source, leaves an array with no elements added and not the old content.
    if (count <= 0 || reals == nullptr) return;
    // The elements must exist before Element is asked for their addresses below.
    array->Resize(count);
    for (int32_t i = 0; i < count; ++i)
        *array->Element(i) = RValue_MakeReal(reals[i]);
}

// The request id that HTTP_Get writes is dropped, since the table's function has no place for it.
// The caller follows its request through the callbacks and its own user pointer. HttpPost and
// HttpRequest do the same.
bool HttpGet(const char* url, KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user)
{
    int32_t id = -1;
    return HTTP_Get(url, process, cleanup, user, &id);
}

bool HttpPost(const char* url, const char* body, KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user)
{
    int32_t id = -1;
    return HTTP_Post(url, body, process, cleanup, user, &id);
}

// Takes the body's size last, apart from the body itself, and passes the body on as bytes.
bool HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                 KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user, int32_t bodySize)
{
    int32_t id = -1;
    return HTTP_Request(url, method, headers, static_cast<const uint8_t*>(body), process, cleanup, user,
                        bodySize, false, &id);
}

// With the non-throwing new, a failed allocation of the lock gives null and no exception crosses
// into the library. LockEnter and LockLeave accept that null.
void* LockCreate(const char* name)
{
    return new (std::nothrow) Mutex(name != nullptr ? name : "");
}

void LockDestroy(void* lock)
{
    delete static_cast<Mutex*>(lock);
}

// A null lock counts as entered, so code written around a lock that was never made still runs its
// guarded part, though nothing is excluded. LockLeave ignores null to match.
bool LockEnter(void* lock)
{
    return lock == nullptr || static_cast<Mutex*>(lock)->Lock();
}

void LockLeave(void* lock)
{
    if (lock != nullptr) static_cast<Mutex*>(lock)->Unlock();
}

// Forwards the map and the buffer, both by index, with the event number.
void PostEventWithBuffer(int32_t map, int32_t buffer, int32_t event)
{
    Async_CreateEventWithMapAndBuffer(map, buffer, event);
}

int32_t MapAddReal(int32_t map, const char* key, double value)
{
    return DsMap_AddReal(map, key, value);
}
int32_t MapAddString(int32_t map, const char* key, const char* value)
{
    return DsMap_AddString(map, key, value);
}
int32_t MapAddInt64(int32_t map, const char* key, int64_t value)
{
    return DsMap_AddInt64(map, key, value);
}
void MapAddList(int32_t map, const char* key, int32_t list)
{
    DsMap_AddList(map, key, list);
}
void ListAddMap(int32_t list, int32_t map)
{
    DsList_AddMap(list, map);
}
// Goes to DsMap_Clear, whereas the table's MapDestroy goes to DsMap_Destroy. The list version
// below likewise goes to DsList_Clear.
void MapDestroyNested(int32_t map)
{
    DsMap_Clear(map);
}
void ListDestroyNested(int32_t list)
{
    DsList_Clear(list);
}
void ListAddInt64(int32_t list, int64_t value)
{
    DsList_AddInt64(list, value);
}

// The buffer lock, when the buffer built-ins have made it.
struct SBufferHold
{
    // Locks for as long as the object lives, so each early return in the copy functions below
    // releases the lock too.
    SBufferHold()
    {
        if (g_pBufferMutex != nullptr) g_pBufferMutex->Lock();
    }
    ~SBufferHold()
    {
        if (g_pBufferMutex != nullptr) g_pBufferMutex->Unlock();
    }
    // A copy would unlock a second time when it is destroyed, so copying is ruled out.
    SBufferHold(const SBufferHold&) = delete;
    SBufferHold& operator=(const SBufferHold&) = delete;
};

// Hands out a separate copy of the buffer's used bytes, which the caller then owns. With 5 bytes
// used, the caller gets a 5-byte block and the size 5. True means that the buffer exists, not that
// bytes were copied: an empty buffer also gives true, with null and 0.
bool BufferCopyOut(int32_t index, void** data, int32_t* size)
{
    // Covers both the lookup and the copy, so the bytes cannot go away in between through code
    // that takes the same lock.
    SBufferHold hold;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    void* copy = nullptr;
    // The bytes in use count here, not the room the buffer has.
    const int32_t used = buffer->m_usedSize;
    if (used > 0) {
        copy = MemoryManager::Alloc(size_t(used), __FILE__, __LINE__, false);
        if (copy != nullptr) std::memcpy(copy, buffer->m_pData, size_t(used));
    }
    if (data != nullptr) *data = copy;
    // The size follows the copy: when the memory could not be had, the caller gets null with 0 and
    // never a size without bytes.
    if (size != nullptr) *size = copy != nullptr ? used : 0;
    // With no place to hand the copy to, it is released here, as nobody else would know of it. The
    // size is still reported, so a caller may ask for the size alone.
    if (data == nullptr) MemoryManager::Free(copy);
    return true;
}

// Gives -1 for a null source, a negative size or offset, or an unknown buffer. Otherwise the
// result is what CopyMemoryToBuffer returns. A size of 0 passes the check.
int32_t BufferCopyIn(int32_t index, int32_t offset, const void* data, int32_t size, bool grow, bool wrap)
{
    if (data == nullptr || size < 0 || offset < 0) return -1;
    SBufferHold hold;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    return IBuffer::CopyMemoryToBuffer(buffer, static_cast<const uint8_t*>(data), size, 0, size, offset, grow,
                                       wrap, false);
}

int32_t BufferCreate(int32_t size, int32_t type, int32_t alignment)
{
    return Buffer_Create(size, type, alignment);
}

// Common part of the two path adapters, with the mapping function as a parameter. The function's
// own result is not used, so it must leave a terminated text in the array, and an empty text is
// what makes this return false.
bool MapPath(int (*map)(char*, int, const char*), char* buffer, int32_t size, const char* name)
{
    if (buffer == nullptr || size <= 0) return false;
    // The mapping writes into an array of the engine's full path size first, so a caller's small
    // buffer does not affect the mapping itself.
    char mapped[kMaxMappedPath];
    map(mapped, sizeof mapped, name);
    // Cuts the path to the caller's size and always terminates it.
    std::snprintf(buffer, size_t(size), "%s", mapped);
    // Judged by the full path, so the answer is also true when the caller's copy was cut. A buffer
    // of kMaxMappedPath bytes is never too small.
    return mapped[0] != '\0';
}

bool MapBundlePath(char* buffer, int32_t size, const char* name)
{
    return MapPath(LoadSave_MapBundlePath, buffer, size, name);
}

bool MapSavePath(char* buffer, int32_t size, const char* name)
{
    return MapPath(LoadSave_MapSavePath, buffer, size, name);
}

// Refuses with false, leaving the text untouched, when the output might not fit. The engine's
// encoder is called only after both checks.
bool Base64Encode(const void* data, int32_t size, char* text, int32_t textSize)
{
    if (text == nullptr || size < 0 || textSize < 4) return false;
    // Base64 makes four characters of each three bytes begun, and four more are asked for as room
    // for the end. For 10 bytes that is 12 / 3 * 4 + 4 = 20. The sum is done in 64 bits because a
    // size near the 32-bit limit would overflow.
    if (int64_t(textSize) < (int64_t(size) + 2) / 3 * 4 + 4) return false;
    Base64_Encode(data, size, text, textSize);
    return true;
}

// A file entry of the list names exactly this path.
bool ListHasFile(const AllowedPathList* list, const char* path)
{
    // A null path is in no list, and strcmp must not be given one. The comparison below is exact
    // and case-sensitive, and folder entries do not count.
    if (path == nullptr) return false;
    for (const AllowedPathList* e = list; e != nullptr; e = e->next)
        if (!e->isFolder && e->path != nullptr && std::strcmp(e->path, path) == 0) return true;
    return false;
}

// Adds a path unless the list already covers it, and is true in both cases; only a null path gives
// false. The list is passed by the address of its head so that adding can change the head.
bool AllowPath(AllowedPathList** list, const char* path, bool isFolder)
{
    if (path == nullptr) return false;
    // A folder is looked up by the engine's matching, a file only by an exact entry. A file inside
    // a folder already allowed therefore still gets an entry of its own, which ReadListHasFile
    // needs to find it. Allowing the same file twice adds one entry.
    const bool known = isFolder ? LoadSave_PathListMatches(*list, path) : ListHasFile(*list, path);
    if (!known) LoadSave_AddPathToList(list, path, isFolder);
    return true;
}

// The two read adapters work on the bundle list.
bool AllowReadFile(const char* path)
{
    return AllowPath(&g_BundleAllowedList, path, false);
}
bool AllowReadFolder(const char* path)
{
    return AllowPath(&g_BundleAllowedList, path, true);
}
// The two write adapters work on the save list, so allowing a path for writing does not add it to
// the read list.
bool AllowWriteFile(const char* path)
{
    return AllowPath(&g_SaveAllowedList, path, false);
}
bool AllowWriteFolder(const char* path)
{
    return AllowPath(&g_SaveAllowedList, path, true);
}
// Needs an exact file entry: a file covered only by an allowed folder gives false.
bool ReadListHasFile(const char* path)
{
    return ListHasFile(g_BundleAllowedList, path);
}
// Asks the engine's matching instead of looking for an exact entry, so its answer follows other
// rules than ReadListHasFile.
bool WriteListMatches(const char* path)
{
    return LoadSave_PathListMatches(g_SaveAllowedList, path);
}

void ReadListAdd(const char* path, bool isFile)
{
    // The table's flag says file while the list's says folder, hence the negation. Unlike
    // AllowPath, this does not look for an existing entry first.
    LoadSave_AddPathToList(&g_BundleAllowedList, path, !isFile);
}

const char* KindName(const RValue* v)
{
    return RValue_KindName(*v);
}

void MapAddBool(int32_t map, const char* key, bool value)
{
    DsMutexHold hold;
    DsMap_TryAddBool(map, key, value);
}

// An unknown map, a null key or a null value makes this do nothing, without an error.
void MapAddValue(int32_t map, const char* key, const RValue* value)
{
    // The map pointer below comes from an index, so the lock has to span the lookup and the
    // addition.
    DsMutexHold hold;
    CDS_Map* target = DsMap_Get(map);
    if (target == nullptr || key == nullptr || value == nullptr) return;
    // The map takes its key as a value, so the text is wrapped in a temporary one, which is
    // released after the addition.
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, key);
    target->Add(name, *value);
    RValue_Free(&name);
}

void MapDestroy(int32_t map)
{
    DsMutexHold hold;
    DsMap_Destroy(map);
}

void StructCreate(RValue* value)
{
    Struct_Create(value);
}

// Shared guard of the struct adapters: null for a missing value or one that is not of the object
// kind. The StructAdd functions then do nothing, in contrast to GetStruct, which raises an error.
KVObjectBase* StructOf(RValue* target)
{
    return target != nullptr && RValue_Kind(*target) == VALUE_OBJECT ? target->obj : nullptr;
}

void StructAddBool(RValue* target, const char* name, int32_t value)
{
    if (KVObjectBase* o = StructOf(target)) o->AddBool(name, value, 0);
}
void StructAddReal(RValue* target, const char* name, double value)
{
    if (KVObjectBase* o = StructOf(target)) o->AddReal(name, value, 0);
}
void StructAddInt(RValue* target, const char* name, int32_t value)
{
    if (KVObjectBase* o = StructOf(target)) o->AddInt(name, value, 0);
}
void StructAddValue(RValue* target, const char* name, const RValue* value)
{
    if (KVObjectBase* o = StructOf(target)) o->AddRValue(name, value, 0);
}
void StructAddString(RValue* target, const char* name, const char* text)
{
    if (KVObjectBase* o = StructOf(target)) o->AddString(name, text, 0);
}
void StructAddInt64(RValue* target, const char* name, int64_t value)
{
    if (KVObjectBase* o = StructOf(target)) o->AddInt64(name, value, 0);
}

// Gives null for a value that is not a struct and for a null name. Otherwise the answer is what
// FindValue returns for the name.
RValue* StructGetMember(RValue* target, const char* name)
{
    KVObjectBase* o = StructOf(target);
    return o != nullptr && name != nullptr ? o->FindValue(name) : nullptr;
}

// On entry *count is the room in names, on return the number written, and the result is the total.
// With five members and room for three, three names are written, *count stays 3 and the result is
// 5. A null names or count writes no names but still returns the total, so a caller can ask for
// the total first. That call sets *count to 0, so the room must be set again before the second.
int32_t StructMemberNames(RValue* target, const char** names, int32_t* count)
{
    const int32_t room = count != nullptr ? *count : 0;
    int32_t written = 0;
    int32_t total = 0;
    KVObjectBase* o = StructOf(target);
    CPropertyMap* map = o != nullptr ? o->m_properties : nullptr;
    // Walks the property table by slot, so names come in slot order, which need not be the order
    // in which members were added. A struct without a property table, or a value that is no
    // struct, skips the loop and gives 0.
    for (int slot = 0; map != nullptr && slot < map->Capacity(); ++slot) {
        // Free slots carry no member, and a member whose value is unset is left out of both the
        // names and the total.
        if (!map->IsUsed(slot) || RValue_IsUnset(*map->Slot(slot).value)) continue;
        // The pointer from Variable_GetName is handed out as it is. No copy is made here, so the
        // caller must not free it.
        if (written < room && names != nullptr) names[written++] = Variable_GetName(map->Slot(slot).key);
        // Counted even when there was no room for the name, which is how a caller learns that its
        // array was too small.
        ++total;
    }
    if (count != nullptr) *count = written;
    return total;
}

RValue* GetStruct(RValue* args, int32_t index)
{
    // The index is not compared with the argument count here, so the caller must make sure that
    // the argument was passed.
    RValue* argument = &args[index];
    if (RValue_Kind(*argument) == VALUE_OBJECT) return argument;
    // Names the built-in now running and counts arguments from 1, so index 0 is reported as
    // argument 1.
    KVError("%s argument %d incorrect type (%s) expecting a struct (object)",
            Function_GetName(g_CurrentBuiltin), index + 1, RValue_KindName(*argument));
    // Reached if KVError returns, so a caller has to check for null before it uses the struct.
    return nullptr;
}

// The result comes first in the table's function and last in the engine's.
void OptionValue(RValue* result, const char* extension, const char* option)
{
    Extension_GetOptionValueByName(extension, option, result);
}

int32_t HeaderFlag()
{
    return (g_GameHeader.windowFlags & kHeaderFlagServiceBit) != 0 ? 1 : 0;
}

// Gives -1 for anything that is not an array, which keeps 0 free to mean an empty one.
int32_t ArrayLength(const RValue* value)
{
    if (value == nullptr || RValue_Kind(*value) != VALUE_ARRAY || value->arr == nullptr) return -1;
    return value->arr->m_length;
}

// Takes the pointer that BufferGet hands out, and a null one gives position 0.
int32_t BufferPosition(IBuffer* buffer)
{
    return buffer != nullptr ? buffer->m_position : 0;
}
// This is the address of the buffer's own storage, not a copy as from BufferCopyOut. It holds only
// while the buffer lives and keeps that storage, and the caller must not free it.
void* BufferData(IBuffer* buffer)
{
    return buffer != nullptr ? buffer->m_pData : nullptr;
}
IBuffer* BufferGet(int32_t index)
{
    return Buffer_Get(index);
}

} // namespace

// Overwrites the whole table in one assignment, so t must not be null and earlier content is lost.
// Entries must be named in the order in which the interface declares them, or the initializer does
// not compile, and a pointer left out would be null. ReservedWord, entry 54 counting from zero,
// and RequestCounter are addresses of engine variables, not functions, so the library sees the
// live counter. StructAddInt and StructAddInt32 share one adapter. Engine functions that already
// fit, such as KVFree and Script_Call, are entered directly.
void KVLumenoInterface_Fill(KVLumenoInterface* t)
{
    *t = KVLumenoInterface{
        .DebugConsoleOutput = DebugPrintf,
        .OutputConsoleOutput = OutputPrintf,
        .ShowMessage = Show,
        .Error = RaiseError,
        .Alloc = Alloc,
        .Realloc = Realloc,
        .Free = KVFree,
        .StrDup = KVStrDup,
        .GetBool = KVGetBool,
        .GetFloat = KVGetFloat,
        .GetReal = KVGetReal,
        .GetInt32 = KVGetInt32,
        .GetUint32 = KVGetUint32,
        .GetInt64 = KVGetInt64,
        .GetPointer = KVGetPtr,
        .GetPtrOrInt = GetPtrOrInt,
        .GetString = KVGetString,
        .ValueToBool = ToBool,
        .ValueToReal = ToReal,
        .ValueToPtr = ToPtr,
        .ValueToInt64 = ToInt64,
        .ValueToInt32 = ToInt32,
        .ValueHash = Hash,
        .SetIndexed = SetIndexed,
        .GetIndexed = GetIndexed,
        .Copy = Copy,
        .Kind = Kind,
        .FreeValue = FreeValue,
        .SetString = RValue_SetString,
        .ArrayOfReals = ArrayOfReals,
        .ScriptFindIndex = Script_FindIndex,
        .ScriptCall = Script_Call,
        .FunctionFind = Function_Find,
        .HttpGet = HttpGet,
        .HttpPost = HttpPost,
        .HttpRequest = HttpRequest,
        .SpriteFromHttp = Sprite_OnUrlLoaded,
        .SpriteRecordFree = Sprite_FreeUrlRecord,
        .SpriteAddEmpty = Sprite_AddEmptyForExtension,
        .TimeMicros = Timing_GetTime,
        .Sleep = Timing_Sleep,
        .LockCreate = LockCreate,
        .LockDestroy = LockDestroy,
        .LockEnter = LockEnter,
        .LockLeave = LockLeave,
        .PostEvent = Async_CreateEventWithMap,
        .PostEventWithBuffer = PostEventWithBuffer,
        .MapFromPairs = DsMap_CreateFromPairs,
        .MapAddReal = MapAddReal,
        .MapAddString = MapAddString,
        .MapAddInt64 = MapAddInt64,
        .BufferCopyOut = BufferCopyOut,
        .BufferCopyIn = BufferCopyIn,
        .BufferCreate = BufferCreate,
        .ReservedWord = &g_ReservedWord,
        .RequestCounter = &g_HttpRequestCounter,
        .ListCreate = DsList_Create,
        .MapAddList = MapAddList,
        .ListAddMap = ListAddMap,
        .MapDestroyNested = MapDestroyNested,
        .ListDestroyNested = ListDestroyNested,
        .BundleFileExists = LoadSave_BundleFileExists,
        .MapBundlePath = MapBundlePath,
        .SaveFileExists = LoadSave_SaveFileExists,
        .MapSavePath = MapSavePath,
        .Base64Encode = Base64Encode,
        .ListAddInt64 = ListAddInt64,
        .AllowReadFile = AllowReadFile,
        .AllowReadFolder = AllowReadFolder,
        .AllowWriteFile = AllowWriteFile,
        .AllowWriteFolder = AllowWriteFolder,
        .KindName = KindName,
        .MapAddBool = MapAddBool,
        .MapAddValue = MapAddValue,
        .MapDestroy = MapDestroy,
        .StructCreate = StructCreate,
        .StructAddBool = StructAddBool,
        .StructAddReal = StructAddReal,
        .StructAddInt = StructAddInt,
        .StructAddValue = StructAddValue,
        .StructAddString = StructAddString,
        .ReadListHasFile = ReadListHasFile,
        .WriteListMatches = WriteListMatches,
        .ReadListAdd = ReadListAdd,
        .DirectoryExists = Directory_Exists,
        .BufferGet = BufferGet,
        .BufferPosition = BufferPosition,
        .BufferData = BufferData,
        .SaveFolder = Platform_GetSavePrePend,
        .StructAddInt32 = StructAddInt,
        .StructAddInt64 = StructAddInt64,
        .StructGetMember = StructGetMember,
        .StructMemberNames = StructMemberNames,
        .GetStruct = GetStruct,
        .OptionValue = OptionValue,
        .OptionString = Extension_GetOptionString,
        .OptionReal = Extension_GetOptionReal,
        .HeaderFlag = HeaderFlag,
        .ArrayLength = ArrayLength,
        .VersionString = Extension_GetVersionString,
    };
}
