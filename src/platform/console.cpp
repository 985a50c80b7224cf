// console.cpp: the consoles and the message box.
// A line is formatted into a 4096-byte buffer on the caller's stack, so threads never share
// one; the sinks (standard output, the log files, the debugger stream) are written under
// one lock so that lines from different threads do not interleave.
#include "platform/console.h"

#include "os/os_debug_output.h"
#include "os/os_dialog.h"
#include "platform/load_save.h"
#include "platform/mutex.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

constexpr int kLineBytes = 4096;

constinit TConsole g_debugConsoleObject(true);
constinit TConsole g_outputConsoleObject(false);
constinit DummyConsole g_verboseConsoleObject;

// Made on first use and never destroyed: consoles must keep working while other
// globals are torn down at exit.
Mutex* ConsoleLock()
{
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* lock = new (storage) Mutex("ConsoleMutex");
    return lock;
}

void AppendToLog(const char* path, const char* text)
{
    FILE* file = LoadSave_OpenFileUTF8(path, "a+");
    if (file == nullptr) return;
    std::fputs(text, file);
    std::fclose(file);
}

// Newer games print "\r\n" and expect one line break: CR LF and LF CR become LF; a lone
// CR stays.
void WriteFoldedLineBreaks(const char* text)
{
    char folded[kLineBytes];
    int out = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            folded[out++] = '\n';
            ++p;
        } else {
            folded[out++] = *p;
        }
    }
    folded[out] = '\0';
    std::fputs(folded, stdout);
}

} // namespace

tagIConsole* g_DebugConsole = &g_debugConsoleObject;
tagIConsole* g_OutputConsole = &g_outputConsoleObject;
tagIConsole* g_VerboseConsole = &g_verboseConsoleObject;
void (*g_DebugAppendOutput)(const char* text) = nullptr;

void DummyConsole::Output(const char*, ...)
{
}

void TConsole::Output(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    va_list direct;
    va_copy(direct, args);
    char text[kLineBytes];
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);

    // The debugger buffer has its own lock; handing over outside ours keeps the two apart.
    if (g_DebuggerOutput && g_DebugAppendOutput != nullptr) g_DebugAppendOutput(text);

    MutexLock hold(ConsoleLock());
    // Older games get the whole line on standard output, uncut.
    if (!g_HeaderMajor2OrLater) std::vfprintf(stdout, format, direct);
    va_end(direct);
    if (g_OutputDebugString) OsDebugOutput_Write(text);
    const char* logFile = m_isDebug ? g_DebugOutputFile : g_OutputFile;
    if (logFile != nullptr) AppendToLog(logFile, text);
    if (g_HeaderMajor2OrLater) WriteFoldedLineBreaks(text);
    std::fflush(stdout);
}

int ShowMessage(const char* text)
{
    GR_D3D_SuspendForDialog();
    OsDialog_ShowMessage(Window_GetCaption(), text, !g_Headless);
    return 1;
}
