// Secure map files: round trip on this machine, a changed header, a missing map, and a
// write that fails.
#include "ds/ds_secure_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "builtin_fixture.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"

namespace {

// Saves maps to a file or a buffer through the ds_map_secure_ built-ins and loads them back as new
// maps. The saved data begins with a header that has to match the one DsMap_SecureHeader gives on
// this machine, or the load returns -1. Each test gets its own empty save folder, set up before
// the first save and removed after the base fixture has finished.
class DsSecureMapTest : public DsBuiltinTest
{
  protected:
    void SetUp() override
    {
        DsBuiltinTest::SetUp();
        // The process id keeps test runs going on at the same time out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("ds_secure_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // The save functions place their files under XDG_DATA_HOME, so this keeps the tests away
        // from the user's real data.
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        DsBuiltinTest::TearDown();
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
};

// Owns a string value for one scope. A temporary such as SText("none.dat") lives until the end of
// the full expression, so its value outlasts the call it is passed to.
struct SText
{
    RValue v;
    explicit SText(const char* t) : v(DsValue_MakeString(t)) {}
    ~SText() { RValue_Free(&v); }
};

TEST_F(DsSecureMapTest, HeaderIsEightyLowerCaseHexDigitsAndStable)
{
    char* a = DsMap_SecureHeader();
    char* b = DsMap_SecureHeader();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a).size(), 80u);
    EXPECT_EQ(std::string(a).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_STREQ(a, b);
    EXPECT_TRUE(DsMap_CheckSecureHeader(a));
    // Swaps one digit for another valid hex digit, so length and alphabet still fit and only the
    // content can fail the check.
    a[5] = a[5] == '0' ? '1' : '0';
    EXPECT_FALSE(DsMap_CheckSecureHeader(a));
    MemoryManager::Free(a);
    MemoryManager::Free(b);
}

TEST_F(DsSecureMapTest, SavedMapLoadsAsANewMap)
{
    double m = Real("ds_map_create", {});
    SText name("save.dat"), key("score"), text("hello");
    Call("ds_map_add", {R(m), key.v, R(42)});
    Call("ds_map_add", {R(m), text.v, text.v});
    EXPECT_EQ(Real("ds_map_secure_save", {R(m), name.v}), 0);
    double loaded = Real("ds_map_secure_load", {name.v});
    ASSERT_GE(loaded, 0);
    // m still exists, so the loaded map has to get a handle of its own.
    EXPECT_NE(loaded, m);
    EXPECT_EQ(Real("ds_map_find_value", {R(loaded), key.v}), 42);
    EXPECT_STREQ(DsValue_Text(DsMap_Find(int32_t(loaded))->Find(text.v)->value), "hello");
}

TEST_F(DsSecureMapTest, AnotherHeaderOrAMissingFileGivesMinusOne)
{
    double m = Real("ds_map_create", {});
    SText name("save.dat");
    Call("ds_map_secure_save", {R(m), name.v});
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveFile("save.dat", &size);
    ASSERT_NE(data, nullptr);
    // The first byte belongs to the header. The file keeps its size and the map data after the
    // header is untouched.
    data[0] = data[0] == '0' ? '1' : '0';
    ASSERT_TRUE(LoadSave_WriteSaveFile("save.dat", data, size));
    MemoryManager::Free(data);
    EXPECT_EQ(Real("ds_map_secure_load", {name.v}), -1);
    EXPECT_EQ(Real("ds_map_secure_load", {SText("none.dat").v}), -1);
    // Five bytes are fewer than the 80 of a header.
    EXPECT_EQ(DsMap_SecureDecode(reinterpret_cast<const uint8_t*>("short"), 5), -1);
}

TEST_F(DsSecureMapTest, MissingMapSavesAnEmptyOne)
{
    SText name("empty.dat");
    // No map has handle 9. The save still reports success, and the file loads as a map of size 0.
    EXPECT_EQ(Real("ds_map_secure_save", {R(9), name.v}), 0);
    double loaded = Real("ds_map_secure_load", {name.v});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Real("ds_map_size", {R(loaded)}), 0);
}

TEST_F(DsSecureMapTest, MapHoldingItselfStillSaves)
{
    double m = Real("ds_map_create", {});
    SText self("self"), name("cycle.dat");
    // The map now holds its own handle under a nesting mark, so a writer that followed nested maps
    // without a stop would never finish.
    Call("ds_map_add_map", {R(m), self.v, R(m)});
    EXPECT_EQ(Real("ds_map_secure_save", {R(m), name.v}), 0);
    EXPECT_GE(Real("ds_map_secure_load", {name.v}), 0);
}

TEST_F(DsSecureMapTest, BufferRoundTripFromWhereTheDataStarts)
{
    double m = Real("ds_map_create", {});
    SText key("k");
    Call("ds_map_add", {R(m), key.v, R(3)});
    int b = Buffer_Create(16, eBuffer_Grow, 1);
    ASSERT_GE(b, 0);
    Buffer_Get(b)->Seek(0, 4); // the data starts where the buffer's position is
    EXPECT_EQ(Real("ds_map_secure_save_buffer", {R(m), R(b)}), 0);
    // Loading also starts at the buffer's position, so it has to be put back to 4, where the save
    // began.
    Buffer_Get(b)->Seek(0, 4);
    double loaded = Real("ds_map_secure_load_buffer", {R(b)});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Real("ds_map_find_value", {R(loaded), key.v}), 3);
    EXPECT_EQ(Real("ds_map_secure_load_buffer", {R(b + 100)}), -1);
    // A missing buffer makes the load return -1 but makes the save raise an error.
    EXPECT_EQ(ErrorOf("ds_map_secure_save_buffer", {R(m), R(b + 100)}),
              "Illegal Buffer Index " + std::to_string(b + 100));
    Buffer_Delete(b);
}

TEST_F(DsSecureMapTest, FailedWriteIsReported)
{
    double m = Real("ds_map_create", {});
    // A folder where the file should go makes the write fail.
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, "blocked.dat");
    // With an empty path the next line would create "inside" in the working directory.
    ASSERT_NE(path[0], '\0');
    // The inner folder keeps the blocking folder from being empty, so a plain remove could not
    // clear it out of the way.
    std::filesystem::create_directories(std::filesystem::path(path) / "inside");
    EXPECT_EQ(Real("ds_map_secure_save", {R(m), SText("blocked.dat").v}), -1);
}

} // namespace
