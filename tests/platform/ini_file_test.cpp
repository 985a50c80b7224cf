/*
 * Covers the INI document from parsing to write-back. Text enters through LoadFromString or from a
 * named file, is looked up by section and key, and leaves through ToText in one normal form, with
 * CRLF line ends and quoted values. Where sections or keys repeat, lookups see the last one, yet
 * the earlier ones stay in the document and are written out again. The on-disk cases add the two
 * file areas: the game area is only read, and changes go to the save area.
 */
#include "platform/ini_file.h"

#include "file_area_fixture.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Value(const IniFile& ini, const char* section, const char* key)
{
    const IniKey* k = ini.Find(section, key);
    return k == nullptr ? "<none>" : k->value;
}

// The caller owns the buffer from ToText and must return it to MemoryManager. The document is not
// const here because ToText also clears the dirty mark of a changed file.
std::string Text(IniFile& ini)
{
    char* text = ini.ToText();
    std::string s = text;
    MemoryManager::Free(text);
    return s;
}

TEST(IniFile, ParsesValuesCommentsAndQuotes)
{
    IniFile ini;
    ini.LoadFromString("[a]\r\nx = 1 ; note\r\ny='two words'  junk\r\nz=\"q\" tail\r\n");
    EXPECT_EQ(Value(ini, "a", "x"), "1");
    EXPECT_EQ(Value(ini, "a", "y"), "two words");
    EXPECT_EQ(Value(ini, "a", "z"), "q");
    EXPECT_EQ(Value(ini, "a", "w"), "<none>");
    EXPECT_EQ(Value(ini, "b", "x"), "<none>");
}

TEST(IniFile, LenientRules)
{
    struct SCase
    {
        const char* text;
        const char* section;
        const char* key;
        const char* want;
    };
    // Some results are easy to break: a key with nothing after '=' is not stored at all, a second
    // [s] hides the first instead of merging with it, a line break may stand between a key and its
    // '=', and an unclosed quote ends with its line.
    const SCase cases[] = {
        {"x=1\n[s]\nk=v", "s", "k", "v"},
        {"x=1\n[s]\nk=v", "s", "x", "<none>"},
        {"[s]\nk=\nj=2", "s", "j", "2"},
        {"[s]\nk=\nj=2", "s", "k", "<none>"},
        {"[s]\n# note\nk=v", "s", "k", "v"},
        {"[s]\r\n# note\r\nk=v\r\n", "s", "k", "v"},
        {"[s]\nk= ; c\nj=3", "s", "k", "<none>"},
        {"[s]\nk=v\n[s]\nk=w", "s", "k", "w"},
        {"[s]\nonly=1\n[s]\nk=2", "s", "only", "<none>"},
        {"\xEF\xBB\xBF[s]\nk=v", "s", "k", "v"},
        {"[s] a=b\n", "s", "a", "b"},
        {"[s]\nk=v # c", "s", "k", "v"},
        {"[s]\nk = 'open\nj=1", "s", "k", "open"},
        {"[s]\nk\n=v", "s", "k", "v"},
        {"[s\nk=v", "s", "k", "<none>"},
    };
    for (const SCase& c : cases) {
        IniFile ini;
        ini.LoadFromString(c.text);
        EXPECT_EQ(Value(ini, c.section, c.key), c.want) << "text: " << c.text << " key " << c.key;
    }
}

TEST(IniFile, PartialByteOrderMarkIsNotSkipped)
{
    IniFile ini;
    ini.LoadFromString("\xEF\xBB[s]\nk=v");
    EXPECT_EQ(Value(ini, "s", "k"), "v"); // the stray bytes sit before the first '['
    IniFile other;
    other.LoadFromString("\xEF\xBBk=1\n[s]\nk=v");
    EXPECT_EQ(Value(other, "s", "k"), "v");
}

TEST(IniFile, WritesInFileOrderSoDuplicatesKeepTheirValue)
{
    IniFile ini;
    ini.LoadFromString("[a]\nk=1\nk=2\nm=3\n[b]\nn=4\n");
    ASSERT_EQ(Value(ini, "a", "k"), "2");
    ini.WriteString("b", "o", "5");
    ini.WriteString("c", "p", "6");
    const std::string text = Text(ini);
    // File order matters for duplicates. If k="2" were written ahead of k="1", a reload would
    // answer 1 instead of 2.
    EXPECT_EQ(text,
              "[a]\r\nk=\"1\"\r\nk=\"2\"\r\nm=\"3\"\r\n[b]\r\nn=\"4\"\r\no=\"5\"\r\n[c]\r\np=\"6\"\r\n");
    IniFile again;
    again.LoadFromString(text.c_str());
    EXPECT_EQ(Value(again, "a", "k"), "2");
    // Writing the reloaded document must give the same text, so repeated load and save cycles do
    // not alter it.
    EXPECT_EQ(Text(again), text);
}

TEST(IniFile, WriteReplacesTheValueThatLookupsSee)
{
    IniFile ini;
    ini.LoadFromString("[a]\nk=1\nk=2\n");
    EXPECT_TRUE(ini.WriteString("a", "k", "3"));
    EXPECT_EQ(Value(ini, "a", "k"), "3");
    EXPECT_EQ(Text(ini), "[a]\r\nk=\"1\"\r\nk=\"3\"\r\n");
    EXPECT_TRUE(ini.WriteString("a", "e", nullptr));
    EXPECT_EQ(Value(ini, "a", "e"), "");
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("a", nullptr, "v"));
}

TEST(IniFile, DeletesTheEntryLookupsSee)
{
    IniFile ini;
    ini.LoadFromString("[a]\nk=1\nk=2\nj=0\n[b]\nx=1\n[a]\nz=9\n");
    EXPECT_FALSE(ini.DeleteKey("a", "k")); // only the last [a] is searched
    EXPECT_TRUE(ini.DeleteKey("a", "z"));
    EXPECT_EQ(Value(ini, "a", "z"), "<none>");
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_EQ(Value(ini, "a", "k"), "2"); // the earlier [a] shows again
    EXPECT_TRUE(ini.DeleteKey("a", "k"));
    EXPECT_EQ(Value(ini, "a", "k"), "1");
    EXPECT_FALSE(ini.DeleteSection("nope"));
    // The later [a] is gone, so the new key joins the remaining one, ahead of [b], and no new
    // section is made.
    ini.WriteString("a", "n", "v");
    EXPECT_EQ(Text(ini), "[a]\r\nk=\"1\"\r\nj=\"0\"\r\nn=\"v\"\r\n[b]\r\nx=\"1\"\r\n");
}

class IniFileOnDisk : public FileAreaTest
{
};

TEST_F(IniFileOnDisk, ReadsSaveAreaFirstAndWritesBackOnlyWhenDirty)
{
    Write(Game("opts.ini"), "[g]\nk=bundle\n");
    {
        IniFile ini("opts.ini", true);
        EXPECT_EQ(Value(ini, "g", "k"), "bundle");
        // Nothing has changed since loading, so this call must not create a save copy.
        MemoryManager::Free(ini.ToText());
        EXPECT_FALSE(std::filesystem::exists(Save("opts.ini")));
        ini.WriteString("g", "k", "saved");
        MemoryManager::Free(ini.ToText());
        EXPECT_FALSE(ini.Dirty());
    }
    EXPECT_EQ(Read(Save("opts.ini")), "[g]\r\nk=\"saved\"\r\n");
    EXPECT_EQ(Read(Game("opts.ini")), "[g]\nk=bundle\n");
    // Both areas now hold opts.ini with different values, so reading "saved" shows that the save
    // area wins.
    IniFile again("opts.ini", false);
    EXPECT_EQ(Value(again, "g", "k"), "saved");
}

TEST_F(IniFileOnDisk, FlushCommandWritesAtOnceAndStoresNothing)
{
    IniFile ini("f.ini", true);
    ini.WriteString("s", "k", "v");
    // An unknown command still returns true, but it neither writes the file nor adds a section.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "other", "x"));
    EXPECT_FALSE(std::filesystem::exists(Save("f.ini")));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    // The file is read while ini is still alive, so its contents come from the flush and not from
    // the destructor.
    EXPECT_EQ(Read(Save("f.ini")), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(IniFileOnDisk, MissingFileIsAnEmptyDocument)
{
    IniFile ini("none.ini", true);
    EXPECT_EQ(ini.Sections(), nullptr);
    EXPECT_EQ(Text(ini), "");
}

} // namespace
