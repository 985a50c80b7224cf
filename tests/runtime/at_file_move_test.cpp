// Tests of the '@' move: files named with '@' become files in folders of the working folder,
// and nothing is moved out of it.
#include "runtime/at_file_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives each test its own new folder under /tmp, so the counts that AtFileMove_Run returns come
// only from files the test itself made.
class AtFileMoveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/lumeno_atmove_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // perm_options::add keeps the bits an entry already has and adds the owner's, which undoes
        // the read-only mode one test sets.
        for (auto& e : fs::recursive_directory_iterator(m_dir))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the move runs. It creates no folders: the parent must exist already.
    void Touch(const fs::path& p, const char* text = "x") { std::ofstream(p) << text; }
    // A missing file reads as an empty string, so comparing with the expected text also fails when
    // the file never arrived.
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path m_dir;
};

TEST_F(AtFileMoveTest, NameSpellsTheFolders)
{
    // Each '@' acts as a folder separator and the last part is the file name: a@b@c becomes a/b/c.
    // Neither a nor a/b exists yet, so the move has to create both.
    Touch(m_dir / "a@b@c", "moved");
    EXPECT_EQ(AtFileMove_Run(m_dir.c_str()), 1);
    EXPECT_FALSE(fs::exists(m_dir / "a@b@c"));
    EXPECT_EQ(Read(m_dir / "a" / "b" / "c"), "moved");
}

TEST_F(AtFileMoveTest, ReadOnlyHiddenFoldersAndPlainNamesStay)
{
    Touch(m_dir / "ro@file");
    // On POSIX a rename needs write permission on the folder, not on the file, so the system alone
    // would not refuse to move this one.
    fs::permissions(m_dir / "ro@file", fs::perms::owner_read, fs::perm_options::replace);
    Touch(m_dir / ".hidden@file");
    fs::create_directory(m_dir / "dir@name");
    Touch(m_dir / "plain");
    EXPECT_EQ(AtFileMove_Run(m_dir.c_str()), 0);
    EXPECT_TRUE(fs::exists(m_dir / "ro@file"));
    EXPECT_TRUE(fs::exists(m_dir / ".hidden@file"));
    EXPECT_TRUE(fs::is_directory(m_dir / "dir@name"));
    EXPECT_TRUE(fs::exists(m_dir / "plain"));
}

TEST_F(AtFileMoveTest, NamesThatWouldLeaveTheFolderStay)
{
    // With '@' read as '/', these give ../escape, /abs, an empty middle part, an empty file name,
    // a "." part, and x/../../y, which climbs one level above the start. One bad part is enough to
    // keep the whole name in place.
    const char* names[] = {"..@escape", "@abs", "a@@b", "trail@", "x@.@y", "x@..@..@y"};
    for (const char* name : names)
        Touch(m_dir / name);
    EXPECT_EQ(AtFileMove_Run(m_dir.c_str()), 0);
    for (const char* name : names)
        EXPECT_TRUE(fs::exists(m_dir / name)) << name;
    // This is where ..@escape would land if its first part were followed.
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape"));
}

TEST_F(AtFileMoveTest, LinkedFolderAndExistingTargetAreLeftAlone)
{
    fs::create_directory(m_dir / "outside");
    // The link points to a folder inside the test folder, so a move of lnk@f that followed it
    // would show up as outside/f, and the cleanup would still remove it.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "lnk");
    Touch(m_dir / "lnk@f");
    fs::create_directory(m_dir / "d");
    Touch(m_dir / "d" / "taken", "old");
    // Its target d/taken exists with the text "old", so a move would have to overwrite it. The
    // checks below want both files still there and the old text unchanged.
    Touch(m_dir / "d@taken", "new");
    EXPECT_EQ(AtFileMove_Run(m_dir.c_str()), 0);
    EXPECT_FALSE(fs::exists(m_dir / "outside" / "f"));
    EXPECT_TRUE(fs::exists(m_dir / "lnk@f"));
    EXPECT_EQ(Read(m_dir / "d" / "taken"), "old");
    EXPECT_TRUE(fs::exists(m_dir / "d@taken"));
}

} // namespace
