// command_line.cpp: tokenizer and option table of the process command line.
// A token is a run of bytes above ' ', where double quotes toggle quoting and are dropped.
// Every token is kept as a parameter (up to kMaxParameters); a token longer than
// kMaxTokenBytes is cut there, so nothing grows without bound.
#include "runtime/command_line.h"

#include "physics/physics_lifecycle.h"
#include "runtime/run_settings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Turns the command line into settings and a parameter list in one left-to-right pass.
// Lumeno_ParseCommandLine takes tokens one at a time from Lumeno_NextToken and looks each up in
// kOptions; a matching entry writes to g_CommandLine and, for some options, to the run settings as
// well. An option with arguments pulls them from the same text position, so the loop never sees
// them as options. Lumeno_NextToken itself appends to g_Parameters, so options, their arguments
// and unknown tokens all end up in the list that Parameter_Get reads.
SCommandLine g_CommandLine;

namespace {

std::vector<std::string> g_Parameters;

using OptionFn = void (*)(const char*& position);

// Moves the parse loop's own position past the argument. At the end of the text the result is
// empty, and a following token is taken even when it looks like an option: "-game -trace" makes
// "-trace" the game file.
std::string NextArgument(const char*& position)
{
    std::string argument;
    position = Lumeno_NextToken(position, argument);
    return argument;
}

// Hands out c_str() pointers into the strings of g_CommandLine. Assigning one of those strings may
// move its storage, so this must run after each such assignment and after the matching given flag
// is set; otherwise the setting stays null or dangles.
void SetOutputFiles()
{
    SCommandLine& c = g_CommandLine;
    g_OutputFile = c.outputGiven ? c.outputFile.c_str() : nullptr;
    g_DebugOutputFile = c.debugOutputGiven ? c.debugOutputFile.c_str() : nullptr;
}

// `apply` receives the position by reference: an option with arguments advances it, one without
// leaves it alone.
struct SOption
{
    const char* name;
    OptionFn apply;
};

// clang-format off
const SOption kOptions[] = {
    {"-game", [](const char*& p) { g_CommandLine.gameFile = NextArgument(p); }},
    {"-exit", [](const char*& p) {
        g_CommandLine.exitFile = NextArgument(p);
        g_CommandLine.exitGiven = true; }},
    {"-dir", [](const char*& p) { g_CommandLine.dir = NextArgument(p); }},
    {"-kvdebugpath", [](const char*& p) { g_CommandLine.kvdebugPath = NextArgument(p); }},
    {"-record", [](const char*& p) {
        // "-record" and "-playback" write the same string but separate flags, so giving both
        // leaves both flags set.
        g_CommandLine.recordFile = NextArgument(p);
        g_CommandLine.record = true; }},
    {"-playback", [](const char*& p) {
        g_CommandLine.recordFile = NextArgument(p);
        g_CommandLine.playback = true; }},
    {"-debug", [](const char*&) {
        // Only a development run without a packaged game turns debugging on.
        if (!g_CommandLine.gameFile.empty())
            return;
        g_CommandLine.debug = true;
        // "-audiodebug" adds 0x10 to this, so "-debug -audiodebug" gives 0x12.
        g_CommandLine.debugOverlayFlags = 2;
        g_CommandLine.physicsAssertErrors = true;
        Physics_InstallAssertHandler(); }},
    {"-trace", [](const char*&) { g_CommandLine.trace = true; }},
    {"-ext", [](const char*&) { g_CommandLine.extensionCallsOff = true; }},
    {"-noerrors", [](const char*&) { g_CommandLine.noErrors = true; }},
    {"-oldexec", [](const char*&) { g_CommandLine.runCode = false; }},
    {"-noaudio", [](const char*&) { g_CommandLine.noAudio = true; }},
    {"-inawindow", [](const char*&) { g_CommandLine.inAWindow = true; }},
    {"-minidump", [](const char*&) { g_CommandLine.crashHandling = true; }},
    {"-fullminidump", [](const char*&) {
        g_CommandLine.crashHandling = true;
        g_CommandLine.fullMinidump = true; }},
    {"-minidumpdir", [](const char*& p) { g_CommandLine.minidumpDir = NextArgument(p); }},
    {"-outputdebugstring", [](const char*&) {
        g_CommandLine.outputDebugString = true;
        g_OutputDebugString = true; }},
    {"-audiodebug", [](const char*&) { g_CommandLine.debugOverlayFlags += 0x10; }},
    {"-networkdebug", [](const char*&) { g_CommandLine.networkDebug = true; }},
    {"-output", [](const char*& p) {
        g_CommandLine.outputFile = NextArgument(p);
        g_CommandLine.outputGiven = true;
        SetOutputFiles(); }},
    {"-debugoutput", [](const char*& p) {
        g_CommandLine.debugOutputFile = NextArgument(p);
        g_CommandLine.debugOutputGiven = true;
        SetOutputFiles(); }},
    {"-headless", [](const char*&) {
        g_CommandLine.headless = true;
        g_CommandLine.crashHandling = true;
        g_Headless = true; }},
    {"-profiledump", [](const char*& p) {
        g_CommandLine.profileDumpFile = NextArgument(p);
        // The count is the second argument, so it must be read after the file name. std::atoi
        // gives 0 for text that is not a number or is absent.
        g_CommandLine.profileDumpCount = std::atoi(NextArgument(p).c_str());
        g_CommandLine.profileDump = true; }},
    {"-sleepmargin", [](const char*& p) {
        g_CommandLine.sleepMargin = std::atoi(NextArgument(p).c_str());
        g_CommandLine.sleepMarginGiven = true;
        g_SleepMargin = g_CommandLine.sleepMargin; }},
    {"-multivb", [](const char*&) {
        g_CommandLine.vertexBufferMethod = EVertexBufferMethod::Several;
        g_CommandLine.vertexBufferChosen = true; }},
    {"-novb", [](const char*&) {
        g_CommandLine.vertexBufferMethod = EVertexBufferMethod::None;
        g_CommandLine.vertexBufferChosen = true; }},
    {"-manualvsync", [](const char*&) { g_CommandLine.manualVsync = true; }},
    {"-nodirectinput", [](const char*&) { g_CommandLine.noDirectInput = true; }},
    {"-wallpaper", [](const char*&) { g_CommandLine.wallpaper = true; }},
    // Recognised, and change nothing in this player.
    {"-vmtrace", [](const char*&) {}},
    {"-software", [](const char*&) {}},
    {"-intel", [](const char*&) {}},
    {"-vanillaGFX", [](const char*&) {}},
    {"-compresstextures", [](const char*&) {}},
    {"-runTest", [](const char*&) {}},
};
// clang-format on

void ResetSwitches()
{
    // Resets just these eight fields; the others, gameFile among them, keep what they held before
    // the parse. debugOverlayFlags has to start from 0 because "-audiodebug" adds to it.
    SCommandLine& c = g_CommandLine;
    c.runCode = true;
    c.debugOverlayFlags = 0;
    c.debug = false;
    c.extensionCallsOff = false;
    c.record = false;
    c.playback = false;
    c.noAudio = false;
    c.inAWindow = false;
}

} // namespace

const char* Lumeno_NextToken(const char* position, std::string& token)
{
    token.clear();
    // The unsigned cast keeps UTF-8 bytes from 0x80 up inside tokens; as signed chars they would
    // be negative and count as separators.
    while (*position != '\0' && static_cast<unsigned char>(*position) < '!')
        ++position;
    if (*position == '\0') return position;
    bool quoted = false;
    for (; *position != '\0'; ++position) {
        const unsigned char byte = static_cast<unsigned char>(*position);
        // Quotes may open and close within a token: a"b c"d becomes the single token ab cd. An
        // unclosed quote runs to the end of the text, and a bare "" yields an empty token that is
        // still listed.
        if (byte == '"') {
            quoted = !quoted;
            continue;
        }
        if (byte < '!' && !quoted) break;
        // Bytes past the limit are still consumed, so the tail of a long token does not come back
        // as a token of its own.
        if (token.size() < kMaxTokenBytes) token.push_back(static_cast<char>(byte));
    }
    // Past the limit the token is still returned, so options keep working after the list is full.
    if (g_Parameters.size() < kMaxParameters) g_Parameters.push_back(token);
    return position;
}

void Lumeno_ParseCommandLine(const char* text)
{
    ResetSwitches();
    if (text == nullptr) return;
    g_Parameters.clear();
    const char* position = text;
    std::string token;
    while (*position != '\0') {
        position = Lumeno_NextToken(position, token);
        for (const SOption& option : kOptions) {
            // The whole token must match, including case. Trailing blanks give an empty token,
            // which matches no entry.
            if (token == option.name) {
                option.apply(position);
                break;
            }
        }
    }
}

int Parameter_Count()
{
    return static_cast<int>(g_Parameters.size());
}

const char* Parameter_Get(int index)
{
    if (index < 0 || index >= Parameter_Count()) return nullptr;
    // The pointer refers to the list's own string and is good only until the list is next cleared
    // or grows.
    return g_Parameters[static_cast<size_t>(index)].c_str();
}
