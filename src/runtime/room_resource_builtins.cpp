// room_resource_builtins.cpp: see room_resource_builtins.h. A missing room or a view index
// outside 0..7 is nothing to do; only room_assign raises an error of its own.
#include "runtime/room_resource_builtins.h"

#include "draw/camera.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Finds the room whose index is argument 0. A call with no arguments and an index without a room
// both come out as null, so a handler tests one pointer for both cases.
CRoom* RoomArgument(int argc, RValue* args)
{
    return argc >= 1 ? Room_Find(KVGetInt32(args, 0)) : nullptr;
}

// The view record the second argument names in the room of the first; null when either is
// missing.
SRoomViewRecord* ViewArgument(int argc, RValue* args)
{
    // The room is looked up first and the view number is read only when a second argument was
    // passed, so a short call never reads past its arguments.
    CRoom* room = RoomArgument(argc, args);
    if (room == nullptr || argc < 2) return nullptr;
    const int32_t view = KVGetInt32(args, 1);
    // The unsigned casts fold both range checks into one: a view of -1 becomes 4294967295, which
    // is not below kRoomViewCount, so negative numbers give null just as too large ones do.
    return uint32_t(view) < uint32_t(kRoomViewCount) ? &room->m_views[view] : nullptr;
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(RoomArgument(argc, args) != nullptr ? 1 : 0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The name is looked up by number and not through RoomArgument. The "<undefined>" here covers
    // only a call without arguments; for an index without a room the text is whatever Room_GetName
    // answers.
    RValue_SetString(&result, argc >= 1 ? Room_GetName(KVGetInt32(args, 0)) : "<undefined>");
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // RoomArgument vouches only for argument 0, so the count is tested again before argument 1 is
    // read. The setters leave the result value as the caller prepared it.
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 2)
        room->m_width = KVGetInt32(args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 2)
        room->m_height = KVGetInt32(args, 1);
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 2) {
        const char* text = KVGetString(args, 1);
        // A null text pointer is replaced before the assignment, so m_caption is never assigned
        // from null.
        room->m_caption = text != nullptr ? text : "";
    }
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 2)
        room->m_persistent = KVGetBool(args, 1);
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 3) {
        // The cast keeps the 32 bits as they are, so a number read as -1 is stored as 0xFFFFFFFF.
        room->m_colour = uint32_t(KVGetInt32(args, 1));
        room->m_showColour = KVGetBool(args, 2);
    }
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CRoom* room = RoomArgument(argc, args); room != nullptr && argc >= 2)
        room->m_viewsEnabled = KVGetBool(args, 1);
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SRoomViewRecord* view = ViewArgument(argc, args);
    // The count is tested before the first write, so a call with fewer than seven arguments
    // changes nothing rather than part of the record.
    if (view == nullptr || argc < 7) return;
    view->visible = KVGetBool(args, 2);
    view->portX = KVGetInt32(args, 3);
    view->portY = KVGetInt32(args, 4);
    view->portWidth = KVGetInt32(args, 5);
    view->portHeight = KVGetInt32(args, 6);
}

// Answers a five-element array: visible, x, y, width, height. A missing room or view gives five
// zeros instead of an error or a shorter array, so a script can index the result without checking
// its length.
void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SRoomViewRecord* view = ViewArgument(argc, args);
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(5);
    const double values[5] = {view != nullptr && view->visible ? 1.0 : 0.0,
                              view != nullptr ? view->portX : 0.0, view != nullptr ? view->portY : 0.0,
                              view != nullptr ? view->portWidth : 0.0,
                              view != nullptr ? view->portHeight : 0.0};
    for (int32_t i = 0; i < 5; ++i)
        *array->Element(i) = RValue_MakeReal(values[i]);
    // The new array is handed over to the result; the handler keeps no hold on it and frees
    // nothing.
    result = RValue_MakeArray(array);
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SRoomViewRecord* view = ViewArgument(argc, args);
    // A missing view answers -1, the same number that F_RoomDuplicate takes to mean a view without
    // a camera, so a script cannot tell the two apart.
    result = RValue_MakeReal(view != nullptr ? view->cameraId : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (SRoomViewRecord* view = ViewArgument(argc, args); view != nullptr && argc >= 3)
        view->cameraId = KVGetInt32(args, 2);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(Room_Add());
}

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments gives -1, as if no copy had been made; the lookup below then
    // decides whether there are views to walk.
    const int32_t copy = argc >= 1 ? Room_Duplicate(KVGetInt32(args, 0)) : -1;
    // The copy's cameras are the asset's own again, not ones made for a running room.
    if (CRoom* room = Room_Find(copy)) {
        // Views without a camera (-1) are skipped before the lookup, and an id the camera manager
        // does not know is skipped after it.
        for (const SRoomViewRecord& view : room->m_views)
            if (CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr)
                camera->SetClone(false);
    }
    result = RValue_MakeReal(copy);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested first, so a short call never reaches Room_Assign and raises the same
    // error as an assignment that fails.
    if (argc < 2 || !Room_Assign(KVGetInt32(args, 0), KVGetInt32(args, 1)))
        KVError("Error assigning a room.");
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The room is looked up only when all four arguments are there, so a short call takes the same
    // way out as a missing room.
    CRoom* room = argc >= 4 ? RoomArgument(argc, args) : nullptr;
    if (room == nullptr) {
        result = RValue_MakeRef(-1, kInstanceRefTag);
        // This must follow RValue_MakeRef: that assignment replaces the whole value and would undo
        // the write if it came second.
        result.v64 = -1; // no instance: every bit set
        return;
    }
    const int32_t id =
        room->AddInstanceDefinition(KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetInt32(args, 3));
    result = RValue_MakeRef(id, kInstanceRefTag);
}

// The stored instance list has no clear step: the room keeps its instance records.
void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

} // namespace

// The last number of each row is the argument count its handler tests for, where it tests one; the
// handlers do not rely on the table to reject short calls.
void RoomResource_RegisterBuiltins(bool majorVersion2)
{
    Function_Add("room_exists", F_RoomExists, 1);
    Function_Add("room_get_name", F_RoomGetName, 1);
    Function_Add("room_set_width", F_RoomSetWidth, 2);
    Function_Add("room_set_height", F_RoomSetHeight, 2);
    Function_Add("room_set_caption", F_RoomSetCaption, 2);
    Function_Add("room_set_persistent", F_RoomSetPersistent, 2);
    // Both spellings share one handler, so a change to it reaches both.
    Function_Add("room_set_background_colour", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background_color", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_view_enabled", F_RoomSetViewEnabled, 2);
    if (majorVersion2) {
        Function_Add("room_set_viewport", F_RoomSetViewport, 7);
        Function_Add("room_get_viewport", F_RoomGetViewport, 2);
        Function_Add("room_get_camera", F_RoomGetCamera, 2);
        Function_Add("room_set_camera", F_RoomSetCamera, 3);
    }
    Function_Add("room_add", F_RoomAdd, 0);
    Function_Add("room_duplicate", F_RoomDuplicate, 1);
    Function_Add("room_assign", F_RoomAssign, 2);
    Function_Add("room_instance_add", F_RoomInstanceAdd, 4);
    Function_Add("room_instance_clear", F_RoomInstanceClear, 1);
}
