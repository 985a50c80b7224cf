// buffer_builtin_fixture.h: calls buffer built-ins by name, as game code would, inside a
// temporary game folder and save area; the buffer table is emptied around every test.
#pragma once

#include "../vm/collect_at_exit.h"
#include "builtin_call_fixture.h"
#include "ds/ds_lifecycle.h"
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

class BufferBuiltinTest : public BuiltinCallTest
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
};
