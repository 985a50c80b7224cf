// planning_builtins.cpp: the rows of the "Game.." group for paths and motion planning:
// path_start and path_end, then the mp_ rows, registered in the group's order.
#include "room/planning_builtins.h"

#include "draw/draw_builtins.h"
#include "room/instance.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

namespace {

void F_PathStart(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    if (self == nullptr) return;
    self->StartPath(KVGetInt32(v, 0), KVGetFloat(v, 1), 1.0f, 0.0f, !KVGetBool(v, 3), KVGetInt32(v, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

} // namespace

void Game_RegisterPathRows()
{
    Function_Add("path_start", F_PathStart, 4);
    Function_Add("path_end", F_PathEnd, 0);
}
