// rollback_state_seeds.cpp: writes the starting corpus of rollback_state_fuzz: a game from
// the test-game writer and states the state writer made of its first room, each as the
// target reads it (game, id list, state). Replayed on a freshly started room, "same" fills
// the instances there, "made_since" names one the fresh room lacks (resurrected), "fewer"
// lacks one the room has (destroyed), "empty" holds none; "value" is a value snapshot.
// rollback_state_seeds <folder> (fuzz/seeds/rollback_state/ in the repository).
#include "gamewriter/game_writer.h"
#include "platform/buffer.h"
#include "rollback/rollback_serialize.h"
#include "rollback_state_game.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "runtime/object_resource.h"
#include "sequence/struct_init.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"

#include <fstream>
#include <string>

namespace {

// Adds the variable if the object lacks it, registering the name when it is new. The slot gets its
// own copy, so the caller still has to free a string or array it passed in.
void Set(KVObjectBase* object, const char* name, const RValue& value)
{
    RValue* slot = object->GetOrAddSlot(Variable_FindOrAdd(name));
    CGCOwnerScope owner(object);
    RValue_Copy(slot, &value);
}

// Wraps the pointer without copying the object, so values made from one struct all lead to that
// same struct. Furnish needs this for its cycles.
RValue ObjectValue(KVObjectBase* object)
{
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

// A variable of every kind a state carries, with shared and cyclic data among them.
void Furnish(CInstance* instance, CInstance* other)
{
    Set(instance, "hp", RValue_MakeReal(12.5));
    // 2 to the power 40 does not fit in 32 bits, so a state that narrowed it would lose the value.
    Set(instance, "big", RValue_MakeInt64(1LL << 40));
    Set(instance, "small", RValue_MakeInt32(-3));
    Set(instance, "flag", RValue_MakeBool(true));
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "player one");
    Set(instance, "name", text);
    RValue_Free(&text);
    RValue list = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_CreateInSlot(&list, instance);
    array->Resize(3);
    *array->Element(0) = RValue_MakeReal(1);
    *array->Element(1) = RValue_MakeRef(other->m_id, kInstanceRefTag);
    Set(instance, "list", list);
    // Both names hold the same array, which gives the reader shared data to restore.
    Set(instance, "same_list", list);
    RValue_Free(&list);
    KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(s);
    // `me` is a cycle of one. `owner` closes a longer one, because the instance holds this struct
    // as `data`.
    Set(s, "me", ObjectValue(s));
    Set(s, "owner", ObjectValue(instance));
    Set(s, "friend", ObjectValue(other));
    Set(instance, "data", ObjectValue(s));
    RValue args[2] = {ObjectValue(s), RValue_MakeReal(kVariableIdBase)};
    RValue method = RValue_MakeUndefined();
    F_Method(method, nullptr, nullptr, 2, args);
    Set(instance, "act", method);
    instance->SetPathSpeed(2);
    instance->SetPathPosition(0.5f);
    instance->SetAlarm(1, 30);
}

// Puts an 8-byte frame number ahead of the instances because the target starts reading them at
// position 8. The serializer hands over an id list that is freed here; its size is in bytes, so 8
// bytes are two ids. Only the part of the buffer up to the write position is returned, not its
// spare room.
std::vector<uint8_t> SaveRoom(std::vector<int32_t>* ids)
{
    Buffer_Standard buffer(128, eBuffer_Grow, 1);
    const uint64_t frame = 12;
    buffer.WriteBytes(&frame, 1, sizeof frame);
    int32_t* list = nullptr;
    int32_t bytes = 0;
    int32_t count = 0;
    Rollback_SerializeInstances(&buffer, &list, &bytes, &count);
    ids->assign(list, list + bytes / 4);
    MemoryManager::Free(list);
    return {buffer.m_pData, buffer.m_pData + buffer.m_position};
}

void Write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

// The seeds come from one live room and each builds on the changes before it, so their order
// matters.
int main(int argc, char** argv)
{
    // The default is a relative path, so it only works from the repository's root.
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/rollback_state";
    const std::vector<uint8_t> game =
        TestGame()
            .Object("o_player", {}, {.managed = true})
            .Object("o_plain")
            .Script("scr_act", "exit.i")
            .Room("r0", {{"o_player", 10, 20}, {"o_player", 30, 40}, {"o_plain", 5, 5}})
            .Build();
    if (!RollbackFuzz_StartGame(game.data(), game.size())) return 1;
    const int32_t player = Object_FindByName("o_player");
    CRoom* room = g_Run.currentRoom;
    // Counts on the active list following the room's order, where the two managed players come
    // before o_plain.
    CInstance* first = room->m_active.m_pFirst;
    CInstance* second = first->m_pRoomNext;
    Furnish(first, second);
    std::vector<int32_t> ids;
    std::vector<uint8_t> state = SaveRoom(&ids);
    Write(folder, "same", RollbackFuzz_Join(game, ids, state));

    // The freshly started room has two players, so this third one is what a load must resurrect.
    Furnish(room->CreateInstance(50, 50, player), first);
    state = SaveRoom(&ids);
    Write(folder, "made_since", RollbackFuzz_Join(game, ids, state));

    // `first` still refers to this instance through its list and its struct. The one created above
    // stays, so "fewer" both lacks an instance of the fresh room and names one that room does not
    // have.
    Instance_Destroy(second, second, -1, false, true);
    state = SaveRoom(&ids);
    Write(folder, "fewer", RollbackFuzz_Join(game, ids, state));

    // Clearing the flag keeps the instances out of the saved state without destroying them, so
    // `first` can still supply the value below.
    for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
        i->m_instanceFlags &= ~INSTF_MANAGED;
    state = SaveRoom(&ids);
    Write(folder, "empty", RollbackFuzz_Join(game, ids, state));

    Buffer_Standard value(16, eBuffer_Grow, 1);
    // Takes the cyclic struct from Furnish. No frame number goes in front, as the target reads a
    // value snapshot from position 0; the single id 0 only fills the id list's place in the input.
    Rollback_WriteValueSnapshot(&value, *first->GetOrAddSlot(Variable_FindOrAdd("data")));
    Write(folder, "value", RollbackFuzz_Join(game, {0}, {value.m_pData, value.m_pData + value.m_position}));
    fuzz_game::EndGame();
    return 0;
}
