// arith_instructions.cpp: the operator instructions. Typed mode follows the engine's own
// rules (pairs of stack types, integer results wrapping in two's complement, an epsilon for
// real comparisons); the object-runtime modes read both operands as values and convert
// them with the ECMAScript-style rules of object_conversion.
// Invariants: a handler pops exactly the slots its types name and pushes one result; a
// string operand's reference is consumed. Integer division never traps: the most negative
// integer divided by -1 wraps (as every integer result does) and its remainder is 0.
// Speed: two reals stay inline in add, sub, mul, div and set; every other pair is a call.
#include "vm/arith_instructions.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/memory_manager.h"
#include "value/math_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_conversion.h"
#include "value/property_storage.h"
#include "value/real_to_integer.h"
#include "value/ref_string.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script_exceptions.h"
#include "vm/stack_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Stack values can sit at any 4-byte boundary (int32 and bool slots are 4 bytes): every
// 16-byte value is read and written through memcpy, never through an RValue pointer.
inline RValue LoadValue(const uint8_t* p)
{
    return VMStack_Load<RValue>(p);
}

// ---------------------------------------------------------------------------------------------
// Operands

enum EOpKind : uint8_t
{
    OP_REAL,
    OP_INT32,
    OP_INT64,
    OP_BOOL,
    OP_STRING,
    // A 4-byte typed float is kept apart from OP_REAL because the typed binary operators refuse it
    // and typed comparisons match it only with a string.
    OP_FLOAT
};

struct SOperand
{
    // One operand or result after it has left its slot. `real` counts for OP_REAL and OP_FLOAT,
    // `integer` for the int and bool kinds. `owned` is separate from `kind` so that a string
    // parsed into a number can still carry the reference that has to be released.
    EOpKind kind;
    double real;
    int64_t integer;
    RefString* str; // OP_STRING: the text; owned: the reference the slot gave us
    RefString* owned;
};

SOperand Real(double d)
{
    return {OP_REAL, d, 0, nullptr, nullptr};
}
SOperand Int32(int64_t i)
{
    // Keeps the low 32 bits and sign-extends them, so 2147483648 is stored as -2147483648 and
    // `integer` stays within the int32 range for this kind.
    return {OP_INT32, 0, int32_t(uint32_t(uint64_t(i))), nullptr, nullptr};
}
SOperand Int64(int64_t i)
{
    return {OP_INT64, 0, i, nullptr, nullptr};
}
SOperand Bool(bool b)
{
    return {OP_BOOL, 0, b ? 1 : 0, nullptr, nullptr};
}

inline double AsReal(const SOperand& o)
{
    return o.kind == OP_REAL || o.kind == OP_FLOAT ? o.real : double(o.integer);
}
inline int64_t AsInt64(const SOperand& o)
{
    return o.kind == OP_REAL || o.kind == OP_FLOAT ? Real_ToInt64Saturated(o.real) : o.integer;
}
inline const char* Text(const RefString* s)
{
    return s && s->m_text ? s->m_text : "";
}

inline void Release(SOperand& o)
{
    // Clearing `owned` makes a second call harmless. TypedBinary relies on it: the string helpers
    // release their operands, and it releases them again at the end.
    if (o.owned) {
        o.owned->DecRef();
        o.owned = nullptr;
    }
}

// What each instruction prints when an operand or a pair is wrong.
struct SInfo
{
    const char* prefix;           // "DoAdd"
    const char* pairError;        // "DoAdd :: Execution Error"
    const char* stringError;      // "... Cannot operate on string type"
    const char* rightStringError; // a string variable on the right (div, rem); else stringError
    bool bareTexts;               // mul: the operand texts without prefix
    bool shlRight;                // shl: "DoShl :: ..." for the right operand
};

constexpr SInfo kAdd{"DoAdd",
                     "DoAdd :: Execution Error",
                     "DoAdd :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kSub{"DoSub",
                     "DoSub:: Execution Error",
                     "DoSub :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kMul{"DoMul",
                     "DoMul :: Execution Error",
                     "DoMul :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     true,
                     false};
constexpr SInfo kDiv{"DoDiv",
                     "DoDiv :: Execution Error",
                     "DoDiv :: Execution Engine - Cannot operate on string type",
                     "DoDiv :1: Execution Engine - Cannot operate on string type",
                     false,
                     false};
constexpr SInfo kRem{"DoRem",
                     "DoRem :: Execution Error",
                     "DoRem :: Execution Engine - Cannot operate on string type",
                     "DoRem :1: Execution Engine - Cannot operate on string type",
                     false,
                     false};
constexpr SInfo kMod{"DoMod",
                     "DoMod :: Execution Error",
                     "DoMod :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kAnd{"DoAnd",
                     "DoAnd :: Execution Error",
                     "DoAnd :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kOr{"DoOr",
                    "DoOr :: Execution Error",
                    "DoOr :: Execution Engine - Cannot operate on string type",
                    nullptr,
                    false,
                    false};
constexpr SInfo kXor{"DoXor",
                     "DoXor :: Execution Error",
                     "DoXor :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kShl{"DoShl",
                     "DoShl :: Execution Error",
                     "DoShl :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     true};
constexpr SInfo kShr{"DoShr",
                     "DoShr :: Execution Error",
                     "DoShr :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};
constexpr SInfo kNeg{"DoNeg",
                     "DoNeg :: Execution Error",
                     "DoNeg :: Execution Engine - Cannot operate on string type",
                     nullptr,
                     false,
                     false};

// Picks the phrase from the value's kind and frames it as the table asks. Side 1 is the right
// operand, side 2 the left: an array on the right of add gives "DoAdd :1: illegal array use", on
// the right of shl "DoShl :: illegal array use", and in mul only the phrase.
[[noreturn]] void OperandError(VMExecContext& ctx, const SInfo& info, int side, const RValue& v)
{
    uint32_t kind = RValue_Kind(v);
    const char* what = kind == VALUE_ARRAY       ? "illegal array use"
                       : kind == VALUE_PTR       ? "illegal pointer use"
                       : kind == VALUE_UNDEFINED ? "undefined value"
                       : info.bareTexts          ? "Variable is malformed"
                                                 : "Malformed variable";
    if (info.bareTexts) VM_Error(ctx, "%s", what);
    if (info.shlRight && side == 1) VM_Error(ctx, "%s :: %s", info.prefix, what);
    VM_Error(ctx, "%s :%d: %s", info.prefix, side, what);
}

// Reads one typed slot; returns its size. Variables map their kind onto a type.
uint32_t ReadOperand(uint32_t type, uint8_t* p, SOperand& o, VMExecContext& ctx, const SInfo& info, int side)
{
    // Cleared before anything can raise, so a release after a failed read finds no stale
    // reference.
    o.str = nullptr;
    o.owned = nullptr;
    switch (type) {
    case VMT_Real:
        o.kind = OP_REAL;
        o.real = VMStack_Load<double>(p);
        return 8;
    case VMT_Float:
        o.kind = OP_FLOAT;
        o.real = VMStack_Load<float>(p);
        return 4;
    case VMT_Int32:
        o.kind = OP_INT32;
        o.integer = VMStack_Load<int32_t>(p);
        return 4;
    case VMT_Int64:
        o.kind = OP_INT64;
        o.integer = VMStack_Load<int64_t>(p);
        return 8;
    case VMT_Bool:
        o.kind = OP_BOOL;
        o.integer = VMStack_Load<int32_t>(p);
        return 4;
    case VMT_String:
        o.kind = OP_STRING;
        // The slot's reference moves into the operand; the slot must not be released as well.
        o.str = o.owned = VMStack_Load<RefString*>(p);
        return 8;
    case VMT_Variable: {
        const RValue v = LoadValue(p);
        switch (RValue_Kind(v)) {
        case VALUE_REAL:
        // A bool inside a variable counts as a real, whereas a typed bool slot stays OP_BOOL and
        // is refused by arithmetic.
        case VALUE_BOOL:
            o.kind = OP_REAL;
            o.real = v.real;
            return 16;
        case VALUE_INT32:
            o.kind = OP_INT32;
            o.integer = v.v32;
            return 16;
        case VALUE_INT64:
            o.kind = OP_INT64;
            o.integer = v.v64;
            return 16;
        case VALUE_STRING:
            o.kind = OP_STRING;
            o.str = o.owned = v.str;
            return 16;
        default:
            // Refs too: only comparisons and conv read a ref as its int32.
            OperandError(ctx, info, side, v);
        }
    }
    default:
        VM_Error(ctx, "%s", info.pairError);
    }
}

[[noreturn]] void StringFailure(VMExecContext& ctx, const char* report, const char* text, const char* error)
{
    // KVError can return when errors are suppressed; VM_Error then ends the instruction in any
    // case. `report` is itself the format string and must hold one "%s".
    KVError(report, text);
    VM_Error(ctx, "%s", error);
}

// Turns a string operand into a real (sub, div, rem, mod and the bitwise operators).
void StringToReal(SOperand& o, VMExecContext& ctx, const char* error)
{
    if (o.kind != OP_STRING) return;
    bool failed = false;
    double d = String_ToReal(Text(o.str), false, &failed);
    // Raised while the operand still owns its string, because the message prints that text;
    // TypedBinary's catch block releases it.
    if (failed) StringFailure(ctx, "unable to convert string \"%s\" to float", Text(o.str), error);
    // Must come before the assignment, which would overwrite the owned pointer and lose the
    // reference.
    Release(o);
    o = Real(d);
}

void RealOperands(SOperand& left, SOperand& right, uint32_t rightType, VMExecContext& ctx, const SInfo& info)
{
    // The right operand is converted first, so when neither string parses, the right one is
    // reported. The tables of div and rem carry a separate text for a string that came from a
    // variable on the right.
    StringToReal(right, ctx,
                 rightType == VMT_Variable && info.rightStringError ? info.rightStringError
                                                                    : info.stringError);
    StringToReal(left, ctx, info.stringError);
}

RefString* NewString(const char* a, const char* b)
{
    size_t la = std::strlen(a), lb = std::strlen(b);
    char* text = static_cast<char*>(MemoryManager::Alloc(la + lb + 1, __FILE__, __LINE__, false));
    std::memcpy(text, a, la);
    std::memcpy(text + la, b, lb + 1);
    // The temporary buffer is freed right after this call, so the string object must not keep a
    // pointer to it.
    RefString* s = RefString_CreateN(text, int32_t(la + lb));
    MemoryManager::Free(text);
    return s;
}

SOperand StringResult(RefString* s)
{
    // `owned` stays null although the reference is new: PushResult moves `str` into the result
    // slot, and a release on the way would drop it.
    return {OP_STRING, 0, 0, s, nullptr};
}

// Pushes a result: a 16-byte value when either operand was a variable, else its own slot.
uint8_t* PushResult(uint8_t* sp, const SOperand& r, bool asValue)
{
    if (asValue) {
        sp -= 16;
        RValue v;
        v.flags = 0;
        switch (r.kind) {
        case OP_REAL:
        case OP_FLOAT:
            v.real = r.real;
            v.kind = VALUE_REAL;
            break;
        case OP_INT32:
            // The whole 64-bit field is cleared first, because other code reads an int32 value
            // through it and must not meet leftover upper bits.
            v.v64 = 0;
            v.v32 = int32_t(r.integer);
            v.kind = VALUE_INT32;
            break;
        case OP_INT64:
            v.v64 = r.integer;
            v.kind = VALUE_INT64;
            break;
        case OP_BOOL:
            v.real = r.integer ? 1.0 : 0.0;
            v.kind = VALUE_BOOL;
            break;
        case OP_STRING:
            v.str = r.str;
            v.kind = VALUE_STRING;
            break;
        }
        VMStack_Store(sp, v);
        return sp;
    }
    switch (r.kind) {
    case OP_REAL:
        sp -= 8;
        VMStack_Store(sp, r.real);
        break;
    case OP_FLOAT:
        sp -= 4;
        VMStack_Store(sp, float(r.real));
        break;
    case OP_INT64:
        sp -= 8;
        VMStack_Store(sp, r.integer);
        break;
    case OP_INT32:
    // Typed int32 and bool results share a 4-byte slot.
    case OP_BOOL:
        sp -= 4;
        VMStack_Store(sp, int32_t(r.integer));
        break;
    case OP_STRING:
        sp -= 8;
        VMStack_Store(sp, r.str);
        break;
    }
    return sp;
}

// ---------------------------------------------------------------------------------------------
// Typed binary operators

// Releases what a typed slot holds, for a slot whose operand was never read.
void ReleaseUnread(uint32_t type, uint8_t* p)
{
    if (type == VMT_String) {
        if (RefString* s = VMStack_Load<RefString*>(p)) s->DecRef();
    } else if (type == VMT_Variable) {
        RValue v = LoadValue(p);
        RValue_Free(&v);
    }
}

enum EBinary
{
    BIN_ADD,
    BIN_SUB,
    BIN_MUL,
    BIN_DIV,
    // Despite the name this operator yields the truncated quotient: 7 and 2 give 3. BIN_MOD yields
    // the remainder, 1.
    BIN_REM,
    BIN_MOD,
    BIN_AND,
    BIN_OR,
    BIN_XOR,
    BIN_SHL,
    BIN_SHR
};

inline bool IsNumber(EOpKind k)
{
    // Bools, typed floats and strings are not numbers here, so the operators must deal with them
    // beforehand or raise.
    return k == OP_REAL || k == OP_INT32 || k == OP_INT64;
}

// Truncating quotient and remainder that never trap: x / -1 wraps, x % -1 is 0.
inline int64_t Quotient64(int64_t x, int64_t y)
{
    // Dividing the lowest integer by -1 overflows and traps on common processors, so this divisor
    // is handled by unsigned negation. Callers must rule out a zero divisor first.
    return y == -1 ? int64_t(0 - uint64_t(x)) : x / y;
}
inline int64_t Remainder64(int64_t x, int64_t y)
{
    return y == -1 ? 0 : x % y;
}
inline int32_t Quotient32(int32_t x, int32_t y)
{
    return y == -1 ? int32_t(0 - uint32_t(x)) : x / y;
}
inline int32_t Remainder32(int32_t x, int32_t y)
{
    return y == -1 ? 0 : x % y;
}

SOperand IntegerResult(const SOperand& l, const SOperand& r, int64_t value)
{
    // One int64 operand makes the result int64; otherwise it wraps to 32 bits, so 2147483647 + 1
    // gives -2147483648.
    return l.kind == OP_INT64 || r.kind == OP_INT64 ? Int64(value) : Int32(value);
}

SOperand AddString(SOperand& l, SOperand& r, VMExecContext& ctx)
{
    bool failed = false;
    const char* text = Text(r.str);
    if (l.kind == OP_STRING) {
        // The rule is one-sided: a string on the left needs a string on the right, while a number
        // on the left takes a string on the right by parsing it.
        if (r.kind != OP_STRING) VM_Error(ctx, "%s", kAdd.pairError);
        RefString* s = NewString(Text(l.str), text);
        // Released only after the new string is built, since its source texts belong to these
        // operands.
        Release(l);
        Release(r);
        return StringResult(s);
    }
    SOperand result;
    if (l.kind == OP_REAL) {
        double d = String_ToReal(text, false, &failed);
        if (failed) StringFailure(ctx, "unable to convert string \"%s\" to float", text, kAdd.stringError);
        // The parsed number passes through an int32 before the addition, so a fraction in the text
        // is lost while the left operand keeps its own.
        result = Real(l.real + double(Real_ToInt32Saturated(d)));
    } else if (l.kind == OP_INT32 || l.kind == OP_INT64) {
        int64_t i = String_ToInt64(text, false, &failed);
        if (failed) StringFailure(ctx, "unable to convert string \"%s\" to int64", text, kAdd.stringError);
        // The left operand is given twice so that its width alone decides the result. The sum is
        // formed unsigned, where overflow wraps instead of being undefined.
        result = IntegerResult(l, l, int64_t(uint64_t(l.integer) + uint64_t(i)));
    } else {
        VM_Error(ctx, "%s", kAdd.pairError);
    }
    // `text` points into this string, so the release waits until parsing and reporting are over;
    // on an error the caller's catch block does it.
    Release(r);
    return result;
}

SOperand MulString(SOperand& l, SOperand& r, VMExecContext& ctx)
{
    // Repeats a string: 3 * "ab" gives "ababab". The count must be on the left and be a real or an
    // int32; an int64 count or a string on the left raises.
    if (r.kind != OP_STRING || (l.kind != OP_REAL && l.kind != OP_INT32)) VM_Error(ctx, "%s", kMul.pairError);
    int64_t count = l.kind == OP_REAL ? Real_ToInt32Saturated(l.real) : l.integer;
    const char* text = Text(r.str);
    size_t n = std::strlen(text);
    // A zero or negative count gives an empty string. The count fits in 32 bits, so this 64-bit
    // product does not overflow before the size test below.
    size_t total = count > 0 ? n * size_t(count) : 0;
    // A string's size is a signed 32-bit number: a longer repetition is refused.
    if (total > size_t(INT32_MAX)) VM_Error(ctx, "%s", kMul.pairError);
    char* buffer = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, false));
    // The test on n skips a long idle loop when an empty string is repeated many times.
    for (int64_t i = 0; i < count && n > 0; ++i)
        std::memcpy(buffer + size_t(i) * n, text, n);
    buffer[total] = '\0';
    RefString* s = RefString_CreateN(buffer, int32_t(total));
    MemoryManager::Free(buffer);
    Release(r);
    return StringResult(s);
}

SOperand Rem(const SOperand& l, const SOperand& r, VMExecContext& ctx)
{
    // A real divisor is judged by its magnitude as an int32, so 0.5 counts as zero and raises even
    // though it is not.
    if (r.kind == OP_REAL ? Real_ToInt32Saturated(std::fabs(r.real)) == 0 : r.integer == 0)
        VM_Error(ctx, "DoRem :: Divide by zero");
    if (l.kind == OP_INT32 && r.kind == OP_INT32)
        return Int32(Quotient32(int32_t(l.integer), int32_t(r.integer)));
    int64_t q = Quotient64(AsInt64(l), AsInt64(r));
    // The result's type depends on the side: a real divided by an int64 gives an int64, other
    // pairs with a real give a real, and what remains, with at least one int64, gives an int64.
    if (l.kind == OP_REAL && r.kind == OP_INT64) return Int64(q);
    if (l.kind == OP_REAL || r.kind == OP_REAL) return Real(double(q));
    return Int64(q);
}

SOperand Mod(const SOperand& l, const SOperand& r, VMExecContext& ctx)
{
    if (l.kind == OP_REAL || r.kind == OP_REAL) {
        // A real divisor within 1e-10 of zero is refused like zero itself. TryRealPairInteger
        // repeats this limit, and the two must stay equal.
        if (r.kind == OP_REAL ? std::fabs(r.real) < 1e-10 : r.integer == 0)
            VM_Error(ctx, "DoMod :: Divide by zero");
        return Real(VM_RealMod(AsReal(l), AsReal(r)));
    }
    if (r.integer == 0) VM_Error(ctx, "DoMod :: Divide by zero");
    if (l.kind == OP_INT32 && r.kind == OP_INT32)
        return Int32(Remainder32(int32_t(l.integer), int32_t(r.integer)));
    return Int64(Remainder64(l.integer, r.integer));
}

SOperand Arith(EBinary op, const SOperand& l, const SOperand& r, VMExecContext& ctx, const SInfo& info)
{
    if (!IsNumber(l.kind) || !IsNumber(r.kind)) VM_Error(ctx, "%s", info.pairError);
    // Quotient and remainder have their own divisor and result rules, so they branch off before a
    // real operand turns the pair into plain real arithmetic.
    if (op == BIN_REM) return Rem(l, r, ctx);
    if (op == BIN_MOD) return Mod(l, r, ctx);
    if (l.kind == OP_REAL || r.kind == OP_REAL) {
        double x = AsReal(l), y = AsReal(r);
        switch (op) {
        case BIN_ADD:
            return Real(x + y);
        case BIN_SUB:
            return Real(x - y);
        case BIN_MUL:
            return Real(x * y);
        default:
            // Real division has no zero test: 1.0 / 0 follows IEEE and gives infinity. The same
            // division between two integers raises below.
            return Real(x / y);
        }
    }
    // Computed unsigned so overflow wraps; IntegerResult then cuts the result to the proper width.
    uint64_t x = uint64_t(l.integer), y = uint64_t(r.integer);
    switch (op) {
    case BIN_ADD:
        return IntegerResult(l, r, int64_t(x + y));
    case BIN_SUB:
        return IntegerResult(l, r, int64_t(x - y));
    case BIN_MUL:
        return IntegerResult(l, r, int64_t(x * y));
    default:
        if (r.integer == 0) VM_Error(ctx, "DoDiv :: Divide by zero");
        // Two int32 operands divide as integers: 7 / 2 gives 3.
        if (l.kind == OP_INT32 && r.kind == OP_INT32)
            return Int32(Quotient32(int32_t(l.integer), int32_t(r.integer)));
        return Int64(Quotient64(l.integer, r.integer));
    }
}

inline int64_t Bitwise(EBinary op, int64_t x, int64_t y)
{
    // Treats any operator other than and/or as xor, so callers must pass just those three.
    return op == BIN_AND ? (x & y) : op == BIN_OR ? (x | y) : (x ^ y);
}

SOperand Logic(EBinary op, const SOperand& l, const SOperand& r, VMExecContext& ctx, const SInfo& info)
{
    bool lb = l.kind == OP_BOOL, rb = r.kind == OP_BOOL;
    // Two typed bools use truth values, not bits, and give a typed bool.
    if (lb && rb) {
        bool x = l.integer != 0, y = r.integer != 0;
        return Bool(op == BIN_AND ? (x && y) : op == BIN_OR ? (x || y) : (x != y));
    }
    if (lb || rb) {
        const SOperand& b = lb ? l : r;
        const SOperand& other = lb ? r : l;
        // A typed bool otherwise pairs only with a real, and not for xor. The result is then a
        // real holding the combined bits: true & 6.0 is 1 & 6, which gives 0.0.
        if (other.kind != OP_REAL || op == BIN_XOR) VM_Error(ctx, "%s", info.pairError);
        int64_t bits = op == BIN_OR ? (b.integer == 1 ? 1 : 0) : b.integer;
        return Real(double(Bitwise(op, bits, Real_ToInt64Saturated(other.real))));
    }
    if (!IsNumber(l.kind) || !IsNumber(r.kind)) VM_Error(ctx, "%s", info.pairError);
    // Reals are combined as 64-bit integers and the result goes back to a real, so 6.0 & 3.0 gives
    // 2.0.
    if (l.kind == OP_REAL || r.kind == OP_REAL) return Real(double(Bitwise(op, AsInt64(l), AsInt64(r))));
    return IntegerResult(l, r, Bitwise(op, l.integer, r.integer));
}

SOperand Shift(EBinary op, uint32_t word, const SOperand& l, const SOperand& r, VMExecContext& ctx,
               const SInfo& info)
{
    if (!IsNumber(l.kind) || !IsNumber(r.kind)) VM_Error(ctx, "%s", info.pairError);
    // Bit 15 of the instruction word asks for the top bit of a right shift's result to be cleared
    // after the shift. It has no effect on shl.
    bool clearSign = op == BIN_SHR && (word & 0x8000u) != 0;
    int64_t count = AsInt64(r);
    if (l.kind == OP_INT32 && r.kind != OP_INT64) {
        // 32-bit shifts: (int32, int32) keeps int32, (int32, real) gives a real.
        uint32_t n = uint32_t(count) & 31;
        int32_t x = int32_t(l.integer);
        // The left shift works on unsigned bits to avoid signed overflow, the right shift on the
        // signed value so the sign is carried in. The count was masked to 0..31, so shifting by 33
        // equals shifting by 1.
        uint32_t bits = op == BIN_SHL ? uint32_t(x) << n : uint32_t(x >> n);
        if (clearSign) bits &= 0x7FFFFFFFu;
        if (r.kind == OP_INT32) return Int32(int32_t(bits));
        return Real(op == BIN_SHR ? double(bits) : double(int32_t(bits)));
    }
    // Other pairs shift in 64 bits with the count masked to 0..63, so a shift by 64 leaves the
    // value as it is.
    uint32_t n =
        l.kind == OP_INT64 && r.kind == OP_INT32 ? uint32_t(count & 0xFF) & 63 : uint32_t(count) & 63;
    int64_t x = AsInt64(l);
    uint64_t bits = op == BIN_SHL ? uint64_t(x) << n : uint64_t(x >> n);
    if (clearSign) bits &= 0x7FFFFFFFFFFFFFFFull;
    if (l.kind == OP_REAL || r.kind == OP_REAL)
        return Real(op == BIN_SHR ? double(bits) : double(int64_t(bits)));
    return Int64(int64_t(bits));
}

// The typed path of every binary operator: read, convert strings, compute, push.
uint8_t* TypedBinary(EBinary op, uint32_t word, uint8_t* sp, VMExecContext& ctx, const SInfo& info)
{
    // The stack grows towards lower addresses. The right operand was pushed last and lies at sp;
    // the left one follows it at the higher address.
    uint32_t rightType = VMWord_Type1(word), leftType = VMWord_Type2(word);
    SOperand right{}, left{};
    // Zero means the slot has not been read. The catch block uses this to tell references held by
    // the operands from values still lying on the stack.
    uint32_t rightSize = 0, leftSize = 0;
    SOperand r;
    try {
        rightSize = ReadOperand(rightType, sp, right, ctx, info, 1);
        leftSize = ReadOperand(leftType, sp + rightSize, left, ctx, info, 2);
        if (op == BIN_ADD && (left.kind == OP_STRING || right.kind == OP_STRING)) {
            r = AddString(left, right, ctx);
        } else if (op == BIN_MUL && (left.kind == OP_STRING || right.kind == OP_STRING)) {
            r = MulString(left, right, ctx);
        } else {
            // Add and mul have already dealt with their strings above; the remaining operators
            // turn strings into reals first, so 10 - "4" is a real subtraction.
            if (op != BIN_ADD && op != BIN_MUL) RealOperands(left, right, rightType, ctx, info);
            // Typed floats are refused for the operators that reach this point, before the helpers
            // that do not expect them.
            if (left.kind == OP_FLOAT || right.kind == OP_FLOAT || left.kind == OP_STRING ||
                right.kind == OP_STRING)
                VM_Error(ctx, "%s", info.pairError);
            switch (op) {
            case BIN_AND:
            case BIN_OR:
            case BIN_XOR:
                r = Logic(op, left, right, ctx, info);
                break;
            case BIN_SHL:
            case BIN_SHR:
                r = Shift(op, word, left, right, ctx, info);
                break;
            default:
                r = Arith(op, left, right, ctx, info);
                break;
            }
        }
    } catch (...) {
        // The operands are consumed however the instruction ends: the unwinding abandons
        // the stack, so their strings are released here, and so are the values of the
        // slots not read when an operand raised.
        Release(left);
        Release(right);
        if (rightSize == 0) ReleaseUnread(rightType, sp);
        // rightSize may still be 0 when the right operand raised, so the left slot is located
        // through the size table. A table size of 0 means an unknown type, and then the left slot
        // cannot be found.
        if (leftSize == 0 && g_VMStackSlotSize[rightType] != 0)
            ReleaseUnread(leftType, sp + g_VMStackSlotSize[rightType]);
        throw;
    }
    Release(left);
    Release(right);
    // Both slots are popped and the result is written over them. A variable plus an int32 pops 20
    // bytes and pushes a 16-byte value; two int32 slots pop 8 and push 4.
    return PushResult(sp + rightSize + leftSize, r, rightType == VMT_Variable || leftType == VMT_Variable);
}

// ---------------------------------------------------------------------------------------------
// Object-runtime modes

// Reads both operands as values; the values own what the slots held.
uint8_t* LoadPair(uint32_t word, uint8_t* sp, RValue& left, RValue& right)
{
    uint32_t rightType = VMWord_Type1(word), leftType = VMWord_Type2(word);
    // The right operand is on top, so it is loaded first; each call returns the address just past
    // the slot it read, and the last one is the new stack top.
    const uint8_t* p = VM_LoadOperand(&right, int32_t(rightType), sp);
    p = VM_LoadOperand(&left, int32_t(leftType), p);
    return const_cast<uint8_t*>(p);
}

// Frees both values however the operation ends.
struct SPair
{
    // Starting as undefined keeps the destructor harmless when an error strikes before both
    // operands are loaded.
    RValue left = RValue_MakeUndefined();
    RValue right = RValue_MakeUndefined();
    ~SPair()
    {
        RValue_Free(&left);
        RValue_Free(&right);
    }
};

void CheckSet(const SPair& p, const char* before, const char* after)
{
    // The left operand is tested first, so its message wins when both variables are missing.
    if (RValue_IsUnset(p.left)) JS_ThrowReferenceError(before);
    if (RValue_IsUnset(p.right)) JS_ThrowReferenceError(after);
}

double ToNumberOrRaise(const RValue& v, const char* error)
{
    RValue n = RValue_MakeUndefined();
    if (F_JS_ToNumber(&n, &v, false) != CALL_DONE) {
        RValue_Free(&n);
        KVError("%s", error);
        return 0.0;
    }
    // The conversion may deliver an int64, which becomes a double and rounds beyond 2^53.
    double d = RValue_Kind(n) == VALUE_INT64 ? double(n.v64) : n.real;
    RValue_Free(&n);
    return d;
}

double ToInt32OrRaise(const RValue& v, const char* error, bool unsignedForm)
{
    RValue n = RValue_MakeUndefined();
    int status = unsignedForm ? F_JS_ToUint32(&n, &v) : F_JS_ToInt32(&n, &v);
    if (status != CALL_DONE) {
        RValue_Free(&n);
        KVError("%s", error);
        return 0.0;
    }
    // Reads the result as a real and does not free it: the 32-bit conversions are taken to leave a
    // plain real.
    return n.real;
}

double NaNBits()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    // Fixes the NaN's bit pattern, so results that are NaN by rule look alike whatever the
    // operands' bits were.
    std::memcpy(&d, &bits, 8);
    return d;
}

uint8_t* PushReal(uint8_t* sp, double d)
{
    sp -= 16;
    VMStack_Store(sp, RValue_MakeReal(d));
    return sp;
}

struct SObjectTexts
{
    // `before` and `after` are raised for a missing left or right variable, `left` and `right`
    // when that operand cannot become a number.
    const char* before;
    const char* after;
    const char* left;
    const char* right;
};

uint8_t* ObjectArith(EBinary op, uint32_t word, uint8_t* sp, const SObjectTexts& t)
{
    SPair p;
    // From here sp is above both slots and SPair owns their contents, so an exception needs no
    // further clean-up of the operands.
    sp = LoadPair(word, sp, p.left, p.right);
    CheckSet(p, t.before, t.after);
    // Left is converted before right. The order shows when converting an object runs script code
    // or raises.
    double x = ToNumberOrRaise(p.left, t.left);
    double y = ToNumberOrRaise(p.right, t.right);
    double r;
    switch (op) {
    case BIN_ADD:
        r = x + y;
        break;
    case BIN_SUB:
        r = x - y;
        break;
    case BIN_MUL:
        r = x * y;
        break;
    case BIN_DIV:
        r = x / y;
        break;
    default:
        // The cases a remainder routine cannot be left to decide: NaN, an infinite left side or a
        // zero divisor give NaN, while an infinite divisor or a zero left side returns x
        // unchanged, so 5 % Infinity is 5 and -0 keeps its sign.
        if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0.0)
            r = NaNBits();
        else if (std::isinf(y) || x == 0.0)
            r = x;
        else
            r = VM_RealMod(x, y);
        break;
    }
    return PushReal(sp, r);
}

uint8_t* ObjectAddConcat(uint32_t word, uint8_t* sp)
{
    SPair p;
    sp = LoadPair(word, sp, p.left, p.right);
    CheckSet(p, "could not find variable before '+' operator", "could not find variable after '+' operator");
    RValue pl = RValue_MakeUndefined(), pr = RValue_MakeUndefined();
    // Frees the two primitives even when a conversion or an error throws further down.
    struct SFree
    {
        RValue& a;
        RValue& b;
        ~SFree()
        {
            RValue_Free(&a);
            RValue_Free(&b);
        }
    } freeBoth{pl, pr};
    // Both sides become primitives before either is examined, since an object may turn out to be a
    // string.
    if (F_JS_ToPrimitive(&pl, &p.left, kHintDefault) != CALL_DONE)
        KVError("Could not convert left-hand-side of add operator to a primitive");
    if (F_JS_ToPrimitive(&pr, &p.right, kHintDefault) != CALL_DONE)
        KVError("Could not convert right-hand-side of add operator to a primitive");
    // One string is enough to concatenate: 1 + "2" gives "12". Otherwise both sides are added as
    // numbers.
    if (RValue_Kind(pl) == VALUE_STRING || RValue_Kind(pr) == VALUE_STRING) {
        RValue sl = RValue_MakeUndefined(), sr = RValue_MakeUndefined();
        F_JS_ToString(&sl, &pl);
        F_JS_ToString(&sr, &pr);
        // Copies out of the two converted strings, which are therefore freed only afterwards.
        RefString* s = NewString(Text(sl.str), Text(sr.str));
        RValue_Free(&sl);
        RValue_Free(&sr);
        sp -= 16;
        RValue v;
        v.str = s;
        v.flags = 0;
        v.kind = VALUE_STRING;
        VMStack_Store(sp, v);
        return sp;
    }
    double x = ToNumberOrRaise(pl, "Could not convert left-hand-side of add operator to a number");
    double y = ToNumberOrRaise(pr, "Could not convert right-hand-side of add operator to a number");
    return PushReal(sp, x + y);
}

uint8_t* ObjectBitwise(EBinary op, uint32_t word, uint8_t* sp, const char* symbol, const char* left,
                       const char* right)
{
    SPair p;
    sp = LoadPair(word, sp, p.left, p.right);
    // The messages are only formatted when an operand is really missing.
    if (RValue_IsUnset(p.left) || RValue_IsUnset(p.right)) [[unlikely]] {
        char before[64], after[64];
        std::snprintf(before, sizeof before, "could not find variable before '%s'", symbol);
        std::snprintf(after, sizeof after, "could not find variable after '%s'", symbol);
        CheckSet(p, before, after);
    }
    if (op == BIN_SHR) {
        // Bit 15 of the word selects the logical shift. It reads the left operand as unsigned, so
        // -1 shifted by 28 gives 15; the arithmetic form gives -1.
        bool logical = (word & 0x8000u) != 0;
        double x = ToInt32OrRaise(p.left, left, logical);
        // The count is masked to 0..31 because a larger shift of a 32-bit value is undefined in
        // C++.
        uint32_t n = uint32_t(ToInt32OrRaise(p.right, right, true)) & 31;
        if (logical) return PushReal(sp, double(uint32_t(x) >> n));
        return PushReal(sp, double(int32_t(int64_t(x)) >> n));  // 2^31 wraps to -2^31
    }
    // The detour through int64 keeps the cast defined when the conversion yields a real of 2^31 or
    // more, which then wraps to a negative int32.
    int32_t x = int32_t(int64_t(ToInt32OrRaise(p.left, left, false)));
    int32_t y = int32_t(int64_t(ToInt32OrRaise(p.right, right, false)));
    int32_t r;
    switch (op) {
    case BIN_AND:
        r = x & y;
        break;
    case BIN_OR:
        r = x | y;
        break;
    case BIN_XOR:
        r = x ^ y;
        break;
    default:
        // Shifted as unsigned so that 1 << 31 gives -2147483648 without signed overflow.
        r = int32_t(uint32_t(x) << (uint32_t(y) & 31));
        break;
    }
    return PushReal(sp, double(r));
}

// The operand value of a unary object-runtime mode.
struct SHeldValue
{
    RValue value = RValue_MakeUndefined();
    ~SHeldValue() { RValue_Free(&value); }
};

// Mode bits 8-11, as each instruction reads them.
inline uint32_t Mode(uint32_t word)
{
    return VMWord_Mode(word);
}

// The operands of the real fast paths: a real value on the left and a real value, a typed
// real or a typed int32 on the right (x + y, x + 1, x * 0.5), in the typed mode. False
// when the pair is another one.
[[gnu::always_inline]] inline bool RealPairOperands(uint32_t word, uint8_t* sp, double* x, double* y, bool* rightReal,
                                                    uint8_t** left)
{
    uint32_t rightSize;
    *rightReal = true;
    // Bits 8-23: mode 0 and the pair of types.
    switch ((word >> 8) & 0xFFFF) {
    // The top digit is the left type and the next one the right: 5 is a value, 2 an int32, 0 a
    // real. The two low digits must be 0, so an object mode or a set bit 15 does not match.
    case 0x5500:
        // The kind word sits 12 bytes into a value. The slot type only says "variable", so the
        // kind itself must be tested before the payload is read as a real.
        if ((VMStack_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) return false;
        *y = VMStack_Load<double>(sp);
        rightSize = 16;
        break;
    case 0x5200:
        *y = VMStack_Load<int32_t>(sp);
        rightSize = 4;
        *rightReal = false;
        break;
    case 0x5000:
        *y = VMStack_Load<double>(sp);
        rightSize = 8;
        break;
    default:
        return false;
    }
    *left = sp + rightSize;
    // Checked last, after the outputs for the right side are already written; the callers use them
    // only when this function returns true.
    if ((VMStack_Load<uint32_t>(*left + 12) & KIND_MASK) != VALUE_REAL) return false;
    *x = VMStack_Load<double>(*left);
    return true;
}

// add, sub, mul and div on those pairs; the result replaces the left value.
template <EBinary op> [[gnu::always_inline]] inline bool TryRealPair(uint32_t word, uint8_t*& sp)
{
    double x, y;
    bool rightReal;
    uint8_t* left;
    // sp has not moved yet, so the caller can go on to the general path with the same stack.
    if (!RealPairOperands(word, sp, &x, &y, &rightReal, &left)) return false;
    // The left slot becomes the result slot, so the instruction only drops the right operand. Both
    // sides are known to be reals, hence there is no reference to release. A zero divisor gives
    // infinity or NaN, as in Arith.
    VMStack_StoreWholeReal(left, op == BIN_ADD ? x + y : op == BIN_SUB ? x - y : op == BIN_MUL ? x * y : x / y, 0,
                           VMStack_Load<uint32_t>(left + 12)); // flags 0, the kind word kept
    sp = left;
    return true;
}

// The same pairs for mod, the integer quotient and the bitwise operators: the result is a
// real value, computed as the typed rules compute it for a real left operand. A divisor the
// rules refuse goes to the general path, which raises.
template <EBinary op> [[gnu::always_inline]] inline bool TryRealPairInteger(uint32_t word, uint8_t*& sp)
{
    double x, y;
    bool rightReal;
    uint8_t* left;
    if (!RealPairOperands(word, sp, &x, &y, &rightReal, &left)) return false;
    // An int32 constant is held exactly by the double, so a plain cast brings it back; a real
    // needs the saturating conversion.
    int64_t yInt = rightReal ? Real_ToInt64Saturated(y) : int64_t(y);
    double r;
    if constexpr (op == BIN_MOD) {
        // Returning false leaves the stack untouched, and Mod then raises the error. The limits
        // here and for the quotient must match those in Mod and Rem, or the fast path would answer
        // where the general one refuses.
        if (rightReal ? std::fabs(y) < 1e-10 : y == 0) return false;
        r = VM_RealMod(x, y);
    } else if constexpr (op == BIN_REM) {
        if (rightReal ? Real_ToInt32Saturated(std::fabs(y)) == 0 : y == 0) return false;
        r = double(Quotient64(Real_ToInt64Saturated(x), yInt));
    } else {
        r = double(Bitwise(op, Real_ToInt64Saturated(x), yInt));
    }
    // Writes the kind outright, so extra bits in the old kind word are dropped, unlike in
    // TryRealPair.
    VMStack_StoreWholeReal(left, r, 0, VALUE_REAL);
    sp = left;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Comparison

enum ECmpClass : uint8_t
{
    // The class decides what can be compared: numbers and strings mix by parsing the text,
    // references compare with references, undefined with undefined. Any other mix is simply
    // unequal.
    CMP_NUMBER,
    CMP_STRING,
    CMP_REF,
    CMP_UNDEFINED
};

struct SCmpOperand
{
    ECmpClass cls;
    SOperand num; // CMP_NUMBER: kind REAL, FLOAT, INT32, INT64 or BOOL; CMP_STRING: str
    // The address of an array, object or pointer, compared by identity and not by content.
    const void* ref;
    bool isArray;
};

uint32_t ReadCompared(uint32_t type, uint8_t* p, SCmpOperand& o, VMExecContext& ctx, int side)
{
    // The reference fields are cleared before any read can raise, because SetSlow's catch block
    // releases whatever `num.owned` holds.
    o.isArray = false;
    o.ref = nullptr;
    o.num.owned = nullptr;
    o.num.str = nullptr;
    if (type != VMT_Variable) {
        // Typed slots share the arithmetic reader, with a table of DoSet texts for its errors.
        static const SInfo kSet{"DoSet", "DoSet :: Execution Error", "", nullptr, false, false};
        uint32_t size = ReadOperand(type, p, o.num, ctx, kSet, side);
        o.cls = o.num.kind == OP_STRING ? CMP_STRING : CMP_NUMBER;
        return size;
    }
    const RValue v = LoadValue(p);
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        o.cls = CMP_NUMBER;
        o.num.kind = OP_REAL;
        o.num.real = v.real;
        break;
    case VALUE_INT32:
    // A ref compares by its int32, whereas arithmetic refuses it.
    case VALUE_REF:
        o.cls = CMP_NUMBER;
        o.num.kind = OP_INT32;
        o.num.integer = v.v32;
        break;
    case VALUE_INT64:
        o.cls = CMP_NUMBER;
        o.num.kind = OP_INT64;
        o.num.integer = v.v64;
        break;
    case VALUE_STRING:
        o.cls = CMP_STRING;
        o.num.kind = OP_STRING;
        o.num.str = o.num.owned = v.str;
        break;
    case VALUE_ARRAY:
        o.cls = CMP_REF;
        o.ref = v.ptr;
        o.isArray = true;
        break;
    case VALUE_PTR:
    case VALUE_OBJECT:
        o.cls = CMP_REF;
        o.ref = v.ptr;
        break;
    case VALUE_UNDEFINED:
        o.cls = CMP_UNDEFINED;
        break;
    // Null and unset values end here too: the typed comparison raises for them and does not call
    // them unequal.
    default:
        VM_Error(ctx, "DoSet :%d: Malformed variable", side);
    }
    return 16;
}

inline bool TestOrder(uint32_t kind, int c)
{
    // The codes are 1 <, 2 <=, 3 ==, 4 != and 5 >=; anything else is >. `c` is a three-way result,
    // of which only the sign counts.
    switch (kind) {
    case 1:
        return c < 0;
    case 2:
        return c <= 0;
    case 3:
        return c == 0;
    case 4:
        return c != 0;
    case 5:
        return c >= 0;
    default:
        return c > 0;
    }
}

// The difference the six tests look at, for two numbers of the typed kinds.
double NumberDifference(const SOperand& l, const SOperand& r)
{
    bool lr = l.kind == OP_REAL || l.kind == OP_FLOAT, rr = r.kind == OP_REAL || r.kind == OP_FLOAT;
    // Two reals use the helper because plain subtraction fails for equal infinities.
    if (lr && rr) return VM_RealDifference(l.real, r.real);
    if (lr || rr) {
        double d = AsReal(l) - AsReal(r);
        // Against a typed bool the difference is cut to an int32, so a real whose gap from 0 or 1
        // comes out as 0 counts as equal to it.
        if (l.kind == OP_BOOL || r.kind == OP_BOOL) return double(Real_ToInt32Saturated(d));
        return d;
    }
    return double(int64_t(uint64_t(l.integer) - uint64_t(r.integer)));
}

// A number against a string: parses the string by the number's kind. false: the parse failed
// and the answer is in `answer`.
bool ParseAgainst(const SOperand& number, SOperand& text, uint32_t kind, bool& answer)
{
    bool failed = false;
    const char* t = Text(text.str);
    // Only the ordering tests report text that does not parse. For == and != such text just means
    // "different": 5 == "abc" is false and 5 != "abc" is true, without a report.
    bool report = kind != 3 && kind != 4;
    SOperand parsed;
    switch (number.kind) {
    case OP_INT32:
    case OP_INT64:
        // The number's kind picks the parser, so the int32 5 equals "5.9", which is read as 5,
        // while the real 5.0 does not.
        parsed = Int64(String_ToInt64(t, report, &failed));
        break;
    case OP_BOOL:
        parsed = Bool(String_ToBool(t, report, &failed));
        break;
    default:
        parsed = Real(String_ToReal(t, report, &failed));
        break;
    }
    if (failed) {
        answer = kind == 4;
        return false;
    }
    // The operand turns into a number but keeps the string's reference, so SetSlow still releases
    // it.
    parsed.owned = text.owned;
    text = parsed;
    return true;
}

bool CompareTyped(uint32_t kind, SCmpOperand& l, SCmpOperand& r, VMExecContext& ctx)
{
    // Arrays may be ordered only against another array or undefined; with == and != they can meet
    // any operand.
    if ((l.isArray || r.isArray) && kind != 3 && kind != 4) {
        bool otherOk = (l.isArray && (r.isArray || r.cls == CMP_UNDEFINED)) ||
                       (r.isArray && (l.cls == CMP_UNDEFINED || l.isArray));
        if (!otherOk) VM_Error(ctx, "illegal array use");
    }
    if (l.cls == CMP_NUMBER && r.cls == CMP_NUMBER) {
        // Together the two conditions match whenever a typed float takes part, so even two equal
        // floats are unequal here.
        if ((l.num.kind == OP_FLOAT) != (r.num.kind == OP_FLOAT) ||
            (l.num.kind == OP_FLOAT && r.num.kind == OP_FLOAT))
            return kind == 4; // a typed float compares only with a string
        return VM_TestDifference(kind, NumberDifference(l.num, r.num), g_MathEpsilon);
    }
    if (l.cls == CMP_STRING && r.cls == CMP_STRING)
        return TestOrder(kind, std::strcmp(Text(l.num.str), Text(r.num.str)));
    if (l.cls == CMP_NUMBER && r.cls == CMP_STRING) {
        bool answer;
        if (!ParseAgainst(l.num, r.num, kind, answer)) return answer;
        return VM_TestDifference(kind, NumberDifference(l.num, r.num), g_MathEpsilon);
    }
    if (l.cls == CMP_STRING && r.cls == CMP_NUMBER) {
        bool answer;
        if (!ParseAgainst(r.num, l.num, kind, answer)) return answer;
        return VM_TestDifference(kind, NumberDifference(l.num, r.num), g_MathEpsilon);
    }
    if (l.cls == CMP_REF && r.cls == CMP_REF) {
        int64_t a = int64_t(reinterpret_cast<intptr_t>(l.ref)),
                b = int64_t(reinterpret_cast<intptr_t>(r.ref));
        return TestOrder(kind, a < b ? -1 : a > b ? 1 : 0);
    }
    // Undefined equals undefined, so ==, <= and >= hold and the other three fail.
    if (l.cls == CMP_UNDEFINED && r.cls == CMP_UNDEFINED) return TestOrder(kind, 0);
    // Operands of unrelated classes are unequal: != is true and the other tests are false.
    return kind == 4;
}

bool CompareObjectRuntime(uint32_t kind, const RValue& left, const RValue& right)
{
    switch (kind) {
    case 7:
    case 8:
    case 9:
    case 10: {
        if (RValue_IsUnset(left) || RValue_IsUnset(right))
            JS_ThrowReferenceError("could not find lhs variable on assignment");
        // The helper answers only "first is less than second". 7 (<) and 10 (>=) pass left then
        // right; 8 (>) and 9 (<=) pass them swapped. The flag tells the helper which one is really
        // the left, so conversions keep their order.
        bool leftFirst = kind == 7 || kind == 10;
        RValue r = RValue_MakeUndefined();
        JS_RelationalCompare(&r, leftFirst ? &left : &right, leftFirst ? &right : &left, leftFirst);
        // A comparison with NaN gives no real result and makes the test false. This has to precede
        // the negation, or NaN >= 1 would come out true as "not less".
        if (RValue_Kind(r) != VALUE_REAL) return false;
        bool less = r.real != 0.0;
        return kind == 7 || kind == 8 ? less : !less;
    }
    case 11: {
        if (RValue_IsUnset(left)) JS_ThrowReferenceError("could not find variable before 'in'");
        if (RValue_IsUnset(right)) JS_ThrowReferenceError("could not find variable after 'in'");
        if (RValue_Kind(right) != VALUE_OBJECT || !right.obj) {
            KVError("right-hand side of in operator must be an object");
            return false;
        }
        RValue name = RValue_MakeUndefined();
        // Property names are strings, so 5 in obj looks for "5".
        if (F_JS_ToString(&name, &left) != CALL_DONE) {
            RValue_Free(&name);
            KVError("could not convert left-hand side of in operator to a string");
            return false;
        }
        RValue found;
        JS_GetProperty(right.obj, &found, Text(name.str));
        // Freed only after the lookup, which reads the name's text.
        RValue_Free(&name);
        return !RValue_IsUnset(found);
    }
    case 12:
    case 13: {
        if (RValue_IsUnset(left)) JS_ThrowReferenceError("could not find variable before comparison");
        if (RValue_IsUnset(right)) JS_ThrowReferenceError("could not find variable after comparison");
        RValue r = RValue_MakeUndefined();
        JS_AbstractEquality(&r, &left, &right);
        bool equal = RValue_Kind(r) == VALUE_REAL && r.real != 0.0;
        // 12 is == with conversions and 13 its negation; 14 and 15 below are the strict forms.
        return kind == 12 ? equal : !equal;
    }
    default: {
        if (RValue_IsUnset(left)) JS_ThrowReferenceError("could not find variable before '==='/'!=='");
        if (RValue_IsUnset(right)) JS_ThrowReferenceError("could not find variable after '==='/'!=='");
        bool equal = JS_StrictEquality(&left, &right);
        return kind == 14 ? equal : !equal;
    }
    }
}

uint8_t* SetSlow(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    uint32_t kind = VMWord_Mode(word);
    // Modes from 7 up are the object runtime's tests, on operands loaded as whole values. Both
    // branches leave a 4-byte bool.
    if (kind >= 7) {
        SPair p;
        sp = LoadPair(word, sp, p.left, p.right);
        bool result = CompareObjectRuntime(kind, p.left, p.right);
        sp -= 4;
        VMStack_Store(sp, int32_t(result));
        return sp;
    }
    if (kind == 0) VM_Error(ctx, "DoSet :: Execution Error");
    SCmpOperand right{}, left{};
    uint32_t rightSize = 0, leftSize = 0;
    bool result;
    try {
        rightSize = ReadCompared(VMWord_Type1(word), sp, right, ctx, 1);
        leftSize = ReadCompared(VMWord_Type2(word), sp + rightSize, left, ctx, 2);
        result = CompareTyped(kind, left, right, ctx);
    } catch (...) {
        Release(left.num);
        Release(right.num);
        throw;
    }
    Release(left.num);
    Release(right.num);
    // Pops both slots and leaves room for the 4-byte result, so two 16-byte values move sp up by
    // 28.
    sp += rightSize + leftSize - 4;
    VMStack_Store(sp, int32_t(result));
    return sp;
}

// ---------------------------------------------------------------------------------------------
// Unary operators

// A typed string on top becomes a 16-byte real value (the stack grows by 8).
uint8_t* ReplaceStringWithReal(uint8_t* sp, double d)
{
    sp -= 8;
    VMStack_Store(sp, RValue_MakeReal(d));
    return sp;
}

// Parses the text of a string operand; on failure the operand's reference is released
// before the error is raised (the stack that holds it is abandoned).
double ParseOrFail(RefString* s, VMExecContext& ctx, const char* error)
{
    bool failed = false;
    double d = String_ToReal(Text(s), false, &failed);
    if (failed) {
        // The text is copied because dropping the reference may free it before the message is
        // printed. On success the reference stays with the caller, who must release it.
        std::string text = Text(s);
        if (s) s->DecRef();
        StringFailure(ctx, "unable to convert string \"%s\" to float", text.c_str(), error);
    }
    return d;
}

uint8_t* NegTyped(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    // Numeric kinds are rewritten in place and sp does not move. A typed string is the exception:
    // its 8-byte slot becomes a 16-byte value.
    switch (VMWord_Type1(word)) {
    case VMT_Real:
        VMStack_Store(sp, -VMStack_Load<double>(sp));
        return sp;
    case VMT_Float:
        VMStack_Store(sp, -VMStack_Load<float>(sp));
        return sp;
    case VMT_Int32:
    case VMT_Bool:
        // Negated as unsigned so that the lowest integer wraps to itself; signed negation would
        // overflow.
        VMStack_Store(sp, int32_t(0 - uint32_t(VMStack_Load<int32_t>(sp))));
        return sp;
    case VMT_Int64:
        VMStack_Store(sp, int64_t(0 - uint64_t(VMStack_Load<int64_t>(sp))));
        return sp;
    case VMT_String: {
        RefString* s = VMStack_Load<RefString*>(sp);
        double d = ParseOrFail(s, ctx, kNeg.stringError);
        if (s) s->DecRef();
        return ReplaceStringWithReal(sp, -d);
    }
    case VMT_Variable: {
        RValue v = LoadValue(sp);
        switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            v.real = -v.real;
            break;
        case VALUE_INT32:
            v.v32 = int32_t(0 - uint32_t(v.v32));
            break;
        case VALUE_INT64:
            v.v64 = int64_t(0 - uint64_t(v.v64));
            break;
        case VALUE_STRING: {
            double d = ParseOrFail(v.str, ctx, kNeg.stringError);
            // The number has been taken from the text, so the string can go before `v` is
            // overwritten.
            RValue_Free(&v);
            v = RValue_MakeReal(-d);
            break;
        }
        default:
            OperandError(ctx, kNeg, 1, v);
        }
        VMStack_Store(sp, v);
        return sp;
    }
    default:
        VM_Error(ctx, "%s", kNeg.pairError);
    }
}

uint8_t* NotTyped(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    static const char* const kNotString = "DoNot :: Execution Engine - Cannot operate on string type";
    switch (VMWord_Type1(word)) {
    case VMT_Real:
        // Complemented as a 64-bit integer and stored back as a real: 5.0 becomes -6.0.
        VMStack_Store(sp, double(~Real_ToInt64Saturated(VMStack_Load<double>(sp))));
        return sp;
    case VMT_Float:
        VMStack_Store(sp, float(~Real_ToInt32Saturated(VMStack_Load<float>(sp))));
        return sp;
    case VMT_Int32:
        VMStack_Store(sp, ~VMStack_Load<int32_t>(sp));
        return sp;
    case VMT_Int64:
        VMStack_Store(sp, ~VMStack_Load<int64_t>(sp));
        return sp;
    case VMT_Bool:
        // A typed bool gets the logical not, and the result is 0 or 1.
        VMStack_Store(sp, int32_t(VMStack_Load<int32_t>(sp) == 0));
        return sp;
    case VMT_String: {
        RefString* s = VMStack_Load<RefString*>(sp);
        double d = ParseOrFail(s, ctx, kNotString);
        if (s) s->DecRef();
        return ReplaceStringWithReal(sp, double(~Real_ToInt64Saturated(d)));
    }
    case VMT_Variable: {
        RValue v = LoadValue(sp);
        switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            v.real = double(~Real_ToInt64Saturated(v.real));
            break;
        case VALUE_INT32:
            v.v32 = ~v.v32;
            break;
        case VALUE_INT64:
            v.v64 = ~v.v64;
            break;
        case VALUE_STRING: {
            double d = ParseOrFail(v.str, ctx, kNotString);
            RValue_Free(&v);
            // The variable becomes a real, so "5" turns into -6.0.
            v = RValue_MakeReal(double(~Real_ToInt64Saturated(d)));
            break;
        }
        case VALUE_ARRAY:
            VM_Error(ctx, "DoNot :: illegal array use");
        default:
            VM_Error(ctx, "DoNot :: Malformed variable");
        }
        VMStack_Store(sp, v);
        return sp;
    }
    default:
        VM_Error(ctx, "DoNot :: Execution Error");
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion

// The source of a conversion after a variable picked its column.
struct SConvSource
{
    uint32_t type; // VMT_Real, VMT_Float, VMT_Int32, VMT_Int64, VMT_Bool, VMT_String
    double real;
    int64_t integer;
    RefString* str;
    bool nullish; // undefined or null (only a conversion to bool accepts it)
};

uint32_t ReadConvSource(uint32_t type, uint8_t* sp, SConvSource& s, VMExecContext& ctx)
{
    // Fills the neutral fields first; ConvTyped relies on `str` being null for sources that are
    // not strings.
    s = {type, 0.0, 0, nullptr, false};
    switch (type) {
    case VMT_Real:
        s.real = VMStack_Load<double>(sp);
        return 8;
    case VMT_Float:
        s.real = VMStack_Load<float>(sp);
        return 4;
    case VMT_Int32:
    case VMT_Bool:
        s.integer = VMStack_Load<int32_t>(sp);
        return 4;
    case VMT_Int64:
        s.integer = VMStack_Load<int64_t>(sp);
        return 8;
    case VMT_String:
        s.str = VMStack_Load<RefString*>(sp);
        return 8;
    case VMT_Variable:
        break;
    default:
        VM_Error(ctx, "DoConv :: Execution Error");
    }
    const RValue v = LoadValue(sp);
    switch (RValue_Kind(v)) {
    // A variable takes on the type that matches its kind, so the conversion table needs no row for
    // variables. Bools join the reals here because they are stored as one.
    case VALUE_REAL:
    case VALUE_BOOL:
        s.type = VMT_Real;
        s.real = v.real;
        break;
    case VALUE_STRING:
        s.type = VMT_String;
        s.str = v.str;
        break;
    case VALUE_INT32:
    case VALUE_REF:
        s.type = VMT_Int32;
        s.integer = v.v32;
        break;
    case VALUE_INT64:
    // Pointers and objects convert by their address bits, as an int64.
    case VALUE_PTR:
    case VALUE_OBJECT:
        s.type = VMT_Int64;
        s.integer = v.v64;
        break;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        s.type = VMT_Bool;
        s.integer = 0;
        // Presented as a false bool, so a conversion to bool needs no case of its own; other
        // targets are refused in ConvTyped through this flag.
        s.nullish = true;
        break;
    case VALUE_ARRAY:
        VM_Error(ctx, "DoConv :1: illegal array use");
    case VALUE_UNSET:
        VM_Error(ctx, "DoConv :1: Could not find variable");
    default:
        VM_Error(ctx, "DoConv :1: Malformed variable");
    }
    return 16;
}

// A string source that does not parse: released (its stack slot is abandoned), then reported.
[[noreturn]] void ConvStringFailure(const char* report, RefString* source, VMExecContext& ctx)
{
    // Copied first, since dropping the reference may free the text the report prints.
    std::string text = Text(source);
    if (source) source->DecRef();
    KVError(report, text.c_str());
    VM_Error(ctx, "DoConv :: Execution Error");
}

uint8_t* PushText(uint8_t* sp, const char* text)
{
    sp -= 8;
    VMStack_Store(sp, RefString_Create(text));
    return sp;
}

uint8_t* ConvTyped(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    // The second type field names the target, the first one the source.
    uint32_t to = VMWord_Type2(word);
    SConvSource s;
    uint32_t size = ReadConvSource(VMWord_Type1(word), sp, s, ctx);
    if (s.nullish && to != VMT_Bool) VM_Error(ctx, "DoConv :1: illegal undefined/null use");
    // The stack top once the source is popped; each target writes its result below this address.
    uint8_t* base = sp + size;
    // Borrowed from the source string and valid only until its DecRef, so the parsers below run
    // before the release.
    const char* text = Text(s.str);
    bool failed = false;
    switch (to) {
    case VMT_Real:
    case VMT_Float: {
        double d;
        switch (s.type) {
        case VMT_Real:
            d = s.real;
            break;
        case VMT_Float:
            // A typed float loses its fraction on the way to a real, so 2.75 gives 2.0, but keeps
            // it when the target is a float. A real source keeps its fraction in both.
            d = to == VMT_Real ? std::trunc(s.real) : s.real;
            break;
        case VMT_String:
            d = String_ToReal(text, false, &failed);
            if (failed) ConvStringFailure("unable to convert string \"%s\" to float", s.str, ctx);
            break;
        case VMT_Bool:
            d = s.integer != 0 ? 1.0 : 0.0;
            break;
        default:
            d = double(s.integer);
            break;
        }
        if (s.str) s.str->DecRef();
        if (to == VMT_Real) {
            base -= 8;
            VMStack_Store(base, d);
        } else {
            base -= 4;
            VMStack_Store(base, float(d));
        }
        return base;
    }
    case VMT_Int32:
    case VMT_Int64: {
        int64_t i;
        switch (s.type) {
        case VMT_Real:
        case VMT_Float:
            i = to == VMT_Int64 ? Real_ToInt64Saturated(s.real) : Real_ToInt32Saturated(s.real);
            break;
        case VMT_String:
            // Decimal digits only: "3.9" gives 3.
            i = String_ToInt64(text, false, &failed);
            if (failed) ConvStringFailure("unable to convert string \"%s\" to int64", s.str, ctx);
            break;
        case VMT_Bool:
            i = s.integer != 0 ? 1 : 0;
            break;
        default:
            i = s.integer;
            break;
        }
        if (s.str) s.str->DecRef();
        if (to == VMT_Int64) {
            base -= 8;
            VMStack_Store(base, i);
        } else {
            base -= 4;
            // The low 32 bits are kept, so the text "4294967297" gives 1, whereas a real source
            // has already been limited to the int32 range.
            VMStack_Store(base, int32_t(uint32_t(uint64_t(i))));
        }
        return base;
    }
    case VMT_Bool: {
        bool b;
        switch (s.type) {
        case VMT_Real:
        case VMT_Float:
            // Reals need more than 0.5 and integers more than 0, so -1 becomes false.
            b = s.real > 0.5;
            break;
        case VMT_String:
            b = String_ToBool(text, false, &failed);
            if (failed) {
                // Text that is no bool raises through KVError alone. As that call may not return,
                // the reference is dropped before it, and `str` is cleared so the shared release
                // below does not drop it twice. With errors suppressed the result is false.
                std::string copy = text;
                s.str->DecRef();
                s.str = nullptr;
                KVError("unable to convert string \"%s\" to bool", copy.c_str());
                b = false;
            }
            break;
        case VMT_Bool:
            b = s.integer != 0;
            break;
        default:
            b = s.integer > 0;
            break;
        }
        if (s.str) s.str->DecRef();
        base -= 4;
        VMStack_Store(base, int32_t(b));
        return base;
    }
    case VMT_Variable: {
        base -= 16;
        RValue v;
        switch (s.type) {
        case VMT_Real:
        case VMT_Float:
            v = RValue_MakeReal(s.real);
            break;
        case VMT_Int32:
            // An int32 becomes a real value, while an int64 keeps its kind and so its full
            // precision.
            v = RValue_MakeReal(double(s.integer));
            break;
        case VMT_Int64:
            v = RValue_MakeInt64(s.integer);
            break;
        case VMT_Bool:
            v = RValue_MakeBool(s.integer != 0);
            break;
        default:
            // The string's reference moves into the value.
            v.str = s.str;
            v.flags = 0;
            v.kind = VALUE_STRING;
            break;
        }
        VMStack_Store(base, v);
        return base;
    }
    case VMT_String: {
        char buffer[64];
        switch (s.type) {
        case VMT_Real:
        case VMT_Float:
            // "%g" keeps six significant digits: 1234567.0 becomes "1.23457e+06".
            std::snprintf(buffer, sizeof buffer, "%g", s.real);
            break;
        case VMT_Int32:
            std::snprintf(buffer, sizeof buffer, "%d", int32_t(s.integer));
            break;
        case VMT_Int64:
            std::snprintf(buffer, sizeof buffer, "%" PRId64, s.integer);
            break;
        case VMT_Bool:
            std::snprintf(buffer, sizeof buffer, "%s", s.integer != 0 ? "true" : "false");
            break;
        default: {
            // The copy is made before the source is released, because `text` points into the
            // source.
            RefString* copy = RefString_Create(text);
            if (s.str) s.str->DecRef();
            base -= 8;
            VMStack_Store(base, copy);
            return base;
        }
        }
        return PushText(base, buffer);
    }
    default:
        VM_Error(ctx, "DoConv :: Execution Error");
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// String parsers

double VM_RealDifferenceNaN(double x, double y)
{
    // Subtracting equal infinities gives NaN, which would fail an equality test; a difference of 0
    // makes them equal.
    if (std::isinf(x) && std::isinf(y)) return 0.0;
    // Twice the epsilon puts two NaNs just outside the tolerance, so they do not count as equal.
    if (std::isnan(x) && std::isnan(y)) return 2 * g_MathEpsilon;
    return x - y;
}

double String_ToReal(const char* text, bool report, bool* failed)
{
    const char* t = text ? text : "";
    char* end = nullptr;
    // Text after the number is ignored: "12px" gives 12. A null pointer reads as empty text, which
    // fails.
    double d = std::strtod(t, &end);
    *failed = end == t;
    // The return value of 0 is the same as for the text "0", so callers must look at the flag.
    // With `report` false they raise their own message.
    if (*failed) {
        if (report) KVError("unable to convert string \"%s\" to float", t);
        return 0.0;
    }
    return d;
}

int64_t String_ToInt64(const char* text, bool report, bool* failed)
{
    const char* t = text ? text : "";
    char* end = nullptr;
    // Base 10 only, so "0x10" gives 0 with success, because the leading zero was consumed.
    // Out-of-range text stops at the nearest int64 limit.
    long long i = std::strtoll(t, &end, 10);
    *failed = end == t;
    if (*failed) {
        if (report) KVError("unable to convert string \"%s\" to int64", t);
        return 0;
    }
    return int64_t(i);
}

bool String_ToBool(const char* text, bool report, bool* failed)
{
    const char* t = text ? text : "";
    char* end = nullptr;
    double d = std::strtod(t, &end);
    *failed = false;
    // A leading number decides before the words are tried: "0.5" is false, "1abc" is true.
    if (end != t) return d > 0.5;
    if (strcasecmp(t, "true") == 0) return true;
    if (strcasecmp(t, "false") == 0) return false;
    *failed = true;
    if (report) KVError("unable to convert string \"%s\" to bool", t);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Handlers

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    // The fast path requires mode 0 and moves sp itself when it succeeds. On failure the stack is
    // unchanged and the slower paths start from the same operands.
    if (TryRealPair<BIN_ADD>(word, sp)) [[likely]]
        return sp;
    uint32_t mode = Mode(word);
    // Mode 1 may concatenate; any other non-zero mode adds numbers only, so "1" and "2" give 3
    // there and "12" here.
    if (mode == 1) return ObjectAddConcat(word, sp);
    if (mode != 0)
        return ObjectArith(BIN_ADD, word, sp,
                           {"could not find variable before '+'", "could not find variable after '+'",
                            "Could not convert left-hand-side of add operator to a number # 2",
                            "Could not convert right-hand-side of add operator to a number # 2"});
    return TypedBinary(BIN_ADD, word, sp, ctx, kAdd);
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPair<BIN_SUB>(word, sp)) [[likely]]
        return sp;
    // Only mode 1 selects the object runtime; any other mode ends in the typed rules.
    if (Mode(word) == 1)
        return ObjectArith(BIN_SUB, word, sp,
                           {"could not find variable before '-'", "could not find variable after '-'",
                            "Could not convert left-hand-side of subtraction operator to a number",
                            "Could not convert right-hand-side of subtraction operator to a number"});
    return TypedBinary(BIN_SUB, word, sp, ctx, kSub);
}

uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPair<BIN_MUL>(word, sp)) [[likely]]
        return sp;
    if (Mode(word) == 1)
        return ObjectArith(BIN_MUL, word, sp,
                           {"could not find lhs variable on multiply",
                            "could not find lhs variable on multiply",
                            "Could not convert left-hand-side of '*' operator to a number",
                            "Could not convert right-hand-side of '*' operator to a number"});
    return TypedBinary(BIN_MUL, word, sp, ctx, kMul);
}

uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPair<BIN_DIV>(word, sp)) [[likely]]
        return sp;
    if (Mode(word) == 1)
        return ObjectArith(BIN_DIV, word, sp,
                           {"could not find lhs variable on div", "could not find lhs variable on div",
                            "Could not convert left-hand-side of '*' operator to a number",
                            "Could not convert right-hand-side of '*' operator to a number"});
    return TypedBinary(BIN_DIV, word, sp, ctx, kDiv);
}

uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPairInteger<BIN_REM>(word, sp)) [[likely]]
        return sp;
    // The quotient has no object-runtime form, so the mode bits are not consulted.
    return TypedBinary(BIN_REM, word, sp, ctx, kRem);
}

uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPairInteger<BIN_MOD>(word, sp)) [[likely]]
        return sp;
    if (Mode(word) == 1)
        return ObjectArith(BIN_MOD, word, sp,
                           {"could not find lhs variable on mod", "could not find lhs variable on mod",
                            "Could not convert left-hand-side of '%' operator to a number",
                            "Could not convert right-hand-side of '%' operator to a number"});
    return TypedBinary(BIN_MOD, word, sp, ctx, kMod);
}

uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPairInteger<BIN_AND>(word, sp)) [[likely]]
        return sp;
    // Any non-zero mode selects the object runtime here, unlike sub, mul, div and mod, which test
    // for mode 1.
    if (Mode(word) != 0)
        return ObjectBitwise(BIN_AND, word, sp, "&", "DoAdd - could not convert lhs expr to a number",
                             "DoAdd - could not convert rhs expr to a number");
    return TypedBinary(BIN_AND, word, sp, ctx, kAnd);
}

uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPairInteger<BIN_OR>(word, sp)) [[likely]]
        return sp;
    if (Mode(word) != 0)
        return ObjectBitwise(BIN_OR, word, sp, "|", "DoOr - could not convert lhs expr to a number",
                             "DoOr - could not convert rhs expr to a number");
    return TypedBinary(BIN_OR, word, sp, ctx, kOr);
}

uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (TryRealPairInteger<BIN_XOR>(word, sp)) [[likely]]
        return sp;
    if (Mode(word) != 0)
        return ObjectBitwise(BIN_XOR, word, sp, "^", "DoXor - could not convert lhs expr to a number",
                             "DoXor - could not convert rhs expr to a number");
    return TypedBinary(BIN_XOR, word, sp, ctx, kXor);
}

uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    // The shifts have no fast path for reals; a typed pair always goes through TypedBinary.
    if (Mode(word) != 0)
        return ObjectBitwise(BIN_SHL, word, sp, "<<", "DoOr - could not convert lhs expr to a number",
                             "DoOr - could not convert rhs expr to a number");
    return TypedBinary(BIN_SHL, word, sp, ctx, kShl);
}

uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (Mode(word) != 0) {
        // Used here only to choose the messages; ObjectBitwise reads the same bit again to choose
        // the shift.
        bool logical = (word & 0x8000u) != 0;
        return ObjectBitwise(BIN_SHR, word, sp, ">>",
                             logical ? "DoOr - could not convert lhs expr to a number #1"
                                     : "DoOr - could not convert lhs expr to a number #2",
                             logical ? "DoOr - could not convert rhs expr to a number #1"
                                     : "DoOr - could not convert rhs expr to a number #2");
    }
    return TypedBinary(BIN_SHR, word, sp, ctx, kShr);
}

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    uint32_t mode = Mode(word);
    if (mode != 1 && mode != 2) return NegTyped(word, sp, ctx);
    SHeldValue held; // released however the instruction ends
    RValue& v = held.value;
    // Moves the operand into `held` and gives the stack top above it, where the result is pushed.
    uint8_t* above = const_cast<uint8_t*>(VM_LoadOperand(&v, int32_t(VMWord_Type1(word)), sp));
    if (RValue_IsUnset(v))
        JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in unary-"
                                         : "could not find lhs variable in unary - #2");
    double d = ToNumberOrRaise(v, "Unary - could not convert expr to a number");
    // Mode 1 negates and mode 2 only converts to a number. NaN is replaced by the fixed pattern
    // because negating it would flip its sign bit.
    if (mode == 1) d = std::isnan(d) ? NaNBits() : -d;
    return PushReal(above, d);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    uint32_t mode = Mode(word);
    if (mode != 1 && mode != 2) return NotTyped(word, sp, ctx);
    SHeldValue held; // released however the instruction ends
    RValue& v = held.value;
    uint8_t* above = const_cast<uint8_t*>(VM_LoadOperand(&v, int32_t(VMWord_Type1(word)), sp));
    if (RValue_IsUnset(v))
        JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in logical not"
                                         : "could not find lhs variable in binary not");
    // Mode 1 is the logical not and leaves a 4-byte bool. Mode 2 complements the operand as an
    // int32 and leaves a real value, so 5 gives -6.
    if (mode == 1) {
        bool b = JS_ToBoolean(&v);
        above -= 4;
        VMStack_Store(above, int32_t(!b));
        return above;
    }
    double d = ToInt32OrRaise(v, "Unary ~ could not convert expr to a number", false);
    return PushReal(above, double(~int32_t(int64_t(d))));
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    // A real value against a real value or a typed real/int32 constant: no conversions.
    uint32_t kind = VMWord_Mode(word);
    // The unsigned subtraction admits modes 1 to 6 in one test: mode 0 wraps to a huge number and
    // fails it.
    if (kind - 1 < 6 && VMWord_Type2(word) == VMT_Variable) {
        uint32_t rightType = VMWord_Type1(word);
        uint32_t rightSize = rightType == VMT_Variable ? 16
                             : rightType == VMT_Real   ? 8
                             : rightType == VMT_Int32  ? 4
                                                       : 0;
        // The left value starts after the right slot, so its kind word is at rightSize + 12. A
        // size of 0 marks a right type this path does not take.
        if (rightSize != 0 && (VMStack_Load<uint32_t>(sp + rightSize + 12) & KIND_MASK) == VALUE_REAL) [[likely]] {
            double leftReal = VMStack_Load<double>(sp + rightSize);
            double right;
            bool realPair = true;
            if (rightSize == 16) {
                // A variable on the right may hold any kind. If it is not a real, the payload
                // loaded here is ignored and SetSlow starts over, since sp has not moved.
                realPair = (VMStack_Load<uint32_t>(sp + 12) & KIND_MASK) == VALUE_REAL;
                right = VMStack_Load<double>(sp);
            } else if (rightSize == 8) {
                right = VMStack_Load<double>(sp);
            } else {
                right = VMStack_Load<int32_t>(sp);
            }
            if (realPair) {
                // An int32 is finite, so plain subtraction is enough; two reals need the helper
                // for infinities and NaN.
                double d = rightSize == 4 ? leftReal - right : VM_RealDifference(leftReal, right);
                // Both operands are popped and 4 bytes are kept for the bool: with an int32 on the
                // right, 20 bytes go and sp rises by 16.
                sp += rightSize + 16 - 4;
                VMStack_Store(sp, int32_t(VM_TestDifference(kind, d, g_MathEpsilon)));
                return sp;
            }
        }
    }
    return SetSlow(word, sp, ctx);
}

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    // A real value to an int32 (an array index) or a bool (a test): nothing to release.
    uint32_t form = (word >> 8) & 0xFF03;
    // The leading digit is the target, 2 for int32 and 4 for bool, and the 5 marks a value as
    // source. The mask keeps the two low mode bits, so an object mode does not match.
    if ((form == 0x2500 || form == 0x4500) && (VMStack_Load<uint32_t>(sp + 12) & KIND_MASK) == VALUE_REAL) [[likely]] {
        double d = VMStack_Load<double>(sp);
        // The 16-byte value shrinks to a 4-byte slot at its upper end.
        sp += 12;
        VMStack_Store(sp, form == 0x2500 ? Real_ToInt32Saturated(d) : int32_t(d > 0.5));
        return sp;
    }
    uint32_t mode = Mode(word);
    if ((mode & 3) == 0) return ConvTyped(word, sp, ctx);
    SHeldValue held; // released however the instruction ends
    RValue& v = held.value;
    uint8_t* above = const_cast<uint8_t*>(VM_LoadOperand(&v, int32_t(VMWord_Type1(word)), sp));
    if (RValue_IsUnset(v)) JS_ThrowReferenceError("could not find lhs variable on conv");
    // Mode bit 0 asks for a truth value in a 4-byte slot; otherwise bit 1 is set and the operand
    // becomes a number in a 16-byte value.
    if (mode & 1) {
        bool b = JS_ToBoolean(&v);
        above -= 4;
        VMStack_Store(above, int32_t(b));
        return above;
    }
    RValue n = RValue_MakeUndefined();
    int status = F_JS_ToNumber(&n, &v, false);
    if (status != CALL_DONE) {
        RValue_Free(&n);
        KVError("DoConv - could not convert expr to a number");
        // Reached only when KVError returns; the instruction still has to push a value, so it
        // pushes 0.
        n = RValue_MakeReal(0.0);
    }
    above -= 16;
    // The whole value is copied, kind included, because the number may be an int64 as well as a
    // real. It now belongs to the stack and is not freed here.
    std::memcpy(above, &n, 16);
    return above;
}
