// ds_queue_builtins.cpp: the ds_queue_ built-ins (main thread only, no lock).
#include "ds/ds_builtins.h"
#include "ds/ds_pool.h"
#include "ds/ds_queue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Script built-ins over CDS_Queue objects kept in a pool and named by a numeric handle. Create
// reserves an index and stores a new queue there. The other functions turn argument 0 into a queue
// through DsArg_Queue and do nothing more when it gives null, so the result stays as the caller
// left it. DsQueueBuiltins_Register ties each function to its script name and argument count.
void F_DsQueueCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t handle = DsQueue_NewIndex();
    int32_t slots;
    // The pool is fetched after the index is reserved, so the pointer is current even if reserving
    // it moved the array.
    DsQueue_GetPool(&slots)[handle] = new CDS_Queue();
    RValue_SetReal(&result, handle);
}

void F_DsQueueDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsArg_Queue(args, 0) != nullptr) DsQueue_DestroyHandle(KVGetInt32(args, 0));
}

void F_DsQueueClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = DsArg_Queue(args, 0)) q->Clear();
}

void F_DsQueueCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* target = DsArg_Queue(args, 0);
    if (target == nullptr) return;
    // A source that does not resolve leaves the target as it was.
    if (CDS_Queue* source = DsArg_Queue(args, 1)) target->Copy(source);
}

void F_DsQueueSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = DsArg_Queue(args, 0)) RValue_SetReal(&result, q->Size());
}

void F_DsQueueEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = DsArg_Queue(args, 0)) RValue_SetReal(&result, q->Empty() ? 1 : 0);
}

void F_DsQueueEnqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Queue* q = DsArg_Queue(args, 0);
    if (q == nullptr) return;
    // Values go in from left to right: with argc 4, args 1, 2 and 3 join the tail in that order.
    for (int i = 1; i < argc; ++i)
        q->Enqueue(args[i]);
}

void F_DsQueueDequeue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* q = DsArg_Queue(args, 0);
    if (q == nullptr) return;
    RValue* slot = q->Dequeue();
    if (slot == nullptr) return;
    // The value moves into the result: the slot gives up its reference without a release.
    RValue_Free(&result);
    // Until the slot is overwritten with 0, both sides hold one reference; a slot left as it was
    // would release it again at a later Clear.
    result = *slot;
    *slot = RValue_MakeReal(0);
}

void F_DsQueueHead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* q = DsArg_Queue(args, 0);
    if (q == nullptr) return;
    // Head and tail copy instead of moving, because the value stays in the queue.
    if (RValue* v = q->Head()) RValue_Copy(&result, v);
}

void F_DsQueueTail(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Queue* q = DsArg_Queue(args, 0);
    if (q == nullptr) return;
    if (RValue* v = q->Tail()) RValue_Copy(&result, v);
}

void F_DsQueueWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Queue* q = DsArg_Queue(args, 0)) DsResult_TakeText(result, q->Write());
}

void F_DsQueueRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Queue* q = DsArg_Queue(args, 0);
    if (q == nullptr) return;
    const char* text = KVGetString(args, 1);
    // Testing argc first keeps args[2] from being read when it was not passed. A text that fails
    // to parse leaves the queue unchanged and raises nothing here.
    q->Read(text, argc == 3 && KVGetInt32(args, 2) > 0);
}

} // namespace

void DsQueueBuiltins_Register()
{
    Function_Add("ds_queue_create", F_DsQueueCreate, 0);
    Function_Add("ds_queue_destroy", F_DsQueueDestroy, 1);
    Function_Add("ds_queue_clear", F_DsQueueClear, 1);
    Function_Add("ds_queue_copy", F_DsQueueCopy, 2);
    Function_Add("ds_queue_size", F_DsQueueSize, 1);
    Function_Add("ds_queue_empty", F_DsQueueEmpty, 1);
    Function_Add("ds_queue_enqueue", F_DsQueueEnqueue, -1);
    Function_Add("ds_queue_dequeue", F_DsQueueDequeue, 1);
    Function_Add("ds_queue_head", F_DsQueueHead, 1);
    Function_Add("ds_queue_tail", F_DsQueueTail, 1);
    Function_Add("ds_queue_write", F_DsQueueWrite, 1);
    Function_Add("ds_queue_read", F_DsQueueRead, 2);
}
