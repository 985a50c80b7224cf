// planning_builtins.cpp: the rows of the "Game.." group for paths and motion planning:
// path_start and path_end, then the mp_ rows, registered in the group's order. The planners
// move self, which must be an instance; the path forms first check the path they write.
#include "room/planning_builtins.h"

#include "draw/draw_builtins.h"
#include "ds/ds_grid.h"
#include "ds/ds_pool.h"
#include "room/instance.h"
#include "room/motion_planning.h"
#include "room/mp_grid.h"
#include "room/path.h"
#include "room/with_iterator.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The script order is path, speed, end action, absolute, but StartPath takes the last two the
// other way round and wants the flag inverted. A call with (p, 4, 1, true) becomes StartPath(p,
// 4.0f, 1.0f, 0.0f, false, 1).
void F_PathStart(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Arguments are read from the CFixedArgs array and not from args, so its size must exceed the
    // highest index used below, here 3.
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    if (self == nullptr) return;
    self->StartPath(KVGetInt32(v, 0), KVGetFloat(v, 1), 1.0f, 0.0f, !KVGetBool(v, 3), KVGetInt32(v, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // Ending a path is a StartPath with index -1, the same number path_index gives for an instance
    // without path state.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// Answers reach the script as the real numbers 1.0 and 0.0, not as a boolean kind of value.
RValue Truth(bool value)
{
    return RValue_MakeReal(value ? 1.0 : 0.0);
}

// Self as an instance, or null after raising the table's instance-context error.
CInstance* Planner(CInstance* self)
{
    // The type test follows the check so that callers get null, and skip the planner, even when
    // the check returns after raising its error.
    Function_CheckInstanceContext(self);
    return Instance_IsInstance(self) ? self : nullptr;
}

// The path a path planner writes, or null after raising the missing-path error.
CPath* PlannedPath(int32_t index)
{
    // The existence test comes first, so Path_Find is asked only about an index known to be there.
    if (Path_Exists(index)) return Path_Find(index);
    KVError("Trying to assign to a non-existing path.");
    return nullptr;
}

using StepPlanner = bool (*)(CInstance*, float, float, float, int32_t, bool);

// The step forms: (x, y, step size, check all), or with an object in place of the flag.
void PlanStep(StepPlanner planner, RValue& result, CInstance* self, int argc, RValue* args, bool byObject)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    // The arguments are converted before Planner looks at self, so trouble in reading them shows
    // up ahead of the instance-context error.
    const float x = KVGetFloat(v, 0), y = KVGetFloat(v, 1), stepSize = KVGetFloat(v, 2);
    const int32_t target = byObject ? KVGetInt32(v, 3) : -3;
    // The order of the test matters: in the object form argument 3 is an object index and must not
    // be read as a flag. With (x, y, 4, obj) the target is obj and checkAll is true; with (x, y,
    // 4, false) the target is -3 and checkAll is false.
    const bool checkAll = byObject || KVGetBool(v, 3);
    // When Planner gives null, the result stays as the caller set it.
    if (CInstance* mover = Planner(self)) result = Truth(planner(mover, x, y, stepSize, target, checkAll));
}

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(MPLinear_Step, result, self, argc, args, false);
}

void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(MPLinear_Step, result, self, argc, args, true);
}

void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(MPPotential_Step, result, self, argc, args, false);
}

void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(MPPotential_Step, result, self, argc, args, true);
}

// The linear path forms: (path, x goal, y goal, step size, check all or object).
void PlanLinearPath(RValue& result, CInstance* self, int argc, RValue* args, bool byObject)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // The path is resolved before self is examined, so a call with both a missing path and a bad
    // self reports the path and stops there.
    CPath* path = PlannedPath(KVGetInt32(v, 0));
    if (path == nullptr) return;
    const float x = KVGetFloat(v, 1), y = KVGetFloat(v, 2), stepSize = KVGetFloat(v, 3);
    const int32_t target = byObject ? KVGetInt32(v, 4) : -3;
    // Same short circuit as in PlanStep, one index later because the path takes argument 0.
    const bool checkAll = byObject || KVGetBool(v, 4);
    if (CInstance* mover = Planner(self))
        result = Truth(MPLinear_Path(mover, path, x, y, stepSize, target, checkAll));
}

void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanLinearPath(result, self, argc, args, false);
}

void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanLinearPath(result, self, argc, args, true);
}

// No instance is passed on, so the settings are not tied to the instance that runs the call.
void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    MPPotential_SetSettings(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetBool(v, 3));
}

// The potential path forms: (path, x goal, y goal, step size, factor, check all or object).
void PlanPotentialPath(RValue& result, CInstance* self, int argc, RValue* args, bool byObject)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    CPath* path = PlannedPath(KVGetInt32(v, 0));
    if (path == nullptr) return;
    // The factor at index 4 exists in this form alone and pushes the flag or object to index 5.
    const float x = KVGetFloat(v, 1), y = KVGetFloat(v, 2), stepSize = KVGetFloat(v, 3), factor = KVGetFloat(v, 4);
    const int32_t target = byObject ? KVGetInt32(v, 5) : -3;
    const bool checkAll = byObject || KVGetBool(v, 5);
    if (CInstance* mover = Planner(self))
        result = Truth(MPPotential_Path(mover, path, x, y, stepSize, factor, target, checkAll));
}

void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanPotentialPath(result, self, argc, args, false);
}

void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanPotentialPath(result, self, argc, args, true);
}

// The grid the first argument names, or null.
template <int N> CGrid* GridArgument(const CFixedArgs<N>& a)
{
    // Works for any argument count, since the grid index sits at position 0 in the rows that use
    // it.
    return MPGrid_Find(KVGetInt32(a.Get(), 0));
}

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    // The number returned here is what scripts hand back as argument 0 of the other grid rows.
    RValue_SetReal(&result, MPGrid_Create(KVGetInt32(v, 0), KVGetInt32(v, 1), KVGetInt32(v, 2),
                                          KVGetInt32(v, 3), KVGetInt32(v, 4), KVGetInt32(v, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    MPGrid_Destroy(KVGetInt32(a.Get(), 0));
}

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // An unknown grid is passed over in silence, unlike an unknown path, which raises an error.
    if (CGrid* grid = GridArgument(a)) grid->Fill(0);
}

// Shared by the clear and add rows, which differ just in the value written: 0 for clear, -1 for
// add.
void SetCell(int argc, RValue* args, int8_t value)
{
    CFixedArgs<3> a(argc, args);
    if (CGrid* grid = GridArgument(a)) grid->Set(KVGetInt32(a.Get(), 1), KVGetInt32(a.Get(), 2), value);
}

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SetCell(argc, args, 0);
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SetCell(argc, args, -1);
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    const CGrid* grid = GridArgument(a);
    // A missing grid reads as -1, the value mp_grid_add_cell stores, so a script sees it as an
    // added cell.
    RValue_SetReal(&result, grid != nullptr ? grid->Get(KVGetInt32(a.Get(), 1), KVGetInt32(a.Get(), 2)) : -1);
}

// Arguments 1 to 4 are handed on in script order, with no sorting of corners or clipping here; the
// value follows the same 0 and -1 convention as SetCell.
void SetRectangle(int argc, RValue* args, int8_t value)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    if (CGrid* grid = GridArgument(a))
        grid->SetRectangle(KVGetInt32(v, 1), KVGetInt32(v, 2), KVGetInt32(v, 3), KVGetInt32(v, 4), value);
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRectangle(argc, args, 0);
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRectangle(argc, args, -1);
}

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    RValue* v = a.Get();
    CGrid* grid = MPGrid_Find(KVGetInt32(v, 0));
    if (grid == nullptr) return;
    const bool precise = KVGetBool(v, 2);
    WithIterator it;
    // The target is resolved like that of a `with` statement, which is why both self and other are
    // needed.
    WithIterator::Begin(&it, KVGetInt32(v, 1), self, other, false);
    for (CInstance* instance = WithIterator::Current(&it); instance != nullptr;
         WithIterator::Next(&it), instance = WithIterator::Current(&it)) {
        // The iteration can yield instances that are no longer live; they must not mark cells.
        if ((instance->m_instanceFlags & INSTF_NOT_LIVE) == 0) grid->AddInstance(instance, precise);
    }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    // The path is argument 1 here, not 0 as in the planner rows, because the grid comes first. A
    // missing path raises an error and leaves the result alone, while a missing grid just answers
    // 0.
    CPath* path = PlannedPath(KVGetInt32(v, 1));
    if (path == nullptr) return;
    CGrid* grid = GridArgument(a);
    // The null test must stay on the left, as it keeps FindPath from being called without a grid.
    const bool found = grid != nullptr && grid->FindPath(path, KVGetInt32(v, 2), KVGetInt32(v, 3),
                                                         KVGetInt32(v, 4), KVGetInt32(v, 5), KVGetBool(v, 6));
    result = Truth(found);
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    if (const CGrid* grid = GridArgument(a)) grid->Draw();
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    const CGrid* grid = GridArgument(a);
    CDS_Grid* target = DsGrid_Find(KVGetInt32(a.Get(), 1));
    // Both lookups are done before the test, and one message covers either failure.
    if (grid == nullptr || target == nullptr) {
        KVError("Invalid source or destination grid");
        return;
    }
    // Sizes must match exactly: a grid of 20 by 15 cells needs a target of width 20 and height 15.
    // Checking before the loop leaves the target untouched on a mismatch.
    if (target->m_width != grid->HCells() || target->m_height != grid->VCells()) {
        KVError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    // The horizontal cell index becomes the target's first coordinate. Values are copied as reals,
    // so cleared cells arrive as 0 and added cells as -1.
    for (int32_t h = 0; h < grid->HCells(); ++h)
        for (int32_t v = 0; v < grid->VCells(); ++v)
            target->SetCell(h, v, RValue_MakeReal(grid->Get(h, v)));
}

} // namespace

// A change to a row's argument count has to be made twice, here and in the CFixedArgs size of its
// function; mp_grid_path, for instance, has 7 in both places.
void Game_RegisterPathRows()
{
    Function_Add("path_start", F_PathStart, 4);
    Function_Add("path_end", F_PathEnd, 0);
    Function_Add("mp_linear_step", F_MpLinearStep, 4);
    Function_Add("mp_linear_path", F_MpLinearPath, 5, 1);
    Function_Add("mp_linear_step_object", F_MpLinearStepObject, 4);
    Function_Add("mp_linear_path_object", F_MpLinearPathObject, 5, 1);
    Function_Add("mp_potential_settings", F_MpPotentialSettings, 4);
    Function_Add("mp_potential_step", F_MpPotentialStep, 4);
    Function_Add("mp_potential_path", F_MpPotentialPath, 6, 1);
    Function_Add("mp_potential_step_object", F_MpPotentialStepObject, 4);
    Function_Add("mp_potential_path_object", F_MpPotentialPathObject, 6, 1);
    Function_Add("mp_grid_create", F_MpGridCreate, 6, 1);
    Function_Add("mp_grid_destroy", F_MpGridDestroy, 1, 1);
    Function_Add("mp_grid_clear_all", F_MpGridClearAll, 1, 1);
    Function_Add("mp_grid_clear_cell", F_MpGridClearCell, 3, 1);
    Function_Add("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5, 1);
    Function_Add("mp_grid_add_cell", F_MpGridAddCell, 3, 1);
    Function_Add("mp_grid_get_cell", F_MpGridGetCell, 3, 1);
    Function_Add("mp_grid_add_rectangle", F_MpGridAddRectangle, 5, 1);
    Function_Add("mp_grid_add_instances", F_MpGridAddInstances, 3, 1);
    Function_Add("mp_grid_path", F_MpGridPath, 7, 1);
    Function_Add("mp_grid_draw", F_MpGridDraw, 1, 1);
    Function_Add("mp_grid_to_ds_grid", F_MpGridToDsGrid, 1, 1);
}
