// display_environment.cpp: linked into every test program that opens a window or starts the
// player. Without an X display that answers, the program's tests are skipped at once with
// the reason, instead of each one waiting for a window that never shows and then failing.
// ctest reports them as skipped: the reason's text is the display programs' skip pattern.
// The check only connects to the server's socket: a full client handshake here could die of
// SIGPIPE when a busy server drops the connection, failing a test that draws nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether the local X server that DISPLAY names accepts a connection. Remote displays
// ("host:0") are taken as answering: the tests then find out for themselves.
bool DisplayAnswers(const char* display)
{
    if (display == nullptr || display[0] == '\0') return false;
    std::string name(display);
    if (name.rfind("unix:", 0) == 0) name.erase(0, 4);
    if (name[0] != ':') return true;
    const std::string number = name.substr(1, name.find('.') - 1);
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

class CDisplayEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (DisplayAnswers(name)) return;
        GTEST_SKIP() << "no X display answers (DISPLAY " << (name ? name : "unset")
                     << "); make test runs these tests under a virtual display";
    }
};

::testing::Environment* const g_displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new CDisplayEnvironment);

} // namespace
