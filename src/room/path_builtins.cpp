// path_builtins.cpp: the path built-ins of the resource group and draw_path. Each resolves
// the path by index and calls one CPath method or table routine; a missing path answers its
// default (or does nothing), and only duplicate, assign, append and delete raise errors.
#include "room/path.h"

#include "draw/draw_builtins.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

template <int N> CPath* PathArgument(const CFixedArgs<N>& a)
{
    // Argument 0 is the path index throughout; a negative index, one past the table or a hole
    // gives null.
    return Path_Find(KVGetInt32(a.Get(), 0));
}

// A getter of the path alone: its value, or `missing` without a path.
template <typename Get> void AnswerPath(RValue& result, int argc, RValue* args, double missing, Get get)
{
    CFixedArgs<1> a(argc, args);
    const CPath* path = PathArgument(a);
    // The getters return float or int, and both widen to the double that a real result takes.
    RValue_SetReal(&result, path != nullptr ? double(get(*path)) : missing);
}

// A getter of a control point (path, n), -1 without a path.
template <typename Get> void AnswerPoint(RValue& result, int argc, RValue* args, Get get)
{
    CFixedArgs<2> a(argc, args);
    const CPath* path = PathArgument(a);
    // A missing path and a missing point answer differently: with a path but a bad index, GetPoint
    // supplies x 0, y 0 and speed 1. The index argument is read only when the path exists.
    RValue_SetReal(&result, path != nullptr ? double(get(path->GetPoint(KVGetInt32(a.Get(), 1)))) : -1.0);
}

// A getter at a position along the path (path, fraction), -1 without a path.
template <typename Get> void AnswerPosition(RValue& result, int argc, RValue* args, Get get)
{
    CFixedArgs<2> a(argc, args);
    const CPath* path = PathArgument(a);
    // Each call searches afresh, with no piece remembered. Fractions outside 0 to 1 give the ends,
    // and a path without interpolated points gives x 0, y 0 and speed 100.
    RValue_SetReal(&result, path != nullptr ? double(get(path->GetPosition(KVGetFloat(a.Get(), 1)))) : -1.0);
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    RValue_SetReal(&result, PathArgument(a) != nullptr ? 1.0 : 0.0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Does not go through AnswerPath, since the answer is text: Path_GetName has its own replies
    // for a missing and for an unnamed path.
    RValue_SetString(&result, Path_GetName(KVGetInt32(a.Get(), 0)));
}

void F_PathGetLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A length is a sum of distances, so -1 cannot be mistaken for that of an empty path, which is
    // 0.
    AnswerPath(result, argc, args, -1.0, [](const CPath& p) { return p.GetLength(); });
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The stored value, so a path from a data file may answer something other than 0 or 1.
    AnswerPath(result, argc, args, -1.0, [](const CPath& p) { return p.GetKind(); });
}

void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing path answers 0 here and not -1, the same as an open path.
    AnswerPath(result, argc, args, 0.0, [](const CPath& p) { return p.GetClosed() ? 1 : 0; });
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // May exceed 8 for a loaded path, although the curve is then built with the clamped depth.
    AnswerPath(result, argc, args, -1.0, [](const CPath& p) { return p.GetPrecision(); });
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Counts control points, not interpolated ones: a closed square answers 4, though five points
    // are followed.
    AnswerPath(result, argc, args, -1.0, [](const CPath& p) { return p.GetNumber(); });
}

void F_PathGetPointX(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AnswerPoint(result, argc, args, [](const SPathPoint& p) { return p.x; });
}

void F_PathGetPointY(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AnswerPoint(result, argc, args, [](const SPathPoint& p) { return p.y; });
}

void F_PathGetPointSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AnswerPoint(result, argc, args, [](const SPathPoint& p) { return p.speed; });
}

void F_PathGetX(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The fraction is one of length, not of point count. On an open straight path (0, 0), (10, 0),
    // (10, 30) of length 40, fraction 0.5 is distance 20, which is x 10.
    AnswerPosition(result, argc, args, [](const SPathPoint& p) { return p.x; });
}

void F_PathGetY(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // In the same example y is 10, a third of the way down the second piece.
    AnswerPosition(result, argc, args, [](const SPathPoint& p) { return p.y; });
}

void F_PathGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Speed is blended between the ends of a piece like x and y: halfway from 100 to 50 it is 75.
    AnswerPosition(result, argc, args, [](const SPathPoint& p) { return p.speed; });
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // Switching kind rebuilds the curve, so the length and the position at a given fraction can
    // change.
    if (CPath* path = PathArgument(a)) path->SetKind(KVGetInt32(a.Get(), 1));
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // Closing a path adds to its length the way back to the start, so the same fraction then lies
    // elsewhere.
    if (CPath* path = PathArgument(a)) path->SetClosed(KVGetBool(a.Get(), 1));
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // A straight path keeps its shape, but its version still rises.
    if (CPath* path = PathArgument(a)) path->SetPrecision(KVGetInt32(a.Get(), 1));
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The new path starts with no points, straight, closed and with precision 4, as the members'
    // initial values say.
    RValue_SetReal(&result, Path_Add());
}

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const int32_t index = Path_Duplicate(KVGetInt32(a.Get(), 0));
    // On failure the result is left as it came in.
    if (index < 0) {
        KVError("Trying to duplicate non-existing path.");
        return;
    }
    RValue_SetReal(&result, index);
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // The destination comes first, and it may be a hole as long as its index lies in the table.
    // Assigning a path to itself raises the message in Path_Assign first.
    if (!Path_Assign(KVGetInt32(a.Get(), 0), KVGetInt32(a.Get(), 1))) KVError("Error assigning a path.");
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    CPath* destination = PathArgument(a);
    // The destination is checked before the source is read, so when both are missing this message
    // comes first.
    if (destination == nullptr) {
        KVError("Appending to non-existing path.");
        return;
    }
    const CPath* source = Path_Find(KVGetInt32(a.Get(), 1));
    if (source == nullptr) {
        KVError("Appending a non-existing path.");
        return;
    }
    // Both arguments may name one path, which then runs through its points twice.
    destination->Append(source);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const bool deleted = Path_Delete(KVGetInt32(a.Get(), 0));
    // Set before the error is raised, so the result is 0 however KVError leaves this function.
    RValue_SetReal(&result, deleted ? 1.0 : 0.0);
    if (!deleted) KVError("Trying to delete non-existing path.");
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    // The index that AddPoint returns is dropped, so a script gets no result from here.
    if (CPath* path = PathArgument(a)) path->AddPoint(KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3));
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // With three points, index 3 appends and index 4 does nothing; neither raises an error.
    if (CPath* path = PathArgument(a))
        path->InsertPoint(KVGetInt32(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4));
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // The index must name an existing point, so the count itself is refused here, and the point's
    // speed is replaced along with its position.
    if (CPath* path = PathArgument(a))
        path->ChangePoint(KVGetInt32(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4));
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // Later points move down by one, so a script removing several should go from the highest index
    // to the lowest.
    if (CPath* path = PathArgument(a)) path->DeletePoint(KVGetInt32(a.Get(), 1));
}

void F_PathClearPoints(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // The path keeps its index, name and settings and still exists; only its points and length go.
    if (CPath* path = PathArgument(a)) path->Free();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Each point takes its speed with it, so the speeds are met in reverse order as well.
    if (CPath* path = PathArgument(a)) path->Reverse();
}

void F_PathMirror(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // Swaps left and right about the centre of the control points' bounding box: x from 0 to 10
    // keeps that range, with 2 becoming 8.
    if (CPath* path = PathArgument(a)) path->Mirror();
}

void F_PathFlip(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // The same for top and bottom.
    if (CPath* path = PathArgument(a)) path->Flip();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    // Degrees, counterclockwise on screen, added to the present direction: two calls with 45 turn
    // the path by 90.
    if (CPath* path = PathArgument(a)) path->Rotate(KVGetFloat(a.Get(), 1));
}

void F_PathRescale(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    // A factor of 1 leaves its axis alone and 0 flattens it onto the centre; the factors apply to
    // the path as it now stands.
    if (CPath* path = PathArgument(a)) path->Rescale(KVGetFloat(a.Get(), 1), KVGetFloat(a.Get(), 2));
}

void F_PathShift(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    // Relative to where the path is now, so repeated calls add up.
    if (CPath* path = PathArgument(a)) path->Shift(KVGetFloat(a.Get(), 1), KVGetFloat(a.Get(), 2));
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    const CPath* path = PathArgument(a);
    if (path == nullptr) return;
    // For an absolute drawing arguments 1 and 2 are not even read. Otherwise a path starting at
    // (100, 50) and drawn at (10, 20) is moved by (-90, -30).
    if (KVGetBool(v, 3))
        path->Draw(0.0f, 0.0f, true);
    else
        path->Draw(KVGetFloat(v, 1), KVGetFloat(v, 2), false);
}

} // namespace

void Path_RegisterBuiltins()
{
    // The last number equals the CFixedArgs size its function uses, directly or through an Answer
    // helper, and is 0 for path_add, which reads no arguments. Change the two together.
    Function_Add("path_exists", F_PathExists, 1);
    Function_Add("path_get_name", F_PathGetName, 1);
    Function_Add("path_get_length", F_PathGetLength, 1);
    Function_Add("path_get_kind", F_PathGetKind, 1);
    Function_Add("path_get_closed", F_PathGetClosed, 1);
    Function_Add("path_get_precision", F_PathGetPrecision, 1);
    Function_Add("path_get_number", F_PathGetNumber, 1);
    Function_Add("path_get_point_x", F_PathGetPointX, 2);
    Function_Add("path_get_point_y", F_PathGetPointY, 2);
    Function_Add("path_get_point_speed", F_PathGetPointSpeed, 2);
    Function_Add("path_get_x", F_PathGetX, 2);
    Function_Add("path_get_y", F_PathGetY, 2);
    Function_Add("path_get_speed", F_PathGetSpeed, 2);
    Function_Add("path_set_kind", F_PathSetKind, 2);
    Function_Add("path_set_closed", F_PathSetClosed, 2);
    Function_Add("path_set_precision", F_PathSetPrecision, 2);
    Function_Add("path_add", F_PathAdd, 0);
    Function_Add("path_duplicate", F_PathDuplicate, 1);
    Function_Add("path_assign", F_PathAssign, 2);
    Function_Add("path_append", F_PathAppend, 2);
    Function_Add("path_delete", F_PathDelete, 1);
    Function_Add("path_add_point", F_PathAddPoint, 4);
    Function_Add("path_insert_point", F_PathInsertPoint, 5);
    Function_Add("path_change_point", F_PathChangePoint, 5);
    Function_Add("path_delete_point", F_PathDeletePoint, 2);
    Function_Add("path_clear_points", F_PathClearPoints, 1);
    Function_Add("path_reverse", F_PathReverse, 1);
    Function_Add("path_mirror", F_PathMirror, 1);
    Function_Add("path_flip", F_PathFlip, 1);
    Function_Add("path_rotate", F_PathRotate, 2);
    Function_Add("path_rescale", F_PathRescale, 3);
    Function_Add("path_shift", F_PathShift, 3);
    Function_Add("draw_path", F_DrawPath, 4);
}
