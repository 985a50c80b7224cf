// fast_loop.cpp: the choice of every instruction's op when code is prepared, and the fast
// loop that runs them (VM_RunFast).
// The loop is one function that jumps from op to op through a table of label addresses, so
// the stack pointer, the current op and the locals' stamp stay in registers. The context's
// pc, currentPc and nextIndex are written only when something may read them: before a
// handler or anything that can raise, pump messages or call code. An op that meets anything
// but its common case (an unset or counted value, a missing cell, a refused divisor) changes
// nothing and sends its first instruction to the prepared handler, which does everything
// the instruction does, errors included.
#include "vm/fast_loop.h"

#include <cmath>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/instance_variables.h"
#include "value/math_builtins.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/real_to_integer.h"
#include "vm/abandoned_stack.h"
#include "vm/argument_readers.h"
#include "vm/arith_instructions.h"
#include "vm/break_instructions.h"
#include "vm/builtin_call.h"
#include "vm/frames.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/stack_slots.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/variable_instructions.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Preparation

// A whole variable with the target in the word; an argument of the running call read whole.
constexpr uint32_t kWholeMask = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference;
constexpr uint32_t kWhole = kVarRefNoIndex | kVarRefTargetInWord;
constexpr uint32_t kArgMask = kWholeMask | 0xFF00;

struct SInstruction {
    uint32_t word;
    uint32_t operand;  // 0 without one
    VMHandler handler;
};

SInstruction At(const uint8_t* code, uint32_t size, const uint32_t* words, const VMHandler* handlers,
                const SVMOp* ops, int32_t i)
{
    uint32_t pc = uint32_t(ops[i].pc);
    uint32_t operand = VMWord_HasOperand(words[i]) && pc + 8 <= size ? VMStack_Load<uint32_t>(code + pc + 4) : 0;
    return {words[i], operand, handlers[i]};
}

int32_t Target(uint32_t word)
{
    return VMWord_Imm16(word);
}

// A whole variable of self that has a cell: an instance's built-in variables have none (the
// handler reads and stores them through their getters and setters).
bool SelfCellForm(const SInstruction& in)
{
    return (in.operand & kWholeMask) == kWhole && !Variable_BuiltIn_IsInstanceId(int32_t(in.operand & kVarRefIdMask));
}

// The built-in variables of an instance that read a float of it and whose setters take any
// number without raising: a read or a store of one of self needs no handler.
struct SFloatField {
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    float CInstance::*member;
};
// x and y come first: SetSelfField stores them itself.
const SFloatField kFloatFields[] = {
    {GV_X, SV_X, &CInstance::m_x},
    {GV_Y, SV_Y, &CInstance::m_y},
    {GV_XPrevious, SV_XPrevious, &CInstance::m_xPrevious},
    {GV_YPrevious, SV_YPrevious, &CInstance::m_yPrevious},
    {GV_XStart, SV_XStart, &CInstance::m_xStart},
    {GV_YStart, SV_YStart, &CInstance::m_yStart},
    {GV_HSpeed, SV_HSpeed, &CInstance::m_hspeed},
    {GV_VSpeed, SV_VSpeed, &CInstance::m_vspeed},
    {GV_Speed, SV_Speed, &CInstance::m_speed},
    {GV_Friction, SV_Friction, &CInstance::m_friction},
    {GV_Gravity, SV_Gravity, &CInstance::m_gravity},
    {GV_GravityDirection, SV_GravityDirection, &CInstance::m_gravityDirection},
};

// A whole built-in variable of self that kFloatFields holds: its row there, or -1. Rows keep
// their functions while the game runs, so the choice made now holds.
int SelfFloatField(const SInstruction& in)
{
    if ((in.operand & kWholeMask) != kWhole || Target(in.word) != VMTARGET_Self) return -1;
    int32_t id = int32_t(in.operand & kVarRefIdMask);
    if (!Variable_BuiltIn_IsInstanceId(id)) return -1;
    const BuiltinVariable* row = Variable_BuiltIn_Get(id);
    for (size_t k = 0; row && k < std::size(kFloatFields); ++k)
        if (row->getter == kFloatFields[k].getter && row->setter == kFloatFields[k].setter) return int(k);
    return -1;
}

// The source a read takes its variable from, when it is one a run can head: kFormSource*,
// or -1.
int ReadSource(const SInstruction& in)
{
    uint32_t w = in.word;
    if (!VMWord_HasOperand(w) || VMWord_Type1(w) != VMT_Variable) return -1;
    if (in.handler == DoPushLocal && VMWord_Opcode(w) == VMOP_PushL) return kFormSourceLocalL;
    if (in.handler == DoPushGlobal && VMWord_Opcode(w) == VMOP_PushG) return kFormSourceGlobal;
    if (in.handler != DoPush || VMWord_Opcode(w) != VMOP_Push) return -1;
    switch (Target(w)) {
    case VMTARGET_Local:
        return (in.operand & kWholeMask) == kWhole ? kFormSourceLocal : -1;
    case VMTARGET_Self:
        return SelfCellForm(in) ? kFormSourceSelf : -1;
    case VMTARGET_ArgScope:
        return (in.operand & kArgMask) == kWhole ? kFormSourceArg : -1;
    case VMTARGET_Argument:
        return (in.operand & kWholeMask) == kWhole ? kFormSourceArgument : -1;
    default:
        return -1;
    }
}

// The variable a read or a store names: an argument's number or an id.
int32_t VarNumber(const SInstruction& in, int source)
{
    return int32_t(in.operand & (source == kFormSourceArg ? 0xFFu : kVarRefIdMask));
}

EVMForm SingleReadForm(int source)
{
    switch (source) {
    case kFormSourceLocal:
        return EVMForm::PushLocal;
    case kFormSourceLocalL:
        return EVMForm::PushLocalL;
    case kFormSourceGlobal:
        return EVMForm::PushGlobal;
    case kFormSourceSelf:
        return EVMForm::PushSelf;
    case kFormSourceArg:
        return EVMForm::PushArg;
    default:
        return EVMForm::PushArgument;
    }
}

// A store back into a variable of the source (pop.v.v, whole): kFormSource* of the store, or
// -1. Locals read by push.l store through the same pop as those read by push.v.
int StoreSource(const SInstruction& in)
{
    uint32_t w = in.word;
    if (!VMWord_HasOperand(w) || VMWord_Opcode(w) != VMOP_Pop || ((w >> 16) & 0xFF) != 0x55) return -1;
    if (in.handler == DoPopLocal) return (in.operand & kWhole) == kWhole ? kFormSourceLocal : -1;
    if (in.handler != DoPop) return -1;
    switch (Target(w)) {
    case VMTARGET_Self:
        return SelfCellForm(in) ? kFormSourceSelf : -1;
    case VMTARGET_ArgScope:
        return (in.operand & kArgMask) == kWhole ? kFormSourceArg : -1;
    case VMTARGET_Global:
        return (in.operand & kWholeMask) == kWhole ? kFormSourceGlobal : -1;
    default:
        return -1;
    }
}

// A constant push: its value as an operand of add ... set, and the right-operand type the
// operator must name for it; false for any other instruction.
bool Constant(const SInstruction& in, const uint8_t* code, const SVMOp& op, double* value, uint8_t* rightType)
{
    uint32_t w = in.word;
    if (in.handler == DoPushI && VMWord_Opcode(w) == VMOP_PushI) {
        *value = VMWord_Imm16(w);
        *rightType = kFormRightInt32;
        return true;
    }
    if (in.handler != DoPush || VMWord_Opcode(w) != VMOP_Push || !VMWord_HasOperand(w)) return false;
    switch (VMWord_Type1(w)) {
    case VMT_Imm:
        *value = VMWord_Imm16(w);
        *rightType = kFormRightInt32;
        return true;
    case VMT_Int32:
        *value = double(int32_t(in.operand));
        *rightType = kFormRightInt32;
        return true;
    case VMT_Real:
        *value = VMStack_Load<double>(code + op.pc + 4);
        *rightType = kFormRightReal;
        return true;
    default:
        return false;
    }
}

// add ... xor in typed mode with a real value on the left: the operator, or -1.
int ArithOf(const SInstruction& in, uint8_t* rightType)
{
    uint32_t pair = (in.word >> 8) & 0xFFFF;
    if (pair == 0x5500)
        *rightType = kFormRightValue;
    else if (pair == 0x5200)
        *rightType = kFormRightInt32;
    else if (pair == 0x5000)
        *rightType = kFormRightReal;
    else
        return -1;
    const struct {
        VMHandler handler;
        uint8_t opcode;
        EVMArith arith;
    } kOps[] = {{DoAdd, VMOP_Add, VMARITH_Add}, {DoSub, VMOP_Sub, VMARITH_Sub}, {DoMul, VMOP_Mul, VMARITH_Mul},
                {DoDiv, VMOP_Div, VMARITH_Div}, {DoMod, VMOP_Mod, VMARITH_Mod}, {DoRem, VMOP_Rem, VMARITH_Rem},
                {DoAnd, VMOP_And, VMARITH_And}, {DoOr, VMOP_Or, VMARITH_Or},    {DoXor, VMOP_Xor, VMARITH_Xor}};
    for (const auto& o : kOps)
        if (in.handler == o.handler && VMWord_Opcode(in.word) == o.opcode) return o.arith;
    return -1;
}

// set of a real value (left) with a comparison kind 1-6: the kind, or 0.
uint8_t CompareOf(const SInstruction& in, uint8_t* rightType)
{
    uint32_t w = in.word;
    uint32_t kind = VMWord_Mode(w);
    if (in.handler != DoSet || VMWord_Opcode(w) != VMOP_Set || kind < 1 || kind > 6 ||
        VMWord_Type2(w) != VMT_Variable)
        return 0;
    switch (VMWord_Type1(w)) {
    case VMT_Variable:
        *rightType = kFormRightValue;
        return uint8_t(kind);
    case VMT_Int32:
        *rightType = kFormRightInt32;
        return uint8_t(kind);
    case VMT_Real:
        *rightType = kFormRightReal;
        return uint8_t(kind);
    default:
        return 0;
    }
}

// bt or bf: 1 for bt, 2 for bf, 0 for anything else.
int BranchOf(const SInstruction& in)
{
    if (in.handler == DoBranchTrue && VMWord_Opcode(in.word) == VMOP_Bt) return 1;
    if (in.handler == DoBranchFalse && VMWord_Opcode(in.word) == VMOP_Bf) return 2;
    return 0;
}

// The op of one instruction by itself.
void SingleForm(SVMOp& op, const SInstruction& in, const uint8_t* code, uint32_t size, const int32_t* offsetToIndex)
{
    uint32_t w = in.word;
    VMHandler h = in.handler;
    op.form = EVMForm::Generic;
    uint8_t rightType;
    if (h == DoPush && VMWord_Opcode(w) == VMOP_Push && VMWord_HasOperand(w) && VMWord_Type1(w) == VMT_Variable) {
        if (int field = SelfFloatField(in); field >= 0) {
            op.form = EVMForm::PushSelfField;
            op.a = int32_t(in.operand & kVarRefIdMask);
            op.arith = uint8_t(field);
            return;
        }
    }
    if (h == DoPop && VMWord_Opcode(w) == VMOP_Pop && VMWord_HasOperand(w) && VMWord_Type1(w) == VMT_Variable) {
        uint32_t type = VMWord_Type2(w);
        int field = SelfFloatField(in);
        if (field >= 0 && (type == VMT_Variable || type == VMT_Int32 || type == VMT_Real)) {
            op.form = EVMForm::PopSelfField;
            op.a = int32_t(in.operand & kVarRefIdMask);
            op.arith = uint8_t(field);
            op.flags = type == VMT_Variable ? kFormRightValue : type == VMT_Int32 ? kFormRightInt32 : kFormRightReal;
            return;
        }
    }
    if (int source = ReadSource(in); source >= 0) {
        op.form = SingleReadForm(source);
        op.a = VarNumber(in, source);
        return;
    }
    if (int source = StoreSource(in); source >= 0 && source != kFormSourceGlobal) {
        op.form = source == kFormSourceLocal ? EVMForm::PopLocal
                  : source == kFormSourceSelf ? EVMForm::PopSelf
                                              : EVMForm::PopArg;
        op.a = VarNumber(in, source);
        return;
    }
    if (double value; Constant(in, code, op, &value, &rightType)) {
        if (VMWord_Type1(w) == VMT_Real) {
            op.form = EVMForm::PushConst8;
            op.c.i = VMStack_Load<int64_t>(code + op.pc + 4);
        } else {
            op.form = EVMForm::PushImm;
            op.a = int32_t(value);
        }
        return;
    }
    if (h == DoPush && VMWord_Opcode(w) == VMOP_Push && VMWord_HasOperand(w) && VMWord_Type1(w) == VMT_Variable &&
        (in.operand & kWholeMask) == kVarRefTargetInWord) {
        // An element, its index on the stack.
        if (Target(w) == VMTARGET_Local) op.form = EVMForm::PushLocalElement;
        if (Target(w) == VMTARGET_Argument) op.form = EVMForm::PushArgumentIndex;
        op.a = int32_t(in.operand & kVarRefIdMask);
        return;
    }
    if (h == DoPopLocal && VMWord_HasOperand(w) && (in.operand & kWhole) == kVarRefTargetInWord) {
        op.form = EVMForm::PopLocalElement;
        op.a = int32_t(in.operand & kVarRefIdMask);
        return;
    }
    if (h == DoPopNull && VMWord_Opcode(w) == VMOP_PopZ && VMWord_Type1(w) == VMT_Variable) {
        op.form = EVMForm::Discard;
        return;
    }
    if (h == DoPopNull && VMWord_Opcode(w) == VMOP_Break) {
        switch (VMWord_Imm16(w)) {
        case BREAK_PushAF:
            op.form = EVMForm::PushArrayElement;
            break;
        case BREAK_PushAC:
            op.form = EVMForm::PushArrayContainer;
            break;
        case BREAK_PopAF:
            op.form = EVMForm::PopArrayElement;
            break;
        default:
            break;
        }
        return;
    }
    if (h == DoPush && VMWord_Opcode(w) == VMOP_Push && VMWord_HasOperand(w)) {
        uint32_t type = VMWord_Type1(w);
        if (type == VMT_Float || type == VMT_Bool) {
            op.form = EVMForm::PushImm;
            op.a = int32_t(in.operand);
        } else if (type == VMT_Int64) {
            op.form = EVMForm::PushConst8;
            op.c.i = VMStack_Load<int64_t>(code + op.pc + 4);
        } else if (type == VMT_Variable && Target(w) == VMTARGET_StackTop && (in.operand & kWholeMask) == kWhole) {
            op.form = EVMForm::PushField;
            op.a = int32_t(in.operand & kVarRefIdMask);
        }
        return;
    }
    if (h == DoPop && VMWord_HasOperand(w) && ((w >> 16) & 0xFF) == 0x55 && Target(w) == VMTARGET_StackTop &&
        (in.operand & kWholeMask) == kWhole) {
        op.form = EVMForm::PopField;
        op.a = int32_t(in.operand & kVarRefIdMask);
        return;
    }
    if (int arith = ArithOf(in, &rightType); arith >= 0) {
        op.form = arith > VMARITH_Div              ? EVMForm::BinaryInteger
                  : rightType == kFormRightValue ? EVMForm::BinaryValue
                  : rightType == kFormRightInt32 ? EVMForm::BinaryInt32
                                                 : EVMForm::BinaryReal;
        op.arith = uint8_t(arith);
        op.flags = rightType;
        return;
    }
    if (uint8_t kind = CompareOf(in, &rightType)) {
        op.form = EVMForm::Compare;
        op.arith = kind;
        op.flags = rightType;
        return;
    }
    if (h == DoConvIntToVariable) {
        op.form = EVMForm::ConvIntToValue;
        return;
    }
    if (h == DoConv && VMWord_Opcode(w) == VMOP_Conv) {
        uint32_t form = (w >> 8) & 0xFF03;
        op.form = form == 0x2500 ? EVMForm::ConvToInt : form == 0x4500 ? EVMForm::ConvToBool : EVMForm::Generic;
        return;
    }
    bool branch = (h == DoBranch && VMWord_Opcode(w) == VMOP_B) || BranchOf(in) != 0;
    if (branch) {
        int64_t target = int64_t(op.pc) + int64_t(VMWord_BranchOffset(w)) * 4;
        op.form = h == DoBranch ? EVMForm::Branch : BranchOf(in) == 1 ? EVMForm::BranchTrue : EVMForm::BranchFalse;
        op.b = offsetToIndex[target / 4];  // the preparation checked the target
        return;
    }
    if (h == DoDup && ((w >> 16) & 0xFF) == VMT_Variable && (w & 0xFFFF) == 0) {
        op.form = EVMForm::Dup;
        return;
    }
    if (h == VM_CallScriptDirect) {
        op.form = EVMForm::CallScript;
        op.a = int32_t(w & 0xFFFF);
        op.b = int32_t(in.operand) - kScriptIdBase;
        return;
    }
    if (h == VM_CallBuiltin) {
        op.form = EVMForm::CallBuiltin;
        op.a = int32_t(w & 0xFFFF);
        op.b = int32_t(in.operand);
        // Rows never gain a quick form after they are added (a replaced handler drops it):
        // a row without one now never has one.
        const BuiltinFunction* row = Function_GetRow(op.b);
        if (row != nullptr && row->quick != nullptr) op.form = EVMForm::CallBuiltinQuick;
        return;
    }
    if (h == DoCall && VMWord_Type1(w) == VMT_Variable) {
        op.form = EVMForm::CallMethod;
        op.a = int32_t(w & 0xFFFF);
        return;
    }
    if (h == DoRet && VMWord_Type1(w) == VMT_Variable) {
        op.form = EVMForm::Return;
        return;
    }
    (void)size;
}

// Shapes of a run, in the order of VM_RUN_FORMS.
enum ERunShape { kRunConst, kRunConstStore, kRunVar, kRunVarStore, kRunCompareConst, kRunCompareVar };

// The run forms of a source follow each other in VM_RUN_FORMS order, the sources in the order
// below.
static_assert(int(EVMForm::ArithSelfConst) == int(EVMForm::ArithLocalConst) + 6 &&
              int(EVMForm::ArithLocalIndex) + 1 == int(EVMForm::Count) &&
              int(EVMForm::ArithGlobalConst) == int(EVMForm::ArithLocalConst) + 24 &&
              int(EVMForm::CompareGlobalVar) == int(EVMForm::ArithLocalConst) + 29);

EVMForm RunFormFor(int source, ERunShape shape)
{
    int block = source == kFormSourceLocal || source == kFormSourceLocalL ? 0
                : source == kFormSourceSelf                              ? 1
                : source == kFormSourceArg                               ? 2
                : source == kFormSourceArgument                          ? 3
                                                                         : 4;
    return EVMForm(int(EVMForm::ArithLocalConst) + block * 6 + shape);
}

// The run headed by a read at i, if one starts there: read; constant or read; operator;
// optional store back; or read; constant or read; set; bt/bf. A second read keeps its own
// op (it heads no run of its own: the operator follows it), which the run uses.
void RunForm(SVMOp* ops, int32_t i, int32_t count, const uint8_t* code, uint32_t size, const uint32_t* words,
             const VMHandler* handlers)
{
    auto in = [&](int32_t k) { return At(code, size, words, handlers, ops, k); };
    if (i + 2 >= count) return;
    SInstruction head = in(i);
    int source = ReadSource(head);
    if (source < 0) return;
    SInstruction second = in(i + 1);
    SInstruction third = in(i + 2);
    SVMOp& op = ops[i];
    uint8_t rightType, opRightType;
    double constant = 0;
    bool secondVar = ReadSource(second) == source;
    if (secondVar)
        rightType = kFormRightValue;
    else if (!Constant(second, code, ops[i + 1], &constant, &rightType))
        return;
    int32_t first = VarNumber(head, source);
    if (int arith = ArithOf(third, &opRightType); arith >= 0 && opRightType == rightType) {
        uint8_t flags = uint8_t(source) | rightType;
        int store = i + 3 < count ? StoreSource(in(i + 3)) : -1;
        bool storeBack = (store == source || (store == kFormSourceLocal && source == kFormSourceLocalL)) &&
                         VarNumber(in(i + 3), source) == first;
        if (storeBack) flags |= kFormStore;
        op.form = RunFormFor(source, secondVar ? (storeBack ? kRunVarStore : kRunVar)
                                               : (storeBack ? kRunConstStore : kRunConst));
        op.arith = uint8_t(arith);
        op.flags = flags;
        op.a = first;
        op.c.d = constant;
        return;
    }
    uint8_t kind = CompareOf(third, &opRightType);
    if (kind == 0 || opRightType != rightType || i + 3 >= count) return;
    int branch = BranchOf(in(i + 3));
    if (branch == 0) return;
    op.form = RunFormFor(source, secondVar ? kRunCompareVar : kRunCompareConst);
    op.arith = kind;
    op.flags = uint8_t(source) | rightType | (branch == 1 ? kFormJumpIfTrue : 0);
    op.a = first;
    op.c.d = constant;
}

} // namespace

void VM_PrepareOps(const uint8_t* code, uint32_t size, const uint32_t* words, const VMHandler* handlers,
                   const int32_t* offsetToIndex, int32_t count, SVMOp* ops)
{
    uint32_t pc = 0;
    for (int32_t i = 0; i < count; ++i) {
        ops[i] = SVMOp{};
        ops[i].pc = int32_t(pc);
        pc += VMWord_Length(words[i]);
    }
    ops[count] = SVMOp{};
    ops[count].form = EVMForm::End;
    ops[count].pc = int32_t(size);
    for (int32_t i = 0; i < count; ++i) {
        SingleForm(ops[i], At(code, size, words, handlers, ops, i), code, size, offsetToIndex);
        // Where a script's caller resumes, kept for the calls the loop makes itself.
        if (ops[i].form == EVMForm::CallScript) ops[i].c.i = i + 1;
        if (ops[i].form == EVMForm::Dup) ops[i].c.i = i + 3;
    }
    // Runs go on top: the instructions after a head keep their own ops.
    for (int32_t i = 0; i < count; ++i)
        RunForm(ops, i, count, code, size, words, handlers);
    // A constant, then an operator that takes it, where no run does both already.
    for (int32_t i = 0; i + 1 < count; ++i) {
        EVMForm push = ops[i].form, binary = ops[i + 1].form;
        if (i > 0 && ops[i - 1].form >= EVMForm::ArithLocalConst) continue;
        if ((push != EVMForm::PushImm && push != EVMForm::PushConst8) ||
            (binary != EVMForm::BinaryInt32 && binary != EVMForm::BinaryReal && binary != EVMForm::BinaryInteger))
            continue;
        double value;
        uint8_t rightType;
        if (!Constant(At(code, size, words, handlers, ops, i), code, ops[i], &value, &rightType) ||
            rightType != (ops[i + 1].flags & kFormRightMask))
            continue;
        ops[i].form = EVMForm::BinaryConst;
        ops[i].arith = ops[i + 1].arith;
        ops[i].flags = rightType;
        ops[i].c.d = value;
    }
    // A local read as an index.
    for (int32_t i = 0; i + 1 < count; ++i) {
        EVMForm read = ops[i].form;
        if ((read == EVMForm::PushLocal || read == EVMForm::PushLocalL) && ops[i + 1].form == EVMForm::ConvToInt) {
            ops[i].form = EVMForm::PushLocalIndex;
            ops[i].flags = read == EVMForm::PushLocal ? kFormSourceLocal : kFormSourceLocalL;
        }
    }
    // A local plus or minus a constant as an index.
    for (int32_t i = 0; i + 3 < count; ++i) {
        if (ops[i].form == EVMForm::ArithLocalConst && ops[i + 3].form == EVMForm::ConvToInt)
            ops[i].form = EVMForm::ArithLocalIndex;
    }
    // argument[k] of a constant k.
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (ops[i].form == EVMForm::PushImm && ops[i + 1].form == EVMForm::PushArgumentIndex)
            ops[i].form = EVMForm::PushArgumentAt;
    }
    // The step of a counting loop followed by its test.
    for (int32_t i = 0; i + 4 < count; ++i) {
        const SVMOp& step = ops[i];
        const SVMOp& test = ops[i + 4];
        if (step.form == EVMForm::ArithLocalConstStore && (step.arith == VMARITH_Add || step.arith == VMARITH_Sub) &&
            test.form == EVMForm::CompareLocalConst && test.a == step.a)
            ops[i].form = EVMForm::StepLocal;
    }
    // ... or followed by the jump back to its test at the top.
    for (int32_t i = 0; i + 4 < count; ++i) {
        const SVMOp& step = ops[i];
        const SVMOp& jump = ops[i + 4];
        if (step.form != EVMForm::ArithLocalConstStore || (step.arith != VMARITH_Add && step.arith != VMARITH_Sub) ||
            jump.form != EVMForm::Branch)
            continue;
        const SVMOp& test = ops[jump.b];
        if (test.form == EVMForm::CompareLocalConst && test.a == step.a) ops[i].form = EVMForm::StepLocalJump;
    }
    // Results that the op after them may take on (see kFormChains).
    for (int32_t i = 0; i < count; ++i) {
        EVMForm form = ops[i].form;
        int32_t covers = form == EVMForm::BinaryValue || form == EVMForm::BinaryInt32 || form == EVMForm::BinaryReal ||
                                 form == EVMForm::BinaryInteger
                             ? 1
                         : form == EVMForm::BinaryConst ? 2
                         : form >= EVMForm::ArithLocalConst && form < EVMForm::StepLocal && !(ops[i].flags & kFormStore) &&
                                 (int(form) - int(EVMForm::ArithLocalConst)) % 6 <= kRunVarStore
                             ? 3
                             : 0;
        if (covers == 0 || i + covers >= count) continue;
        EVMForm next = ops[i + covers].form;
        if (next == EVMForm::BinaryConst || next == EVMForm::BinaryValue || next == EVMForm::PopLocal ||
            next == EVMForm::PopField)
            ops[i].flags |= kFormChains;
    }
    // The arguments of a built-in call, all read from locals.
    for (int32_t i = 0; i < count; ++i) {
        if (ops[i].form != EVMForm::CallBuiltin && ops[i].form != EVMForm::CallBuiltinQuick) continue;
        int32_t argc = ops[i].a;
        if (argc < 1 || argc > 8 || i < argc) continue;
        bool locals = true;
        for (int32_t k = i - argc; k < i && locals; ++k)
            locals = ops[k].form == EVMForm::PushLocal;
        if (!locals) continue;
        ops[i - argc].form = EVMForm::CallBuiltinLocals;
        ops[i - argc].arith = uint8_t(argc);
    }
    // A set followed by bt or bf branches at once.
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (ops[i].form != EVMForm::Compare) continue;
        SVMOp& next = ops[i + 1];
        if (next.form == EVMForm::BranchTrue || next.form == EVMForm::BranchFalse) {
            ops[i].form = EVMForm::CompareBranch;
            ops[i].b = next.b;
            if (next.form == EVMForm::BranchTrue) ops[i].flags |= kFormJumpIfTrue;
        }
    }
    // A float built-in of self compared with a constant, and the branch on it.
    for (int32_t i = 0; i + 2 < count; ++i) {
        if (ops[i].form != EVMForm::PushSelfField || ops[i + 2].form != EVMForm::CompareBranch) continue;
        double value;
        uint8_t rightType;
        if (!Constant(At(code, size, words, handlers, ops, i + 1), code, ops[i + 1], &value, &rightType) ||
            rightType != (ops[i + 2].flags & kFormRightMask))
            continue;
        ops[i].form = EVMForm::CompareSelfField;
        ops[i].c.d = value;
    }
    // What a local's read looks for in the ops after it, known now that they are final.
    for (int32_t i = 0; i < count; ++i) {
        if (ops[i].form != EVMForm::PushLocal && ops[i].form != EVMForm::PushLocalL) continue;
        EVMForm next = ops[i + 1].form; // ops[count] is the end slot
        int32_t n = next == EVMForm::PushLocalIndex ? 2 : next == EVMForm::ArithLocalIndex ? 4 : 0;
        EVMForm user = n && i + 1 + n <= count ? ops[i + 1 + n].form : EVMForm::Generic;
        ops[i].arith = next == EVMForm::BinaryValue ? kLocalThenOperator
                       : user == EVMForm::PushArrayElement || user == EVMForm::PushArrayContainer ? kLocalThenElement
                                                                                                  : kLocalAlone;
    }
}

bool VM_OpsUseLocals(const uint8_t* code, uint32_t size, const uint32_t* words, const SVMOp* ops, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t w = words[i];
        uint32_t slot = VMWord_Slot(w);
        if (slot == VMSLOT_PushL) return true;
        if (slot != VMSLOT_Push && slot != VMSLOT_Pop) continue;
        if (w >= 0xFF000000u) continue;  // break instructions share the pop slot's handler
        if (slot == VMSLOT_Push ? VMWord_Type1(w) != VMT_Variable
                                : VMWord_Type1(w) != VMT_Variable && VMWord_Type1(w) != VMT_Int32)
            continue;
        // pushv and popv name their target in the field; a reference word may leave the
        // target to the stack.
        if (!VMWord_HasOperand(w)) {
            int32_t target = VMWord_Imm16(w);
            if (target == VMTARGET_Local || target == -8) return true;
            continue;
        }
        if (uint32_t(ops[i].pc) + 8 > size) return true;  // cut off: it raises, but stay on the safe side
        uint32_t ref = VMStack_Load<uint32_t>(code + ops[i].pc + 4);
        if (!(ref & kVarRefTargetInWord)) return true;
        int32_t target = VMWord_Imm16(w);
        if (target == VMTARGET_Local || target == -8) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Running

namespace {

inline bool IsRealKind(uint32_t kind)
{
    return (kind & KIND_MASK) == VALUE_REAL;
}

// A plain cell read onto the stack, as the handlers read one.
inline void PushPlain(uint8_t* sp, const RValue* cell)
{
    VM_ReadPlain(VMStack_ValueAt(sp), cell);
}

// The PushLocal ops of a built-in call's arguments (N of them, or n when N is 0) below sp,
// when every cell is remembered and plain. The copies below sp are scratch until sp moves,
// so a refusal halfway leaves nothing.
template <int N>
[[gnu::always_inline]] inline bool PushPlainLocals(const SVMOp* op, uint64_t lstamp, uint8_t* sp,
                                                   int32_t n = N)
{
    for (int32_t k = 0; k < (N != 0 ? N : n); ++k) {
        const RValue* cell = op[k].cell;
        if (op[k].stamp != lstamp || !VM_IsPlain(cell->kind)) [[unlikely]]
            return false;
        PushPlain(sp - 16 * (k + 1), cell);
    }
    return true;
}

// Whether the n values from sp up are all plain.
inline bool AllPlain(const uint8_t* sp, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        if (!VM_IsPlain(VMStack_Load<uint32_t>(sp + 16 * k + 12))) return false;
    return true;
}

// The kinds a read copies with a reference or a write barrier.
inline bool IsCountedKind(uint32_t kind)
{
    uint32_t k = kind & KIND_MASK;
    return k == VALUE_STRING || k == VALUE_ARRAY || k == VALUE_OBJECT;
}

// A counted value read onto the stack as RValue_Copy copies it: a string or an array gains
// a reference (an array also claims the current owner), an array or an object is remembered
// against `owner`, the collector's owner of that read (null: none, and no barrier to run).
[[gnu::always_inline]] inline void PushCounted(uint8_t* sp, const RValue* cell, KVObjectBase* owner)
{
    switch (cell->kind & KIND_MASK) {
    case VALUE_STRING:
        if (cell->str) cell->str->IncRef();
        break;
    case VALUE_ARRAY:
        if (RefDynamicArrayOfRValue* array = cell->arr) {
            array->IncRef();
            array->ClaimOwner();
            GC_WriteBarrierQuick(owner, array);
        }
        break;
    default:
        GC_WriteBarrierQuick(owner, cell->obj);
        break;
    }
    VMStack_StoreWhole(sp, cell->v64, cell->flags, cell->kind);
}

// What dup's copy of an object value does beyond the bits: the collector's note of it under
// the current owner (PushCounted's).
inline void NoteObjectCopy(const RValue& value)
{
    if (!RValue_Owns(value.kind)) return;
    GC_WriteBarrierQuick(GC_GetOwner(), value.obj);
}

inline void StoreValue(uint8_t* sp, double real, uint32_t kind)
{
    VMStack_StoreWholeReal(sp, real, 0, kind);
}

// The cell of a local: the dense slot, else the property map's.
inline RValue* LocalCell(KVObjectBase* locals, int32_t id)
{
    if (locals->m_slots && id >= 0 && id < locals->m_slotCount) return &locals->m_slots[id];
    return locals->FindMapSlot(id);
}

// Finds and remembers the cell of a variable of an object, as the handlers find it:
// locals and globals (needSlots: only in an object with slots), or a named variable of an
// instance or struct. Null when there is none.
[[gnu::noinline]] RValue* FindLocalCell(SVMOp* op, int32_t id, KVObjectBase* locals, bool needSlots)
{
    if (!locals || (needSlots && locals->m_slotCount == 0)) return nullptr;
    RValue* cell = LocalCell(locals, id);
    if (cell) {
        op->stamp = locals->m_stamp;
        op->cell = cell;
    }
    return cell;
}

[[gnu::noinline]] RValue* FindNamedCell(SVMOp* op, int32_t id, KVObjectBase* object)
{
    if (!object || id < kVariableIdBase) return nullptr;
    RValue* cell = object->FindMapSlot(id);
    if (cell) {
        op->stamp = object->m_stamp;
        op->cell = cell;
    }
    return cell;
}

inline RValue* CachedNamedCell(SVMOp* op, int32_t id, KVObjectBase* object)
{
    if (object && op->stamp == object->m_stamp) [[likely]]
        return op->cell;
    return FindNamedCell(op, id, object);
}

inline RValue* CachedGlobalCell(SVMOp* op, int32_t id)
{
    KVObjectBase* global = Variable_GetGlobalObject();
    if (global && op->stamp == global->m_stamp) [[likely]]
        return op->cell;
    return FindLocalCell(op, id, global, false);
}

// The same for a variable of self. The instances of an object add their variables in one
// order, so each sits in the same slot of their maps: the slot where the op last found it
// (b) is tried first, its key telling whether it holds the variable, before a look-up,
// which remembers its slot.
[[gnu::noinline]] RValue* FindSelfCell(SVMOp* op, int32_t id, KVObjectBase* object)
{
    if (!object || id < kVariableIdBase || !object->m_properties) return nullptr;
    int slot = object->m_properties->IndexOf(id);
    if (slot < 0) return nullptr;
    op->b = slot;
    RValue* cell = object->m_properties->Slot(slot).value;
    if (cell) {
        op->stamp = object->m_stamp;
        op->cell = cell;
    }
    return cell;
}

inline RValue* CachedSelfCell(SVMOp* op, KVObjectBase* self)
{
    if (!self) [[unlikely]]
        return nullptr;
    if (op->stamp == self->m_stamp) [[likely]]
        return op->cell;
    CPropertyMap* map = self->m_properties;
    int slot = op->b;
    if (map && uint32_t(slot) < uint32_t(map->Capacity()) && map->IsUsed(slot)) [[likely]] {
        CPropertyMap::SElement& element = map->Slot(slot);
        if (element.key == op->a && op->a >= kVariableIdBase && element.value) [[likely]] {
            op->stamp = self->m_stamp;
            op->cell = element.value;
            return element.value;
        }
    }
    return FindSelfCell(op, op->a, self);
}

// The instance an id (a real or a reference) names for a member access, as the handlers find
// it, remembered while the instance map stays: null for an object index or a missing
// instance.
[[gnu::noinline]] CInstance* FindNamedInstance(SVMOp* op, const RValue& naming)
{
    int32_t n = RValue_ToInt32(&naming);
    CInstance* instance = n >= kInstanceIdBase ? Instance_Find(n) : nullptr;
    if (instance) {
        op->stamp = g_InstanceMapStamp;
        op->instance = instance;
        op->b = int32_t(naming.kind);
        op->c.i = naming.v64;
    }
    return instance;
}

// The object whose plain variable a member access by an instance id reaches, and that cell
// (in the instruction's cell cache); null when the handler must look: not an id, no such
// instance, one deleted or being destroyed, or a variable that is missing or not plain.
inline RValue* InstanceMemberCell(VMExecContext& ctx, SVMOp* op, const RValue& naming)
{
    uint32_t kind = RValue_Kind(naming);
    if ((kind != VALUE_REAL && kind != VALUE_REF) || !ctx.cellCaches) return nullptr;
    CInstance* instance = op->stamp == g_InstanceMapStamp && op->b == int32_t(naming.kind) && op->c.i == naming.v64
                              ? op->instance
                              : nullptr;
    if (!instance) instance = FindNamedInstance(op, naming);
    if (!instance || (instance->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY))) return nullptr;
    auto* object = reinterpret_cast<KVObjectBase*>(instance);
    int32_t id = op->a;
    RValue* cell = VM_CachedCell(ctx, int32_t(op - ctx.ops), object,
                                 [&] { return id >= kVariableIdBase ? object->FindMapSlot(id) : nullptr; });
    return cell && VM_IsPlain(cell->kind) ? cell : nullptr;
}

// The cell of the local a PopLocal op stores into, when a plain value may simply replace
// what it holds (as the op itself would); null when the op must run.
inline RValue* PopLocalTarget(SVMOp* pop, VMExecContext& ctx, uint64_t lstamp)
{
    RValue* cell = pop->stamp == lstamp ? pop->cell : FindLocalCell(pop, pop->a, ctx.locals, true);
    return cell && (IsRealKind(cell->kind) || VM_IsPlain(cell->kind)) ? cell : nullptr;
}

// The plain cell that PopField op `pop` stores into, named by the value at `naming`; null
// when the op must run.
inline RValue* PopFieldTarget(VMExecContext& ctx, SVMOp* pop, const uint8_t* naming)
{
    if (g_RollbackManaged) [[unlikely]]
        return nullptr;
    RValue n = VMStack_Load<RValue>(naming);
    RValue* cell = RValue_Kind(n) != VALUE_OBJECT ? InstanceMemberCell(ctx, pop, n)
                   : n.obj                        ? CachedNamedCell(pop, pop->a, n.obj)
                                                  : nullptr;
    return cell && VM_IsPlain(cell->kind) ? cell : nullptr;
}

// The kinds of "length" a method call reads as a number (and may pad to).
inline bool IsPaddingKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The code of a call.i's script, null when it has none; remembered while the script table
// keeps its stamp.
[[gnu::noinline]] CCode* FindScriptCode(SVMOp* op)
{
    CScript* script = Script_Get(op->b);
    CCode* code = script ? script->GetCode() : nullptr;
    op->stamp = code ? g_ScriptTableStamp : 0;
    op->code = code;
    return code;
}

// The cells a method call reads, looked up in the handler's order: "[[BoundArgs]]" (for a
// bound method only: b says it was looked up, c keeps it), then "length" (cell). A name with
// no id yet has no cell, but may get one later: then nothing is remembered (stamp 0).
[[gnu::noinline]] RValue* FindMethodCells(SVMOp* op, KVObjectBase* method, bool bound)
{
    RValue* boundArgs = bound ? VM_MethodBoundArgsCell(method) : nullptr;
    RValue* length = VM_MethodLengthCell(method);
    op->stamp = length && (!bound || boundArgs) ? method->m_stamp : 0;
    op->cell = length;
    op->b = bound;
    op->c.i = int64_t(reinterpret_cast<intptr_t>(boundArgs));
    return length;
}

// Whether a bound method puts arguments of its own first (the handler lays them out).
[[gnu::always_inline]] inline bool HasBoundArgs(const SVMOp* op)
{
    const auto* list = reinterpret_cast<const RValue*>(intptr_t(op->c.i));
    return list && RValue_Kind(*list) == VALUE_ARRAY && list->arr && list->arr->m_length != 0;
}

// argumentN's number, or -1 for the argument variables that are no numbered argument.
inline int32_t ArgumentNumber(int32_t id)
{
    int32_t n = id - Variable_BuiltIn_InstanceCount() - 2;
    return n >= 0 ? n : -1;
}

// The cell of a local that a run (or a read used by one) finds when its cache misses: the
// read decides whether only a locals object with slots will do, and so does a store back.
[[gnu::noinline]] RValue* MissLocal(SVMOp* op, VMExecContext& ctx)
{
    bool needSlots;
    if (op->form == EVMForm::PushLocal)
        needSlots = true;
    else if (op->form == EVMForm::PushLocalL)
        needSlots = false;
    else
        needSlots = (op->flags & kFormSourceMask) == kFormSourceLocal || (op->flags & kFormStore);
    return FindLocalCell(op, op->a, ctx.locals, needSlots);
}

// The same for a global: push.g finds a cell in any global object; a store back needs slots.
[[gnu::noinline]] RValue* MissGlobal(SVMOp* op)
{
    bool needSlots = op->form != EVMForm::PushGlobal && (op->flags & kFormStore);
    return FindLocalCell(op, op->a, Variable_GetGlobalObject(), needSlots);
}

inline RValue* RunGlobalCell(SVMOp* op)
{
    KVObjectBase* global = Variable_GetGlobalObject();
    if (global && op->stamp == global->m_stamp) [[likely]]
        return op->cell;
    return MissGlobal(op);
}

inline RValue* ArgumentCell(int32_t id, VMExecContext& ctx)
{
    int32_t n = ArgumentNumber(id);
    return uint32_t(n) < uint32_t(ctx.argc) ? &ctx.args[n] : nullptr;
}

// Element `index` of an array copied to `out` as pushaf copies it, in range, with the notes
// it leaves; false when the handler must run (out of range, an element to copy otherwise).
[[gnu::always_inline]] inline bool CopyElement(RefDynamicArrayOfRValue* array, int32_t index, uint8_t* out)
{
    if (!array->InRange(index)) return false;
    const RValue* element = array->Element(index);
    uint32_t kind = element->kind & KIND_MASK;
    bool plain = VM_IsPlain(element->kind);
    if (!plain && kind != VALUE_ARRAY && kind != VALUE_STRING) return false;
    g_VariableOutOfRange.set = false;
    array->ClaimOwner();
    g_PreparedArray = nullptr;
    if (plain)
        PushPlain(out, element);
    else
        PushCounted(out, element, GC_GetOwner());
    return true;
}

// pushac of element `index` of an array into `out`: a slot reference to the element, itself
// an array, with the notes pushac leaves; false when the handler must run.
inline bool SlotReferenceTo(RefDynamicArrayOfRValue* array, int32_t index, uint8_t* out)
{
    if (!array->InRange(index)) return false;
    RValue* element = array->Element(index);
    if (RValue_Kind(*element) != VALUE_ARRAY || !element->arr) return false;
    array->ClaimOwner();
    VMStack_StoreWhole(out, reinterpret_cast<uintptr_t>(element), 0, VALUE_PTR);
    VM_NoteSlotReference(element, array, index);
    g_VMArrayReference = array;
    return true;
}

// popaf of the value at `valueAt` into element `index` (or one past the end) of the array the
// slot reference at `reference` names: a plain value into a plain element; false when the
// handler must run.
inline bool StoreElement(uint8_t* reference, uint8_t* valueAt, int32_t index)
{
    const RValue* value = VMStack_ValueAt(valueAt);
    const RValue* ref = VMStack_ValueAt(reference);
    if (!VM_IsPlain(value->kind) || RValue_Kind(*ref) != VALUE_PTR) return false;
    RValue* slot = VM_FollowSlotReference(*ref);
    if (!slot || RValue_Kind(*slot) != VALUE_ARRAY || !slot->arr) return false;
    RefDynamicArrayOfRValue* array = slot->arr;
    if (index < 0 || index == INT32_MAX || (array->InRange(index) && !VM_IsPlain(array->Element(index)->kind)) ||
        (g_ArrayCopyOnWrite && array->m_owner != g_CurrentArrayOwner && array->m_refCount > 1) ||
        (array->m_arrayFlags & ARRAYF_IMMUTABLE))
        return false;
    g_VariableOutOfRange.set = false;
    array->ClaimOwner();
    if (index >= array->m_length) Array_Grow(array, index + 1);
    VM_ReadPlain(array->Element(index), value);
    g_VMArrayReference = nullptr;
    return true;
}

// pushaf of element `index` of the array value at `at`, the element left in the same slot
// (the stack's reference to the array goes); false when the handler must run.
[[gnu::always_inline]] inline bool TakeElement(uint8_t* at, int32_t index)
{
    const RValue* top = VMStack_ValueAt(at);
    if (RValue_Kind(*top) != VALUE_ARRAY || !top->arr) return false;
    RefDynamicArrayOfRValue* array = top->arr;
    if (!CopyElement(array, index, at)) return false;
    array->DecRef();
    return true;
}

// Truncating quotient that never traps, as the typed rules compute it.
inline int64_t Quotient64(int64_t x, int64_t y)
{
    return y == -1 ? int64_t(0 - uint64_t(x)) : x / y;
}

// A result, or a refusal (ok false). Returned in registers, so that no caller's result has to
// live in memory for the slow path.
struct SArithResult {
    double value;
    bool ok;
};

// x op y for a real x as the typed rules compute it (rightReal: y came as a real, else as an
// int32), for every operator but add; refused when the rules refuse the divisor and the
// handler must raise.
[[gnu::noinline]] SArithResult ApplyArithSlow(uint8_t arith, double x, double y, bool rightReal)
{
    switch (arith) {
    case VMARITH_Sub:
        return {x - y, true};
    case VMARITH_Mul:
        return {x * y, true};
    case VMARITH_Div:
        return {x / y, true};
    case VMARITH_Mod:
        if (rightReal ? std::fabs(y) < 1e-10 : y == 0) return {0, false};
        return {VM_RealMod(x, y), true};
    case VMARITH_Rem:
        if (rightReal ? Real_ToInt32Saturated(std::fabs(y)) == 0 : y == 0) return {0, false};
        return {double(Quotient64(Real_ToInt64Saturated(x), rightReal ? Real_ToInt64Saturated(y) : int64_t(y))), true};
    default: {
        int64_t a = Real_ToInt64Saturated(x), b = rightReal ? Real_ToInt64Saturated(y) : int64_t(y);
        return {double(arith == VMARITH_And ? (a & b) : arith == VMARITH_Or ? (a | b) : (a ^ b)), true};
    }
    }
}

// A real truncated toward zero, or INT64_MIN for a NaN and for one outside the int64 range
// (-2^63 itself too): what the processor's conversion gives, without a range check.
[[gnu::always_inline]] inline int64_t TruncateOrMin(double x)
{
#if defined(__SSE2__)
    return _mm_cvttsd_si64(_mm_set_sd(x));
#else
    return x >= -9223372036854775808.0 && x < 9223372036854775808.0 ? int64_t(x) : INT64_MIN;
#endif
}

// mod, rem, and, or and xor of x and y (rightReal: y came as a real, else as an int32) in
// 64-bit integers: where both truncate into int64 (-2^63 aside), that is what the typed rules
// compute; mod also needs both whole, for which its integer remainder is fmod's exact result.
// False for any other operator or pair, and for a divisor the rules may refuse. No quotient
// traps: the dividend is never INT64_MIN.
[[gnu::always_inline]] inline bool WholeArith(uint8_t arith, double x, double y, bool rightReal, double* r)
{
    // An int32 on the right truncates to itself.
    int64_t a = TruncateOrMin(x), b = rightReal ? TruncateOrMin(y) : int64_t(y);
    if (a == INT64_MIN || b == INT64_MIN) [[unlikely]]
        return false;
    // Two tests at most choose the operator: a table would cost more than the operation.
    if (arith <= VMARITH_Rem) {
        if (b == 0) [[unlikely]]
            return false;
        if (arith == VMARITH_Rem) {
            *r = double(a / b);
            return true;
        }
        if (double(a) != x || (rightReal && double(b) != y)) [[unlikely]]
            return false;
        int64_t m = a % b;
        *r = m != 0 ? double(m) : std::copysign(0.0, x);
        return true;
    }
    if (arith == VMARITH_And)
        *r = double(a & b);
    else if (arith == VMARITH_Or)
        *r = double(a | b);
    else
        *r = double(a ^ b);
    return true;
}

// x op y into r as VM_ARITH computes it; false when the operator refuses the pair.
[[gnu::always_inline]] inline bool ApplyArith(uint8_t arith, double x, double y, bool rightReal, double* r)
{
    if (arith == VMARITH_Add) [[likely]]
        *r = x + y;
    else if (arith == VMARITH_Sub)
        *r = x - y;
    else if (arith == VMARITH_Mul)
        *r = x * y;
    else if (arith == VMARITH_Div)
        *r = x / y;
    else if (!WholeArith(arith, x, y, rightReal, r)) {
        SArithResult slow = ApplyArithSlow(arith, x, y, rightReal);
        *r = slow.value;
        return slow.ok;
    }
    return true;
}

// The index that PushLocalIndex or ArithLocalIndex op `o` computes; false when it must run
// as it stands.
[[gnu::always_inline]] inline bool LocalIndex(SVMOp* o, VMExecContext& ctx, uint64_t lstamp, int32_t* index)
{
    RValue* cell = o->stamp == lstamp ? o->cell : MissLocal(o, ctx);
    if (!cell || !IsRealKind(cell->kind)) return false;
    double r = cell->real;
    if (o->form == EVMForm::ArithLocalIndex &&
        !ApplyArith(o->arith, r, o->c.d, (o->flags & kFormRightMask) == kFormRightReal, &r))
        return false;
    *index = Real_ToInt32Saturated(r);
    return true;
}

// The result of x op y in r; jumps to the handler when the operator refuses the pair. Add,
// the common one, sub, mul, div and the integer operators on whole numbers stay inline.
#define VM_ARITH(arith, x, y, rightReal, r)                                                            \
    do {                                                                                               \
        uint8_t arith_ = (arith);                                                                      \
        if (arith_ == VMARITH_Add) [[likely]]                                                          \
            r = (x) + (y);                                                                             \
        else if (arith_ == VMARITH_Sub)                                                                \
            r = (x) - (y);                                                                             \
        else if (arith_ == VMARITH_Mul)                                                                \
            r = (x) * (y);                                                                             \
        else if (arith_ == VMARITH_Div)                                                                \
            r = (x) / (y);                                                                             \
        else if (!WholeArith(arith_, (x), (y), (rightReal), &r)) {                                     \
            SArithResult slow_ = ApplyArithSlow(arith_, (x), (y), (rightReal));                        \
            if (!slow_.ok) [[unlikely]]                                                                \
                goto form_Generic;                                                                     \
            r = slow_.value;                                                                           \
        }                                                                                              \
    } while (0)

// The right operand of Binary, BinaryInteger and Compare: its value, its size, and whether
// it is a real; false when it is a value that holds no real.
[[gnu::always_inline]] inline bool RightOperand(uint8_t flags, const uint8_t* sp, double* y, uint32_t* size,
                                                bool* real)
{
    switch (flags & kFormRightMask) {
    case kFormRightValue:
        if (!IsRealKind(VMStack_Load<uint32_t>(sp + 12))) return false;
        *y = VMStack_Load<double>(sp);
        *size = 16;
        *real = true;
        return true;
    case kFormRightInt32:
        *y = VMStack_Load<int32_t>(sp);
        *size = 4;
        *real = false;
        return true;
    default:
        *y = VMStack_Load<double>(sp);
        *size = 8;
        *real = true;
        return true;
    }
}

// set's difference: infinities of one sign are equal, two NaNs are not; an int32 on the
// right is subtracted as it is.
inline double Difference(double x, double y, bool rightReal)
{
    return rightReal ? VM_RealDifference(x, y) : x - y;
}

// What the handlers expect of the context for the instruction of op.
inline void Sync(VMExecContext& ctx, const SVMOp* ops, const SVMOp* op)
{
    VMFrame_RefreshCode(ctx);
    ctx.nextIndex = int32_t(op - ops) + 1;
    ctx.currentPc = op->pc;
    ctx.pc = op[1].pc;
}

// The same before anything that may raise: the stack the instruction begins with (sp) is
// noted for an error's unwinding.
inline void SyncRaising(VMExecContext& ctx, const SVMOp* ops, const SVMOp* op, const uint8_t* sp)
{
    Sync(ctx, ops, op);
    VM_NoteInstruction(ctx, sp);
}

// A branch's count toward the window pump, and a look at the stop request; the pump sees the
// branch's instruction running.
inline void CountBranch(VMExecContext& ctx, const SVMOp* ops, const SVMOp* branch, const uint8_t* sp)
{
    if ((++g_VMBranchCount & 0xFFF) == 0 || g_VMStopRequested) [[unlikely]] {
        SyncRaising(ctx, ops, branch, sp);
        VM_PumpMessages();
    }
}

// A float built-in of self as its getter reads it, with the notes a read leaves.
inline double ReadSelfField(CInstance* self, uint8_t field)
{
    g_VariableOutOfRange.set = false;
    g_VariableTargetNotFound = false;
    return double(self->*kFloatFields[field].member);
}

// What a store of the number `value` into float built-in `field` of self does: its setter,
// whose conversion of a real is a single; x and y go straight to the instance's position.
[[gnu::always_inline]] inline void SetSelfField(CInstance* self, uint8_t field, const RValue& value)
{
    if (field == 0)
        self->SetPosition(float(value.real), self->m_y);
    else if (field == 1)
        self->SetPosition(self->m_x, float(value.real));
    else
        kFloatFields[field].setter(self, kWholeValueIndex, &value);
}

// A PopSelfField op's store of a real r of kind `kind` (a value popped whole), as the op makes
// it; false when the op must run as it stands.
inline bool StoreSelfField(VMExecContext& ctx, const SVMOp* pop, double r, uint32_t kind)
{
    if (!Instance_IsInstance(ctx.self) || g_RollbackManaged) [[unlikely]]
        return false;
    RValue value;
    value.real = r;
    value.flags = 0;
    value.kind = kind;
    g_VariableOutOfRange.set = false;
    SetSelfField(ctx.self, pop->arith, value);
    return true;
}

inline uint64_t LocalsStamp(const VMExecContext& ctx)
{
    return ctx.locals ? ctx.locals->m_stamp : ~uint64_t(0);  // no cache holds ~0
}

// Runs from the context's next instruction until the outermost code of the context ends;
// returns the stack pointer then. Exceptions leave through it untouched.
uint8_t* Loop(VMExecContext& ctx, uint8_t* sp)
{
#define VM_FORM_ADDRESS(name) &&form_##name,
    static const void* const kForms[] = {VM_FORMS(VM_FORM_ADDRESS)};
#undef VM_FORM_ADDRESS
    static_assert(sizeof kForms / sizeof kForms[0] == size_t(EVMForm::Count));

    SVMOp* ops;
    SVMOp* op;
    uint64_t lstamp;

#define RESUME()                          \
    do {                                  \
        ops = ctx.ops;                    \
        op = ops + ctx.nextIndex;         \
        lstamp = LocalsStamp(ctx);        \
    } while (0)
#define DISPATCH() goto* kForms[size_t(op->form)]
#define NEXT(n)          \
    do {                 \
        op += (n);       \
        DISPATCH();      \
    } while (0)
    // Room for a push, as the loop made sure of before every instruction.
#define ROOM()                                                \
    do {                                                      \
        if (sp - ctx.stackBlock < kStackReserve) [[unlikely]] { \
            SyncRaising(ctx, ops, op, sp);                    \
            sp = VM_EnsureStack(sp, ctx);                     \
        }                                                     \
    } while (0)

    // A real result r of kind `kind` of the ops up to `next` (the op after them), bound for the
    // stack at `left` (a variable), goes through the operators that follow: a constant one
    // takes it as its left operand, one on two values as its right operand with the value
    // below as the left, whose slot the result then takes. Then it goes into the local or the
    // field popped next (with toSelf, also a float built-in of self), or it stays for the
    // stack at `left`. `field` (a variable, or null) is
    // the plain cell of variable `fieldId` that the value below `left` names, as a read just
    // found it: a store into that variable goes there without looking it up again.
#define CHAIN(r, kind, next, left, field, fieldId, toSelf)                                                   \
    do {                                                                                                     \
        for (;;) {                                                                                           \
            double c_;                                                                                       \
            if ((next)->form == EVMForm::BinaryConst) {                                                      \
                if (!ApplyArith((next)->arith, r, (next)->c.d,                                               \
                                ((next)->flags & kFormRightMask) == kFormRightReal, &c_)) [[unlikely]]       \
                    break;                                                                                   \
                r = c_;                                                                                      \
                if ((next)->arith > VMARITH_Div) kind = VALUE_REAL;                                          \
                (next) += 2;                                                                                 \
            } else if ((next)->form == EVMForm::BinaryValue) {                                               \
                uint32_t below_ = VMStack_Load<uint32_t>((left) + 28);                                       \
                if (!IsRealKind(below_) || !ApplyArith((next)->arith, VMStack_Load<double>((left) + 16), r,  \
                                                       true, &c_)) [[unlikely]]                              \
                    break;                                                                                   \
                r = c_;                                                                                      \
                kind = below_;                                                                               \
                (left) += 16;                                                                                \
                (next) += 1;                                                                                 \
                (field) = nullptr;                                                                           \
            } else {                                                                                         \
                break;                                                                                       \
            }                                                                                                \
        }                                                                                                    \
        if ((next)->form == EVMForm::PopLocal) {                                                             \
            if (RValue* target_ = PopLocalTarget(next, ctx, lstamp)) [[likely]] {                            \
                VMStack_StoreWholeReal(target_, r, 0, kind);                                                 \
                sp = (left) + 16;                                                                            \
                op = (next) + 1;                                                                             \
                DISPATCH();                                                                                  \
            }                                                                                                \
        } else if ((toSelf) && (next)->form == EVMForm::PopSelfField) {                                      \
            if (((next)->flags & kFormRightMask) == kFormRightValue && StoreSelfField(ctx, next, r, kind))       \
                [[likely]] {                                                                                 \
                sp = (left) + 16;                                                                            \
                op = (next) + 1;                                                                             \
                DISPATCH();                                                                                  \
            }                                                                                                \
        } else if ((next)->form == EVMForm::PopField) {                                                      \
            RValue* target_ = (field) && (next)->a == (fieldId) && !g_RollbackManaged                        \
                                  ? (field)                                                                  \
                                  : PopFieldTarget(ctx, next, (left) + 16);                                  \
            if (target_) [[likely]] {                                                                        \
                VMStack_StoreWholeReal(target_, r, 0, kind);                                                 \
                sp = (left) + 32;                                                                            \
                op = (next) + 1;                                                                             \
                DISPATCH();                                                                                  \
            }                                                                                                \
        }                                                                                                    \
    } while (0)
#define RESULT_WITH_FIELD(left, r, kind, n, field, fieldId, chains, toSelf)                                  \
    do {                                                                                                     \
        double r_ = (r);                                                                                     \
        uint32_t kind_ = (kind);                                                                             \
        SVMOp* next_ = op + (n);                                                                             \
        uint8_t* left_ = (left);                                                                             \
        RValue* field_ = (field);                                                                            \
        if (chains) CHAIN(r_, kind_, next_, left_, field_, fieldId, toSelf);                                 \
        VMStack_StoreWholeReal(left_, r_, 0, kind_);                                                         \
        sp = left_;                                                                                          \
        op = next_;                                                                                          \
        DISPATCH();                                                                                          \
    } while (0)
// RESULT for an op whose result goes on (kFormChains) only when the preparation saw it may;
// RESULT_ON for one that looked at the ops after it itself.
#define RESULT(left, r, kind, n) RESULT_WITH_FIELD(left, r, kind, n, nullptr, 0, op->flags & kFormChains, false)
#define RESULT_ON(left, r, kind, n) RESULT_WITH_FIELD(left, r, kind, n, nullptr, 0, true, false)
// RESULT_ON for a read of self, whose result may also go into a float built-in of self.
#define RESULT_TO_SELF(left, r, kind, n) RESULT_WITH_FIELD(left, r, kind, n, nullptr, 0, true, true)

    RESUME();
    DISPATCH();

form_Generic : {
    ROOM();
    SyncRaising(ctx, ops, op, sp);
    const uint8_t* at = ctx.bytecode + op->pc;
    sp = ctx.handlers[op - ops](VMStack_Load<uint32_t>(at), sp, at + 4, ctx);
    RESUME();
    DISPATCH();
}

form_End : {
    ctx.nextIndex = int32_t(op - ops) + 1;
    if (ctx.callDepth == 0) {
        VMFrame_RefreshCode(ctx);
        return sp;
    }
    sp = reinterpret_cast<VMFrame*>(ctx.frame)->tryHead ? VMFrame_ReturnFromCodeEnd(ctx)
                                                        : VMFrame_ReturnFromCodeEnd<true>(ctx);
    RESUME();
    DISPATCH();
}

form_PushImm : {
    ROOM();
    sp -= 4;
    VMStack_Store(sp, op->a);
    NEXT(1);
}

form_PushConst8 : {
    ROOM();
    sp -= 8;
    VMStack_Store(sp, op->c.i);
    NEXT(1);
}

    // A read: a plain value is a bit copy; a counted one takes what RValue_Copy takes, with
    // the collector owner the read's handler has in force (OWNER).
#define PUSH_CELL(cell, OWNER)                                   \
    do {                                                         \
        if (!(cell)) [[unlikely]]                                \
            goto form_Generic;                                   \
        /* the common kinds first: a real, then a counted one */ \
        uint32_t kind_ = (cell)->kind & KIND_MASK;               \
        if (kind_ == VALUE_REAL) [[likely]] {                    \
            ROOM();                                              \
            sp -= 16;                                            \
            PushPlain(sp, cell);                                 \
        } else if (IsCountedKind(kind_)) {                       \
            ROOM();                                              \
            sp -= 16;                                            \
            PushCounted(sp, cell, OWNER);                        \
        } else if (VM_IsPlain(kind_)) {                          \
            ROOM();                                              \
            sp -= 16;                                            \
            PushPlain(sp, cell);                                 \
        } else {                                                 \
            goto form_Generic;                                   \
        }                                                        \
        NEXT(1);                                                 \
    } while (0)

    // An array in a local that an index op and pushaf or pushac follow: the element (or a slot
    // reference to it) is taken straight from the local, and the array never reaches the stack.
#define ELEMENT_OF_LOCAL(cell)                                                                               \
    do {                                                                                                     \
        SVMOp* index_ = op + 1;                                                                              \
        int32_t n_ = index_->form == EVMForm::PushLocalIndex    ? 2                                          \
                     : index_->form == EVMForm::ArithLocalIndex ? 4                                          \
                                                                : 0;                                         \
        EVMForm user_ = n_ ? index_[n_].form : EVMForm::Generic;                                             \
        int32_t at_;                                                                                         \
        if ((user_ == EVMForm::PushArrayElement || user_ == EVMForm::PushArrayContainer) && (cell) &&        \
            RValue_Kind(*(cell)) == VALUE_ARRAY && (cell)->arr && LocalIndex(index_, ctx, lstamp, &at_)) {   \
            ROOM();                                                                                          \
            if (user_ == EVMForm::PushArrayElement ? CopyElement((cell)->arr, at_, sp - 16)                  \
                                                   : SlotReferenceTo((cell)->arr, at_, sp - 16)) [[likely]] { \
                sp -= 16;                                                                                    \
                NEXT(n_ + 2);                                                                                \
            }                                                                                                \
        }                                                                                                    \
    } while (0)

    // A real in a local that an operator on two values takes next as its right operand: the
    // value below is the left one, and the result takes its place.
#define RIGHT_OPERAND(cell)                                                                                  \
    do {                                                                                                     \
        if (op[1].form == EVMForm::BinaryValue && (cell) && IsRealKind((cell)->kind)) {                      \
            uint32_t leftKind_ = VMStack_Load<uint32_t>(sp + 12);                                            \
            double value_;                                                                                   \
            if (IsRealKind(leftKind_) &&                                                                     \
                ApplyArith(op[1].arith, VMStack_Load<double>(sp), (cell)->real, true, &value_))              \
                RESULT_ON(sp, value_, leftKind_, 2);                                                          \
        }                                                                                                    \
    } while (0)

    // The ops after a read are looked at only where the preparation saw the shape they need
    // (arith); they check it again, so a head of CallBuiltinLocals, whose arith is its
    // argument count, may come here too.
form_PushLocal : {
    // push.v reads a local under the locals object as the collector's owner.
    RValue* cell = op->stamp == lstamp ? op->cell : FindLocalCell(op, op->a, ctx.locals, true);
    if (op->arith != kLocalAlone) {
        if (op->arith == kLocalThenElement) ELEMENT_OF_LOCAL(cell);
        else RIGHT_OPERAND(cell);
    }
    PUSH_CELL(cell, ctx.locals);
}

form_PushLocalL : {
    RValue* cell = op->stamp == lstamp ? op->cell : FindLocalCell(op, op->a, ctx.locals, false);
    if (op->arith != kLocalAlone) {
        if (op->arith == kLocalThenElement) ELEMENT_OF_LOCAL(cell);
        else RIGHT_OPERAND(cell);
    }
    PUSH_CELL(cell, GC_GetOwner());
}
#undef ELEMENT_OF_LOCAL
#undef RIGHT_OPERAND

    // An index that the op of n instructions computed: taken at once by the pushaf or popaf
    // after it, or pushed.
#define INDEX_RESULT(index, n)                                                                               \
    do {                                                                                                     \
        int32_t index_ = (index);                                                                            \
        EVMForm user_ = op[n].form;                                                                          \
        if (user_ == EVMForm::PushArrayElement && TakeElement(sp, index_)) [[likely]]                        \
            NEXT((n) + 1);                                                                                   \
        if (user_ == EVMForm::PopArrayElement && StoreElement(sp, sp + 16, index_)) [[likely]] {             \
            sp += 32;                                                                                        \
            NEXT((n) + 1);                                                                                   \
        }                                                                                                    \
        ROOM();                                                                                              \
        sp -= 4;                                                                                             \
        VMStack_Store(sp, index_);                                                                           \
        NEXT(n);                                                                                             \
    } while (0)

form_PushLocalIndex : {
    // A real converts as conv.v.i converts it; anything else reads through the handler, and
    // the conversion's own op follows.
    RValue* cell = op->stamp == lstamp ? op->cell : MissLocal(op, ctx);
    if (!cell || !IsRealKind(cell->kind)) [[unlikely]]
        goto form_Generic;
    INDEX_RESULT(Real_ToInt32Saturated(cell->real), 2);
}

form_ArithLocalIndex : {
    RValue* cell = op->stamp == lstamp ? op->cell : MissLocal(op, ctx);
    if (!cell || !IsRealKind(cell->kind)) [[unlikely]]
        goto form_Generic;
    double r;
    VM_ARITH(op->arith, cell->real, op->c.d, (op->flags & kFormRightMask) == kFormRightReal, r);
    INDEX_RESULT(Real_ToInt32Saturated(r), 4);
}

form_PushSelf : {
    // push.v of self reads under no collector owner.
    RValue* cell = CachedSelfCell(op, reinterpret_cast<KVObjectBase*>(ctx.self));
    // A real that an operator on two values takes next as its right operand.
    if (op[1].form == EVMForm::BinaryValue && cell && IsRealKind(cell->kind)) {
        uint32_t leftKind = VMStack_Load<uint32_t>(sp + 12);
        double value;
        if (IsRealKind(leftKind) && ApplyArith(op[1].arith, VMStack_Load<double>(sp), cell->real, true, &value))
            RESULT_TO_SELF(sp, value, leftKind, 2);
    }
    PUSH_CELL(cell, nullptr);
}

form_PushSelfField : {
    if (!Instance_IsInstance(ctx.self)) [[unlikely]]
        goto form_Generic;
    ROOM();
    double x = ReadSelfField(ctx.self, op->arith);
    // An operator on a constant next takes it without the stack.
    if (op[1].form == EVMForm::BinaryConst) RESULT_TO_SELF(sp - 16, x, uint32_t(VALUE_REAL), 1);
    sp -= 16;
    StoreValue(sp, x, VALUE_REAL);
    NEXT(1);
}

form_CompareSelfField : {
    // The variable, the constant and the set (op + 2) in one step; its branch (op + 3) counts.
    if (!Instance_IsInstance(ctx.self)) [[unlikely]]
        goto form_Generic;
    const SVMOp* test = op + 2;
    double x = ReadSelfField(ctx.self, op->arith);
    bool outcome = VM_TestDifference(
        test->arith, Difference(x, op->c.d, (test->flags & kFormRightMask) == kFormRightReal), g_MathEpsilon);
    CountBranch(ctx, ops, op + 3, sp - 4);
    if (outcome == ((test->flags & kFormJumpIfTrue) != 0)) {
        op = ops + test->b;
        DISPATCH();
    }
    NEXT(4);
}

form_PopSelfField : {
    // A number through the variable's own setter; a managed instance's store, and any other
    // value, take the handler.
    CInstance* self = ctx.self;
    if (!Instance_IsInstance(self) || g_RollbackManaged) [[unlikely]]
        goto form_Generic;
    RValue value;
    uint32_t size;
    switch (op->flags & kFormRightMask) {
    case kFormRightValue:
        value = VMStack_Load<RValue>(sp);
        if (!IsRealKind(value.kind)) [[unlikely]]
            goto form_Generic;
        size = 16;
        break;
    case kFormRightInt32:
        value = RValue_MakeReal(VMStack_Load<int32_t>(sp));
        size = 4;
        break;
    default:
        value = RValue_MakeReal(VMStack_Load<double>(sp));
        size = 8;
        break;
    }
    g_VariableOutOfRange.set = false;
    SetSelfField(self, op->arith, value);
    sp += size;
    NEXT(1);
}

form_PushGlobal : {
    RValue* cell = CachedGlobalCell(op, op->a);
    PUSH_CELL(cell, GC_GetOwner());
}

form_PushArg : {
    int32_t k = op->a;
    if (k < ctx.argc) {
        // A bit copy, flags and all, unless the value is counted.
        const RValue* arg = &ctx.args[k];
        if (RValue_Owns(arg->kind)) {
            ROOM();
            sp -= 16;
            PushCounted(sp, arg, GC_GetOwner());
            NEXT(1);
        }
        ROOM();
        sp -= 16;
        std::memcpy(sp, arg, 16);
    } else {
        ROOM();
        sp -= 16;
        VMStack_Store(sp, RValue_MakeUndefined());
    }
    NEXT(1);
}

form_PushArgument : {
    int32_t n = ArgumentNumber(op->a);
    if (n < 0) goto form_Generic;
    if (n < ctx.argc) {
        const RValue* arg = &ctx.args[n];
        PUSH_CELL(arg, nullptr);
    }
    ROOM();
    sp -= 16;
    VMStack_Store(sp, RValue_MakeUndefined());
    NEXT(1);
}

    // argument[i]: a plain value is a bit copy, a number past the arguments reads undefined;
    // the index (4 bytes) gives way to the value. A read of another argument variable, or of
    // a counted value, takes the handler.
#define PUSH_ARGUMENT_INDEX(index)                                                   \
    do {                                                                             \
        if (op->a != Variable_BuiltIn_InstanceCount() + 1) [[unlikely]]              \
            goto form_Generic;                                                       \
        int32_t n_ = (index);                                                        \
        if (uint32_t(n_) < uint32_t(ctx.argc) && !VM_IsPlain(ctx.args[n_].kind)) [[unlikely]] \
            goto form_Generic;                                                       \
        ROOM();                                                                      \
        sp -= 12;                                                                    \
        if (uint32_t(n_) < uint32_t(ctx.argc))                                       \
            PushPlain(sp, &ctx.args[n_]);                                            \
        else                                                                         \
            VMStack_Store(sp, RValue_MakeUndefined());                               \
    } while (0)

form_PushArgumentIndex : {
    PUSH_ARGUMENT_INDEX(VMStack_Load<int32_t>(sp));
    NEXT(1);
}

form_PushArgumentAt : {
    // The constant is the index: its push and the read in one step (op + 1 names the variable).
    {
        SVMOp* read = op + 1;
        if (read->a != Variable_BuiltIn_InstanceCount() + 1) [[unlikely]]
            goto form_PushImm;
        int32_t n = op->a;
        if (uint32_t(n) < uint32_t(ctx.argc) && !VM_IsPlain(ctx.args[n].kind)) [[unlikely]]
            goto form_PushImm;
        ROOM();
        sp -= 16;
        if (uint32_t(n) < uint32_t(ctx.argc))
            PushPlain(sp, &ctx.args[n]);
        else
            VMStack_Store(sp, RValue_MakeUndefined());
        NEXT(2);
    }
}
#undef PUSH_ARGUMENT_INDEX

form_PushLocalElement : {
    // Element i of a local array: a plain element is a bit copy; the index gives way to it.
    RValue* cell = op->stamp == lstamp ? op->cell : FindLocalCell(op, op->a, ctx.locals, true);
    RValue* element = VM_PlainElement(cell, VMStack_Load<int32_t>(sp), false);
    if (!element) [[unlikely]]
        goto form_Generic;
    ROOM();
    sp -= 12;
    PushPlain(sp, element);
    NEXT(1);
}

form_PopLocalElement : {
    // [index] over [value]: a plain value into a plain element of a local array.
    const RValue* value = VMStack_ValueAt(sp + 4);
    if (!VM_IsPlain(value->kind)) [[unlikely]]
        goto form_Generic;
    RValue* cell = op->stamp == lstamp ? op->cell : FindLocalCell(op, op->a, ctx.locals, true);
    RValue* element = VM_PlainElement(cell, VMStack_Load<int32_t>(sp), true);
    if (!element) [[unlikely]]
        goto form_Generic;
    VM_ReadPlain(element, value);
    sp += 20;
    NEXT(1);
}

    // pushaf, pushac and popaf on arrays held by value, in range: what their handlers do
    // there, with the same notes left behind (out of range cleared, the prepared array and
    // the current reference, the slot reference). A slot reference as the container, an
    // element to be made, a property, a copy on write or an error takes the handler.
form_PushArrayElement : {
    // [index] over [array] -> [element].
    if (!TakeElement(sp + 4, VMStack_Load<int32_t>(sp))) [[unlikely]]
        goto form_Generic;
    sp += 4;
    NEXT(1);
}

form_PushArrayContainer : {
    // [index] over [array] -> [slot reference to the element, an array].
    RValue* top = VMStack_ValueAt(sp + 4);
    if (RValue_Kind(*top) != VALUE_ARRAY || !top->arr) [[unlikely]]
        goto form_Generic;
    RefDynamicArrayOfRValue* array = top->arr;
    if (!SlotReferenceTo(array, VMStack_Load<int32_t>(sp), sp + 4)) [[unlikely]]
        goto form_Generic;
    array->DecRef();
    sp += 4;
    NEXT(1);
}

form_PopArrayElement : {
    // [index] over [slot reference] over [value].
    if (!StoreElement(sp + 4, sp + 20, VMStack_Load<int32_t>(sp))) [[unlikely]]
        goto form_Generic;
    sp += 36;
    NEXT(1);
}

form_PopLocal : {
    const RValue* value = VMStack_ValueAt(sp);
    if (!VM_IsPlain(value->kind)) [[unlikely]]
        goto form_Generic;
    RValue* cell = op->stamp == lstamp ? op->cell : FindLocalCell(op, op->a, ctx.locals, true);
    if (!cell || !VM_IsPlain(cell->kind)) [[unlikely]]
        goto form_Generic;
    VM_ReadPlain(cell, value);
    sp += 16;
    NEXT(1);
}

form_PopSelf : {
    const RValue* value = VMStack_ValueAt(sp);
    if (!VM_IsPlain(value->kind) || g_RollbackManaged) [[unlikely]]
        goto form_Generic;
    RValue* cell = CachedSelfCell(op, reinterpret_cast<KVObjectBase*>(ctx.self));
    if (!cell || !VM_IsPlain(cell->kind)) [[unlikely]]
        goto form_Generic;
    VM_ReadPlain(cell, value);
    sp += 16;
    NEXT(1);
}

form_PopArg : {
    int32_t k = op->a;
    if (k >= ctx.argc) [[unlikely]]
        goto form_Generic;
    RValue* arg = &ctx.args[k];
    RValue_Free(arg);
    std::memcpy(arg, sp, 16);
    sp += 16;
    NEXT(1);
}

form_PushField : {
    // The object on top is consumed (an object value owns nothing to release); the variable's
    // value takes its slot. The read runs under no collector owner. A pointer names no object
    // the loop can vouch for: the handler refuses it.
    RValue naming = VMStack_Load<RValue>(sp);
    if (RValue_Kind(naming) != VALUE_OBJECT) {
        // An instance id: a plain variable only.
        RValue* cell = InstanceMemberCell(ctx, op, naming);
        if (!cell) [[unlikely]]
            goto form_Generic;
        // A real that a constant operator takes next goes on without the stack.
        if (op[1].form == EVMForm::BinaryConst && IsRealKind(cell->kind))
            RESULT_ON(sp, cell->real, cell->kind, 1);
        PushPlain(sp, cell);
        NEXT(1);
    }
    if (!naming.obj) [[unlikely]]
        goto form_Generic;
    RValue* cell = CachedNamedCell(op, op->a, naming.obj);
    if (!cell) [[unlikely]]
        goto form_Generic;
    if (VM_IsPlain(cell->kind)) [[likely]] {
        if (op[1].form == EVMForm::BinaryConst && IsRealKind(cell->kind))
            RESULT_ON(sp, cell->real, cell->kind, 1);
        PushPlain(sp, cell);
        NEXT(1);
    }
    if (!IsCountedKind(cell->kind)) [[unlikely]]
        goto form_Generic;
    PushCounted(sp, cell, nullptr);
    NEXT(1);
}

form_PopField : {
    const RValue* value = VMStack_ValueAt(sp);
    if (!VM_IsPlain(value->kind)) [[unlikely]]
        goto form_Generic;
    RValue* cell = PopFieldTarget(ctx, op, sp + 16);
    if (!cell) [[unlikely]]
        goto form_Generic;
    VM_ReadPlain(cell, value);
    sp += 32;
    NEXT(1);
}

#define BINARY_FORM(name, rightSize, readRight)                                             \
    form_##name : {                                                                        \
        if (rightSize == 16 && !IsRealKind(VMStack_Load<uint32_t>(sp + 12))) [[unlikely]]  \
            goto form_Generic;                                                             \
        uint8_t* left = sp + rightSize;                                                    \
        uint32_t leftKind = VMStack_Load<uint32_t>(left + 12);                             \
        if (!IsRealKind(leftKind)) [[unlikely]]                                            \
            goto form_Generic;                                                             \
        double r;                                                                          \
        VM_ARITH(op->arith, VMStack_Load<double>(left), readRight, rightSize != 4, r);     \
        /* The left value's kind word stays; its flags become 0. */                        \
        RESULT(left, r, leftKind, 1);                                                      \
    }
    BINARY_FORM(BinaryValue, 16, VMStack_Load<double>(sp))
    BINARY_FORM(BinaryInt32, 4, double(VMStack_Load<int32_t>(sp)))
    BINARY_FORM(BinaryReal, 8, VMStack_Load<double>(sp))
#undef BINARY_FORM

form_BinaryInteger : {
    double y;
    uint32_t rightSize;
    bool rightReal;
    if (!RightOperand(op->flags, sp, &y, &rightSize, &rightReal)) [[unlikely]]
        goto form_Generic;
    uint8_t* left = sp + rightSize;
    if (!IsRealKind(VMStack_Load<uint32_t>(left + 12))) [[unlikely]]
        goto form_Generic;
    double x = VMStack_Load<double>(left);
    double r;
    if (!WholeArith(op->arith, x, y, rightReal, &r)) {
        SArithResult slow = ApplyArithSlow(op->arith, x, y, rightReal);
        if (!slow.ok) [[unlikely]]
            goto form_Generic;
        r = slow.value;
    }
    RESULT(left, r, VALUE_REAL, 1);
}

form_BinaryConst : {
    // The constant is never pushed: the operator takes it from the op.
    uint32_t leftKind = VMStack_Load<uint32_t>(sp + 12);
    if (!IsRealKind(leftKind)) [[unlikely]]
        goto form_Generic;
    double r;
    VM_ARITH(op->arith, VMStack_Load<double>(sp), op->c.d, (op->flags & kFormRightMask) == kFormRightReal, r);
    // add ... div keep the left value's kind word; the others write a plain real.
    RESULT(sp, r, op->arith > VMARITH_Div ? uint32_t(VALUE_REAL) : leftKind, 2);
}

form_Compare:
form_CompareBranch : {
    double y;
    uint32_t rightSize;
    bool rightReal;
    if (!RightOperand(op->flags, sp, &y, &rightSize, &rightReal)) [[unlikely]]
        goto form_Generic;
    uint8_t* left = sp + rightSize;
    if (!IsRealKind(VMStack_Load<uint32_t>(left + 12))) [[unlikely]]
        goto form_Generic;
    bool outcome = VM_TestDifference(op->arith, Difference(VMStack_Load<double>(left), y, rightReal), g_MathEpsilon);
    if (op->form == EVMForm::Compare) {
        sp = left + 12;
        VMStack_Store(sp, int32_t(outcome));
        NEXT(1);
    }
    sp = left + 16;
    CountBranch(ctx, ops, op + 1, sp - 4);  // the branch begins with the outcome on the stack
    if (outcome == ((op->flags & kFormJumpIfTrue) != 0)) {
        op = ops + op->b;
        DISPATCH();
    }
    NEXT(2);
}

form_ConvIntToValue : {
    int32_t i = VMStack_Load<int32_t>(sp);
    ROOM();
    sp -= 12;
    VMStack_Store(sp, RValue_MakeReal(double(i)));
    NEXT(1);
}

form_ConvToInt : {
    if (!IsRealKind(VMStack_Load<uint32_t>(sp + 12))) [[unlikely]]
        goto form_Generic;
    double d = VMStack_Load<double>(sp);
    sp += 12;
    VMStack_Store(sp, Real_ToInt32Saturated(d));
    NEXT(1);
}

form_ConvToBool : {
    if (!IsRealKind(VMStack_Load<uint32_t>(sp + 12))) [[unlikely]]
        goto form_Generic;
    double d = VMStack_Load<double>(sp);
    sp += 12;
    VMStack_Store(sp, int32_t(d > 0.5));
    NEXT(1);
}

form_Branch : {
    CountBranch(ctx, ops, op, sp);
    op = ops + op->b;
    DISPATCH();
}

form_BranchTrue : {
    int32_t value = VMStack_Load<int32_t>(sp);
    sp += 4;
    CountBranch(ctx, ops, op, sp);
    if (value != 0) {
        op = ops + op->b;
        DISPATCH();
    }
    NEXT(1);
}

form_BranchFalse : {
    int32_t value = VMStack_Load<int32_t>(sp);
    sp += 4;
    CountBranch(ctx, ops, op, sp);
    if (value == 0) {
        op = ops + op->b;
        DISPATCH();
    }
    NEXT(1);
}

    // A call that needs nothing beyond its frame (no padding, no locals object, no
    // constructor, nothing watching calls) enters its code here; anything else takes the
    // handler. CAN_ENTER checks (going to FAIL, with nothing changed, when the call cannot),
    // ENTER makes the frame below the argument area `args` for the call op `call`, whose caller
    // resumes at the op index RESUME_INDEX; what the callee's code needs for it was found on its
    // first call. The context's pc and op index are left as they are: the frame keeps where the
    // caller resumes, the loop goes on from the callee's entry op, and Sync sets both before
    // anything reads them. A call of the running code (recursion) keeps its ops.
#define CAN_ENTER(CODE, ARGS, ARGC, FAIL)                                                                     \
    if (!(CODE)) [[unlikely]]                                                                                 \
        goto FAIL;                                                                                            \
    int32_t entry_ = (CODE)->m_entryIndex;                                                                    \
    if (entry_ < 0 && (entry_ = VM_FindCallEntry(CODE)) < 0) [[unlikely]]                                     \
        goto FAIL;                                                                                            \
    if (int32_t((CODE)->m_args) != (ARGC) || !(CODE)->m_buffer->m_ops || VM_CallsWatched() ||                  \
        reinterpret_cast<uint8_t*>(ARGS) - ctx.stackBlock < int64_t((CODE)->m_entryRoom)) [[unlikely]]         \
        goto FAIL
#define ENTER(CODE, ARGS, ARGC, CALL, RESUME_INDEX)                                                           \
    do {                                                                                                      \
        uint8_t* header_ = reinterpret_cast<uint8_t*>(ARGS) - sizeof(VMFrame);                                \
        VMFrame_Write(header_, ctx, (CALL)[1].pc, (RESUME_INDEX), false);                                     \
        if ((CODE) != ctx.code) {                                                                             \
            VMFrame_EnterCode(ctx, CODE);                                                                     \
            ops = ctx.ops;                                                                                    \
        }                                                                                                     \
        ctx.frame = header_;                                                                                  \
        ctx.args = (ARGS);                                                                                    \
        ctx.argc = (ARGC);                                                                                    \
        g_VMArgs = (ARGS);                                                                                    \
        g_VMArgCount = (ARGC);                                                                                \
        g_CurrentArrayOwner = VMFrame_OwnerToken(ctx.self);                                                   \
        ctx.locals = nullptr;                                                                                 \
        ctx.localsOwned = 1;                                                                                  \
        ++ctx.callDepth;                                                                                      \
        sp = header_;                                                                                         \
        op = ops + entry_;                                                                                    \
        lstamp = ~uint64_t(0);                                                                                \
    } while (0)
    // call.v (the op `call`) of the method `callee` with the self value of kind selfKind naming
    // selfObject, and the arguments at args: a method with code called on a struct or instance
    // value, or bound to an object and called with a self value that needs no release. The
    // method and self values are consumed (objects: nothing to release) and the method runs on
    // that self, or on its bound one; the caller resumes at the op index RESUME_INDEX. BEFORE
    // runs once the call is sure to go ahead.
#define CALL_METHOD(call, callee, selfObject, selfKind, args, RESUME_INDEX, FAIL, BEFORE)                     \
    do {                                                                                                      \
        if (!(callee) || (callee)->m_objectKind != OBJECT_KIND_METHOD) [[unlikely]]                           \
            goto FAIL;                                                                                        \
        auto* method_ = static_cast<CScriptRef*>(callee);                                                     \
        bool bound_ = RValue_Kind(method_->m_boundSelf) == VALUE_OBJECT && method_->m_boundSelf.obj;          \
        if (!method_->m_code || ((selfKind) != VALUE_OBJECT && !(bound_ && VM_IsPlain(selfKind)))) [[unlikely]] \
            goto FAIL;                                                                                        \
        /* A "length" that is a number may ask for padding, and bound arguments go first: the    */           \
        /* handler sees to both. */                                                                           \
        RValue* length_ = (call)->stamp == method_->m_stamp && (!bound_ || (call)->b)                         \
                              ? (call)->cell                                                                  \
                              : FindMethodCells(call, method_, bound_);                                       \
        if ((length_ && !RValue_IsUnset(*length_) && IsPaddingKind(RValue_Kind(*length_))) ||                 \
            (bound_ && HasBoundArgs(call))) [[unlikely]]                                                      \
            goto FAIL;                                                                                        \
        CCode* code_ = method_->m_code;                                                                       \
        int32_t argc_ = (call)->a;                                                                            \
        auto* args_ = reinterpret_cast<RValue*>(args);                                                        \
        CAN_ENTER(code_, args_, argc_, FAIL);                                                                 \
        BEFORE;                                                                                               \
        /* No constructor: the self's prototype link stays as it is; the array owner stays the */            \
        /* caller's self. */                                                                                  \
        KVObjectBase* self_ = bound_ ? method_->m_boundSelf.obj : (selfObject);                              \
        ENTER(code_, args_, argc_, call, RESUME_INDEX);                                                       \
        ctx.self = reinterpret_cast<CInstance*>(self_);                                                       \
        DISPATCH();                                                                                           \
    } while (0)

form_Dup : {
    RValue value = VMStack_Load<RValue>(sp);
    // Room for the copy beyond the reserve, as dup makes sure of.
    if (sp - ctx.stackBlock < kStackReserve + 16) [[unlikely]] {
        SyncRaising(ctx, ops, op, sp);
        sp = VM_EnsureStackRoom(sp, ctx, 16);
    }
    // A read of a plain field of the value next (o.f, o kept below for a store back): the
    // copy that read would consume is never made.
    if (op[1].form == EVMForm::PushField) {
        // The field's cell, found once for both uses below.
        RValue* cell = RValue_Kind(value) != VALUE_OBJECT ? InstanceMemberCell(ctx, op + 1, value)
                       : value.obj                       ? CachedNamedCell(op + 1, op[1].a, value.obj)
                                                         : nullptr;
        if (cell && VM_IsPlain(cell->kind)) {
            sp -= 16;
            // o.f = o.f op c: the store finds the cell this read found.
            if (op[2].form == EVMForm::BinaryConst && IsRealKind(cell->kind))
                RESULT_WITH_FIELD(sp, cell->real, cell->kind, 2, cell, op[1].a, true, false);
            PushPlain(sp, cell);
            NEXT(2);
        }
        // o.f(...): the method is read and called at once, o consumed where it lies; the copy
        // leaves only the collector's note that dup makes of it. (An instance member's cell
        // is found only when plain, so a method reached here is a struct's.)
        if (op[2].form == EVMForm::CallMethod && cell && RValue_Kind(*cell) == VALUE_OBJECT)
            CALL_METHOD(op + 2, cell->obj, value.obj, uint32_t(VALUE_OBJECT), sp + 16, int32_t(op->c.i), dup_copy,
                        NoteObjectCopy(value));
    }
dup_copy:
    sp -= 16;
    if (RValue_Owns(value.kind)) {
        PushCounted(sp, &value, GC_GetOwner());
        NEXT(1);
    }
    VMStack_StoreWhole(sp, value.v64, value.flags & ~RVF_OWNED_PTR, value.kind);
    NEXT(1);
}

    // The runs, one set of labels per source. CELL(o) is the cell the read of op o finds, null
    // when there is none; STORE_OK tells whether a store back may go ahead; KEEP_FLAGS whether
    // a store leaves the cell's flags (a global's) as they are.
#define RUN_ARITH(S, label, secondVar, store, CELL, STORE_OK, KEEP_FLAGS)                          \
    form_Arith##S##label : {                                                                     \
        RValue* cell = CELL(op);                                                                 \
        if (!cell || !IsRealKind(cell->kind)) [[unlikely]]                                       \
            goto form_Generic;                                                                   \
        double y;                                                                                \
        bool rightReal = true;                                                                   \
        if (secondVar) {                                                                         \
            RValue* second = CELL(op + 1);                                                       \
            if (!second || !IsRealKind(second->kind)) [[unlikely]]                               \
                goto form_Generic;                                                               \
            y = second->real;                                                                    \
        } else {                                                                                 \
            y = op->c.d;                                                                         \
            rightReal = (op->flags & kFormRightMask) == kFormRightReal;                          \
        }                                                                                        \
        if (store && !(STORE_OK)) [[unlikely]]                                                   \
            goto form_Generic;                                                                   \
        double r;                                                                                \
        VM_ARITH(op->arith, cell->real, y, rightReal, r);                                        \
        /* add ... div keep the read value's kind word; the others write a plain real. */      \
        uint32_t kind = op->arith <= VMARITH_Div ? cell->kind : uint32_t(VALUE_REAL);            \
        if (store) {                                                                             \
            cell->real = r;                                                                      \
            if (!(KEEP_FLAGS)) cell->flags = 0;                                                  \
            cell->kind = kind;                                                                   \
            NEXT(4);                                                                             \
        }                                                                                        \
        SVMOp* next = op + 3;                                                                    \
        uint8_t* left = sp - 16;                                                                 \
        RValue* field = nullptr;                                                                 \
        if (op->flags & kFormChains) CHAIN(r, kind, next, left, field, 0, false);                \
        if (left != sp - 16) {                                                                   \
            /* taken by an operator on the value below: no push */                              \
            StoreValue(left, r, kind);                                                           \
            sp = left;                                                                           \
            op = next;                                                                           \
            DISPATCH();                                                                          \
        }                                                                                        \
        ROOM();                                                                                  \
        sp -= 16;                                                                                \
        StoreValue(sp, r, kind);                                                                 \
        op = next;                                                                               \
        DISPATCH();                                                                              \
    }
#define RUN_COMPARE(S, label, secondVar, CELL)                                                   \
    form_Compare##S##label : {                                                                   \
        RValue* cell = CELL(op);                                                                 \
        if (!cell || !IsRealKind(cell->kind)) [[unlikely]]                                       \
            goto form_Generic;                                                                   \
        double d;                                                                                \
        if (secondVar) {                                                                         \
            RValue* second = CELL(op + 1);                                                       \
            if (!second || !IsRealKind(second->kind)) [[unlikely]]                               \
                goto form_Generic;                                                               \
            d = VM_RealDifference(cell->real, second->real);                                     \
        } else {                                                                                 \
            d = Difference(cell->real, op->c.d, (op->flags & kFormRightMask) == kFormRightReal); \
        }                                                                                        \
        bool outcome = VM_TestDifference(op->arith, d, g_MathEpsilon);                              \
        CountBranch(ctx, ops, op + 3, sp - 4);                                                           \
        if (outcome == ((op->flags & kFormJumpIfTrue) != 0)) {                                   \
            op = ops + op[3].b;                                                                  \
            DISPATCH();                                                                          \
        }                                                                                        \
        NEXT(4);                                                                                 \
    }
#define RUN_FORMS(S, CELL, STORE_OK, KEEP_FLAGS)                      \
    RUN_ARITH(S, Const, false, false, CELL, STORE_OK, KEEP_FLAGS)     \
    RUN_ARITH(S, ConstStore, false, true, CELL, STORE_OK, KEEP_FLAGS) \
    RUN_ARITH(S, Var, true, false, CELL, STORE_OK, KEEP_FLAGS)        \
    RUN_ARITH(S, VarStore, true, true, CELL, STORE_OK, KEEP_FLAGS)    \
    RUN_COMPARE(S, Const, false, CELL)                                \
    RUN_COMPARE(S, Var, true, CELL)

form_StepLocal : {
    // x = x +/- c, then the test of x (op + 4) and its branch (op + 7).
    RValue* cell = op->stamp == lstamp ? op->cell : MissLocal(op, ctx);
    if (!cell || !IsRealKind(cell->kind)) [[unlikely]]
        goto form_Generic;
    double r = op->arith == VMARITH_Add ? cell->real + op->c.d : cell->real - op->c.d;
    cell->real = r;
    cell->flags = 0;
    SVMOp* test = op + 4;
    bool outcome = VM_TestDifference(test->arith,
                                     Difference(r, test->c.d, (test->flags & kFormRightMask) == kFormRightReal),
                                     g_MathEpsilon);
    CountBranch(ctx, ops, op + 7, sp - 4);
    if (outcome == ((test->flags & kFormJumpIfTrue) != 0)) {
        op = ops + op[7].b;
        DISPATCH();
    }
    NEXT(8);
}

form_StepLocalJump : {
    // x = x +/- c, b (op + 4) to the test of x and its branch (test + 3).
    RValue* cell = op->stamp == lstamp ? op->cell : MissLocal(op, ctx);
    if (!cell || !IsRealKind(cell->kind)) [[unlikely]]
        goto form_Generic;
    cell->real = op->arith == VMARITH_Add ? cell->real + op->c.d : cell->real - op->c.d;
    cell->flags = 0;
    SVMOp* test = ops + op[4].b;
    bool outcome = VM_TestDifference(test->arith,
                                     Difference(cell->real, test->c.d, (test->flags & kFormRightMask) == kFormRightReal),
                                     g_MathEpsilon);
    // The jump's count and the test's branch's in one step while neither pumps messages.
    // When the jump's pumps, the test reads the local afresh.
    uint32_t counted = g_VMBranchCount + 2;
    if ((counted & 0xFFF) <= 1 || g_VMStopRequested) [[unlikely]] {
        if ((++g_VMBranchCount & 0xFFF) == 0 || g_VMStopRequested) {
            SyncRaising(ctx, ops, op + 4, sp);
            VM_PumpMessages();
            op = test;
            DISPATCH();
        }
        CountBranch(ctx, ops, test + 3, sp - 4);
    } else {
        g_VMBranchCount = counted;
    }
    if (outcome == ((test->flags & kFormJumpIfTrue) != 0)) {
        op = ops + test[3].b;
        DISPATCH();
    }
    op = test + 4;
    DISPATCH();
}

#define LOCAL_CELL(o) ((o)->stamp == lstamp ? (o)->cell : MissLocal(o, ctx))
#define SELF_CELL(o) CachedSelfCell(o, reinterpret_cast<KVObjectBase*>(ctx.self))
#define ARG_CELL(o) (uint32_t((o)->a) < uint32_t(ctx.argc) ? &ctx.args[(o)->a] : nullptr)
#define ARGUMENT_CELL(o) ArgumentCell((o)->a, ctx)
    // Slots and the store's other conditions of locals and globals were checked when their
    // cells were found.
    RUN_FORMS(Local, LOCAL_CELL, true, false)
    RUN_FORMS(Self, SELF_CELL, !g_RollbackManaged, false)
    RUN_FORMS(Arg, ARG_CELL, true, false)
    RUN_FORMS(Argument, ARGUMENT_CELL, true, false)
    RUN_FORMS(Global, RunGlobalCell, true, true)
#undef LOCAL_CELL
#undef SELF_CELL
#undef ARG_CELL
#undef ARGUMENT_CELL
#undef RUN_FORMS
#undef RUN_ARITH
#undef RUN_COMPARE

form_CallScript : {
    CCode* code = op->stamp == g_ScriptTableStamp ? op->code : FindScriptCode(op);
    int32_t argc = op->a;
    auto* args = reinterpret_cast<RValue*>(sp);
    CAN_ENTER(code, args, argc, form_Generic);
    ENTER(code, args, argc, op, int32_t(op->c.i));
    DISPATCH();
}

form_CallMethod : {
    // Read field by field: the pushes that made the two values wrote them so.
    if ((VMStack_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_OBJECT) [[unlikely]]
        goto form_Generic;
    CALL_METHOD(op, VMStack_Load<KVObjectBase*>(sp), VMStack_Load<KVObjectBase*>(sp + 16),
                VMStack_Load<uint32_t>(sp + 28) & KIND_MASK, sp + 32, int32_t(op - ops) + 1, form_Generic, (void)0);
}
#undef CALL_METHOD
#undef ENTER
#undef CAN_ENTER

// A built-in call through its handler: the built-in sees the context as its handler would;
// its row was resolved when the code was prepared. A built-in may raise: the stack below its
// arguments is noted, so an error releases what lies there.
#define CALL_BUILTIN()                                                                                       \
    do {                                                                                                     \
        SyncRaising(ctx, ops, op, sp);                                                                       \
        sp = VM_CallBuiltinInPlace(&g_BuiltinFunctions[op->b], sp, op->a, ctx, true);                        \
        RESUME();                                                                                            \
        DISPATCH();                                                                                          \
    } while (0)
// Its quick form on plain arguments, when the row has one and the profiler is not
// sampling. Nothing runs that could look at the context or raise, and there is room for
// the result: no sync.
#define CALL_BUILTIN_QUICK()                                                                                 \
    do {                                                                                                     \
        if (uint8_t* quick = VM_CallBuiltinQuick(&g_BuiltinFunctions[op->b], sp, op->a)) {                   \
            sp = quick;                                                                                      \
            NEXT(1);                                                                                         \
        }                                                                                                    \
    } while (0)
#define HAS_QUICK() (g_BuiltinFunctions[op->b].quick != nullptr && !g_ProfilerSampling)

form_CallBuiltin : {
    ROOM();
    CALL_BUILTIN();
}

form_CallBuiltinQuick : {
    ROOM();
    if (HAS_QUICK() && AllPlain(sp, op->a)) CALL_BUILTIN_QUICK();
    CALL_BUILTIN();
}

form_CallBuiltinLocals : {
    // Every argument a plain value in a remembered cell, with room for them all: they go
    // down in one step and the call follows. Anything else pushes the first one as it stands.
    int32_t argc = op->arith;
    if (sp - ctx.stackBlock < kStackReserve + 16 * argc) [[unlikely]]
        goto form_PushLocal;
    bool pushed;
    switch (argc) { // a count the loop knows is unrolled
    case 1:
        pushed = PushPlainLocals<1>(op, lstamp, sp);
        break;
    case 2:
        pushed = PushPlainLocals<2>(op, lstamp, sp);
        break;
    case 3:
        pushed = PushPlainLocals<3>(op, lstamp, sp);
        break;
    case 4:
        pushed = PushPlainLocals<4>(op, lstamp, sp);
        break;
    default:
        pushed = PushPlainLocals<0>(op, lstamp, sp, argc);
        break;
    }
    if (!pushed) [[unlikely]]
        goto form_PushLocal;
    sp -= 16 * argc;
    op += argc;
    if (op->form == EVMForm::CallBuiltinQuick && HAS_QUICK()) CALL_BUILTIN_QUICK();
    CALL_BUILTIN();
}
#undef HAS_QUICK
#undef CALL_BUILTIN_QUICK
#undef CALL_BUILTIN

form_Discard : {
    // popz.v of a value that owns nothing just drops it.
    if (!VM_IsPlain(VMStack_Load<uint32_t>(sp + 12))) [[unlikely]]
        goto form_Generic;
    sp += 16;
    NEXT(1);
}

form_Return : {
    // The outermost code's ret and a frame with try records take the handler.
    if (ctx.callDepth == 0 || reinterpret_cast<VMFrame*>(ctx.frame)->tryHead) [[unlikely]]
        goto form_Generic;
    // The return sets pc and the op index from the frame; the instruction stays the one
    // running while the frame goes.
    SVMFrameValue value = VMFrame_LoadValue(sp);
    ctx.currentPc = op->pc;
    sp = VMFrame_Pop<true>(ctx) - 16;
    VMFrame_StoreValue(sp, value);
    RESUME();
    DISPATCH();
}

#undef PUSH_CELL
#undef INDEX_RESULT
#undef CHAIN
#undef RESULT
#undef RESULT_ON
#undef RESULT_TO_SELF
#undef RESULT_WITH_FIELD
#undef RESUME
#undef DISPATCH
#undef NEXT
#undef ROOM
}

} // namespace

uint8_t* VM_RunOps(VMExecContext& ctx, uint8_t* sp)
{
    return Loop(ctx, sp);
}
