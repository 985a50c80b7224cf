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

struct RValue;
class CInstance;
class IBuffer;
struct HTTP_REQ_CONTEXT;

using KVHttpProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapIndex);
using KVHttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* context);

struct KVLumenoInterface
{
    void (*DebugConsoleOutput)(const char* format, ...);                     // 0
    void (*OutputConsoleOutput)(const char* format, ...);                    // 1
    int32_t (*ShowMessage)(const char* text);                                // 2
    void (*Error)(const char* format, ...);                                  // 3
    void* (*Alloc)(int32_t size);                                            // 4
    void* (*Realloc)(void* memory, int32_t size);                            // 5
    void (*Free)(void* memory);                                              // 6
    char* (*StrDup)(const char* text);                                       // 7
    bool (*GetBool)(RValue* args, int32_t index);                            // 8
    float (*GetFloat)(RValue* args, int32_t index);                          // 9
    double (*GetReal)(RValue* args, int32_t index);                          // 10
    int32_t (*GetInt32)(RValue* args, int32_t index);                        // 11
    uint32_t (*GetUint32)(RValue* args, int32_t index);                      // 12
    int64_t (*GetInt64)(RValue* args, int32_t index);                        // 13
    void* (*GetPointer)(RValue* args, int32_t index);                        // 14
    intptr_t (*GetPtrOrInt)(RValue* args, int32_t index);                    // 15
    const char* (*GetString)(RValue* args, int32_t index);                   // 16
    bool (*ValueToBool)(const RValue* value);                                // 17
    double (*ValueToReal)(const RValue* value);                              // 18
    intptr_t (*ValueToPtr)(const RValue* value);                             // 19
    int64_t (*ValueToInt64)(const RValue* value);                            // 20
    int32_t (*ValueToInt32)(const RValue* value);                            // 21
    uint32_t (*ValueHash)(const RValue* value);                              // 22
    void (*SetIndexed)(RValue* target, const RValue* source, void* owner, int32_t index); // 23
    void (*GetIndexed)(RValue* result, RValue* source, void* owner, int32_t index, bool forWriting,
                       bool create);                                         // 24
    void (*Copy)(RValue* target, const RValue* source);                      // 25
    uint32_t (*Kind)(const RValue* value);                                   // 26
    int32_t (*FreeValue)(RValue* value);                                     // 27
    void (*SetString)(RValue* value, const char* text);                      // 28
    void (*ArrayOfReals)(RValue* value, int32_t count, const double* reals); // 29
    int32_t (*ScriptFindIndex)(const char* name);                            // 30
    bool (*ScriptCall)(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                       RValue* args);                                        // 31
    bool (*FunctionFind)(const char* name, int32_t* id);                     // 32
    bool (*HttpGet)(const char* url, KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user); // 33
    bool (*HttpPost)(const char* url, const char* body, KVHttpProcessFn process, KVHttpCleanupFn cleanup,
                     void* user);                                            // 34
    bool (*HttpRequest)(const char* url, const char* method, const char* headers, const void* body,
                        KVHttpProcessFn process, KVHttpCleanupFn cleanup, void* user, int32_t bodySize); // 35
    KVHttpProcessFn SpriteFromHttp;                                          // 36
    KVHttpCleanupFn SpriteRecordFree;                                        // 37
    void* (*SpriteAddEmpty)(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                            int32_t flags);                                  // 38
    int64_t (*TimeMicros)();                                                 // 39
    void (*Sleep)(int64_t micros, bool precise);                             // 40
    void* (*LockCreate)(const char* name);                                   // 41
    void (*LockDestroy)(void* lock);                                         // 42
    bool (*LockEnter)(void* lock);                                           // 43
    void (*LockLeave)(void* lock);                                           // 44
    HTTP_REQ_CONTEXT* (*PostEvent)(int32_t map, int32_t event);              // 45
    void (*PostEventWithBuffer)(int32_t map, int32_t buffer, int32_t event); // 46
    int32_t (*MapFromPairs)(int32_t count, ...);                             // 47
    int32_t (*MapAddReal)(int32_t map, const char* key, double value);       // 48
    int32_t (*MapAddString)(int32_t map, const char* key, const char* value); // 49
    int32_t (*MapAddInt64)(int32_t map, const char* key, int64_t value);     // 50
    bool (*BufferCopyOut)(int32_t buffer, void** data, int32_t* size);       // 51
    int32_t (*BufferCopyIn)(int32_t buffer, int32_t offset, const void* data, int32_t size, bool grow,
                            bool wrap);                                      // 52
    int32_t (*BufferCreate)(int32_t size, int32_t type, int32_t alignment);  // 53
    int32_t* ReservedWord;                                                   // 54
    int32_t* RequestCounter;                                                 // 55
    int32_t (*ListCreate)();                                                 // 56
    void (*MapAddList)(int32_t map, const char* key, int32_t list);          // 57
    void (*ListAddMap)(int32_t list, int32_t map);                           // 58
    void (*MapDestroyNested)(int32_t map);                                   // 59
    void (*ListDestroyNested)(int32_t list);                                 // 60
    bool (*BundleFileExists)(const char* name);                              // 61
    bool (*MapBundlePath)(char* buffer, int32_t size, const char* name);     // 62
    bool (*SaveFileExists)(const char* name);                                // 63
    bool (*MapSavePath)(char* buffer, int32_t size, const char* name);       // 64
    bool (*Base64Encode)(const void* data, int32_t size, char* text, int32_t textSize); // 65
    void (*ListAddInt64)(int32_t list, int64_t value);                       // 66
    bool (*AllowReadFile)(const char* path);                                 // 67
    bool (*AllowReadFolder)(const char* path);                               // 68
    bool (*AllowWriteFile)(const char* path);                                // 69
    bool (*AllowWriteFolder)(const char* path);                              // 70
    const char* (*KindName)(const RValue* value);                            // 71
    void (*MapAddBool)(int32_t map, const char* key, bool value);            // 72
    void (*MapAddValue)(int32_t map, const char* key, const RValue* value);  // 73
    void (*MapDestroy)(int32_t map);                                         // 74
    void (*StructCreate)(RValue* value);                                     // 75
    void (*StructAddBool)(RValue* target, const char* name, int32_t value);  // 76
    void (*StructAddReal)(RValue* target, const char* name, double value);   // 77
    void (*StructAddInt)(RValue* target, const char* name, int32_t value);   // 78
    void (*StructAddValue)(RValue* target, const char* name, const RValue* value); // 79
    void (*StructAddString)(RValue* target, const char* name, const char* text); // 80
    bool (*ReadListHasFile)(const char* path);                               // 81
    bool (*WriteListMatches)(const char* path);                              // 82
    void (*ReadListAdd)(const char* path, bool isFile);                      // 83
    bool (*DirectoryExists)(const char* path);                               // 84
    IBuffer* (*BufferGet)(int32_t buffer);                                   // 85
    int32_t (*BufferPosition)(IBuffer* buffer);                              // 86
    void* (*BufferData)(IBuffer* buffer);                                    // 87
    const char* (*SaveFolder)();                                             // 88
    void (*StructAddInt32)(RValue* target, const char* name, int32_t value); // 89
    void (*StructAddInt64)(RValue* target, const char* name, int64_t value); // 90
    RValue* (*StructGetMember)(RValue* target, const char* name);            // 91
    int32_t (*StructMemberNames)(RValue* target, const char** names, int32_t* count); // 92
    RValue* (*GetStruct)(RValue* args, int32_t index);                       // 93
    void (*OptionValue)(RValue* result, const char* extension, const char* option); // 94
    const char* (*OptionString)(const char* extension, const char* option);  // 95
    double (*OptionReal)(const char* extension, const char* option);         // 96
    int32_t (*HeaderFlag)();                                                 // 97
    int32_t (*ArrayLength)(const RValue* value);                             // 98
    const char* (*VersionString)(const char* extension);                     // 99
};

constexpr int32_t kServiceTableEntries = 100;
static_assert(sizeof(KVLumenoInterface) == 800 && offsetof(KVLumenoInterface, VersionString) == 792);

// Fills every entry.
void KVLumenoInterface_Fill(KVLumenoInterface* table);
