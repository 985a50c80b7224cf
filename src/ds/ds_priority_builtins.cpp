// ds_priority_builtins.cpp: the ds_priority_ built-ins (main thread only, no lock).
#include "ds/ds_builtins.h"
#include "ds/ds_pool.h"
#include "ds/ds_priority.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

namespace {

// Connects script calls to the CDS_Priority objects in the priority pool. Apart from creation, a
// call resolves its first argument through DsArg_Priority and stops when that gives null, leaving
// result as it came. Otherwise it forwards to the queue, or to the pool for destruction, and
// stores any outcome as a script value. The functions keep no state of their own: a handle is the
// only link between one call and the next.
void F_DsPriorityCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t handle = DsPriority_NewIndex();
    int32_t slots;
    // The array has to be fetched after DsPriority_NewIndex, since that call may reallocate it.
    DsPriority_GetPool(&slots)[handle] = new CDS_Priority();
    RValue_SetReal(&result, handle);
}

void F_DsPriorityDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Destruction empties the slot for reuse: with handles 0, 1 and 2 in use, destroying 1 makes
    // the next create return 1.
    if (DsArg_Priority(args, 0) != nullptr) DsPriority_DestroyHandle(KVGetInt32(args, 0));
}

void F_DsPriorityClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the contents go; the slot stays filled, so the handle remains usable.
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->Clear();
}

void F_DsPriorityCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* target = DsArg_Priority(args, 0);
    if (target == nullptr) return;
    // The source must resolve before Copy is called, because Copy clears its target even for a
    // null source. The same handle given twice changes nothing.
    if (CDS_Priority* source = DsArg_Priority(args, 1)) target->Copy(source);
}

void F_DsPrioritySize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = DsArg_Priority(args, 0)) RValue_SetReal(&result, p->Size());
}

void F_DsPriorityEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = DsArg_Priority(args, 0)) RValue_SetReal(&result, p->Empty() ? 1 : 0);
}

void F_DsPriorityAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Duplicates are not tested: adding a value twice makes two entries, and calls that look up by
    // value reach the first in slot order.
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->Add(args[1], args[2]);
}

void F_DsPriorityChangePriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->ChangePriority(args[1], args[2]);
}

void F_DsPriorityFindPriority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* p = DsArg_Priority(args, 0);
    if (p == nullptr) return;
    // A value that is not queued leaves result untouched, so a missing entry differs from one with
    // priority 0 only by what result held before.
    if (RValue* v = p->FindPriority(args[1])) RValue_Copy(&result, v);
}

void F_DsPriorityDeleteValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->DeleteValue(args[1]);
}

void F_DsPriorityDeleteMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // DeleteMin writes result itself and gives real 0 for an empty queue, where
    // F_DsPriorityFindMin writes nothing.
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->DeleteMin(&result);
}

void F_DsPriorityFindMin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* p = DsArg_Priority(args, 0);
    if (p == nullptr) return;
    // The value is copied out because the pointer leads into the queue's array, where a later
    // deletion or growth may replace or move the entry.
    if (RValue* v = p->FindMin()) RValue_Copy(&result, v);
}

void F_DsPriorityDeleteMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // With equal highest priorities, the entry in the lowest slot is the one removed.
    if (CDS_Priority* p = DsArg_Priority(args, 0)) p->DeleteMax(&result);
}

void F_DsPriorityFindMax(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Priority* p = DsArg_Priority(args, 0);
    if (p == nullptr) return;
    if (RValue* v = p->FindMax()) RValue_Copy(&result, v);
}

void F_DsPriorityWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Priority* p = DsArg_Priority(args, 0)) DsResult_TakeText(result, p->Write());
}

void F_DsPriorityRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Priority* p = DsArg_Priority(args, 0);
    if (p == nullptr) return;
    const char* text = KVGetString(args, 1);
    // Unlike the other kinds, the legacy flag is read as a bool.
    p->Read(text, argc == 3 && KVGetBool(args, 2));
}

} // namespace

// Binds the script names to the functions above. The last number has to agree with the arguments a
// function indexes: F_DsPriorityAdd reads args[1] and args[2] without looking at argc, hence 3.
void DsPriorityBuiltins_Register()
{
    Function_Add("ds_priority_create", F_DsPriorityCreate, 0);
    Function_Add("ds_priority_destroy", F_DsPriorityDestroy, 1);
    Function_Add("ds_priority_clear", F_DsPriorityClear, 1);
    Function_Add("ds_priority_copy", F_DsPriorityCopy, 2);
    Function_Add("ds_priority_size", F_DsPrioritySize, 1);
    Function_Add("ds_priority_empty", F_DsPriorityEmpty, 1);
    Function_Add("ds_priority_add", F_DsPriorityAdd, 3);
    Function_Add("ds_priority_change_priority", F_DsPriorityChangePriority, 3);
    Function_Add("ds_priority_find_priority", F_DsPriorityFindPriority, 2);
    Function_Add("ds_priority_delete_value", F_DsPriorityDeleteValue, 2);
    Function_Add("ds_priority_delete_min", F_DsPriorityDeleteMin, 1);
    Function_Add("ds_priority_find_min", F_DsPriorityFindMin, 1);
    Function_Add("ds_priority_delete_max", F_DsPriorityDeleteMax, 1);
    Function_Add("ds_priority_find_max", F_DsPriorityFindMax, 1);
    Function_Add("ds_priority_write", F_DsPriorityWrite, 1);
    Function_Add("ds_priority_read", F_DsPriorityRead, 2);
}
