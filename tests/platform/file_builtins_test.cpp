/*
 * The file, text, ini, JSON and zip built-ins are called by name, as game code calls them, and
 * their results, error texts and files on disk are checked. Reads look in the save area and then
 * in the game folder, while writes go to the save area, so many tests place a file in one folder
 * and check both. Open files, the ini document and the data structures are global state shared by
 * the calls of a test, and TearDown clears them before the folders are removed.
 */
#include "platform/file_builtins.h"

#include "../vm/collect_at_exit.h"
#include "builtin_call_fixture.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "runtime/run_settings.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class FileBuiltinsTest : public BuiltinCallTest
{
  protected:
    static void SetUpTestSuite()
    {
        // This runs once, before the first test. The built-ins must be registered by then, because
        // each call looks its function up by name.
        g_Headless = true;
        Error_SetVariableTablesLoaded(true);
        File_RegisterBuiltins();
    }

    void TearDown() override
    {
        // Closing writes out open text files and the ini document, so it has to happen while the
        // temporary folders still exist. The base class removes them last.
        FileFunctions_CloseAll();
        DS_FreeAll();
        FileAreaTest::TearDown();
    }

    // Hides the inherited helper of the same name and works the same way. A result that is not a
    // number becomes -999, a value no test here expects, so a wrong type fails the comparison.
    static double Real(const char* name, std::initializer_list<RValue> list = {})
    {
        RValue r = Call(name, list);
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
        RValue_Free(&r);
        return value;
    }
};

TEST_F(FileBuiltinsTest, ThirtyOneFilesOfEachKindThenAnError)
{
    // Ids count up from 1 and double as the number of open files. These files stay open, so the
    // 32nd open must fail.
    for (int i = 1; i <= 31; ++i)
        ASSERT_EQ(Real("file_bin_open", {Str(("b" + std::to_string(i)).c_str()), N(1)}), i);
    EXPECT_NE(
        ErrorOf("file_bin_open", {Str("b32"), N(1)}).find("Cannot open another file (maximum exceeded)."),
        std::string::npos);
    // Text files have 31 ids of their own: they start at 1 again although all the binary ones are
    // taken.
    for (int i = 1; i <= 31; ++i)
        ASSERT_EQ(Real("file_text_open_write", {Str(("t" + std::to_string(i)).c_str())}), i);
    EXPECT_NE(
        ErrorOf("file_text_open_write", {Str("t32")}).find("Cannot open another file (maximum exceeded)."),
        std::string::npos);
    // With all 31 ids in use, the closed one is the only one free, so the next open must return 5.
    Call("file_text_close", {N(5)});
    EXPECT_EQ(Real("file_text_open_write", {Str("again")}), 5);
}

TEST_F(FileBuiltinsTest, BinaryWritesGoToTheSaveArea)
{
    Write(Game("data.bin"), "AB");
    // Mode 2 reads and writes. The file exists only in the game folder, so its two bytes are the
    // starting content of the save area's copy.
    const double id = Real("file_bin_open", {Str("data.bin"), N(2)});
    ASSERT_GT(id, 0);
    EXPECT_EQ(Real("file_bin_size", {N(id)}), 2);
    EXPECT_EQ(Real("file_bin_read_byte", {N(id)}), 'A');
    // Position 2 is the end of the two-byte file, so the write below adds a third byte.
    Call("file_bin_seek", {N(id), N(2)});
    // Only the low byte is stored: 0x143 becomes 0x43, the letter C.
    Call("file_bin_write_byte", {N(id), N(0x143)});
    EXPECT_EQ(Real("file_bin_position", {N(id)}), 3);
    Call("file_bin_close", {N(id)});
    EXPECT_EQ(Read(Save("data.bin")), "ABC");
    // The game folder's copy must keep its old content, as the writes went to the save area.
    EXPECT_EQ(Read(Game("data.bin")), "AB");

    const double reader = Real("file_bin_open", {Str("data.bin"), N(0)});
    // The save area's copy now has three bytes, so one read succeeds at position 2 and the next
    // one runs past the end.
    Call("file_bin_seek", {N(reader), N(2)});
    EXPECT_EQ(Real("file_bin_read_byte", {N(reader)}), 'C');
    EXPECT_NE(ErrorOf("file_bin_read_byte", {N(reader)}).find("Error reading byte."), std::string::npos);
    Call("file_bin_close", {N(reader)});
    // Mode 1 only writes, so a read is refused with the same text as a read past the end.
    const double writer = Real("file_bin_open", {Str("new.bin"), N(1)});
    EXPECT_NE(ErrorOf("file_bin_read_byte", {N(writer)}).find("Error reading byte."), std::string::npos);
    Call("file_bin_rewrite", {N(writer)});
    Call("file_bin_close", {N(writer)});
    EXPECT_EQ(Read(Save("new.bin")), "");
    // The id was valid earlier but its file is closed by now, and unlike the text version this
    // close raises an error.
    EXPECT_NE(ErrorOf("file_bin_close", {N(id)}).find("Trying to close unopened file."), std::string::npos);
    EXPECT_NE(ErrorOf("file_bin_position", {N(0)}).find("File is not opened."), std::string::npos);
}

TEST_F(FileBuiltinsTest, BinaryOpenAnswersMinusOneForAModeOutsideZeroToTwo)
{
    // The last mode is 2^32 + 5, whose low 32 bits are 5, so it is refused like the other two.
    for (double mode : {-1.0, 3.0, 4294967296.0 + 5})
        EXPECT_EQ(Real("file_bin_open", {Str("mode.bin"), N(mode)}), -1) << mode;
    // The refused opens must not have left an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(Save("mode.bin")));
    // 4294967296 keeps its low 32 bits, 0: a read, which finds nothing.
    EXPECT_EQ(Real("file_bin_open", {Str("mode.bin"), N(4294967296.0)}), -1);
}

TEST_F(FileBuiltinsTest, TextLinesAndNumbers)
{
    Write(Game("lines.txt"), "ab\r\nc");
    const double id = Real("file_text_open_read", {Str("lines.txt")});
    ASSERT_GT(id, 0);
    // Reading a string stops in front of the line break and doesn't consume it. That is why the
    // next check is at end of line and a second read finds nothing.
    EXPECT_EQ(Text("file_text_read_string", {N(id)}), "ab");
    EXPECT_EQ(Real("file_text_eoln", {N(id)}), 1);
    EXPECT_EQ(Text("file_text_read_string", {N(id)}), "");
    // The first line's text is already read, so what remains of it is the line break, which is
    // returned too.
    EXPECT_EQ(Text("file_text_readln", {N(id)}), "\r\n");
    EXPECT_EQ(Text("file_text_readln", {N(id)}), "c");
    EXPECT_EQ(Real("file_text_eof", {N(id)}), 1);
    // Past the end, the line read answers a single 0xFF byte instead of raising an error.
    EXPECT_EQ(Text("file_text_readln", {N(id)}), "\xFF");
    EXPECT_NE(ErrorOf("file_text_write_string", {N(id), Str("x")}).find("File not opened for writing."),
              std::string::npos);
    Call("file_text_close", {N(id)});

    // The folder sub doesn't exist yet in the save area, so the open has to create it.
    const double out = Real("file_text_open_write", {Str("sub/out.txt")});
    ASSERT_GT(out, 0);
    Call("file_text_write_real", {N(out), N(1.5)});
    Call("file_text_writeln", {N(out)});
    Call("file_text_write_string", {N(out), Str("x\ny")});
    EXPECT_NE(ErrorOf("file_text_read_string", {N(out)}).find("File is not opened for reading."),
              std::string::npos);
    Call("file_text_close", {N(out)});
    // A number is written with a space after it, and the LF inside the written string becomes CR
    // LF in the file.
    EXPECT_EQ(Read(Save("sub/out.txt")), "1.5 \r\nx\r\ny");

    EXPECT_EQ(Real("file_text_open_read", {Str("missing.txt")}), -1);
    const double s = Real("file_text_open_from_string", {Str("7.25 rest")});
    // The read takes the number and stops at the space before the word.
    EXPECT_EQ(Real("file_text_read_real", {N(s)}), 7.25);
    Call("file_text_close", {N(s)});
    Call("file_text_close", {N(s)}); // not open: nothing happens
    // 40 lies beyond the 31 ids, which is an error, while a closed id within the range is
    // accepted.
    EXPECT_NE(ErrorOf("file_text_close", {N(40)}).find("Trying to close text file that has not been opened."),
              std::string::npos);
    // A number is not converted to text here, so nothing is opened and the answer is -1.
    EXPECT_EQ(Real("file_text_open_from_string", {N(3)}), -1);
}

TEST_F(FileBuiltinsTest, AppendStartsFromTheBundleCopy)
{
    Write(Game("log.txt"), "old");
    // The save area has no such file yet, so appending first takes over the game folder's text:
    // "old" and "+new" give "old+new".
    const double id = Real("file_text_open_append", {Str("log.txt")});
    ASSERT_GT(id, 0);
    Call("file_text_write_string", {N(id), Str("+new")});
    Call("file_text_close", {N(id)});
    EXPECT_EQ(Read(Save("log.txt")), "old+new");
    EXPECT_EQ(Read(Game("log.txt")), "old");
}

TEST_F(FileBuiltinsTest, GameEndWritesOpenTextFilesAndTheIniDocument)
{
    const double id = Real("file_text_open_write", {Str("unclosed.txt")});
    Call("file_text_write_string", {N(id), Str("kept")});
    Call("ini_open", {Str("game.ini")});
    Call("ini_write_real", {Str("s"), Str("k"), N(0.5)});
    // Neither the text file nor the ini document was closed, so this call has to write both.
    // TearDown makes the same call again with nothing left to write.
    FileFunctions_CloseAll();
    EXPECT_EQ(Read(Save("unclosed.txt")), "kept");
    // Ini numbers are stored with six decimals, values are put in quotes and lines end in CR LF.
    EXPECT_EQ(Read(Save("game.ini")), "[s]\r\nk=\"0.500000\"\r\n");
}

TEST_F(FileBuiltinsTest, FilesFoldersAndNames)
{
    Write(Game("only_bundle.txt"), "b");
    EXPECT_EQ(Real("file_exists", {Str("only_bundle.txt")}), 1);
    // Deleting works on the save area alone, so a file that exists only in the game folder is not
    // deleted and the answer is 0.
    EXPECT_EQ(Real("file_delete", {Str("only_bundle.txt")}), 0);
    EXPECT_TRUE(std::filesystem::exists(Game("only_bundle.txt")));
    // The copy answers 0 although the file is made, so success has to be checked on the new file.
    // The folder copies is created on the way.
    EXPECT_EQ(Real("file_copy", {Str("only_bundle.txt"), Str("copies/c.txt")}), 0);
    EXPECT_EQ(Read(Save("copies/c.txt")), "b");
    EXPECT_EQ(Real("file_rename", {Str("copies/c.txt"), Str("copies/d.txt")}), 1);
    EXPECT_EQ(Real("file_delete", {Str("copies/d.txt")}), 1);
    EXPECT_EQ(Real("file_exists", {Str("copies/d.txt")}), 0);
    EXPECT_EQ(Real("directory_create", {Str("x/y")}), 1);
    EXPECT_EQ(Real("directory_exists", {Str("x/y")}), 1);
    // The folder still contains y, so it must be removed together with its contents.
    Call("directory_destroy", {Str("x")});
    EXPECT_EQ(Real("directory_exists", {Str("x")}), 0);

    struct SCase
    {
        const char* path;
        const char* ext;
        const char* want;
    };
    // The text is cut at its last dot, even if that dot belongs to a folder name: dir.old\file
    // becomes dir.txt. A missing dot is added in front of the new extension.
    const SCase changes[] = {{"dir.old\\file", ".txt", "dir.txt"},
                             {"file", "txt", "file.txt"},
                             {"file", ".txt", "file.txt"},
                             {"a.b", "", "a"}};
    for (const SCase& c : changes)
        EXPECT_EQ(Text("filename_change_ext", {Str(c.path), Str(c.ext)}), c.want) << c.path;
    EXPECT_EQ(Text("filename_ext", {Str("a.b.c")}), ".c");
    // Both slash and backslash separate folders, and the last of either kind counts.
    EXPECT_EQ(Text("filename_name", {Str("a/b\\c")}), "c");
    // The path keeps its closing separator, and the folder name on the next line drops it.
    EXPECT_EQ(Text("filename_path", {Str("d\\e.txt")}), "d\\");
    EXPECT_EQ(Text("filename_dir", {Str("d\\e.txt")}), "d");
    // For a bare name the file itself is looked up: one found in the game folder gives that
    // folder's full path, and one found nowhere gives an empty path.
    EXPECT_EQ(Text("filename_path", {Str("only_bundle.txt")}), Game());
    EXPECT_EQ(Text("filename_drive", {Str("C:\\x")}), "C:");
    EXPECT_EQ(Text("filename_path", {Str("nowhere.txt")}), "");
    setenv("LUMENO_FB_TEST", "on", 1);
    EXPECT_EQ(Text("environment_get_variable", {Str("LUMENO_FB_TEST")}), "on");
    EXPECT_EQ(Text("environment_get_variable", {Str("LUMENO_FB_UNSET")}), "<no text>");
}

TEST_F(FileBuiltinsTest, FindListsBothPlacesOnceWithAttributeFilter)
{
    // a.sav is in both folders and may be listed only once. b.SAV differs in case from the pattern
    // but still matches, and c.sav exists only in the game folder.
    Write(Save("lv/a.sav"), "1");
    Write(Save("lv/b.SAV"), "2");
    Write(Game("lv/a.sav"), "bundle copy");
    Write(Game("lv/c.sav"), "3");
    Write(Game("lv/notes.txt"), "4");
    std::filesystem::create_directories(Save("lv/sub.sav"));
    std::vector<std::string> found;
    // The first call starts the search and each later one moves it on, until an empty name ends
    // it. The text file doesn't match, and the folder sub.sav is left out because the mask is 0.
    for (std::string name = Text("file_find_first", {Str("lv/*.sav"), N(0)}); !name.empty();
         name = Text("file_find_next"))
        found.push_back(name);
    // Sorting keeps the comparison independent of the order in which names are found.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.sav", "b.SAV", "c.sav"}));
    // Mask 16 asks for folders, and the matching files are left out this time.
    EXPECT_EQ(Text("file_find_first", {Str("lv/*.sav"), N(16)}), "sub.sav");
    Call("file_find_close");
    // After the close there is no search to continue, so the answer is an empty name.
    EXPECT_EQ(Text("file_find_next"), "");
    EXPECT_EQ(Text("file_find_first", {Str("lv/*.none"), N(0)}), "");
    EXPECT_EQ(Real("file_attributes", {Str("lv/sub.sav"), N(16)}), 16);
    // The answer is limited to the bits in the mask, so an ordinary file gives 0 for 16, and the
    // missing path below gives 0 even for 255.
    EXPECT_EQ(Real("file_attributes", {Str("lv/c.sav"), N(16)}), 0);
    EXPECT_EQ(Real("file_attributes", {Str("lv/none"), N(255)}), 0);
}

TEST_F(FileBuiltinsTest, IniBuiltins)
{
    // With no ini document open, reading, writing and deleting each raise an error with a text of
    // its own, while closing raises none.
    EXPECT_NE(ErrorOf("ini_read_string", {Str("s"), Str("k"), Str("d")})
                  .find("Trying to read from undefined INI file"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf("ini_write_real", {Str("s"), Str("k"), N(1)}).find("Trying to write to undefined INI file"),
        std::string::npos);
    EXPECT_NE(ErrorOf("ini_key_delete", {Str("s"), Str("k")}).find("Trying to change undefined INI file"),
              std::string::npos);
    EXPECT_EQ(Text("ini_close"), "<no text>");

    Call("ini_open_from_string", {Str("[s]\nk=v\n")});
    Call("ini_write_real", {Str("s"), Str("h"), N(0.5)});
    // The number was stored as text with six decimals, so it reads back as "0.500000" and, on the
    // next line, as 0.5.
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("h"), Str("")}), "0.500000");
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("h"), N(0)}), 0.5);
    // A default that is not a string is converted, so the number 7 comes back as "7".
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("missing"), N(7)}), "7");
    // The key exists but holds "v", which is not a number. That reads as 0, and the default 3 is
    // used only for a missing key.
    EXPECT_EQ(Real("ini_read_real", {Str("s"), Str("k"), N(3)}), 0);
    EXPECT_EQ(Real("ini_key_exists", {Str("s"), Str("k")}), 1);
    Call("ini_open", {Str("")}); // keeps the current document
    EXPECT_EQ(Real("ini_section_exists", {Str("s")}), 1);
    Call("ini_section_delete", {Str("s")});
    EXPECT_EQ(Real("ini_section_exists", {Str("s")}), 0);
    EXPECT_EQ(Text("ini_close"), "");

    Write(Game("read.ini"), "[a]\nb=1\n");
    Call("ini_open", {Str("read.ini")});
    // Closing returns the document as it would be written, not as it was read: b=1 gains quotes
    // and each LF becomes CR LF.
    EXPECT_EQ(Text("ini_close"), "[a]\r\nb=\"1\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(Save("read.ini"))); // only read: nothing written
}

TEST_F(FileBuiltinsTest, JsonBuiltins)
{
    // A plain word is not JSON, so the decoder makes a map that holds it as text under "default".
    const double word = Real("json_decode", {Str("hello")});
    ASSERT_GE(word, 0);
    // This key serves all three lookups below and is freed after the last of them.
    RValue key = Str("default");
    CDS_MapPair* pair = DsMap_Find(int32_t(word))->Find(key);
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->value.str->Text(), "hello");

    // The byte order mark and the spaces around the array are skipped. An array also goes under
    // "default", this time as a list.
    const double list = Real("json_decode", {Str("\xEF\xBB\xBF [1,2] ")});
    ASSERT_GE(list, 0);
    pair = DsMap_Find(int32_t(list))->Find(key);
    ASSERT_NE(pair, nullptr);
    // The mark in the kind bits tells a nested list from a plain number, and the number beside it
    // is the list's handle.
    ASSERT_NE(pair->value.kind & DS_MARK_LIST, 0u);
    EXPECT_EQ(DsList_Find(int32_t(pair->value.real))->Size(), 2);

    // A number is turned into text with two decimals, and that text is stored as a string: 3
    // becomes "3.00".
    const double number = Real("json_decode", {N(3)});
    pair = DsMap_Find(int32_t(number))->Find(key);
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->value.str->Text(), "3.00");
    RValue_Free(&key);
    EXPECT_EQ(Real("json_decode", {Str("")}), -1);

    EXPECT_EQ(Text("json_encode", {N(number)}), "{ \"default\": \"3.00\" }");
    EXPECT_EQ(Text("json_encode", {N(999)}), "<no text>");
    EXPECT_EQ(Text("json_stringify", {Str("a\"b")}), "\"a\\\"b\"");
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so it must not be squeezed
    // into one.
    EXPECT_EQ(Real("json_parse", {Str("3000000000")}), 3000000000.0);
    EXPECT_NE(ErrorOf("json_parse", {N(1)}).find("json_parse : expects a string argument"),
              std::string::npos);
    EXPECT_NE(ErrorOf("json_parse", {Str("[1,")}).find("JSON parse error"), std::string::npos);
    EXPECT_NE(ErrorOf("json_stringify").find("json_stringify expects a parameter"), std::string::npos);
    EXPECT_NE(ErrorOf("load_csv", {N(1)}).find("load_csv - parameter should be a filename"),
              std::string::npos);
}

// Texts that are not one whole JSON document read as the JSON library reads them: the first
// document counts and what follows is ignored, an unclosed one is a parse error, a lone
// surrogate escape becomes U+FFFD, nesting deeper than the library's 32 is an error.
// json_decode wraps what does not parse into "default", as it wraps any plain word.
TEST_F(FileBuiltinsTest, JsonTextsThatAreNotOneWholeDocument)
{
    struct SParse
    {
        const char* text;
        const char* printed; // json_stringify of the parsed value; nullptr: a parse error
    };
    // 33 levels are one more than the library's limit of 32. The string is named because the table
    // below keeps a pointer to its characters.
    const std::string deep = std::string(33, '[') + std::string(33, ']');
    const SParse parses[] = {
        {"[1] xyz", "[ 1 ]"},    {"{\"a\":1}}", "{ \"a\": 1 }"},      {"{", nullptr},
        {"[1,", nullptr},        {"\"\\ud800\"", "\"\xEF\xBF\xBD\""}, {"\"\\udc00x\"", "\"\xEF\xBF\xBDx\""},
        {deep.c_str(), nullptr},
    };
    for (const SParse& c : parses) {
        if (c.printed == nullptr) {
            // The whole message is compared here, so added detail such as a position would fail
            // the test.
            EXPECT_EQ(ErrorOf("json_parse", {Str(c.text)}), "JSON parse error") << c.text;
            continue;
        }
        RValue parsed = Call("json_parse", {Str(c.text)});
        // The call takes over the parsed value and frees it, so it must not be freed here again.
        EXPECT_EQ(Text("json_stringify", {parsed}), c.printed) << c.text;
    }
    struct SDecode
    {
        const char* text;
        const char* encoded; // json_encode of the map made; nullptr: no map (-1)
    };
    // "{\"a\":1}}" starts with a whole document, so it decodes to that map and the extra brace is
    // dropped. "[1] x" is kept as text, trailing part included.
    const SDecode decodes[] = {
        {"{", "{ \"default\": \"{\" }"},
        {"{\"a\":1}}", "{ \"a\": 1 }"},
        {"[1] x", "{ \"default\": \"[1] x\" }"},
        {"{\"a\":1} x", nullptr}, // its quotes break both wrappings
    };
    for (const SDecode& c : decodes) {
        const double map = Real("json_decode", {Str(c.text)});
        if (c.encoded == nullptr) {
            EXPECT_EQ(map, -1) << c.text;
            continue;
        }
        ASSERT_GE(map, 0) << c.text;
        EXPECT_EQ(Text("json_encode", {N(map)}), c.encoded) << c.text;
    }
}

TEST_F(FileBuiltinsTest, UnzipStaysInsideItsFolder)
{
    const std::string archive = Game("pack.zip");
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // From the folder out, the first name would lead one level up and the second to the root. The
    // last one does the same with backslashes, which must count as separators. The two middle
    // names differ only in case and must stay two files.
    const std::pair<const char*, const char*> entries[] = {{"../evil.txt", "e"},
                                                           {"/abs.txt", "a"},
                                                           {"ok/low.txt", "1"},
                                                           {"ok/LOW.txt", "2"},
                                                           {"dir\\..\\..\\x", "x"}};
    for (const auto& e : entries) {
        // The 0 tells libzip not to free the buffer. It is read when the archive is closed, so it
        // has to last until then, as a string literal does.
        zip_source_t* src = zip_source_buffer(z, e.second, 1, 0);
        ASSERT_GE(zip_file_add(z, e.first, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0) << e.first;
    }
    // libzip writes the archive on close, so there is no file to unzip before this call succeeds.
    ASSERT_EQ(zip_close(z), 0);

    // The answer equals the number of entries in the archive, so it doesn't show where each one
    // went. The files are checked for that.
    EXPECT_EQ(Real("zip_unzip", {Str("pack.zip"), Str("out")}), 5);
    EXPECT_EQ(Read(Save("out/ok/low.txt")), "1");
    EXPECT_EQ(Read(Save("out/ok/LOW.txt")), "2");
    EXPECT_FALSE(std::filesystem::exists(Save("evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(Save("x")));
    EXPECT_FALSE(std::filesystem::exists(m_root / "data" / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    EXPECT_EQ(Real("zip_unzip", {Str("missing.zip"), Str("out")}), 0);
}

// A link in the save area, made before the unzip, never carries an entry out of it.
TEST_F(FileBuiltinsTest, UnzipNeverWritesThroughALink)
{
    const std::filesystem::path outside = m_root / "outside";
    Write((outside / "victim.txt").string(), "victim");
    std::filesystem::create_directories(Save("out"));
    // One link stands for a folder and one for a file, so both a path through a link and a link as
    // the target itself are tried.
    std::filesystem::create_directory_symlink(outside, Save("out/inner"));
    std::filesystem::create_symlink(outside / "victim.txt", Save("out/link.txt"));
    const std::string archive = Game("pack.zip");
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // The first entry would pass through the folder link, the second would overwrite the file
    // behind the other link, and the third is an ordinary file that must still be written.
    const std::pair<const char*, const char*> entries[] = {
        {"inner/evil.txt", "e"}, {"link.txt", "x"}, {"plain.txt", "p"}};
    for (const auto& e : entries)
        ASSERT_GE(zip_file_add(z, e.first, zip_source_buffer(z, e.second, 1, 0), ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(z), 0);

    ::testing::internal::CaptureStdout();
    // All three entries are counted, even though two of them meet a link. Standard output is
    // captured around the call, so anything printed stays out of the test's own output.
    EXPECT_EQ(Real("zip_unzip", {Str("pack.zip"), Str("out")}), 3);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read(Save("out/plain.txt")), "p");
    EXPECT_FALSE(std::filesystem::exists(outside / "evil.txt"));
    // The file behind the link must still have its first content, which shows that it was neither
    // replaced nor emptied.
    EXPECT_EQ(Read((outside / "victim.txt").string()), "victim");
}

} // namespace
