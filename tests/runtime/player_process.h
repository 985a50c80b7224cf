// player_process.h: end-to-end tests run the built player on games from the game writer,
// each in a temporary folder of its own with its save area inside it, and check what the
// player prints (standard output and error together) and the exit code it returns.
#pragma once

#include "gamewriter/game_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Code calling a built-in with integer arguments; `keep` leaves the result on the stack.
inline std::string Call(const std::string& name, std::vector<int> args, bool keep = false)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\n" + (keep ? "" : "popz.v\n");
}

struct SRun
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

class PlayerRunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeno_player_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "data");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs the player in the test folder with the arguments (already quoted as needed);
    // `prefix` is shell text put before it ("timeout 60 ", "ulimit -s 2048; ").
    SRun Run(const std::string& arguments, const std::string& prefix = "")
    {
        return RunCommand("cd '" + m_dir.string() + "' && export XDG_DATA_HOME='" + (m_dir / "data").string() +
                          "' XDG_CONFIG_HOME='" + (m_dir / "config").string() + "' && " + prefix + "'" +
                          LUMENO_BINARY "' " + arguments);
    }

    static SRun RunCommand(const std::string& shellCommand)
    {
        const std::string command = shellCommand + " 2>&1";
        SRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        std::array<char, 4096> chunk;
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            run.output.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // Code that prints a number (whole reals print as integers).
    static std::string Say(int number)
    {
        return "push.d " + std::to_string(number) + "\nconv.d.v\ncall.i show_debug_message 1\npopz.v\n";
    }

    std::filesystem::path m_dir;
};
