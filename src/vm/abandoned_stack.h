// abandoned_stack.h: the values an error leaves on the operand stack. The loops note where
// each instruction that may raise begins; when an error leaves frames (or a try block
// catches it), the strings and values below the raising instruction's own operands, and
// those of the frames that called it, are released. Their layout comes from the code check,
// which knows every item's kind at every instruction.
// Invariants: the raising instruction releases its own operands; nothing is released when
// the note is not the running instruction's or the layout does not fill the frame exactly.
#pragma once

#include <cstdint>

#include "vm/interpreter.h"

// Notes that the instruction at ctx.currentPc begins with the stack at sp.
inline void VM_NoteInstruction(VMExecContext& ctx, const uint8_t* sp)
{
    const uint8_t* end = ctx.stackBlock + ctx.stackBlockSize;
    ctx.notedStack = int32_t(end - sp);
    ctx.notedFrame = int32_t(end - ctx.frame);
    ctx.notedPc = ctx.currentPc;
}

// Pops the frames above `target` (null: every frame above the outermost), releasing what
// their operand stacks hold, then releases the items of the frame that remains at lower
// addresses than `keep` (null: all of them).
void VM_UnwindStacks(VMExecContext& ctx, const uint8_t* target, const uint8_t* keep);
