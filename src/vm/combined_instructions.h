// combined_instructions.h: handlers that the preparation puts at the head of the most common
// runs of instructions, so the fast loop dispatches once for the whole run:
//   read a variable, operate with a constant (add, sub, mul), then store the result, call a
//     script with it as the last argument, or leave it ("x = x + 1", "f(n - 1)");
//   read a variable, compare it with a constant, branch on the outcome ("while (i < n)");
//   both in a row on one variable, stepped by an integer ("i += 1" and the loop's test);
//   push a value or add, sub, mul, then ret ("return n", "return a + b").
// The variable is an argument of the running call read whole, or a local.
// Invariants: a read-operate run is done whole only when the variable holds a real and the
// store goes to a slot that holds no reference; otherwise the combined handler runs just the
// head instruction's own handler and the rest follow one by one. A run ending in a call or
// ret does its last instruction exactly as the loop would. The instructions after the head
// keep their own handlers, so a branch into the middle of a run, the debug loop and every
// error text see no difference.
#pragma once

#include <cstdint>

#include "vm/code.h"

// The combined handler for the run that starts at `offset` (instruction `index`, whose
// handler and those of the following instructions are in `handlers`), or null when no run
// starts there.
VMHandler VM_CombinedHandler(const uint8_t* code, uint32_t size, uint32_t offset, const VMHandler* handlers,
                             int32_t index, int32_t count);
