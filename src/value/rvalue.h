// rvalue.h: RValue, the one 16-byte value of the script world, and its release/copy rules.
// The layout is part of the native extension interface: payload at 0, flags at 8, kind at 12.
// Invariant: a value whose kind is in the owning mask (string, array, object) holds one
// counted reference (string, array) or is known to the collector's write barrier (object);
// every overwrite releases first, every copy takes its own reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct RefString;
class RefDynamicArrayOfRValue;
class KVObjectBase;

// Kind numbers are seen by extensions and stored in saved data: a plain enum.
enum RValueKind : uint32_t
{
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0x00FFFFFF, // no value at all: absent property, never-written variable
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF; // high 8 bits ride along and are ignored by tests
constexpr uint32_t kOwningKinds = 0x46;    // bits 1, 2, 6: string, array, object
constexpr uint32_t kReleaseCheckKinds = kOwningKinds | (1u << 3); // plus pointers
constexpr uint32_t kInstanceRefTag = 0x7FF80000;

// Property flags (meaningful for object properties; bit 3 only for VALUE_PTR).
constexpr uint32_t RVF_ENUMERABLE = 1;
constexpr uint32_t RVF_CONFIGURABLE = 2;
constexpr uint32_t RVF_WRITABLE = 4;
constexpr uint32_t RVF_OWNED_PTR = 8;
constexpr uint32_t RVF_DEFAULT = 7; // object literals, argument elements, plain puts

// How deeply arrays, structs and nested data structures may nest for the walks that follow
// them by recursion (printing, JSON, the data-structure text form, array comparison).
// Deeper nesting is refused with a "nesting too deep" error: a value a game builds in a
// loop must not exhaust the native stack.
constexpr int kMaxValueNesting = 1000;

// Aligned to 4 bytes, not 8: on the interpreter's operand stack a value follows 4-byte slots
// (int32, bool, float) and may start at any 4-byte boundary, and engine code reads it there in
// place (a built-in's arguments, a variable read's result). The layout is the same.
struct __attribute__((packed, aligned(4))) RValue
{
    union {
        double real;                  // kinds 0 and 13
        int32_t v32;                  // kind 7 (low half)
        int64_t v64;                  // kind 10; also the raw payload bits
        void* ptr;                    // kinds 3, 4, 8, 9, 14
        RefString* str;               // kind 1, may be null
        RefDynamicArrayOfRValue* arr; // kind 2, may be null
        KVObjectBase* obj;            // kinds 6 and 11, may be null
    };
    uint32_t flags;
    uint32_t kind;
};

static_assert(sizeof(RValue) == 16 && alignof(RValue) == 4);
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12); // extension ABI
static_assert(std::is_standard_layout_v<RValue> && std::is_trivially_copyable_v<RValue>);

inline uint32_t RValue_Kind(const RValue& v)
{
    return v.kind & KIND_MASK;
}
inline bool RValue_IsReal(const RValue& v)
{
    return (v.kind & KIND_MASK) == VALUE_REAL;
}
inline bool RValue_BothReal(const RValue& a, const RValue& b)
{
    return ((a.kind | b.kind) & KIND_MASK) == 0;
}
inline bool RValue_IsUnset(const RValue& v)
{
    return (v.kind & KIND_MASK) == VALUE_UNSET;
}
inline bool RValue_Owns(uint32_t kind)
{
    return (kOwningKinds >> (kind & 31)) & 1;
}
// Arrays, objects and accessors: what the collector follows.
inline bool RValue_IsCollectable(const RValue& v)
{
    uint32_t k = v.kind & KIND_MASK;
    return k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR;
}

// Releases what the payload holds; leaves the kind for the caller to overwrite.
void RValue_FreeSlow(RValue* v);
inline void RValue_Free(RValue* v)
{
    // One test covers the owning kinds and pointers, which own with RVF_OWNED_PTR only.
    if ((kReleaseCheckKinds >> (v->kind & 31)) & 1) [[unlikely]]
        RValue_FreeSlow(v);
}

// Copies the payload of an owning kind into target: counts the reference, claims the array
// owner and runs the write barrier against the current GC owner. Kind and flags not touched.
void RValue_CopyRef(RValue* target, const RValue* source);

// target = source for an owning source kind (out of line).
void RValue_CopySlow(RValue* target, const RValue* source);

// target = source with reference counting. Reals, ints and bools never leave the inline
// path; the payload moves in registers (a partial write to a stacked copy stalls the
// store forwarding that the following 16-byte reload needs).
inline void RValue_Copy(RValue* target, const RValue* source)
{
    if (RValue_Owns(source->kind)) [[unlikely]] {
        RValue_CopySlow(target, source);
        return;
    }
    if (target == source) return;
    const int64_t payload = source->v64;
    const uint32_t flags = source->flags & ~RVF_OWNED_PTR; // only the original owns a pointed object
    const uint32_t kind = source->kind;
    RValue_Free(target);
    target->v64 = payload;
    target->flags = flags;
    target->kind = kind;
}

// Release, then the empty forms.
inline void RValue_SetUndefined(RValue* v)
{
    RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}
inline void RValue_SetUnset(RValue* v)
{
    RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
}
inline void RValue_SetReal(RValue* v, double d)
{
    RValue_Free(v);
    v->real = d;
    v->flags = 0;
    v->kind = VALUE_REAL;
}

// Constructors for fresh values (nothing to release).
inline RValue RValue_MakeReal(double d)
{
    RValue v;
    v.real = d;
    v.flags = 0;
    v.kind = VALUE_REAL;
    return v;
}
inline RValue RValue_MakeInt32(int32_t i)
{
    RValue v;
    v.v64 = 0;
    v.v32 = i;
    v.flags = 0;
    v.kind = VALUE_INT32;
    return v;
}
inline RValue RValue_MakeInt64(int64_t i)
{
    RValue v;
    v.v64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return v;
}
inline RValue RValue_MakeBool(bool b)
{
    RValue v;
    v.real = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = VALUE_BOOL;
    return v;
}
inline RValue RValue_MakeUndefined()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    return v;
}
inline RValue RValue_MakeUnset()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}
inline RValue RValue_MakeRef(int32_t id, uint32_t tag)
{
    RValue v;
    v.v64 = int64_t(uint64_t(tag) << 32 | uint32_t(id));
    v.flags = 0;
    v.kind = VALUE_REF;
    return v;
}
// Takes its own reference on the object (write barrier against the current GC owner).
RValue RValue_MakeObject(KVObjectBase* obj);
// Takes its own reference on the array.
RValue RValue_MakeArray(RefDynamicArrayOfRValue* arr);

// The kind's name as messages and the type-name built-in show it ("number", "method" ...).
const char* RValue_KindName(const RValue& v);
