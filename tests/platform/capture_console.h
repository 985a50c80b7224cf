// capture_console.h: consoles that keep what is written to them, for tests that check the
// diagnostics and output lines a module writes.
#pragma once

#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Keeps every line written to it, whole.
class CRecordingConsole : public tagIConsole
{
  public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_list again;
        va_start(args, format);
        va_copy(again, args);
        const int length = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::string line(size_t(length > 0 ? length : 0), '\0');
        std::vsnprintf(line.data(), line.size() + 1, format, again);
        va_end(again);
        m_lines.push_back(line);
        m_text += line;
    }

    std::vector<std::string> m_lines; // one entry per Output call
    std::string m_text;               // everything, in order
};

// A recording console put in place of a console pointer while it lives.
class CCaptureConsole : public CRecordingConsole
{
  public:
    explicit CCaptureConsole(tagIConsole*& target) : m_target(target), m_saved(target) { target = this; }
    ~CCaptureConsole() override { m_target = m_saved; }
    CCaptureConsole(const CCaptureConsole&) = delete;
    CCaptureConsole& operator=(const CCaptureConsole&) = delete;

  private:
    tagIConsole*& m_target;
    tagIConsole* m_saved;
};
