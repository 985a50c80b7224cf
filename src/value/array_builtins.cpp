// array_builtins.cpp: see array_builtins.h. The built-ins work on the array record itself;
// while they write they make the array's own owner current, so a write never copies it.
// Grown storage reads as reals 0. The sort keeps its order (comparator, self, other) per
// call, so a sort started inside a comparator leaves the outer sort intact.
#include "value/array_builtins.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ds/ds_value.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/held_value.h"
#include "value/math_builtins.h"
#include "value/method_call.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Makes the array's own copy-on-write owner current for the writes of one scope.
class SOwnerScope
{
  public:
    // Keeps the previous owner, so scopes nest and each return path puts it back. The array must
    // not be null.
    explicit SOwnerScope(const RefDynamicArrayOfRValue* array) : m_saved(g_CurrentArrayOwner)
    {
        g_CurrentArrayOwner = array->m_owner;
    }
    ~SOwnerScope() { g_CurrentArrayOwner = m_saved; }
    SOwnerScope(const SOwnerScope&) = delete;
    SOwnerScope& operator=(const SOwnerScope&) = delete;

  private:
    int64_t m_saved;
};

// The first argument, followed when it is a reference the virtual machine made to a value.
RValue* Target(RValue* args)
{
    // Follows one reference only. A reference with a null pointer stays as it is and then fails
    // the callers' array test. Needs at least one argument.
    RValue* v = &args[0];
    if (RValue_Kind(*v) == VALUE_PTR && v->ptr != nullptr) v = static_cast<RValue*>(v->ptr);
    return v;
}

bool IsArray(const RValue& v)
{
    // Also true for an array value whose `arr` is null, so callers test that pointer separately.
    return RValue_Kind(v) == VALUE_ARRAY;
}

// Grows to `length` elements; the new ones are reals 0.
bool GrowTo(RefDynamicArrayOfRValue* array, int64_t length)
{
    // The length is 64-bit so that callers can pass index + 1 without overflow: index 2147483647
    // asks for 2147483648 and is refused here.
    if (length > INT32_MAX) {
        MemoryManager::ReportFailure(uint64_t(length) * sizeof(RValue)); // more than an array can index
        return false;
    }
    // Read before Resize, because only the elements from the old length onwards may be set to 0;
    // the earlier ones hold live values.
    int32_t old = array->m_length;
    array->Resize(int32_t(length));
    for (int32_t i = old; i < array->m_length; ++i)
        *array->Element(i) = RValue_MakeReal(0.0);
    return true;
}

// KVError may return, so a caller has to stop on false itself.
bool CheckWritable(const RefDynamicArrayOfRValue* array)
{
    if ((array->m_arrayFlags & ARRAYF_IMMUTABLE) == 0) return true;
    KVError("Unable to write to immutable array");
    return false;
}

// Tests the same flag as CheckWritable with a message of its own, for operations that change the
// length or the order.
bool CheckResizable(const RefDynamicArrayOfRValue* array)
{
    if ((array->m_arrayFlags & ARRAYF_IMMUTABLE) == 0) return true;
    KVError("Unable to resize an immutable array");
    return false;
}

// Writes a copy of value at index, growing the array; false for a negative index (the
// caller raises its own out-of-range message) or when the write raised and returned.
bool StoreElement(RefDynamicArrayOfRValue* array, int64_t index, const RValue& value)
{
    // A negative index gives false without a message, while an immutable array has already been
    // reported; callers tell the two apart by testing the index again.
    if (index < 0 || !CheckWritable(array)) return false;
    // Writing at 5 in an array of length 2 makes it 6 long, with 2 to 4 reading as 0. `value` must
    // not lie in the array's own storage, which growing may move; F_ArrayCopy passes a held copy
    // for that reason.
    if (index >= array->m_length && !GrowTo(array, index + 1)) return false;
    CGCOwnerScope barrier(array);
    RValue_Copy(array->Element(int32_t(index)), &value);
    return true;
}

// The element at index prepared for writing: the array grows to hold it and an element that
// is not an array becomes a new empty one (owned like the outer array). Null after raising.
RValue* FetchRowForWriting(RefDynamicArrayOfRValue* array, int32_t index, const char* rangeFormat)
{
    if (index < 0) {
        KVError(rangeFormat, index, array->m_length);
        return nullptr;
    }
    // An immutable array is refused before it grows. The pointer returned below lies in the
    // array's storage, so it is good only until the array is next resized.
    if (index >= array->m_length && !(CheckWritable(array) && GrowTo(array, int64_t(index) + 1)))
        return nullptr;
    RValue* row = array->Element(index);
    // Whatever else the element held is released and lost: a row that was the real 5 becomes an
    // empty array. An existing row is returned as it is, even from an immutable outer array.
    if (!IsArray(*row) || row->arr == nullptr) {
        if (!CheckWritable(array)) return nullptr;
        // Must be open before the row is made, because a new array claims the owner that is
        // current at that moment.
        SOwnerScope owner(array);
        CGCOwnerScope barrier(array);
        RValue_Free(row);
        *row = RValue_MakeArray(new RefDynamicArrayOfRValue());
    }
    return row;
}

// Decides what a setter returns: Plain nothing, Pre the value just written, Post the value that
// was there before.
enum class ESetMode
{
    Plain,
    Pre,
    Post
};

// The messages of one setter. `range` is a format taking the index and the length; the other two
// are printed as plain text and may be null for the post form, which does not read them.
struct SSet1DText
{
    const char* count;
    const char* notArray;
    const char* range;
};

// The body shared by the three one-dimensional setters. Plain and Pre may grow the array; Post
// needs the element to exist, as it returns the old value.
void Set1D(RValue& result, int argc, RValue* args, ESetMode mode, const SSet1DText& text)
{
    RValue* v = argc >= 1 ? Target(args) : nullptr;
    if (mode == ESetMode::Post) {
        // The count is tested first, which keeps a null `v` (no arguments at all) from being
        // followed. The post form reports each bad argument as a range error with length 0.
        if (argc < 3 || !IsArray(*v) || v->arr == nullptr) {
            KVError(text.range, argc >= 2 ? KVGetInt32(args, 1) : 0, 0);
            return;
        }
    } else {
        // The type is tested before the count, so a single argument that is no array is reported
        // as such and not as a wrong count.
        if (v != nullptr && !IsArray(*v)) {
            KVError("%s", text.notArray);
            return;
        }
        if (argc != 3 || v == nullptr || v->arr == nullptr) {
            KVError("%s", text.count);
            return;
        }
    }
    int32_t index = KVGetInt32(args, 1);
    RefDynamicArrayOfRValue* array = v->arr;
    SOwnerScope owner(array);
    if (mode == ESetMode::Post) {
        // An index equal to the length is an error here, where the other two modes would append.
        if (!array->InRange(index)) {
            KVError(text.range, index, array->m_length);
            return;
        }
        // Has to come before the store, which replaces the element.
        RValue_Copy(&result, array->Element(index));
    }
    if (!StoreElement(array, index, args[2])) {
        // StoreElement reports an immutable array itself but says nothing of a negative index, so
        // only that case is raised here.
        if (index < 0) KVError(text.range, index, array->m_length);
        return;
    }
    if (mode == ESetMode::Pre) RValue_Copy(&result, &args[2]);
}

// The same roles as in SSet1DText, but `range` serves both the row and the column, each with the
// length of the array it indexes.
struct SSet2DText
{
    const char* count;
    const char* notArray;
    const char* range;
};

// Fetches or makes the row, then stores into it as into a one-dimensional array. Plain-setting row
// 2, column 3 of an empty array gives 3 rows: 0 and 1 are reals 0, and row 2 is an array of 4
// cells whose first three are 0.
void Set2D(RValue& result, int argc, RValue* args, ESetMode mode, const SSet2DText& text)
{
    RValue* v = argc >= 1 ? Target(args) : nullptr;
    if (mode == ESetMode::Plain) {
        // The plain form checks the count first, and a missing array does nothing.
        if (argc != 4) {
            KVError("%s", text.count);
            return;
        }
        if (!IsArray(*v)) {
            KVError("%s", text.notArray);
            return;
        }
        if (v->arr == nullptr) return;
    } else {
        // Pre and Post test the type before the count, the reverse of the plain form, so the same
        // bad call can give a different message.
        if (v != nullptr && !IsArray(*v)) {
            KVError("%s", text.notArray);
            return;
        }
        if (argc != 4 || v == nullptr || v->arr == nullptr) {
            KVError("%s", text.count);
            return;
        }
    }
    int32_t rowIndex = KVGetInt32(args, 1);
    int32_t column = KVGetInt32(args, 2);
    RefDynamicArrayOfRValue* array = v->arr;
    SOwnerScope owner(array);
    RValue* row = FetchRowForWriting(array, rowIndex, text.range);
    // The fetch has already raised its error.
    if (row == nullptr) return;
    RefDynamicArrayOfRValue* cells = row->arr;
    if (mode == ESetMode::Post) {
        // A row the fetch has just made is empty, so the post form then reports the column against
        // length 0.
        if (!cells->InRange(column)) {
            KVError(text.range, column, cells->m_length);
            return;
        }
        RValue_Copy(&result, cells->Element(column));
    }
    // The row's own immutable flag decides this write; the outer array's flag matters only when a
    // row has to be made or added.
    if (!StoreElement(cells, column, args[3])) {
        if (column < 0) KVError(text.range, column, cells->m_length);
        return;
    }
    if (mode == ESetMode::Pre) RValue_Copy(&result, &args[3]);
}

// The order of one array_sort call.
struct SSortOrder
{
    const RValue* function = nullptr; // callable or a function index; null: value order
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int direction = 1; // value order: 1 ascending, -1 descending

    // Negative when a comes first.
    int Compare(RValue& a, RValue& b) const
    {
        // A direction of -1 flips the sign, so an answer of 1 becomes -1 and the larger value
        // comes first.
        if (function == nullptr) return direction * RValue_Compare(a, b, g_MathEpsilon, false);
        // Both values are held by the scope, so they are released when the call ends.
        SHeldValue answer;
        SHeldValue callable;
        RValue_Copy(&callable.value, function);
        RValue* callArgs[2] = {&a, &b};
        Method_Invoke(self, other, &answer.value, 2, &callable.value, callArgs);
        return RValue_ToInt32(&answer.value);
    }
};

// Merge sort: any answers of a comparator, even inconsistent ones, keep it in bounds, and
// `items` holds every value exactly once whenever a comparator raises.
void MergeSort(RValue* items, RValue* scratch, size_t n, const SSortOrder& order)
{
    if (n < 2) return;
    // Five values split into 2 and 3. From n = 2 on both halves are non-empty and shorter than n,
    // so the recursion ends.
    size_t half = n / 2;
    MergeSort(items, scratch, half, order);
    // Both halves use the same scratch from its start: each call has copied its result back into
    // `items` before it returns.
    MergeSort(items + half, scratch, n - half, order);
    size_t i = 0, j = half, k = 0;
    // The right half's value is taken only when it comes strictly first. Ties go to the left half,
    // so equal values keep their original order.
    while (i < half && j < n)
        scratch[k++] = order.Compare(items[j], items[i]) < 0 ? items[j++] : items[i++];
    // At most one of these two loops has anything to do: it takes the rest of the half that did
    // not run out.
    while (i < half)
        scratch[k++] = items[i++];
    while (j < n)
        scratch[k++] = items[j++];
    // Moves raw values without touching their references. Until this line `items` is unchanged by
    // the merge, so scratch never owns anything and a comparator that raises loses nothing.
    std::memcpy(static_cast<void*>(items), scratch, n * sizeof(RValue));
}

// The values being sorted, each holding its own reference until the sort ends.
struct SSortItems
{
    std::vector<RValue> values;
    // Runs on an early exit too, so a comparator that raises does not leak the copies.
    ~SSortItems()
    {
        for (RValue& v : values)
            RValue_Free(&v);
    }
};

} // namespace

namespace {

// Arrays inside arrays compare by recursion; two arrays that hold themselves would recurse
// for ever, so the walk stops at the nesting limit.
bool ArraysEqual(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b, int depth)
{
    // Settles an array compared with itself without a walk, even when it contains itself; two null
    // arrays are equal as well.
    if (a == b) return true;
    // A null array counts as empty, so it equals an array of length 0.
    int32_t n = a ? a->m_length : 0;
    if (n != (b ? b->m_length : 0)) return false;
    if (n > 0 && depth >= kMaxValueNesting) {
        KVError("array_equals :: nesting too deep (more than %d levels)", kMaxValueNesting);
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const RValue& x = *a->Element(i);
        const RValue& y = *b->Element(i);
        // Only two arrays are walked element by element; any other pair, also an array beside a
        // plain value, goes to the value comparison.
        bool same = IsArray(x) && IsArray(y) ? ArraysEqual(x.arr, y.arr, depth + 1)
                                             : RValue_Compare(x, y, g_MathEpsilon, false) == 0;
        if (!same) return false;
    }
    return true;
}

} // namespace

bool Array_Equals(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b)
{
    return ArraysEqual(a, b, 0);
}

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without a size, or with one of 0 or less, the result is an empty array.
    int32_t size = argc >= 1 ? KVGetInt32(args, 0) : 0;
    auto* array = new RefDynamicArrayOfRValue();
    RValue made = RValue_MakeArray(array); // claims the current owner
    // Filled only when the array grew and a value was given; with a size alone the elements stay
    // reals 0.
    if (size > 0 && GrowTo(array, size) && argc >= 2) {
        CGCOwnerScope barrier(array);
        for (int32_t i = size - 1; i >= 0; --i)
            RValue_Copy(array->Element(i), &args[1]);
    }
    // The assignment below hands over the reference in `made` without a copy, so the earlier
    // result has to be released first.
    RValue_Free(&result);
    result = made;
}

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A value that is not an array leaves the result as it was; a null array has length 0.
    if (IsArray(args[0])) RValue_SetReal(&result, args[0].arr ? args[0].arr->m_length : 0);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double length = 0;
    if (IsArray(args[0]) && args[0].arr) {
        int32_t row = KVGetInt32(args, 1);
        RefDynamicArrayOfRValue* array = args[0].arr;
        // A row that is out of range, not an array or null gives 0 and raises nothing.
        if (array->InRange(row) && IsArray(*array->Element(row)) && array->Element(row)->arr)
            length = array->Element(row)->arr->m_length;
    }
    RValue_SetReal(&result, length);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The height is the number of rows, the length of the outer array. Any count of arguments
    // other than one gives 0.
    bool counted = argc == 1 && IsArray(args[0]) && args[0].arr;
    RValue_SetReal(&result, counted ? args[0].arr->m_length : 0);
}

void F_ArrayGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue* v = argc >= 1 ? Target(args) : nullptr;
    if (v != nullptr && !IsArray(*v)) {
        KVError("array_get :: argument 0 is not an array %d(%08x)", int(v->kind), v->kind);
        return;
    }
    if (argc < 2 || v == nullptr || v->arr == nullptr) {
        KVError("array_get :: takes 2 arguments");
        return;
    }
    int32_t index = KVGetInt32(args, 1);
    RefDynamicArrayOfRValue* array = v->arr;
    // A true third argument asks for a reference to the element, made into an array if it is none.
    // Target follows it in a later call, so array_get(a, 1, true) passed on to array_set with
    // index 0 writes a[1][0].
    if (argc > 2 && RValue_ToBool(&args[2])) {
        SOwnerScope owner(array);
        RValue* element = FetchRowForWriting(array, index, "array_get :: Index [%d] out of range [%d]");
        if (element == nullptr) return;
        RValue_Free(&result);
        // Only the address is stored and nothing is held: it is good only while the array lives
        // and its storage stays in place.
        result.ptr = element;
        result.flags = 0;
        result.kind = VALUE_PTR;
        return;
    }
    // A plain read never grows the array, unlike the form above.
    if (!array->InRange(index)) {
        KVError("array_get :: Index [%d] out of range [%d]", index, array->m_length);
        return;
    }
    RValue_Copy(&result, array->Element(index));
}

void F_ArraySet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set1D(result, argc, args, ESetMode::Plain,
          {"array_set :: takes 3 arguments", "array_set :: argument 0 is not an array",
           "array_set :: variable Index [%d] out of range [%d]"});
}

void F_ArraySetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set1D(result, argc, args, ESetMode::Pre,
          {"array_set_pre :: takes 3 arguments", "array_set_pre :: argument 0 is not an array",
           "array_set_pre :: variable Index [%d] out of range [%d]"});
}

void F_ArraySetPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set1D(result, argc, args, ESetMode::Post,
          {nullptr, nullptr, "array_set_post :: variable Index [%d] out of range [%d]"});
}

void F_ArrayGet2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue* v = argc >= 1 ? Target(args) : nullptr;
    if (v != nullptr && !IsArray(*v)) {
        KVError("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3 || v == nullptr || v->arr == nullptr) {
        KVError("array_get_2D :: takes 3 arguments");
        return;
    }
    int32_t rowIndex = KVGetInt32(args, 1);
    int32_t column = KVGetInt32(args, 2);
    RefDynamicArrayOfRValue* array = v->arr;
    // Reading makes no rows, unlike Set2D: a missing row, a row that is no array and a null one
    // all end in the same error.
    RValue* row = array->InRange(rowIndex) ? array->Element(rowIndex) : nullptr;
    if (row == nullptr || !IsArray(*row) || row->arr == nullptr) {
        KVError("array_get_2D :: first referenced entry is not an array");
        return;
    }
    if (!row->arr->InRange(column)) {
        KVError("array_get_2d :: variable Index [%d] out of range [%d]", column, row->arr->m_length);
        return;
    }
    RValue_Copy(&result, row->arr->Element(column));
}

void F_ArraySet2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set2D(result, argc, args, ESetMode::Plain,
          {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
           "array_set_2d :: variable Index [%d] out of range [%d]"});
}

void F_ArraySet2DPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set2D(result, argc, args, ESetMode::Pre,
          {"array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
           "array_set_2d_pre :: variable Index [%d] out of range [%d]"});
}

void F_ArraySet2DPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Set2D(result, argc, args, ESetMode::Post,
          {"array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
           "array_set_2d_post :: variable Index [%d] out of range [%d]"});
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        KVError("array_equals :: takes 2 arguments");
        return;
    }
    if (!IsArray(args[0])) {
        KVError("array_equals :: argument 0 is not an array");
        return;
    }
    if (!IsArray(args[1])) {
        KVError("array_equals :: argument 1 is not an array");
        return;
    }
    RValue_Free(&result);
    result = RValue_MakeBool(Array_Equals(args[0].arr, args[1].arr));
}

void F_ArrayCopy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 5) {
        KVError("array_copy :: takes 5 arguments");
        return;
    }
    if (!IsArray(args[0])) {
        KVError("array_copy :: argument 0 is not an array");
        return;
    }
    if (!IsArray(args[2])) {
        KVError("array_copy :: argument 2 is not an array");
        return;
    }
    // Kept in 64 bits, so that negating the source index and adding k to either index cannot
    // overflow.
    int64_t destIndex = KVGetInt32(args, 1);
    int64_t srcIndex = KVGetInt32(args, 3);
    int64_t length = KVGetInt32(args, 4);
    RefDynamicArrayOfRValue* dest = args[0].arr;
    RefDynamicArrayOfRValue* src = args[2].arr;
    if (dest == nullptr || src == nullptr) return;
    // Only the k whose source element exists; backwards, so dest grows once and a copy to a
    // later place in the same array reads each element before it is overwritten.
    int64_t first = std::max<int64_t>(0, -srcIndex);
    // With a source of 5 elements, source index -2 and length 10, `first` is 2 and `last` is
    // min(10, 7) - 1 = 6, so k reads elements 0 to 4. A length of 0 or less gives an empty range.
    int64_t last = std::min<int64_t>(length, int64_t(src->m_length) - srcIndex) - 1;
    for (int64_t k = last; k >= first; --k) {
        // Values that would land before the start of dest are dropped without an error.
        if (destIndex + k < 0) continue;
        SHeldValue element; // a copy: growing dest may move the storage src shares
        RValue_Copy(&element.value, src->Element(int32_t(srcIndex + k)));
        // An immutable dest is refused at the first write, before anything has changed.
        if (!StoreElement(dest, destIndex + k, element.value)) return;
    }
}

void F_ArrayResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t size = KVGetInt32(args, 1);
    if (!IsArray(args[0])) {
        KVError("array_resize :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr) return;
    if (size < 0) {
        KVError("array_resize :: size cannot be negative (%d)", size);
        return;
    }
    // Asking for the present length returns before the immutable test, so it raises nothing.
    if (size == array->m_length || !CheckResizable(array)) return;
    // Growing goes through GrowTo, which sets the new elements to reals 0; shrinking needs only
    // Resize.
    if (size < array->m_length)
        array->Resize(size);
    else
        GrowTo(array, size);
}

void F_ArrayPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !IsArray(args[0])) {
        KVError("array_push :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr) return;
    SOwnerScope owner(array);
    // Taken once, because the first store changes the length. With length 3 and two values, k = 2
    // writes index 4 and grows the array to 5, then k = 1 writes index 3.
    int64_t end = array->m_length;
    // The last value first: the array grows once.
    for (int k = argc - 1; k >= 1; --k) {
        if (!StoreElement(array, end + k - 1, args[k])) return;
    }
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (!IsArray(args[0])) {
        KVError("array_pop :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    // Popping an empty array raises nothing and leaves the result as it was.
    if (array == nullptr || array->m_length == 0) return;
    // Copied first, since Resize drops the element.
    RValue_Copy(&result, array->Element(array->m_length - 1));
    array->Resize(array->m_length - 1);
}

void F_ArrayInsert(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return; // no index, nothing to insert
    int32_t index = KVGetInt32(args, 1);
    if (index < 0) {
        KVError("array_insert :: base index cannot be negative");
        return;
    }
    if (!IsArray(args[0])) {
        KVError("array_insert :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    int count = argc - 2;
    // The immutable test comes before the count, so an immutable array raises even when there are
    // no values to insert.
    if (array == nullptr || !CheckResizable(array) || count == 0) return;
    int32_t old = array->m_length;
    // An index past the end leaves a gap of zeros: two values at 6 in an array of length 4 make it
    // 8 long, with 4 and 5 reading as 0. Two values at 1 make it 6 long.
    if (!GrowTo(array, int64_t(std::max(old, index)) + count)) return;
    if (index < old) {
        RValue* at = array->Element(index);
        // Moves bits and no references, so the gap still holds duplicates of the moved values.
        // They are overwritten with reals 0 below; otherwise the stores would release values that
        // still live further up.
        std::memmove(static_cast<void*>(at + count), at, size_t(old - index) * sizeof(RValue));
        for (int i = 0; i < count; ++i)
            at[i] = RValue_MakeReal(0.0); // the moved values live on above the gap
    }
    SOwnerScope owner(array);
    // The array has its final length by now, so these stores do not grow it.
    for (int k = count - 1; k >= 0; --k) {
        if (!StoreElement(array, int64_t(index) + k, args[2 + k])) return;
    }
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = KVGetInt32(args, 1);
    int32_t count = KVGetInt32(args, 2);
    if (index < 0) {
        KVError("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        KVError("array_delete :: count delete cannot be negative");
        return;
    }
    if (!IsArray(args[0])) {
        KVError("array_delete :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr || !CheckResizable(array)) return;
    int32_t length = array->m_length;
    // An index equal to the length passes; the count is then cut to 0 and nothing happens.
    if (index > length) {
        KVError("array_delete :: index is not within the array bounds");
        return;
    }
    // Cut to what is there: length 5, index 3 and count 10 delete 2 elements.
    count = std::min(count, length - index);
    if (count == 0) return;
    RValue* at = array->Element(index);
    // Released before the move, which overwrites their bits without releasing anything.
    for (int32_t i = 0; i < count; ++i)
        RValue_Free(&at[i]);
    // With length 5, index 1 and count 2, elements 3 and 4 move to 1 and 2. Slots 3 and 4 then
    // hold duplicates, which are set to undefined so that Resize does not release the moved
    // values.
    std::memmove(static_cast<void*>(at), at + count, size_t(length - index - count) * sizeof(RValue));
    for (int32_t i = length - count; i < length; ++i)
        *array->Element(i) = RValue_MakeUndefined(); // moved down: nothing left to release here
    array->Resize(length - count);
}

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2 || !IsArray(args[0])) {
        KVError("array_sort :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    // Sorting counts as resizing for an immutable array and raises that message.
    if (array == nullptr || !CheckResizable(array)) return;
    SSortOrder order;
    order.self = self;
    order.other = other;
    const RValue& how = args[1];
    uint32_t kind = RValue_Kind(how);
    // A number is taken as a function index, so 1 names a function while the boolean true means
    // ascending order.
    bool callable = (kind == VALUE_OBJECT && Method_IsCallable(how.obj)) || kind == VALUE_REAL ||
                    kind == VALUE_INT32 || kind == VALUE_INT64;
    // A held copy keeps the callable alive for the whole sort, whatever the comparator does to the
    // variable it came from.
    SHeldValue function;
    if (callable) {
        RValue_Copy(&function.value, &how);
        order.function = &function.value;
    } else {
        order.direction = RValue_ToBool(&how) ? 1 : -1;
    }
    // The sort works on copies, so a comparator may read or resize the array while it runs. If it
    // raises and leaves the sort, the write-back is skipped and the array keeps its old order.
    SSortItems items;
    items.values.reserve(size_t(array->m_length));
    for (int32_t i = 0; i < array->m_length; ++i) {
        // Starts as undefined, so the copy below writes over a valid value.
        items.values.push_back(RValue_MakeUndefined());
        RValue_Copy(&items.values.back(), array->Element(i));
    }
    std::vector<RValue> scratch(items.values.size());
    MergeSort(items.values.data(), scratch.data(), items.values.size(), order);
    // A comparator may have resized the array: write back what still fits.
    int32_t n = std::min(array->m_length, int32_t(items.values.size()));
    CGCOwnerScope barrier(array);
    // Each copy releases the array's old value and takes a reference of its own; `items` gives up
    // its references afterwards.
    for (int32_t i = 0; i < n; ++i)
        RValue_Copy(array->Element(i), &items.values[size_t(i)]);
}

void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Sets the owner that arrays made from now on claim, as in F_ArrayCreate. SOwnerScope replaces
    // it only for a time and then brings this value back.
    g_CurrentArrayOwner = KVGetInt64(args, 0);
}
