// arith_instructions.h: the operator instructions (add ... shr, neg, not, set, conv) in their
// typed mode and their object-runtime modes, and the string parsers they share.
#pragma once

#include <cstdint>

#include "vm/code.h"

struct VMExecContext;

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);

// Text to numbers as the operators read it: a number must start the text (after blanks);
// failed is set, and with report the error "unable to convert string ..." raised, otherwise.
double String_ToReal(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);
// A leading number is true above 0.5; else "true"/"false" without regard to case.
bool String_ToBool(const char* text, bool report, bool* failed);
