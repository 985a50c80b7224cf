// os_signal.cpp: POSIX backend of os_signal.h.
#include "os/os_signal.h"

namespace {

volatile std::sig_atomic_t* g_StopFlag = nullptr;

extern "C" void OnStopSignal(int)
{
    *g_StopFlag = 1;
}

} // namespace

void OsSignal_WatchStop(volatile std::sig_atomic_t* flag)
{
    g_StopFlag = flag;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Senders such as timeout(1) signal the process and then its group: a second request
    // while the first is pending only sets the flag again.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool OsSignal_StopPending()
{
    return g_StopFlag != nullptr && *g_StopFlag != 0;
}
