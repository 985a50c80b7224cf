// command_line.h: the process command line turned into settings, and the parameter list
// that parameter_count and parameter_string answer from.
// Invariant: the parameter list holds every token in command-line order (at most
// kMaxParameters), the program path first; settings only change inside
// Lumeno_ParseCommandLine, which the entry point calls once per run.
#pragma once

#include <cstddef>
#include <string>

constexpr int kMaxParameters = 100;
constexpr size_t kMaxTokenBytes = 4095;

// Vertex-buffer method choices of "-multivb", "-novb" and options.ini.
enum class EVertexBufferMethod
{
    OneShared = 0,
    Several = 1,
    None = 2
};

struct SCommandLine
{
    std::string gameFile;   // the game to run; empty when none is known yet
    bool exitGiven = false; // "-exit": a game to run once this one ends
    std::string exitFile;
    std::string dir;         // "-dir": stored, not used
    std::string kvdebugPath; // "-kvdebugpath": stored, not used
    std::string recordFile;  // shared by "-record" and "-playback": the later wins
    bool record = false;
    bool playback = false;
    bool debug = false;
    int debugOverlayFlags = 0; // 2 with "-debug", plus 0x10 with "-audiodebug"
    bool physicsAssertErrors = false;
    bool trace = false;
    bool extensionCallsOff = false; // "-ext"
    bool noErrors = false;
    bool runCode = true; // false with "-oldexec": no code object runs
    bool noAudio = false;
    bool inAWindow = false;
    bool crashHandling = false; // "-minidump", "-fullminidump", "-headless"
    bool fullMinidump = false;
    std::string minidumpDir;
    bool outputDebugString = false;
    bool networkDebug = false;
    bool outputGiven = false;
    std::string outputFile;
    bool debugOutputGiven = false;
    std::string debugOutputFile;
    bool headless = false;
    bool profileDump = false;
    std::string profileDumpFile;
    int profileDumpCount = 0;
    bool sleepMarginGiven = false;
    int sleepMargin = 0;
    bool vertexBufferChosen = false;
    EVertexBufferMethod vertexBufferMethod = EVertexBufferMethod::OneShared;
    bool manualVsync = false;
    bool noDirectInput = false;
    bool wallpaper = false;
};

extern SCommandLine g_CommandLine;

// Parses the whole UTF-8 text into g_CommandLine and the parameter list. A null text only
// resets the per-run switches. The game file (g_CommandLine.gameFile) is left as the
// caller set it unless "-game" replaces it.
void Lumeno_ParseCommandLine(const char* text);

// Reads one token of `text` from `position` into `token` and appends it to the parameter
// list; returns the position after it. At the end of the text nothing is appended.
const char* Lumeno_NextToken(const char* position, std::string& token);

int Parameter_Count();
// The parameter at `index`, or null outside 0 .. Parameter_Count() - 1.
const char* Parameter_Get(int index);
