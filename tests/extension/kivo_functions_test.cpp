// The "Kivo.." built-ins: digests and encodings, URLs handed to a recording xdg-open, the
// GUI settings, virtual keys, network and system queries, pause events and the os_*
// variables.
#include "extension/kivo_functions.h"

#include "draw/gui_display.h"
#include "extension/pause_event.h"
#include "extension_fixture.h"
#include "net/request_context.h"
#include "vm/variable_builtin.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// The URL tests compare what a recording xdg-open was given. The script writes to a ".part" file
// and renames it when done, so once "opened" exists it is complete.
class KivoFunctionsTest : public ExtensionTest
{
  protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // A recording xdg-open first on PATH: one line with the argument count, one per argument.
        Write((m_root / "bin" / "xdg-open").string(),
              "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"" +
                  (m_root / "opened").string() + ".part\"\nmv \"" + (m_root / "opened").string() +
                  ".part\" \"" + (m_root / "opened").string() + "\"\n");
        std::filesystem::permissions(m_root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        // The old PATH stays behind the bin folder because the recording script needs mv.
        setenv("PATH", ((m_root / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        // The display_set_gui_* built-ins change this global, so the defaults are put back for the
        // next test.
        g_GUISettings = SGUISettings{};
        ExtensionTest::TearDown();
    }

    // What the recording xdg-open was started with: the argument count and the arguments.
    std::string Opened()
    {
        const auto file = m_root / "opened";
        // The program may still be running when the built-in returns, so this polls for up to 500
        // times 10 ms, about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = Read(file.string());
        // Removed so that the next call waits for a new record and does not read this one again.
        std::filesystem::remove(file);
        return text;
    }

    std::string m_oldPath;
};

// Reads a built-in variable through its table row, as a plain number. The result -12345 stands for
// an unknown name or a value that is not a real, and no test expects it as a value. The table must
// have been set up with Variable_BuiltIn_Init first.
double Variable(const char* name)
{
    const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
    if (row == nullptr) return -12345;
    // Starts as undefined, so a getter that writes nothing is reported as -12345 and not as a
    // stray number.
    RValue value = RValue_MakeUndefined();
    row->getter(nullptr, 0, &value);
    return RValue_Kind(value) == VALUE_REAL ? value.real : -12345;
}

} // namespace

TEST_F(KivoFunctionsTest, DigestsAndEncodingsOfStrings)
{
    struct SCase
    {
        const char* builtin;
        const char* in;
        const char* want;
    };
    // The "unicode" digests run over two bytes per character, low byte first, so "abc" is hashed
    // as 61 00 62 00 63 00 and differs from the UTF-8 result. An empty text still has a digest,
    // that of zero bytes.
    const SCase cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // U+1F600 gives its low 16 bits, then the rest: 00 F6 01 00, no surrogate pair.
        {"md5_string_unicode", "\xf0\x9f\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
        {"base64_encode", "hello", "aGVsbG8="},
        {"base64_decode", "aGVsbG8=", "hello"},
        {"base64_decode", "aGkAdGhlcmU=", "hi"}, // stops at the decoded zero byte
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Text(c.builtin, {Str(c.in)}), c.want) << c.builtin << "(\"" << c.in << "\")";
}

TEST_F(KivoFunctionsTest, FileDigestsPreferTheSavedFile)
{
    Write(Game("data.txt"), "hello");
    EXPECT_EQ(Text("sha1_file", {Str("data.txt")}), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
    // The saved copy is empty while the game's copy holds "hello", so the digest of zero bytes
    // shows which of the two was read.
    Write(Save("data.txt"), "");
    EXPECT_EQ(Text("md5_file", {Str("data.txt")}), "d41d8cd98f00b204e9800998ecf8427e");
    // A missing file gives no text at all, which keeps it apart from an empty file.
    EXPECT_EQ(Text("md5_file", {Str("missing.txt")}), "<no text>");
}

TEST_F(KivoFunctionsTest, UrlsReachXdgOpenAsOneArgument)
{
    struct SCase
    {
        const char* url;
        std::string opened;
    };
    Write(Game("manual.html"), "<html/>");
    // The leading 1 is the argument count: a space or a quote must not split the URL. In the
    // second case backslashes become slashes and the doubled slash in the path shrinks to one,
    // while the two after "http:" stay. A bare file name becomes its full path.
    const SCase cases[] = {
        {"https://a b\"c", "1\nhttps://a b\"c\n"},
        {"http:\\\\example.org\\\\a//b\\c", "1\nhttp://example.org/a/b/c\n"},
        {"mailto:someone@example.org", "1\nmailto:someone@example.org\n"},
        {"manual.html", "1\n" + Game("manual.html") + "\n"},
    };
    for (const SCase& c : cases) {
        RValue result = Call("url_open", {Str(c.url)});
        // 0 means the program was started; a failed start answers 1.
        EXPECT_EQ(Real(result), 0.0) << c.url;
        EXPECT_EQ(Opened(), c.opened) << c.url;
    }
    // Both folders now have the file, and the saved one must win. The "_blank" target is not
    // passed on, so the count stays 1.
    Write(Save("manual.html"), "<html/>");
    EXPECT_EQ(Real(Call("url_open_ext", {Str("manual.html"), Str("_blank")})), 0.0);
    EXPECT_EQ(Opened(), "1\n" + Save("manual.html") + "\n");
}

TEST_F(KivoFunctionsTest, UrlsThatAreRefused)
{
    struct SCase
    {
        const char* url;
        const char* error;
    };
    const char* unsupported = "Requested URI protocol is not supported.";
    const char* noProtocol =
        "Protocol missing from URL. Should start with http, https, mailto etc or reference a "
        "saved or included file.";
    // The protocol is compared without regard to case, and "file" is refused even before a
    // relative name or with backslashes. The drive letter in "C:\\" does not count as a protocol,
    // so that path gets the other message.
    const SCase cases[] = {
        {"FILE:/x", unsupported},           {"file:\\\\host\\share", unsupported},
        {"File:relative.txt", unsupported}, {"JavaScript:alert(1)", unsupported},
        {"nothing_here", noProtocol},       {"C:\\Windows\\notepad.exe", noProtocol},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf("url_open", {Str(c.url)}), c.error) << c.url;
    EXPECT_EQ(ErrorOf("url_open", {N(3)}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("url_open", {Str("http://a"), Str("b")}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("url_open_full", {}), "Illegal argument count");
}

TEST_F(KivoFunctionsTest, AFailedStartAnswersOne)
{
    // PATH names only a folder that was never created, so xdg-open cannot be found. TearDown
    // restores the old value.
    setenv("PATH", (m_root / "nowhere").c_str(), 1);
    CCaptureConsole debug(g_DebugConsole);
    EXPECT_EQ(Real(Call("url_open", {Str("https://example.org")})), 1.0);
    EXPECT_EQ(debug.m_text, "OpenURL: ShellExecute failed.\n");
}

TEST_F(KivoFunctionsTest, GuiSettings)
{
    // The surface size is what the GUI size getters answer while no GUI size has been set, hence
    // the 320 below.
    g_ApplicationSurface.width = 320;
    g_ApplicationSurface.height = 200;
    // With one scale given, the pair is stored as it is, including the -1. Only when both are -1,
    // as in the second call, does the scale become 1. Offsets that are not passed stay unset.
    Call("display_set_gui_maximise", {N(-1), N(5)});
    EXPECT_TRUE(g_GUISettings.maximise);
    EXPECT_EQ(g_GUISettings.scaleX, -1.0f);
    EXPECT_EQ(g_GUISettings.scaleY, 5.0f);
    EXPECT_EQ(g_GUISettings.offsetX, kGUIOffsetUnset);
    Call("display_set_gui_maximize", {N(-1), N(-1)});
    EXPECT_EQ(g_GUISettings.scaleX, 1.0f);
    EXPECT_EQ(Real(Call("display_get_gui_width")), 320.0);
    // Setting a size ends the maximise mode, and the height then comes from that size, 360, and no
    // longer from the surface's 200.
    EXPECT_EQ(Real(Call("display_set_gui_size", {N(640), N(360)})), 0.0);
    EXPECT_FALSE(g_GUISettings.maximise);
    EXPECT_EQ(Real(Call("display_get_gui_height")), 360.0);
    // TearDown resets the GUI settings but not this global, so the test does it.
    g_ApplicationSurface = SApplicationSurface{};
}

// The raw mouse built-ins answer 0 for a device out of range, while the GUI conversion answers
// undefined. No virtual key was added here, so both 0 and 1 are illegal handles.
TEST_F(KivoFunctionsTest, DevicesOutsideTheRangeAnswerNothing)
{
    EXPECT_EQ(Real(Call("device_mouse_raw_x", {N(10)})), 0.0);
    EXPECT_EQ(Real(Call("device_mouse_raw_y", {N(-1)})), 0.0);
    RValue gui = Call("device_mouse_x_to_gui", {N(10)});
    EXPECT_EQ(RValue_Kind(gui), VALUE_UNDEFINED);
    EXPECT_EQ(ErrorOf("virtual_key_show", {N(0)}), "Illegal virtual key handle");
    EXPECT_EQ(ErrorOf("virtual_key_delete", {N(1)}), "Illegal virtual key handle");
}

TEST_F(KivoFunctionsTest, SystemQueries)
{
    EXPECT_EQ(ErrorOf("os_is_network_connected", {N(4)}),
              "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
    // Only the kind is checked, since the answer depends on the machine's network.
    RValue connected = Call("os_is_network_connected");
    EXPECT_EQ(RValue_Kind(connected), VALUE_BOOL);
    EXPECT_EQ(Text("os_get_config"), "Default");
    EXPECT_EQ(Text("url_get_domain", {Str("x")}), "localhost");
    EXPECT_GT(Real(Call("get_timer")), 0.0);
    EXPECT_EQ(Real(Call("Kivo_GetDevice")), -1.0);

    const int32_t map = int32_t(Real(Call("os_get_info")));
    // The built-in answers the index of a map, which has to be resolved before its entries can be
    // read.
    CDS_Map* info = DsMap_Get(map);
    ASSERT_NE(info, nullptr);
    for (const char* key :
         {"video_adapter_description", "video_adapter_vendorid", "video_d3d11_device", "udid"}) {
        // The lookup takes its key as a string value that the test made, and so the test frees it
        // after each use.
        RValue k = Str(key);
        EXPECT_NE(info->Find(k), nullptr) << key;
        RValue_Free(&k);
    }
    RValue is64 = Str("is64bit");
    EXPECT_EQ(info->Find(is64)->value.real, 1.0);
    RValue_Free(&is64);
}

TEST_F(KivoFunctionsTest, AnalyticsAndCloudDoNothingButCheckTheirArguments)
{
    // After the event's name come pairs of a text and a number. A text left over at the end is
    // accepted, but a number in the place of a text is an error.
    EXPECT_EQ(ErrorOf("analytics_event_ext", {Str("level"), Str("score"), N(3), Str("extra")}), "<no error>");
    EXPECT_EQ(ErrorOf("analytics_event_ext", {Str("level"), N(3), Str("score")}),
              "malformed analytics parameter must be string, number pair");
    EXPECT_EQ(Real(Call("cloud_string_save", {Str("text"), N(1)})), double(g_HttpRequestCounter));
    EXPECT_EQ(ErrorOf("cloud_string_save", {N(1), N(2)}), "Illegal argument type");
    CCaptureConsole debug(g_DebugConsole);
    EXPECT_EQ(Real(Call("cloud_file_save", {Str("missing.sav"), Str("d")})), 0.0);
    EXPECT_EQ(debug.m_text, "ERROR!!! :: Failed to open file: missing.sav\n");
    // Although cloud_string_save answers a request number, no async event may follow it.
    EXPECT_TRUE(TakePostedEvents().empty());
}

TEST_F(KivoFunctionsTest, APauseEventLastsTheFrameAfterTheFocusWentAway)
{
    CCaptureConsole debug(g_DebugConsole);
    // Two requests within one frame count as one, so a single "registered" line is expected. The
    // first update raises the flag, the second clears it, and the third prints nothing more.
    PauseEvent_Request(); // during frame N
    PauseEvent_Request();
    PauseEvent_Update(); // frame N + 1
    EXPECT_EQ(Real(Call("os_is_paused")), 1.0);
    PauseEvent_Update(); // frame N + 2
    EXPECT_EQ(Real(Call("os_is_paused")), 0.0);
    PauseEvent_Update();
    EXPECT_EQ(debug.m_lines, (std::vector<std::string>{"Pause event has been registered for this frame\n",
                                                       "Pause event has been unregistered\n"}));
}

TEST_F(KivoFunctionsTest, OsVariables)
{
    // Variable() looks names up in this table, so it must exist first; it is freed at the end of
    // the test.
    Variable_BuiltIn_Init();
    utsname name;
    ASSERT_EQ(uname(&name), 0);
    int major = 0, minor = 0;
    // Only the first two numbers of the kernel release count. A release of "5.15.0" gives 5 *
    // 65536 + 15 = 327695.
    std::sscanf(name.release, "%d.%d", &major, &minor);
    EXPECT_EQ(Variable("os_type"), 0.0);
    EXPECT_EQ(Variable("os_device"), -1.0);
    EXPECT_EQ(Variable("os_browser"), -1.0);
    EXPECT_EQ(Variable("os_version"), double(major * 65536 + minor));
    Variable_BuiltIn_Free();
}
