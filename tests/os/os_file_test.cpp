/*
 * Exercises the file functions against a real folder tree and the process environment. Each test
 * runs inside its own temporary root, which is also the current folder, so relative paths have a
 * known base and absolute ones are built with At. The fixture puts the old current folder back and
 * deletes the tree afterwards. The environment test changes process-wide variables and has to
 * restore them itself.
 */
#include "os/os_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class OsFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        // The process id keeps test processes running side by side out of each other's tree; a
        // leftover from an earlier process with the same id is removed first.
        m_root = fs::temp_directory_path() / ("lumeno_osfile_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::current_path(m_root);
    }
    void TearDown() override
    {
        // Leave the tree before deleting it, or the process would be left in a folder that no
        // longer exists.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }
    std::string At(const std::string& rest) const { return m_root.string() + "/" + rest; }

    fs::path m_root;
    fs::path m_oldCwd;
};

} // namespace

TEST_F(OsFileTest, FullPathsAreNormalisedWithoutTouchingTheDisk)
{
    struct SCase
    {
        const char* in;
        std::string want;
    };
    const std::string cwd = m_root.string();
    // The results come from the text alone, as none of these paths was created. In "./x/../y//z/"
    // the x cancels out, the double slash merges and the last slash goes, which leaves y/z. A ".."
    // at the root stays there, and "C:" is an ordinary folder name.
    const SCase cases[] = {
        {"a.txt", cwd + "/a.txt"},
        {"sub\\dir\\b.txt", cwd + "/sub/dir/b.txt"},
        {"./x/../y//z/", cwd + "/y/z"},
        {"/../../etc", "/etc"},
        {"/", "/"},
        {"", cwd},
        {"/a/b/..", "/a"},
        {"C:\\x", cwd + "/C:/x"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(OsFile_FullPath(c.in), c.want) << "input: " << c.in;
    EXPECT_EQ(OsFile_CurrentFolder(), cwd);
}

TEST_F(OsFileTest, FoldersFilesAndListings)
{
    EXPECT_TRUE(OsFile_MakeFolders(At("a/b/c").c_str()));
    EXPECT_TRUE(OsFile_MakeFolder(At("a").c_str())); // already there
    EXPECT_TRUE(OsFile_IsFolder(At("a/b/c").c_str()));
    // The temporary stream closes at the end of the statement, so all 5 bytes are written before
    // the size is read.
    std::ofstream(At("a/file.bin")) << "12345";
    SOsFileInfo info{};
    ASSERT_TRUE(OsFile_Stat(At("a/file.bin").c_str(), &info));
    EXPECT_EQ(info.size, 5);
    EXPECT_FALSE(info.isFolder);
    EXPECT_GT(info.modifiedTime, 0);
    EXPECT_FALSE(OsFile_MakeFolder(At("a/file.bin").c_str()));
    EXPECT_FALSE(OsFile_MakeFolders(At("a/file.bin/x").c_str()));

    std::vector<SOsFolderEntry> entries;
    ASSERT_TRUE(OsFile_ListFolder(At("a").c_str(), &entries));
    // The listing has no promised order. Exactly two entries also means that "." and ".." are left
    // out and that c, one level down, is not listed.
    std::sort(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b");
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_EQ(entries[1].name, "file.bin");
    EXPECT_FALSE(entries[1].isFolder);
    EXPECT_FALSE(OsFile_ListFolder(At("none").c_str(), &entries));

    EXPECT_FALSE(OsFile_RemoveFolder(At("a/b").c_str())); // not empty
    EXPECT_TRUE(OsFile_RemoveFolder(At("a/b/c").c_str()));
    // Folder b is empty by now, so the refusal is about its being a folder, not about its
    // contents.
    EXPECT_FALSE(OsFile_Delete(At("a/b").c_str())); // folders are not files
    EXPECT_TRUE(OsFile_Delete(At("a/file.bin").c_str()));
    EXPECT_FALSE(OsFile_Exists(At("a/file.bin").c_str()));
    EXPECT_FALSE(OsFile_Exists(""));
}

TEST_F(OsFileTest, CaseInsensitiveLookupBelowAKeptPrefix)
{
    fs::create_directories(At("Game/Sprites"));
    std::ofstream(At("Game/Sprites/Hero.PNG")) << "x";
    std::string found;
    // The extra 1 covers the slash after the root, so matching starts at "game".
    const size_t keep = m_root.string().size() + 1;
    ASSERT_TRUE(OsFile_FindIgnoringCase(At("game/sprites/hero.png"), keep, &found));
    EXPECT_EQ(found, At("Game/Sprites/Hero.PNG"));
    EXPECT_FALSE(OsFile_FindIgnoringCase(At("game/sprites/villain.png"), keep, &found));
    // The kept prefix is used as spelled.
    EXPECT_FALSE(OsFile_FindIgnoringCase(At("game/sprites/hero.png"), At("game/").size(), &found));
}

TEST_F(OsFileTest, UserFoldersFollowTheEnvironment)
{
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copies are needed because setenv may invalidate what getenv returned. The old pointers serve
    // afterwards only as null checks, which tell an unset variable from an empty one.
    std::string saved = oldData ? oldData : "";
    std::string savedHome = oldHome ? oldHome : "";
    std::string savedConfig = oldConfig ? oldConfig : "";
    setenv("XDG_DATA_HOME", "/tmp/some/../data/", 1);
    EXPECT_EQ(OsFile_UserDataFolder(), "/tmp/data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1); // only absolute paths count
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(OsFile_UserDataFolder(), "/home/player/.local/share");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(OsFile_UserConfigFolder(), "/home/player/.config");
    auto restore = [](const char* name, const char* old, const std::string& value) {
        if (old)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    };
    // The checks above are EXPECTs, so a failed one still reaches these restores.
    restore("XDG_DATA_HOME", oldData, saved);
    restore("HOME", oldHome, savedHome);
    restore("XDG_CONFIG_HOME", oldConfig, savedConfig);
}
