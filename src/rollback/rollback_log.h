// rollback_log.h: the diagnostic log of the whole rollback netcode, and the stop for a
// broken invariant of it. The log is silent unless the switch "rollback_log" is on; it
// reads its switches once per process, on the first call.
#pragma once

// printf-style. Each message gets a "seconds.milliseconds : " prefix (time since the first
// message), goes to "log-<pid>.log" in the working folder when "rollback_log_file" is on,
// else to standard output, and is flushed at once.
void RollbackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether messages are written at all: callers skip costly formatting when not.
bool RollbackLog_Enabled();

// Logs "Assertion: <expression> @ <file>:<line> (pid:<pid>)", shows it under "Rollback
// Assertion Failed" (standard error without a display) and ends the process with code 1.
[[noreturn]] void RollbackAssertFail(const char* expression, const char* file, int line);

#ifdef __FILE_NAME__
#define ROLLBACK_SOURCE_FILE __FILE_NAME__
#else
#define ROLLBACK_SOURCE_FILE __FILE__
#endif

// The check's own text is what the stop reports, so write it as the invariant reads.
#define ROLLBACK_ASSERT(condition)                                                                           \
    ((condition) ? static_cast<void>(0) : RollbackAssertFail(#condition, ROLLBACK_SOURCE_FILE, __LINE__))
