// external_calls.cpp: see external_calls.h. A call takes one of 62 fixed shapes (up to four
// arguments, each a double or a text, and a double or text result) or one of 24 (five to
// sixteen doubles), each a plain C call of exactly that signature, so doubles and texts
// land in the registers where the library's compiler expects them. The arguments go into
// two fixed arrays on the stack; nothing is allocated but a returned string's copy.
#include "extension/external_calls.h"

#include "ds/ds_async_map.h"
#include "ds/ds_native.h"
#include "net/async_event.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/vm_services.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Keeps a process-wide table of library functions and calls them through C signatures chosen at
// run time. DLL_Define finds a symbol, stores it with its signature and returns its index;
// DLL_Call takes that index, spreads the script values over parallel arrays of doubles and texts,
// and lets CallShape pick the matching signature. Entries are never removed, so an index stays
// good: DLL_Free only empties the module of a library's entries, and defining the same path and
// name again refills the same entry. Engine-kind functions bypass the arrays and receive the
// script values directly.
constexpr int32_t kStringKind = 1;
// Zero to four arguments of two kinds give 1 + 2 + 4 + 8 + 16 = 31 shapes, or 62 with the two
// result types.
constexpr int32_t kMaxMixedArguments = 4;

// Entries are held by pointer so that their addresses survive the growth of the vector;
// DLL_GetFunction hands those addresses out.
std::vector<std::unique_ptr<DLL_RFunction>>& Functions()
{
    // Never destroyed: libraries stay mapped until the process ends.
    static auto* functions = new std::vector<std::unique_ptr<DLL_RFunction>>();
    return *functions;
}

using EngineFunction = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
using RegisterCallbacksFn = void (*)(void*, void*, void*, void*);

// Up to four arguments: at each position the defined kind picks double or text, so every
// shape of that length is instantiated once.
template <typename R, typename... Done>
R CallMixed(void* symbol, const int32_t* kinds, int32_t count, const double* numbers,
            const char* const* texts, Done... done)
{
    // The pack holds the arguments chosen so far, so its length is the next position. With kinds
    // {1, 0} and count 2, the first level appends texts[0], the second numbers[1], and the third
    // calls the symbol as R(const char*, double).
    constexpr int32_t position = int32_t(sizeof...(Done));
    // Must be decided at compile time: the run-time test on count alone would let the compiler
    // instantiate ever longer packs without end.
    if constexpr (position < kMaxMixedArguments) {
        if (position < count) {
            if (kinds[position] == kStringKind)
                return CallMixed<R>(symbol, kinds, count, numbers, texts, done..., texts[position]);
            return CallMixed<R>(symbol, kinds, count, numbers, texts, done..., numbers[position]);
        }
    }
    return reinterpret_cast<R (*)(Done...)>(symbol)(done...);
}

// Maps any index to double, so expanding it over 0 to 4 spells a signature of five doubles.
template <size_t> using Number = double;

template <typename R, size_t... I>
R CallDoubles(void* symbol, const double* numbers, std::index_sequence<I...>)
{
    return reinterpret_cast<R (*)(Number<I>...)>(symbol)(numbers[I]...);
}

template <typename R> R CallNumbers(void* symbol, int32_t count, const double* numbers)
{
    // The index sequence needs a compile-time length, so the run-time count is turned into one
    // case by case.
    switch (count) {
    case 5:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<5>{});
    case 6:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<6>{});
    case 7:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<7>{});
    case 8:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<8>{});
    case 9:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<9>{});
    case 10:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<10>{});
    case 11:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<11>{});
    case 12:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<12>{});
    case 13:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<13>{});
    case 14:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<14>{});
    case 15:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<15>{});
    // Only 16 is left here: CallShape keeps four or fewer away and CountAllowed refuses more than
    // 16.
    default:
        return CallDoubles<R>(symbol, numbers, std::make_index_sequence<16>{});
    }
}

template <typename R> R CallShape(const DLL_RFunction& f, const double* numbers, const char* const* texts)
{
    if (f.argumentCount <= kMaxMixedArguments)
        return CallMixed<R>(f.symbol, f.argumentKinds, f.argumentCount, numbers, texts);
    // The argument kinds are not looked at here, since CountAllowed lets no text through at these
    // counts.
    return CallNumbers<R>(f.symbol, f.argumentCount, numbers);
}

// A value of a kind not listed, a string for instance, becomes 0 and raises no error.
double ArgumentNumber(RValue* args, int32_t i)
{
    switch (RValue_Kind(args[i])) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        return KVGetReal(args, i);
    default:
        return 0.0;
    }
}

const char* ArgumentText(const RValue& value)
{
    // A raw pointer goes through unchanged, so a script can hand a memory address to a text
    // parameter.
    if (value.kind == VALUE_PTR) return static_cast<const char*>(value.ptr);
    if (RValue_Kind(value) == VALUE_STRING) return value.str != nullptr ? value.str->Text() : nullptr;
    return nullptr;
}

// The count rules of plain calls: at most 16 arguments, and texts only among at most four.
bool CountAllowed(const char* function, int32_t count, const bool* stringArgument)
{
    if (count > kExternalMaxArguments) {
        g_DebugConsole->Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                               function, count);
        return false;
    }
    bool anyString = false;
    // A null flag array means that all arguments are numbers.
    for (int32_t i = 0; i < count; ++i)
        anyString = anyString || (stringArgument != nullptr && stringArgument[i]);
    // Five arguments with one text are refused; four texts, or sixteen numbers, pass.
    if (count > kExternalMaxStringArguments && anyString) {
        g_DebugConsole->Output(
            "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n",
            function);
        return false;
    }
    return true;
}

void SetSignature(DLL_RFunction& f, int32_t count, const bool* stringArgument, bool stringResult)
{
    f.argumentCount = count;
    // Fills every slot, not just the first count, so redefining an entry with fewer arguments
    // leaves no old text kinds behind.
    for (int32_t i = 0; i < kExternalMaxArguments; ++i)
        f.argumentKinds[i] = i < count && stringArgument != nullptr && stringArgument[i] ? kStringKind : 0;
    f.resultKind = stringResult ? kStringKind : 0;
}

// Old libraries learn four engine services by exporting a function of this name.
void RegisterCallbacks(const DLL_RFunction& f)
{
    // Matches the text anywhere in the name, so a prefixed or suffixed name counts too.
    if (f.functionName.find("RegisterCallbacks") == std::string::npos || f.symbol == nullptr) return;
    // The library receives bare pointers, so their order is the contract: create event, create
    // map, add real, add string.
    reinterpret_cast<RegisterCallbacksFn>(f.symbol)(
        reinterpret_cast<void*>(&Async_CreateEventWithMap), reinterpret_cast<void*>(&DsMap_CreateFromPairs),
        reinterpret_cast<void*>(&DsMap_AddReal), reinterpret_cast<void*>(&DsMap_AddString));
}

// Flags true, false print as [1, 0]. stringArgument is read untested here, so the caller must make
// sure it is not null.
void ReportMissing(const char* function, const char* path, int32_t count, const bool* stringArgument)
{
    std::string kinds;
    for (int32_t i = 0; i < count && i < kDllFlagCount && kinds.size() < 511; ++i) {
        if (i > 0) kinds += ", ";
        kinds += stringArgument[i] ? "1" : "0";
    }
    if (kinds.size() > 511) kinds.resize(511);
    g_OutputConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function,
                            path, kinds.c_str());
}

// Paths are compared character by character, so callers must pass the resolved path in the same
// form each time. index is written only on a match.
DLL_RFunction* FindEntry(const char* path, const char* function, int32_t* index)
{
    auto& functions = Functions();
    for (size_t i = 0; i < functions.size(); ++i) {
        DLL_RFunction& f = *functions[i];
        if (f.libraryPath == path && f.functionName == function) {
            *index = int32_t(i);
            return &f;
        }
    }
    return nullptr;
}

// A freed library that is defined again: the entry takes the new module and its symbol.
void Rebind(DLL_RFunction& f, const DLL_Module& module, int32_t count, const bool* stringArgument)
{
    int32_t kind = kDllCallPlain;
    void* symbol = DLL_FindSymbol(module, f.functionName.c_str(), &kind, count, stringArgument);
    // Without the symbol the entry keeps its empty module, and DLL_Call goes on giving 0 for it.
    if (symbol == nullptr) return;
    f.module = module;
    f.symbol = symbol;
    f.callKind = kind;
}

} // namespace

int32_t DLL_Define(const DLL_Module& module, const char* libraryPath, const char* function,
                   int32_t convention, int32_t argumentCount, const bool* stringArgument, bool stringResult)
{
    // The module is tested first, which lets DLL_DefineByName pass on the outcome of a failed load
    // unchecked.
    if (!module || libraryPath == nullptr || function == nullptr) return -1;
    int32_t index = -1;
    if (DLL_RFunction* existing = FindEntry(libraryPath, function, &index)) {
        // An entry whose module is still held keeps it, and the one passed in is not used.
        if (!existing->module) Rebind(*existing, module, argumentCount, stringArgument);
        if (existing->callKind != kDllCallEngine && !CountAllowed(function, argumentCount, stringArgument))
            return -1;
        // The newest definition wins, also for callers that already hold this index.
        SetSignature(*existing, argumentCount, stringArgument, stringResult);
        RegisterCallbacks(*existing);
        return index;
    }
    int32_t callKind = kDllCallPlain;
    void* symbol = DLL_FindSymbol(module, function, &callKind, argumentCount, stringArgument);
    // The limits can be tested only after the lookup, which tells the call kind: an engine-kind
    // function takes a count and an array, so no fixed shape restricts it.
    if (!(symbol != nullptr && callKind == kDllCallEngine) &&
        !CountAllowed(function, argumentCount, stringArgument))
        return -1;
    if (symbol == nullptr) {
        if (stringArgument != nullptr) ReportMissing(function, libraryPath, argumentCount, stringArgument);
        return -1;
    }
    auto entry = std::make_unique<DLL_RFunction>();
    entry->module = module;
    entry->libraryPath = libraryPath;
    entry->functionName = function;
    entry->callKind = callKind;
    entry->symbol = symbol;
    SetSignature(*entry, argumentCount, stringArgument, stringResult);
    Functions().push_back(std::move(entry));
    RegisterCallbacks(*Functions().back());
    return int32_t(Functions().size()) - 1;
}

int32_t DLL_DefineByName(const char* library, const char* function, int32_t convention, int32_t argumentCount,
                         const bool* stringArgument, bool stringResult)
{
    char path[kDllPathSize];
    // The resolved path written here becomes the entry's key; DLL_Free resolves its argument again
    // to find it.
    DLL_Module module = DLL_Load(library, path, sizeof path);
    return DLL_Define(module, path, function, convention, argumentCount, stringArgument, stringResult);
}

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argumentCount, RValue* arguments,
              RValue* result)
{
    // Set first, so that every early return below gives the real 0.
    RValue_SetReal(result, 0.0);
    const DLL_RFunction* f = DLL_GetFunction(index);
    if (f == nullptr || !f->module) return;
    // Engine-kind functions write into result themselves, and neither the argument count nor
    // extensionCallsOff is tested for them.
    if (f->callKind == kDllCallEngine) {
        reinterpret_cast<EngineFunction>(f->symbol)(*result, self, other, argumentCount, arguments);
        return;
    }
    // The counts must be equal: the arrays are filled up to the caller's count but the signature
    // is built from the defined one. Equality also keeps the loop below within the 16 slots.
    if (argumentCount != f->argumentCount || g_CommandLine.extensionCallsOff) return;
    double numbers[kExternalMaxArguments] = {};
    const char* texts[kExternalMaxArguments] = {};
    // Both arrays are filled at every position and the defined kind later picks one: a string
    // given for a number parameter arrives as 0.0, a number given for a text as null.
    for (int32_t i = 0; i < argumentCount; ++i) {
        numbers[i] = ArgumentNumber(arguments, i);
        texts[i] = ArgumentText(arguments[i]);
    }
    if (f->resultKind != kStringKind) {
        RValue_SetReal(result, CallShape<double>(*f, numbers, texts));
        return;
    }
    const char* text = CallShape<const char*>(*f, numbers, texts);
    RValue_SetString(result, text);
}

void DLL_Free(const char* library)
{
    char path[kDllPathSize];
    DLL_ResolvePath(library, path, sizeof path);
    // Goes through the whole table, as one library may have many entries. The symbols stay in
    // place, and the empty module is what makes DLL_Call refuse them.
    for (auto& f : Functions()) {
        if (f->libraryPath == path) f->module.reset();
    }
}

const DLL_RFunction* DLL_GetFunction(int32_t index)
{
    const auto& functions = Functions();
    // Index -1 from a failed definition ends up as null here, so calling it just gives 0.
    return index >= 0 && size_t(index) < functions.size() ? functions[size_t(index)].get() : nullptr;
}

DLL_Module DLL_FindModule(const char* libraryPath)
{
    if (libraryPath == nullptr) return nullptr;
    // Finds a library only through a function defined from it and not freed since; a library that
    // was merely loaded gives null.
    for (const auto& f : Functions())
        if (f->module && f->libraryPath == libraryPath) return f->module;
    return nullptr;
}
