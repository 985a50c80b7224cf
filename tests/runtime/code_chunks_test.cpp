// Tests of the code chunks: occurrence-chain linking of VARI and FUNC in both layouts,
// old-opcode renumbering, and what a broken or unresolvable table does.
#include "runtime/code_chunks.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "vm/function_table.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

namespace {

// An image with names in STRG, a block of raw words and one table chunk.
struct SLinkImage
{
    CChunkImage image;
    std::vector<uint32_t> names;
    uint32_t words = 0; // offset of the first raw word
    uint32_t table = 0; // offset of the table payload
    uint32_t tableLength = 0;
    std::vector<uint8_t> bytes;

    void Names(std::initializer_list<const char*> list)
    {
        const size_t strg = image.BeginChunk("STRG");
        image.U32(0);
        for (const char* n : list)
            names.push_back(image.Text(n));
        image.EndChunk(strg);
    }
    void Words(std::initializer_list<uint32_t> list)
    {
        const size_t chunk = image.BeginChunk("DAFL");
        words = image.Size();
        for (uint32_t w : list)
            image.U32(w);
        image.EndChunk(chunk);
    }
    void Table(const char* tag, const std::vector<uint32_t>& fields)
    {
        const size_t chunk = image.BeginChunk(tag);
        table = image.Size();
        for (uint32_t f : fields)
            image.U32(f);
        image.EndChunk(chunk);
        tableLength = image.Size() - table;
        bytes = image.Finish();
        GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    }
    uint32_t Word(uint32_t index) const { return GameFile_U32(GameFile_Start() + words + 4 * index); }
    uint8_t* Payload() const { return GameFile_Start() + table; }
};

class CodeChunksTest : public ::testing::Test
{
  protected:
    void SetUp() override { GameFile_ClearFailure(); }
    void TearDown() override
    {
        GameFile_FreeImage();
        GameFile_ClearFailure();
        CodeChunks_Reset();
        Header_Reset();
    }
};

TEST_F(CodeChunksTest, OldVariableChainKeepsFlagBitsAndStepsBack)
{
    g_GameHeader.newLayout = false;
    SLinkImage l;
    l.Names({"alpha", "beta", "gamma"});
    // alpha: two occurrences, at word 2 then (distance -8) word 0; operands at +4.
    // beta: one occurrence whose distance bits are junk; gamma: none.
    l.Words({0x11000000, 0xA0000000 | 0, 0x11000000, 0x1FFFFFF8 | 0xE0000000, 0x11000000, 0x48001234});
    const uint32_t w = l.words;
    l.Table("VARI", {l.names[0], 2, w + 8, l.names[1], 1, w + 16, l.names[2], 0, 0});
    ASSERT_TRUE(VARI_Load(l.Payload(), l.tableLength, GameFile_Start())) << GameFile_LoadFailed();
    const uint32_t alpha = static_cast<uint32_t>(Variable_FindOrAddOld("alpha"));
    const uint32_t beta = static_cast<uint32_t>(Variable_FindOrAddOld("beta"));
    EXPECT_EQ(l.Word(3), 0xF8000000u | alpha) << std::hex << l.Word(3);
    EXPECT_EQ(l.Word(1), 0xA0000000u | alpha) << std::hex << l.Word(1);
    EXPECT_EQ(l.Word(5), 0x48000000u | beta) << std::hex << l.Word(5);
}

TEST_F(CodeChunksTest, NewVariableChainUsesTwentyEightDistanceBits)
{
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"hp"});
    // Occurrences at words 0 and 2 (distance 8 in bits 0-27, flag bit 31 set).
    l.Words({0x11000000, 0x80000008, 0x11000000, 0x40000000});
    const uint32_t w = l.words;
    l.Table("VARI", {3, 0, 4, l.names[0], 0xFFFFFFFF, 0xFFFFFFFA, 2, w});
    ASSERT_TRUE(VARI_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_EQ(g_VariableCounts.globals, 3u);
    EXPECT_EQ(g_VariableCounts.instances, 2u); // 0 in the file reads as 2
    EXPECT_EQ(g_VariableCounts.localsMax, 4u);
    const uint32_t id = static_cast<uint32_t>(Variable_FindOrAddLoaded("hp"));
    EXPECT_EQ(l.Word(1), 0x80000000u | id);
    EXPECT_EQ(l.Word(3), 0x40000000u | id);
}

TEST_F(CodeChunksTest, ChainLeavingTheFileIsMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"v"});
    l.Words({0x11000000, 0x00100000}); // distance leads a megabyte past the end
    l.Table("VARI", {1, 1, 0, l.names[0], 0, 0, 2, l.words});
    EXPECT_FALSE(VARI_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_TRUE(GameFile_LoadFailed());
    EXPECT_NE(capture.m_text.find("Malformed VARI chunk"), std::string::npos) << capture.m_text;
}

TEST_F(CodeChunksTest, VariableCountsBeyondTheFileAreMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"v"});
    l.Words({0x11000000, 0});
    l.Table("VARI", {0x7FFFFFFF, 1, 0, l.names[0], 0, 0, 1, l.words});
    EXPECT_FALSE(VARI_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_NE(capture.m_text.find("Malformed VARI chunk: variable counts 2147483647"), std::string::npos)
        << capture.m_text;
    EXPECT_EQ(l.Word(1), 0u);
}

TEST_F(CodeChunksTest, ShortVariableTableLeavesCodeUnlinked)
{
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"v"});
    l.Words({0x11000000, 0x00000000});
    l.Table("VARI", {0, 0, 0, l.names[0], 0, 0, 1});
    EXPECT_FALSE(VARI_Load(l.Payload(), 28, GameFile_Start()));
    EXPECT_FALSE(GameFile_LoadFailed());
    EXPECT_EQ(l.Word(1), 0u);
}

TEST_F(CodeChunksTest, NewFunctionChainPatchesTheOperandWordItself)
{
    g_GameHeader.newLayout = true;
    Function_Add("code_chunks_test_fn", nullptr, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("code_chunks_test_fn", &id));
    SLinkImage l;
    l.Names({"code_chunks_test_fn", "unused_but_known"});
    Function_Add("unused_but_known", nullptr, 0);
    l.Words({0x00000008, 0xDDDDDDDD, 0x12345678});
    // Entry 2 has no occurrences: its name is still resolved, nothing is patched.
    l.Table("FUNC", {2, l.names[0], 2, l.words, l.names[1], 0, l.words + 4, 0});
    ASSERT_TRUE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start())) << GameFile_LoadFailed();
    EXPECT_EQ(l.Word(0), static_cast<uint32_t>(id));
    EXPECT_EQ(l.Word(1), 0xDDDDDDDDu);
    EXPECT_EQ(l.Word(2), static_cast<uint32_t>(id));
}

TEST_F(CodeChunksTest, OldFunctionChainPatchesFourBytesOn)
{
    g_GameHeader.newLayout = false;
    Function_Add("code_chunks_old_fn", nullptr, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("code_chunks_old_fn", &id));
    SLinkImage l;
    l.Names({"code_chunks_old_fn"});
    l.Words({0xD9000000, 0x00000000});
    l.Table("FUNC", {l.names[0], 1, l.words});
    ASSERT_TRUE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_EQ(l.Word(0), 0xD9000000u);
    EXPECT_EQ(l.Word(1), static_cast<uint32_t>(id));
}

TEST_F(CodeChunksTest, UnresolvedFunctionIsALinkError)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"nobody_has_this"});
    l.Words({0});
    l.Table("FUNC", {1, l.names[0], 0, l.words, 0});
    EXPECT_FALSE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_TRUE(GameFile_LoadFailed());
    EXPECT_EQ(capture.m_text, "Error on load\nUnable to find function nobody_has_this\n");
}

TEST_F(CodeChunksTest, FunctionCountPastTheChunkIsMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"x"});
    l.Words({0});
    l.Table("FUNC", {50, l.names[0], 0, 0});
    EXPECT_FALSE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_NE(capture.m_text.find("Malformed FUNC chunk"), std::string::npos);
}

TEST_F(CodeChunksTest, OldOpcodesAreRenumbered)
{
    g_GameHeader.newLayout = false;
    CChunkImage image;
    const size_t strg = image.BeginChunk("STRG");
    image.U32(0);
    const uint32_t name = image.Text("code0");
    image.EndChunk(strg);
    const size_t code = image.BeginChunk("CODE");
    image.U32(1);
    const uint32_t offsetField = image.Size();
    image.U32(0);
    const uint32_t entry = image.Size();
    image.U32(name);
    image.U32(16);
    const uint32_t bytecode = image.Size();
    image.U32(0x13000000); // old comparison, kind 3
    image.U32(0x9F000000); // index 31 keeps its byte
    image.U32(0x41020000); // bit 30, type 2: a 4-byte operand follows
    image.U32(0x13000000); // the operand: not an instruction
    image.EndChunk(code);
    image.Put(offsetField, entry);
    const std::vector<uint8_t> bytes = image.Finish();
    GameFile_SetImage(ImageBlock(bytes), static_cast<uint32_t>(bytes.size()));
    uint8_t* payload = GameFile_Start() + code;
    ASSERT_TRUE(CODE_LoadTable(payload, static_cast<uint32_t>(bytes.size() - code), GameFile_Start()));
    ASSERT_TRUE(CODE_RenumberOld(payload, static_cast<uint32_t>(bytes.size() - code), GameFile_Start()));
    const uint8_t* words = GameFile_Start() + bytecode;
    EXPECT_EQ(GameFile_U32(words), 0x15000300u);
    EXPECT_EQ(GameFile_U32(words + 4), 0x9F000000u);
    EXPECT_EQ(GameFile_U32(words + 8), 0x45020000u);
    EXPECT_EQ(GameFile_U32(words + 12), 0x13000000u);
}

TEST_F(CodeChunksTest, CodeEntryOutsideTheFileIsMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"c"});
    l.Words({0});
    l.Table("CODE", {1, 0x7FFFFFF0});
    EXPECT_FALSE(CODE_LoadTable(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_NE(capture.m_text.find("Malformed CODE chunk"), std::string::npos);
}

} // namespace
