// The built-in function table and name lookup across built-ins, scripts and extensions.
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "extension/extension_packages.h"
#include "gamewriter/data_file_reader.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "value/object.h"
#include "vm/instructions.h"
#include "vm/vm_error.h"

namespace {

// Checks how built-in functions are registered and how a name resolves to an id when built-ins,
// scripts and extension functions share it. A built-in's id is its row index counted from 0, so
// the order of the Function_Add calls in a test fixes the numbers it expects, while script and
// extension ids are offset from their own bases. The table and the loaded extensions outlive a
// single test, so the fixture clears them around each one. The tests tell the two handlers below
// apart by address and do not call them directly.
void F_First(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_MakeReal(1); }
void F_Second(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_MakeReal(2); }

// Reads the game's extension packages as the start-up pre-pass does; no game: none.
void LoadExtensions(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        uint8_t none[4] = {};
        EXTN_Load(none, sizeof none, none);
        GameFile_FreeImage();
        return;
    }
    // The copy is not freed here: it is handed to GameFile_SetImage, and the empty call made by
    // TearDown reaches GameFile_FreeImage.
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size(), __FILE__, __LINE__, false));
    std::copy(bytes.begin(), bytes.end(), image);
    GameFile_SetImage(image, uint32_t(bytes.size()));
    const CDataFileReader reader(bytes);
    const SChunkInfo* chunk = reader.FindChunk("EXTN");
    // A failed ASSERT returns from this helper only, so the calling test would carry on without
    // its extensions.
    ASSERT_NE(chunk, nullptr);
    // The offset was found in bytes but holds for image too, since that is an exact copy. The data
    // passed on starts 8 bytes past it.
    EXTN_Load(image + chunk->offset + 8, chunk->length, image);
}

class FunctionTableTest : public ::testing::Test {
protected:
    void SetUp() override { Function_FreeTable(); }
    void TearDown() override
    {
        Function_FreeTable();
        LoadExtensions({});
    }
};

} // namespace

TEST_F(FunctionTableTest, IdsFollowRegistrationAndFirstNameWins)
{
    Function_Add("alpha", F_First, 1);
    Function_Add("beta", F_First, -1, 99);
    // A duplicate name still takes a row of its own: "alpha" fills rows 0 and 2, the count reaches
    // 3, and lookup stops at row 0.
    Function_Add("alpha", F_Second, 2);
    EXPECT_EQ(Function_Count(), 3);
    int32_t id = 0;
    ASSERT_TRUE(Function_Find("alpha", &id));
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(Function_Find("beta", &id));
    EXPECT_EQ(id, 1);
    // Lookup is case-sensitive, and a miss overwrites the 1 left in id with -1.
    EXPECT_FALSE(Function_Find("Alpha", &id));
    EXPECT_EQ(id, -1);

    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    Function_GetInfo(2, &name, &handler, &argc);
    EXPECT_STREQ(name, "alpha");
    EXPECT_EQ(handler, &F_Second);
    EXPECT_EQ(argc, 2);
    Function_GetInfo(3, &name, &handler, &argc);  // the count itself: nothing changes
    EXPECT_EQ(handler, &F_Second);
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(Function_GetName(Function_GetRow(1)), "beta");
    EXPECT_STREQ(Function_GetName(nullptr), "Unknown Function");
}

TEST_F(FunctionTableTest, EmptyOrNullNamesFail)
{
    Function_Add("", F_First, 0);
    // Starting from 7 proves that the failed lookup itself writes -1.
    int32_t id = 7;
    EXPECT_FALSE(Function_Find("", &id));
    EXPECT_EQ(id, -1);
    // Without this reset, the -1 from the previous lookup would satisfy the next check.
    id = 7;
    EXPECT_FALSE(Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
}

TEST_F(FunctionTableTest, ReplaceSwapsTheFirstRowOnly)
{
    Function_Add("ds_grid_get", F_First, 3);
    Function_Add("ds_grid_get", F_First, 3);
    // Replace returns the index of the row it changed, or -1 for an unknown name, in which case no
    // row is added.
    EXPECT_EQ(Function_Replace("ds_grid_get", F_Second), 0);
    EXPECT_EQ(Function_GetRow(0)->handler, &F_Second);
    EXPECT_EQ(Function_GetRow(1)->handler, &F_First);
    EXPECT_EQ(Function_Replace("missing", F_Second), -1);
    EXPECT_EQ(Function_Count(), 2);
}

// A quick form answers for its own handler only: a replaced handler runs without it.
TEST_F(FunctionTableTest, QuickFormsStayWithTheirHandler)
{
    auto quick = [](RValue& r, int, const RValue*) {
        r = RValue_MakeReal(1);
        return true;
    };
    Function_AddQuick("one", F_First, quick, 0);
    Function_Add("two", F_Second, 0);
    EXPECT_EQ(Function_GetRow(0)->handler, &F_First);
    EXPECT_NE(Function_GetRow(0)->quick, nullptr);
    EXPECT_EQ(Function_GetRow(0)->argc, 0);
    EXPECT_EQ(Function_GetRow(1)->quick, nullptr);
    EXPECT_EQ(Function_Replace("one", F_Second), 0);
    // Had the old quick form stayed, it would still answer 1 although the new handler answers 2.
    EXPECT_EQ(Function_GetRow(0)->quick, nullptr);
}

TEST_F(FunctionTableTest, GrowsPastItsFirstCapacity)
{
    for (int i = 0; i < 1200; ++i)
        Function_Add(i == 1100 ? "late" : "filler", F_First, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("late", &id));
    // Only row 1100 is called "late", so this id shows that rows keep their index as the table
    // grows.
    EXPECT_EQ(id, 1100);
}

TEST_F(FunctionTableTest, ScriptBeatsExtensionBeatsBuiltin)
{
    SLoadedCode game;
    const std::vector<uint8_t> bytes =
        TestGame()
            .Script("shared", "exit.i\n")
            .Script("other", "exit.i\n")
            .Extension({.name = "ext",
                        .files = {{.fileName = "ext.vxl",
                                   .functions = {{.name = "padding", .id = 0},
                                                 {.name = "ext_only", .id = 1},
                                                 {.name = "other", .id = 2}}}}})
            .Build();
    game.Load(bytes);
    LoadExtensions(bytes);
    // Built-ins are registered last and still lose to a script or extension function of the same
    // name.
    Function_Add("shared", F_First, 0);
    Function_Add("ext_only", F_First, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("shared", &id));
    EXPECT_EQ(id, kScriptIdBase + 0);
    ASSERT_TRUE(Function_Find("other", &id));
    // "other" is also the extension function with id 2, but the script, second in the game, wins.
    EXPECT_EQ(id, kScriptIdBase + 1);
    ASSERT_TRUE(Function_Find("ext_only", &id));
    // The "padding" entry puts "ext_only" at 1, so the result differs from the bare base.
    EXPECT_EQ(id, kExtensionIdBase + 1);
}

TEST_F(FunctionTableTest, InstanceContextCheckNamesTheRunningBuiltin)
{
    Function_Add("instance_destroy", F_First, 0);
    // The error message takes its function name from this global, so it must be set before the
    // check runs.
    g_CurrentBuiltin = Function_GetRow(0);
    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    try {
        Function_CheckInstanceContext(reinterpret_cast<CInstance*>(plain));
        ADD_FAILURE() << "a struct passed as an instance";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "instance_destroy() must be called in an instance context");
    }
    EXPECT_THROW(Function_CheckInstanceContext(nullptr), KVVXLException);
    // Only the kind field changes, so the same object passing now shows that the check goes by
    // that field.
    plain->m_objectKind = OBJECT_KIND_INSTANCE;
    EXPECT_NO_THROW(Function_CheckInstanceContext(reinterpret_cast<CInstance*>(plain)));
    // The object was allocated as a struct, so its kind is put back before it is collected.
    plain->m_objectKind = OBJECT_KIND_STRUCT;
    plain->Collect();
    // The global points at a row of the table that TearDown frees, so it must not outlive this
    // test.
    g_CurrentBuiltin = nullptr;
}
