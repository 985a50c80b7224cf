// The shared launch block: its starting bytes, publication, inheritance through the
// descriptor named in the environment, and the refusal of a descriptor that is not one.
#include "runtime/launch_block.h"

#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kVariable = "VARNIX_LUMENO_BLOCK_HANDLE";

// Death tests match what the dying process wrote to standard error.
class CStderrConsole : public tagIConsole
{
  public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
};

TEST(LaunchBlock, InitialBytesAreTheDocumentedOnes)
{
    const SharedLumenoBlock& b = SharedLumenoBlock_Initial();
    const int32_t* words = reinterpret_cast<const int32_t*>(&b);
    const int32_t expected[16] = {640, 480, 640, 480, 0, 0, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(words[i], expected[i]) << "offset " << i * 4;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&b);
    EXPECT_EQ(bytes[64], 1); // focus
    for (int i = 65; i < 136; i++)
        EXPECT_EQ(bytes[i], 0) << "offset " << i;
}

TEST(LaunchBlock, PublishedBlockIsInheritedAndTheVariableRemoved)
{
    unsetenv(kVariable);
    SharedLumenoBlock_Init();
    ASSERT_TRUE(g_SharedBlockShared);
    EXPECT_TRUE(g_SharedBlockCreated);
    EXPECT_EQ(g_SharedBlock->clientWidth, 640);
    g_SharedBlock->clientWidth = 1234;
    SharedLumenoBlock* parent = g_SharedBlock;
    SharedLumenoBlock_Publish();
    const char* value = std::getenv(kVariable);
    ASSERT_NE(value, nullptr);

    // What the next copy does with the same descriptor.
    SharedLumenoBlock_Init();
    EXPECT_FALSE(g_SharedBlockCreated);
    EXPECT_TRUE(g_SharedBlockShared);
    EXPECT_EQ(std::getenv(kVariable), nullptr);
    EXPECT_EQ(g_SharedBlock->clientWidth, 1234);
    g_SharedBlock->readyCounter++;
    EXPECT_EQ(parent->readyCounter, 1u); // both map one memory file

    // A third copy started without a hand-over makes its own block.
    SharedLumenoBlock_Init();
    EXPECT_TRUE(g_SharedBlockCreated);
    EXPECT_EQ(g_SharedBlock->clientWidth, 640);
}

TEST(LaunchBlock, ProcessLocalBlockIsNotPublished)
{
    SharedLumenoBlock_Free();
    unsetenv(kVariable);
    EXPECT_FALSE(g_SharedBlockShared);
    SharedLumenoBlock_Publish();
    EXPECT_EQ(std::getenv(kVariable), nullptr);
    EXPECT_EQ(g_SharedBlock->clientHeight, 480);
    SharedLumenoBlock_Unpublish();
    EXPECT_EQ(std::getenv(kVariable), nullptr);
}

TEST(LaunchBlockDeathTest, HandleThatIsNotABlockEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CStderrConsole console;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &console;
    // Garbage, a descriptor that is not open, and one open on a file too small to hold it.
    int small = open("/dev/null", O_RDONLY);
    char smallText[16];
    std::snprintf(smallText, sizeof smallText, "%X", small);
    const char* values[] = {"not a handle", "7FFFFF", smallText, ""};
    for (const char* value : values) {
        setenv(kVariable, value, 1);
        EXPECT_EXIT(SharedLumenoBlock_Init(), testing::ExitedWithCode(1),
                    "Unable to map inherited SharedLumenoBlock \\(error [0-9]+\\)!")
            << "value \"" << value << '"';
    }
    unsetenv(kVariable);
    close(small);
    g_DebugConsole = saved;
}

} // namespace
