// file_area_fixture.h: a game folder and a save area in a fresh temporary folder, with the
// game folder as the current folder, for tests of modules that read and write game files.
#pragma once

#include "platform/load_save.h"
#include "runtime/game_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class FileAreaTest : public ::testing::Test
{
  protected:
    static constexpr const char* kGameName = "lumeno_test";

    void SetUp() override
    {
        m_oldCwd = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("lumeno_fa_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "game");
        // The writer's default project name: a game loaded in the test keeps this save area.
        std::filesystem::create_directories(m_root / "data" / kGameName);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        std::filesystem::current_path(m_root / "game");
        GamePaths_SetGameFile((m_root / "game" / "data.win").c_str());
        GamePaths_SetGameName(kGameName);
        GamePaths_SetRoaming(false);
        Platform_GetSavePrePend(); // logs the new save area here, not in a test's captured output
        GamePaths_SetWorkingDirectory(nullptr);
        g_SandboxDisabled = false;
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_root);
    }

    std::string Game(const std::string& rest = "") const { return (m_root / "game" / rest).string(); }
    std::string Save(const std::string& rest = "") const
    {
        return (m_root / "data" / kGameName / rest).string();
    }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_root;
    std::filesystem::path m_oldCwd;
};
