// vm_services.cpp: see vm_services.h.
#include "vm/vm_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "sequence/struct_init.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/break_instructions.h"
#include "vm/code.h"
#include "vm/frames.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/stack_slots.h"
#include "vm/vm_error.h"

// Carries out the jobs native code needs from the script VM: decoding operands from bytecode,
// calling function values, describing the call stack and filling values with strings, structs and
// methods. A call enters through Method_Invoke, which has Method_FromFunctionId wrap a numeric id
// in a temporary method, then dispatches to a native handler, bytecode or a built-in. The stack
// text comes from VM_WalkCallStack, which hands each position to a visitor. The default slot count
// and the asset lookup are file-wide settings, read at the time of each use.
SVMBreakpoint g_VMBreakpoints[kVMBreakpointCount];
int32_t g_VMBreakpointsUsed = 0;

namespace {

// Ids from here up name scripts by offset, so 100003 is script index 3; lower ids can only match
// the built-in function table.
constexpr int32_t kScriptIdBase = 100000;

int32_t g_defaultSlotCount = 2;
AssetLookupFn g_assetLookup = nullptr;

bool IsNumberKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The method made for a function number lives for one call; it is freed however the call ends.
struct STemporaryMethod
{
    // Stays undefined when Method_Invoke is handed a method object, so the destructor collects
    // only a method made here and not the caller's.
    RValue value = RValue_MakeUndefined();

    ~STemporaryMethod()
    {
        if (RValue_Kind(value) == VALUE_OBJECT && value.obj)
            value.obj->Collect();
    }
};

// Releases the argument copies of a native call however it ends.
struct SArgumentCopies
{
    RValue* values = nullptr;
    // Counts finished copies, not the array size: if a copy throws midway, only the filled
    // elements are freed.
    int32_t count = 0;

    ~SArgumentCopies()
    {
        for (int32_t i = 0; i < count; ++i)
            RValue_Free(&values[i]);
        delete[] values;
    }
};

// Runs a method with its bound self when it has one (instances and structs share the
// object record, so an object stands in for an instance pointer).
void CallScriptRef(CInstance* self, CInstance* other, RValue* result, CScriptRef* ref, int32_t argc, RValue* args)
{
    // A bound self replaces the caller's self, while other passes through unchanged.
    if (RValue_Kind(ref->m_boundSelf) == VALUE_OBJECT && ref->m_boundSelf.obj)
        self = reinterpret_cast<CInstance*>(ref->m_boundSelf.obj);
    // Bytecode wins over a built-in handler. With neither, nothing runs and the result stays
    // undefined, as Method_Invoke left it.
    if (ref->m_code && ref->m_code->m_buffer)
        VM_ExecuteCode(ref->m_code, self, other, result, nullptr, argc, args);
    else if (ref->m_builtin)
        ref->m_builtin(*result, self, other, argc, args);
}

int32_t EntryLine(const SCallStackEntry& entry)
{
    if (!entry.lineTable)
        return -1;
    return DebugInfo_GetLine(DebugInfo_FindEntry(entry.lineTable, entry.pc), entry.source);
}

} // namespace

void VM_Init() { Breakpoints_Reset(); }

void VM_Shutdown() {}

// Overwrites value without releasing what it held, so it must not own anything on entry. The
// returned position moves by the encoded size, not by the size of an RValue: a type 2 operand at
// offset 8 gives a real and returns offset 12.
const uint8_t* VM_LoadOperand(RValue* value, int32_t dataType, const uint8_t* position)
{
    switch (dataType) {
    case 0: *value = RValue_MakeReal(VMStack_Load<double>(position)); return position + 8;
    case 1: *value = RValue_MakeReal(VMStack_Load<float>(position)); return position + 4;
    case 2: *value = RValue_MakeReal(VMStack_Load<int32_t>(position)); return position + 4;
    case 3: *value = RValue_MakeReal(double(VMStack_Load<int64_t>(position))); return position + 8;
    case 4:
        value->real = double(VMStack_Load<int32_t>(position));
        value->flags = 0;
        value->kind = VALUE_BOOL;
        return position + 4;
    // A bitwise copy of a whole value; like the string pointer in case 6, it takes no reference.
    case 5: std::memcpy(value, position, sizeof(RValue)); return position + 16;
    case 6:
        value->str = VMStack_Load<RefString*>(position);
        value->flags = 0;
        value->kind = VALUE_STRING;
        return position + 8;
    // This type occupies no bytes in the bytecode, so the position stays put. An unlisted type
    // also stays put and leaves value untouched.
    case 9: *value = RValue_MakeUndefined(); return position;
    default: return position;
    }
}

bool RValue_IsCallable(const RValue& value)
{
    if (value.kind == VALUE_OBJECT)
        return Method_IsCallable(value.obj);
    if (!IsNumberKind(RValue_Kind(value)))
        return false;
    int32_t id = RValue_ToInt32(&value);
    // Built-in ids run from 0 to Function_Count() - 1; an id between that and 100000 is not
    // callable.
    if (id >= 0 && id < Function_Count())
        return true;
    return id >= kScriptIdBase && Script_Get(id - kScriptIdBase) != nullptr;
}

bool Method_FromFunctionId(RValue* value, int32_t id)
{
    CScriptRef* ref;
    if (const BuiltinFunction* row = Function_GetRow(id)) {
        ref = new CScriptRef();
        ref->m_builtin = row->handler;
        ref->m_name = row->name;
    } else if (CScript* script = id >= kScriptIdBase ? Script_Get(id - kScriptIdBase) : nullptr) {
        ref = new CScriptRef();
        ref->m_code = script->m_code;
        ref->m_name = script->m_name;
    } else {
        return false;
    }
    ref->m_className = "method";
    // The old content is released only once a method exists, which is what leaves value intact on
    // failure.
    RValue_Free(value);
    *value = RValue_MakeObject(ref);
    return true;
}

// The result is cleared before the method and arguments are read, so it must not be the same value
// as either of them. On the two error returns it keeps its old content; they are reached only when
// KVError comes back instead of throwing.
RValue* Method_Invoke(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* function,
                      RValue** args)
{
    // Declared before the argument copies and so destroyed after them: the temporary method
    // outlives the whole call.
    STemporaryMethod made;
    if (IsNumberKind(RValue_Kind(*function))) {
        int32_t id = RValue_ToInt32(function);
        if (!Method_FromFunctionId(&made.value, id)) {
            KVError("attempting to call invalid function with script index %d", id);
            return result;
        }
        function = &made.value;
    }
    if (RValue_Kind(*function) != VALUE_OBJECT || !Method_IsCallable(function->obj)) {
        KVError("argument is not a method, unable to call");
        return result;
    }
    RValue_SetUndefined(result);
    auto* ref = static_cast<CScriptRef*>(function->obj);
    // Native handlers take the array of argument pointers directly; the other kinds need one
    // contiguous array, hence the copies below.
    if (ref->m_native) {
        if (RValue_Kind(ref->m_boundSelf) == VALUE_OBJECT && ref->m_boundSelf.obj)
            self = reinterpret_cast<CInstance*>(ref->m_boundSelf.obj);
        ref->m_native(self, other, *result, argc, args);
        return result;
    }
    SArgumentCopies copies;
    if (argc > 0) {
        copies.values = new RValue[size_t(argc)];
        for (; copies.count < argc; ++copies.count) {
            // Gives RValue_Copy a valid destination to write to.
            copies.values[copies.count] = RValue_MakeUndefined();
            RValue_Copy(&copies.values[copies.count], args[copies.count]);
        }
    }
    CallScriptRef(self, other, result, ref, argc, copies.values);
    return result;
}

void VM_WalkCallStack(CallStackVisitor visit, void* user)
{
    for (VMExecContext* c = g_VMCurrentContext; c; c = c->prev) {
        // The running code's fields come from the code itself: the context may not have
        // switched them yet.
        CCode* running = c->code;
        SCallStackEntry entry{running,
                              running ? running->m_name : nullptr,
                              running ? running->m_debugTable : nullptr,
                              running ? running->m_source : nullptr,
                              c->currentPc,
                              true};
        visit(entry, user);
        uint8_t* header = c->frame;
        // Frame headers are resolved against the end of the stack block; without a block only the
        // running position is reported.
        uint8_t* end = c->stackBlock ? c->stackBlock + c->stackBlockSize : nullptr;
        for (int32_t depth = c->callDepth; depth > 0 && header && end; --depth) {
            // Stops at a header without the marker rather than reading its fields as a frame. With
            // callDepth 2 and intact frames, a context yields three entries: the running position
            // and two callers.
            if (VMStack_Load<uint32_t>(header) != kFrameMarker)
                break;
            SVMFrameCaller caller = VMFrame_Caller(header, end);
            CCode* code = caller.code;
            if (!code)
                break;
            entry = {code, code->m_name, code->m_debugTable, code->m_source, caller.pc, false};
            visit(entry, user);
            header = VMFrame_CallerHeader(header, end);
        }
    }
}

char* VM_BuildCallStackString()
{
    // Callers get an allocated string here too, so they can free the result the same way in either
    // case.
    if (!g_VMCurrentContext)
        return KVStrDup("allocated_outside_vm:-1");
    std::string text;
    VM_WalkCallStack(
        [](const SCallStackEntry& entry, void* user) {
            // A context without code adds no line, so the text can be empty.
            if (!entry.code)
                return;
            const char* name = entry.name ? entry.name : entry.code->m_name;
            auto* out = static_cast<std::string*>(user);
            *out += name ? name : "<unknown>";
            *out += ':';
            *out += std::to_string(EntryLine(entry));
            *out += '\n';
        },
        &text);
    return KVStrDup(text.c_str());
}

void RValue_SetString(RValue* value, const char* text)
{
    RefString* record = RefString_Create(text);  // before the release: text may live in value
    RValue_Free(value);
    value->str = record;
    value->flags = 0;
    value->kind = VALUE_STRING;
}

// Does not release the old content, unlike RValue_SetString; use it on a value that owns nothing.
void RValue_InitString(RValue* value, const char* text)
{
    value->str = RefString_Create(text);
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void RValue_SetStringRecord(RValue* value, const RefString* record)
{
    RValue_SetString(value, record ? record->m_text : nullptr);
}

char* KVStrDup(const char* text)
{
    if (!text)
        return nullptr;
    size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(copy, text, size);
    return copy;
}

// Looks at no more than n bytes, so text needs no terminator within them: "abc" gives 2 for n = 2
// and 3 for n = 8.
size_t KVStrNLen(const char* text, size_t n)
{
    const void* zero = std::memchr(text, 0, n);
    return zero ? size_t(static_cast<const char*>(zero) - text) : n;
}

// The buffer must hold the longest result, 33 bytes for base 2 with its terminator. An unsupported
// radix gives an empty string.
char* KVItoa(int value, char* buffer, int radix)
{
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Only base 10 prints a sign; other bases show the two's-complement bits.
    bool negative = radix == 10 && value < 0;
    // Negating as unsigned keeps the lowest int valid: -2147483648 becomes 2147483648 without
    // signed overflow.
    uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
    char digits[33];
    int n = 0;
    // Digits come out lowest first and are reversed below: -42 collects '2', '4' and prints "-42".
    // Testing at the end lets 0 print "0"; -1 in base 16 prints "ffffffff".
    do {
        uint32_t d = magnitude % uint32_t(radix);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

void KVDebugConsoleOutput(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that percent signs in it are not formatted again.
    // Text beyond 1023 characters has been cut by then.
    g_DebugConsole->Output("%s", text);
}

void VM_SetDefaultSlotCount(int32_t count) { g_defaultSlotCount = count > 0 ? count : 2; }
int32_t VM_GetDefaultSlotCount() { return g_defaultSlotCount; }

void Struct_Create(RValue* value)
{
    KVObjectBase* obj = KVObject_Alloc(g_defaultSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(obj);
    RValue_Free(value);
    *value = RValue_MakeObject(obj);
}

void ScriptRef_Create(RValue* value)
{
    auto* ref = new CScriptRef();
    // Only the slot counts are set here; whoever asked for the method attaches its code or
    // handler.
    ref->m_slotCount = ref->m_slotCapacity = g_defaultSlotCount;
    RValue_Free(value);
    *value = RValue_MakeObject(ref);
}

void Asset_SetLookup(AssetLookupFn lookup) { g_assetLookup = lookup; }

bool Asset_FindIndex(const char* name, RValue* value)
{
    // Set first, so each failing path leaves -1 in value. The asset type reported by the lookup is
    // dropped.
    RValue_SetReal(value, -1.0);
    if (!g_assetLookup || !name)
        return false;
    int32_t type = -1;
    int32_t index = g_assetLookup(name, &type);
    if (index < 0)
        return false;
    RValue_SetReal(value, double(index));
    return true;
}
