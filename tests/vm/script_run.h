// script_run.h: runs a prepared script with no self or other, as a call from the engine does,
// and releases the argument values afterwards, also when the run raises.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "raised_message.h"
#include "vm/interpreter.h"
#include "vm/script.h"

inline RValue RunScript(int32_t script, std::vector<RValue> args = {})
{
    RValue result = RValue_MakeUndefined();
    struct SRelease
    {
        std::vector<RValue>& values;
        ~SRelease()
        {
            for (RValue& v : values)
                RValue_Free(&v);
        }
    } release{args};
    VM_ExecuteCode(Script_Get(script)->GetCode(), nullptr, nullptr, &result, nullptr, int32_t(args.size()),
                   args.data());
    return result;
}

// The message of the error the run raises, "" when none.
inline std::string RunScriptForError(int32_t script, std::vector<RValue> args = {})
{
    return ErrorOf([&] {
        RValue result = RunScript(script, std::move(args));
        RValue_Free(&result);
    });
}
