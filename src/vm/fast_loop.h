// fast_loop.h: the fast loop's own form of prepared code. Beside its handler, every
// instruction gets an op that tells the loop what it does in the common case: read a local,
// add two reals, compare and branch, and so on, with its operands decoded and the cell of its
// variable remembered. An op may also stand for a short run of instructions that compiled
// code writes together ("x = x + 1", "if (i < n)", "f(n - 1)"), done in one step.
// Invariants: an op does only what the instructions it stands for would do through their
// handlers, and only when it can do all of it without raising; in every other case the loop
// runs the first instruction through its prepared handler, with the context as the handler
// expects it, and goes on with the next op. Every instruction keeps its own op, so a branch
// into the middle of a run, an exception resuming there and the debug loop see no runs.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "vm/code.h"

struct VMExecContext;
class CInstance;

// What the fast loop does for one instruction (or a run headed by it):
//   Generic         the prepared handler
//   End             the end slot: return to the calling script, or leave the loop
//   PushImm         push 4 bytes: an int32 (a), or a float's or bool's operand bits
//   PushConst8      push 8 operand bytes (c)
//   PushLocal       push.v of a local, whole (a: id; arith: kLocal*); PushLocalL: push.l of one
//   PushLocalIndex  PushLocal or PushLocalL (flags: the source), then conv.v.i: an index
//   PushSelf        push.v of a variable of self, whole (a: id)
//   PushGlobal      push.g of a global (a: id)
//   PushArg         push.v of argument k of the running call (a: k)
//   PushArgument    push.v of argumentN (a: its variable id)
//   PushArgumentIndex  push.v of argument[i], i on the stack (a: the variable id)
//   PushArgumentAt  push of a constant k (a), then PushArgumentIndex: argument[k]
//   PopLocal        pop.v.v into a local, whole (a: id); PopSelf, PopArg likewise
//   PushField       push.v of a variable of the object (or instance id) on top, whole (a: id)
//   PopField        pop.v.v into a variable of the object (or instance id) below the value,
//                   whole (a: id)
//   PushLocalElement  push.v of element i of a local, i on the stack (a: id);
//                   PopLocalElement: pop.v.v into one
//   PushArrayElement  pushaf of an array value (not a slot reference); PushArrayContainer:
//                   pushac of one; PopArrayElement: popaf
//   Binary<Right>   add ... div of two reals (arith), the right one a value, an int32 or a real
//   BinaryInteger   mod, rem, and, or, xor with a real on the left (arith; flags: the right
//                   operand's type)
//   BinaryConst     a constant push (c: its value; flags: its type), then Binary or
//                   BinaryInteger of that type (arith) on the value below it
//   Compare         set of two reals (arith: the kind; flags as BinaryInteger)
//   CompareBranch   set, then bt or bf (b: target index; flags: kFormJumpIfTrue)
//   ConvIntToValue  conv.i.v; ConvToInt, ConvToBool: conv.v.i and conv.v.b of a real
//   Branch          b (b: target index); BranchTrue, BranchFalse: bt, bf
//   Dup             dup.v 0 (c: the index of the op three on, where a method call that the op
//                   two on makes resumes)
//   CallScript      call.i of a script (a: argument count; b: script index; c: the index of
//                   the op after it; stamp and code: the script's code, found while the script
//                   table had that stamp)
//   CallMethod      call.v (a: argument count); the method's "length" cell is remembered,
//                   and for a bound method its "[[BoundArgs]]" cell (c; b: looked up)
//   CallBuiltin     call.i of a built-in (a: argument count; b: its row); CallBuiltinQuick: one
//                   whose row had a quick form when the code was prepared
//   CallBuiltinLocals  PushLocal of each argument (arith: their count), then the CallBuiltin
//                   of that many arguments: plain locals go straight to the argument area
//   Discard         popz.v
//   Return          ret.v
//   PushSelfField   push.v of a built-in variable of self that is a float of the instance,
//                   whole (a: its id; arith: its row in the loop's table of such variables)
//   PopSelfField    pop.v.v, pop.v.i or pop.v.d of a number into one (a, arith as
//                   PushSelfField; flags: the value's type, as a right operand's)
//   CompareSelfField  PushSelfField, a constant push (c: its value), then CompareBranch
//   Arith<S><Shape> a run headed by a read of a variable from S (Local: push.v or push.l of
//                   a local; Self; Arg: argument k of the running call; Argument: argumentN;
//                   Global: push.g), a: its id or number. Shapes: Const: a constant (c), an
//                   operator (arith), the result pushed; ConstStore: ... stored back into the
//                   variable; Var, VarStore: a second read from S instead of the constant.
//   Compare<S><Const|Var>  the same read, a constant or a second read, set (arith: the kind),
//                   then bt or bf (the target in the branch's op)
//   StepLocal       ArithLocalConstStore of add or sub, then CompareLocalConst of the same
//                   local: the step and the test of a counting loop
//   StepLocalJump   ArithLocalConstStore of add or sub, then b to a CompareLocalConst of the
//                   same local: the step of a top-tested loop, its jump back and its test
//   ArithLocalIndex ArithLocalConst, then conv.v.i: an index ("i - 1")
// An index of PushLocalIndex or ArithLocalIndex goes straight to the PushArrayElement or
// PopArrayElement op after it, and a PushLocal of an array followed by one of them and
// PushArrayElement or PushArrayContainer takes the element (or a slot reference to it) from
// the local: neither the index nor the array reaches the stack.
// A run's flags keep the source (kFormSource*), the constant's type and the branch sense.
// The real result of Binary, BinaryInteger, BinaryConst or an Arith run that pushes it (and
// a real field that PushField, or Dup then PushField, reads for a BinaryConst) goes on through
// the ops that follow: BinaryConst takes it as its left operand, BinaryValue as its right one
// with the value below as the left; then it goes straight into a local or a field when a
// PopLocal or PopField op follows. A PushLocal of a real that BinaryValue follows hands it
// over the same way, and so do PushSelf before BinaryValue and PushSelfField before
// BinaryConst, whose results may also go into a float built-in of self (PopSelfField). The loop does their steps without a trip through the stack.
#define VM_RUN_FORMS(X, S) \
    X(Arith##S##Const) X(Arith##S##ConstStore) X(Arith##S##Var) X(Arith##S##VarStore) X(Compare##S##Const) X(Compare##S##Var)
#define VM_FORMS(X)                                                                                          \
    X(Generic)                                                                                               \
    X(End) X(PushImm) X(PushConst8) X(PushLocal) X(PushLocalL) X(PushLocalIndex) X(PushSelf) X(PushGlobal)   \
        X(PushArg) X(PushArgument) X(PushArgumentIndex) X(PushArgumentAt) X(PopLocal) X(PopSelf) X(PopArg)   \
            X(PushField) X(PopField) X(PushLocalElement) X(PopLocalElement) X(PushArrayElement)              \
                X(PushArrayContainer) X(PopArrayElement) X(BinaryValue) X(BinaryInt32) X(BinaryReal)         \
                    X(BinaryInteger) X(BinaryConst) X(Compare) X(CompareBranch) X(ConvIntToValue)            \
                        X(ConvToInt) X(ConvToBool) X(Branch) X(BranchTrue) X(BranchFalse) X(Dup)             \
                            X(CallScript) X(CallMethod) X(CallBuiltin) X(CallBuiltinQuick)                   \
                                X(CallBuiltinLocals) X(Discard) X(Return) X(PushSelfField) X(PopSelfField)   \
                                    X(CompareSelfField)                                                      \
                                    VM_RUN_FORMS(X, Local) VM_RUN_FORMS(X, Self) VM_RUN_FORMS(X, Arg)        \
                                        VM_RUN_FORMS(X, Argument) VM_RUN_FORMS(X, Global) X(StepLocal)       \
                                            X(StepLocalJump) X(ArithLocalIndex)

#define VM_FORM_ENUMERATOR(name) name,
enum class EVMForm : uint16_t { VM_FORMS(VM_FORM_ENUMERATOR) Count };
#undef VM_FORM_ENUMERATOR

// Operators of Binary, BinaryInteger and the Arith runs.
enum EVMArith : uint8_t {
    VMARITH_Add,
    VMARITH_Sub,
    VMARITH_Mul,
    VMARITH_Div,
    VMARITH_Mod,
    VMARITH_Rem,
    VMARITH_And,
    VMARITH_Or,
    VMARITH_Xor,
};

// What the ops after a PushLocal or PushLocalL let it do (its arith): nothing more, take an
// element of the array it reads (an index op, then pushaf or pushac), or hand a real to the
// operator on two values that follows.
constexpr uint8_t kLocalAlone = 0;
constexpr uint8_t kLocalThenElement = 1;
constexpr uint8_t kLocalThenOperator = 2;

// Flags of an op.
constexpr uint8_t kFormRightValue = 0;  // the right operand is a 16-byte value
constexpr uint8_t kFormRightInt32 = 1;  // ... a typed int32
constexpr uint8_t kFormRightReal = 2;   // ... a typed real
constexpr uint8_t kFormRightMask = 3;
constexpr uint8_t kFormJumpIfTrue = 4;  // the branch of a compare run is bt
constexpr uint8_t kFormStore = 8;       // the run stores the result back into its variable
constexpr uint8_t kFormChains = 16;     // the op after the result's instructions may take it on
constexpr uint8_t kFormSourceShift = 5; // bits 5-7: where a run's variables live
constexpr uint8_t kFormSourceLocal = 0 << kFormSourceShift;   // push.v of locals
constexpr uint8_t kFormSourceLocalL = 1 << kFormSourceShift;  // push.l of locals
constexpr uint8_t kFormSourceArg = 2 << kFormSourceShift;     // arguments of the running call
constexpr uint8_t kFormSourceArgument = 3 << kFormSourceShift; // argumentN
constexpr uint8_t kFormSourceSelf = 4 << kFormSourceShift;    // variables of self
constexpr uint8_t kFormSourceGlobal = 5 << kFormSourceShift;  // push.g of globals
constexpr uint8_t kFormSourceMask = 7 << kFormSourceShift;

struct SVMOp {
    EVMForm form;
    uint8_t arith;  // EVMArith, or a comparison kind
    uint8_t flags;  // kForm* bits
    int32_t pc;     // byte offset of the instruction
    int32_t a;
    int32_t b;
    union {
        double d;
        int64_t i;
    } c;
    // The cell of the op's variable, while the stamp of its object is this one (0: none yet).
    // PushField and PopField on an instance id keep the instance instead, found while the
    // instance map had this stamp, for the naming value's kind (b) and bits (c); the
    // variable's cell is then in the instruction's cell cache.
    uint64_t stamp;
    union {
        RValue* cell;
        CInstance* instance;
        CCode* code;
    };
};
static_assert(sizeof(SVMOp) == 40);

// Chooses the op of every instruction of a block whose instructions (`count`, their words as
// compiled, breakpoints taken out) and handlers are prepared; ops[count] is the end slot.
void VM_PrepareOps(const uint8_t* code, uint32_t size, const uint32_t* words, const VMHandler* handlers,
                   const int32_t* offsetToIndex, int32_t count, SVMOp* ops);
// Runs the context's code from its next instruction until the outermost code of the context
// ends; returns the stack pointer then. Script exceptions leave through it.
uint8_t* VM_RunOps(VMExecContext& ctx, uint8_t* sp);
// Whether an instruction of the block may reach the locals object of the frame it runs in
// (ops prepared); code that cannot runs without one.
bool VM_OpsUseLocals(const uint8_t* code, uint32_t size, const uint32_t* words, const SVMOp* ops, int32_t count);
