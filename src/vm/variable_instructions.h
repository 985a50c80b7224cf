// variable_instructions.h: the instructions that move values between variables and the
// operand stack (push, push.l, push.g, push.b, push.i, pop, popz, dup and the pre-decoded pop
// into a local), and the bad-references switch they obey.
#pragma once

#include <cstdint>

#include "value/object.h"
#include "vm/interpreter.h"

// On while debug_event("VMBadRefsIgnore") is in force: reading a member of an undefined
// value, or writing through an unresolvable one, then gives undefined or does nothing.
extern bool g_VMIgnoreBadRefs;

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
