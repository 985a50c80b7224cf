// variable_instructions.h: the instructions that move values between variables and the
// operand stack (push, push.l, push.g, push.b, push.i, pop, popz, dup and the pre-decoded pop
// into a local), and the bad-references switch they obey.
#pragma once

#include <cstdint>

struct VMExecContext;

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
