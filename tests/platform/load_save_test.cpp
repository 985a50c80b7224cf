/*
 * Tests how names map to real paths and how whole files are read, written, sized and deleted.
 * Reads on the bundle side resolve to the game folder, and writes resolve to the save area. Full
 * paths elsewhere are refused unless an allowed list or the sandbox switch lets them through. The
 * tests check the mapped path first and then the effect on disk, including links, pipes, failed
 * writes and differences in letter case. The allowed lists, the sandbox switch and the job manager
 * pointer are globals, so a test that changes them depends on their being reset afterwards.
 */
#include "platform/load_save.h"

#include "file_area_fixture.h"
#include "net/allowed_paths.h"
#include "platform/job_manager.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The save and bundle path lists are module state: each test starts and ends without them.
class LoadSaveTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        LoadSave_FreePathList(&g_BundleAllowedList);
        LoadSave_FreePathList(&g_SaveAllowedList);
        // The switch is global like the two lists; left on, it would make the refusal tests of
        // later cases fail.
        g_SandboxDisabled = false;
        FileAreaTest::TearDown();
    }

    // Without a trailing separator for an empty rest, unlike the fixture's.
    std::string Game(const std::string& rest = "") const
    {
        return (m_root / "game").string() + (rest.empty() ? "" : "/" + rest);
    }
    std::string Save(const std::string& rest = "") const
    {
        return (m_root / "data" / kGameName).string() + (rest.empty() ? "" : "/" + rest);
    }

    // The status code is dropped because a refused name leaves an empty string, which is what the
    // tests compare.
    static std::string MapBundle(const std::string& name)
    {
        char out[kMaxMappedPath];
        LoadSave_MapBundlePath(out, sizeof out, name.c_str());
        return out;
    }

    static std::string MapSave(const std::string& name)
    {
        char out[kMaxMappedPath];
        LoadSave_MapSavePath(out, sizeof out, name.c_str());
        return out;
    }

    // Takes the block over and frees it. The length comes from size, so data with zero bytes is
    // kept whole, and callers must rule out a null block first.
    static std::string ReadAll(uint8_t* block, int size)
    {
        std::string s(reinterpret_cast<char*>(block), size_t(size));
        MemoryManager::Free(block);
        return s;
    }
};

} // namespace

TEST_F(LoadSaveTest, RelativeNameReadsFromTheGameFolderAndWritesToTheSaveArea)
{
    EXPECT_EQ(MapBundle("a.txt"), Game("a.txt"));
    EXPECT_EQ(MapSave("a.txt"), Save("a.txt"));
    EXPECT_EQ(MapBundle("sub\\b.txt"), Game("sub/b.txt")); // game-supplied backslashes
    EXPECT_EQ(MapSave(Game("c.txt")), Save("c.txt"));      // full path in the game folder
    EXPECT_EQ(MapSave(Save("d.txt")), Save("d.txt"));      // already in the save area

    // The folder "dir" does not exist yet, so the write has to create it.
    ASSERT_TRUE(LoadSave_WriteSaveFile("dir/a.txt", "hello", 5));
    EXPECT_TRUE(fs::exists(Save("dir/a.txt")));
    EXPECT_FALSE(fs::exists(Game("dir/a.txt"))); // the game folder is never written
    int size = -1;
    uint8_t* block = LoadSave_ReadSaveFile("dir/a.txt", &size);
    ASSERT_NE(block, nullptr);
    // The block is one byte longer than the file, which lets text be used as a C string, while
    // size still reports 5.
    EXPECT_EQ(block[5], 0); // zero after the data
    EXPECT_EQ(ReadAll(block, size), "hello");
    EXPECT_TRUE(LoadSave_SaveFileExists("dir/a.txt"));
    EXPECT_EQ(LoadSave_SaveFileSize("dir/a.txt"), 5);
    // The bundle side does not fall back to the save area, so a file that was just saved stays
    // unknown there. A missing file has size -1, which differs from the 0 of an empty one.
    EXPECT_FALSE(LoadSave_BundleFileExists("dir/a.txt"));
    EXPECT_EQ(LoadSave_BundleFileSize("dir/a.txt"), -1);
    EXPECT_TRUE(LoadSave_DeleteFile("dir/a.txt"));
    EXPECT_FALSE(LoadSave_SaveFileExists("dir/a.txt"));
    EXPECT_FALSE(LoadSave_DeleteFile("dir/a.txt"));
}

TEST_F(LoadSaveTest, PathsOutsideBothFoldersAreRefused)
{
    const std::string outside = (m_root / "elsewhere" / "x.txt").string();
    ::testing::internal::CaptureStdout();
    // A refusal shows in two ways: the mapped path is empty and one line names the file. Output is
    // captured so that the exact message can be compared.
    EXPECT_EQ(MapSave(outside), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error! not allowing file operation with filename '" + outside + "'.\n");
    EXPECT_EQ(MapBundle(outside), ""); // the bundle side refuses silently

    // Escapes by ".." and absolute paths stay refused for writing.
    ::testing::internal::CaptureStdout();
    // Covers a direct climb, one that first enters a folder, backslashes, an absolute path, and a
    // route that passes by the save area and then leaves it. "sub/../../x.txt" goes into sub, back
    // to the game folder and then above it.
    const char* escapes[] = {"../x.txt", "sub/../../x.txt", "..\\..\\x.txt", "/etc/x.txt",
                             "../data/lumeno_test/../../x.txt"};
    for (const char* name : escapes) {
        EXPECT_EQ(MapSave(name), "") << name;
        EXPECT_FALSE(LoadSave_WriteSaveFile(name, "x", 1)) << name;
    }
    ::testing::internal::GetCapturedStdout();
    // This is where "../x.txt" would have landed if the write had gone through.
    EXPECT_FALSE(fs::exists(m_root / "x.txt"));
    // ".." that stays inside the game folder is fine.
    EXPECT_EQ(MapSave("sub/../y.txt"), Save("y.txt"));
}

TEST_F(LoadSaveTest, FolderMatchesCompareWholePathParts)
{
    // "game2" begins with the same letters as "game", so comparing the bare text would wrongly
    // treat its files as part of the game folder.
    fs::create_directories(m_root / "game2");
    const std::string sibling = (m_root / "game2" / "x").string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MapSave(sibling), "");
    EXPECT_EQ(MapBundle(sibling), "");
    const std::string saveSibling = Save() + "2/x"; // .../lumeno_test2/x
    EXPECT_EQ(MapSave(saveSibling), "");
    ::testing::internal::GetCapturedStdout();

    // The last argument makes this a folder entry: it covers "pick/f" and leaves out "picker/f",
    // which shares just the first four letters.
    LoadSave_AddPathToList(&g_SaveAllowedList, (m_root / "pick").c_str(), true);
    EXPECT_TRUE(LoadSave_PathListMatches(g_SaveAllowedList, (m_root / "pick" / "f").c_str()));
    EXPECT_FALSE(LoadSave_PathListMatches(g_SaveAllowedList, (m_root / "picker" / "f").c_str()));
    EXPECT_TRUE(LoadSave_PathListHasPrefix(g_SaveAllowedList, (m_root / "pick").c_str()));
}

TEST_F(LoadSaveTest, AllowedPathsAndTheSandboxSwitch)
{
    const std::string outside = (m_root / "out" / "picked.txt").string();
    // With false the entry stands for this exact file, so "out/other.txt" beside it is still
    // refused further down.
    LoadSave_AddPathToList(&g_SaveAllowedList, outside.c_str(), false);
    LoadSave_AddPathToList(&g_SaveAllowedList, Game("picked.txt").c_str(), false);
    LoadSave_AddPathToList(&g_BundleAllowedList, outside.c_str(), false);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MapSave(outside), outside); // picked outside every root: used in place, quietly
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(MapBundle(outside), outside);

    ::testing::internal::CaptureStdout();
    // Being on the allowed list does not permit a write into the game folder. The path is moved to
    // the save area, and the warning tells where it went.
    EXPECT_EQ(MapSave(Game("picked.txt")), Save("picked.txt")); // inside the game folder
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Warning! Save location - redirected to: '" + Save("picked.txt") + "'\n");

    // A file entry names one file only.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MapSave((m_root / "out" / "other.txt").string()), "");
    ::testing::internal::GetCapturedStdout();

    // With the switch on, full paths outside both folders are returned unchanged on either side.
    g_SandboxDisabled = true;
    const std::string other = (m_root / "other" / "z.txt").string();
    EXPECT_EQ(MapSave(other), other);
    EXPECT_EQ(MapBundle(other), other);
    EXPECT_EQ(MapSave("a.txt"), Save("a.txt")); // the game's own paths still go to the save area
}

TEST_F(LoadSaveTest, SaveAreaOnlyReadableThroughTheSandboxRules)
{
    Write(Save("s.txt"), "x");
    // The file exists, but the bundle side does not hand out save area paths by their full name
    // unless the sandbox is off.
    EXPECT_EQ(MapBundle(Save("s.txt")), "");
    g_SandboxDisabled = true;
    EXPECT_EQ(MapBundle(Save("s.txt")), Save("s.txt"));
}

TEST_F(LoadSaveTest, WorkingDirectoryIsRebasedLikeTheCurrentFolder)
{
    fs::create_directories(m_root / "wd");
    fs::current_path(m_root); // the current folder now holds everything: move it away
    fs::create_directories(m_root / "cwd");
    fs::current_path(m_root / "cwd");
    // "wd" is neither the game folder nor the current one, so the results below can come from this
    // setting alone. Its files are treated as if they lay directly in the game folder, giving
    // "f.txt" and not "wd/f.txt".
    GamePaths_SetWorkingDirectory((m_root / "wd").c_str());
    EXPECT_EQ(MapBundle((m_root / "wd" / "f.txt").string()), Game("f.txt"));
    EXPECT_EQ(MapSave((m_root / "wd" / "f.txt").string()), Save("f.txt"));
}

TEST_F(LoadSaveTest, EmptyNamesAndOverlongPaths)
{
    char out[kMaxMappedPath];
    // A nonzero first byte shows that the empty string was written by the call and was not there
    // before.
    out[0] = 'x';
    EXPECT_EQ(LoadSave_MapBundlePath(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
    out[0] = 'x';
    EXPECT_EQ(LoadSave_MapSavePath(out, sizeof out, ""), -1);
    EXPECT_STREQ(out, "");

    // A result that does not fit the caller's buffer is refused, never cut or overrun.
    char small[8];
    // Without any zero byte in the buffer, the empty result has to come from the function itself.
    std::memset(small, 'x', sizeof small);
    // "a.txt" would fit into 8 bytes, but the full path would not. This case returns 0, whereas a
    // missing name returns -1.
    EXPECT_EQ(LoadSave_MapBundlePath(small, 8, "a.txt"), 0);
    EXPECT_STREQ(small, "");
    const std::string longName = std::string(3000, 'n') + ".txt";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MapSave(longName), "");
    EXPECT_FALSE(LoadSave_WriteSaveFile(longName.c_str(), "x", 1));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(MapBundle(longName), "");
}

TEST_F(LoadSaveTest, BundleLookupIgnoresCaseWhenTheSpellingIsMissing)
{
    Write(Game("Data/Level1.TXT"), "level");
    int size = 0;
    // The request differs from the stored name in the slash and in the case of both the folder and
    // the file, so each part of the path has to be matched separately.
    uint8_t* block = LoadSave_ReadBundleFile("data\\level1.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReadAll(block, size), "level");
    EXPECT_EQ(MapBundle("DATA/LEVEL1.txt"), Game("Data/Level1.TXT"));
    // With no match in any spelling, the name keeps the form it was asked for.
    EXPECT_EQ(MapBundle("data/missing.txt"), Game("data/missing.txt"));
}

TEST_F(LoadSaveTest, WholeFileReads)
{
    Write(Game("empty.bin"), "");
    int size = -1;
    uint8_t* block = LoadSave_ReadBundleFile("empty.bin", &size);
    // An empty file still gives a block holding the closing zero, so callers can tell it from a
    // missing file, which gives null.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    MemoryManager::Free(block);

    size = 42;
    EXPECT_EQ(LoadSave_ReadBundleFile("nothing.bin", &size), nullptr);
    EXPECT_EQ(size, 42); // not written on failure
    fs::create_directories(Game("folder"));
    EXPECT_EQ(LoadSave_ReadBundleFile("folder", &size), nullptr);
    EXPECT_FALSE(LoadSave_BundleFileExists("folder"));
}

TEST_F(LoadSaveTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.txt", "old", 3));
    // A plain file sits where the target's folder would have to be created.
    Write(Save("blocker"), "a file where a folder is needed");
    EXPECT_FALSE(LoadSave_WriteSaveFile("blocker/new.txt", "x", 1));
    // New contents go to this neighbouring name first. A folder in its place makes the write fail
    // before the old file is touched.
    fs::create_directories(Save("keep.txt.lumeno-tmp")); // the write cannot even start
    EXPECT_FALSE(LoadSave_WriteSaveFile("keep.txt", "new", 3));
    EXPECT_EQ(LoadSave_SaveFileSize("keep.txt"), 3);
    int size = 0;
    // "old" and "new" are both 3 bytes long, so the size above cannot show which one is stored;
    // the contents can.
    uint8_t* block = LoadSave_ReadSaveFile("keep.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReadAll(block, size), "old");
}

TEST_F(LoadSaveTest, SaveAreaIsAlwaysARealFolder)
{
    // An empty name would make the data folder itself the save area, so a default folder name
    // takes its place.
    GamePaths_SetGameName("");
    EXPECT_EQ(MapSave("a.txt"), (m_root / "data" / "Lumeno" / "a.txt").string());
    GamePaths_SetGameName("../../evil"); // a name is one path part
    // The slashes are encoded as %2F, so the whole name stays one folder below "data" and its dots
    // cannot climb.
    EXPECT_EQ(MapSave("a.txt"), (m_root / "data" / "..%2F..%2Fevil" / "a.txt").string());
    // Without the variable the path falls back to .local/share in the home folder, which can be
    // checked only if HOME is set.
    unsetenv("XDG_DATA_HOME");
    if (std::getenv("HOME") != nullptr) {
        const std::string prefix = Platform_GetSavePrePend();
        EXPECT_NE(prefix.find("/.local/share/..%2F..%2Fevil/"), std::string::npos) << prefix;
    }
}

// Links a user (or anything else) put inside the game folder or the save area that lead
// out of them: every operation through one is refused as a ".." path is (the save side
// says so), and nothing outside is read, written or deleted.
TEST_F(LoadSaveTest, LinksLeadingOutOfTheFoldersAreRefused)
{
    const fs::path outside = m_root / "outside";
    Write((outside / "secret.txt").string(), "secret");
    Write((outside / "victim.txt").string(), "victim");
    fs::create_directory_symlink(outside, Game("out"));
    fs::create_directory_symlink(outside, Save("out"));
    fs::create_symlink(outside / "secret.txt", Game("file.txt"));
    fs::create_symlink(outside / "secret.txt", Save("file.txt"));
    // Opening this link for writing would create made.txt outside, so a check that looks just at
    // existing targets would miss it.
    fs::create_symlink(outside / "made.txt", Save("dangling.txt")); // leads to nothing yet
    // The target is relative to the folder holding the link: up from the save area to "data", up
    // again to the root, then into "outside".
    fs::create_directory_symlink("../../outside", Save("relative"));

    int size = 0;
    struct SCase
    {
        const char* what;
        bool done;
    };
    ::testing::internal::CaptureStdout();
    // The operations run while this table is being filled, in the order listed. That is why it
    // stands between starting the capture and fetching it, and the results are judged afterwards.
    const SCase cases[] = {
        {"read bundle folder link", LoadSave_ReadBundleFile("out/secret.txt", &size) != nullptr},
        {"read bundle file link", LoadSave_ReadBundleFile("file.txt", &size) != nullptr},
        {"bundle exists", LoadSave_BundleFileExists("out/secret.txt")},
        {"bundle size", LoadSave_BundleFileSize("file.txt") >= 0},
        {"read save folder link", LoadSave_ReadSaveFile("out/secret.txt", &size) != nullptr},
        {"read save file link", LoadSave_ReadSaveFile("file.txt", &size) != nullptr},
        {"read relative link", LoadSave_ReadSaveFile("relative/secret.txt", &size) != nullptr},
        {"save exists", LoadSave_SaveFileExists("out/secret.txt")},
        {"write below a folder link", LoadSave_WriteSaveFile("out/made.txt", "x", 1)},
        {"write a dangling link", LoadSave_WriteSaveFile("dangling.txt", "x", 1)},
        {"overwrite a file link", LoadSave_WriteSaveFile("file.txt", "x", 1)},
        {"delete below a folder link", LoadSave_DeleteFile("out/victim.txt")},
    };
    const std::string log = ::testing::internal::GetCapturedStdout();
    for (const SCase& c : cases)
        EXPECT_FALSE(c.done) << c.what;
    // The message shows the name as resolved against the game folder, before it is moved to the
    // save area.
    EXPECT_NE(log.find("Error! not allowing file operation with filename '" + Game("out/made.txt") + "'.\n"),
              std::string::npos)
        << log;
    // Two of the writes lead to this file, one through the folder link and one through the
    // dangling link.
    EXPECT_FALSE(fs::exists(outside / "made.txt"));
    EXPECT_EQ(Read((outside / "secret.txt").string()), "secret");
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
}

// Links that stay inside are followed; the two folders may themselves be links (a save
// area moved to another disk); the sandbox switch and the allowed list still reach out.
TEST_F(LoadSaveTest, LinksThatStayInsideAndLinkedFoldersWork)
{
    // The reader is a parameter so that the bundle and save functions share one helper, and a null
    // block turns into a text that can be compared.
    auto read = [](uint8_t* (*reader)(const char*, int*), const char* name) {
        int size = 0;
        uint8_t* block = reader(name, &size);
        return block != nullptr ? ReadAll(block, size) : std::string("<refused>");
    };
    Write(Save("real/a.txt"), "inside");
    fs::create_directory_symlink(Save("real"), Save("alias"));
    EXPECT_EQ(read(LoadSave_ReadSaveFile, "alias/a.txt"), "inside");
    EXPECT_TRUE(LoadSave_WriteSaveFile("alias/b.txt", "b", 1));
    // Reading by the real folder's name shows that the write went through the link and did not
    // replace it.
    EXPECT_EQ(Read(Save("real/b.txt")), "b");

    // The whole save area moves and a link takes its old place, so the root has to be resolved too
    // before paths are compared with it.
    fs::rename(Save(), m_root / "disk");
    fs::create_directory_symlink(m_root / "disk", Save());
    EXPECT_TRUE(LoadSave_WriteSaveFile("moved.txt", "m", 1));
    EXPECT_EQ(Read((m_root / "disk" / "moved.txt").string()), "m");
    // The game folder moves too: the process's current folder (the physical one) goes with it.
    fs::rename(Game(), m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", Game());
    Write(Game("g.txt"), "game");
    EXPECT_EQ(read(LoadSave_ReadBundleFile, "g.txt"), "game");

    const fs::path outside = m_root / "outside";
    Write((outside / "secret.txt").string(), "secret");
    fs::create_directory_symlink(outside, Game("out"));
    EXPECT_EQ(read(LoadSave_ReadBundleFile, "out/secret.txt"), "<refused>");
    // The entry names the place the link leads to, not the link in the game folder, so it is the
    // resolved path that has to match.
    LoadSave_AddPathToList(&g_BundleAllowedList, outside.c_str(), true);
    EXPECT_EQ(read(LoadSave_ReadBundleFile, "out/secret.txt"), "secret");
    // Dropping the entry first makes the next read depend on the sandbox switch alone.
    LoadSave_FreePathList(&g_BundleAllowedList);
    g_SandboxDisabled = true;
    EXPECT_EQ(read(LoadSave_ReadBundleFile, "out/secret.txt"), "secret");
}

// A pipe or a device would block the game for ever, a folder is no file: none is opened.
TEST_F(LoadSaveTest, OnlyPlainFilesAreOpened)
{
    // Opening a pipe for reading waits until someone opens it for writing, so a reader without a
    // file type check would hang here.
    ASSERT_EQ(mkfifo(Save("pipe").c_str(), 0600), 0);
    fs::create_directories(Save("folder"));
    fs::create_symlink("/dev/zero", Save("device"));
    for (const char* name : {"pipe", "folder"}) {
        int size = 0;
        EXPECT_EQ(LoadSave_ReadSaveFile(name, &size), nullptr) << name;
        EXPECT_FALSE(LoadSave_SaveFileExists(name)) << name;
        EXPECT_EQ(LoadSave_SaveFileSize(name), -1) << name;
        // Writing goes through the same check: "wb" must refuse the pipe and the folder as well.
        EXPECT_EQ(LoadSave_OpenFileUTF8(Save(name).c_str(), "wb"), nullptr) << name;
    }
    // This device never reports an end, so reading it as a whole file would not finish.
    EXPECT_EQ(LoadSave_OpenFileUTF8("/dev/zero", "rb"), nullptr);
}

TEST_F(LoadSaveTest, AsyncBundleReadDeliversOnAWorker)
{
    Write(Game("async.txt"), "abc");
    JobManager jobs;
    jobs.Init(3);
    // The asynchronous read queues its job through this global. It is cleared again below, before
    // the local manager goes out of scope.
    g_JobManager = &jobs;
    struct SResult
    {
        std::string text;
        // Starts at -1 so that the 0 reported for the missing file is known to come from the
        // callback.
        int size = -1;
        int calls = 0;
    } found, missing;
    // The callback owns the data block and frees it. A failed read arrives as null with size 0, so
    // null has to be checked before copying.
    auto callback = [](uint8_t* data, int size, void* user) {
        auto* r = static_cast<SResult*>(user);
        r->size = size;
        ++r->calls;
        if (data != nullptr) {
            r->text.assign(reinterpret_cast<char*>(data), size_t(size));
            MemoryManager::Free(data);
        }
    };
    EXPECT_TRUE(LoadSave_ReadBundleFileAsync("async.txt", callback, &found));
    // A missing file is still accepted, since the file is looked up later; the callback reports
    // the failure.
    EXPECT_TRUE(LoadSave_ReadBundleFileAsync("none.txt", callback, &missing));
    // A missing name or callback is refused at once and nothing is queued, which is why
    // found.calls stays at 1.
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, callback, &found));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("async.txt", nullptr, &found));
    // The threads start after both requests are queued, so neither callback can have run before
    // this point.
    jobs.StartThreads();
    jobs.StopAll(); // every queued job has run when this returns
    g_JobManager = nullptr;
    EXPECT_EQ(found.calls, 1);
    EXPECT_EQ(found.text, "abc");
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.size, 0);
}
