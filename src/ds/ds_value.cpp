// ds_value.cpp: comparison, hashing, the lock and the collector proxy shared by every
// data structure kind.
#include "ds/ds_value.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "os/os_memory.h"
#include "platform/crc32.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Gives every structure kind one way to order, hash and lock values and to keep collectable ones
// alive. RValue_Compare picks a rule from the two kinds and tries them in a fixed order, so an
// early return decides which later rules can still see a pair. The lock pairs the inline fast path
// of the game thread with DsMutex_LockShared, which the other threads go through. A proxy is a
// rooted object that points back at its structure, so the collector reaches the stored values
// through it until DsProxy_Detach cuts the link.
double g_DsPrecision = 1e-08;

namespace {

bool IsNumberKind(uint32_t k)
{
    return k == VALUE_REAL || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_REF;
}

// Has no zero case: CompareDoubles has already returned for differences within the tolerance.
int Sign(double d)
{
    return d < 0 ? -1 : 1;
}

template <typename T> int OrderOf(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Two doubles within the tolerance are equal. With nanRule a NaN difference is 0 for two
// infinities and out of tolerance otherwise; without it, a NaN difference gives 1.
int CompareDoubles(double a, double b, double tolerance, bool nanRule)
{
    // Equal infinities give inf - inf, which is NaN, and so count as equal under nanRule, while
    // inf against -inf gives inf and is ordered normally. A NaN against 1.0 with tolerance 1e-08
    // becomes 2e-08, so the result is 1 whichever side the NaN is on.
    double d = a - b;
    if (std::isnan(d)) {
        if (!nanRule) return 1;
        d = (std::isinf(a) && std::isinf(b)) ? 0.0 : 2.0 * tolerance;
    }
    if (std::fabs(d) <= tolerance) return 0;
    return Sign(d);
}

// The subtraction is done in single precision, so large integers lose their low digits: 16777217
// rounds to 16777216 as a float and compares equal to the real 16777216.0.
int CompareFloats(float a, float b, double tolerance)
{
    float d = a - b;
    if (std::fabs(d) <= tolerance) return 0;
    return d < 0 ? -1 : 1;
}

int32_t Low32(const RValue& v)
{
    // Keeps only the low half and reads it as signed: 4294967301 gives 5, and a low half of
    // 0xFFFFFFFF gives -1.
    return int32_t(uint32_t(uint64_t(v.v64)));
}

// An integer side of an exact pair, widened to 64 bits.
int64_t ExactInt(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return v.v64;
    case VALUE_REF:
        return Low32(v);
    default:
        return int64_t(v.real); // bool: truncated toward zero
    }
}

// Step 4 of the comparison rules: exact integer pairs; false when the pair is not one.
bool CompareExact(const RValue& a, const RValue& b, int* result)
{
    uint32_t ka = a.kind & KIND_MASK;
    uint32_t kb = b.kind & KIND_MASK;
    // Two references compare all 64 bits, whereas a reference against an int64 goes through
    // ExactInt and uses only its low half.
    if (ka == VALUE_REF && kb == VALUE_REF) {
        *result = OrderOf(a.v64, b.v64);
        return true;
    }
    auto isInt = [](uint32_t k) { return k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_REF; };
    if (!isInt(ka) && ka != VALUE_BOOL) return false;
    if (!isInt(kb) && kb != VALUE_BOOL) return false;
    // Bools hold a double, so two of them belong to the tolerant comparison that RValue_Compare
    // tries first.
    if (ka == VALUE_BOOL && kb == VALUE_BOOL) return false;
    // int32 with ref is not an exact pair.
    if ((ka == VALUE_INT32 && kb == VALUE_REF) || (ka == VALUE_REF && kb == VALUE_INT32)) return false;
    // One int64 side makes the comparison 64-bit. Otherwise both sides are narrowed to 32 bits, so
    // a bool holding 0.7 truncates to 0 and equals the int32 0.
    bool wide = ka == VALUE_INT64 || kb == VALUE_INT64;
    if (wide) {
        *result = OrderOf(ExactInt(a), ExactInt(b));
    } else {
        *result = OrderOf(int32_t(ExactInt(a)), int32_t(ExactInt(b)));
    }
    return true;
}

// Step 5: a string against a number, converted by the number's kind.
int CompareStringWithNumber(const RValue& str, const RValue& num, bool stringFirst, double tolerance,
                            bool raiseErrors)
{
    const char* text = DsValue_Text(str);
    uint32_t kn = num.kind & KIND_MASK;
    int r;
    if (kn == VALUE_REAL) {
        double d;
        if (!String_TryParseReal(text, &d)) {
            if (raiseErrors) KVError("unable to convert string \"%s\" to float", text);
            return 1;
        }
        return stringFirst ? CompareDoubles(d, num.real, tolerance, true)
                           : CompareDoubles(num.real, d, tolerance, true);
    }
    if (kn == VALUE_BOOL) {
        bool b;
        if (!String_TryParseBool(text, &b)) {
            if (raiseErrors) KVError("unable to convert string \"%s\" to bool", text);
            return 1;
        }
        // The parsed bool becomes 0 or 1 and the number is truncated first, so this comparison is
        // exact and ignores the tolerance.
        int32_t t = b ? 1 : 0;
        int32_t n = int32_t(num.real);
        r = stringFirst ? OrderOf(t, n) : OrderOf(n, t);
        return r;
    }
    int64_t i;
    if (!String_TryParseInt64(text, &i)) {
        if (raiseErrors) KVError("unable to convert string \"%s\" to int64", text);
        return 1;
    }
    if (kn == VALUE_INT64) {
        r = stringFirst ? OrderOf(i, num.v64) : OrderOf(num.v64, i);
    } else {
        int32_t s = int32_t(i);
        int32_t n = kn == VALUE_INT32 ? num.v32 : Low32(num);
        r = stringFirst ? OrderOf(s, n) : OrderOf(n, s);
    }
    return r;
}

bool IsArrayPartner(uint32_t k)
{
    return IsNumberKind(k) || k == VALUE_OBJECT;
}

} // namespace

void Ds_OutOfMemory(uint64_t bytes)
{
    // The throw below keeps the no-return promise even if the report comes back.
    MemoryManager::ReportFailure(bytes);
    throw std::bad_alloc();
}

// Values in slots that are cut off are not released here, so the caller must release them before
// shrinking or freeing. Growing from 4 to 8 zero-fills slots 4 to 7.
RValue* Ds_ResizeValues(RValue* block, int32_t oldCount, int64_t newCount)
{
    if (newCount <= 0) {
        MemoryManager::Free(block);
        return nullptr;
    }
    // Tested while the count is still 64-bit, before it is used as a size, since structures index
    // their slots with int32.
    if (newCount > INT32_MAX) Ds_OutOfMemory(uint64_t(newCount) * sizeof(RValue));
    auto* resized = static_cast<RValue*>(
        MemoryManager::Realloc(block, sizeof(RValue) * size_t(newCount), __FILE__, __LINE__));
    if (resized == nullptr) Ds_OutOfMemory(sizeof(RValue) * uint64_t(newCount));
    if (newCount > oldCount)
        std::memset(static_cast<void*>(resized + oldCount), 0, sizeof(RValue) * size_t(newCount - oldCount));
    return resized;
}

double DS_SetPrecision(double x)
{
    // A negative tolerance would make even identical values unequal, because no absolute
    // difference is below it. Passing -0.5 therefore stores and returns 0.5.
    g_DsPrecision = std::fabs(x);
    return g_DsPrecision;
}

int RValue_Compare(const RValue& a, const RValue& b, double tolerance, bool raiseErrors)
{
    uint32_t ka = a.kind & KIND_MASK;
    uint32_t kb = b.kind & KIND_MASK;
    bool numA = ka == VALUE_REAL || ka == VALUE_BOOL;
    bool numB = kb == VALUE_REAL || kb == VALUE_BOOL;
    // Both kinds keep their number in the real field, so a bool compares with a real without
    // conversion.
    if (numA && numB) return CompareDoubles(a.real, b.real, tolerance, true);
    // Pairs of a real and an int64 run without nanRule, so a NaN difference gives 1 at once.
    if (ka == VALUE_REAL && kb == VALUE_INT64) return CompareDoubles(a.real, double(b.v64), tolerance, false);
    if (ka == VALUE_INT64 && kb == VALUE_REAL) return CompareDoubles(double(a.v64), b.real, tolerance, false);
    if (ka == VALUE_REAL && (kb == VALUE_INT32 || kb == VALUE_REF))
        return CompareFloats(float(a.real), float(Low32(b)), tolerance);
    if ((ka == VALUE_INT32 || ka == VALUE_REF) && kb == VALUE_REAL)
        return CompareFloats(float(Low32(a)), float(b.real), tolerance);
    int exact;
    // Pairs with a real and another number kind have returned by now, so what arrives here is
    // decided without a tolerance.
    if (CompareExact(a, b, &exact)) return exact;
    if (ka == VALUE_STRING && IsNumberKind(kb))
        return CompareStringWithNumber(a, b, true, tolerance, raiseErrors);
    if (kb == VALUE_STRING && IsNumberKind(ka))
        return CompareStringWithNumber(b, a, false, tolerance, raiseErrors);
    if (ka == VALUE_STRING && kb == VALUE_STRING) {
        int c = std::strcmp(DsValue_Text(a), DsValue_Text(b)); // strcmp compares unsigned bytes
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if ((ka == VALUE_PTR && kb == VALUE_PTR) || (ka == VALUE_OBJECT && kb == VALUE_OBJECT)) {
        // The order by address is reversed: the lower address sorts after the higher one.
        if (a.ptr == b.ptr) return 0;
        return a.ptr < b.ptr ? 1 : -1;
    }
    // Arrays are equal only by identity, not by contents, and two null arrays count as different.
    // A null array does equal undefined, as the next two lines show.
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a.arr == b.arr && a.arr != nullptr) ? 0 : 1;
    if (ka == VALUE_ARRAY && kb == VALUE_UNDEFINED) return a.arr != nullptr ? 1 : 0;
    if (ka == VALUE_UNDEFINED && kb == VALUE_ARRAY) return b.arr != nullptr ? 1 : 0;
    if ((ka == VALUE_ARRAY && IsArrayPartner(kb)) || (kb == VALUE_ARRAY && IsArrayPartner(ka))) {
        if (raiseErrors) KVError("Illegal array use");
        return 1;
    }
    // The answer is -2 whichever side is undefined, so it tells callers that the pair has no
    // order, not which side comes first.
    if ((ka == VALUE_UNDEFINED && IsArrayPartner(kb)) || (kb == VALUE_UNDEFINED && IsArrayPartner(ka)))
        return -2;
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    auto unsetPartner = [](uint32_t k) { return IsArrayPartner(k) || k == VALUE_ARRAY || k == VALUE_UNSET; };
    if ((ka == VALUE_UNSET && unsetPartner(kb)) || (kb == VALUE_UNSET && unsetPartner(ka))) {
        KVError("Cannot compare unset variables");
        return 0;
    }
    // Left-over pairs have no real order. A real against a pointer gives -1 and the swapped pair
    // gives 1, but a string against undefined gives 1 both ways round.
    return ka == VALUE_REAL ? -1 : 1;
}

uint32_t DsValue_Hash(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_STRING:
        return CRC32_String(v.str != nullptr ? v.str->m_text : nullptr);
    case VALUE_REAL:
        return CRC32_Buffer(&v.real, 8);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        // Hashes the address and not what it points to, so two arrays with equal contents are
        // different keys.
        return CRC32_Buffer(&v.ptr, 8);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return 0;
    default: {
        // Other numbers are hashed as doubles so that the int32 5 and the real 5.0 land in the
        // same bucket.
        double d = RValue_ToReal(&v);
        return CRC32_Buffer(&d, 8);
    }
    }
}

bool DsValue_ToHandle(const RValue& v, int32_t* handle)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        // Truncation comes before the range test, so 2147483647.9 is still accepted as 2147483647.
        // Anything outside the range, and NaN, which fails both tests, becomes INT32_MIN with a
        // true result, since casting such a double is undefined.
        double d = std::trunc(v.real);
        *handle = (d >= -2147483648.0 && d <= 2147483647.0) ? int32_t(d) : INT32_MIN;
        return true;
    }
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
    case VALUE_PTR:
        *handle = Low32(v);
        return true;
    case VALUE_STRING: {
        int64_t i;
        if (!String_TryParseInt64(DsValue_Text(v), &i)) return false;
        *handle = int32_t(i);
        return true;
    }
    default:
        return false;
    }
}

// Never destroyed (trivially destructible): threads that build async maps may still lock it
// during shutdown.
constinit SDsMutex g_DsMutex = {{false}, {false}, {0}, {nullptr}, {nullptr}, 0, false, false};

namespace {

// A wait for "DsMutex" that another thread holds: yields first, then naps.
void Backoff(int tries)
{
    if (tries < 64) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Takes `held` once it is free.
void DsMutex_Wait()
{
    for (int tries = 0;; ++tries) {
        bool expected = false;
        // The plain load avoids pulling the cache line over for writing while the lock is taken.
        // The weak exchange may fail without cause, which the loop absorbs.
        if (!g_DsMutex.held.load(std::memory_order_relaxed) &&
            g_DsMutex.held.compare_exchange_weak(expected, true, std::memory_order_acquire))
            return;
        Backoff(tries);
    }
}

} // namespace

void DsMutex_SetGameThread()
{
#if !defined(__SANITIZE_THREAD__) // the race detector cannot see the forced barriers
    // The static runs the system call once, however often this function is called.
    static const bool barriers = OsMemory_EnableRemoteBarrier();
    if (!barriers) return;
    const void* none = nullptr;
    // The exchange succeeds only from null, so the first thread to register stays the game thread.
    g_DsMutex.gameThread.compare_exchange_strong(none, DsMutex_Self());
#endif
}

void DsMutex_LockShared(const void* self)
{
    bool counted = self != g_DsMutex.gameThread.load(std::memory_order_relaxed);
    if (counted) {
        // Counting must come before the barrier and the look at gameInside. In the other order the
        // game thread could read a count of zero and enter while this thread reads that it is
        // outside, and both would hold the lock.
        g_DsMutex.others.fetch_add(1, std::memory_order_seq_cst);
        if (g_DsMutex.gameThread.load(std::memory_order_seq_cst) != nullptr) {
            OsMemory_RemoteBarrier();
            for (int tries = 0; g_DsMutex.gameInside.load(std::memory_order_acquire); ++tries)
                Backoff(tries);
        }
    }
    bool expected = false;
    if (!g_DsMutex.held.compare_exchange_strong(expected, true, std::memory_order_acquire)) DsMutex_Wait();
    // These fields are written only after held is won, so the plain ones need no atomics. The
    // unlock reads inside and counted to undo exactly the steps taken here.
    g_DsMutex.owner.store(self, std::memory_order_relaxed);
    g_DsMutex.depth = 1;
    g_DsMutex.inside = false;
    g_DsMutex.counted = counted;
}


// The proxy is a root from birth, so it survives collection without any script value referring to
// it.
DS_GCProxy::DS_GCProxy(int32_t kind, void* structure)
    : KVObjectBase(0, VALUE_UNSET), m_dsKind(kind), m_structure(structure)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_CONTAINER;
    GC_AddRoot(this);
}

bool DS_GCProxy::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    // Stopping at an already marked proxy keeps structures that refer back to themselves from
    // being walked forever.
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    // Values are queued and not marked recursively, so deep nesting does not use up the call
    // stack.
    auto push = [](const RValue& v) { RValue_PushToMarkStack(&v); };
    switch (m_dsKind) {
    case DS_KIND_MAP: {
        auto* map = static_cast<CDS_Map*>(m_structure);
        map->ForEachPair([&](const CDS_MapPair& pair) {
            push(pair.key);
            push(pair.value);
        });
        break;
    }
    case DS_KIND_LIST: {
        auto* list = static_cast<CDS_List*>(m_structure);
        for (int32_t i = 0; i < list->m_size; ++i)
            push(list->m_elements[i]);
        break;
    }
    case DS_KIND_STACK: {
        auto* stack = static_cast<CDS_Stack*>(m_structure);
        for (int32_t i = 0; i < stack->m_count; ++i)
            push(stack->m_elements[i]);
        break;
    }
    case DS_KIND_QUEUE: {
        auto* queue = static_cast<CDS_Queue*>(m_structure);
        // Only the slots from head up to tail are live.
        for (int32_t i = queue->m_head; i < queue->m_tail; ++i)
            push(queue->m_elements[i]);
        break;
    }
    case DS_KIND_GRID: {
        auto* grid = static_cast<CDS_Grid*>(m_structure);
        // The product is taken in 64 bits so that a large grid cannot overflow it, and a grid
        // without cells gives 0 rounds.
        for (int64_t i = 0, n = grid->m_cells != nullptr ? int64_t(grid->m_width) * grid->m_height : 0; i < n;
             ++i)
            push(grid->m_cells[i]);
        break;
    }
    case DS_KIND_PRIORITY: {
        auto* priority = static_cast<CDS_Priority*>(m_structure);
        for (int32_t i = 0; i < priority->m_count; ++i) {
            push(priority->m_values[i]);
            push(priority->m_priorities[i]);
        }
        break;
    }
    default:
        break; // detached
    }
    return true;
}

void DS_GCProxy::Free(bool)
{
    FreeProperties(false);
    // The object is gone after this, so callers must not touch it again.
    delete this;
}

void DsProxy_Ensure(DS_GCProxy** proxy, int32_t kind, void* structure)
{
    if (*proxy == nullptr) *proxy = new DS_GCProxy(kind, structure);
}

// Overwrites the pointer without looking, so callers must know it is null. Otherwise the earlier
// proxy would stay rooted with nobody left to detach it.
void DsProxy_Create(DS_GCProxy** proxy, int32_t kind, void* structure)
{
    *proxy = new DS_GCProxy(kind, structure);
}

// The proxy itself is not deleted: it loses its structure and its root, and the collector frees it
// later. Nulling the caller's pointer lets a later store create a fresh proxy, and makes a second
// detach do nothing.
void DsProxy_Detach(DS_GCProxy** proxy)
{
    if (*proxy == nullptr) return;
    (*proxy)->m_dsKind = -1;
    (*proxy)->m_structure = nullptr;
    GC_RemoveRoot(*proxy);
    *proxy = nullptr;
}

RValue DsValue_MakeString(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

RValue DsValue_MakeStringN(const char* text, int32_t length)
{
    RValue v;
    v.v64 = 0;
    v.str = RefString_CreateN(text, length);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// The pointer is borrowed and lasts only as long as the string does. It is never null, so strcmp
// and the parsers can take it directly.
const char* DsValue_Text(const RValue& v)
{
    return (v.str != nullptr && v.str->m_text != nullptr) ? v.str->m_text : "";
}
