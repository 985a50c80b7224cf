// builtin_fixture.h: calls built-in handlers the way the interpreter does (result undefined on
// entry, arguments owned by the caller) and releases every value a test made when it ends.
// Objects and arrays are collector-owned; the program frees them at exit as the player does.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../vm/collect_at_exit.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

class BuiltinTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        for (RValue& v : m_kept)
            RValue_Free(&v);
        m_kept.clear();
        TempMemory_Reset();
        g_CurrentArrayOwner = 0;
        g_ErrorsSuppressed = false;
        g_ErrorRaised = false;
    }

    // A value the fixture releases at the end of the test.
    RValue Keep(RValue v)
    {
        m_kept.push_back(v);
        return v;
    }
    RValue Str(const char* text)
    {
        RValue v;
        RValue_InitString(&v, text);
        return Keep(v);
    }
    RValue Real(double d) { return RValue_MakeReal(d); }
    // A new array holding copies of the values.
    RValue Arr(std::initializer_list<RValue> values)
    {
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(int32_t(values.size()));
        int32_t i = 0;
        for (const RValue& v : values)
            RValue_Copy(array->Element(i++), &v);
        return Keep(RValue_MakeArray(array));
    }

    // Runs the handler on copies of the arguments; the result is kept for release.
    RValue Call(BuiltinHandler handler, std::initializer_list<RValue> args, CInstance* self = nullptr)
    {
        std::vector<RValue> copies;
        for (const RValue& v : args) {
            copies.push_back(RValue_MakeUndefined());
            RValue_Copy(&copies.back(), &v);
        }
        RValue result = RValue_MakeUndefined();
        try {
            handler(result, self, self, int(copies.size()), copies.data());
        } catch (...) {
            Release(copies);
            RValue_Free(&result);
            throw;
        }
        Release(copies);
        return Keep(result);
    }

    // The message the call raised, "" when it raised none.
    std::string ErrorOf(BuiltinHandler handler, std::initializer_list<RValue> args)
    {
        try {
            Call(handler, args);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    static std::string Text(const RValue& v)
    {
        EXPECT_EQ(RValue_Kind(v), uint32_t(VALUE_STRING));
        return RValue_Kind(v) == VALUE_STRING && v.str && v.str->m_text ? v.str->m_text : "";
    }
    static double Num(const RValue& v)
    {
        EXPECT_TRUE(RValue_Kind(v) == VALUE_REAL || RValue_Kind(v) == VALUE_BOOL) << RValue_KindName(v);
        return v.real;
    }
    static bool IsUndefined(const RValue& v) { return RValue_Kind(v) == VALUE_UNDEFINED; }
    // Element texts of an array of strings and numbers: "a", "", "1"...
    static std::vector<std::string> Items(const RValue& v)
    {
        std::vector<std::string> out;
        if (RValue_Kind(v) != VALUE_ARRAY || !v.arr) return out;
        for (int32_t i = 0; i < v.arr->m_length; ++i) {
            const RValue& e = *v.arr->Element(i);
            if (RValue_Kind(e) == VALUE_STRING)
                out.push_back(e.str && e.str->m_text ? e.str->m_text : "");
            else if (RValue_Kind(e) == VALUE_REAL)
                out.push_back(std::to_string(int64_t(e.real)));
            else
                out.push_back(std::string("<") + RValue_KindName(e) + ">");
        }
        return out;
    }

  private:
    static void Release(std::vector<RValue>& values)
    {
        for (RValue& v : values)
            RValue_Free(&v);
    }

    std::vector<RValue> m_kept;
};
