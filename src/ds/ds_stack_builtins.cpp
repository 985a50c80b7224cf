// ds_stack_builtins.cpp: the ds_stack_ built-ins (main thread only, no lock).
#include "ds/ds_builtins.h"
#include "ds/ds_pool.h"
#include "ds/ds_stack.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Script built-ins over CDS_Stack objects, which live in a pool and are named by a numeric handle.
// Create fills a newly reserved index; the others look the stack up through DsArg_Stack and stop
// when it gives null, leaving the result alone. Values pass between script arguments and stack
// slots by copy. DsStackBuiltins_Register makes the functions known under their script names.
void F_DsStackCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t handle = DsStack_NewIndex();
    int32_t slots;
    // Asking for the pool only now gives a pointer that is valid even if taking the index moved
    // the array.
    DsStack_GetPool(&slots)[handle] = new CDS_Stack();
    RValue_SetReal(&result, handle);
}

void F_DsStackDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsArg_Stack(args, 0) != nullptr) DsStack_DestroyHandle(KVGetInt32(args, 0));
}

void F_DsStackClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = DsArg_Stack(args, 0)) s->Clear();
}

void F_DsStackCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Stack* target = DsArg_Stack(args, 0);
    if (target == nullptr) return;
    // The target keeps its values when the source does not resolve.
    if (CDS_Stack* source = DsArg_Stack(args, 1)) target->Copy(source);
}

void F_DsStackSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = DsArg_Stack(args, 0)) RValue_SetReal(&result, s->Size());
}

void F_DsStackEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = DsArg_Stack(args, 0)) RValue_SetReal(&result, s->Empty() ? 1 : 0);
}

void F_DsStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A push needs a handle and at least one value, and this test runs before args[0] is read. The
    // return is needed because KVError can come back when errors are suppressed.
    if (argc < 2) {
        KVError("Data structure with index does not exist.");
        return;
    }
    CDS_Stack* s = DsArg_Stack(args, 0);
    if (s == nullptr) return;
    // The last argument ends on top: pushing a, b and c makes c the first to be popped.
    for (int i = 1; i < argc; ++i)
        s->Push(args[i]);
}

void F_DsStackPop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Stack* s = DsArg_Stack(args, 0);
    if (s == nullptr) return;
    // Copied, not moved: the slot above the count keeps its own reference, which a later Push or
    // Clear releases. An empty stack leaves the result untouched.
    if (RValue* v = s->Pop()) RValue_Copy(&result, v);
}

void F_DsStackTop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Stack* s = DsArg_Stack(args, 0);
    if (s == nullptr) return;
    if (RValue* v = s->Top()) RValue_Copy(&result, v);
}

void F_DsStackWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Stack* s = DsArg_Stack(args, 0)) DsResult_TakeText(result, s->Write());
}

void F_DsStackRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Stack* s = DsArg_Stack(args, 0);
    if (s == nullptr) return;
    const char* text = KVGetString(args, 1);
    // The legacy flag is looked at only when exactly three arguments came in, so args[2] is not
    // read otherwise.
    s->Read(text, argc == 3 && KVGetInt32(args, 2) > 0);
}

} // namespace

void DsStackBuiltins_Register()
{
    Function_Add("ds_stack_create", F_DsStackCreate, 0);
    Function_Add("ds_stack_destroy", F_DsStackDestroy, 1);
    Function_Add("ds_stack_clear", F_DsStackClear, 1);
    Function_Add("ds_stack_copy", F_DsStackCopy, 2);
    Function_Add("ds_stack_size", F_DsStackSize, 1);
    Function_Add("ds_stack_empty", F_DsStackEmpty, 1);
    Function_Add("ds_stack_push", F_DsStackPush, -1);
    Function_Add("ds_stack_pop", F_DsStackPop, 1);
    Function_Add("ds_stack_top", F_DsStackTop, 1);
    Function_Add("ds_stack_write", F_DsStackWrite, 1);
    Function_Add("ds_stack_read", F_DsStackRead, 2);
}
