// The names of other targets answer their stubs' fixed values, whatever they are given.
#include "extension/other_targets.h"

#include "extension_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OtherTargetsTest = ExtensionTest;

} // namespace

// Sends a table of names through one identical call and checks the kind of the result, its value
// and the text left on the debug console.
TEST_F(OtherTargetsTest, EachFamilyAnswersItsStubsValue)
{
    struct SCase
    {
        const char* name;
        double want;
        const char* line; // on the debug console
    };
    const SCase cases[] = {
        {"switch_controller_acceleration", -1, ""},
        {"psn_unlock_trophy", -1, ""},
        {"xboxone_fire_event", -1, ""},
        {"achievement_login", 0, ""},
        {"extension_stubfunc_real", 0, ""},
        {"win8_share_url", 0, "Windows8 functionality not supported\n"},
        {"uwp_appbar_enable", 0, "Windows UWP functionality not supported\n"},
    };
    for (const SCase& c : cases) {
        // A fresh capture for each name keeps one case's output out of the next comparison.
        CCaptureConsole debug(g_DebugConsole);
        // Five mixed arguments go to each name, so a stub that checked argument count or type
        // would fail here.
        RValue result = Call(c.name, {N(1), Str("two"), N(3), N(4), N(5)});
        EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.name;
        EXPECT_EQ(Real(result), c.want) << c.name;
        EXPECT_EQ(debug.m_text, c.line) << c.name;
    }
    EXPECT_EQ(Text("extension_stubfunc_string", {N(1)}), "<no text>");
}
