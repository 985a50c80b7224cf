// rollback_env_test.cpp: the environment switches and numbers of the rollback layer.
#include "rollback/rollback_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char* kName = "lumeno_rollback_env_test";

void SetValue(const char* value)
{
    // The 1 lets setenv replace the value left by the previous case.
    if (value != nullptr)
        setenv(kName, value, 1);
    else
        unsetenv(kName);
}

TEST(RollbackEnv, SwitchIsOnForNonzeroNumbersAndTrue)
{
    struct SCase
    {
        const char* value; // null: absent
        bool on;
    };
    // Nonzero numbers switch on, negative ones too, and so does "true" in upper, lower or mixed
    // case. "truex" stays off, so a matching start is not enough.
    constexpr SCase kCases[] = {{"1", true},    {"42", true},     {"TRUE", true},  {"True", true},
                                {"true", true}, {"-3", true},     {"0", false},    {"yes", false},
                                {"", false},    {"truex", false}, {nullptr, false}};
    for (const SCase& c : kCases) {
        SetValue(c.value);
        EXPECT_EQ(ReadEnvSwitch(kName), c.on) << "value: " << (c.value != nullptr ? c.value : "(absent)");
    }
    // Leaves the variable absent for whatever runs next in the process.
    unsetenv(kName);
}

TEST(RollbackEnv, IntReadsTheLeadingNumber)
{
    struct SCase
    {
        const char* value;
        int32_t want;
    };
    // Text without a leading number, empty text and an absent variable all give 0, so a caller
    // cannot tell them from a real 0.
    constexpr SCase kCases[] = {{"150ms", 150}, {"-20", -20}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    for (const SCase& c : kCases) {
        SetValue(c.value);
        EXPECT_EQ(ReadEnvInt(kName), c.want) << "value: " << (c.value != nullptr ? c.value : "(absent)");
    }
    unsetenv(kName);
}

} // namespace
