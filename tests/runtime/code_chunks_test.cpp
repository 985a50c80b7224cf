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

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An image with names in STRG, one CODE entry whose bytecode is the given words (in the
// layout g_GameHeader selects) and one table chunk; the CODE table is read first, as the
// header pre-pass reads it before the variables.
struct SLinkImage
{
    CChunkImage image;
    std::vector<uint32_t> names;
    uint32_t strings = 0; // offset of the STRG payload
    uint32_t code = 0;    // offset of the CODE payload
    uint32_t codeLength = 0;
    uint32_t words = 0;   // offset of the first bytecode word
    uint32_t table = 0;   // offset of the table payload
    uint32_t tableLength = 0;
    std::vector<uint8_t> bytes;

    void Names(std::initializer_list<const char*> list)
    {
        const size_t strg = image.BeginChunk("STRG");
        strings = image.Size();
        image.U32(0);
        for (const char* n : list)
            names.push_back(image.Text(n));
        image.EndChunk(strg);
    }
    void Code(const std::vector<uint32_t>& list)
    {
        const size_t chunk = image.BeginChunk("CODE");
        code = image.Size();
        image.U32(1);
        image.U32(code + 8); // the entry follows the table
        image.U32(0);        // no name
        image.U32(static_cast<uint32_t>(4 * list.size()));
        if (g_GameHeader.newLayout) {
            image.U32(0);  // locals, arguments
            image.U32(8);  // the bytecode follows the entry
            image.U32(0);  // start offset
        }
        words = image.Size();
        for (uint32_t w : list)
            image.U32(w);
        image.EndChunk(chunk);
        codeLength = image.Size() - code;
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
        if (code != 0) {
            ASSERT_TRUE(CODE_LoadTable(GameFile_Start() + code, codeLength, GameFile_Start()));
        }
    }
    uint32_t Word(uint32_t index) const { return GameFile_U32(GameFile_Start() + words + 4 * index); }
    uint8_t* Payload() const { return GameFile_Start() + table; }
};

// Instruction words the chains point at (new numbering, and the old numbering's call).
constexpr uint32_t kPushSelf = 0xC005FFFF;  // push.v self.<operand>
constexpr uint32_t kPopSelf = 0x4555FFFF;   // pop.v.v self.<operand>
constexpr uint32_t kCall = 0xD9020000;      // call.i <operand> 0
constexpr uint32_t kOldCall = 0xDA020000;   // the same before renumbering
constexpr uint32_t kPushReal = 0xC0000000;  // push.d, two operand words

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
    l.Code({kPushSelf, 0xA0000000 | 0, kPushSelf, 0x1FFFFFF8 | 0xE0000000, kPushSelf, 0x48001234});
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
    l.Code({kPushSelf, 0x80000008, kPopSelf, 0x40000000});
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

// A chain may only walk the operand words of instructions of its own kind in the CODE chunk's
// bytecode, each once: anything else fails the load and leaves the rest unlinked.
TEST_F(CodeChunksTest, ChainsThatLeaveTheirInstructionsAreMalformed)
{
    struct SCase
    {
        const char* what;
        std::vector<uint32_t> code;
        int32_t count;
        int32_t distance;  // from the first occurrence (word 0) to the second; -1: into STRG
        const char* message;
    };
    const SCase cases[] = {
        {"into STRG", {kPushSelf, 0}, 2, -1,
         "occurrence 1 at offset %u is not a variable reference in the CODE chunk's bytecode"},
        {"back to itself", {kPushSelf, 0}, 2, 0, "occurrence 1 at offset %u was linked before: the chain loops"},
        {"onto a constant's operand", {kPushSelf, 0, kPushReal, 0, 0}, 2, 8,
         "occurrence 1 at offset %u is not a variable reference in the CODE chunk's bytecode"},
        {"onto a call", {kPushSelf, 0, kCall, 0}, 2, 8,
         "occurrence 1 at offset %u is not a variable reference in the CODE chunk's bytecode"},
        {"a megabyte past the end", {kPushSelf, 0}, 2, 0x100000,
         "occurrence 1 at offset %u is not a variable reference in the CODE chunk's bytecode"},
    };
    for (const SCase& c : cases) {
        CCaptureConsole capture(g_DebugConsole);
        GameFile_ClearFailure();
        g_GameHeader.newLayout = true;
        SLinkImage l;
        l.Names({"v"});
        l.Code(c.code);
        const uint32_t second = c.distance == -1 ? l.strings : l.words + uint32_t(c.distance);
        l.image.Put(l.words + 4, second - l.words); // the first operand holds the distance
        l.Table("VARI", {1, 1, 0, l.names[0], 0, 0, uint32_t(c.count), l.words});
        EXPECT_FALSE(VARI_Load(l.Payload(), l.tableLength, GameFile_Start())) << c.what;
        EXPECT_TRUE(GameFile_LoadFailed()) << c.what;
        char want[160];
        std::snprintf(want, sizeof want, c.message, second);
        EXPECT_NE(capture.m_text.find(std::string("Malformed VARI chunk: ") + want), std::string::npos)
            << c.what << ": " << capture.m_text;
        GameFile_FreeImage();
        CodeChunks_Reset();
    }
}

TEST_F(CodeChunksTest, VariableCountsBeyondTheFileAreMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"v"});
    l.Code({kPushSelf, 0});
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
    l.Code({kPushSelf, 0x00000000});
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
    l.Code({kCall, 0x00000010, kPushSelf, 0xDDDDDDDD, kCall, 0x12345678});
    // Entry 2 has no occurrences: its name is still resolved, nothing is patched.
    l.Table("FUNC", {2, l.names[0], 2, l.words + 4, l.names[1], 0, l.words + 12, 0});
    ASSERT_TRUE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start())) << GameFile_LoadFailed();
    EXPECT_EQ(l.Word(1), static_cast<uint32_t>(id));
    EXPECT_EQ(l.Word(3), 0xDDDDDDDDu);
    EXPECT_EQ(l.Word(5), static_cast<uint32_t>(id));
}

TEST_F(CodeChunksTest, OldFunctionChainPatchesFourBytesOn)
{
    g_GameHeader.newLayout = false;
    Function_Add("code_chunks_old_fn", nullptr, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("code_chunks_old_fn", &id));
    SLinkImage l;
    l.Names({"code_chunks_old_fn"});
    l.Code({kOldCall, 0x00000000});
    l.Table("FUNC", {l.names[0], 1, l.words});
    ASSERT_TRUE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_EQ(l.Word(0), kOldCall);
    EXPECT_EQ(l.Word(1), static_cast<uint32_t>(id));
}

TEST_F(CodeChunksTest, FunctionChainOntoAVariableIsMalformed)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    Function_Add("code_chunks_kind_fn", nullptr, 0);
    SLinkImage l;
    l.Names({"code_chunks_kind_fn"});
    l.Code({kPushSelf, 0});
    l.Table("FUNC", {1, l.names[0], 1, l.words + 4, 0});
    EXPECT_FALSE(FUNC_Load(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_NE(capture.m_text.find("Malformed FUNC chunk: occurrence 0 at offset " + std::to_string(l.words + 4) +
                                  " is not a call in the CODE chunk's bytecode"),
              std::string::npos)
        << capture.m_text;
    EXPECT_EQ(l.Word(1), 0u);
}

TEST_F(CodeChunksTest, UnresolvedFunctionIsALinkError)
{
    CCaptureConsole capture(g_DebugConsole);
    g_GameHeader.newLayout = true;
    SLinkImage l;
    l.Names({"nobody_has_this"});
    l.Code({kCall, 0});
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
    l.Code({kCall, 0});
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
    l.Table("CODE", {1, 0x7FFFFFF0});
    EXPECT_FALSE(CODE_LoadTable(l.Payload(), l.tableLength, GameFile_Start()));
    EXPECT_NE(capture.m_text.find("Malformed CODE chunk"), std::string::npos);
}

} // namespace
