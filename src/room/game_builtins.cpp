// game_builtins.cpp: the "Game.." built-in group (Game_RegisterBuiltins, declared in
// room_lifecycle.h): instance creation, copy, change and destruction, activation, room
// navigation and the game's end, restart and change. Each handler reads its arguments by
// position and calls a command of instance_commands.h. The collision, placement and
// movement rows, path_start, path_end, the planners and motion grids are registered from their
// modules at their places in the table; saving and loading come with their modules. The
// sleep and scheduler rows go to the process's timer settings (runtime/startup.h).
#include "room/collision_builtins.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/movement_builtins.h"
#include "room/planning_builtins.h"
#include "room/room_lifecycle.h"
#include "room/room_table.h"
#include "platform/game_change.h"
#include "platform/timing.h"
#include "rollback/rollback_state.h"
#include "runtime/game_save.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Adapts script calls to the engine's commands. Game_RegisterBuiltins binds script names to the
// handlers; a call then reaches its handler, which checks the argument count where it needs to,
// converts the arguments and passes them on, often in another order than the script gave them.
// Handlers with an answer write it to result, the others leave result alone. They keep no state
// here: the running room and the rollback read-only depth are read from globals at the time of the
// call.
constexpr int32_t kNoInstance = -4;

// The answer is a tagged reference even without an instance: a null instance gives a reference
// holding the number in none. Creation by depth uses -1 there and creation by layer uses
// kNoInstance, -4, so the two failures look different to a script.
RValue InstanceRef(const CInstance* instance, int32_t none)
{
    return RValue_MakeRef(instance != nullptr ? instance->m_id : none, kInstanceRefTag);
}

// The optional fifth argument of the creation built-ins: a struct of variables.
KVObjectBase* VariablesArgument(int argc, RValue* args)
{
    // args[4] exists only from five arguments on, so the count has to be tested before the kind is
    // read.
    if (argc < 5) return nullptr;
    // An object value may still hold a null pointer, which is refused like a number or a string
    // would be.
    if (RValue_Kind(args[4]) == VALUE_OBJECT && args[4].obj != nullptr) return args[4].obj;
    KVError("argument 5 needs to be a struct");
    // Null also stands for an absent argument, so if KVError returns, the caller goes on as if no
    // struct had been given.
    return nullptr;
}

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the count check, so that the early return still leaves a reference of -1 in
    // result.
    result = InstanceRef(nullptr, -1);
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float x = KVGetFloat(args, 0);
    const float y = KVGetFloat(args, 1);
    const int32_t depth = KVGetInt32(args, 2);
    const int32_t object = KVGetInt32(args, 3);
    KVObjectBase* variables = VariablesArgument(argc, args);
    // The script's order is x, y, depth, object; the command wants the object first. A null
    // instance turns into the -1 reference again.
    result = InstanceRef(Command_InstanceCreateDepth(object, x, y, depth, nullptr, variables), -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // As in the depth variant, the failure value is in place before anything can return; here it
    // is -4.
    result = InstanceRef(nullptr, kNoInstance);
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float x = KVGetFloat(args, 0);
    const float y = KVGetFloat(args, 1);
    const int32_t object = KVGetInt32(args, 3);
    KVObjectBase* variables = VariablesArgument(argc, args);
    // The kind of the third argument picks the lookup: a string is taken as a layer name, anything
    // else is read as an integer layer number. A call with "Walls" goes to the ByName command, a
    // call with 3 to the other one.
    CInstance* made = RValue_Kind(args[2]) == VALUE_STRING
                          ? Command_InstanceCreateLayerByName(object, x, y, KVGetString(args, 2), variables)
                          : Command_InstanceCreateLayer(object, x, y, KVGetInt32(args, 2), nullptr, variables);
    result = InstanceRef(made, kNoInstance);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // Without a running room the answer is the plain number -1, not a reference.
    if (g_Run.currentRoom == nullptr) {
        result = RValue_MakeReal(-1.0);
        return;
    }
    CInstance* copy = Command_InstanceCopy(self, KVGetBool(args, 0));
    // A null copy leaves result as it came in, so the kNoInstance passed here is never the value
    // returned.
    if (copy != nullptr) result = InstanceRef(copy, kNoInstance);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // Instance_IsInstance comes first, so the object index is read only once self is known to be
    // an instance. The error concerns managed objects, and only while the rollback read-only depth
    // is above zero.
    if (Instance_IsInstance(self) && Object_IsManaged(self->m_objectIndex) && g_RollbackReadOnlyDepth > 0)
        KVError("Unable to change managed object: %s", g_RollbackReadOnlyReason);
    Command_InstanceChange(self, KVGetInt32(args, 0), KVGetBool(args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Both arguments are optional, which is why the row is registered with -1 and no count check
    // is made. A bare instance_destroy() passes target -1 and performs the event;
    // instance_destroy(id, false) passes the id and skips it.
    const int32_t target = argc >= 1 ? KVGetInt32(args, 0) : -1;
    const bool performEvent = argc >= 2 ? KVGetBool(args, 1) : true;
    Instance_Destroy(self, other, target, performEvent, false);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    Command_PositionDestroy(KVGetFloat(args, 0), KVGetFloat(args, 1));
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 4)) return;
    Command_PositionChange(KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2), KVGetBool(args, 3));
}

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Instance_DeactivateAll(self, KVGetBool(args, 0));
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The target is handed over undecoded together with self and other, so special target numbers
    // are left for Instance_DeactivateObject to resolve.
    Instance_DeactivateObject(self, other, KVGetInt32(args, 0));
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 6)) return;
    // The first four arguments are read as floats and the last two as flags. self goes along here,
    // while the activating counterpart takes no self and one flag fewer.
    Instance_DeactivateRegion(self, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2),
                              KVGetFloat(args, 3), KVGetBool(args, 4), KVGetBool(args, 5));
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Instance_ActivateAll();
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Instance_ActivateObject(self, other, KVGetInt32(args, 0));
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 5)) return;
    Instance_ActivateRegion(KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3),
                            KVGetBool(args, 4));
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Command_RoomGoto(KVGetInt32(args, 0));
}

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Command_RoomGotoPrevious();
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Command_RoomGotoNext();
}

// room_previous and room_next: -1 for a room that does not exist or has no such neighbour.
void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t room = KVGetInt32(args, 0);
    // The tests run left to right: Room_Previous is asked only about a room that exists and is not
    // the first, so it need not cope with the ends of the order. The answer is a real in both
    // cases.
    result = RValue_MakeReal(Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t room = KVGetInt32(args, 0);
    // The mirror of F_RoomPrevious, with the last room as the end that has no neighbour.
    result = RValue_MakeReal(Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Command_RoomRestart();
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Game_End is told apart whether a code was given: game_end() passes false and 0, game_end(0)
    // passes true and 0.
    const bool hasCode = argc >= 1;
    Game_End(hasCode, hasCode ? KVGetInt32(args, 0) : 0);
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Command_GameRestart();
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Game_Load(KVGetString(args, 0));
}

void F_GameSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Game_Save(KVGetString(args, 0));
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Game_SaveBuffer(KVGetInt32(args, 0));
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    Game_LoadBuffer(KVGetInt32(args, 0));
}

void F_GameChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const char* folder = KVGetString(args, 0);
    const char* parameters = KVGetString(args, 1);
    // The script gives the folder first and the parameters second; the platform call takes the
    // parameters before the folder.
    Platform_GameChange("", parameters, folder);
}

// Room transitions are gone from the engine: both rows keep old games loading.
void F_TransitionNone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The arguments are not read; the answer is -1 for both names registered on this handler.
    result = RValue_MakeReal(-1);
}

void F_Sleep(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // The number is widened to 64 bits before it is multiplied. sleep(16) passes 16000, and
    // sleep(3000000) passes 3000000000, which would overflow a 32-bit product.
    Timing_Sleep(int64_t(KVGetInt32(args, 0)) * 1000, false);
}

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments changes nothing and returns before args[0] is touched.
    if (argc < 1) return;
    Platform_SetSchedulerResolution(KVGetInt32(args, 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(Platform_GetSchedulerResolution());
}

} // namespace

// Rows are added in the order of these calls, so moving a Game_Register call moves its whole group
// relative to its neighbours. The number after the handler is the argument count; -1 marks the two
// rows whose handlers accept none at all and test argc themselves. The creation rows say 4, and
// their handlers look at argc for the optional fifth.
void Game_RegisterBuiltins()
{
    Game_RegisterMotionRows();
    Game_RegisterPathRows();
    Game_RegisterCollisionRows();
    Function_Add("instance_create_depth", F_InstanceCreateDepth, 4);
    Function_Add("instance_create_layer", F_InstanceCreateLayer, 4);
    Function_Add("instance_copy", F_InstanceCopy, 1);
    Function_Add("instance_change", F_InstanceChange, 2);
    Function_Add("instance_destroy", F_InstanceDestroy, -1);
    Game_RegisterPositionRows();
    Function_Add("position_destroy", F_PositionDestroy, 2);
    Function_Add("position_change", F_PositionChange, 4);
    Game_RegisterInstanceIdRow();
    Function_Add("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    Function_Add("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    Function_Add("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    Function_Add("instance_activate_all", F_InstanceActivateAll, 0);
    Function_Add("instance_activate_object", F_InstanceActivateObject, 1);
    Function_Add("instance_activate_region", F_InstanceActivateRegion, 5);
    Function_Add("room_goto", F_RoomGoto, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Function_Add("room_previous", F_RoomPrevious, 1);
    Function_Add("room_next", F_RoomNext, 1);
    Function_Add("room_restart", F_RoomRestart, 0);
    Function_Add("game_end", F_GameEnd, -1);
    Function_Add("game_restart", F_GameRestart, 0);
    Function_Add("game_load", F_GameLoad, 1);
    Function_Add("game_save", F_GameSave, 1);
    Function_Add("game_save_buffer", F_GameSaveBuffer, 1);
    Function_Add("game_load_buffer", F_GameLoadBuffer, 1);
    Function_Add("game_change", F_GameChange, 2);
    // Two names share one handler and differ only in their argument counts, 2 and 1.
    Function_Add("transition_define", F_TransitionNone, 2, 1);
    Function_Add("transition_exists", F_TransitionNone, 1, 1);
    Function_Add("sleep", F_Sleep, 1);
    Function_Add("scheduler_resolution_set", F_SchedulerResolutionSet, 1);
    Function_Add("scheduler_resolution_get", F_SchedulerResolutionGet, 0);
    Game_RegisterGeometryRows();
}
