// run_settings.cpp: the starting values; start-up changes them.
#include "runtime/run_settings.h"

bool g_HeaderMajor2OrLater = false;
bool g_OutputDebugString = false;
const char* g_DebugOutputFile = nullptr;
const char* g_OutputFile = nullptr;
bool g_DebuggerOutput = false;
bool g_Headless = false;
int g_SleepMargin = 10;
