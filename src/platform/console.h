// console.h: the three process-wide consoles every diagnostic and game-facing line is
// written to, printf-style, and the message box of show_message and fatal errors.
// A TConsole line fans out to standard output, the remote debugger, the debugger stream
// and a log file, as the start-up settings (runtime/run_settings.h) ask. Any thread may
// write; lines are serialised so no two interleave inside a sink.
#pragma once

class tagIConsole
{
  public:
    virtual ~tagIConsole() = default;
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Discards everything.
class DummyConsole : public tagIConsole
{
  public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

class TConsole : public tagIConsole
{
  public:
    // `isDebug` picks the "-debugoutput" log file, otherwise the "-output" one.
    explicit constexpr TConsole(bool isDebug) : m_isDebug(isDebug) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  private:
    bool m_isDebug;
};

extern tagIConsole* g_DebugConsole;   // engine diagnostics and error reports
extern tagIConsole* g_OutputConsole;  // game output (show_debug_message), load progress
extern tagIConsole* g_VerboseConsole; // verbose start-up traces, discarded

// Where console lines go while start-up has set g_DebuggerOutput; the debugger server
// points it at its output buffer. Null: nowhere.
extern void (*g_DebugAppendOutput)(const char* text);

// Shows UTF-8 `text` in a message box titled with the window caption and returns 1 (OK)
// when it is closed. Headless, or without a display, the text goes to standard error.
int ShowMessage(const char* text);
