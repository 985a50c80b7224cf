// variable_instructions.h: the instructions that move values between variables and the
// operand stack (push, push.l, push.g, push.b, push.i, pop, popz, dup and the pre-decoded pop
// into a local), and the bad-references switch they obey.
#pragma once

#include <cstdint>

#include "value/object.h"
#include "value/ref_array.h"
#include "vm/interpreter.h"
#include "vm/stack_slots.h"

// On while debug_event("VMBadRefsIgnore") is in force: reading a member of an undefined
// value, or writing through an unresolvable one, then gives undefined or does nothing.
extern bool g_VMIgnoreBadRefs;

// The string list that snippet pushes (0xC007) index while debugger code runs; null: none.
void VM_SetSnippetStrings(const char* const* strings, int32_t count);
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
// pop.v.v into a local with the target in the word: chosen when the code is prepared.
uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);

// A value with no reference, pointer or object in it (those take a reference, own, or run a
// property's code) and not unset: reading or replacing it is a bit copy.
inline bool VM_IsPlain(uint32_t kind)
{
    uint32_t k = kind & KIND_MASK;
    return k < 32 && !((kReleaseCheckKinds >> k) & 1);
}

// A plain value read: an owned pointer's flag stays with the original. The value moves field
// by field (see VMStack_StoreWhole).
inline void VM_ReadPlain(RValue* out, const RValue* cell)
{
    VMStack_StoreWhole(out, cell->v64, cell->flags & ~RVF_OWNED_PTR, cell->kind);
}

// Element `index` of the array a cell holds, when reading or replacing it is a bit copy: in
// range, plain, and for a write neither a copy on write nor an immutable array is due. The
// array claims the current owner, as the general path has it do.
inline RValue* VM_PlainElement(RValue* cell, int32_t index, bool writing)
{
    if (!cell || RValue_Kind(*cell) != VALUE_ARRAY || !cell->arr) return nullptr;
    RefDynamicArrayOfRValue* array = cell->arr;
    if (!array->InRange(index) || !VM_IsPlain(array->Element(index)->kind)) return nullptr;
    if (writing && ((g_ArrayCopyOnWrite && array->m_owner != g_CurrentArrayOwner && array->m_refCount > 1) ||
                    (array->m_arrayFlags & ARRAYF_IMMUTABLE)))
        return nullptr;
    array->ClaimOwner();
    return array->Element(index);
}

// The cell of a variable of `object` that instruction `index` reached before, while the
// object's stamp is unchanged; otherwise find() looks it up and a cell it finds is
// remembered. Without caches (handlers run outside a prepared code) it is find() alone.
template <class F> inline RValue* VM_CachedCell(const VMExecContext& ctx, int32_t index, KVObjectBase* object, F find)
{
    SVMCellCache* cache = ctx.cellCaches ? &ctx.cellCaches[index] : nullptr;
    if (cache && cache->stamp == object->m_stamp) [[likely]]
        return cache->cell;
    RValue* cell = find();
    if (cache && cell) {
        cache->stamp = object->m_stamp;
        cache->cell = cell;
    }
    return cell;
}
