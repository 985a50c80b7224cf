// ds_grid_builtins.cpp: the ds_grid_ built-ins and the two pairs of cell accessors that
// release mode swaps. The fast pair skips the messages, never the bounds: a script in
// release mode that passes a bad cell or handle gets nothing done instead of a write
// outside the grid.
#include "ds/ds_builtins.h"
#include "ds/ds_grid.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "platform/console.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

namespace {

// Turns script calls into CDS_Grid calls: a handler resolves the handle in args[0], converts the
// other arguments to what the method takes, and touches no grid when the lookup gives null.
// Handlers that differ just in a mode or a method pointer funnel through ApplyCell, ApplyRegion,
// ApplyDisk, ApplyGridRegion or the Query overloads. When no grid is found the result stays as the
// caller passed it, except for width and height, which start at 0. DsGridBuiltins_Register fills
// the function table first; DS_RegisterGridAccessors then rebinds ds_grid_set and ds_grid_get.
void F_DsGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t width = KVGetInt32(args, 0);
    int32_t height = KVGetInt32(args, 1);
    // The script holds the grid as this handle number, which the other handlers read back with
    // KVGetInt32.
    RValue_SetReal(&result, DsGrid_Create(width, height));
}

void F_DsGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The lookup serves purely as a check that the handle names a grid; the destroy call works on
    // the number, not on the pointer.
    if (DsArg_Grid(args, 0) != nullptr) DsGrid_DestroyHandle(KVGetInt32(args, 0));
}

void F_DsGridCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* target = DsArg_Grid(args, 0);
    // The target is settled before the source is looked up, so with two bad handles the second
    // lookup never runs.
    if (target == nullptr) return;
    if (CDS_Grid* source = DsArg_Grid(args, 1)) target->Copy(source);
}

void F_DsGridResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0)) g->Resize(KVGetInt32(args, 1), KVGetInt32(args, 2));
}

void F_DsGridWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set ahead of the lookup, so a bad handle yields 0 instead of an untouched result.
    RValue_SetReal(&result, 0);
    if (CDS_Grid* g = DsArg_Grid(args, 0)) RValue_SetReal(&result, g->m_width);
}

void F_DsGridHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Same fallback as the width. A grid can itself record a height of 0 or less, so 0 alone does
    // not prove that the handle was bad.
    RValue_SetReal(&result, 0);
    if (CDS_Grid* g = DsArg_Grid(args, 0)) RValue_SetReal(&result, g->m_height);
}

void F_DsGridClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The fill value goes on as a script value, unconverted, so cells are not limited to numbers.
    if (CDS_Grid* g = DsArg_Grid(args, 0)) g->Clear(args[1]);
}

// The validating checks of the cell accessors; null (after the line) for a cell outside.
CDS_Grid* CheckedCell(RValue* args, const char* direction, int32_t* x, int32_t* y)
{
    CDS_Grid* g = DsArg_Grid(args, 0);
    // On this path x and y stay unset, so a caller may read them only after getting a grid back.
    if (g == nullptr) return nullptr;
    *x = KVGetInt32(args, 1);
    *y = KVGetInt32(args, 2);
    // On a 4 x 3 grid (3,2) passes and (4,2) fails. A coordinate of -1 fails too: Contains
    // compares it unsigned, as 4294967295.
    if (g->Contains(*x, *y)) return g;
    // With handle 0, size 4 x 3 and a write to (4,2), the line reads "Grid 0, index out of bounds
    // writing [4,2] - size is [4,3]". The direction word is the part that differs between callers.
    g_OutputConsole->Output("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n",
                            KVGetInt32(args, 0), direction, *x, *y, g->m_width, g->m_height);
    return nullptr;
}

void F_DsGridSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    if (CDS_Grid* g = CheckedCell(args, "writing", &x, &y)) g->SetCell(x, y, args[3]);
}

void F_DsGridSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    CDS_Grid* g = CheckedCell(args, "writing", &x, &y);
    // A rejected cell leaves the result untouched as well as the grid.
    if (g == nullptr) return;
    g->SetCell(x, y, args[3]);
    // The result is the value just written, taken from the argument; ds_grid_set_post returns what
    // the cell held before.
    RValue_Copy(&result, &args[3]);
}

void F_DsGridSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    CDS_Grid* g = CheckedCell(args, "writing", &x, &y);
    if (g == nullptr) return;
    // Has to run before SetCell, which overwrites the value being returned.
    RValue_Copy(&result, g->Cell(x, y));
    g->SetCell(x, y, args[3]);
}

void F_DsGridGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    if (CDS_Grid* g = CheckedCell(args, "reading", &x, &y)) RValue_Copy(&result, g->Cell(x, y));
}

// Release mode: no handle check and no messages; only the bounds, silently.
void F_DsGridSetFast(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = DsGrid_Find(KVGetInt32(args, 0));
    int32_t x = KVGetInt32(args, 1), y = KVGetInt32(args, 2);
    // The null test must stand first, because Contains reads the grid's members. SetCell relies on
    // both tests, as it requires a cell inside the grid.
    if (g != nullptr && g->Contains(x, y)) g->SetCell(x, y, args[3]);
}

void F_DsGridGetFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = DsGrid_Find(KVGetInt32(args, 0));
    int32_t x = KVGetInt32(args, 1), y = KVGetInt32(args, 2);
    // A miss writes nothing to the result, so the script sees whatever the caller had put there.
    if (g != nullptr && g->Contains(x, y)) RValue_Copy(&result, g->Cell(x, y));
}

// Shared by add and multiply. Bounds are left to CDS_Grid::ApplyCell, which is given the handle
// number because its message prints it.
void ApplyCell(RValue* args, int32_t mode)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        g->ApplyCell(KVGetInt32(args, 0), mode, KVGetInt32(args, 1), KVGetInt32(args, 2), args[3]);
}

void F_DsGridAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyCell(args, DS_GRID_ADD);
}

void F_DsGridMultiply(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyCell(args, DS_GRID_MULTIPLY);
}

// Corners are passed exactly as the script gave them, neither ordered nor clipped here; args[5] is
// the operand and stays an unconverted script value.
void ApplyRegion(RValue* args, int32_t mode)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        g->ApplyRegion(mode, KVGetInt32(args, 1), KVGetInt32(args, 2), KVGetInt32(args, 3),
                       KVGetInt32(args, 4), args[5]);
}

void F_DsGridSetRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyRegion(args, DS_GRID_SET);
}

void F_DsGridAddRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyRegion(args, DS_GRID_ADD);
}

void F_DsGridMultiplyRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyRegion(args, DS_GRID_MULTIPLY);
}

// Centre and radius are read as reals, so a disk may be centred between cells, for example at
// (1.5, 1.5). With three numbers instead of four, the operand moves to args[4].
void ApplyDisk(RValue* args, int32_t mode)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        g->ApplyDisk(mode, KVGetReal(args, 1), KVGetReal(args, 2), KVGetReal(args, 3), args[4]);
}

void F_DsGridSetDisk(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyDisk(args, DS_GRID_SET);
}

void F_DsGridAddDisk(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyDisk(args, DS_GRID_ADD);
}

void F_DsGridMultiplyDisk(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyDisk(args, DS_GRID_MULTIPLY);
}

// Needs two valid handles: args[0] is the grid that changes, args[1] the one read from. Nothing
// here keeps the two apart, so CDS_Grid::ApplyGridRegion can be called with a grid as its own
// source.
void ApplyGridRegion(RValue* args, int32_t mode)
{
    CDS_Grid* g = DsArg_Grid(args, 0);
    if (g == nullptr) return;
    CDS_Grid* source = DsArg_Grid(args, 1);
    if (source == nullptr) return;
    // The source rectangle comes from args 2 to 5 and the x, y position from args 6 and 7.
    g->ApplyGridRegion(mode, source, KVGetInt32(args, 2), KVGetInt32(args, 3), KVGetInt32(args, 4),
                       KVGetInt32(args, 5), KVGetInt32(args, 6), KVGetInt32(args, 7));
}

void F_DsGridSetGridRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyGridRegion(args, DS_GRID_SET);
}

void F_DsGridAddGridRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyGridRegion(args, DS_GRID_ADD);
}

void F_DsGridMultiplyGridRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ApplyGridRegion(args, DS_GRID_MULTIPLY);
}

using RegionQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue&);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue&);

// The type of the member pointer picks the overload: GetSum takes a result and four int32_t, so it
// matches RegionQuery. A new method with one of the four signatures needs just a one-line handler
// and a table entry.
void Query(RValue& result, RValue* args, RegionQuery query)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        (g->*query)(&result, KVGetInt32(args, 1), KVGetInt32(args, 2), KVGetInt32(args, 3),
                    KVGetInt32(args, 4));
}

// Chosen for methods that take three doubles; the arguments are read as reals, so fractions
// survive.
void Query(RValue& result, RValue* args, DiskQuery query)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        (g->*query)(&result, KVGetReal(args, 1), KVGetReal(args, 2), KVGetReal(args, 3));
}

// The value sought follows the four corners, in args[5], and is passed by reference without
// conversion, so a search is not tied to numbers.
void Query(RValue& result, RValue* args, RegionSearch search)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        (g->*search)(&result, KVGetInt32(args, 1), KVGetInt32(args, 2), KVGetInt32(args, 3),
                     KVGetInt32(args, 4), args[5]);
}

// A disk has one number less than a rectangle, so the value sought sits in args[4] here.
void Query(RValue& result, RValue* args, DiskSearch search)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0))
        (g->*search)(&result, KVGetReal(args, 1), KVGetReal(args, 2), KVGetReal(args, 3), args[4]);
}

void F_DsGridGetSum(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetSum);
}
void F_DsGridGetMax(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetMax);
}
void F_DsGridGetMin(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetMin);
}
void F_DsGridGetMean(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetMean);
}
// GetDiskSum takes doubles, so this call lands in the DiskQuery overload and the script passes 4
// arguments instead of 5.
void F_DsGridGetDiskSum(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetDiskSum);
}
void F_DsGridGetDiskMax(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetDiskMax);
}
void F_DsGridGetDiskMin(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetDiskMin);
}
void F_DsGridGetDiskMean(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::GetDiskMean);
}
void F_DsGridValueExists(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueExists);
}
// Existence, x and y are separate methods, so a script that wants all three makes three calls with
// the same arguments.
void F_DsGridValueX(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueX);
}
void F_DsGridValueY(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueY);
}
void F_DsGridValueDiskExists(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueDiskExists);
}
void F_DsGridValueDiskX(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueDiskX);
}
void F_DsGridValueDiskY(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Query(r, a, &CDS_Grid::ValueDiskY);
}

void F_DsGridShuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = DsArg_Grid(args, 0)) g->Shuffle();
}

void F_DsGridWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The text returned by Write is handed to the result here, so this handler keeps no pointer to
    // it and does not free it.
    if (CDS_Grid* g = DsArg_Grid(args, 0)) DsResult_TakeText(result, g->Write());
}

void F_DsGridRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_Grid* g = DsArg_Grid(args, 0);
    // Checked before the text is read, so with a bad handle args[1] is never converted.
    if (g == nullptr) return;
    const char* text = KVGetString(args, 1);
    // Legacy reading needs a third argument above 0. The argc test comes first so that args[2] is
    // not read when it is absent.
    g->Read(text, argc == 3 && KVGetInt32(args, 2) > 0);
}

void F_DsGridSort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The flag becomes a factor: true gives 1, false gives -1. Passing the bool itself would turn
    // false into 0.
    if (CDS_Grid* g = DsArg_Grid(args, 0)) g->Sort(KVGetInt32(args, 1), KVGetBool(args, 2) ? 1 : -1);
}

} // namespace

// Belongs after DsGridBuiltins_Register, which binds both names to the validating handlers; a
// later registration would put those back under the same names.
void DS_RegisterGridAccessors(bool validating)
{
    // The flag is stored together with the table change, so both always reflect the same mode
    // after this call.
    g_DsGridValidating = validating;
    // Only ds_grid_set and ds_grid_get change. ds_grid_set_pre and ds_grid_set_post stay on
    // CheckedCell and keep their messages in release mode.
    Function_Replace("ds_grid_set", validating ? F_DsGridSet : F_DsGridSetFast);
    Function_Replace("ds_grid_get", validating ? F_DsGridGet : F_DsGridGetFast);
}

void DsGridBuiltins_Register()
{
    // The last number is the script argument count, handle included where there is one; it must
    // agree with the highest args index the handler reads without testing argc.
    Function_Add("ds_grid_create", F_DsGridCreate, 2);
    Function_Add("ds_grid_destroy", F_DsGridDestroy, 1);
    Function_Add("ds_grid_copy", F_DsGridCopy, 2);
    Function_Add("ds_grid_resize", F_DsGridResize, 3);
    Function_Add("ds_grid_width", F_DsGridWidth, 1);
    Function_Add("ds_grid_height", F_DsGridHeight, 1);
    Function_Add("ds_grid_clear", F_DsGridClear, 2);
    Function_Add("ds_grid_set", F_DsGridSet, 4);
    Function_Add("ds_grid_set_pre", F_DsGridSetPre, 4);
    Function_Add("ds_grid_set_post", F_DsGridSetPost, 4);
    Function_Add("ds_grid_add", F_DsGridAdd, 4);
    Function_Add("ds_grid_multiply", F_DsGridMultiply, 4);
    // Six arguments are the handle, four corners and the operand; the disk forms below take five,
    // with centre and radius in place of the corners.
    Function_Add("ds_grid_set_region", F_DsGridSetRegion, 6);
    Function_Add("ds_grid_add_region", F_DsGridAddRegion, 6);
    Function_Add("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6);
    Function_Add("ds_grid_set_disk", F_DsGridSetDisk, 5);
    Function_Add("ds_grid_add_disk", F_DsGridAddDisk, 5);
    Function_Add("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5);
    // Eight arguments: two handles, four corners and the x, y position.
    Function_Add("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8);
    Function_Add("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8);
    Function_Add("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8);
    Function_Add("ds_grid_get", F_DsGridGet, 3);
    Function_Add("ds_grid_get_sum", F_DsGridGetSum, 5);
    Function_Add("ds_grid_get_max", F_DsGridGetMax, 5);
    Function_Add("ds_grid_get_min", F_DsGridGetMin, 5);
    Function_Add("ds_grid_get_mean", F_DsGridGetMean, 5);
    Function_Add("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4);
    Function_Add("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4);
    Function_Add("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4);
    Function_Add("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4);
    Function_Add("ds_grid_value_exists", F_DsGridValueExists, 6);
    Function_Add("ds_grid_value_x", F_DsGridValueX, 6);
    Function_Add("ds_grid_value_y", F_DsGridValueY, 6);
    Function_Add("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5);
    Function_Add("ds_grid_value_disk_x", F_DsGridValueDiskX, 5);
    Function_Add("ds_grid_value_disk_y", F_DsGridValueDiskY, 5);
    Function_Add("ds_grid_shuffle", F_DsGridShuffle, 1);
    Function_Add("ds_grid_write", F_DsGridWrite, 1);
    Function_Add("ds_grid_read", F_DsGridRead, 2);
    Function_Add("ds_grid_sort", F_DsGridSort, 3);
}
