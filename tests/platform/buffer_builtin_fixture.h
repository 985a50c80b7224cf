// buffer_builtin_fixture.h: calls buffer built-ins by name, as game code would, inside a
// temporary game folder and save area; the buffer table is emptied around every test.
#pragma once

#include "../vm/collect_at_exit.h"
#include "ds/ds_lifecycle.h"
#include "file_area_fixture.h"
#include "platform/buffer_builtins.h"
#include "platform/buffer_table.h"
#include "runtime/run_settings.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

class BufferBuiltinTest : public FileAreaTest
{
  protected:
    static void SetUpTestSuite()
    {
        g_Headless = true;
        Error_SetVariableTablesLoaded(true);
        int32_t id = -1;
        if (!Function_Find("buffer_create", &id)) Buffer_RegisterBuiltins();
    }

    void SetUp() override
    {
        FileAreaTest::SetUp();
        Buffer_DeleteAll();
    }

    void TearDown() override
    {
        Buffer_DeleteAll();
        DS_FreeAll();
        FileAreaTest::TearDown();
    }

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
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        const char* rowName = nullptr;
        int32_t argc = 0;
        Function_GetInfo(id, &rowName, &handler, &argc);
        std::vector<RValue> args(list);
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

    // The result as a number (reals, integers and bools); -999 for anything else.
    static double Num(const char* name, std::initializer_list<RValue> list = {})
    {
        RValue r = Call(name, list);
        double value = -999;
        switch (RValue_Kind(r)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            value = r.real;
            break;
        case VALUE_INT32:
            value = r.v32;
            break;
        case VALUE_INT64:
            value = double(r.v64);
            break;
        default:
            break;
        }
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
