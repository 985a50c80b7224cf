// os_dialog.cpp: message boxes through SDL, standard error when there is no display.
// SDL shows a box in a child process of ours and waits for it. A stop request (SIGTERM)
// must still end the game while a box is open, so a watcher thread ends that child when one
// comes; the box then counts as not shown. LUMENO_UNATTENDED set (not "0") means nobody is
// there to answer: no box opens, as without a display.
#include "os/os_dialog.h"

#include "os/os_signal.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

void PrintMessage(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

bool Unattended()
{
    const char* value = std::getenv("LUMENO_UNATTENDED");
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

// The processes the calling thread has started and that still run.
std::set<pid_t> ChildrenOf(pid_t thread)
{
    std::set<pid_t> children;
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    for (pid_t pid; list >> pid;)
        children.insert(pid);
    return children;
}

// Lives while a box is shown on this thread; ends the box's process on a stop request.
class CBoxWatch
{
  public:
    CBoxWatch() : m_thread(gettid()), m_before(ChildrenOf(m_thread)), m_watcher([this] { Watch(); }) {}
    ~CBoxWatch()
    {
        m_done = true;
        m_watcher.join();
    }
    CBoxWatch(const CBoxWatch&) = delete;
    CBoxWatch& operator=(const CBoxWatch&) = delete;

  private:
    void Watch()
    {
        while (!m_done) {
            if (OsSignal_StopPending()) {
                for (pid_t pid : ChildrenOf(m_thread))
                    if (m_before.count(pid) == 0) kill(pid, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    pid_t m_thread;
    std::set<pid_t> m_before;
    std::atomic<bool> m_done{false};
    std::thread m_watcher;
};

int ShowBox(const SDL_MessageBoxData* box, int* chosen)
{
    if (OsSignal_StopPending()) return -1; // the game is ending: nobody waits for an answer
    CBoxWatch watch;
    return SDL_ShowMessageBox(box, chosen);
}

} // namespace

bool OsDialog_HasDisplay()
{
    if (Unattended()) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

void OsDialog_ShowMessage(const char* title, const char* text, bool windowAllowed)
{
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (windowAllowed && OsDialog_HasDisplay()) {
        const SDL_MessageBoxButtonData ok = {
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.title = title;
        box.message = text;
        box.numbuttons = 1;
        box.buttons = &ok;
        int chosen = 0;
        if (ShowBox(&box, &chosen) == 0) return;
    }
    PrintMessage(title, text);
}

bool OsDialog_ShowErrorBox(const char* title, const char* text, bool canIgnore)
{
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!OsDialog_HasDisplay()) {
        PrintMessage(title, text);
        return !canIgnore;
    }
    // The box draws its own line breaks; carriage returns would show as stray glyphs.
    std::string shown;
    for (const char* p = text; *p; ++p)
        if (*p != '\r') shown += *p;

    enum
    {
        kAbort = 0,
        kIgnore = 1,
        kCopy = 2
    };
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAbort, "Abort"};
    if (canIgnore) buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIgnore, "Ignore"};
    buttons[count++] = {0, kCopy, "Copy"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = title;
    box.message = shown.c_str();
    box.numbuttons = count;
    box.buttons = buttons;
    for (;;) {
        int chosen = -1;
        if (ShowBox(&box, &chosen) != 0) {
            PrintMessage(title, text);
            return !canIgnore;
        }
        if (chosen != kCopy)
            // Closing the box without a button counts as the escape button (Abort when
            // ignoring is not offered).
            return chosen == kAbort || (chosen < 0 && !canIgnore);
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_SetClipboardText(text);
    }
}
