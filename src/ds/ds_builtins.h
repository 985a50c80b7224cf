// ds_builtins.h: registration of each family of ds_ built-ins and the argument and result rules every ds_
// handler shares.
#pragma once

#include <cstdint>

#include "ds/ds_pool.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"

class CDS_Map;
class CDS_List;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

// The registration of each family, in the registration order of DS_RegisterBuiltins.
void DsStackBuiltins_Register();
void DsQueueBuiltins_Register();
void DsListBuiltins_Register();
void DsMapBuiltins_Register();
void DsSecureMapBuiltins_Register();
void DsPriorityBuiltins_Register();
void DsGridBuiltins_Register();

// The handle check: reads args[index] with KVGetInt32 and returns the structure, or raises
// "Data structure with index does not exist." (null when the error returns). The map's is
// inline: every ds_map built-in runs it.
void DsArg_NoStructure();
inline CDS_Map* DsArg_Map(RValue* args, int32_t index)
{
    CDS_Map* map = DsMap_Find(KVGetInt32(args, index));
    if (map == nullptr) [[unlikely]]
        DsArg_NoStructure();
    return map;
}
CDS_List* DsArg_List(RValue* args, int32_t index);
CDS_Grid* DsArg_Grid(RValue* args, int32_t index);
CDS_Stack* DsArg_Stack(RValue* args, int32_t index);
CDS_Queue* DsArg_Queue(RValue* args, int32_t index);
CDS_Priority* DsArg_Priority(RValue* args, int32_t index);

// result = a copy of value with the nesting marks (the top byte of its kind) cleared.
inline void DsResult_SetPlain(RValue& result, const RValue& value)
{
    RValue_Copy(&result, &value);
    result.kind = value.kind & KIND_MASK;
}
// result = the string of a memory-manager text block, which is freed.
void DsResult_TakeText(RValue& result, char* text);
