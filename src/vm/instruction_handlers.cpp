// instruction_handlers.cpp: the handler table indexed by the five slot bits of the opcode
// byte, and the pre-decoded conversion of an int32 to a value (push, pop and dup live in
// variable_instructions.cpp, the operators in arith_instructions.cpp).
// Invariant: a handler pops exactly the slots its types name and pushes its result, so the
// stack stays balanced for the next instruction.
#include "vm/arith_instructions.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/stack_slots.h"
#include "vm/variable_instructions.h"

uint8_t* DoConvIntToVariable(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext&)
{
    int32_t i = VMStack_Load<int32_t>(sp);
    sp -= 12;
    *VMStack_ValueAt(sp) = RValue_MakeReal(double(i));
    return sp;
}

const VMHandler g_VMHandlerTable[32] = {
    DoPush,          // 0 push, pushv
    DoPushLocal,     // 1 push.l
    DoPushGlobal,    // 2 push.g
    DoPushBuiltin,   // 3 push.b
    DoPushI,         // 4 push.i
    DoPop,           // 5 pop, popv
    DoDup,           // 6 dup
    DoConv,          // 7 conv
    DoMul,           // 8 mul
    DoDiv,           // 9 div
    DoRem,           // 10 rem
    DoMod,           // 11 mod
    DoAdd,           // 12 add
    DoSub,           // 13 sub
    DoAnd,           // 14 and
    DoOr,            // 15 or
    DoXor,           // 16 xor
    DoNeg,           // 17 neg
    DoNot,           // 18 not
    DoShl,           // 19 shl
    DoShr,           // 20 shr
    DoSet,           // 21 set
    DoBranch,        // 22 b
    DoBranchTrue,    // 23 bt
    DoBranchFalse,   // 24 bf
    DoCall,          // 25 call
    DoPushEnv,       // 26 pushenv
    DoPopEnv,        // 27 popenv
    DoRet,           // 28 ret
    DoExit,          // 29 exit
    DoPopNull,       // 30 popz
    DoPopNull,       // 31 break (through popz)
};
