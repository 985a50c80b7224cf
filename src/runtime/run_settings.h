// run_settings.h: settings that start-up owns (command line, data-file header, option chunk,
// debugger start) and that the platform layer reads. Start-up writes them before the
// readers run; the readers never write them.
#pragma once

// The data file's header gives a major version of 2 or more (set by the header pre-pass).
extern bool g_HeaderMajor2OrLater;

// "-outputdebugstring": every console line also goes to the debugger stream.
extern bool g_OutputDebugString;

// "-debugoutput" and "-output": UTF-8 paths of the log files of the debug and the output
// console; null when the option was not given. Owned by start-up.
extern const char* g_DebugOutputFile;
extern const char* g_OutputFile;

// Console lines go to the remote debugger: set when the debug server listens and the
// header flag above is clear.
extern bool g_DebuggerOutput;

// "-headless": no dialogs; message boxes go to standard error.
extern bool g_Headless;

// Milliseconds at the end of a precise sleep that are spun instead of slept ("-sleepmargin",
// "@@SleepMargin"); 10 until start-up changes it.
extern int g_SleepMargin;
