// extension_functions.cpp: see extension_functions.h. Bindings are kept by id in a map:
// ids come from the data file and may be sparse or large, so no table is sized by them.
#include "extension/extension_functions.h"

#include "extension/extension_packages.h"
#include "extension/external_calls.h"
#include "extension/native_library.h"
#include "extension/service_table.h"
#include "room/instance.h"
#include "runtime/object_resource.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/script.h"
#include "vm/vm_error.h"

#include <unordered_map>

namespace {

// Connects the functions declared by extension packages to symbols in native libraries and routes
// calls to them by id. Extension_LoadNative loads each library and records a binding per function,
// and Extension_CallFunction looks the id up there and passes the call on. The init and final
// functions named by the files run through the same bindings or as scripts, so they need the
// bindings in place. Bindings point into the packages, so they must not outlive them.
constexpr int32_t kCallKindNative = 0;
// Marks an id that no function has. It is not simply -1 because a declared argument count may
// itself be negative.
constexpr int32_t kNoFunctionArgCount = -100;
constexpr int32_t kFirstConvention = 12;
// The initialiser's names: a C export, and a C++ export of
// void KVExtensionInitialise(const KVLumenoInterface*, unsigned long).
constexpr const char* kInitialiserNames[] = {"KVExtensionInitialise",
                                             "_Z21KVExtensionInitialisePK17KVLumenoInterfacem"};

using InitialiserFn = void (*)(const KVLumenoInterface* table, size_t size);

// The function pointer is borrowed from the package's file, which owns the object.
struct SBinding
{
    int32_t nativeIndex = -1;
    int32_t callKind = -1;
    CExtensionFunction* function = nullptr;
};

std::unordered_map<int32_t, SBinding> g_Bindings;

// A native library file: it has an extension, and the extension is not a script one.
bool IsNativeFile(const std::string& name)
{
    // Only the last dot counts and only three characters after it are compared, with case:
    // "a.b.vxl" is a script file, "lib.so" is native, and a name without a dot is neither loaded
    // nor bound.
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, 3, "vxl") != 0;
}

// The visitor returns true to stop the whole walk, across files and packages alike.
template <typename Visit> void ForEachFunction(Visit visit)
{
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        for (auto& file : package->m_files)
            for (auto& f : file->m_functions)
                if (visit(*package, *file, *f)) return;
    }
}

void CallInitialiser(const DLL_Module& module, const char* path)
{
    // The first exported name wins and ends the search, so a library that exports both is
    // initialised once.
    for (const char* name : kInitialiserNames) {
        const int32_t index = DLL_Define(module, path, name, 0, 0, nullptr, false);
        const DLL_RFunction* f = DLL_GetFunction(index);
        if (f == nullptr) continue;
        // The table lives in this stack frame, so the library must copy what it wants to keep and
        // not hold the pointer. The size passed along tells it how much of the table exists.
        KVLumenoInterface table;
        KVLumenoInterface_Fill(&table);
        reinterpret_cast<InitialiserFn>(f->symbol)(&table, sizeof table);
        return;
    }
}

void BindFile(CExtensionPackage& package, CExtensionFile& file)
{
    char path[kDllPathSize];
    // The load also fills path, which the definitions below and the initialiser lookup reuse.
    file.m_module = DLL_Load(file.m_fileName.c_str(), path, sizeof path);
    for (auto& f : file.m_functions) {
        f->m_package = &package;
        // Starts all false, and the loop writes one flag per declared type, so kDllFlagCount must
        // be at least kExtensionMaxArgumentTypes.
        bool strings[kDllFlagCount] = {};
        for (int32_t i = 0; i < kExtensionMaxArgumentTypes; ++i)
            strings[i] = f->m_argumentTypes[i] == kExtensionTypeString;
        // An id that occurs twice keeps one entry, and the function bound last replaces the
        // earlier one.
        SBinding& binding = g_Bindings[f->m_id];
        binding.function = f.get();
        binding.nativeIndex =
            DLL_Define(file.m_module, path, f->m_externalName.c_str(), f->m_kind == kFirstConvention ? 0 : 1,
                       f->m_argumentCount, strings, f->m_returnType == kExtensionTypeString);
        binding.callKind = kCallKindNative;
    }
    // Runs after the file's functions are defined, and only when the library did load.
    if (file.m_module) CallInitialiser(file.m_module, path);
}

// The argument readers and the service table's accessors name the running function in
// their errors: while an extension function runs, it is the running built-in.
class CRunningFunction
{
  public:
    // The previous row is saved before the body replaces it, so nested extension calls unwind
    // correctly. The global points into this object, which is why it cannot be copied and must
    // live for the whole call.
    explicit CRunningFunction(const CExtensionFunction* f)
        : m_row{f != nullptr ? f->m_name.c_str() : "", nullptr, f != nullptr ? f->m_argumentCount : -1},
          m_saved(g_CurrentBuiltin)
    {
        g_CurrentBuiltin = &m_row;
    }
    ~CRunningFunction() { g_CurrentBuiltin = m_saved; }
    CRunningFunction(const CRunningFunction&) = delete;
    CRunningFunction& operator=(const CRunningFunction&) = delete;

  private:
    BuiltinFunction m_row;
    const BuiltinFunction* m_saved;
};

// The pointer stays valid while other ids are added, but not after the map is cleared.
const SBinding* FindBinding(int32_t id)
{
    auto found = g_Bindings.find(id);
    return found != g_Bindings.end() ? &found->second : nullptr;
}

// The function of that name in the package; null when it has none.
CExtensionFunction* FindInPackage(CExtensionPackage& package, const std::string& name)
{
    for (auto& file : package.m_files)
        for (auto& f : file->m_functions)
            if (f->m_name == name) return f.get();
    return nullptr;
}

// One file's initialisation or finalisation function, with a temporary instance as self
// and other: a script of that name first, else a function of the package.
bool RunFileFunction(CExtensionPackage& package, const std::string& name, const char* missingMessage)
{
    auto* temporary = new CInstance(0.0f, 0.0f, 0, Object_Count(), false);
    // Nothing else refers to the temporary instance, so without the root a collection during the
    // call could free it. The guard removes the root on every way out, and the instance is then
    // left to the collector.
    GC_AddRoot(temporary);
    struct SUnpin
    {
        CInstance* instance;
        ~SUnpin() { GC_RemoveRoot(instance); }
    } unpin{temporary};
    // The script of that name, stored with or without the "vxl_Script_" prefix.
    const int32_t script = Script_FindIndex(name.c_str());
    RValue result = RValue_MakeUndefined();
    if (script >= 0) {
        const bool called = Script_Call(script, temporary, temporary, 0, &result, nullptr);
        // The result is of no interest but may own memory, so it is released before the outcome is
        // examined.
        RValue_Free(&result);
        if (!called) {
            KVError("%s", Error_GetLastText());
            return false;
        }
        return true;
    }
    const CExtensionFunction* f = FindInPackage(package, name);
    if (f == nullptr) {
        // The message is used as a format and must contain exactly one %s for the name.
        KVError(missingMessage, name.c_str());
        return false;
    }
    const SBinding* binding = FindBinding(f->m_id);
    // A function without a native binding is skipped and still counts as success.
    if (binding != nullptr && binding->callKind == kCallKindNative)
        DLL_Call(temporary, temporary, binding->nativeIndex, 0, nullptr, &result);
    RValue_Free(&result);
    return true;
}

// Files run in package order for both phases, and the first failure ends the run, so later files
// are not reached.
bool RunFileFunctions(bool initialise)
{
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        for (auto& file : package->m_files) {
            const std::string& name = initialise ? file->m_initFunction : file->m_finalFunction;
            if (name.empty()) continue;
            if (!RunFileFunction(*package, name,
                                 initialise ? "Could not locate initialization function %s"
                                            : "Could not locate finalization function %s"))
                return false;
        }
    }
    return true;
}

} // namespace

int32_t Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        const CExtensionFunction* f = FindInPackage(*package, name);
        // Only the first match in a package is considered. If its id is negative, the search moves
        // on to the next package.
        if (f != nullptr && f->m_id >= 0) return f->m_id;
    }
    return -1;
}

int32_t Extension_GetFunctionArgCount(int32_t id)
{
    int32_t count = kNoFunctionArgCount;
    ForEachFunction([&](CExtensionPackage&, CExtensionFile&, CExtensionFunction& f) {
        if (f.m_id != id) return false;
        count = f.m_argumentCount;
        // A negative count does not end the search: if one function with this id has -1 and a
        // later one has 3, the answer is 3. With only negative counts, the last one seen is
        // returned.
        return count >= 0;
    });
    return count;
}

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int argc, RValue* args,
                            RValue* result)
{
    const SBinding* binding = FindBinding(id);
    if (binding != nullptr && binding->callKind == kCallKindNative) {
        CRunningFunction running(binding->function);
        DLL_Call(self, other, binding->nativeIndex, argc, args, result);
        return true;
    }
    // For a known function without a native binding this returns true, although nothing ran and
    // result was not touched. False means that no function has the id.
    return Extension_GetFunctionArgCount(id) != kNoFunctionArgCount;
}

bool Extension_CallFunctionById(CInstance* self, CInstance* other, int32_t callableId, int argc, RValue* args,
                                RValue* result)
{
    // Callable ids are extension ids shifted up by kExtensionIdBase, so base + 7 calls function 7.
    return Extension_CallFunction(self, other, callableId - kExtensionIdBase, argc, args, result);
}

void Extension_LoadNative()
{
    // Cleared first so that a second load keeps no pointers from the earlier one.
    g_Bindings.clear();
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr || package->IsMakers()) continue;
        for (auto& file : package->m_files)
            if (IsNativeFile(file->m_fileName)) BindFile(*package, *file);
    }
}

void Extension_Free()
{
    // The bindings go first because they point at functions that freeing the packages destroys.
    g_Bindings.clear();
    Extension_FreePackages();
}

bool Extension_RunInitFunctions()
{
    return RunFileFunctions(true);
}

// Has to run before Extension_Free, which removes both the packages it walks and the bindings it
// calls through.
bool Extension_RunFinalFunctions()
{
    return RunFileFunctions(false);
}
