// unattended.cpp: linked into every test program. Nobody answers dialogs in a test run, so
// the platform layer is told so before any test starts: message boxes and the other dialogs
// take their default answers, as in a run without a display. Players the tests start inherit
// it. A test that means to open a box removes it for the process it starts.
#include <cstdlib>

namespace {

const bool g_Unattended = setenv("LUMENO_UNATTENDED", "1", 1) == 0;

} // namespace
