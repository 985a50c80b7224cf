// builtin_fixture.h: runs ds_ built-ins the way the VM calls them (result preset
// undefined, the row current for the argument readers' messages) and captures the lines
// written to g_OutputConsole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/capture_console.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_value.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

class DsBuiltinTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Function_FreeTable();
        DS_RegisterBuiltins();
        m_saved = g_OutputConsole;
        g_OutputConsole = &m_console;
    }
    void TearDown() override
    {
        g_OutputConsole = m_saved;
        g_CurrentBuiltin = nullptr;
        DS_FreeAll();
        DS_SetPrecision(1e-08);
        Function_FreeTable();
    }

    // Runs the built-in as the VM would: result preset undefined, the row current.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        g_CurrentBuiltin = Function_GetRow(id);
        RValue result = RValue_MakeUndefined();
        g_CurrentBuiltin->handler(result, nullptr, nullptr, int(args.size()), args.data());
        g_CurrentBuiltin = nullptr;
        return result;
    }
    double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            RValue r = Call(name, std::move(args));
            RValue_Free(&r);
        } catch (const KVVXLException& e) {
            g_CurrentBuiltin = nullptr;
            return e.Message();
        }
        return "";
    }

    static RValue R(double d) { return RValue_MakeReal(d); }

    CRecordingConsole m_console;
    tagIConsole* m_saved = nullptr;
};
