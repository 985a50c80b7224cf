// program_runner.h: what the speed programs under bench/vm share: the VM set up as start-up
// leaves it, programs in the assembler's text with variables, built-ins and scripts named by
// {name}, and a runner that loads them, runs script 0 once per benchmark iteration and
// checks its result.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../tests/vm/code_chunks.h"
#include "ds/ds_lifecycle.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_builtins.h"
#include "value/type_builtins.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

// Recursive fib of argument 0: script 0 calls itself (script id 100000).
inline const char* const kFibScript = ".args 1\n.flags 4\n"
                                      " push.v argscope.#0\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                                      " push.v argscope.#0\n ret.v\n"
                                      "recurse:\n"
                                      " push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                                      " push.v argscope.#0\n push.i.e 2\n sub.i.v\n call.i #100000 1\n"
                                      " add.v.v\n ret.v\n";

// Replaces {name} with the raw id of a variable, {f:name} of a built-in function,
// {b:name} of a built-in variable and {s:n} of script n.
inline std::string Ids(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find('{', at);
        if (open == std::string::npos) {
            out += text.substr(at);
            break;
        }
        size_t close = text.find('}', open);
        out += text.substr(at, open - at);
        std::string key = text.substr(open + 1, close - open - 1);
        int32_t id = -1;
        if (key.rfind("f:", 0) == 0)
            Function_Find(key.c_str() + 2, &id);
        else if (key.rfind("b:", 0) == 0)
            id = Variable_BuiltIn_Find(key.c_str() + 2);
        else if (key.rfind("s:", 0) == 0)
            id = kScriptIdBase + std::stoi(key.substr(2));
        else
            id = Variable_FindOrAdd(key.c_str());
        if (id < 0)
            throw std::runtime_error("no id for " + key);
        out += "#" + std::to_string(id);
        at = close + 1;
    }
    return out;
}

// The VM as start-up leaves it for running code: the memory manager's pools, built-in
// variables and functions, the name table and the global object.
struct SVM
{
    SVM()
    {
        MemoryManager::Init();
        Variable_BuiltIn_Init();
        Variable_InitTables(64, 64);
        Function_FreeTable();
        ScriptObjects_RegisterBuiltins();
        Math_RegisterBuiltins();
        DS_RegisterBuiltins();
        m_global = KVObject_Alloc(64, VALUE_UNSET, OBJECT_KIND_STRUCT);
        Variable_SetGlobalObject(m_global);
        GC_SetGlobalObject(m_global);
        Variable_ResetGlobalDefined();
    }
    KVObjectBase* m_global;
};

inline SVM& VM()
{
    static SVM vm;
    return vm;
}

struct SProgram
{
    std::vector<std::string> scripts; // script 0 runs; the rest are called by index
    std::vector<RValue> args;
    // Makes the arguments once the scripts are loaded, when they need them.
    std::function<std::vector<RValue>()> makeArgs = nullptr;
};

// Loads the program, runs script 0 once per iteration with self and checks the result.
inline void RunProgram(benchmark::State& state, const SProgram& program, double want, CInstance* self = nullptr,
                CInstance* other = nullptr)
{
    VM();
    TestGame game;
    for (size_t i = 0; i < program.scripts.size(); ++i)
        game.Script("s" + std::to_string(i), Ids(program.scripts[i]));
    SLoadedCode code;
    code.Load(game.Build());
    const std::vector<RValue> given = program.makeArgs ? program.makeArgs() : program.args;
    double got = 0;
    for (auto _ : state) {
        std::vector<RValue> args = given;
        RValue result = RValue_MakeUndefined();
        // The locals object that the loader's locals count would give an event's code.
        KVObjectBase* locals = VM_CreateLocals(16);
        try {
            VM_ExecuteCode(Script_Get(0)->GetCode(), self, other, &result, locals, int32_t(args.size()),
                           args.data());
        } catch (const KVVXLException& e) {
            state.SkipWithError(e.Message());
            break;
        }
        locals->Collect();
        got = RValue_Kind(result) == VALUE_REAL ? result.real : NAN;
        RValue_Free(&result);
    }
    if (got != want)
        state.SkipWithError(("wrong result " + std::to_string(got) + ", want " + std::to_string(want)).c_str());
}

// A top-tested while over local `i` from 0 to n around body; tag keeps the labels apart.
inline std::string WhileLoop(const std::string& n, const std::string& body, const std::string& tag = "")
{
    return " push.i.e 0\n pop.v.i local.{i}\n"
           "loop" + tag + ":\n push.v local.{i}\n push.i " +
           n + "\n set.i.v lt\n bf end" + tag + "\n" + body +
           " push.v local.{i}\n push.i.e 1\n add.i.v\n pop.v.v local.{i}\n b loop" + tag + "\nend" + tag + ":\n";
}

