// The file built-ins' choosers: the desktop's (stand-in zenity and kdialog programs on PATH
// that write down their arguments and print a path), and the chooser of our own, driven
// through the keyboard by xdotool on this program's own X server.
#include "../attended_dialogs.h"
#include "extension/file_dialogs.h"

#include "../input/private_display.h"
#include "../platform/builtin_call_fixture.h"
#include "../vm/collect_at_exit.h"
#include "input/input_lifecycle.h"
#include "runtime/gen8.h"
#include "vm/interpreter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The script notes its arguments one per line, then its own process id, and only then sleeps. The
// id is therefore on disk even when the chooser is ended before an answer comes. Without
// STANDIN_EXIT it exits with 0.
constexpr const char* kStandIn = R"(#!/bin/sh
printf '%s\n' "$@" > "$STANDIN_ARGS"
echo $$ > "$STANDIN_PID"
if [ -n "$STANDIN_SLEEP" ]; then sleep "$STANDIN_SLEEP"; fi
printf '%s\n' "$STANDIN_ANSWER"
exit "${STANDIN_EXIT:-0}"
)";

class FileDialogsTest : public BuiltinCallTest
{
  protected:
    CAttendedDialogs m_attended; // these choosers open, and stand-ins or xdotool answer them

    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        ASSERT_TRUE(CPrivateDisplay::Start()) << "no X server of this program's own";
        // Copied into strings, because a later setenv or unsetenv may invalidate what getenv
        // returned. A null result must not reach std::string, so an unset variable becomes an
        // empty text.
        m_savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        m_savedDesktop = desktop != nullptr ? desktop : "";
        // The desktop of the machine that runs the tests must not decide which chooser is asked. A
        // test that wants KDE sets the variable itself.
        unsetenv("XDG_CURRENT_DESKTOP");
        std::filesystem::create_directories(m_root / "bin");
        setenv("STANDIN_ARGS", (m_root / "args.txt").c_str(), 1);
        setenv("STANDIN_PID", (m_root / "pid.txt").c_str(), 1);
        Function_FreeTable();
        g_GameHeader.majorVersion2 = true;
        Interaction_RegisterBuiltins();
        IO_Init();
    }
    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        if (!m_savedDesktop.empty()) setenv("XDG_CURRENT_DESKTOP", m_savedDesktop.c_str(), 1);
        // Removing these brings back the script's defaults (empty answer, exit 0, no sleep).
        // Otherwise a cancelled or sleeping chooser would carry over into the next test of this
        // process.
        for (const char* name : {"STANDIN_ANSWER", "STANDIN_EXIT", "STANDIN_SLEEP"})
            unsetenv(name);
        Function_FreeTable();
        // The header is global, so the majorVersion2 set in SetUp has to be undone here.
        g_GameHeader = SHeaderChunk{};
        BuiltinCallTest::TearDown();
    }

    // Puts a stand-in program of that name first on PATH (only it, when `alone`).
    void StandIn(const char* name, bool alone = false)
    {
        const std::filesystem::path program = m_root / "bin" / name;
        // The temporary stream closes at the end of this statement. The script must be complete
        // and no longer open for writing before it is started, since Linux refuses to execute a
        // file that is open for writing.
        std::ofstream(program) << kStandIn;
        // A newly written file has no execute permission, and a search along PATH would pass it
        // over.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        // The saved PATH normally stays behind the bin folder, because the script itself needs
        // sleep, which is an external command.
        setenv("PATH", alone ? (m_root / "bin").c_str() : ((m_root / "bin").string() + ":" + m_savedPath).c_str(), 1);
    }

    // Holds the last run only, since the script truncates args.txt each time. A test must
    // therefore check the arguments before it opens the next chooser.
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Read((m_root / "args.txt").string()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The program's path as the test's own PATH finds it, for when PATH names only stand-ins.
    std::string Which(const char* program) const
    {
        // The old PATH is set inside the command, so the answer does not depend on what PATH holds
        // now. SetUp must have filled m_savedPath first. For an unknown program nothing is printed
        // and the result is empty.
        const std::string command = "PATH='" + m_savedPath + "' command -v " + program;
        FILE* pipe = popen(command.c_str(), "r");
        char line[512] = {};
        const bool found = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
        if (pipe != nullptr) pclose(pipe);
        std::string path = found ? line : "";
        // fgets keeps the newline, which would cut in two the shell commands later built from this
        // path.
        if (!path.empty() && path.back() == '\n') path.pop_back();
        return path;
    }

    std::string m_savedPath, m_savedDesktop;
};

TEST_F(FileDialogsTest, ZenityGetsTheFilterAndTheStartAndAnswersWithThePath)
{
    StandIn("zenity");
    const std::string out = (m_root / "elsewhere").string(); // outside the game folder and the save area
    std::filesystem::create_directories(out);
    // The answer has no extension, so the first pattern of "*.txt;*.log" supplies it: "/a" comes
    // back as "/a.txt".
    setenv("STANDIN_ANSWER", (out + "/a").c_str(), 1);
    const std::string saved = Text("get_save_filename", {Str("Text|*.txt;*.log"), Str("a")});
    EXPECT_EQ(saved, out + "/a.txt") << "the filter's first extension added";
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=a",
                                                     "--file-filter=Text | *.txt *.log"}));
    EXPECT_TRUE(LoadSave_WriteSaveFile(saved.c_str(), "saved", 5)) << "the chosen path is writable";
    EXPECT_EQ(Read(saved), "saved");

    setenv("STANDIN_ANSWER", "/pictures/b.png", 1);
    // The folder and the name are joined into one start path, and the filter's two pairs become
    // two --file-filter arguments. Opening passes neither --save nor --confirm-overwrite.
    EXPECT_EQ(Text("get_open_filename_ext", {Str("Images|*.png|All|*.*"), Str("b.png"), Str("/pictures"), Str("Pick")}),
              "/pictures/b.png");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=Pick", "--filename=/pictures/b.png",
                                                     "--file-filter=Images | *.png", "--file-filter=All | *.*"}));
    // ".log" is not among the filter's patterns, yet it stays: an extension is added only to a
    // name that has none.
    setenv("STANDIN_ANSWER", (out + "/c.log").c_str(), 1);
    EXPECT_EQ(Text("get_save_filename", {Str("Text|*.txt"), Str("")}), out + "/c.log") << "its own extension kept";
    setenv("STANDIN_ANSWER", (out + "/d").c_str(), 1);
    EXPECT_EQ(Text("get_save_filename", {Str(""), Str("")}), out + "/d") << "no filter, no extension";
}

TEST_F(FileDialogsTest, ACancelledChooserAnswersNothing)
{
    StandIn("zenity");
    struct SCase
    {
        const char *exit, *answer;
    };
    // Two ways to choose nothing: a failing exit status, which outweighs the path that was
    // printed, and a successful exit with just an empty line.
    for (const SCase& c : {SCase{"1", "/tmp/chosen"}, SCase{"0", ""}}) {
        setenv("STANDIN_EXIT", c.exit, 1);
        setenv("STANDIN_ANSWER", c.answer, 1);
        EXPECT_EQ(Text("get_save_filename", {Str("Text|*.txt"), Str("a")}), "<no text>") << c.exit;
        EXPECT_EQ(Text("get_open_filename", {Str("Text|*.txt"), Str("a")}), "<no text>") << c.exit;
    }
}

TEST_F(FileDialogsTest, OnKdeKdialogIsAsked)
{
    StandIn("kdialog");
    // Has to come after SetUp, which removes the variable.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("STANDIN_ANSWER", "/docs/notes.txt", 1);
    EXPECT_EQ(Text("get_open_filename_ext", {Str("Text|*.txt;*.log"), Str("notes.txt"), Str("/docs"), Str("")}),
              "/docs/notes.txt");
    // kdialog takes the start path as a plain argument and the patterns in parentheses after the
    // filter's name. The empty title adds no argument.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--getopenfilename", "/docs/notes.txt", "Text (*.txt *.log)"}));
}

TEST_F(FileDialogsTest, AStopRequestEndsTheChooserAndItsProgram)
{
    StandIn("zenity");
    setenv("STANDIN_SLEEP", "30", 1);
    setenv("STANDIN_ANSWER", "/tmp/late", 1);
    // The request must come from another thread, because the call below blocks until the chooser
    // is done.
    std::jthread stop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_VMStopRequested = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    std::string path;
    const bool chosen = Dialog_GetSaveFileName("Text|*.txt", "a", nullptr, nullptr, &path);
    // Joined before the flag is cleared. If the chooser returned early, the thread could otherwise
    // set the flag again after the reset and stop later tests.
    stop.join();
    g_VMStopRequested = 0;
    EXPECT_FALSE(chosen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const pid_t helper = pid_t(std::stol(Read((m_root / "pid.txt").string())));
    // Signal 0 only asks whether the process exists. A child that has ended but was not waited for
    // still counts as existing, so this also requires that it was reaped.
    EXPECT_NE(kill(helper, 0), 0) << "the chooser's program has ended";
}

// The chooser of our own, when neither program is installed.
class OwnChooserTest : public FileDialogsTest
{
  protected:
    void SetUp() override
    {
        FileDialogsTest::SetUp();
        m_xdotool = Which("xdotool");
        m_timeout = Which("timeout");
        // Skipping returns from SetUp and leaves out the test body, but TearDown still runs and
        // restores PATH.
        if (m_xdotool.empty() || m_timeout.empty()) GTEST_SKIP() << "xdotool is not installed";
        m_folder = Game("files");
        for (const char* name : {"b.txt", "c.log", "d.png"})
            Write(m_folder + "/" + name, "x");
        std::filesystem::create_directories(m_folder + "/sub");
        setenv("PATH", (m_root / "bin").c_str(), 1);
    }

    // Keys for the window titled `title` from another thread, while the chooser waits;
    // when they cannot be sent, a quit request closes it.
    std::jthread KeysLater(const std::string& title, const std::string& text, const std::string& keys) const
    {
        // With --sync the search waits until a window of exactly this title is visible, and
        // timeout ends that wait after 10 seconds. Focus is set before any key is sent, so the
        // keys reach the chooser.
        const std::string find = m_timeout + " 10 " + m_xdotool + " search --sync --onlyvisible --name '^" + title +
                                 "$' windowfocus --sync";
        const std::string command = (text.empty() ? find : find + " type '" + text + "'") + " && " + m_timeout +
                                    " 10 " + m_xdotool + " key " + keys + " >/dev/null 2>&1";
        return std::jthread([command] {
            if (std::system(command.c_str()) == 0) return;
            // Without this event the chooser would go on waiting for input and the test would
            // hang. With it the chooser closes and the comparison of the path fails instead.
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
    }

    std::string m_xdotool, m_timeout, m_folder;
};

// The six steps outnumber the four entries, so Return takes whatever is last. If the filter let
// "d.png" through, that would be picked instead of "c.log".
TEST_F(OwnChooserTest, ItListsTheFoldersAndTheMatchingFiles)
{
    // The list: "../", "sub/", "b.txt", "c.log"; six steps down stay on its last entry.
    std::jthread keys = KeysLater("Pick a file", "", "Tab Down Down Down Down Down Down Return");
    const std::string picked =
        Text("get_open_filename_ext", {Str("Text|*.txt;*.log"), Str(""), Str(m_folder.c_str()), Str("Pick a file")});
    keys.join();
    EXPECT_EQ(picked, m_folder + "/c.log");
}

TEST_F(OwnChooserTest, ANameTypedIntoItsPathFieldIsSavedWithTheFiltersExtension)
{
    // No Tab is sent here, so the text relies on the path field having the focus when the window
    // opens. "new" is taken relative to the start folder.
    std::jthread keys = KeysLater("Save it", "new", "Return");
    const std::string saved =
        Text("get_save_filename_ext", {Str("Text|*.txt"), Str(""), Str(m_folder.c_str()), Str("Save it")});
    keys.join();
    EXPECT_EQ(saved, m_folder + "/new.txt");
}

} // namespace
