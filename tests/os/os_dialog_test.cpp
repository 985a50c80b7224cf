// Message and error boxes without a display: the text goes to standard error and nothing
// waits for an answer.
#include "os/os_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Hides the display variables for one test and puts them back afterwards.
class NoDisplayTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Save("DISPLAY", &m_display, &m_hadDisplay);
        Save("WAYLAND_DISPLAY", &m_wayland, &m_hadWayland);
    }
    void TearDown() override
    {
        if (m_hadDisplay) setenv("DISPLAY", m_display.c_str(), 1);
        if (m_hadWayland) setenv("WAYLAND_DISPLAY", m_wayland.c_str(), 1);
    }

  private:
    static void Save(const char* name, std::string* value, bool* had)
    {
        const char* v = std::getenv(name);
        *had = v != nullptr;
        if (v) *value = v;
        unsetenv(name);
    }

    std::string m_display, m_wayland;
    bool m_hadDisplay = false, m_hadWayland = false;
};

} // namespace

TEST_F(NoDisplayTest, ErrorBoxWritesTheTextAndAbortsOnlyWhenIgnoringIsNotAllowed)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OsDialog_ShowErrorBox("Code Error", "line one\r\nline two", true));
    EXPECT_TRUE(OsDialog_ShowErrorBox("Code Error", "fatal", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Code Error: line one\r\nline two\nCode Error: fatal\n");
}
