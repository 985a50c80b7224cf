// ds_map_builtins.cpp: the ds_map_ built-ins. Each holds "DsMutex" from before its handle
// check to its return, so threads that add to maps by handle never see one half-changed.
#include "ds/ds_async_map.h"
#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The lock spans both taking the index and storing the map, so another thread that takes it
    // cannot look up the new handle while its slot is still being filled.
    DsMutexHold hold;
    // With exactly one argument the caller picks the bucket count; any other argc gives 256.
    int32_t buckets = argc == 1 ? KVGetInt32(args, 0) : 256;
    auto* map = new CDS_Map(buckets); // a count below 1 gets the default table
    int32_t handle = DsMap_NewIndex();
    // The pool pointer is fetched after DsMap_NewIndex, so it stays right even if taking an index
    // moved the slots.
    int32_t slots;
    DsMap_GetPool(&slots)[handle] = map;
    RValue_SetReal(&result, handle);
}

void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMap_Destroy(KVGetInt32(args, 0));
}

void F_DsMapClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Clear();
}

void F_DsMapCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    // The target is looked up first and a failure there returns at once, so with two bad handles
    // only the first is examined.
    CDS_Map* target = DsArg_Map(args, 0);
    if (target == nullptr) return;
    CDS_Map* source = DsArg_Map(args, 1);
    if (source == nullptr) return;
    target->Copy(source);
}

// A handle that names no map leaves result as the caller passed it in. ds_map_empty, ds_map_exists
// and the find handlers do the same, so a script does not get a 0 from here in that case.
void F_DsMapSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) RValue_SetReal(&result, map->Size());
}

void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) RValue_SetReal(&result, map->Empty() ? 1 : 0);
}

void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    // Zero is written before the lookup so that a bad handle still returns a number. A 0 therefore
    // means either no such map or that Add returned false.
    RValue_SetReal(&result, 0);
    if (CDS_Map* map = DsArg_Map(args, 0)) RValue_SetReal(&result, map->Add(args[1], args[2]) ? 1 : 0);
}

void F_DsMapSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Set(args[1], args[2]);
}

void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    // The value is copied to result before the map is looked up, so the call yields the assigned
    // value even when the handle is bad and nothing gets stored.
    RValue_Copy(&result, &args[2]);
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Set(args[1], args[2]);
}

void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    // Here result is handed to Set and nothing else in this handler writes it, so a bad handle
    // leaves it untouched, unlike F_DsMapSetPre.
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Set(args[1], args[2], &result);
}

// The add forms take only a plain real naming a live structure, and keep it as it is but
// for the mark.
void AddNested(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexHold hold;
    RValue_SetReal(&result, 0);
    CDS_Map* map = DsArg_Map(args, 0);
    if (map == nullptr) return;
    const RValue& value = args[2];
    bool isMap = mark == DS_MARK_MAP;
    int32_t handle = -1;
    // The whole kind word is compared, not RValue_Kind, so a real that already carries a mark is
    // refused as well. The conversion comes before the lookup because handle holds a usable number
    // only once DsValue_ToHandle has succeeded.
    bool named = value.kind == VALUE_REAL && DsValue_ToHandle(value, &handle) &&
                 (isMap ? DsMap_Find(handle) != nullptr : DsList_Find(handle) != nullptr);
    if (!named) {
        KVError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // The mark goes on a local copy, so the caller's argument keeps its own kind. Only the kind
    // changes: handle 3 is stored as the real 3 plus the mark.
    RValue marked = value;
    marked.kind = VALUE_REAL | mark;
    RValue_SetReal(&result, map->Add(args[1], marked) ? 1 : 0);
}

void F_DsMapAddList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, DS_MARK_LIST);
}

void F_DsMapAddMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AddNested(result, args, DS_MARK_MAP);
}

void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    RValue_SetReal(&result, 0);
    if (CDS_Map* map = DsArg_Map(args, 0)) RValue_SetReal(&result, map->Replace(args[1], args[2]) ? 1 : 0);
}

// The replace forms take any number kind and keep it, with the mark added.
void ReplaceNested(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexHold hold;
    RValue_SetReal(&result, 0);
    CDS_Map* map = DsArg_Map(args, 0);
    if (map == nullptr) return;
    // The conversion is used only for the checks. A real of 3.7 is checked as handle 3, yet the
    // entry stored below still holds 3.7.
    int32_t handle = KVGetInt32(args, 2);
    // Lists and maps are looked up separately, so map 2 may hold list 2 and the list branch needs
    // no comparison with the map's own handle. Map 2 holding map 2 is refused, and that test has
    // to come before the DsMap_Find one, which a live map's own handle would pass.
    if (mark == DS_MARK_LIST) {
        if (DsList_Find(handle) == nullptr) {
            KVError("Invalid list index for value");
            return;
        }
    } else if (handle == KVGetInt32(args, 0)) {
        KVError("Unable to use same map for replace");
        return;
    } else if (DsMap_Find(handle) == nullptr) {
        KVError("Invalid map index for value");
        return;
    }
    RValue marked = args[2];
    // The top four bits are cleared before the mark is added, so a mark among them from an earlier
    // use does not end up beside the new one. A kind of 0xF0000001 is cut to 0x00000001 first, for
    // example.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | mark;
    RValue_SetReal(&result, map->Replace(args[1], marked) ? 1 : 0);
}

void F_DsMapReplaceList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReplaceNested(result, args, DS_MARK_LIST);
}

void F_DsMapReplaceMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReplaceNested(result, args, DS_MARK_MAP);
}

void F_DsMapDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Delete(args[1]);
}

void F_DsMapExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) RValue_SetReal(&result, map->Exists(args[1]) ? 1 : 0);
}

// Stores copies of every key (or value), in iteration order, after the given array's
// elements, or into a new array made at the first store.
void ToArray(RValue& result, int argc, RValue* args, bool keys)
{
    DsMutexHold hold;
    CDS_Map* map = DsArg_Map(args, 0);
    if (map == nullptr) return;
    // Index of the next element to write. It stays 0 for a new array and otherwise starts at the
    // given array's length.
    int32_t next = 0;
    if (argc >= 2) {
        if (RValue_Kind(args[1]) != VALUE_ARRAY) {
            KVError("expected array got %s\n", RValue_KindName(args[1]));
            return;
        }
        // Result becomes the given array before the walk, so an empty map returns that array with
        // nothing added. Without an array argument, an empty map leaves result untouched instead
        // of giving an empty array.
        RValue_Copy(&result, &args[1]);
        next = result.arr != nullptr ? result.arr->m_length : 0;
    }
    for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
        // This can be true only on the first pass, since result holds an array from then on. It
        // also covers an array argument whose arr is null, where next was set to 0.
        if (RValue_Kind(result) != VALUE_ARRAY || result.arr == nullptr) {
            RValue fresh = RValue_MakeArray(new RefDynamicArrayOfRValue());
            // What result held has to be released before the assignment overwrites it.
            RValue_Free(&result);
            result = fresh;
        }
        RefDynamicArrayOfRValue* arr = result.arr;
        // The array grows by one element per store, and the element is fetched only after the
        // resize, so the address belongs to the resized storage. With 3 elements given, the first
        // key resizes to 4 and lands at index 3, the second resizes to 5 and lands at index 4.
        if (next >= arr->m_length) arr->Resize(next + 1);
        DsResult_SetPlain(*arr->Element(next++), keys ? node->pair.key : node->pair.value);
    }
}

void F_DsMapKeysToArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ToArray(result, argc, args, true);
}

void F_DsMapValuesToArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ToArray(result, argc, args, false);
}

// A missing key leaves result untouched, just as a bad handle does.
void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    CDS_Map* map = DsArg_Map(args, 0);
    if (map == nullptr) return;
    if (CDS_MapPair* pair = map->Find(args[1])) DsResult_SetPlain(result, pair->value);
}

// Quick forms (BuiltinQuick) of the busiest built-ins, under the same lock: the map named by
// a real that KVGetInt32 reads without conversion, and a question the map answers without
// hashing. Anything else, a bad handle included, goes to the handler.
CDS_Map* QuickMap(const RValue& handle)
{
    // KVGetInt32 truncates a real in the int32 range: the reals above -1 and below the slot
    // count are the ones that name a slot that way.
    const SDsSlots<CDS_Map>& pool = g_DsMapSlots;
    double d = handle.real;
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // refused too. With four slots, -0.5 and 0.9 name slot 0, 3.9 names slot 3, and 4.0 is
    // refused. The bounds also keep the cast below within int32 range.
    if (RValue_Kind(handle) != VALUE_REAL || !(d > -1.0 && d < double(pool.count))) return nullptr;
    // An empty slot comes back as null, which each caller treats like a bad handle by returning
    // false.
    return pool.slots[int32_t(d)];
}

// DsResult_SetPlain of a stored value a plain copy reads whole; false for any other.
bool QuickResult(RValue& result, const RValue& value)
{
    if (!CDS_Map::PlainValue(value)) return false;
    result.v64 = value.v64;
    // The map keeps its stored value, so the copy must not claim to own the pointer. The kind mask
    // on the next line drops the nested map or list mark, so scripts see an ordinary number.
    // Nothing is released first, so result must come in holding nothing that needs freeing.
    result.flags = value.flags & ~RVF_OWNED_PTR;
    result.kind = value.kind & KIND_MASK;
    return true;
}

bool Q_DsMapAdd(RValue& result, int argc, const RValue* args)
{
    if (argc != 3) return false;
    DsMutexQuickHold hold;
    CDS_Map* map = QuickMap(args[0]);
    bool added;
    // Returning false passes the whole call to F_DsMapAdd, which starts over. Result is therefore
    // written only after QuickAdd has accepted the work, and a refusal must leave the map
    // unchanged or the add would be done twice.
    if (map == nullptr || !map->QuickAdd(args[1], args[2], &added)) return false;
    RValue_SetReal(&result, added ? 1 : 0);
    return true;
}

bool Q_DsMapFindValue(RValue& result, int argc, const RValue* args)
{
    if (argc != 2) return false;
    DsMutexQuickHold hold;
    const CDS_Map* map = QuickMap(args[0]);
    const CDS_MapPair* pair;
    if (map == nullptr || !map->QuickFind(args[1], &pair)) return false;
    // A null pair is a finished answer: the key is absent, and result stays untouched as in
    // F_DsMapFindValue. If the value is there but QuickResult cannot copy it, false sends the call
    // to the handler, which repeats the search.
    return pair == nullptr || QuickResult(result, pair->value);
}

bool Q_DsMapExists(RValue& result, int argc, const RValue* args)
{
    if (argc != 2) return false;
    DsMutexQuickHold hold;
    const CDS_Map* map = QuickMap(args[0]);
    const CDS_MapPair* pair;
    // Two kinds of no must be kept apart: QuickFind returning false means it could not decide, so
    // the handler runs, while true with a null pair means the key is absent and the answer is 0.
    if (map == nullptr || !map->QuickFind(args[1], &pair)) return false;
    RValue_SetReal(&result, pair != nullptr ? 1 : 0);
    return true;
}

void IsMarked(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexHold hold;
    CDS_Map* map = DsArg_Map(args, 0);
    if (map == nullptr) return;
    // The answer rests on the mark bits in the stored kind alone; whether the number still names a
    // live structure is not looked at. A missing key leaves result untouched and does not give
    // false.
    if (CDS_MapPair* pair = map->Find(args[1])) result = RValue_MakeBool((pair->value.kind & mark) != 0);
}

void F_DsMapIsMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IsMarked(result, args, DS_MARK_MAP);
}

void F_DsMapIsList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IsMarked(result, args, DS_MARK_LIST);
}

// Shared ending of the four handlers that step through keys. A null pair, meaning the map had no
// key to offer, leaves result untouched, and scripts see the end of a walk that way.
void KeyResult(RValue& result, CDS_MapPair* pair)
{
    if (pair != nullptr) DsResult_SetPlain(result, pair->key);
}

bool Q_DsMapFindNext(RValue& result, int argc, const RValue* args)
{
    if (argc != 2) return false;
    DsMutexQuickHold hold;
    const CDS_Map* map = QuickMap(args[0]);
    const CDS_MapPair* next;
    if (map == nullptr || !map->QuickFindNext(args[1], &next)) return false;
    // Having no next key is a complete answer and must match what KeyResult does with null. A key
    // that QuickResult cannot copy goes to F_DsMapFindNext instead.
    return next == nullptr || QuickResult(result, next->key);
}

void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) KeyResult(result, map->FindPrevious(args[1]));
}

void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) KeyResult(result, map->FindNext(args[1]));
}

void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) KeyResult(result, map->FindFirst());
}

void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) KeyResult(result, map->FindLast());
}

void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    if (CDS_Map* map = DsArg_Map(args, 0)) DsResult_TakeText(result, map->Write());
}

void F_DsMapRead(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexHold hold;
    // The text argument is read only once the map has been found, so a bad handle means args[1] is
    // not converted at all.
    if (CDS_Map* map = DsArg_Map(args, 0)) map->Read(KVGetString(args, 1));
}

} // namespace

// The last argument of each call is the argument count. A name added with Function_AddQuick has
// two implementations that must give the same results, because either may serve a given call; a
// change to one handler's behaviour needs the same change in its quick form.
void DsMapBuiltins_Register()
{
    Function_Add("ds_map_create", F_DsMapCreate, 0);
    Function_Add("ds_map_destroy", F_DsMapDestroy, 1);
    Function_Add("ds_map_clear", F_DsMapClear, 1);
    Function_Add("ds_map_copy", F_DsMapCopy, 2);
    Function_Add("ds_map_size", F_DsMapSize, 1);
    Function_Add("ds_map_empty", F_DsMapEmpty, 1);
    Function_AddQuick("ds_map_add", F_DsMapAdd, Q_DsMapAdd, 3);
    Function_Add("ds_map_set", F_DsMapSet, 3);
    Function_Add("ds_map_set_pre", F_DsMapSetPre, 3);
    Function_Add("ds_map_set_post", F_DsMapSetPost, 3);
    Function_Add("ds_map_add_list", F_DsMapAddList, 3);
    Function_Add("ds_map_add_map", F_DsMapAddMap, 3);
    Function_Add("ds_map_replace", F_DsMapReplace, 3);
    Function_Add("ds_map_replace_list", F_DsMapReplaceList, 3);
    Function_Add("ds_map_replace_map", F_DsMapReplaceMap, 3);
    Function_Add("ds_map_delete", F_DsMapDelete, 2);
    Function_AddQuick("ds_map_exists", F_DsMapExists, Q_DsMapExists, 2);
    // These two take a varying number of arguments, hence -1; ToArray tells the forms apart by
    // argc.
    Function_Add("ds_map_keys_to_array", F_DsMapKeysToArray, -1);
    Function_Add("ds_map_values_to_array", F_DsMapValuesToArray, -1);
    Function_AddQuick("ds_map_find_value", F_DsMapFindValue, Q_DsMapFindValue, 2);
    Function_Add("ds_map_is_map", F_DsMapIsMap, 2);
    Function_Add("ds_map_is_list", F_DsMapIsList, 2);
    Function_Add("ds_map_find_previous", F_DsMapFindPrevious, 2);
    Function_AddQuick("ds_map_find_next", F_DsMapFindNext, Q_DsMapFindNext, 2);
    Function_Add("ds_map_find_first", F_DsMapFindFirst, 1);
    Function_Add("ds_map_find_last", F_DsMapFindLast, 1);
    Function_Add("ds_map_write", F_DsMapWrite, 1);
    Function_Add("ds_map_read", F_DsMapRead, 2);
    DsSecureMapBuiltins_Register();
}
