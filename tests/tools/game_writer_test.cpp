// Games written by TestGame, read back the way the loader reads them.
#include "gamewriter/game_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gamewriter/data_file_reader.h"

namespace {

// Builds small games with TestGame and compares the written bytes with the record layouts a reader
// expects. RichGame supplies the shared sample, and CWrittenGame wraps a built file so that tests
// can follow offsets from a chunk's payload to a record and on to its strings or code entries.
// Many expected numbers, such as chain lengths, object indices and instance ids, follow from the
// order and number of items in RichGame and from the instructions in the code texts. These texts
// are also compared with disassembler output, so their spacing and label names must stay in its
// form.
constexpr const char* kHello = R"(    push.s "hello"
    conv.s.v
    call.i show_debug_message 1
    popz.v
)";

// Takes 52 bytes: five variable instructions of 8 bytes and three one-word instructions. It also
// holds one use of self.hp and the single local tmp, which the chain and locals tests count on.
constexpr const char* kCounter = R"(.args 1
    push.v global.count
    push.e 1
    add.i.v
    pop.v.v global.count
    push.v self.hp[]
    pop.v.v local.tmp
    push.v local.tmp
    ret.v
)";

// Labels carry their byte offsets. push.i and pop.v.i take 8 bytes each, which puts the loop head
// at 16, and the instructions up to b L16 end at 80. A change of instruction size here means new
// label names, also in the test that places scr_inner at L16.
constexpr const char* kLoop = R"(    push.i 0
    pop.v.i local.i
L16:
    push.v local.i
    push.i 10
    set.i.v lt
    bf L80
    push.v local.i
    call.i scr_counter 1
    popz.v
    push.v global.count
    pop.v.v self.hp[]
    b L16
L80:
    exit.i
)";

// Other tests rely on these numbers: kHello is used six times, so show_debug_message has six
// calls; kCounter is used once and kLoop twice, so self.hp has three uses and scr_counter two
// calls. o_base has index 0 and o_child 1, and the three placed instances use up three ids.
TestGame RichGame()
{
    TestGame game;
    game.Script("scr_counter", kCounter)
        .Script("scr_loop", kLoop)
        .GlobalInit(kHello)
        .GameEnd("    push.s \"bye\"\n    pop.v.s global.last\n")
        .Object("o_base", {{EEvent::Step, kHello}})
        .Object("o_child",
                {{EEvent::Create, kLoop},
                 {EEvent::Alarm, 3, kHello},
                 SEventCode::Collision("o_base", kHello),
                 {EEvent::Collision, 1, "exit.i"}},
                {.parent = "o_base", .depth = -5, .solid = true})
        .Room("r_first", {{"o_child", 10, 20, kHello}, {"o_base", 30, 40}}, {.creationCode = kHello})
        .Room("r_second", {{"o_base", 1, 2}})
        .Constant("VersionMajor", "3")
        .Feature("layers");
    return game;
}

class CWrittenGame
{
  public:
    // The game is built twice, once for the reader and once for raw byte access. Offsets found
    // through m_reader are used to index m_bytes, so this relies on Build giving the same bytes
    // each time it runs on the same game.
    explicit CWrittenGame(const TestGame& game) : m_reader(game.Build()), m_bytes(game.Build()) {}
    const CDataFileReader& Reader() const { return m_reader; }
    // A chunk starts with a four-byte tag and a four-byte length, so its data begins 8 bytes after
    // the chunk's offset.
    uint32_t Payload(const char* tag) const { return m_reader.FindChunk(tag)->offset + 8; }
    uint32_t U32(uint32_t at) const { return *m_reader.U32(at); }
    int32_t I32(uint32_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(uint32_t at) const
    {
        const uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The word at the given offset is itself the file offset of a text, so this follows one
    // reference. If the reader finds no text there, a placeholder is returned and shows up in the
    // failure message.
    std::string Text(uint32_t at) const { return m_reader.Text(U32(at)).value_or("<none>"); }
    // Searches the entries by name and gives -1 when none matches, so callers that use the result
    // as an index need a name that exists.
    int32_t CodeIndex(const std::string& name) const
    {
        const std::vector<SCodeEntryInfo> entries = m_reader.CodeEntries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }
    // Offset of entry i of a chunk whose payload is a count and a list of offsets.
    uint32_t Entry(const char* tag, uint32_t i) const { return U32(Payload(tag) + 4 + 4 * i); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    CDataFileReader m_reader;
    std::vector<uint8_t> m_bytes;
};

std::vector<std::string> Tags(const CDataFileReader& reader)
{
    std::vector<std::string> tags;
    for (const SChunkInfo& c : reader.Chunks())
        tags.push_back(c.tag);
    return tags;
}

TEST(GameWriter, WrittenFilesPassTheContainerChecks)
{
    for (const TestGame& game : {TestGame(), RichGame(), RichGame().BytecodeVersion(14)}) {
        CWrittenGame written(game);
        std::string error;
        EXPECT_TRUE(written.Reader().CheckContainer(&error)) << error;
        // Bytes 4 to 7 store the file length without the outer tag and the length field itself,
        // hence the 8.
        EXPECT_EQ(written.U32(4), written.Bytes().size() - 8);
    }
    // The loader's order: the header before VARI, SCPT before FUNC, TPAG before TXTR.
    EXPECT_EQ(Tags(CWrittenGame(RichGame()).Reader()),
              (std::vector<std::string>{"GEN8", "OPTN", "FEAT", "SCPT", "GLOB", "VXEN", "OBJT", "ROOM",
                                        "TPAG", "TXTR", "CODE", "VARI", "FUNC", "STRG"}));
}

TEST(GameWriter, WriteStoresTheFileAndReturnsItsPath)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumeno_tools_write_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "data.win").string();
    EXPECT_EQ(RichGame().Write(path), path);
    EXPECT_EQ(std::filesystem::file_size(path), RichGame().Build().size());
    EXPECT_THROW(RichGame().Write((dir / "missing" / "data.win").string()), std::runtime_error);
    std::filesystem::remove_all(dir);
}

TEST(GameWriter, HeaderDisablesTheDebuggerUnlessATestEnablesIt)
{
    EXPECT_EQ(CWrittenGame(TestGame()).Bytes()[CWrittenGame(TestGame()).Payload("GEN8")], 1);
    CWrittenGame debug(TestGame().EnableDebugger());
    EXPECT_EQ(debug.Bytes()[debug.Payload("GEN8")], 0);
}

TEST(GameWriter, HeaderPlacesTheRoomOrderWhereItsVersionEndsTheRecord)
{
    // Each pair gives a version and the offset of the room count inside GEN8. The offset grows as
    // versions add fields before it, and is 128 for both 14 and 17.
    const std::pair<uint8_t, uint32_t> cases[] = {{7, 44},   {8, 100},  {9, 100},  {10, 104}, {11, 112},
                                                  {12, 120}, {13, 124}, {14, 128}, {17, 128}};
    for (const auto& [version, at] : cases) {
        TestGame game;
        // The order starts with b and names it twice, so the stored indices 1, 0, 1 cannot be
        // mistaken for the plain list of rooms.
        game.BytecodeVersion(version).Room("a").Room("b").RoomOrder({"b", "a", "b"});
        game.Header().gameSpeed = 30.0f;
        // The display name sits at offset 100, where versions 8 and 9 already place the room
        // count, so those headers have no slot for it.
        if (version < 10) game.Header().displayName.clear();
        CWrittenGame written(game);
        const uint32_t gen8 = written.Payload("GEN8");
        EXPECT_EQ(written.Bytes()[gen8 + 1], version);
        EXPECT_EQ(written.I32(gen8 + at), 3) << int(version);
        EXPECT_EQ(written.I32(gen8 + at + 4), 1) << int(version);
        EXPECT_EQ(written.I32(gen8 + at + 8), 0) << int(version);
        const uint32_t length = written.Reader().FindChunk("GEN8")->length;
        if (version >= 14) {
            // The speed would lie 44 bytes after the count if the room list were empty, and the
            // three room indices push it 12 further. Its own 4 bytes bring the length to at + 60.
            EXPECT_EQ(written.F32(gen8 + at + 44 + 12), 30.0f);
            EXPECT_EQ(length, at + 48 + 12);
        } else {
            EXPECT_EQ(length, at + 16) << int(version); // no game speed before version 14
        }
    }
}

TEST(GameWriter, HeaderFieldsHoldTheirStringsAndCounters)
{
    TestGame game = RichGame();
    game.Header().configName.clear();
    CWrittenGame written(game);
    const uint32_t gen8 = written.Payload("GEN8");
    EXPECT_EQ(written.Text(gen8 + 4), "lumeno_test");
    EXPECT_EQ(written.U32(gen8 + 8), 0u); // no configuration name: the loader says "Default"
    EXPECT_EQ(written.I32(gen8 + 12), TestGame::kFirstInstanceId + 3); // three placed instances
    EXPECT_EQ(written.Text(gen8 + 40), "lumeno_test");
    EXPECT_EQ(written.I32(gen8 + 44), 2);
    EXPECT_EQ(written.I32(gen8 + 60), 640);
    EXPECT_EQ(written.I32(gen8 + 64), 480);
    EXPECT_EQ(written.Text(gen8 + 100), "Lumeno test game");
    EXPECT_EQ(written.U32(gen8 + 124), 6502u);
    // A reference points at the text, four bytes after the STRG entry's length.
    const uint32_t ref = written.U32(gen8 + 4);
    EXPECT_EQ(written.U32(ref - 4), std::strlen("lumeno_test"));
    EXPECT_EQ(written.Bytes()[ref + std::strlen("lumeno_test")], 0);
}

// Every code entry read back from the file disassembles to the text it was written from:
// the bytecode, the variable and function chains and the string indices all decode.
void ExpectCodeRoundTrip(uint8_t version)
{
    CWrittenGame written(RichGame().BytecodeVersion(version));
    const std::pair<const char*, const char*> cases[] = {
        {"vxl_Script_scr_counter", kCounter},
        {"vxl_Script_scr_loop", kLoop},
        {"vxl_GlobalScript_0", kHello},
        {"vxl_GameEnd_0", "    push.s \"bye\"\n    pop.v.s global.last\n"},
        {"vxl_Object_o_base_Step_0", kHello},
        {"vxl_Object_o_child_Create_0", kLoop},
        {"vxl_Object_o_child_Alarm_3", kHello},
        {"vxl_Object_o_child_Collision_0", kHello},
        {"vxl_RoomCC_r_first_Create", kHello},
        {"vxl_RoomCC_r_first_100000_Create", kHello},
    };
    for (const auto& [name, text] : cases) {
        const int32_t index = written.CodeIndex(name);
        // A failed assertion returns from this helper only, so the calling test still goes on to
        // its next version.
        ASSERT_GE(index, 0) << name;
        std::string expected = text;
        if (version < 15 && expected.starts_with(".args 1\n"))
            expected.erase(0, 8); // old code entries have no argument count
        EXPECT_EQ(written.Reader().Disassemble(index), expected) << name << " version " << int(version);
    }
    std::map<uint32_t, std::string> variables, functions;
    std::string error;
    EXPECT_TRUE(written.Reader().WalkChains(&variables, &functions, &error)) << error;
}

TEST(GameWriter, CodeReadBackFromTheFileDisassemblesToItsText)
{
    ExpectCodeRoundTrip(17);
    ExpectCodeRoundTrip(14); // old layouts and the old opcode numbering
}

TEST(GameWriter, VariableTablesOfOneOrTwoNamesStillLink)
{
    // The loader ignores a VARI chunk under 32 bytes; the writer keeps small tables above it.
    for (uint8_t version : {uint8_t(17), uint8_t(14)}) {
        // One text uses a single name and the other uses two. In the new layout the 12-byte head
        // and one 20-byte entry already come to exactly 32 bytes, so the smallest table just
        // reaches the limit.
        for (const char* code : {"push.i 5\npop.v.i global.a\n", "push.v self.b\npop.v.v global.a\n"}) {
            CWrittenGame written(TestGame().BytecodeVersion(version).GlobalInit(code));
            EXPECT_GE(written.Reader().FindChunk("VARI")->length, 32u) << int(version) << code;
            std::string text = written.Reader().Disassemble(0);
            EXPECT_NE(text.find("global.a"), std::string::npos) << int(version) << text;
        }
    }
}

TEST(GameWriter, NewLayoutCodeEntriesPointAtTheirBytecode)
{
    CWrittenGame written(RichGame());
    const SCodeEntryInfo counter =
        written.Reader().CodeEntries()[written.CodeIndex("vxl_Script_scr_counter")];
    EXPECT_EQ(counter.argCount, 1);
    EXPECT_EQ(counter.locals, 1); // tmp
    EXPECT_EQ(counter.startOffset, 0u);
    EXPECT_EQ(written.U32(counter.block), 0xC005FFFBu); // push.v global.count
    EXPECT_EQ(counter.length, 52u);
}

TEST(GameWriter, VariableChainsLinkEveryOccurrenceAndKeepTheFlags)
{
    CWrittenGame written(RichGame());
    const uint32_t vari = written.Payload("VARI");
    EXPECT_EQ(written.U32(vari), 2u);     // globals: count, last
    EXPECT_EQ(written.U32(vari + 4), 1u); // instance variables: hp
    EXPECT_EQ(written.U32(vari + 8), 1u); // the most locals of one code: i, or tmp
    std::map<std::string, uint32_t> entries;
    // Entries are 20 bytes: name reference, scope number, a word not read here, occurrence count
    // and the offset of the first occurrence. The key joins name and scope, so that equal names in
    // different scopes would stay apart.
    for (uint32_t e = vari + 12; e + 20 <= vari + written.Reader().FindChunk("VARI")->length + 0; e += 20)
        entries[written.Text(e) + "/" + std::to_string(written.I32(e + 4))] = e;
    // The lookups below use operator[], which would insert 0 for an absent key and send the reads
    // to the start of the file.
    ASSERT_TRUE(entries.count("count/-5") && entries.count("hp/-1") && entries.count("last/-5"));

    // "last" occurs once: its distance bits are 0 and the flags of a whole-variable
    // reference with the target in the field stay.
    const uint32_t last = entries["last/-5"];
    EXPECT_EQ(written.I32(last + 12), 1);
    // The entry stores the offset of the instruction, so the operand word is 4 bytes further on.
    EXPECT_EQ(written.U32(written.U32(last + 16) + 4), 0xA0000000u);

    // "hp" is indexed ([]: bit 31 clear) and occurs in two scripts and one event; each
    // operand's low 28 bits hold the byte distance to the next occurrence.
    const uint32_t hp = entries["hp/-1"];
    // Three uses: one in scr_counter and one in each of the two code entries made from kLoop.
    ASSERT_EQ(written.I32(hp + 12), 3);
    uint32_t at = written.U32(hp + 16);
    for (int i = 0; i < 3; ++i) {
        const uint32_t operand = written.U32(at + 4);
        EXPECT_EQ(operand & 0xF0000000u, 0x20000000u);
        const uint32_t distance = operand & 0x0FFFFFFF;
        EXPECT_EQ(distance > 0, i < 2) << i;
        at += distance;
    }
}

TEST(GameWriter, FunctionChainsPointAtOperandWordsInTheNewLayoutAndInstructionsInTheOld)
{
    for (uint8_t version : {uint8_t(17), uint8_t(14)}) {
        CWrittenGame written(RichGame().BytecodeVersion(version));
        const uint32_t func = written.Payload("FUNC");
        // The new layout starts with a count, while the old one holds nothing but entries, so
        // there the count comes from the chunk length at 12 bytes an entry.
        const uint32_t entryCount =
            version >= 15 ? written.U32(func) : written.Reader().FindChunk("FUNC")->length / 12;
        EXPECT_EQ(entryCount, 2u); // scr_counter, show_debug_message
        const uint32_t entries = version >= 15 ? func + 4 : func;
        uint32_t first = 0;
        for (uint32_t e = 0; e < entryCount; ++e)
            if (written.Text(entries + 12 * e) == "show_debug_message") first = entries + 12 * e;
        ASSERT_NE(first, 0u);
        const int32_t count = written.I32(first + 4);
        EXPECT_EQ(count, 6);
        uint32_t at = written.U32(first + 8);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t instruction = version >= 15 ? at - 4 : at;
            // The mask clears the low five bits of the opcode, where the two numberings may
            // differ, and keeps the type and the argument count. In the new numbering 0xD9020001
            // becomes 0xC0020001.
            EXPECT_EQ(written.U32(instruction) & 0xE0FFFFFF, 0xC0020001u)
                << int(version); // call.i with 1 argument
            // The operand holds the byte distance to the next call. Adding it to at keeps the
            // position the layout uses, on the operand in the new one and on the instruction in
            // the old.
            at += written.U32(instruction + 4);
        }
    }
}

TEST(GameWriter, FunctionTableEndsWithTheLocalsOfEveryCode)
{
    CWrittenGame written(RichGame());
    const uint32_t func = written.Payload("FUNC");
    uint32_t at = func + 4 + 12 * written.U32(func);
    const uint32_t codes = written.U32(at);
    EXPECT_EQ(codes, written.Reader().CodeEntries().size());
    at += 4;
    bool sawCounter = false;
    for (uint32_t c = 0; c < codes; ++c) {
        // Each record is a local count, the code's name and then one pair of index and name per
        // local, hence the step of 8 + 8 * k. For scr_counter with its one local that is 16 bytes.
        const uint32_t k = written.U32(at);
        if (written.Text(at + 4) == "vxl_Script_scr_counter") {
            sawCounter = true;
            ASSERT_EQ(k, 1u);
            EXPECT_EQ(written.U32(at + 8), 0u);
            EXPECT_EQ(written.Text(at + 12), "tmp");
        }
        at += 8 + 8 * k;
    }
    EXPECT_TRUE(sawCounter);
    // The walk must stop exactly at the chunk's end, so a wrong record size or extra data after
    // the table fails here.
    EXPECT_EQ(at, func + written.Reader().FindChunk("FUNC")->length);
}

TEST(GameWriter, ScriptsListTheirNamesAndCodeEntries)
{
    // scr_inner has no text of its own, only a host script and a label in it. Both additions come
    // after the sample's two scripts and get the indices 2 and 3.
    CWrittenGame written(RichGame().ScriptAt("scr_inner", "scr_loop", "L16").Script("scr_empty", ""));
    const uint32_t scpt = written.Payload("SCPT");
    ASSERT_EQ(written.U32(scpt), 4u);
    // Empty text still gives a code entry, of length 0, so the script has a valid index into the
    // code list.
    EXPECT_EQ(written.Reader().CodeEntries()[written.I32(written.Entry("SCPT", 3) + 4)].length, 0u);
    EXPECT_EQ(written.Text(written.Entry("SCPT", 0)), "scr_counter");
    EXPECT_EQ(written.I32(written.Entry("SCPT", 1) + 4), written.CodeIndex("vxl_Script_scr_loop"));
    // A script inside another's bytecode shares its block and starts at the label.
    const int32_t inner = written.I32(written.Entry("SCPT", 2) + 4);
    const std::vector<SCodeEntryInfo> entries = written.Reader().CodeEntries();
    const SCodeEntryInfo& loop = entries[written.CodeIndex("vxl_Script_scr_loop")];
    EXPECT_EQ(entries[inner].name, "vxl_Script_scr_inner");
    EXPECT_EQ(entries[inner].block, loop.block);
    EXPECT_EQ(entries[inner].length, loop.length);
    EXPECT_EQ(entries[inner].startOffset, 16u);

    const uint32_t glob = written.Payload("GLOB");
    EXPECT_EQ(written.U32(glob), 1u);
    EXPECT_EQ(written.I32(glob + 4), written.CodeIndex("vxl_GlobalScript_0"));
    EXPECT_EQ(written.I32(written.Payload("VXEN") + 4), written.CodeIndex("vxl_GameEnd_0"));
    EXPECT_EQ(written.Text(written.Payload("FEAT") + 4), "layers");
}

TEST(GameWriter, ObjectsCarryTheirFieldsAndEventsByTypeAndNumber)
{
    CWrittenGame written(RichGame());
    ASSERT_EQ(written.U32(written.Payload("OBJT")), 2u);
    const uint32_t child = written.Entry("OBJT", 1);
    EXPECT_EQ(written.Text(child), "o_child");
    EXPECT_EQ(written.I32(child + 4), -1);  // sprite
    EXPECT_EQ(written.I32(child + 8), 1);   // visible
    EXPECT_EQ(written.I32(child + 16), 1);  // solid
    EXPECT_EQ(written.I32(child + 20), -5); // depth
    EXPECT_EQ(written.I32(child + 28), 0);  // parent o_base
    // Without a parent the field is negative; the test leaves the exact value open.
    EXPECT_LT(written.I32(written.Entry("OBJT", 0) + 28), 0);
    EXPECT_EQ(written.F32(child + 72), 0.2f); // friction, from version 9 on

    const uint32_t events = child + 84; // no physics vertices
    ASSERT_EQ(written.U32(events), 15u);
    // (type, number) -> the code entry its first action names
    std::map<std::pair<int32_t, int32_t>, std::string> found;
    // The path to the code runs through the type's list, the event record, its single action and
    // the code index 32 bytes into that action. Types without events need a list too, with a count
    // of 0, because the loop reads a count for each type.
    for (int32_t type = 0; type < 15; ++type) {
        const uint32_t list = written.U32(events + 4 + 4 * type);
        for (uint32_t r = 0; r < written.U32(list); ++r) {
            const uint32_t record = written.U32(list + 4 + 4 * r);
            EXPECT_EQ(written.U32(record + 4), 1u);
            const uint32_t action = written.U32(record + 8);
            found[{type, written.I32(record)}] =
                written.Reader().CodeEntries()[written.U32(action + 32)].name;
        }
    }
    // Comparing the whole map also catches extra events. The collision given by the name o_base
    // comes out as number 0, in the same form as the one given directly as number 1.
    EXPECT_EQ(found, (std::map<std::pair<int32_t, int32_t>, std::string>{
                         {{0, 0}, "vxl_Object_o_child_Create_0"},
                         {{2, 3}, "vxl_Object_o_child_Alarm_3"},
                         {{4, 0}, "vxl_Object_o_child_Collision_0"}, // the other object's index
                         {{4, 1}, "vxl_Object_o_child_Collision_1"},
                     }));
}

TEST(GameWriter, RoomsCarryInstancesLayersAndCreationCode)
{
    CWrittenGame written(RichGame());
    ASSERT_EQ(written.U32(written.Payload("ROOM")), 2u);
    const uint32_t room = written.Entry("ROOM", 0);
    EXPECT_EQ(written.Text(room), "r_first");
    EXPECT_EQ(written.U32(room + 4), 0u); // no caption
    EXPECT_EQ(written.I32(room + 8), 640);
    EXPECT_EQ(written.I32(room + 16), 60);
    EXPECT_EQ(written.I32(room + 32), written.CodeIndex("vxl_RoomCC_r_first_Create"));
    EXPECT_EQ(written.U32(room + 36) >> 16, 2u);        // record version: layers present
    // An empty list is still present: the room holds an offset to a count of 0, not an offset of
    // 0.
    EXPECT_EQ(written.U32(written.U32(room + 40)), 0u); // backgrounds
    EXPECT_EQ(written.U32(written.U32(room + 44)), 0u); // views

    const uint32_t instances = written.U32(room + 48);
    ASSERT_EQ(written.U32(instances), 2u);
    const uint32_t first = written.U32(instances + 4), second = written.U32(instances + 8);
    EXPECT_EQ(written.I32(first), 10);
    EXPECT_EQ(written.I32(first + 4), 20);
    EXPECT_EQ(written.I32(first + 8), 1); // o_child
    EXPECT_EQ(written.I32(first + 12), TestGame::kFirstInstanceId);
    EXPECT_EQ(written.I32(first + 16), written.CodeIndex("vxl_RoomCC_r_first_100000_Create"));
    EXPECT_EQ(written.F32(first + 20), 1.0f);
    EXPECT_EQ(written.U32(first + 36), 0xFFFFFFFFu);
    EXPECT_EQ(written.I32(first + 44), -1); // no pre-create code
    EXPECT_EQ(written.I32(second + 12), TestGame::kFirstInstanceId + 1);
    EXPECT_EQ(written.I32(second + 16), -1);

    // r_first names no layers, so its two instances land in one layer that the writer adds under
    // the name Instances.
    const uint32_t layers = written.U32(room + 88);
    ASSERT_EQ(written.U32(layers), 1u);
    const uint32_t layer = written.U32(layers + 4);
    EXPECT_EQ(written.Text(layer), "Instances");
    EXPECT_EQ(written.I32(layer + 8), 2);   // instance layer
    EXPECT_EQ(written.U32(layer + 44), 0u); // no effect properties
    EXPECT_EQ(written.U32(layer + 48), 2u);
    EXPECT_EQ(written.I32(layer + 52), TestGame::kFirstInstanceId);
    EXPECT_EQ(written.I32(layer + 56), TestGame::kFirstInstanceId + 1);
    // Layer ids stay unique across rooms.
    const uint32_t otherLayer = written.U32(written.U32(written.Entry("ROOM", 1) + 88) + 4);
    EXPECT_NE(written.I32(layer + 4), written.I32(otherLayer + 4));
}

TEST(GameWriter, RoomLayersTakeTheInstancesThatNameThem)
{
    SRoomInstance back("o", 1, 1);
    back.layer = "Back";
    SRoomOptions options;
    options.layers = {
        {"Sky", 200, ELayerType::Background, true, -1, 0xFF804020}, {"Front", -10}, {"Back", 100}};
    // The first instance names no layer and ends up in Front, although the background layer Sky
    // stands before it in the list. The second goes to Back by name.
    CWrittenGame written(TestGame().Object("o").Room("r", {{"o", 0, 0}, back}, options));
    const uint32_t layers = written.U32(written.Entry("ROOM", 0) + 88);
    ASSERT_EQ(written.U32(layers), 3u);
    const uint32_t sky = written.U32(layers + 4), front = written.U32(layers + 8),
                   rear = written.U32(layers + 12);
    EXPECT_EQ(written.I32(sky + 8), 1);
    EXPECT_EQ(written.I32(sky + 12), 200);
    // The type's data starts at 48 when a layer has no effect properties, and the colour lies 24
    // bytes into it.
    EXPECT_EQ(written.U32(sky + 48 + 24), 0xFF804020u); // background colour with alpha
    EXPECT_EQ(written.U32(front + 48), 1u);
    EXPECT_EQ(written.I32(front + 52), TestGame::kFirstInstanceId);
    EXPECT_EQ(written.U32(rear + 48), 1u);
    EXPECT_EQ(written.I32(rear + 52), TestGame::kFirstInstanceId + 1);
}

// Asset, tilemap, effect and other layer records: id, offsets, speeds, effect
// properties and the type's data, as the layer loader reads them.
TEST(GameWriter, LayerRecordsOfEveryTypeCarryTheirData)
{
    SRoomLayer assets{"Assets", 5, ELayerType::Assets};
    // The writer must keep an id that is set, and the tilemap, which sets none, must get a
    // different one.
    assets.id = 42;
    assets.x = 1.5f;
    assets.y = 2;
    assets.hspeed = -1;
    assets.vspeed = 0.5f;
    assets.effectType = "_fx";
    assets.effectProperties = {{1, "g_Colour", "#FF0000FF"}, {2, "g_Texture", "noise"}};
    assets.tiles = {{.x = 3, .sprite = 4}};
    assets.sprites = {{.name = "s", .index = 6, .rotation = 45}};
    assets.sequences = {{.name = "q", .index = 7}};
    SRoomLayer map{"Map", 6, ELayerType::Tilemap};
    map.tileset = 2;
    map.mapWidth = 2;
    map.mapHeight = 1;
    map.cells = {9, 10};
    SRoomOptions options;
    options.layers = {assets, map, {"", 7, ELayerType::Effect}, {"Five", 8, ELayerType(5)}};
    CWrittenGame written(TestGame().Room("r", {}, options));
    const uint32_t layers = written.U32(written.Entry("ROOM", 0) + 88);
    ASSERT_EQ(written.U32(layers), 4u);
    const uint32_t a = written.U32(layers + 4), m = written.U32(layers + 8), e = written.U32(layers + 12),
                   f = written.U32(layers + 16);
    EXPECT_EQ(written.I32(a + 4), 42);
    EXPECT_EQ(written.I32(a + 8), 3);
    EXPECT_EQ(written.F32(a + 16), 1.5f);
    EXPECT_EQ(written.F32(a + 24), -1.0f);
    EXPECT_EQ(written.F32(a + 28), 0.5f);
    EXPECT_EQ(written.Text(a + 40), "_fx");
    ASSERT_EQ(written.U32(a + 44), 2u);
    EXPECT_EQ(written.I32(a + 48), 1);
    EXPECT_EQ(written.Text(a + 52), "g_Colour");
    EXPECT_EQ(written.Text(a + 56), "#FF0000FF");
    EXPECT_EQ(written.I32(a + 60), 2);
    // Each property takes 12 bytes for its kind, name and value, so two of them move the type's
    // data 24 bytes on. The tilemap below has none, and its data starts at 48.
    const uint32_t data = a + 48 + 24;
    // The asset data begins with three offsets, each leading to a count followed by record
    // offsets, so a record is reached in two more steps.
    const uint32_t tiles = written.U32(data), sprites = written.U32(data + 4), sequences = written.U32(data + 8);
    ASSERT_EQ(written.U32(tiles), 1u);
    EXPECT_EQ(written.I32(written.U32(tiles + 4)), 3);
    EXPECT_EQ(written.I32(written.U32(tiles + 4) + 8), 4);
    ASSERT_EQ(written.U32(sprites), 1u);
    EXPECT_EQ(written.Text(written.U32(sprites + 4)), "s");
    EXPECT_EQ(written.I32(written.U32(sprites + 4) + 4), 6);
    EXPECT_EQ(written.F32(written.U32(sprites + 4) + 40), 45.0f);
    ASSERT_EQ(written.U32(sequences), 1u);
    EXPECT_EQ(written.I32(written.U32(sequences + 4) + 4), 7);

    EXPECT_NE(written.I32(m + 4), 42);
    EXPECT_EQ(written.I32(m + 8), 4);
    EXPECT_EQ(written.U32(m + 40), 0u) << "no effect";
    EXPECT_EQ(written.I32(m + 48), 2);
    EXPECT_EQ(written.I32(m + 52), 2);
    EXPECT_EQ(written.I32(m + 56), 1);
    EXPECT_EQ(written.U32(m + 60), 9u);
    EXPECT_EQ(written.U32(m + 64), 10u);
    EXPECT_EQ(written.U32(e), 0u) << "no name";
    EXPECT_EQ(written.I32(e + 8), 6);
    EXPECT_EQ(written.I32(f + 8), 5);
    EXPECT_EQ(written.Text(f), "Five");
}

TEST(GameWriter, OptionsCarryFlagsAndConstantsInBothLayouts)
{
    TestGame game = RichGame();
    game.Options().flags |= kOptionAudio;
    CWrittenGame fresh(game);
    const uint32_t optn = fresh.Payload("OPTN");
    // The sign of the first word tells the layouts apart: it is negative here, while the old
    // layout starts directly with the full-screen flag, which is 0 below.
    EXPECT_LT(fresh.I32(optn), 0);
    EXPECT_EQ(fresh.I32(optn + 4), 2);
    EXPECT_EQ(fresh.U32(optn + 8), kOptionShowCursor | kOptionAltEnterFullScreen | kOptionAudio);
    EXPECT_EQ(fresh.U32(optn + 60), 1u);
    EXPECT_EQ(fresh.Text(optn + 64), "VersionMajor");
    EXPECT_EQ(fresh.Text(optn + 68), "3");

    // fresh holds its own bytes, so changing the same game now affects only the file built next.
    game.Options().oldLayout = true;
    CWrittenGame old(game);
    const uint32_t oldOptn = old.Payload("OPTN");
    EXPECT_EQ(old.I32(oldOptn), 0);      // full screen off
    EXPECT_EQ(old.I32(oldOptn + 8), 1);  // audio
    EXPECT_EQ(old.I32(oldOptn + 16), 1); // show cursor
    EXPECT_EQ(old.I32(oldOptn + 60), 1); // Alt+Enter
    EXPECT_EQ(old.I32(oldOptn + 20), 100);
    EXPECT_EQ(old.U32(oldOptn + 140), 1u);
    EXPECT_EQ(old.Text(oldOptn + 144), "VersionMajor");
}

TEST(GameWriter, TexturePagesAndTexturesPointAtTheirData)
{
    STexture embedded{.width = 2, .height = 1, .image = {1, 2, 3, 4, 5}};
    STexture external{.flags = 1, .mipLevels = 2, .width = 256, .height = 128, .fileNumber = 7};
    CWrittenGame written(TestGame().Texture(embedded).Texture(external).PageEntry(
        {.sourceX = 3, .sourceWidth = 2, .sourceHeight = 1, .texture = 1}));
    const uint32_t entry = written.Entry("TPAG", 0);
    EXPECT_EQ(written.U32(entry), 3u);
    // Two 16-bit values share this word: the width 2 in the low half and the height 1 in the high
    // half.
    EXPECT_EQ(written.U32(entry + 4), 0x00010002u);
    EXPECT_EQ(written.Bytes()[entry + 20], 1);

    const uint32_t first = written.Entry("TXTR", 0), second = written.Entry("TXTR", 1);
    EXPECT_EQ(written.U32(first + 8), 5u);
    EXPECT_EQ(written.Bytes()[written.U32(first + 24) + 4], 5);
    EXPECT_EQ(written.U32(second), 1u);
    EXPECT_EQ(written.U32(second + 4), 2u);
    EXPECT_EQ(written.I32(second + 12), 256);
    EXPECT_EQ(written.U32(second + 20), 7u);
    EXPECT_EQ(written.U32(second + 24), 0u); // external image
}

TEST(GameWriter, RawChunksAreWrittenAsGiven)
{
    CWrittenGame written(TestGame().RawChunk("ABCD", {}).RawChunk("WXYZ", {9, 8, 7}));
    ASSERT_NE(written.Reader().FindChunk("ABCD"), nullptr);
    EXPECT_EQ(written.Reader().FindChunk("ABCD")->length, 0u);
    // The length is the given byte count, not rounded up to a whole word, and the container must
    // still pass its checks.
    EXPECT_EQ(written.Reader().FindChunk("WXYZ")->length, 3u);
    std::string error;
    EXPECT_TRUE(written.Reader().CheckContainer(&error)) << error;
    EXPECT_THROW(TestGame().RawChunk("TOOLONG", {}), std::invalid_argument);
}

TEST(GameWriter, RefusesGamesItCannotWrite)
{
    EXPECT_THROW(TestGame().Room("r", {{"o_missing"}}).Build(), std::invalid_argument);
    EXPECT_THROW(TestGame().Object("o", {}, {.parent = "o_missing"}).Build(), std::invalid_argument);
    EXPECT_THROW(TestGame().Object("o", {SEventCode::Collision("o_missing", "exit.i")}).Build(),
                 std::invalid_argument);
    EXPECT_THROW(TestGame().Room("r").RoomOrder({"r", "r_missing"}).Build(), std::invalid_argument);
    EXPECT_THROW(TestGame().Script("a", "exit.i").ScriptAt("b", "a", "nowhere").Build(),
                 std::invalid_argument);
    // Old bytecode has no push.l and no reference mode.
    EXPECT_THROW(TestGame().BytecodeVersion(14).Script("a", "push.l.v local.x").Build(),
                 std::invalid_argument);
    EXPECT_THROW(TestGame().BytecodeVersion(14).Script("a", "push.v self.x[]&").Build(),
                 std::invalid_argument);
    // The message and line are read too, so a plain EXPECT_THROW is not enough. The message must
    // name the code entry, and the line counts from the start of that script's own text.
    try {
        TestGame().Script("scr_bad", "push.i 1\n  bogus").Build();
        ADD_FAILURE() << "bad code accepted";
    } catch (const CAsmError& e) {
        EXPECT_NE(std::string(e.what()).find("vxl_Script_scr_bad"), std::string::npos) << e.what();
        EXPECT_EQ(e.Line(), 2);
    }
}

TEST(DataFileReader, ReportsBrokenContainers)
{
    std::vector<uint8_t> bytes = TestGame().Build();
    std::string error;
    std::vector<uint8_t> shortLength = bytes;
    // Byte 4 is the low byte of the stored length, so the length no longer fits the file while the
    // chunks stay intact.
    shortLength[4] -= 1;
    EXPECT_FALSE(CDataFileReader(shortLength).CheckContainer(&error));
    EXPECT_NE(error.find("stored length"), std::string::npos);
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 3);
    // The stored length is lowered along with the file, so the two still agree and the failure has
    // to come from the cut-off data at the end.
    truncated[4] -= 3;
    EXPECT_FALSE(CDataFileReader(truncated).CheckContainer(&error));
    EXPECT_FALSE(CDataFileReader({'F', 'O'}).CheckContainer(&error));
}

} // namespace
