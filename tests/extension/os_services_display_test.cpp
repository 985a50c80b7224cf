// The services that need the desktop: the clipboard, the display's density and the window
// handle, through their built-ins while the game window exists.
#include "extension/os_services.h"

#include "extension_fixture.h"
#include "os/os_window.h"

#include <gtest/gtest.h>

namespace {

// Each test runs with a small window open, since the built-ins it calls reach the desktop through
// that window. SetUp starts the base fixture first and the window second, and TearDown undoes them
// in reverse, so the window never outlives the fixture it was opened under.
class OsServicesDisplayTest : public ExtensionTest
{
  protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        SOsWindowDesc desc;
        desc.width = 64;
        desc.height = 48;
        desc.title = "os services test";
        // If the window can't be opened, this fatal check makes GoogleTest skip the test body and
        // print the reason; TearDown still runs.
        ASSERT_TRUE(OsWindow_Create(desc)) << OsWindow_LastError();
    }
    void TearDown() override
    {
        OsWindow_Destroy();
        ExtensionTest::TearDown();
    }
};

} // namespace

TEST_F(OsServicesDisplayTest, TheClipboardHoldsWhatWasSet)
{
    RValue set = Call("clipboard_set_text", {Str("Grüße aus dem Spiel")});
    RValue_Free(&set);
    EXPECT_EQ(Real(Call("clipboard_has_text")), 1.0);
    EXPECT_EQ(Text("clipboard_get_text"), "Grüße aus dem Spiel");
    set = Call("clipboard_set_text", {Str("")});
    RValue_Free(&set);
    EXPECT_EQ(Real(Call("clipboard_has_text")), 0.0);
    EXPECT_EQ(Text("clipboard_get_text"), "<no text>");
}

TEST_F(OsServicesDisplayTest, TheDisplayAndTheWindowAnswer)
{
    EXPECT_GT(Real(Call("display_get_dpi_x")), 0.0);
    EXPECT_GT(Real(Call("display_get_dpi_y")), 0.0);
    RValue handle = Call("window_handle");
    EXPECT_EQ(RValue_Kind(handle), VALUE_PTR);
    EXPECT_NE(handle.ptr, nullptr);
    RValue device = Call("window_device");
    EXPECT_EQ(RValue_Kind(device), VALUE_PTR);
    // The device answers a null pointer that still has the pointer kind, so callers have to test
    // the pointer itself.
    EXPECT_EQ(device.ptr, nullptr);
}
