// timeline_builtins.cpp: the timeline built-ins of the resource group. Each resolves the
// timeline by index and calls one CTimeLine method or table routine; a missing timeline
// answers its default (or nothing happens), and only timeline_delete raises an error.
#include "sequence/timeline.h"

#include "draw/draw_builtins.h"
#include "platform/console.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Exposes the timeline table to scripts by name. Registration ties each script name to a handler;
// most handlers read the index from argument 0, fetch the timeline and forward to one of its
// methods, while naming, adding and deleting go straight to the table. Handlers hold a timeline
// pointer only for the length of the call and keep no state of their own.
template <int N> CTimeLine* TimelineArgument(const CFixedArgs<N>& a)
{
    return TimeLine_Get(KVGetInt32(a.Get(), 0));
}

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    RValue_SetReal(&result, TimelineArgument(a) != nullptr ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Asks the table directly, since the name belongs to the slot and not to the timeline. A
    // missing timeline yields the text "<undefined>".
    RValue_SetString(&result, TimeLine_GetName(KVGetInt32(a.Get(), 0)));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, TimeLine_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const bool deleted = TimeLine_Delete(KVGetInt32(a.Get(), 0));
    // The result is written before the error is raised, so it is set whatever the error does to
    // the flow.
    RValue_SetReal(&result, deleted ? 1.0 : 0.0);
    if (!deleted) KVError("Trying to delete non-existing timeline.");
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Removes the moments only; the timeline stays in its slot, still exists and reports size 0.
    if (CTimeLine* timeline = TimelineArgument(a)) timeline->Clear();
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // The size does not shrink: the last moment stays behind without an action.
    if (CTimeLine* timeline = TimelineArgument(a)) timeline->ClearMoment(KVGetInt32(a.Get(), 1));
}

// The script is a method (its script id) or an id; it is stored as given, unchecked.
void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    RValue* v = a.Get();
    CTimeLine* timeline = TimelineArgument(a);
    if (timeline == nullptr) return;
    const int32_t step = KVGetInt32(v, 1);
    // The order of the tests matters: the value must be an object, and not null, before its object
    // kind may be read.
    const bool method = RValue_Kind(v[2]) == VALUE_OBJECT && v[2].obj != nullptr &&
                        v[2].obj->m_objectKind == OBJECT_KIND_METHOD;
    const int32_t script = method ? Method_GetScriptIndex(v[2].obj) : KVGetInt32(v, 2);
    // AddMomentScript ignores a step that is already taken, so an existing moment has to go
    // through SetMomentScript. Calling this twice for step 30 therefore leaves one moment, running
    // the second script.
    if (timeline->FindMoment(step) < 0)
        timeline->AddMomentScript(step, script);
    else
        timeline->SetMomentScript(step, script);
}

void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Only prints the notice; the arguments are not read and no timeline changes.
    g_DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const CTimeLine* timeline = TimelineArgument(a);
    // -1 means no such timeline, which keeps it apart from 0 for one without moments.
    RValue_SetReal(&result, timeline != nullptr ? timeline->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const CTimeLine* timeline = TimelineArgument(a);
    // Steps ascend, so the last moment has the greatest. Without moments the position is -1, for
    // which GetMomentTime answers 0, the same as for a single moment at step 0; a missing timeline
    // gives -1.
    RValue_SetReal(&result,
                   timeline != nullptr ? timeline->GetMomentTime(timeline->GetMomentCount() - 1) : -1);
}

} // namespace

void TimeLine_RegisterBuiltins()
{
    // The number beside each name matches the CFixedArgs size in its handler, where there is one;
    // change both together, or the handler and its registration disagree about the arguments.
    Function_Add("timeline_exists", F_TimelineExists, 1);
    Function_Add("timeline_get_name", F_TimelineGetName, 1);
    Function_Add("timeline_add", F_TimelineAdd, 0);
    Function_Add("timeline_delete", F_TimelineDelete, 1);
    Function_Add("timeline_clear", F_TimelineClear, 1);
    Function_Add("timeline_moment_clear", F_TimelineMomentClear, 2);
    Function_Add("timeline_moment_add_script", F_TimelineMomentAddScript, 3);
    Function_Add("timeline_moment_add", F_TimelineMomentAdd, 3);
    Function_Add("timeline_size", F_TimelineSize, 1);
    Function_Add("timeline_max_moment", F_TimelineMaxMoment, 1);
}
