// Tests of the command-line tokenizer and option table.
#include "runtime/command_line.h"

#include "runtime/run_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the parsed list into strings so a test can compare it whole with one EXPECT_EQ. The loop
// stops at Parameter_Count() because Parameter_Get returns null past the end, and a std::string
// must not be built from null.
std::vector<std::string> Parameters()
{
    std::vector<std::string> out;
    for (int i = 0; i < Parameter_Count(); ++i)
        out.push_back(Parameter_Get(i));
    return out;
}

// The parser writes to globals, so each test starts from a default SCommandLine and puts back what
// it changed.
class CommandLineTest : public ::testing::Test
{
  protected:
    void SetUp() override { g_CommandLine = SCommandLine{}; }
    void TearDown() override
    {
        g_CommandLine = SCommandLine{};
        // These settings live outside g_CommandLine, so resetting the struct does not restore
        // them.
        g_OutputFile = g_DebugOutputFile = nullptr;
        g_Headless = false;
        g_SleepMargin = 10;
    }
};

// The quotes are stripped and the space between them does not split the token. The path appears
// both as a parameter and as the argument of -game.
TEST_F(CommandLineTest, QuotedPathWithSpaceGivesFourParameters)
{
    Lumeno_ParseCommandLine("/opt/lumeno -game \"/tmp/a b/x.win\" -noaudio");
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"/opt/lumeno", "-game", "/tmp/a b/x.win", "-noaudio"}));
    EXPECT_EQ(g_CommandLine.gameFile, "/tmp/a b/x.win");
    EXPECT_TRUE(g_CommandLine.noAudio);
}

// An empty pair of quotes still counts as a token, so "x" lands at index 3, not 2.
TEST_F(CommandLineTest, UnknownTokensAndEmptyQuotesStayParameters)
{
    Lumeno_ParseCommandLine("prog -frobnicate \"\" x");
    EXPECT_EQ(Parameters(), (std::vector<std::string>{"prog", "-frobnicate", "", "x"}));
    EXPECT_FALSE(g_CommandLine.noAudio);
}

TEST_F(CommandLineTest, LineOfSpacesYieldsNothing)
{
    Lumeno_ParseCommandLine("   \t  ");
    EXPECT_EQ(Parameter_Count(), 0);
    EXPECT_TRUE(g_CommandLine.runCode);
}

// -debug takes effect only while gameFile is empty at the moment it is read, so the order of
// options matters.
TEST_F(CommandLineTest, DebugOnlyBeforeAnyGameIsKnown)
{
    Lumeno_ParseCommandLine("p -debug");
    EXPECT_TRUE(g_CommandLine.debug);
    EXPECT_EQ(g_CommandLine.debugOverlayFlags, 2);

    g_CommandLine = SCommandLine{};
    Lumeno_ParseCommandLine("p -game g.win -debug");
    EXPECT_FALSE(g_CommandLine.debug);

    // Here the path is set before parsing and the line has no -game: a game file found beforehand
    // blocks -debug just the same.
    g_CommandLine = SCommandLine{};
    g_CommandLine.gameFile = "/beside/data.win";
    Lumeno_ParseCommandLine("p -debug");
    EXPECT_FALSE(g_CommandLine.debug);
}

// Both options write the one recordFile field, so the later name, b.rec, replaces a.rec while both
// flags stay set.
TEST_F(CommandLineTest, RecordThenPlaybackSharesTheFileName)
{
    Lumeno_ParseCommandLine("p -record a.rec -playback b.rec");
    EXPECT_TRUE(g_CommandLine.record);
    EXPECT_TRUE(g_CommandLine.playback);
    EXPECT_EQ(g_CommandLine.recordFile, "b.rec");
}

TEST_F(CommandLineTest, ProfileDumpTakesTwoArgumentsEmptyAtTheEnd)
{
    Lumeno_ParseCommandLine("p -profiledump prof.txt 25");
    EXPECT_EQ(g_CommandLine.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_CommandLine.profileDumpCount, 25);

    // g_CommandLine is not reset here, so the missing arguments must overwrite prof.txt and 25
    // from the first parse.
    Lumeno_ParseCommandLine("p -profiledump");
    EXPECT_TRUE(g_CommandLine.profileDump);
    EXPECT_EQ(g_CommandLine.profileDumpFile, "");
    EXPECT_EQ(g_CommandLine.profileDumpCount, 0);
}

TEST_F(CommandLineTest, OptionsReachTheRunSettings)
{
    Lumeno_ParseCommandLine(
        "p -headless -output out.log -debugoutput dbg.log -sleepmargin 3 -outputdebugstring");
    EXPECT_TRUE(g_Headless);
    EXPECT_TRUE(g_CommandLine.crashHandling);
    // ASSERT stops the test on null, before EXPECT_STREQ compares the text.
    ASSERT_NE(g_OutputFile, nullptr);
    EXPECT_STREQ(g_OutputFile, "out.log");
    ASSERT_NE(g_DebugOutputFile, nullptr);
    EXPECT_STREQ(g_DebugOutputFile, "dbg.log");
    EXPECT_EQ(g_SleepMargin, 3);
    EXPECT_TRUE(g_CommandLine.sleepMarginGiven);
    EXPECT_TRUE(g_OutputDebugString);
    // TearDown does not restore this flag, so the test does it.
    g_OutputDebugString = false;
}

TEST_F(CommandLineTest, SwitchTable)
{
    struct SCase
    {
        const char* line;
        bool SCommandLine::*flag;
        bool want;
    };
    // A false in the last column means one of two things: -oldexec clears runCode, which is true
    // by default, while -Noaudio is not recognised because option names are case-sensitive.
    const SCase cases[] = {
        {"p -oldexec", &SCommandLine::runCode, false},
        {"p -ext", &SCommandLine::extensionCallsOff, true},
        {"p -noerrors", &SCommandLine::noErrors, true},
        {"p -inawindow", &SCommandLine::inAWindow, true},
        {"p -fullminidump", &SCommandLine::fullMinidump, true},
        {"p -manualvsync", &SCommandLine::manualVsync, true},
        {"p -nodirectinput", &SCommandLine::noDirectInput, true},
        {"p -wallpaper", &SCommandLine::wallpaper, true},
        {"p -Noaudio", &SCommandLine::noAudio, false},
        {"p -novb", &SCommandLine::vertexBufferChosen, true},
    };
    for (const SCase& c : cases) {
        // A fresh struct per row keeps a flag set by one line from satisfying a later one.
        g_CommandLine = SCommandLine{};
        Lumeno_ParseCommandLine(c.line);
        EXPECT_EQ(g_CommandLine.*(c.flag), c.want) << c.line;
    }
}

// A null line still performs the reset: noAudio and runCode return to their defaults, but trace
// survives from the previous parse.
TEST_F(CommandLineTest, ResetClearsPerRunSwitchesOnly)
{
    Lumeno_ParseCommandLine("p -noaudio -oldexec -trace");
    Lumeno_ParseCommandLine(nullptr);
    EXPECT_FALSE(g_CommandLine.noAudio);
    EXPECT_TRUE(g_CommandLine.runCode);
    EXPECT_TRUE(g_CommandLine.trace);
}

TEST_F(CommandLineTest, OversizedInputIsCutNotOverrun)
{
    std::string line = "p " + std::string(10000, 'a');
    // With "p", the long token and -noaudio this makes 153 tokens, more than the list holds, so
    // -noaudio falls past its end.
    for (int i = 0; i < 150; ++i)
        line += " t" + std::to_string(i);
    line += " -noaudio";
    Lumeno_ParseCommandLine(line.c_str());
    ASSERT_EQ(Parameter_Count(), kMaxParameters);
    EXPECT_EQ(std::string(Parameter_Get(1)).size(), kMaxTokenBytes);
    EXPECT_EQ(Parameter_Get(kMaxParameters), nullptr);
    EXPECT_TRUE(g_CommandLine.noAudio); // options past the list's end still apply
}

} // namespace
