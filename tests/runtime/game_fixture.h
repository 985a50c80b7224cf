// game_fixture.h: test games loaded the way start-up loads them (the header pre-pass with
// built-in registration, then the chunk pass), or only their objects; and rooms and
// instances set up by hand for the tests of event dispatch and with-iteration: a room whose
// lists a test fills, and instances entered in their object's lists and the id map.
#pragma once

#include "../platform/capture_console.h"
#include "../vm/raised_message.h"
#include "chunk_image.h"
#include "gamewriter/data_file_reader.h"
#include "gamewriter/game_writer.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "room/room.h"
#include "room/room_lifecycle.h"
#include "runtime/code_chunks.h"
#include "runtime/event_lists.h"
#include "runtime/event_state.h"
#include "runtime/game_file.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A room whose lists the test fills; Enter makes it the current room until it goes.
class CTestRoom
{
  public:
    CTestRoom() = default;
    // The instances are the test's: the room lets go of them without touching them.
    ~CTestRoom()
    {
        if (g_Run.currentRoom == &m_room) Run_SetCurrentRoom(nullptr);
        m_room.m_active = SRoomInstanceList{};
        m_room.m_deactivated = SRoomInstanceList{};
    }
    CTestRoom(const CTestRoom&) = delete;
    CTestRoom& operator=(const CTestRoom&) = delete;

    void Enter() { Run_SetCurrentRoom(&m_room); }
    void Append(CInstance* instance) { Link(m_room.m_active, instance); }
    // The active list becomes exactly these instances, in this order.
    void SetActive(const std::vector<CInstance*>& instances)
    {
        m_room.m_active = SRoomInstanceList{};
        for (CInstance* instance : instances)
            Append(instance);
    }
    void AppendDeactivated(CInstance* instance) { Link(m_room.m_deactivated, instance); }

    CRoom m_room;

  private:
    static void Link(SRoomInstanceList& list, CInstance* instance)
    {
        instance->m_pRoomPrev = list.m_pLast;
        instance->m_pRoomNext = nullptr;
        instance->m_pRoomList = &list;
        (list.m_pLast != nullptr ? list.m_pLast->m_pRoomNext : list.m_pFirst) = instance;
        list.m_pLast = instance;
        ++list.m_count;
    }
};

// Instances made here join their object's instance lists (when the object exists) and the
// id map; the destructor takes them out again and hands them to the collector.
class CTestInstances
{
  public:
    CTestInstances() = default;
    ~CTestInstances() { Clear(); }
    CTestInstances(const CTestInstances&) = delete;
    CTestInstances& operator=(const CTestInstances&) = delete;

    // `listed`: in the object's lists, as every instance but a deactivated one is.
    CInstance* Make(int32_t object, uint32_t flags = 0, bool listed = true)
    {
        auto* instance = new CInstance(0, 0, kInstanceIdBase + m_nextId++, object, false);
        InstanceMap_Add(instance);
        instance->m_instanceFlags = flags;
        CObjectResource* o = Object_Get(object);
        if (o != nullptr && listed) o->AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    void Clear()
    {
        for (CInstance* instance : m_instances) {
            if (CObjectResource* o = Object_Get(instance->m_objectIndex)) o->RemoveInstance(instance);
            InstanceMap_Remove(instance);
            instance->Collect();
        }
        m_instances.clear();
    }

  private:
    std::vector<CInstance*> m_instances;
    int32_t m_nextId = 0;
};

// Loads the whole game through the header pre-pass and the chunk pass; the load's
// diagnostics (debug and output consoles) are kept in *log. False when the load failed.
inline bool TestGame_Load(const std::vector<uint8_t>& bytes, std::string* log = nullptr)
{
    CCaptureConsole debug(g_DebugConsole);
    CCaptureConsole output(g_OutputConsole);
    Function_FreeTable();
    Variable_BuiltIn_Init(); // built-in variable names take their ids when VARI is read
    GameFile_ClearFailure();
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    Code_Load(GameFile_Start(), GameFile_Size());
    const bool loaded = LoadGameData() && Script_Prepare();
    if (log != nullptr) *log = debug.m_text + output.m_text;
    return loaded;
}

// Loads a game that must load (a failure fails the test with its log) and gives the log.
inline std::string TestGame_LoadLogged(const TestGame& game)
{
    std::string log;
    EXPECT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    return log;
}

// Loads only the header and the objects of a written game (for tests that bring their own
// code and built-ins).
inline bool TestGame_LoadObjects(const std::vector<uint8_t>& bytes)
{
    GameFile_ClearFailure();
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    CDataFileReader reader(bytes);
    const SChunkInfo* header = reader.FindChunk("GEN8");
    const SChunkInfo* objects = reader.FindChunk("OBJT");
    if (header == nullptr || objects == nullptr) return false;
    uint8_t* file = GameFile_Start();
    if (!Header_PreRead(file + header->offset + 8, header->length, file)) return false;
    Object_Init();
    CCaptureConsole output(g_OutputConsole);
    return OBJT_Load(file + objects->offset + 8, objects->length, file) && !GameFile_LoadFailed();
}

// Empties the step's lists of queued instance changes and the removal counters that a
// game's instances left behind.
inline void TestGame_ClearStepLists()
{
    PtrList_Free(&g_ChangedObjectList);
    PtrList_Free(&g_ActivationChangeList);
    PtrList_Free(&g_DepthChangeList);
    g_InstancesMarkedDeleted = 0;
    g_DeferredDestructions = 0;
}

// Undoes either load: rooms, objects, event lists, code and image, built-ins, global object.
inline void TestGame_Free()
{
    CCaptureConsole output(g_OutputConsole);
    Room_FreeAll();
    Code_FreeTable();
    Script_Free();
    Object_FreeAll();
    Object_FreeEventLists();
    Lumeno_FreeGameData();
    g_GameHeader = SHeaderChunk{};
    g_EventState = SEventState{};
    g_NewRoom = kRoomNone;
    Function_FreeTable();
    Variable_BuiltIn_Free();
    Variable_SetGlobalObject(nullptr);
    GC_FreeAll();
}

// A global variable of the loaded game as a real; -1000 when it is unset or no number.
inline double TestGame_GlobalReal(const char* name)
{
    RValue value = RValue_MakeUnset();
    const int32_t id = Variable_Find(name);
    if (id < 0 || !Variable_GetGlobal(id, kWholeValueIndex, &value, false, false)) return -1000;
    const double real = RValue_Kind(value) == VALUE_REAL ? value.real : -1000;
    RValue_Free(&value);
    return real;
}

inline void TestGame_SetGlobal(const char* name, double value)
{
    const RValue real = RValue_MakeReal(value);
    Variable_SetGlobal(Variable_Find(name), kWholeValueIndex, &real);
}

// Runs the script of that name with self and other = self.
inline void TestGame_RunScript(const char* name, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(Script_Get(Script_Find(name))->GetCode(), self, self, &result, nullptr, 0, nullptr);
    RValue_Free(&result);
}

// Calls a registered built-in as the interpreter does (its row is the running built-in);
// the arguments are taken over.
inline RValue TestGame_CallBuiltin(const char* name, CInstance* self, std::vector<RValue> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    const BuiltinFunction* row = Function_GetRow(id);
    const BuiltinFunction* saved = g_CurrentBuiltin;
    g_CurrentBuiltin = row;
    RValue result = RValue_MakeUndefined();
    struct SRelease
    {
        std::vector<RValue>& values;
        const BuiltinFunction* saved;
        ~SRelease()
        {
            for (RValue& v : values)
                RValue_Free(&v);
            g_CurrentBuiltin = saved;
        }
    } release{args, saved};
    try {
        row->handler(result, self, self, int(args.size()), args.data());
    } catch (...) {
        RValue_Free(&result); // as the interpreter releases a raising call's result
        throw;
    }
    return result;
}

// The same for a built-in that answers a number: the real, or -1000 for any other result.
inline double TestGame_CallReal(const char* name, CInstance* self, std::vector<RValue> args = {})
{
    RValue result = TestGame_CallBuiltin(name, self, std::move(args));
    const double value = RValue_Kind(result) == VALUE_REAL ? result.real : -1000;
    RValue_Free(&result);
    return value;
}

// The same for a built-in that answers a text: the text, or "?" for any other result.
inline std::string TestGame_CallText(const char* name, CInstance* self, std::vector<RValue> args = {})
{
    RValue result = TestGame_CallBuiltin(name, self, std::move(args));
    const char* text = RValue_Kind(result) == VALUE_STRING && result.str ? result.str->Text() : nullptr;
    const std::string value = text != nullptr ? text : "?";
    RValue_Free(&result);
    return value;
}

inline RValue TestGame_String(const char* text)
{
    RValue value = RValue_MakeUndefined();
    RValue_SetString(&value, text);
    return value;
}
