// time_source_builtins.cpp: see time_source_builtins.h. Each handler reads its arguments
// and calls one service of time_source.h; the services report bad ids and wrong kinds
// themselves, configuration errors are raised by the configuration.
#include "runtime/time_source_builtins.h"

#include <limits>

#include "runtime/time_source.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The optional part of a create or reconfigure call: (arguments, repetitions, expiry).
struct SOptionalConfig
{
    // Null stands for an omitted arguments array. When set, this points into the caller's argument
    // list, so it holds only for the duration of the call.
    const RValue* arguments = nullptr;
    int64_t repetitions = 1;
    int32_t expiry = 1;
};

// False after raising the count error (errors suppressed: nothing is done).
bool ReadConfig(const char* name, int argc, RValue* args, SOptionalConfig* config)
{
    // The lower bound also covers the handlers, which read args[0] to args[3] after this check
    // without testing the count again.
    if (argc < 4 || argc > 7) {
        KVError("%s: 4-7 arguments are required", name);
        return false;
    }
    // The tests build on each other, so an option can be given only with the ones before it. With
    // six arguments the array and the repetitions are taken, while expiry keeps its default of 1.
    if (argc >= 5) config->arguments = &args[4];
    if (argc >= 6) config->repetitions = KVGetInt64(args, 5);
    if (argc >= 7) config->expiry = KVGetInt32(args, 6);
    return true;
}

// Getters: -1 means "no answer" and becomes undefined.
void SetGetterResult(RValue& result, double value)
{
    // The exact comparison works because -1 has an exact double form, also when the service
    // returned an integer. A getter whose real answer is -1 would come out as undefined too.
    if (value == -1.0)
        result = RValue_MakeUndefined();
    else
        result = RValue_MakeReal(value);
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the count check, so a call that fails there still returns -1 as its id.
    result = RValue_MakeReal(-1.0);
    SOptionalConfig config;
    if (!ReadConfig("time_source_create", argc, args, &config)) return;
    const int32_t parent = KVGetInt32(args, 0);
    const double period = KVGetReal(args, 1);
    const int32_t units = KVGetInt32(args, 2);
    // The fourth argument is handed over as a raw value, with no conversion here, so it is up to
    // the service to interpret it.
    result = RValue_MakeReal(
        TimeSource_Create(parent, period, units, args[3], config.arguments, config.repetitions, config.expiry));
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    // The count is tested first because args[1] exists only when a second argument was passed. A
    // call with (5) or (5, false) destroys source 5 alone; (5, true) takes the tree path.
    if (argc > 1 && KVGetBool(args, 1))
        TimeSource_DestroyTree(id);
    else
        TimeSource_Destroy(id);
}

void F_TimeSourceStart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The result parameter is unnamed because the control handlers from start to reset return
    // nothing; the result stays as the caller prepared it.
    TimeSource_Start(KVGetInt32(args, 0));
}

void F_TimeSourceStop(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    TimeSource_Stop(KVGetInt32(args, 0));
}

void F_TimeSourcePause(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    TimeSource_Pause(KVGetInt32(args, 0));
}

void F_TimeSourceResume(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    TimeSource_Resume(KVGetInt32(args, 0));
}

void F_TimeSourceReset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    TimeSource_Reset(KVGetInt32(args, 0));
}

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SOptionalConfig config;
    // The layout is that of create, with the source's id in the parent's place. Omitted options
    // are not looked up from the source: a four-argument call passes a null array, 1 repetition
    // and expiry 1.
    if (!ReadConfig("time_source_reconfigure", argc, args, &config)) return;
    const int32_t id = KVGetInt32(args, 0);
    const double period = KVGetReal(args, 1);
    const int32_t units = KVGetInt32(args, 2);
    TimeSource_Reconfigure(id, period, units, args[3], config.arguments, config.repetitions, config.expiry);
}

void F_TimeSourceGetPeriod(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SetGetterResult(result, TimeSource_GetPeriod(KVGetInt32(args, 0)));
}

void F_TimeSourceGetRepsCompleted(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The count goes through double because SetGetterResult and script numbers use it; integers
    // are exact there up to 2^53.
    SetGetterResult(result, double(TimeSource_GetRepsCompleted(KVGetInt32(args, 0))));
}

void F_TimeSourceGetRepsRemaining(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SetGetterResult(result, double(TimeSource_GetRepsRemaining(KVGetInt32(args, 0))));
}

void F_TimeSourceGetUnits(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SetGetterResult(result, double(TimeSource_GetUnits(KVGetInt32(args, 0))));
}

void F_TimeSourceGetTimeRemaining(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SetGetterResult(result, TimeSource_GetTimeRemaining(KVGetInt32(args, 0)));
}

void F_TimeSourceGetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SetGetterResult(result, double(TimeSource_GetState(KVGetInt32(args, 0))));
}

void F_TimeSourceGetParent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // A parent of -1 reaches the script as undefined, not as a number.
    SetGetterResult(result, double(TimeSource_GetParent(KVGetInt32(args, 0))));
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const auto* children = TimeSource_GetChildren(KVGetInt32(args, 0));
    // Null leaves the result untouched, whereas a source with an empty child list goes on and
    // returns an array of length 0.
    if (children == nullptr) return;
    RefDynamicArrayOfRValue* array = Array_Create();
    // The length is set once up front, so the loop can write each element by index without growing
    // the array.
    array->Resize(int32_t(children->size()));
    // Scripts get the children's ids, which they can pass back to the other handlers, and not
    // references to the sources themselves.
    for (size_t i = 0; i < children->size(); ++i)
        *array->Element(int32_t(i)) = RValue_MakeReal((*children)[i]->m_id);
    // The result must take its reference before the creating one is dropped below; in the opposite
    // order the count could reach zero and free the array first.
    result = RValue_MakeArray(array);
    array->DecRef(); // the result holds it now
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The bool is returned directly, so an unknown id gives false here and not the undefined of
    // the getters.
    result = RValue_MakeBool(TimeSource_Exists(KVGetInt32(args, 0)));
}

// Both conversions are 60 / x; zero and below give positive infinity.
void SixtyOver(RValue& result, RValue* args)
{
    const double x = KVGetReal(args, 0);
    // An input of 120 gives 0.5 and 0.5 gives 120. The test is written as x > 0.0, so NaN fails it
    // as well and also yields infinity.
    result = RValue_MakeReal(x > 0.0 ? 60.0 / x : std::numeric_limits<double>::infinity());
}

void F_TimeSecondsToBpm(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SixtyOver(result, args);
}

void F_TimeBpmToSeconds(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The same helper serves both directions because 60 / x is its own inverse.
    SixtyOver(result, args);
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // As in create, -1 is what the script sees when the argument count is refused.
    result = RValue_MakeReal(-1.0);
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const double period = KVGetReal(args, 0);
    const int32_t units = KVGetInt32(args, 1);
    // The fourth argument is optional and read only when present; three arguments mean a call that
    // does not repeat.
    const bool repeat = argc > 3 && KVGetBool(args, 3);
    result = RValue_MakeReal(CallLater_Create(period, units, args[2], repeat));
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The number expected here is the one call_later returned, from CallLater_Create.
    CallLater_Cancel(KVGetInt32(args, 0));
}

} // namespace

void Time_RegisterBuiltins()
{
    // The last value is the argument count. The handlers registered with -1 take a varying number
    // and check argc themselves; those with 1 also test for exactly one. Change a handler's count
    // check and its entry here together.
    Function_Add("time_source_create", F_TimeSourceCreate, -1);
    Function_Add("time_source_destroy", F_TimeSourceDestroy, -1);
    Function_Add("time_source_start", F_TimeSourceStart, 1);
    Function_Add("time_source_stop", F_TimeSourceStop, 1);
    Function_Add("time_source_pause", F_TimeSourcePause, 1);
    Function_Add("time_source_resume", F_TimeSourceResume, 1);
    Function_Add("time_source_reset", F_TimeSourceReset, 1);
    Function_Add("time_source_reconfigure", F_TimeSourceReconfigure, -1);
    Function_Add("time_source_get_period", F_TimeSourceGetPeriod, 1);
    Function_Add("time_source_get_reps_completed", F_TimeSourceGetRepsCompleted, 1);
    Function_Add("time_source_get_reps_remaining", F_TimeSourceGetRepsRemaining, 1);
    Function_Add("time_source_get_units", F_TimeSourceGetUnits, 1);
    Function_Add("time_source_get_time_remaining", F_TimeSourceGetTimeRemaining, 1);
    Function_Add("time_source_get_state", F_TimeSourceGetState, 1);
    Function_Add("time_source_get_parent", F_TimeSourceGetParent, 1);
    Function_Add("time_source_get_children", F_TimeSourceGetChildren, 1);
    Function_Add("time_source_exists", F_TimeSourceExists, 1);
    Function_Add("time_seconds_to_bpm", F_TimeSecondsToBpm, 1);
    Function_Add("time_bpm_to_seconds", F_TimeBpmToSeconds, 1);
    Function_Add("call_later", F_CallLater, -1);
    Function_Add("call_cancel", F_CallCancel, 1);
}
