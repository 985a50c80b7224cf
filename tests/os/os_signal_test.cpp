// Stop requests from outside: a terminate or interrupt signal sets the watched flag and
// nothing else, however often it comes.
#include "os/os_signal.h"

#include <gtest/gtest.h>

TEST(OsSignal, TerminateAndInterruptOnlySetTheFlag)
{
    static volatile std::sig_atomic_t flag = 0;
    OsSignal_WatchStop(&flag);
    for (int sig : {SIGTERM, SIGINT}) {
        flag = 0;
        std::raise(sig);
        EXPECT_EQ(flag, 1) << sig;
        // timeout(1) signals the process and then its group: the second one must not kill it.
        std::raise(sig);
        EXPECT_EQ(flag, 1) << sig;
    }
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}
