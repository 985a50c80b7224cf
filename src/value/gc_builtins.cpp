// gc_builtins.cpp: the script face of the collector's settings and statistics.
#include "value/gc_builtins.h"

#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

namespace {

// gc_collect asks for generations 0..3; generation 4 is collected only at game end.
constexpr int32_t kRequestedGeneration = 3;

// Builds a script array of reals from count integers and adds it to obj under name. The array is
// sized first, so each Element(i) exists before it is written. The local value is released after
// the add, so nothing below that point may use array.
void AddRealArray(KVObjectBase* obj, const char* name, const int32_t* values, int32_t count)
{
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(count);
    for (int32_t i = 0; i < count; ++i)
        *array->Element(i) = RValue_MakeReal(double(values[i]));
    RValue value = RValue_MakeArray(array);
    obj->AddRValue(name, &value, RVF_DEFAULT);
    RValue_Free(&value);
}

} // namespace

void F_GcCollect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Frees nothing itself: the request waits for the collector's next step, so statistics read
    // straight afterwards still describe the earlier collection.
    GC_RequestCollection(kRequestedGeneration);
}

void F_GcEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    GC_SetEnabled(KVGetBool(args, 0));
}

void F_GcIsEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(GC_IsEnabled() ? 1.0 : 0.0);
}

void F_GcTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    GC_SetTargetFrameTime(KVGetInt64(args, 0));
}

void F_GcGetTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Returned as a 64-bit integer, the same type gc_target_frame_time reads its argument as.
    result = RValue_MakeInt64(GC_GetTargetFrameTime());
}

void F_GcGetStats(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SGCStats stats;
    GC_GetStats(&stats);
    // The struct is created directly in result, so the members below are added to an object the
    // return value already holds.
    Struct_Create(&result);
    KVObjectBase* obj = result.obj;
    obj->AddReal("objects_touched", stats.objectsTouched, RVF_DEFAULT);
    obj->AddReal("objects_collected", stats.objectsCollected, RVF_DEFAULT);
    // The times are 64-bit microsecond counts; a double holds them exactly up to 2^53.
    obj->AddReal("traversal_time", double(stats.traversalTime), RVF_DEFAULT);
    obj->AddReal("collection_time", double(stats.collectionTime), RVF_DEFAULT);
    obj->AddReal("gc_frame", stats.frame, RVF_DEFAULT);
    obj->AddReal("generation_collected", stats.generationCollected, RVF_DEFAULT);
    obj->AddReal("num_generations", kGCGenerationCount, RVF_DEFAULT);
    // Index i is generation i, youngest first, and the length equals num_generations.
    AddRealArray(obj, "num_objects_in_generation", stats.objectsInGeneration, kGCGenerationCount);
}

void GC_RegisterBuiltins()
{
    Function_Add("gc_collect", F_GcCollect, 0);
    Function_Add("gc_enable", F_GcEnable, 1);
    Function_Add("gc_is_enabled", F_GcIsEnabled, 0);
    Function_Add("gc_target_frame_time", F_GcTargetFrameTime, 1);
    Function_Add("gc_get_target_frame_time", F_GcGetTargetFrameTime, 1);
    Function_Add("gc_get_stats", F_GcGetStats, 0);
}
