// The mapping database: parsing lines and texts, writing records back, the look-up by GUID
// and the three start-up sources in their order.
#include "input/gamepad_mapping.h"

#include "../platform/capture_console.h"
#include "../platform/file_area_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Feeds mapping lines to the parser, the writer and the database, and checks the resulting records
// field by field. GamepadMapping_Parse gives a single record that the test owns, while the text,
// file and start-up loaders put theirs at the head of one global list, so newer lines are found
// first. That list and the environment variable outlive a test, so the fixture clears both
// afterwards. This GUID has zeros in characters 4 to 7, the place of the name checksum, which the
// look-up test fills in.
constexpr const char* kGuid = "03000000aa0b0000cc0d000001000000";

class GamepadMappingTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        GamepadMapping_FreeAll();
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        FileAreaTest::TearDown();
    }

    // Walks the whole list, so it counts records from every source loaded since the last FreeAll.
    static int Count()
    {
        int n = 0;
        for (const SGamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next)
            ++n;
        return n;
    }
};

// The 16 bytes a GUID text spells.
std::array<uint8_t, 16> Bytes(const char* hex)
{
    // Two hex digits make one byte, so "0300..." starts with 0x03, 0x00. The text must have at
    // least 32 characters.
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[size_t(i)] = uint8_t(std::strtoul(std::string(hex + 2 * i, 2).c_str(), nullptr, 16));
    return bytes;
}

TEST_F(GamepadMappingTest, BindingValuesParseIntoKindIndexMaskAndFlags)
{
    struct SCase
    {
        const char* field;
        EGamepadBinding binding;
        int32_t kind, index, mask;
        uint32_t flags;
    };
    // A mask of -1 means the binding is no hat. The "." of a hat, like the "~", is looked for
    // after one digit only, so "h10.1" keeps index 10 but gets mask 0. A missing number reads as
    // 0, a lone sign binds nothing, and a number too large stops at INT32_MAX.
    const SCase cases[] = {
        {"a:+b3", GPB_A, kBindButton, 3, -1, kBindPlus},
        {"leftx:-a0", GPB_LEFTX, kBindAxis, 0, -1, kBindMinus},
        {"lefty:a1~", GPB_LEFTY, kBindAxis, 1, -1, kBindInverted},
        {"righty:a12~", GPB_RIGHTY, kBindAxis, 12, -1, 0}, // "~" is looked for after one digit only
        {"dpup:h0.1", GPB_DPUP, kBindHat, 0, 1, 0},
        {"dpup:h10.1", GPB_DPUP, kBindHat, 10, 0, 0},
        {"DPDown:H2.4", GPB_DPDOWN, kBindNone, -1, -1, 0}, // type letters are lower case
        {"Back:b7", GPB_BACK, kBindButton, 7, -1, 0},      // keys ignore case
        {"guide:", GPB_GUIDE, kBindNone, -1, -1, 0},
        {"start:b99999999999", GPB_START, kBindButton, INT32_MAX, -1, 0},
        {"x:a", GPB_X, kBindAxis, 0, -1, 0},
        {"y:h", GPB_Y, kBindHat, 0, 0, 0},
        {"b:-", GPB_B, kBindNone, -1, -1, 0},
    };
    for (const SCase& c : cases) {
        // Catches the message that an unreadable value such as "H2.4" prints.
        CCaptureConsole output(g_OutputConsole);
        const std::string line = std::string(kGuid) + ",Pad," + c.field;
        const auto m = GamepadMapping_Parse(line.c_str());
        // A value that cannot be read costs only its own binding, so the line still gives a
        // record.
        ASSERT_NE(m, nullptr) << c.field;
        const SGamepadBinding& b = m->bindings[c.binding];
        EXPECT_EQ(b.kind, c.kind) << c.field;
        EXPECT_EQ(b.index, c.index) << c.field;
        EXPECT_EQ(b.hatMask, c.mask) << c.field;
        EXPECT_EQ(b.flags, c.flags) << c.field;
    }
}

TEST_F(GamepadMappingTest, LinesKeepWhatTheyCanAndReportWhatTheyCannot)
{
    CCaptureConsole output(g_OutputConsole);
    // The unreadable value z3 is reported, while the unknown key "foo" is skipped without a
    // message.
    auto m = GamepadMapping_Parse("G,Pad,x:z3,a:b0,foo:b1,b:b1,b:b2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(output.m_text, "Unable to parse gamepad mapping value - z3");
    EXPECT_EQ(m->bindings[GPB_X].kind, kBindNone);
    EXPECT_EQ(m->bindings[GPB_B].index, 2); // the later value
    EXPECT_EQ(m->platform, kMappingLinux);  // no platform field: this system's
    EXPECT_EQ(m->guid, "G");
    EXPECT_EQ(m->name, "Pad");

    m = GamepadMapping_Parse("G,Pad,a:b0,broken,b:b1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bindings[GPB_A].kind, kBindButton);
    EXPECT_EQ(m->bindings[GPB_B].kind, kBindNone); // a field without ":" ends the line

    const struct
    {
        const char* value;
        int32_t platform;
    } platforms[] = {{"Linux", kMappingLinux},
                     {"Mac OS X", kMappingMac},
                     {"android", kMappingAndroid},
                     {"Windows", kMappingWindows},
                     {"iOS", kMappingWindows}};
    // Case does not matter for the platform, and a name that is not recognised, here "iOS", counts
    // as Windows.
    for (const auto& p : platforms)
        EXPECT_EQ(GamepadMapping_Parse((std::string("G,P,platform:") + p.value).c_str())->platform,
                  p.platform)
            << p.value;
    // A line needs two commas, one after the GUID and one after the name; with fewer there is no
    // record.
    EXPECT_EQ(GamepadMapping_Parse("G only, one comma"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse(""), nullptr);
}

TEST_F(GamepadMappingTest, TextsAddEveryLineAndReportTheOnesThatAreNoMapping)
{
    CCaptureConsole debug(g_DebugConsole);
    // Comments and blank lines are passed over in silence, and both kinds of line break work, so
    // only the line with a single comma is reported.
    const char text[] = "# comment\r\n"
                        "A,Pad A,a:b0\r\n\r\n"
                        "just one, comma\n"
                        "B,Pad B,a:b1"; // no final line break
    EXPECT_EQ(GamepadMapping_ParseText(text, std::strlen(text)), 2);
    EXPECT_EQ(debug.m_text, "Unable to parse mapping string - just one, comma\n");
    ASSERT_NE(GamepadMapping_First(), nullptr);
    EXPECT_EQ(GamepadMapping_First()->guid, "B"); // newest first
    EXPECT_TRUE(GamepadMapping_First()->ownedByDatabase);
    // Ten bytes end at "C,Pad C,a:", so the key has no value and the binding stays empty.
    EXPECT_EQ(GamepadMapping_ParseText("C,Pad C,a:b2,and more", 10), 1); // only the given bytes
    EXPECT_EQ(GamepadMapping_First()->bindings[GPB_A].kind, kBindNone);
    EXPECT_EQ(GamepadMapping_ParseText(nullptr, 5), 0);
}

TEST_F(GamepadMappingTest, RecordsWriteBackWithoutSignsOrInversion)
{
    // Bindings are written in a fixed order, not the order read: y comes before dpleft and lefty.
    // The signs and the "~" are dropped, so writing and parsing again does not restore them.
    const auto m = GamepadMapping_Parse("G,Pad,platform:windows,a:+b0,lefty:-a1~,dpleft:h0.8,y:b3");
    EXPECT_EQ(GamepadMapping_ToString(*m), "G,Pad,platform:Windows,a:b0,y:b3,dpleft:h0.8,lefty:a1,");
    EXPECT_EQ(GamepadMapping_ToString(*GamepadMapping_Parse("G,,platform:linux")), "G,,platform:linux,");
}

TEST_F(GamepadMappingTest, LookUpTakesTheNewestLineOfThisPlatformWithOrWithoutTheNameChecksum)
{
    const std::string zeroed = kGuid;
    std::string withChecksum = zeroed;
    // Characters 4 to 7 hold the name checksum.
    withChecksum.replace(4, 4, "1b2c");
    // The Windows line comes last and is therefore the newest, but the look-up passes over it for
    // its platform. The length 1000 is only an upper bound; parsing ends with the text.
    GamepadMapping_ParseText((zeroed + ",Old,platform:Linux\n" + zeroed + ",New,platform:Linux\n" + zeroed +
                              ",Other,platform:Windows\n")
                                 .c_str(),
                             1000);
    EXPECT_EQ(GamepadMapping_FindByGUID(Bytes(zeroed.c_str()).data())->name, "New");
    // No line has this checksum, so the one with zeros in its place matches.
    EXPECT_EQ(GamepadMapping_FindByGUID(Bytes(withChecksum.c_str()).data())->name, "New");
    GamepadMapping_ParseText((withChecksum + ",Exact,platform:Linux").c_str(), 1000);
    EXPECT_EQ(GamepadMapping_FindByGUID(Bytes(withChecksum.c_str()).data())->name, "Exact");
    // One differing byte outside the checksum is enough to find nothing.
    EXPECT_EQ(GamepadMapping_FindByGUID(Bytes("03000000aa0b0000cc0d000002000000").data()), nullptr);
    // Upper-case lines match too.
    GamepadMapping_ParseText("05000000AA0B0000CC0D000001000000,Upper,", 1000);
    EXPECT_EQ(GamepadMapping_FindByGUID(Bytes("05000000aa0b0000cc0d000001000000").data())->name, "Upper");
}

TEST_F(GamepadMappingTest, TheEnvironmentBeatsTheFileWhichBeatsTheBuiltInLines)
{
    const char* builtin = "030000004c050000c405000011810000";
    const auto bytes = Bytes(builtin);
    // With neither a file nor the variable set, only the built-in lines answer.
    GamepadMapping_FillDatabase();
    EXPECT_EQ(GamepadMapping_FindByGUID(bytes.data())->name, "PS4 Controller");
    // Emptied between the steps, so that each look-up sees only the sources loaded for it.
    GamepadMapping_FreeAll();

    Write(Game("gamecontrollerdb.txt"), std::string(builtin) + ",From the file,platform:Linux,a:b5\n");
    GamepadMapping_FillDatabase();
    EXPECT_EQ(GamepadMapping_FindByGUID(bytes.data())->name, "From the file");
    GamepadMapping_FreeAll();

    Write(Save("gamecontrollerdb.txt"), std::string(builtin) + ",From the save area,platform:Linux\n");
    // This line names no platform and so counts as Linux, which the look-up requires.
    setenv("SDL_GAMECONTROLLERCONFIG", (std::string(builtin) + ",From the environment,a:b1").c_str(), 1);
    GamepadMapping_FillDatabase();
    EXPECT_EQ(GamepadMapping_FindByGUID(bytes.data())->name, "From the environment");
    // The look-up would return the environment's line either way, so the records are counted by
    // name to show that the game folder's file was not read.
    int fromFile = 0;
    for (const SGamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next)
        fromFile += m->name == "From the file" ? 1 : 0;
    EXPECT_EQ(fromFile, 0); // the save area's file hides the game folder's
}

TEST_F(GamepadMappingTest, EveryBuiltInLineIsAMappingOfThisPlatform)
{
    CCaptureConsole debug(g_DebugConsole);
    const int added = GamepadMapping_ParseText(kGamepadMappingBuiltin, std::strlen(kGamepadMappingBuiltin));
    EXPECT_GT(added, 0);
    // Lines that fail to parse are reported on this console, so empty output means that none was
    // dropped.
    EXPECT_EQ(debug.m_text, "");
    for (const SGamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next) {
        EXPECT_EQ(m->platform, kMappingLinux) << m->name;
        EXPECT_EQ(m->guid.size(), 32u) << m->name;
        // With the checksum zeroed, a line matches a pad whatever checksum its GUID carries.
        EXPECT_EQ(m->guid.substr(4, 4), "0000") << m->name;
    }
}

TEST_F(GamepadMappingTest, FilesComeFromTheSaveAreaOrTheGameFolder)
{
    // A GUID and a name are enough for a record; bindings may be absent.
    Write(Game("pads.txt"), "A,Pad A,\nB,Pad B,\n");
    EXPECT_EQ(GamepadMapping_LoadFile("pads.txt"), 2);
    EXPECT_EQ(GamepadMapping_LoadFile("missing.txt"), 0);
    // The missing file added nothing, and without FillDatabase no built-in lines are in the count.
    EXPECT_EQ(Count(), 2);
}

} // namespace
