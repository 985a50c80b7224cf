// ds_builtins.cpp: the cross-kind built-ins (ds_set_precision, ds_exists), the handle check
// and result rules shared by every ds_ handler, and the registration order.
#include "ds/ds_builtins.h"

#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "platform/memory_manager.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Holds what the ds_ handlers have in common: turning a handle argument into a structure,
// returning text, and registering the families. A DsArg_ function reads the handle, looks it up in
// the pool of its kind and passes the result through Checked, which raises the shared error for a
// null. DS_RegisterBuiltins has to run on the thread that will execute the built-ins.
template <typename T> T* Checked(T* structure)
{
    if (structure == nullptr) DsArg_NoStructure();
    return structure;
}

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_SetPrecision(KVGetReal(args, 0));
}

// The script passes the handle first and the kind second, while DS_Exists takes them the other way
// round. The answer is a real 1 or 0.
void F_DsExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t handle = KVGetInt32(args, 0);
    int32_t kind = KVGetInt32(args, 1);
    RValue_SetReal(&result, DS_Exists(kind, handle) ? 1.0 : 0.0);
}

} // namespace

void DsArg_NoStructure()
{
    KVError("Data structure with index does not exist.");
}

// If the error call returns, the null comes back to the handler, which must test for it before
// using the list. The same holds for the other kinds below.
CDS_List* DsArg_List(RValue* args, int32_t index)
{
    return Checked(DsList_Find(KVGetInt32(args, index)));
}
CDS_Grid* DsArg_Grid(RValue* args, int32_t index)
{
    return Checked(DsGrid_Find(KVGetInt32(args, index)));
}
CDS_Stack* DsArg_Stack(RValue* args, int32_t index)
{
    return Checked(DsStack_Find(KVGetInt32(args, index)));
}
CDS_Queue* DsArg_Queue(RValue* args, int32_t index)
{
    return Checked(DsQueue_Find(KVGetInt32(args, index)));
}
CDS_Priority* DsArg_Priority(RValue* args, int32_t index)
{
    return Checked(DsPriority_Find(KVGetInt32(args, index)));
}

// Takes ownership of text, so the caller must not use or free it afterwards. The string is set
// before the block is freed because it is read from that block; a null text gives an empty string.
void DsResult_TakeText(RValue& result, char* text)
{
    RValue_SetString(&result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

void DS_RegisterBuiltins()
{
    // The thread that registers the built-ins runs them: it takes "DsMutex" the quick way.
    DsMutex_SetGameThread();
    Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Function_Add("ds_exists", F_DsExists, 2);
    DsStackBuiltins_Register();
    DsQueueBuiltins_Register();
    DsListBuiltins_Register();
    DsMapBuiltins_Register();
    DsPriorityBuiltins_Register();
    DsGridBuiltins_Register();
}
