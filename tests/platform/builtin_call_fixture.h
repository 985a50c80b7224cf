// builtin_call_fixture.h: calls built-ins by name, as game code would, inside the temporary
// game folder and save area of FileAreaTest. Each call takes over the argument values.
#pragma once

#include "file_area_fixture.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// Calls the built-in with the arguments (which it takes over) and returns its result.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    BuiltinHandler handler = nullptr;
    const char* rowName = nullptr;
    int32_t argc = 0;
    Function_GetInfo(id, &rowName, &handler, &argc);
    RValue result = RValue_MakeUndefined();
    try {
        handler(result, nullptr, nullptr, int(args.size()), args.data());
    } catch (...) {
        for (RValue& a : args)
            RValue_Free(&a);
        RValue_Free(&result);
        throw;
    }
    for (RValue& a : args)
        RValue_Free(&a);
    return result;
}

class BuiltinCallTest : public FileAreaTest
{
  protected:
    static RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }

    static RValue N(double d) { return RValue_MakeReal(d); }

    // Calls the built-in with the arguments (which it takes over) and returns its result.
    static RValue Call(const char* name, std::initializer_list<RValue> list = {})
    {
        return CallBuiltin(name, std::vector<RValue>(list));
    }

    // A real result's value; -999 for any other result.
    static double Real(const char* name, std::initializer_list<RValue> list = {})
    {
        RValue r = Call(name, list);
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
        RValue_Free(&r);
        return value;
    }

    static std::string Text(const char* name, std::initializer_list<RValue> list = {})
    {
        RValue r = Call(name, list);
        std::string text = RValue_Kind(r) != VALUE_STRING                 ? "<not a string>"
                           : r.str == nullptr || r.str->Text() == nullptr ? "<no text>"
                                                                          : r.str->Text();
        RValue_Free(&r);
        return text;
    }

    static std::string ErrorOf(const char* name, std::initializer_list<RValue> list = {})
    {
        try {
            RValue r = Call(name, list);
            RValue_Free(&r);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "<no error>";
    }
};
