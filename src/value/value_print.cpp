// value_print.cpp: value printing.
// Invariant: every array or struct being printed is in the guard list while its contents
// print, so a value that contains itself prints a warning instead of recursing.
#include "value/value_print.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/memory_manager.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"

namespace {

// Turns a value into text in a growing buffer. RValue_PrintToBuffer wraps the caller's buffer in a
// sink and PrintValue chooses the form by kind; arrays come back to PrintValue for each element,
// and structs run their toString method, which may start another printing call. The guard list and
// the counters are therefore shared by nested calls, and only the outermost call resets them.
// Scope objects undo each step when an error is thrown.
int g_printDepth = 0;           // nesting of printing calls
int g_openLevels = 0;           // arrays and structs open; strings are quoted while above zero
// Ordered by address for the binary search. The block is kept between printing calls; a reset only
// clears the count.
const void** g_guard = nullptr; // sorted
int g_guardCount = 0;
int g_guardCapacity = 0;

// Index of the first entry not below p, or g_guardCount when all are below: both the place to look
// and the place to insert. With entries 10 and 30, p = 20 gives 1.
int GuardLowerBound(const void* p)
{
    int lo = 0, hi = g_guardCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (g_guard[mid] < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool GuardContains(const void* p)
{
    const int i = GuardLowerBound(p);
    return i < g_guardCount && g_guard[i] == p;
}

void GuardAdd(const void* p)
{
    if (g_guardCount == g_guardCapacity) {
        // Capacities run 0, 10, 15, 22, 33.
        g_guardCapacity += g_guardCapacity / 2;
        if (g_guardCapacity < 10) g_guardCapacity = 10;
        g_guard = static_cast<const void**>(
            MemoryManager::Realloc(g_guard, size_t(g_guardCapacity) * sizeof(void*), __FILE__, __LINE__));
    }
    const int i = GuardLowerBound(p);
    std::memmove(g_guard + i + 1, g_guard + i, size_t(g_guardCount - i) * sizeof(void*));
    g_guard[i] = p;
    ++g_guardCount;
}

void GuardRemove(const void* p)
{
    const int i = GuardLowerBound(p);
    if (i == g_guardCount || g_guard[i] != p) return;
    std::memmove(g_guard + i, g_guard + i + 1, size_t(g_guardCount - i - 1) * sizeof(void*));
    --g_guardCount;
}

// A level past the nesting limit is refused (raised; printed as nothing while errors are
// suppressed) before it opens.
bool NestingAllowed()
{
    if (g_openLevels < kMaxValueNesting) return true;
    KVError("Nesting too deep to print: more than %d levels of arrays and structs", kMaxValueNesting);
    return false;
}

// Keeps the counters and the guard right when a nested toString raises.
struct SOpenScope
{
    explicit SOpenScope(const void* p) : item(p)
    {
        // Adding comes first: if it threw, the destructor would not run and a level already
        // counted would stay open.
        GuardAdd(p);
        ++g_openLevels;
    }
    ~SOpenScope()
    {
        --g_openLevels;
        GuardRemove(item);
    }
    const void* item;
};

// Holds references to the caller's three variables, so a block moved by growth is seen at once by
// everyone using them.
struct SPrintSink
{
    char*& buffer;
    char*& cursor;
    int& capacity;

    void Append(const char* text, size_t length)
    {
        // Kept as an offset because Realloc may move the block; a null buffer counts as empty and
        // its cursor is not read.
        const size_t used = buffer ? size_t(cursor - buffer) : 0;
        if (used + length + 1 > size_t(capacity)) {
            // Grows by half, or to the exact need if that is larger, and to at least 64. With
            // capacity 64, 60 bytes used and 10 to add, 71 are needed and 96 are allocated.
            size_t grown = size_t(capacity) + size_t(capacity) / 2;
            if (grown < used + length + 1) grown = used + length + 1;
            if (grown < 64) grown = 64;
            buffer = static_cast<char*>(MemoryManager::Realloc(buffer, grown, __FILE__, __LINE__));
            capacity = int(grown);
        }
        cursor = buffer + used;
        std::memcpy(cursor, text, length);
        cursor += length;
        *cursor = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
};

void PrintValue(SPrintSink& out, const RValue* value);

void PrintReal(SPrintSink& out, double d)
{
    // Room for the longest "%.2f" result: the largest double has 309 digits before the point.
    char text[400];
    if (std::isnan(d)) {
        out.Append("NaN");
    } else if (std::isinf(d)) {
        out.Append(d < 0 ? "-inf" : "inf");
    } else if (std::fabs(d) < 9.2e18 && d == double(int64_t(d))) {
        // The 9.2e18 bound lies just under 2^63, so the cast cannot overflow. 3.0 prints as 3,
        // while 1e19 takes the two-decimal branch although it is whole.
        std::snprintf(text, sizeof text, "%" PRId64, int64_t(d));
        out.Append(text);
    } else {
        std::snprintf(text, sizeof text, "%.2f", d);
        out.Append(text);
    }
}

void PrintString(SPrintSink& out, const RefString* s)
{
    if (s == nullptr || s->m_text == nullptr) return;
    // The level count also covers printing calls made from inside a toString, so a string printed
    // there gets quotes too. Quotes within the text are not escaped.
    if (g_openLevels > 0) out.Append("\"");
    out.Append(s->m_text);
    if (g_openLevels > 0) out.Append("\"");
}

void PrintArray(SPrintSink& out, RefDynamicArrayOfRValue* arr)
{
    // The guard holds only items still open, so one array stored twice side by side prints in full
    // both times. A null array gets the same warning.
    if (arr == nullptr || GuardContains(arr)) {
        out.Append("\"Warning: recursive array found\"");
        return;
    }
    if (!NestingAllowed()) return;
    SOpenScope scope(arr);
    out.Append("[ ");
    for (int32_t i = 0; i < arr->m_length; ++i) {
        if (i > 0) out.Append(",");
        PrintValue(out, arr->Element(i));
    }
    out.Append(" ]");
}

void PrintObject(SPrintSink& out, KVObjectBase* obj)
{
    if (obj == nullptr) {
        out.Append("null");
        return;
    }
    if (GuardContains(obj)) {
        out.Append("\"Warning: recursive struct found\"");
        return;
    }
    if (!NestingAllowed()) return;
    // Opened before toString runs, so a method that prints its own struct meets the guard instead
    // of calling itself without end.
    SOpenScope scope(obj);
    RValue method;
    JS_GetProperty(obj, &method, "toString");
    // A struct without a callable toString prints nothing.
    if (RValue_Kind(method) != VALUE_OBJECT || !Method_IsCallable(method.obj)) return;
    // Starts as undefined so that both RValue_Free calls below have a valid value, even if the
    // call throws before setting a result.
    RValue text = RValue_MakeUndefined();
    int status;
    try {
        status = Method_Call(obj, &text, method, 0, nullptr);
    } catch (...) {
        RValue_Free(&text);
        throw;
    }
    // Any result other than a string is dropped. The text goes in without quotes, even inside an
    // array, and is copied before the value is freed.
    if (status == CALL_DONE && RValue_Kind(text) == VALUE_STRING && text.str && text.str->m_text)
        out.Append(text.str->m_text);
    RValue_Free(&text);
}

void PrintValue(SPrintSink& out, const RValue* value)
{
    char text[64];
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
        PrintReal(out, value->real);
        break;
    case VALUE_STRING:
        PrintString(out, value->str);
        break;
    case VALUE_ARRAY:
        PrintArray(out, value->arr);
        break;
    case VALUE_PTR:
        if (value->ptr == nullptr) {
            out.Append("null");
        } else {
            std::snprintf(text, sizeof text, "%p", value->ptr);
            out.Append(text);
        }
        break;
    case VALUE_UNDEFINED:
        out.Append("undefined");
        break;
    case VALUE_OBJECT:
        PrintObject(out, value->obj);
        break;
    case VALUE_INT32:
        std::snprintf(text, sizeof text, "%d", value->v32);
        out.Append(text);
        break;
    case VALUE_INT64:
        std::snprintf(text, sizeof text, "%" PRId64, value->v64);
        out.Append(text);
        break;
    case VALUE_BOOL:
        out.Append(value->real != 0.0 ? "1" : "0");
        break;
    case VALUE_REF:
        // Only the low 32 bits are printed, as a signed number: 0x0000000500000007 gives "ref 7".
        std::snprintf(text, sizeof text, "ref %d", int32_t(uint32_t(value->v64)));
        out.Append(text);
        break;
    case VALUE_UNSET:
        // If KVError returns, control falls into the default case and nothing is printed.
        KVError("STRING argument is unset");
    default:
        break; // vec3, vec4, vec44, accessor, null, iterator print nothing
    }
}

struct SDepthScope
{
    SDepthScope() { ++g_printDepth; }
    ~SDepthScope() { --g_printDepth; }
};

} // namespace

void RValue_PrintToBuffer(char*& buffer, char*& cursor, int& capacity, const RValue* value)
{
    // A nested call must keep the guard and level count of the calls around it. The test has to
    // precede SDepthScope, which makes the depth nonzero.
    if (g_printDepth == 0) {
        g_guardCount = 0;
        g_openLevels = 0;
    }
    SDepthScope depth;
    SPrintSink out{buffer, cursor, capacity};
    // Has to be read before the empty append, which allocates the block and so makes buffer
    // non-null. That append also gives a value that prints nothing a terminated empty text.
    const bool ownBuffer = buffer == nullptr;
    if (ownBuffer) {
        out.Append("", 0);
    }
    try {
        PrintValue(out, value);
    } catch (...) {
        // The caller unwinds too: a buffer made here would be lost with it.
        if (ownBuffer) {
            MemoryManager::Free(buffer);
            // These are the caller's own variables, so it is not left holding the freed block. A
            // buffer the caller supplied stays with it, including any text added so far.
            buffer = cursor = nullptr;
            capacity = 0;
        }
        throw;
    }
}
