/*
 * Checks the folder, file, path-splitting and environment functions against the real file system
 * and process environment. File tests work under a private folder that the fixture creates and
 * removes. Functions that return text hand over a buffer, which Take copies and frees. The
 * environment test changes state shared by the whole process, so it puts the old values back
 * before it ends.
 */
#include "platform/platform_services.h"

#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Turns null into "<null>", so a function that returns null where an empty string is wanted fails
// the comparison.
std::string Take(char* text)
{
    std::string s = text != nullptr ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

class PlatformServicesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id and test name keep runs at the same time apart. Process ids get reused,
        // so leftovers under the same name are removed before the folder is created.
        m_root =
            fs::temp_directory_path() / ("lumeno_ps_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        // Removing entries needs write and search permission on their folder, so the owner's
        // rights are restored on the root first. This does not reach subfolders; a test that locks
        // one must unlock it itself.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_root);
    }
    fs::path m_root;
};

TEST_F(PlatformServicesTest, CreatesMissingParentsAndAcceptsATrailingSeparator)
{
    const std::string deep = (m_root / "a" / "b" / "c").string() + "/";
    EXPECT_TRUE(Directory_Create(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(m_root / "a" / "b" / "c"));
    EXPECT_TRUE(Directory_Create(deep.c_str())); // exists already
    EXPECT_FALSE(Directory_Create(""));
    EXPECT_FALSE(Directory_Create(nullptr));
    // A bare name without a separator is refused, even though the working folder could hold it.
    EXPECT_FALSE(Directory_Create("relative_without_parent"));
    std::ofstream((m_root / "file").string()) << "x";
    // A regular file in the middle of the path cannot become a parent folder.
    EXPECT_FALSE(Directory_Create((m_root / "file" / "sub").c_str()));

    // Only the part before the last separator is created; name.txt itself is not.
    CreateFolderForFile((m_root / "x" / "y" / "name.txt").c_str());
    EXPECT_TRUE(fs::is_directory(m_root / "x" / "y"));
    EXPECT_FALSE(fs::exists(m_root / "x" / "y" / "name.txt"));
}

TEST_F(PlatformServicesTest, DestroyRemovesEverythingButNeverFollowsLinks)
{
    fs::create_directories(m_root / "t" / "sub" / "deeper");
    std::ofstream((m_root / "t" / "ro.txt").string()) << "x";
    // On POSIX systems deleting a file depends on the permissions of its folder, so a read-only
    // file must not stop the removal.
    fs::permissions(m_root / "t" / "ro.txt", fs::perms::owner_read);
    std::ofstream((m_root / "t" / "sub" / "deeper" / "f").string()) << "y";
    fs::create_directories(m_root / "outside");
    std::ofstream((m_root / "outside" / "keep").string()) << "z";
    // The link inside t points to a folder beside it. Removal must delete the link itself, or the
    // file keep would vanish as well.
    fs::create_directory_symlink(m_root / "outside", m_root / "t" / "link");

    EXPECT_TRUE(Directory_Destroy((m_root / "t").c_str()));
    EXPECT_FALSE(fs::exists(m_root / "t"));
    EXPECT_TRUE(fs::exists(m_root / "outside" / "keep"));
    EXPECT_FALSE(Directory_Destroy((m_root / "t").c_str()));
}

TEST_F(PlatformServicesTest, DestroyStopsAtTheFirstFailure)
{
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    fs::create_directories(m_root / "t" / "locked");
    std::ofstream((m_root / "t" / "locked" / "f").string()) << "x";
    // Read and execute let the folder be listed and entered, but without write permission its file
    // cannot be deleted.
    fs::permissions(m_root / "t" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(Directory_Destroy((m_root / "t").c_str()));
    EXPECT_TRUE(fs::exists(m_root / "t" / "locked" / "f"));
    // Gives the rights back so that TearDown can delete the folder.
    fs::permissions(m_root / "t" / "locked", fs::perms::owner_all);
}

TEST_F(PlatformServicesTest, ExistsAndRename)
{
    const std::string a = (m_root / "a.txt").string(), b = (m_root / "b.txt").string();
    std::ofstream(a) << "x";
    EXPECT_TRUE(File_Exists(a.c_str()));
    EXPECT_FALSE(File_Exists(m_root.c_str()));
    EXPECT_TRUE(Directory_Exists(m_root.c_str()));
    EXPECT_FALSE(Directory_Exists(a.c_str()));
    EXPECT_EQ(File_Rename(a.c_str(), b.c_str()), 0);
    EXPECT_TRUE(File_Exists(b.c_str()));
    std::ofstream(a) << "y";
    // A plain POSIX rename would silently replace b.txt, so this result depends on a check for an
    // existing target.
    EXPECT_EQ(File_Rename(a.c_str(), b.c_str()), -1); // never replaces
    EXPECT_EQ(File_Rename((m_root / "none").c_str(), b.c_str()), -1);
}

TEST(FilenamePieces, SplitAtBothSeparators)
{
    struct SCase
    {
        const char* path;
        const char* withSep;
        const char* withoutSep;
        const char* name;
        const char* ext;
        const char* drive;
    };
    // The last separator of either kind ends the path, so "a/b\c" splits into "a/b\" and "c". The
    // extension starts at the last dot and includes it: "archive.tar.gz" gives ".gz". Pieces that
    // are absent come back as empty strings.
    const SCase cases[] = {
        {"D:\\x\\y.txt", "D:\\x\\", "D:\\x", "y.txt", ".txt", "D:"},
        {"y.txt", "", "", "y.txt", ".txt", ""},
        {"a/b\\c", "a/b\\", "a/b", "c", "", ""},
        {"archive.tar.gz", "", "", "archive.tar.gz", ".gz", ""},
        {"/home/u/f", "/home/u/", "/home/u", "f", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Take(Filename_Path(c.path, true)), c.withSep) << c.path;
        EXPECT_EQ(Take(Filename_Path(c.path, false)), c.withoutSep) << c.path;
        EXPECT_EQ(Take(Filename_Name(c.path)), c.name) << c.path;
        EXPECT_EQ(Take(Filename_Ext(c.path)), c.ext) << c.path;
        EXPECT_EQ(Take(Filename_Drive(c.path)), c.drive) << c.path;
    }
}

TEST(ProcessEnvironment, TempFolderFallsBackInOrder)
{
    const char* names[] = {"TMPDIR", "TEMP", "TMP"};
    std::string saved[3];
    bool had[3];
    // had tells an unset variable from an empty one, which the saved string alone cannot do. The
    // value is copied before unsetenv, since the pointer from getenv may not survive it.
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = had[i] ? v : "";
        unsetenv(names[i]);
    }
    Platform_InitTempDirectory();
    EXPECT_EQ(Take(Platform_GetTempDirectory()), "/tmp");
    setenv("TMP", "/t3", 1);
    setenv("TEMP", "/t2", 1);
    // The folder is set up again after each change of the environment. With TMP and TEMP both set,
    // TEMP wins; once TMPDIR is set too, it beats both.
    Platform_InitTempDirectory();
    EXPECT_EQ(Take(Platform_GetTempDirectory()), "/t2");
    setenv("TMPDIR", "/t1", 1);
    Platform_InitTempDirectory();
    EXPECT_EQ(Take(Platform_GetTempDirectory()), "/t1");
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
    // Runs after the variables are restored, so later tests do not keep "/t1".
    Platform_InitTempDirectory();
}

TEST(ProcessEnvironment, VariablesAndWorkingFolder)
{
    setenv("LUMENO_PS_TEST", "v\xC3\xA9", 1);
    EXPECT_EQ(Take(Platform_GetEnvironmentVariable("LUMENO_PS_TEST")), "v\xC3\xA9");
    unsetenv("LUMENO_PS_TEST");
    // An unset variable gives null and not an empty string.
    EXPECT_EQ(Platform_GetEnvironmentVariable("LUMENO_PS_TEST"), nullptr);
    EXPECT_EQ(Take(Platform_GetWorkingDirectory()), fs::current_path().string());
}

} // namespace
