// ds_list_builtins.cpp: the ds_list_ built-ins. Only create and clear hold "DsMutex": the
// other list built-ins run on the main thread, the only one that touches lists.
#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "ds/ds_pool.h"
#include "platform/console.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Connects script calls to CDS_List: apart from create and destroy, a handler finds its list
// through DsArg_List, leaves everything alone if that gives null, and otherwise converts the
// remaining arguments and calls the list. Reads by position share ValueAt, and the two marking
// handlers share Mark, whose bits decide which structures CDS_List::Clear later destroys.
// DsListBuiltins_Register enters the handlers in the function table under their script names.
void F_DsListCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DsMutexHold hold;
    // The hold covers both taking the index and filling its slot, because in between the handle
    // has no list behind it.
    int32_t handle = DsList_NewIndex();
    int32_t slots;
    // The pool is fetched after the index is taken, so the pointer is stored in the array as it
    // stands at that point.
    DsList_GetPool(&slots)[handle] = new CDS_List();
    RValue_SetReal(&result, handle);
}

void F_DsListDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t handle = KVGetInt32(args, 0);
    int32_t slots;
    // Called just for the slot count: with 3 slots, handles 0 to 2 pass while -1 and 3 raise the
    // error.
    DsList_GetPool(&slots);
    if (handle < 0 || handle >= slots) {
        KVError("Data structure with index does not exist.");
        return;
    }
    DsList_DestroyHandle(handle); // an emptied slot does nothing
}

void F_DsListClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Taken before the lookup, so the list found stays protected until it is cleared. Clear takes
    // a hold of its own inside this one.
    DsMutexHold hold;
    if (CDS_List* list = DsArg_List(args, 0)) list->Clear();
}

void F_DsListCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* target = DsArg_List(args, 0);
    if (target == nullptr) return;
    CDS_List* source = DsArg_List(args, 1);
    if (source == nullptr) return;
    target->Copy(source);
}

void F_DsListSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A bad handle therefore reads as size 0, whereas ds_list_empty leaves its result untouched in
    // that case.
    RValue_SetReal(&result, 0);
    if (CDS_List* list = DsArg_List(args, 0)) RValue_SetReal(&result, list->Size());
}

void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) RValue_SetReal(&result, list->Empty() ? 1 : 0);
}

void F_DsListAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The function is registered with a count of -1, so the handler itself makes sure that a
    // handle and at least one value are present.
    if (argc < 2) {
        KVError("Data structure with index does not exist.");
        return;
    }
    CDS_List* list = DsArg_List(args, 0);
    if (list == nullptr) return;
    // Values are appended in argument order: a call with a list and 4, 5, 6 adds three entries.
    for (int i = 1; i < argc; ++i)
        list->Add(args[i]);
}

void F_DsListInsert(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) list->Insert(KVGetInt32(args, 1), args[2]);
}

void F_DsListReplace(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) list->Replace(KVGetInt32(args, 1), args[2]);
}

void F_DsListDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) list->Delete(KVGetInt32(args, 1));
}

void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // No match gives -1, which is distinct from the untouched result of a bad handle.
    if (CDS_List* list = DsArg_List(args, 0)) RValue_SetReal(&result, list->FindIndex(args[1]));
}

// Null covers both a bad handle and a position outside the list. The pointer aims into the list's
// own storage, so use it before anything can grow or shift that list.
RValue* ValueAt(RValue* args)
{
    CDS_List* list = DsArg_List(args, 0);
    return list != nullptr ? list->Get(KVGetInt32(args, 1)) : nullptr;
}

void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue* v = ValueAt(args)) DsResult_SetPlain(result, *v);
}

void F_DsListIsMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Tests the mark and not the value: a number that happens to equal a map's handle but was
    // never marked gives false.
    if (RValue* v = ValueAt(args)) result = RValue_MakeBool((v->kind & DS_MARK_MAP) != 0);
}

void F_DsListIsList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue* v = ValueAt(args)) result = RValue_MakeBool((v->kind & DS_MARK_LIST) != 0);
}

void Mark(RValue& result, RValue* args, uint32_t mark)
{
    // Stays -1 when there is no such entry.
    RValue_SetReal(&result, -1);
    if (RValue* v = ValueAt(args)) {
        // Bits are added, never cleared, so marking one entry first as a list and then as a map
        // leaves both marks set.
        v->kind |= mark;
        DsResult_SetPlain(result, *v);
    }
}

void F_DsListMarkAsList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Mark(result, args, DS_MARK_LIST);
}

void F_DsListMarkAsMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Mark(result, args, DS_MARK_MAP);
}

void F_DsListSort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) list->Sort(KVGetBool(args, 1));
}

void F_DsListShuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) list->Shuffle();
}

void F_DsListWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = DsArg_List(args, 0)) DsResult_TakeText(result, list->Write());
}

void F_DsListRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_List* list = DsArg_List(args, 0);
    if (list == nullptr) return;
    const char* text = KVGetString(args, 1);
    // The argc test guards args[2], which is read just when a third argument was passed.
    bool legacy = argc == 3 && KVGetInt32(args, 2) > 0;
    list->Read(text, legacy);
}

void F_DsListSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = DsArg_List(args, 0);
    if (list == nullptr) return;
    int32_t position = KVGetInt32(args, 1);
    // Caught here so that ds_list_set prints a line and carries on, while the post and pre forms
    // let CDS_List::Set raise its error.
    if (position < 0) {
        g_OutputConsole->Output("LIST %d index is negative (%d)\n", KVGetInt32(args, 0), position);
        return;
    }
    list->Set(position, args[2]);
}

void F_DsListSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result receives what the slot held before the write; for a position past the end that is
    // leftover content, real 0 in newly grown storage.
    if (CDS_List* list = DsArg_List(args, 0)) list->Set(KVGetInt32(args, 1), args[2], &result);
}

void F_DsListSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = DsArg_List(args, 0);
    if (list == nullptr) return;
    list->Set(KVGetInt32(args, 1), args[2]);
    // Returns the new value, copied from the argument and not read back from the list.
    RValue_Copy(&result, &args[2]);
}

} // namespace

void DsListBuiltins_Register()
{
    Function_Add("ds_list_create", F_DsListCreate, 0);
    Function_Add("ds_list_destroy", F_DsListDestroy, 1);
    Function_Add("ds_list_clear", F_DsListClear, 1);
    Function_Add("ds_list_copy", F_DsListCopy, 2);
    Function_Add("ds_list_size", F_DsListSize, 1);
    Function_Add("ds_list_empty", F_DsListEmpty, 1);
    // The count of -1 goes with the argc loop in F_DsListAdd, which accepts a varying number of
    // values.
    Function_Add("ds_list_add", F_DsListAdd, -1);
    Function_Add("ds_list_insert", F_DsListInsert, 3);
    Function_Add("ds_list_replace", F_DsListReplace, 3);
    Function_Add("ds_list_delete", F_DsListDelete, 2);
    Function_Add("ds_list_find_index", F_DsListFindIndex, 2);
    Function_Add("ds_list_find_value", F_DsListFindValue, 2);
    Function_Add("ds_list_is_map", F_DsListIsMap, 2);
    Function_Add("ds_list_is_list", F_DsListIsList, 2);
    Function_Add("ds_list_mark_as_list", F_DsListMarkAsList, 2);
    Function_Add("ds_list_mark_as_map", F_DsListMarkAsMap, 2);
    Function_Add("ds_list_sort", F_DsListSort, 2);
    Function_Add("ds_list_shuffle", F_DsListShuffle, 1);
    Function_Add("ds_list_write", F_DsListWrite, 1);
    Function_Add("ds_list_read", F_DsListRead, 2);
    Function_Add("ds_list_set", F_DsListSet, 3);
    Function_Add("ds_list_set_post", F_DsListSetPost, 3);
    Function_Add("ds_list_set_pre", F_DsListSetPre, 3);
}
