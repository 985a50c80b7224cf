// debug_builtins.cpp: see debug_builtins.h. Handlers raise through KVError on bad input.
#include "runtime/debug_builtins.h"
#include "vm/debug_network_interface.h"

#include "audio/audio_emitter.h"
#include "draw/font.h"
#include "draw/particle_system.h"
#include "draw/sprite.h"
#include "gfx/surface.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/value_print.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"

#include "ds/ds_pool.h"
#include "os/os_process.h"
#include "platform/buffer_table.h"
#include "room/mp_grid.h"
#include "room/path.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/time_source.h"
#include "sequence/struct_init.h"
#include "sequence/timeline.h"
#include "value/gc.h"
#include "value/object.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Turns script calls into diagnostic output, process-wide debug switches and changes to the game
// timer's rate. debug_event is table-driven: it matches its text against kDebugWords, and the
// chosen entry may write its findings into the struct that the script gets back. The
// ResourceCounts entry walks a second table, kResourceRows, whose function pointers bring
// differently shaped counters to one form. Messages go to g_OutputConsole through
// Debug_OutputText, while the resource listing goes to g_DebugConsole. The handlers test argc
// before they touch args, so a short call falls back to a default.
uint32_t g_DebugDisplayFlags = 0;

namespace {

// Longest text, in bytes without the terminator, that goes out in one piece with its line end.
constexpr size_t kWholeLine = 1024;
constexpr size_t kSliceBytes = 1023;

// Accepts the numeric kinds and widens them to double; a 64-bit integer beyond 2^53 may lose its
// low digits. The position counts from 0 like args, and the message adds 1, so a bad args[1] is
// reported as argument 2.
double ArgReal(const RValue& v, int position)
{
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v.real;
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return static_cast<double>(v.v64);
    default:
        // KVError returns only while errors are suppressed; the argument then reads as 0.
        KVError("%s argument %d incorrect type (%s) expecting a Number (KVGR)",
                g_CurrentBuiltin ? g_CurrentBuiltin->name : "", position + 1, RValue_KindName(v));
        return 0.0;
    }
}

void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        Debug_OutputText("");
        return;
    }
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        const RefString* s = args[0].str;
        Debug_OutputText(s != nullptr && s->Text() != nullptr ? s->Text() : "");
        return;
    }
    // The print call fills in all three, starting from no buffer at all. The buffer then belongs
    // to this function, which has to free it after the output.
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, &args[0]);
    Debug_OutputText(buffer != nullptr ? buffer : "");
    MemoryManager::Free(buffer);
}

void F_ShowDebugOverlay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // A missing argument clears the bit, as does any value up to 0.5. Only mask 2 is touched, so
    // the other overlay bits keep their state.
    if (argc >= 1 && ArgReal(args[0], 0) > 0.5)
        g_DebugDisplayFlags |= 2;
    else
        g_DebugDisplayFlags &= ~2u;
}

// Callback for MemoryManager::DumpMemory. The user pointer is the result struct that the
// DumpMemory entry passes along, so each reported name becomes a member of it.
void AddMemoryValue(void* user, const char* name, int64_t value)
{
    static_cast<KVObjectBase*>(user)->AddInt64(name, value, RVF_DEFAULT);
}

// One table of "ResourceCounts": used slots, the highest used slot (-1 when none) and the
// slot count.
struct SPoolCounts
{
    int32_t count = 0;
    int32_t maxIndex = -1;
    int32_t allocated = 0;
};

// Wraps a counter that returns the used slots and fills the other two values through pointers.
// Taking the counter as a template argument gives each instance the plain signature that
// SResourceRow::counts needs.
template <int32_t (*Count)(int32_t*, int32_t*)> SPoolCounts DsCounts()
{
    SPoolCounts c;
    c.count = Count(&c.maxIndex, &c.allocated);
    return c;
}

SPoolCounts BufferCounts()
{
    SPoolCounts c;
    c.count = Buffer_CountUsed(&c.maxIndex, &c.allocated);
    return c;
}

SPoolCounts SurfaceCounts()
{
    SPoolCounts c;
    // The lambda captures nothing, so it can pass as a plain function pointer; the running total
    // travels through the user pointer instead.
    Surface_ForEach([](const Surface&, void* user) { ++*static_cast<int32_t*>(user); }, &c.count);
    return c;
}

// Wraps counters that return nothing but a number, of whatever integer type. maxIndex and
// allocated keep their defaults, so rows using this must have pool set to false or they would
// report -1 and 0 as if measured.
template <auto Count> SPoolCounts LiveCount()
{
    SPoolCounts c;
    c.count = int32_t(Count());
    return c;
}

struct SResourceRow
{
    const char* member; // "list": "listCount" and, for pools, "listMaxIndex" and
                        // "listArrayAllocatedSize"
    bool pool;          // false: only the count is reported
    const char* label;  // the console line's name
    SPoolCounts (*counts)();
};

const SResourceRow kResourceRows[] = {
    {"list", true, "DS Lists", DsCounts<DsList_Count>},
    {"map", true, "DS Maps", DsCounts<DsMap_Count>},
    {"queue", true, "DS Queues", DsCounts<DsQueue_Count>},
    {"grid", true, "DS Grids", DsCounts<DsGrid_Count>},
    {"priority", true, "DS Priority", DsCounts<DsPriority_Count>},
    {"stack", true, "DS Stacks", DsCounts<DsStack_Count>},
    {"mpGrid", true, "MP Grids", DsCounts<MPGrid_Count>},
    {"buffer", true, "Buffers", BufferCounts},
    {"surface", false, "Surfaces", SurfaceCounts},
    {"audioEmitter", true, "Audio Emitters", DsCounts<Audio_CountEmitters>},
    {"partSystem", true, "Particle Systems", DsCounts<ParticleSystem_CountLive>},
    {"partEmitter", false, "Particle Emitters", LiveCount<ParticleEmitter_CountLive>},
    {"partType", true, "Particle Types", DsCounts<ParticleType_CountLive>},
    {"timeSource", false, "Time Sources", LiveCount<TimeSource_Count>},
    {"sprite", false, "Sprites", LiveCount<Sprite_CountLive>},
    {"path", false, "Paths", LiveCount<Path_Count>},
    {"font", false, "Fonts", LiveCount<Font_CountLive>},
    {"room", false, "Rooms", LiveCount<Room_CountExisting>},
    {"timeline", false, "Timelines", LiveCount<TimeLine_CountLive>},
};

// Has the signature of SDebugWord::run so that kDebugWords can name it directly. quiet silences
// only the console lines; the struct gets the same members either way.
void ResourceCounts(KVObjectBase* result, bool quiet)
{
    if (!quiet) g_DebugConsole->Output("Resource Counts\n");
    for (const SResourceRow& row : kResourceRows) {
        const SPoolCounts c = row.counts();
        const std::string member = row.member;
        result->AddInt((member + "Count").c_str(), c.count, RVF_DEFAULT);
        if (row.pool) {
            result->AddInt((member + "MaxIndex").c_str(), c.maxIndex, RVF_DEFAULT);
            result->AddInt((member + "ArrayAllocatedSize").c_str(), c.allocated, RVF_DEFAULT);
        }
        if (!quiet) g_DebugConsole->Output("%s: %d\n", row.label, c.count);
    }
    // Instances are counted from the current room's active list, so without a room the struct has
    // no instanceCount member at all, rather than a zero.
    if (g_Run.currentRoom == nullptr) return;
    const int32_t instances = g_Run.currentRoom->m_active.m_count;
    result->AddInt("instanceCount", instances, RVF_DEFAULT);
    if (!quiet) g_DebugConsole->Output("Instances: %d\n", instances);
}

// debug_event's command words: a text matches when it begins with `compared` characters of
// the word. "gg_callback" matches and does nothing.
struct SDebugWord
{
    const char* word;
    size_t compared;
    void (*run)(KVObjectBase* result, bool quiet);
};

// Since only a prefix is compared, each length must reach the character that tells similar words
// apart. "MultithreadGCOff" compares 15 characters, up to its first "f", which is enough to differ
// from "MultithreadGCOn". "DumpMemory" compares 6, so "DumpMe" already triggers it.
const SDebugWord kDebugWords[] = {
    {"DumpMemory", 6,
     [](KVObjectBase* r, bool quiet) { MemoryManager::DumpMemory(AddMemoryValue, r, quiet); }},
    {"CrashNow", 8, [](KVObjectBase*, bool) { std::abort(); }},
    {"gg_callback", 11, nullptr},
    {"VMTraceOn", 9, [](KVObjectBase*, bool) { g_VMTrace = true; }},
    {"VMTraceOff", 10, [](KVObjectBase*, bool) { g_VMTrace = false; }},
    {"VMBadRefsIgnore", 15, [](KVObjectBase*, bool) { g_VMIgnoreBadRefs = true; }},
    {"VMBadRefsCrash", 14, [](KVObjectBase*, bool) { g_VMIgnoreBadRefs = false; }},
    {"MultithreadGCOn", 15, [](KVObjectBase*, bool) { GC_SetMultithreaded(true); }},
    {"MultithreadGCOff", 15, [](KVObjectBase*, bool) { GC_SetMultithreaded(false); }},
    {"OutputDebugOn", 13, [](KVObjectBase*, bool) { g_OutputDebugString = true; }},
    {"OutputDebugOff", 14, [](KVObjectBase*, bool) { g_OutputDebugString = false; }},
    {"BreakOnError", 12, [](KVObjectBase*, bool) { g_BreakOnError = true; }},
    {"ResourceCounts", 14, ResourceCounts},
    {"GetUsedMem", 10,
     [](KVObjectBase* r, bool) { r->AddInt64("usedMem", OsProcess_PrivateBytes(), RVF_DEFAULT); }},
};

void F_DebugEvent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const char* text = "";
    if (argc >= 1 && RValue_Kind(args[0]) == VALUE_STRING && args[0].str != nullptr &&
        args[0].str->Text() != nullptr)
        text = args[0].str->Text();
    else if (argc >= 1) {
        KVError("%s argument %d incorrect type (%s) expecting a String (KVGS)", "debug_event", 1,
                RValue_KindName(args[0]));
        return;
    }
    // Logged before the lookup, so texts that match no command word are recorded too. The text is
    // passed as an argument to "%s" so that percent signs in it are not read as format codes.
    if (Debug_EventsWanted()) Debug_LogEvent(kDebugEventUser, "%s", text);
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, 0);
    Struct_InitObject(object);
    // The struct becomes the result before the lookup, so an unknown word still returns an empty
    // struct.
    result = RValue_MakeObject(object);
    // Quiet needs exactly two arguments; the argc test comes first, so args[1] is not read when it
    // was not passed.
    const bool quiet = argc == 2 && ArgReal(args[1], 1) > 0.5;
    for (const SDebugWord& w : kDebugWords) {
        // A text shorter than the compared length fails here, because its terminator differs from
        // the word's next character. The first match ends the search.
        if (std::strncmp(text, w.word, w.compared) == 0) {
            if (w.run != nullptr) w.run(object, quiet);
            break;
        }
    }
}

// Type 0 gives the speed in frames per second, type 1 in microseconds per frame: 20000 with type 1
// becomes 1000000 / 20000 = 50 fps. The type is truncated to an integer, and any other type leaves
// the timer unchanged.
void F_GameSetSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const double value = argc >= 1 ? ArgReal(args[0], 0) : 0.0;
    const double type = argc >= 2 ? ArgReal(args[1], 1) : 0.0;
    if (value < 0.0) {
        KVError("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the type is looked at, which also keeps it away from the division
    // below.
    if (value == 0.0)
        g_GameTimer.SetFPS(0.0);
    else if (static_cast<int>(type) == 0)
        g_GameTimer.SetFPS(value);
    else if (static_cast<int>(type) == 1)
        g_GameTimer.SetFPS(1000000.0 / value);
}

void F_GameGetSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const double type = argc >= 1 ? ArgReal(args[0], 0) : 0.0;
    double speed = 0.0;
    // Without a positive fixed rate the answer stays 0 for either unit. Otherwise type 0 returns
    // the rate itself and other types the frame time, so 50 fps reads as 20000 microseconds.
    if (g_GameTimer.m_fixedRate > 0.0) {
        const double fps = g_GameTimer.GetFPS();
        speed = static_cast<int>(type) == 0 ? fps : 1000000.0 / fps;
    }
    result = RValue_MakeReal(speed);
}

} // namespace

void Debug_OutputText(const char* text)
{
    if (Debug_EventsWanted()) Debug_LogEvent(kDebugEventUser, "%s", text);
    const size_t length = std::strlen(text);
    if (length <= kWholeLine) {
        g_OutputConsole->Output("%s\n", text);
        return;
    }
    // Subtracting 1 keeps the final piece from being empty. For 2046 bytes this gives 2045 / 1023
    // = 1 full slice and a last piece of 1023 bytes; dividing 2046 itself would give 2 and leave a
    // bare line end.
    const size_t slices = (length - 1) / kSliceBytes;
    for (size_t i = 0; i < slices; ++i)
        g_OutputConsole->Output("%.*s", static_cast<int>(kSliceBytes), text + i * kSliceBytes);
    g_OutputConsole->Output("%s\n", text + slices * kSliceBytes);
}

void Debug_RegisterBuiltins()
{
    Function_Add("show_debug_message", F_ShowDebugMessage, 1);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, 1);
    // Registered with -1 because the second argument, quiet, is optional; the handler looks at
    // argc itself.
    Function_Add("debug_event", F_DebugEvent, -1);
    Function_Add("debug_get_callstack", F_DebugGetCallstack, 0);
}

void Debug_RegisterSpeedBuiltins()
{
    Function_Add("game_set_speed", F_GameSetSpeed, 2);
    Function_Add("game_get_speed", F_GameGetSpeed, 2);
}
