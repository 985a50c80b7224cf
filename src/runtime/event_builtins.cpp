// event_builtins.cpp: see event_builtins.h. Handlers raise through KVError on bad input;
// the event built-ins set no result.
#include "runtime/event_builtins.h"

#include "extension/extension_packages.h"
#include "extension/external_calls.h"
#include "net/async_event.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_state.h"
#include "runtime/object_resource.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <string>

namespace {

// Connects script built-ins to event dispatch, instance alarms, extension packages and calls into
// native libraries, and offers some of the extension queries to native callers as well. The script
// handlers check and convert their arguments, then hand the work to the service behind them. They
// return straight after KVError, since it can come back while errors are suppressed. The functions
// at the end are noexcept: they turn a raised error into undefined, zero or empty text, and the
// text they return lives in per-thread storage.
constexpr int32_t kExternalFixedArguments = 5; // library, function, convention, result, count
// Argument kind that marks a string; with few enough arguments, every other kind is passed on as
// not a string.
constexpr int32_t kExternalStringKind = 1;
// Largest argument count at which a kind other than 0 is still accepted.
constexpr int32_t kExternalMaxWithStrings = 4;

// ---------------------------------------------------------------------------------------------
// Events

void F_EventInherited(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The search starts from the object recorded in g_EventState, not from the object of self.
    // Type and number come from the same state, so the call repeats the running event one level up
    // the parent chain.
    const CObjectResource* running = Object_Get(g_EventState.eventObject);
    if (running == nullptr) {
        KVError("Attempt to dispatch event on non-instance object");
        return;
    }
    PerformEvent(self, other, running->m_parentIndex, g_EventState.eventType, g_EventState.eventNumber);
}

void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    Event_Perform(self, other, KVGetInt32(args, 0), KVGetInt32(args, 1));
}

void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 3)) return;
    PerformEvent(self, other, KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetInt32(args, 2));
}

void F_EventUser(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // User events are stored under the "other" type with an offset, so event_user(3) performs type
    // 7, number 13.
    Event_Perform(self, other, EVENT_OTHER, KVGetInt32(args, 0) + kOtherUserEvent0);
}

void F_EventPerformAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const int32_t kind = KVGetInt32(args, 0);
    // The script passes the kind first and the map second, while the service takes them the other
    // way round. Reading kind into a local beforehand also fixes the order in which the two
    // arguments are converted.
    Async_CreateEventWithMap(KVGetInt32(args, 1), kind);
}

// ---------------------------------------------------------------------------------------------
// Alarms of the running instance. A self that is no instance has no alarms: -1, no change.

void F_AlarmGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // The index is converted before self is examined, so a bad argument is reported even when self
    // has no alarms.
    const int32_t index = KVGetInt32(args, 0);
    result = RValue_MakeReal(Instance_IsInstance(self) ? self->GetAlarm(index) : -1);
}

void F_AlarmSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const int32_t index = KVGetInt32(args, 0);
    const int32_t steps = KVGetInt32(args, 1);
    if (Instance_IsInstance(self)) self->SetAlarm(index, steps);
}

// ---------------------------------------------------------------------------------------------
// Extension packages

// The package named by the first argument, after the count check: "<built-in>() -
// requires one argument to be passed in" (or two).
bool PackageArgument(int argc, RValue* args, int want, int32_t* package)
{
    if (argc != want) {
        KVError("%s() - requires %s to be passed in", Function_GetName(g_CurrentBuiltin),
                want == 1 ? "one argument" : "two arguments");
        return false;
    }
    *package = Extension_FindByName(KVGetString(args, 0));
    // True means only that the argument count was right. An unknown name still gets here with a
    // negative index, which callers must allow for. After false, the package is left unset and
    // must not be used.
    return true;
}

// The queries that answer from the package alone; undefined for no package.
template <void (*Query)(int32_t package, RValue* result)>
void F_ExtensionQuery(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t package;
    if (PackageArgument(argc, args, 1, &package)) Query(package, &result);
}

constexpr BuiltinHandler F_ExtensionGetVersion = F_ExtensionQuery<Extension_GetVersion>;
constexpr BuiltinHandler F_ExtensionGetOptions = F_ExtensionQuery<Extension_GetOptions>;
constexpr BuiltinHandler F_ExtensionGetOptionCount = F_ExtensionQuery<Extension_GetOptionCount>;
constexpr BuiltinHandler F_ExtensionGetOptionNames = F_ExtensionQuery<Extension_GetOptionNames>;

void F_ExtensionExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t package;
    if (PackageArgument(argc, args, 1, &package)) result = RValue_MakeReal(package >= 0 ? 1 : 0);
}

void F_ExtensionGetOptionValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int32_t package;
    if (PackageArgument(argc, args, 2, &package))
        Extension_GetOptionValue(package, KVGetString(args, 1), &result);
}

// ---------------------------------------------------------------------------------------------
// Native calls

void F_ExternalDefine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < kExternalFixedArguments) {
        KVError("Wrong number of arguments to external_define()");
        return;
    }
    const char* library = KVGetString(args, 0);
    const char* function = KVGetString(args, 1);
    const int32_t convention = KVGetInt32(args, 2);
    const int32_t resultKind = KVGetInt32(args, 3);
    const int32_t count = KVGetInt32(args, 4);
    // Compared in 64 bits so that a huge count cannot overflow when 5 is added. As argc is at
    // least 5 here, equality also rules out a negative count, and it guarantees that the loop
    // below reads only arguments that were passed.
    if (int64_t(argc) != int64_t(count) + kExternalFixedArguments) {
        KVError("Wrong number of arguments to external_define()");
        return;
    }
    // Must come before the loop, which writes one entry of the fixed-size strings array per
    // argument.
    if (count > kExternalMaxArguments) {
        KVError("DLL functions can have at most 16 arguments");
        return;
    }
    bool strings[kExternalMaxArguments] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = KVGetInt32(args, kExternalFixedArguments + i);
        // From five arguments on, any kind but 0 is refused, not just the string kind.
        if (count > kExternalMaxWithStrings && kind != 0) {
            KVError("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        strings[i] = kind == kExternalStringKind;
    }
    const int32_t id = DLL_DefineByName(library, function, convention, count, strings, resultKind == 1);
    if (id == -1) {
        KVError("Error defining an external function.");
        return;
    }
    result = RValue_MakeReal(id);
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        // Called only to raise the usual count error; the number of arguments has no upper limit
        // here because it depends on the function being called.
        KVCheckArgCount(argc, 1);
        return;
    }
    const int32_t id = KVGetInt32(args, 0);
    // A negative id, such as one a script uses for "not defined", yields -1 without reaching the
    // native layer.
    if (id < 0) {
        result = RValue_MakeReal(-1);
        return;
    }
    // The id is dropped from the list, so the native function's first argument is args[1].
    DLL_Call(self, other, id, argc - 1, args + 1, &result);
}

void F_ExternalFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // Takes the library's name, not an id from external_define.
    DLL_Free(KVGetString(args, 0));
}

// The value's text for a native caller: a string's own text, any other value printed.
std::string ValueText(const RValue& value)
{
    if (RValue_Kind(value) == VALUE_STRING)
        return value.str != nullptr && value.str->Text() != nullptr ? value.str->Text() : "";
    // Undefined becomes empty text instead of being printed, so native callers see a missing
    // option as an empty string.
    if (RValue_Kind(value) == VALUE_UNDEFINED) return "";
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, &value);
    // Copied into a string first, because the print buffer is freed on the next line.
    std::string text = buffer != nullptr ? buffer : "";
    MemoryManager::Free(buffer);
    return text;
}

// Holds an option or version value for one service call.
struct SServiceValue
{
    RValue value = RValue_MakeUndefined();
    // Runs on every way out of the scope, so the value is also released when a service raises in
    // the middle of a try block.
    ~SServiceValue() { RValue_Free(&value); }
};

} // namespace

void Event_RegisterEventBuiltins()
{
    Function_Add("event_inherited", F_EventInherited, 0);
    Function_Add("event_perform", F_EventPerform, 2);
    Function_Add("event_perform_async", F_EventPerformAsync, 2);
    Function_Add("event_user", F_EventUser, 1);
    Function_Add("event_perform_object", F_EventPerformObject, 3);
    // external_define and external_call are registered with -1 since their argument count varies
    // from call to call; their handlers do the counting.
    Function_Add("external_define", F_ExternalDefine, -1);
    Function_Add("external_call", F_ExternalCall, -1);
    Function_Add("external_free", F_ExternalFree, 1);
}

void Event_RegisterAlarmBuiltins()
{
    Function_Add("alarm_set", F_AlarmSet, 2);
    Function_Add("alarm_get", F_AlarmGet, 1);
}

void Event_RegisterExtensionBuiltins()
{
    Function_Add("extension_exists", F_ExtensionExists, 1);
    Function_Add("extension_get_version", F_ExtensionGetVersion, 1);
    Function_Add("extension_get_options", F_ExtensionGetOptions, 1);
    Function_Add("extension_get_option_count", F_ExtensionGetOptionCount, 1);
    Function_Add("extension_get_option_names", F_ExtensionGetOptionNames, 1);
    Function_Add("extension_get_option_value", F_ExtensionGetOptionValue, 2);
}

// The returned pointer stays valid until the same thread calls this function again, so a caller
// that needs the text longer must copy it. Extension_GetOptionString has a buffer of its own and
// does not disturb this one.
const char* Extension_GetVersionString(const char* extension) noexcept
{
    thread_local std::string text;
    try {
        SServiceValue version;
        Extension_GetVersion(Extension_FindByName(extension), &version.value);
        text = ValueText(version.value);
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so a failure is answered
        // with empty text.
        text.clear();
    }
    return text.c_str();
}

void Extension_GetOptionValueByName(const char* extension, const char* option, RValue* result) noexcept
{
    try {
        Extension_GetOptionValue(Extension_FindByName(extension), option, result);
    } catch (...) {
        // The failed call may have left something in the result; the caller gets undefined
        // instead, which the two functions below turn into 0 and empty text.
        RValue_SetUndefined(result);
    }
}

// Numeric text is parsed, so an option stored as "2.5" reads as 2.5. Text that does not parse
// gives 0, as does an undefined value, so the caller cannot tell a missing option from one set to
// 0.
double Extension_GetOptionReal(const char* extension, const char* option) noexcept
{
    SServiceValue value;
    Extension_GetOptionValueByName(extension, option, &value.value);
    switch (RValue_Kind(value.value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value.value.real;
    case VALUE_STRING: {
        double number = 0.0;
        const char* text = value.value.str != nullptr ? value.value.str->Text() : nullptr;
        return text != nullptr && String_TryParseReal(text, &number) ? number : 0.0;
    }
    default:
        return 0.0;
    }
}

const char* Extension_GetOptionString(const char* extension, const char* option) noexcept
{
    thread_local std::string text;
    try {
        SServiceValue value;
        Extension_GetOptionValueByName(extension, option, &value.value);
        // The text is copied out because the value is released at the end of this block, before
        // the function returns its pointer.
        text = ValueText(value.value);
    } catch (...) {
        text.clear();
    }
    return text.c_str();
}
