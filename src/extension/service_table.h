// service_table.h: KVLumenoInterface, the table of engine services that a native extension's
// initialiser receives: 100 pointer-sized entries in a fixed order, 98 functions and two
// data addresses. A library compiled against this table reads entries by position, so the
// order and the signatures below are the interface and never change.
// Threads: the posting entries (45, 46), the buffer copies (51, 52), the map entries
// (72-74) and the library's own locks (41-44) may be called from a library's own threads;
// every other entry belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Declares a table of plain function pointers, plus two pointers to integers, through which a
// separately built library calls the engine without linking to it by name. KVLumenoInterface_Fill
// writes the slots and the library then calls through them. Values cross as RValue pointers, while
// maps, lists, buffers and sprites cross as int32_t ids and locks as opaque pointers. The assert
// at the end ties the layout to 8-byte pointers, so a build with another pointer size stops there.
struct RValue;
class CInstance;
class IBuffer;
struct HTTP_REQ_CONTEXT;

using KVHttpProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapIndex);
using KVHttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* context);

// A slot's byte offset is its entry number times 8, so PostEvent, entry 45, sits at 360. Inserting
// or removing a member moves each later slot, and a library already built would then call the
// wrong function with the wrong arguments.
struct KVLumenoInterface
{
    // Entries 0 to 9.
    void (*DebugConsoleOutput)(const char* format, ...);
    // The text is a format followed by unchecked arguments, so a message that may contain a
    // percent sign should be passed as the argument of "%s".
    void (*OutputConsoleOutput)(const char* format, ...);
    int32_t (*ShowMessage)(const char* text);
    void (*Error)(const char* format, ...);
    // Sizes are signed 32-bit here, which caps one request at 2147483647 bytes; a larger size_t
    // must be rejected before it is narrowed.
    void* (*Alloc)(int32_t size);
    void* (*Realloc)(void* memory, int32_t size);
    void (*Free)(void* memory);
    char* (*StrDup)(const char* text);
    // The Get readers take the whole argument array and a position in it, whereas the ValueTo
    // readers further down take the address of one value.
    bool (*GetBool)(RValue* args, int32_t index);
    float (*GetFloat)(RValue* args, int32_t index);
    // Entries 10 to 19.
    double (*GetReal)(RValue* args, int32_t index);
    int32_t (*GetInt32)(RValue* args, int32_t index);
    uint32_t (*GetUint32)(RValue* args, int32_t index);
    int64_t (*GetInt64)(RValue* args, int32_t index);
    void* (*GetPointer)(RValue* args, int32_t index);
    intptr_t (*GetPtrOrInt)(RValue* args, int32_t index);
    const char* (*GetString)(RValue* args, int32_t index);
    bool (*ValueToBool)(const RValue* value);
    double (*ValueToReal)(const RValue* value);
    intptr_t (*ValueToPtr)(const RValue* value);
    // Entries 20 to 29.
    int64_t (*ValueToInt64)(const RValue* value);
    int32_t (*ValueToInt32)(const RValue* value);
    uint32_t (*ValueHash)(const RValue* value);
    void (*SetIndexed)(RValue* target, const RValue* source, void* owner, int32_t index);
    // The last two parameters are neighbouring bools, so swapping them still compiles; check their
    // order at each call.
    void (*GetIndexed)(RValue* result, RValue* source, void* owner, int32_t index, bool forWriting,
                       bool create);
    void (*Copy)(RValue* target, const RValue* source);
    uint32_t (*Kind)(const RValue* value);
    int32_t (*FreeValue)(RValue* value);
    void (*SetString)(RValue* value, const char* text);
    // The count comes before the pointer and is the sole statement of how many doubles there are
    // to read.
    void (*ArrayOfReals)(RValue* value, int32_t count, const double* reals);
    // Entries 30 to 39.
    int32_t (*ScriptFindIndex)(const char* name);
    bool (*ScriptCall)(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                       RValue* args);
    bool (*FunctionFind)(const char* name, int32_t* id);
    // The user pointer is a parameter of the process callback but not of the cleanup callback, so
    // whatever cleanup needs must be reachable from the context.
    bool (*HttpGet)(const char* url, KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user);
    bool (*HttpPost)(const char* url, const char* body, KVHttpProcessFn process, KVHttpCleanupFn cleanup,
                     void* user);
    // The body's size is the last parameter, well away from the body itself. HttpPost has no size
    // parameter and takes its body as text.
    bool (*HttpRequest)(const char* url, const char* method, const char* headers, const void* body,
                        KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user, int32_t bodySize);
    // These two slots have the callback types themselves, so they can be handed straight to
    // HttpGet as its process and cleanup arguments.
    KVHttpProcessFn SpriteFromHttp;
    KVHttpCleanupFn SpriteRecordFree;
    void* (*SpriteAddEmpty)(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags);
    int64_t (*TimeMicros)();
    // Entries 40 to 49.
    void (*Sleep)(int64_t micros, bool precise);
    // The returned pointer is the handle that the next three entries take; its type stays hidden
    // from the library.
    void* (*LockCreate)(const char* name);
    void (*LockDestroy)(void* lock);
    bool (*LockEnter)(void* lock);
    void (*LockLeave)(void* lock);
    HTTP_REQ_CONTEXT* (*PostEvent)(int32_t map, int32_t event);
    // The buffer stands between the map and the event. All three are int32_t, so arguments left in
    // PostEvent's order would not be caught by type.
    void (*PostEventWithBuffer)(int32_t map, int32_t buffer, int32_t event);
    // Arguments after the count get no conversion to a declared type, so 0 and 0.0 are passed
    // differently and each must have exactly the type the callee reads.
    int32_t (*MapFromPairs)(int32_t count, ...);
    int32_t (*MapAddReal)(int32_t map, const char* key, double value);
    int32_t (*MapAddString)(int32_t map, const char* key, const char* value);
    // Entries 50 to 59.
    int32_t (*MapAddInt64)(int32_t map, const char* key, int64_t value);
    bool (*BufferCopyOut)(int32_t buffer, void** data, int32_t* size);
    int32_t (*BufferCopyIn)(int32_t buffer, int32_t offset, const void* data, int32_t size, bool grow,
                            bool wrap);
    int32_t (*BufferCreate)(int32_t size, int32_t type, int32_t alignment);
    // This slot and the next hold addresses of integers, not functions; reading the number takes
    // one more dereference. They are as wide as a function pointer, so the numbering runs on
    // through them.
    int32_t* ReservedWord;
    int32_t* RequestCounter;
    int32_t (*ListCreate)();
    void (*MapAddList)(int32_t map, const char* key, int32_t list);
    void (*ListAddMap)(int32_t list, int32_t map);
    void (*MapDestroyNested)(int32_t map);
    // Entries 60 to 69.
    void (*ListDestroyNested)(int32_t list);
    bool (*BundleFileExists)(const char* name);
    bool (*MapBundlePath)(char* buffer, int32_t size, const char* name);
    bool (*SaveFileExists)(const char* name);
    bool (*MapSavePath)(char* buffer, int32_t size, const char* name);
    // Base64 turns each started group of 3 bytes into 4 characters, so 10 bytes need 16 characters
    // before any terminator.
    bool (*Base64Encode)(const void* data, int32_t size, char* text, int32_t textSize);
    void (*ListAddInt64)(int32_t list, int64_t value);
    bool (*AllowReadFile)(const char* path);
    bool (*AllowReadFolder)(const char* path);
    bool (*AllowWriteFile)(const char* path);
    // Entries 70 to 79.
    bool (*AllowWriteFolder)(const char* path);
    const char* (*KindName)(const RValue* value);
    void (*MapAddBool)(int32_t map, const char* key, bool value);
    void (*MapAddValue)(int32_t map, const char* key, const RValue* value);
    void (*MapDestroy)(int32_t map);
    void (*StructCreate)(RValue* value);
    // The flag is an int32_t here, unlike the bool that MapAddBool takes.
    void (*StructAddBool)(RValue* target, const char* name, int32_t value);
    void (*StructAddReal)(RValue* target, const char* name, double value);
    void (*StructAddInt)(RValue* target, const char* name, int32_t value);
    void (*StructAddValue)(RValue* target, const char* name, const RValue* value);
    // Entries 80 to 89.
    void (*StructAddString)(RValue* target, const char* name, const char* text);
    bool (*ReadListHasFile)(const char* path);
    bool (*WriteListMatches)(const char* path);
    void (*ReadListAdd)(const char* path, bool isFile);
    bool (*DirectoryExists)(const char* path);
    IBuffer* (*BufferGet)(int32_t buffer);
    int32_t (*BufferPosition)(IBuffer* buffer);
    void* (*BufferData)(IBuffer* buffer);
    const char* (*SaveFolder)();
    // It has the same signature as StructAddInt, entry 78, but its own position, 89; merging the
    // two would shift the entries after it.
    void (*StructAddInt32)(RValue* target, const char* name, int32_t value);
    // Entries 90 to 99.
    void (*StructAddInt64)(RValue* target, const char* name, int64_t value);
    RValue* (*StructGetMember)(RValue* target, const char* name);
    int32_t (*StructMemberNames)(RValue* target, const char** names, int32_t* count);
    RValue* (*GetStruct)(RValue* args, int32_t index);
    void (*OptionValue)(RValue* result, const char* extension, const char* option);
    const char* (*OptionString)(const char* extension, const char* option);
    double (*OptionReal)(const char* extension, const char* option);
    int32_t (*HeaderFlag)();
    int32_t (*ArrayLength)(const RValue* value);
    const char* (*VersionString)(const char* extension);
};

constexpr int32_t kServiceTableEntries = 100;
// 100 entries of 8 bytes make 800, and the last starts at 99 × 8 = 792. An added or dropped entry
// fails here, but two swapped entries keep both numbers and pass.
static_assert(sizeof(KVLumenoInterface) == 800 && offsetof(KVLumenoInterface, VersionString) == 792);

// Fills every entry.
void KVLumenoInterface_Fill(KVLumenoInterface* table);
