// display_environment.cpp: linked into every test program that opens a window or starts the
// player. Without an X display that answers, the program's tests are skipped at once with
// the reason, instead of each one waiting for a window that never shows and then failing.
// ctest reports them as skipped: the reason's text is the display programs' skip pattern.
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h> // last: its macros (None, Bool, Status) clash with other headers

namespace {

class CDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return;
        }
        const char* name = std::getenv("DISPLAY");
        GTEST_SKIP() << "no X display answers (DISPLAY " << (name ? name : "unset")
                     << "); make test runs these tests under a virtual display";
    }
};

::testing::Environment* const g_displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new CDisplayEnvironment);

} // namespace
