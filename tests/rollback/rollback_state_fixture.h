// rollback_state_fixture.h: what the tests of saved game states share: a running game whose
// room holds managed and unmanaged instances, a save and a load the way the session listener
// makes them (frame number in front, the instance section, nothing behind), values built in
// place, and little-endian byte strings to compare states with.
#pragma once

#include "../runtime/running_game.h"
#include "../vm/raised_message.h"
#include "draw/sprite.h"
#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "rollback/rollback_deserialize.h"
#include "rollback/rollback_instances.h"
#include "rollback/rollback_serialize.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/main_loop.h"
#include "runtime/run_state.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Little-endian bytes, written as the state writes them.
class CBytes
{
  public:
    template <class T> CBytes& Put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + sizeof value);
        return *this;
    }
    CBytes& U8(uint8_t v) { return Put(v); }
    CBytes& I16(int16_t v) { return Put(v); }
    CBytes& I32(int32_t v) { return Put(v); }
    CBytes& U32(uint32_t v) { return Put(v); }
    CBytes& U64(uint64_t v) { return Put(v); }
    CBytes& F32(float v) { return Put(v); }
    CBytes& F64(double v) { return Put(v); }
    CBytes& Text(const char* text)
    {
        m_bytes.insert(m_bytes.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
    CBytes& Raw(const std::vector<uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    CBytes& Then(const CBytes& more) { return Raw(more.m_bytes); }
    // Pieces of the value encoding: a real value, the head of an object value (kind word,
    // null flag, object kind), and the first and later meetings of an array or object.
    CBytes& Real(double v) { return U32(VALUE_REAL).F64(v); }
    CBytes& Object(int32_t objectKind) { return U32(VALUE_OBJECT).I32(0).I32(objectKind); }
    CBytes& New(int32_t index) { return U8(0).I32(index); }
    CBytes& Seen(int32_t index) { return U8(1).I32(index); }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

template <class T> T StateAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

struct SSavedState
{
    std::vector<uint8_t> bytes; // the whole state: frame, then the instance section
    std::vector<int32_t> ids;   // the saved-instance id list, count first
};

// A buffer holding the bytes, positioned at `position`.
class CStateBuffer
{
  public:
    explicit CStateBuffer(const std::vector<uint8_t>& bytes, int32_t position = 0)
        : m_buffer(int32_t(bytes.size()), eBuffer_Fixed, 1)
    {
        if (!bytes.empty()) std::memcpy(m_buffer.m_pData, bytes.data(), bytes.size());
        m_buffer.m_usedSize = m_buffer.m_size;
        m_buffer.m_position = position;
    }
    IBuffer* operator->() { return &m_buffer; }
    IBuffer* Get() { return &m_buffer; }

    Buffer_Standard m_buffer;
};

inline SSavedState SaveState(uint64_t frame = 7)
{
    Buffer_Standard buffer(16, eBuffer_Grow, 1);
    buffer.WriteBytes(&frame, 1, sizeof frame);
    int32_t* ids = nullptr;
    int32_t idsBytes = 0;
    int32_t count = -1;
    SSavedState state;
    EXPECT_TRUE(Rollback_SerializeInstances(&buffer, &ids, &idsBytes, &count));
    state.bytes.assign(buffer.m_pData, buffer.m_pData + buffer.m_position);
    if (ids != nullptr) state.ids.assign(ids, ids + idsBytes / 4);
    MemoryManager::Free(ids);
    EXPECT_EQ(count, int32_t(state.ids.size()) - 1);
    return state;
}

inline bool LoadState(const SSavedState& state)
{
    CStateBuffer buffer(state.bytes, 8);
    return Rollback_DeserializeInstances(buffer.Get(), state.ids.data(), int32_t(state.ids.size() * 4));
}

// The instance section alone (the state without its frame number).
inline std::vector<uint8_t> Section(const SSavedState& state)
{
    return std::vector<uint8_t>(state.bytes.begin() + 8, state.bytes.end());
}

// Values in place.
inline RValue* Var(KVObjectBase* object, const char* name)
{
    return object->GetOrAddSlot(Variable_FindOrAdd(name));
}
inline void SetReal(KVObjectBase* object, const char* name, double value)
{
    RValue_SetReal(Var(object, name), value);
}
inline void SetValue(KVObjectBase* object, const char* name, const RValue& value)
{
    RValue* slot = Var(object, name);
    CGCOwnerScope owner(object);
    RValue_Copy(slot, &value);
}
inline void SetObject(KVObjectBase* object, const char* name, KVObjectBase* held)
{
    RValue value = RValue_MakeUndefined();
    value.obj = held;
    value.kind = VALUE_OBJECT;
    SetValue(object, name, value);
}
inline KVObjectBase* NewStruct()
{
    KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(s);
    return s;
}
// A new array of reals, held by the returned value alone.
inline RValue NewArray(std::vector<double> reals)
{
    RefDynamicArrayOfRValue* array = Array_Create();
    array->Resize(int32_t(reals.size()));
    for (size_t i = 0; i < reals.size(); ++i)
        *array->Element(int32_t(i)) = RValue_MakeReal(reals[i]);
    RValue value = RValue_MakeUndefined();
    value.arr = array;
    value.kind = VALUE_ARRAY;
    return value;
}

// Variable ids, in the order the game's names got them.
inline int32_t VarId(const char* name)
{
    return Variable_FindOrAdd(name);
}

// Errors come back instead of being thrown while it lives; g_ErrorRaised tells whether one was.
class CSuppressErrors
{
  public:
    CSuppressErrors() : m_saved(g_ErrorsSuppressed)
    {
        g_ErrorsSuppressed = true;
        g_ErrorRaised = false;
    }
    ~CSuppressErrors() { g_ErrorsSuppressed = m_saved; }
    CSuppressErrors(const CSuppressErrors&) = delete;
    CSuppressErrors& operator=(const CSuppressErrors&) = delete;

  private:
    bool m_saved;
};

// The game the state tests run: managed objects (o_managed prints its clean-up and destroy
// events, o_keeper is persistent, o_solid's instances enter the collision tree), an unmanaged
// one and a script for methods; the room
// holds two o_managed and one o_plain on its instance layer.
inline TestGame RollbackStateGame()
{
    SSprite box{.name = "spr_box", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7};
    box.bboxMode = 1;
    box.collisionKind = 0;
    box.frames = {-1};
    return TestGame()
        .Sprite(box)
        .Object("o_managed",
                {{EEvent::CleanUp, TestPrint("cleanup")}, {EEvent::Destroy, TestPrint("destroy")}},
                {.managed = true})
        .Object("o_other", {}, {.depth = 5, .managed = true})
        .Object("o_plain")
        .Object("o_keeper", {}, {.persistent = true, .managed = true})
        .Object("o_solid", {}, {.sprite = 0, .solid = true, .managed = true})
        .Script("scr_probe", "exit.i")
        .Room("r0", {{"o_managed", 10, 20}, {"o_managed", 30, 40}, {"o_plain", 50, 60}});
}

class RollbackStateTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_game = std::make_unique<CRunningGame>(RollbackStateGame());
        ASSERT_TRUE(m_game->m_loaded);
        m_room = g_Run.currentRoom;
        ASSERT_NE(m_room, nullptr);
    }
    void TearDown() override
    {
        Run_SetRollbackActive(false);
        Run_SetCurrentFrame(0);
        m_game.reset();
        Sprite_FreeAll();
    }

    // The room's active instances of the object, in list order.
    std::vector<CInstance*> Of(const char* object) const
    {
        std::vector<CInstance*> found;
        const int32_t index = Object_FindByName(object);
        for (CInstance* i = m_room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i->m_objectIndex == index && (i->m_instanceFlags & INSTF_DELETED) == 0) found.push_back(i);
        return found;
    }
    CInstance* Create(const char* object, float x = 0, float y = 0)
    {
        CInstance* instance = m_room->CreateInstance(x, y, Object_FindByName(object));
        instance->m_instanceFlags |= INSTF_CREATED;
        return instance;
    }
    // Destroys as a running rollback game does: deferred and stamped with the frame.
    void DeferDestroy(CInstance* instance, int64_t frame)
    {
        Run_SetRollbackActive(true);
        Run_SetCurrentFrame(frame);
        Instance_Destroy(instance, instance, -1, true, false);
        Run_SetRollbackActive(false);
    }

    std::unique_ptr<CRunningGame> m_game;
    CRoom* m_room = nullptr;
};
