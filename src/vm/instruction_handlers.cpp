// instruction_handlers.cpp: the handler table indexed by the five slot bits of the opcode
// byte, and the stack, arithmetic and comparison handlers that plain numeric code needs:
// constants, push.i, popz, conversion to a value, add, sub and the six typed comparisons,
// and argument-scope variables. Slots whose instructions are not served here yet raise a
// runtime error naming the instruction, so a game never runs past them silently.
// Invariant: a handler pops exactly the slots its types name and pushes its result, so the
// stack stays balanced for the next instruction.
#include <cmath>
#include <cstring>

#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/variable_ids.h"

namespace {

template <class T>
inline T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

inline RValue* ValueAt(uint8_t* sp) { return reinterpret_cast<RValue*>(sp); }

// The comparison tolerance of real equality.
// TODO: read the engine-wide math epsilon once the math built-ins define it (it is set by
// math_set_epsilon); until then its initial value.
constexpr double kMathEpsilon = 0.00001;

uint8_t* DoNotServed(uint32_t word, uint8_t*, const uint8_t*, VMExecContext& ctx)
{
    VM_Error(ctx, "Unhandled instruction %s (%08x)", VM_OpcodeName(VMWord_Opcode(word), word), word);
}

// ---------------------------------------------------------------------------------------------
// Numeric operands

enum ENumKind : uint8_t { NUM_REAL, NUM_INT32, NUM_INT64, NUM_BOOL };

struct SNumber {
    ENumKind kind;
    double real;
    int64_t integer;
};

[[noreturn]] void OperandError(VMExecContext& ctx, const char* prefix, int side, const RValue& v)
{
    uint32_t kind = RValue_Kind(v);
    const char* what = kind == VALUE_ARRAY       ? "illegal array use"
                       : kind == VALUE_PTR       ? "illegal pointer use"
                       : kind == VALUE_UNDEFINED ? "undefined value"
                                                 : "Malformed variable";
    VM_Error(ctx, "%s :%d: %s", prefix, side, what);
}

// Reads a typed slot as a number; returns its size on the stack.
uint32_t ReadNumber(uint32_t type, const uint8_t* p, SNumber& n, VMExecContext& ctx, const char* prefix, int side,
                    const char* pairError)
{
    switch (type) {
    case VMT_Real:
        n = {NUM_REAL, Load<double>(p), 0};
        return 8;
    case VMT_Float:
        n = {NUM_REAL, double(Load<float>(p)), 0};
        return 4;
    case VMT_Int32:
        n = {NUM_INT32, 0, Load<int32_t>(p)};
        return 4;
    case VMT_Int64:
        n = {NUM_INT64, 0, Load<int64_t>(p)};
        return 8;
    case VMT_Bool:
        n = {NUM_BOOL, 0, Load<int32_t>(p)};
        return 4;
    case VMT_Variable: {
        const RValue& v = *reinterpret_cast<const RValue*>(p);
        switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            n = {NUM_REAL, v.real, 0};
            return 16;
        case VALUE_INT32:
        case VALUE_REF:
            n = {NUM_INT32, 0, v.v32};
            return 16;
        case VALUE_INT64:
            n = {NUM_INT64, 0, v.v64};
            return 16;
        default:
            OperandError(ctx, prefix, side, v);
        }
    }
    default:
        VM_Error(ctx, "%s", pairError);
    }
}

inline double AsReal(const SNumber& n) { return n.kind == NUM_REAL ? n.real : double(n.integer); }

// Pushes a numeric result: a 16-byte value when either operand was a variable, else a
// slot of the result's own type.
uint8_t* PushNumber(uint8_t* sp, const SNumber& r, bool asValue)
{
    if (asValue) {
        sp -= 16;
        RValue* v = ValueAt(sp);
        v->flags = 0;
        switch (r.kind) {
        case NUM_REAL:
            v->real = r.real;
            v->kind = VALUE_REAL;
            break;
        case NUM_INT32:
            v->v64 = 0;
            v->v32 = int32_t(r.integer);
            v->kind = VALUE_INT32;
            break;
        case NUM_INT64:
            v->v64 = r.integer;
            v->kind = VALUE_INT64;
            break;
        case NUM_BOOL:
            v->real = r.integer ? 1.0 : 0.0;
            v->kind = VALUE_BOOL;
            break;
        }
        return sp;
    }
    switch (r.kind) {
    case NUM_REAL:
        sp -= 8;
        Store(sp, r.real);
        break;
    case NUM_INT64:
        sp -= 8;
        Store(sp, r.integer);
        break;
    case NUM_INT32:
    case NUM_BOOL:
        sp -= 4;
        Store(sp, int32_t(r.integer));
        break;
    }
    return sp;
}

enum EArith { ARITH_ADD, ARITH_SUB };

// Typed arithmetic on two numbers: real when either is real, else int64 when either is
// int64, else int32 (wrapping in two's complement).
template <EArith op>
SNumber Arith(const SNumber& a, const SNumber& b, VMExecContext& ctx, const char* pairError)
{
    if (a.kind == NUM_BOOL || b.kind == NUM_BOOL)
        VM_Error(ctx, "%s", pairError);
    if (a.kind == NUM_REAL || b.kind == NUM_REAL) {
        double x = AsReal(a), y = AsReal(b);
        return {NUM_REAL, op == ARITH_ADD ? x + y : x - y, 0};
    }
    uint64_t x = uint64_t(a.integer), y = uint64_t(b.integer);
    uint64_t r = op == ARITH_ADD ? x + y : x - y;
    if (a.kind == NUM_INT64 || b.kind == NUM_INT64)
        return {NUM_INT64, 0, int64_t(r)};
    return {NUM_INT32, 0, int32_t(uint32_t(r))};
}

template <EArith op>
uint8_t* DoArith(uint32_t word, uint8_t* sp, VMExecContext& ctx, const char* prefix, const char* pairError)
{
    uint32_t rightType = VMWord_Type1(word), leftType = VMWord_Type2(word);
    if (VMWord_Mode(word) != 0)
        VM_Error(ctx, "%s", pairError);
    // A real value with a real value or a typed constant is most game arithmetic: the
    // result is written in place of the left value.
    if (leftType == VMT_Variable) {
        double right;
        uint32_t rightSize;
        if (rightType == VMT_Variable && RValue_IsReal(*ValueAt(sp))) {
            right = ValueAt(sp)->real;
            rightSize = 16;
        } else if (rightType == VMT_Int32) {
            right = Load<int32_t>(sp);
            rightSize = 4;
        } else if (rightType == VMT_Real) {
            right = Load<double>(sp);
            rightSize = 8;
        } else {
            rightSize = 0;
        }
        RValue* left = ValueAt(sp + rightSize);
        if (rightSize != 0 && RValue_IsReal(*left)) [[likely]] {
            left->real = op == ARITH_ADD ? left->real + right : left->real - right;
            left->flags = 0;
            return sp + rightSize;
        }
    }
    SNumber right, left;
    uint32_t rightSize = ReadNumber(rightType, sp, right, ctx, prefix, 1, pairError);
    uint32_t leftSize = ReadNumber(leftType, sp + rightSize, left, ctx, prefix, 2, pairError);
    SNumber r = Arith<op>(left, right, ctx, pairError);
    return PushNumber(sp + rightSize + leftSize, r, rightType == VMT_Variable || leftType == VMT_Variable);
}

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    return DoArith<ARITH_ADD>(word, sp, ctx, "DoAdd", "DoAdd :: Execution Error");
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    return DoArith<ARITH_SUB>(word, sp, ctx, "DoSub", "DoSub:: Execution Error");
}

[[gnu::always_inline]] inline bool Compare(uint32_t kind, double d, double e)
{
    switch (kind) {
    case VMCMP_Less: return d < -e;
    case VMCMP_LessEqual: return d <= e;
    case VMCMP_Equal: return -e <= d && d <= e;
    case VMCMP_NotEqual: return d < -e || d > e;
    case VMCMP_GreaterEqual: return d >= -e;
    case VMCMP_Greater: return d > e;
    default: return false;
    }
}

// The difference that the six typed comparisons test, by the pair of number kinds.
[[gnu::always_inline]] inline double Difference(const SNumber& left, const SNumber& right)
{
    bool leftReal = left.kind == NUM_REAL, rightReal = right.kind == NUM_REAL;
    if (leftReal && rightReal) {
        double d = left.real - right.real;
        if (std::isnan(d)) {
            if (std::isinf(left.real) && std::isinf(right.real))
                return 0.0;
            if (std::isnan(left.real) && std::isnan(right.real))
                return 2 * kMathEpsilon;
        }
        return d;
    }
    if (leftReal || rightReal) {
        double d = AsReal(left) - AsReal(right);
        if (left.kind == NUM_BOOL || right.kind == NUM_BOOL)
            return double(int32_t(std::trunc(d)));
        return d;
    }
    return double(int64_t(uint64_t(left.integer) - uint64_t(right.integer)));
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    uint32_t kind = VMWord_Mode(word);
    uint32_t rightType = VMWord_Type1(word), leftType = VMWord_Type2(word);
    if (kind < VMCMP_Less || kind > VMCMP_Greater)
        VM_Error(ctx, "Unhandled instruction set kind %u", kind);
    // A real value against a typed constant or a real value: no conversions.
    if (leftType == VMT_Variable && rightType != VMT_Variable && rightType != VMT_Bool) {
        uint32_t rightSize = rightType == VMT_Int32 ? 4 : rightType == VMT_Real ? 8 : 0;
        const RValue* left = ValueAt(sp + rightSize);
        if (rightSize != 0 && RValue_IsReal(*left)) [[likely]] {
            SNumber l{NUM_REAL, left->real, 0};
            SNumber r = rightSize == 4 ? SNumber{NUM_INT32, 0, Load<int32_t>(sp)} : SNumber{NUM_REAL, Load<double>(sp), 0};
            bool result = Compare(kind, Difference(l, r), kMathEpsilon);
            sp += rightSize + 16 - 4;
            Store(sp, int32_t(result));
            return sp;
        }
    }
    SNumber right, left;
    uint32_t rightSize = ReadNumber(rightType, sp, right, ctx, "DoSet", 1, "DoSet :: Execution Error");
    uint32_t leftSize = ReadNumber(leftType, sp + rightSize, left, ctx, "DoSet", 2, "DoSet :: Execution Error");
    bool result = Compare(kind, Difference(left, right), kMathEpsilon);
    sp += rightSize + leftSize - 4;
    Store(sp, int32_t(result));
    return sp;
}

// ---------------------------------------------------------------------------------------------
// Push, pop, popz

struct SVarRef {
    int32_t id;
    int32_t target;
    int32_t index;  // 0x80000000: the whole value
};

constexpr int32_t kWholeValue = int32_t(0x80000000u);

// Decodes a variable reference and pops the index and target it takes from the stack.
uint8_t* DecodeRef(uint32_t word, uint32_t ref, uint8_t* sp, SVarRef& out)
{
    out.id = int32_t(ref & kVarRefIdMask);
    out.index = kWholeValue;
    bool popIndex = !(ref & kVarRefNoIndex) || (ref & kVarRefReference);
    if (popIndex) {
        out.index = Load<int32_t>(sp);
        sp += 4;
    }
    if (ref & kVarRefTargetInWord) {
        out.target = VMWord_Imm16(word);
    } else {
        out.target = Load<int32_t>(sp);
        sp += 4;
    }
    if (ref & kVarRefInstanceId)
        out.target += 100000;
    return sp;
}

// The argument slot that an argument-scope id of depth 0 names; null when out of range.
RValue* ArgScopeSlot(const SVarRef& r, VMExecContext& ctx)
{
    int32_t depth = (r.id >> 8) & 0xFF;
    int32_t k = r.id & 0xFF;
    if (depth != 0)
        VM_Error(ctx, "Unable to find any instance for argument scope '%d / %d'", k, depth);
    return k < ctx.argc ? &ctx.args[k] : nullptr;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    SVarRef r;
    sp = DecodeRef(word, Load<uint32_t>(operand), sp, r);
    if (r.target != VMTARGET_ArgScope || r.index != kWholeValue)
        VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.target, Variable_GetName(r.id),
                 r.id, r.index);
    RValue* slot = ArgScopeSlot(r, ctx);
    sp -= 16;
    RValue* out = ValueAt(sp);
    *out = RValue_MakeUndefined();
    if (slot)
        RValue_Copy(out, slot);
    return sp;
}

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    // An argument of the running call, read whole: the form compiled code uses most here.
    constexpr uint32_t kArgForm = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference | 0xFF00;
    if (VMWord_Type1(word) == VMT_Variable && VMWord_Imm16(word) == VMTARGET_ArgScope) {
        uint32_t ref = Load<uint32_t>(operand);
        if ((ref & kArgForm) == (kVarRefNoIndex | kVarRefTargetInWord)) [[likely]] {
            int32_t k = int32_t(ref & 0xFF);
            sp -= 16;
            RValue* out = ValueAt(sp);
            if (k < ctx.argc) {
                *out = ctx.args[k];
                if (RValue_Owns(out->kind)) [[unlikely]] {
                    *out = RValue_MakeUndefined();
                    RValue_Copy(out, &ctx.args[k]);
                }
            } else {
                *out = RValue_MakeUndefined();
            }
            return sp;
        }
    }
    switch (VMWord_HasOperand(word) ? VMWord_Type1(word) : uint32_t(VMT_Imm)) {
    case VMT_Real:
    case VMT_Int64:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VMT_String: {
        const char* text = Code_GetString(Load<int32_t>(operand));
        sp -= 8;
        Store(sp, RefString_Create(text));
        return sp;
    }
    case VMT_Variable:
        return PushVariable(word, sp, operand, ctx);
    case VMT_Imm:
        if (VMWord_Type1(word) != VMT_Imm)
            return DoNotServed(word, sp, operand, ctx);
        sp -= 4;
        Store(sp, int32_t(VMWord_Imm16(word)));
        return sp;
    default:
        return sp;
    }
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext&)
{
    sp -= 4;
    Store(sp, int32_t(VMWord_Imm16(word)));
    return sp;
}

// Turns a typed slot into a value (the value takes over a string's reference).
uint32_t TakeValue(uint32_t type, uint8_t* p, RValue& v, VMExecContext& ctx)
{
    switch (type) {
    case VMT_Real:
        v = RValue_MakeReal(Load<double>(p));
        return 8;
    case VMT_Int32:
        v = RValue_MakeReal(Load<int32_t>(p));
        return 4;
    case VMT_Int64:
        v = RValue_MakeInt64(Load<int64_t>(p));
        return 8;
    case VMT_Bool:
        v = RValue_MakeBool(Load<int32_t>(p) != 0);
        return 4;
    case VMT_Variable:
        std::memcpy(&v, p, 16);
        return 16;
    case VMT_String:
        v.str = Load<RefString*>(p);
        v.flags = 0;
        v.kind = VALUE_STRING;
        return 8;
    default:
        VM_Error(ctx, "Pop :: Execution Engine");
    }
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    uint32_t type1 = VMWord_Type1(word);
    if (!VMWord_HasOperand(word) || (type1 != VMT_Variable && type1 != VMT_Int32))
        return DoNotServed(word, sp, operand, ctx);
    RValue value;
    SVarRef r;
    if (type1 == VMT_Int32) {
        sp += TakeValue(VMWord_Type2(word), sp, value, ctx);
        sp = DecodeRef(word, Load<uint32_t>(operand), sp, r);
    } else {
        uint8_t* below = DecodeRef(word, Load<uint32_t>(operand), sp, r);
        if (VMWord_Type2(word) == VMT_Int64) {
            value = RValue_MakeInt64(Load<int64_t>(below));
            sp = below + 8;
        } else {
            sp = below + TakeValue(VMWord_Type2(word), below, value, ctx);
        }
    }
    RValue* slot = r.target == VMTARGET_ArgScope && r.index == kWholeValue ? ArgScopeSlot(r, ctx) : nullptr;
    if (!slot) {
        RValue_Free(&value);
        VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                 Variable_GetName(r.id));
    }
    RValue_Free(slot);
    *slot = value;
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    if (word >= 0xFF000000u)
        VM_Error(ctx, "Unhandled break instruction %08x", uint32_t(VMWord_Imm16(word)) & 0xFFFF);
    switch (VMWord_Type1(word)) {
    case VMT_Variable: {
        RValue* v = ValueAt(sp);
        if (RValue_IsUnset(*v))
            VM_Error(ctx, "DoPopNull : Could not find variable");
        RValue_Free(v);
        return sp + 16;
    }
    case VMT_String: {
        RefString* s = Load<RefString*>(sp);
        if (s)
            s->DecRef();
        return sp + 8;
    }
    case VMT_Real:
    case VMT_Int64:
        return sp + 8;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
        return sp + 4;
    default:
        return sp;
    }
}

// conv from a typed number to a value; the other conversions are not served yet.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    uint32_t from = VMWord_Type1(word);
    if (VMWord_Type2(word) != VMT_Variable || VMWord_Mode(word) != 0 || from == VMT_Variable || from == VMT_String)
        return DoNotServed(word, sp, operand, ctx);
    SNumber n;
    uint32_t size = ReadNumber(from, sp, n, ctx, "DoConv", 1, "DoConv :: Execution Error");
    if (n.kind == NUM_INT32)
        n = {NUM_REAL, double(n.integer), 0};  // an int32 becomes a real value
    return PushNumber(sp + size, n, true);
}

} // namespace

uint8_t* DoConvIntToVariable(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext&)
{
    int32_t i = Load<int32_t>(sp);
    sp -= 12;
    *ValueAt(sp) = RValue_MakeReal(double(i));
    return sp;
}

const VMHandler g_VMHandlerTable[32] = {
    DoPush,          // 0 push, pushv
    DoNotServed,     // 1 push.l
    DoNotServed,     // 2 push.g
    DoNotServed,     // 3 push.b
    DoPushI,         // 4 push.i
    DoPop,           // 5 pop, popv
    DoNotServed,     // 6 dup
    DoConv,          // 7 conv
    DoNotServed,     // 8 mul
    DoNotServed,     // 9 div
    DoNotServed,     // 10 rem
    DoNotServed,     // 11 mod
    DoAdd,           // 12 add
    DoSub,           // 13 sub
    DoNotServed,     // 14 and
    DoNotServed,     // 15 or
    DoNotServed,     // 16 xor
    DoNotServed,     // 17 neg
    DoNotServed,     // 18 not
    DoNotServed,     // 19 shl
    DoNotServed,     // 20 shr
    DoSet,           // 21 set
    DoBranch,        // 22 b
    DoBranchTrue,    // 23 bt
    DoBranchFalse,// 24 bf
    DoCall,          // 25 call
    DoNotServed,     // 26 pushenv
    DoNotServed,     // 27 popenv
    DoRet,           // 28 ret
    DoExit,          // 29 exit
    DoPopNull,       // 30 popz
    DoPopNull,       // 31 break (through popz)
};
