// object_resource_builtins.cpp: see object_resource_builtins.h. A missing object answers -1
// or 0 and setters do nothing; only object_set_parent and object_delete raise errors of
// their own.
#include "runtime/object_resource_builtins.h"

#include "platform/console.h"
#include "runtime/event_lists.h"
#include "runtime/object_resource.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Gives null both for a call without arguments and for an index with no object. The argument count
// is tested first, so args[0] is read only when it was passed.
CObjectResource* ObjectArgument(int argc, RValue* args)
{
    return argc >= 1 ? Object_Get(KVGetInt32(args, 0)) : nullptr;
}

// One body serves the sprite, mask and parent getters, the field being a template argument. The
// fallback -1 is also what these fields hold when unset, so a caller can't tell a missing object
// from an object without a sprite.
template <int32_t CObjectResource::*Field>
void F_ObjectGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObjectResource* object = ObjectArgument(argc, args);
    result = RValue_MakeReal(object != nullptr ? object->*Field : -1);
}

// Fits only fields that stand alone. The parent index is not set through here, because the parent
// pointer, the parent's child map and the inherited events have to change with it;
// F_ObjectSetParent does that.
template <int32_t CObjectResource::*Field>
void F_ObjectSetIndex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CObjectResource* object = ObjectArgument(argc, args); object != nullptr && argc >= 2)
        object->*Field = KVGetInt32(args, 1);
}

// Answers 1 or 0, not the masked bit: with OBJRF_PERSISTENT (0x4) set the result is 1, not 4.
template <uint32_t Flag> void F_ObjectGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObjectResource* object = ObjectArgument(argc, args);
    result = RValue_MakeReal(object != nullptr && (object->m_flags & Flag) != 0 ? 1 : 0);
}

// Changes one bit and leaves the others alone: flags of 0x12 (visible, tree allowed) become 0x13
// when solid is switched on, and 0x10 when visible is switched off instead.
template <uint32_t Flag> void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CObjectResource* object = ObjectArgument(argc, args);
    if (object == nullptr || argc < 2) return;
    if (KVGetBool(args, 1))
        object->m_flags |= Flag;
    else
        object->m_flags &= ~Flag;
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(ObjectArgument(argc, args) != nullptr ? 1 : 0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = argc >= 1 ? Object_GetName(KVGetInt32(args, 0)) : "<undefined>";
    // A null name means the object exists but has no name, which gives an empty string;
    // "<undefined>" is kept for a missing object.
    RValue_SetString(&result, name != nullptr ? name : "");
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObjectResource* object = ObjectArgument(argc, args);
    result = RValue_MakeReal(object != nullptr && object->m_physicsEnabled ? 1 : 0);
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObjectResource* object = ObjectArgument(argc, args);
    result = RValue_MakeReal(
        object != nullptr && argc >= 2 && Object_IsAncestor(object, KVGetInt32(args, 1)) ? 1 : 0);
}

void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    const int32_t index = KVGetInt32(args, 0);
    const int32_t parentIndex = KVGetInt32(args, 1);
    CObjectResource* object = Object_Get(index);
    // Naming the object as its own parent is ignored without an error; the cycle check below would
    // not catch it, since an object does not count as its own ancestor.
    if (object == nullptr || index == parentIndex) return;
    // Stays null for a negative parent index, which detaches the object.
    CObjectResource* parent = nullptr;
    // KVError comes back while errors are suppressed: the object then stays as it was.
    if (parentIndex >= 0) {
        parent = Object_Get(parentIndex);
        if (parent == nullptr) return KVError("Setting a non-existing parent.");
        // The walk starts at the new parent: if the object is already above it, the link would
        // close a loop. With object 1 the parent of object 2, setting 2 as the parent of 1 finds 1
        // among the ancestors of 2 and stops.
        if (Object_IsAncestor(parent, index)) return KVError("Creating a cycle in the parent relation.");
    }
    // Must come before InheritEvents, which only fills gaps: entries left from the old parent
    // would otherwise hide the new parent's events.
    object->RemoveInheritedEvents();
    // The pointer is tested rather than m_parentIndex, since deleting a parent clears the link but
    // leaves the index in the child.
    if (object->m_pParent != nullptr) object->m_pParent->m_children.Remove(index);
    object->m_parentIndex = parent != nullptr ? parentIndex : -1;
    object->m_pParent = parent;
    if (parent != nullptr) parent->m_children.Insert(index, object);
    // Follows the parent links, so it can run only once the new link is in place.
    object->InheritEvents();
    Object_BuildEventLists();
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(Object_Add());
}

// Instances of the object, and code of its events that is running now, keep working on
// the kept record; only the lookups by index stop finding it.
void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = argc >= 1 ? KVGetInt32(args, 0) : -1;
    // KVError can return, so leaving here is what keeps Object_Delete from running on an index
    // without an object; the result is then left untouched.
    if (!Object_Exists(index)) return KVError("Trying to delete non-existing object.");
    Object_Delete(index);
    // Deleting also takes inherited events away from the children, so the per-event lists are
    // rebuilt after it.
    Object_BuildEventLists();
    result = RValue_MakeReal(1);
}

// The event's clear step keeps the event: only the per-event lists are rebuilt.
void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObjectResource* object = ObjectArgument(argc, args);
    // Asks for an own event, so naming one that is merely inherited does nothing.
    if (object != nullptr && argc >= 3 &&
        object->GetOwnEvent(KVGetInt32(args, 1), KVGetInt32(args, 2)) != nullptr)
        Object_BuildEventLists();
}

void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole->Output("object_event_add :: deprecated function\n");
}

} // namespace

// The last number is the argument count of the script function. The handlers that read arguments
// still check argc themselves.
void ObjectResource_RegisterBuiltins()
{
    Function_Add("object_exists", F_ObjectExists, 1);
    Function_Add("object_get_name", F_ObjectGetName, 1);
    Function_Add("object_get_sprite", F_ObjectGetIndex<&CObjectResource::m_spriteIndex>, 1);
    Function_Add("object_get_mask", F_ObjectGetIndex<&CObjectResource::m_maskIndex>, 1);
    Function_Add("object_get_parent", F_ObjectGetIndex<&CObjectResource::m_parentIndex>, 1);
    Function_Add("object_get_solid", F_ObjectGetFlag<OBJRF_SOLID>, 1);
    Function_Add("object_get_visible", F_ObjectGetFlag<OBJRF_VISIBLE>, 1);
    Function_Add("object_get_persistent", F_ObjectGetFlag<OBJRF_PERSISTENT>, 1);
    Function_Add("object_get_physics", F_ObjectGetPhysics, 1);
    Function_Add("object_is_ancestor", F_ObjectIsAncestor, 2);
    Function_Add("object_set_sprite", F_ObjectSetIndex<&CObjectResource::m_spriteIndex>, 2);
    Function_Add("object_set_mask", F_ObjectSetIndex<&CObjectResource::m_maskIndex>, 2);
    Function_Add("object_set_solid", F_ObjectSetFlag<OBJRF_SOLID>, 2);
    Function_Add("object_set_visible", F_ObjectSetFlag<OBJRF_VISIBLE>, 2);
    Function_Add("object_set_persistent", F_ObjectSetFlag<OBJRF_PERSISTENT>, 2);
    Function_Add("object_set_parent", F_ObjectSetParent, 2);
    Function_Add("object_add", F_ObjectAdd, 0);
    Function_Add("object_delete", F_ObjectDelete, 1);
    Function_Add("object_event_clear", F_ObjectEventClear, 3);
    Function_Add("object_event_add", F_ObjectEventAdd, 4);
}
