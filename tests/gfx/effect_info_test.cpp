// Effect definitions: what a JSON information text gives (type and target, values by kind,
// sampler options, malformed parameters, refused sizes), the FEDS chunk with a name given
// twice, and the chunk's refusals, in the loader and through the built player.
#include "gfx/effect_info.h"

#include "../runtime/game_fixture.h"
#include "../runtime/player_process.h"
#include "gfx/effects_manager.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds JSON texts to EffectInfo::Parse and whole game files to the loader, to fix what a
// definition keeps, fills in or refuses. The parser tests run with a loaded game and use Parsed,
// or Parameter, which wraps a single parameter object in a filter definition. The chunk tests
// share BrokenCases, where an entry pairs a complete game file holding one fault with the message
// it must cause. Those files are loaded in this process and, except for one, by the built player
// as well. BrokenGame makes the start code print 999999, so that number in the player's output
// would show that game code ran.
const char kTint[] =
    R"({"name":"tint","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4,"defaults":[1,0,0,1]}]})";

// A loaded game gives the parser its script values.
class EffectInfoTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(TestGame_Load(TestGame().Build())); }
    void TearDown() override
    {
        EffectsManager_Shutdown();
        TestGame_Free();
    }

    // The definition of the text; an empty one with `error` set when it is refused.
    static EffectInfo Parsed(const std::string& text, std::string* error = nullptr)
    {
        EffectInfo info;
        std::string why;
        // Parse may have filled in some fields before it gave up, so the partial definition is
        // replaced by an empty one.
        if (!info.Parse(text.c_str(), "entry", &why)) info = EffectInfo{};
        // Written on success too, as an empty string, so a test can reuse one variable without
        // seeing the message of an earlier text.
        if (error != nullptr) *error = why;
        return info;
    }

    // The one parameter of a filter whose parameter object is `parameter`.
    static EffectParameter Parameter(const std::string& parameter)
    {
        const EffectInfo info = Parsed(R"({"name":"p","type":"filter","parameters":[)" + parameter + "]}");
        // This cannot be ASSERT_EQ, which needs a function returning void; the check for an empty
        // list below keeps the access valid when the expectation fails.
        EXPECT_EQ(info.parameters.size(), 1u) << parameter;
        return info.parameters.empty() ? EffectParameter{} : info.parameters[0];
    }
};

TEST_F(EffectInfoTest, TypeGivesTheTargetAndAMissingNameTakesTheEntrys)
{
    struct SCase
    {
        const char* text;
        const char* name;
        uint32_t type;
        const char* target;
    };
    // Only "effect" uses the bare name as its target. An unknown type such as "blur" or a missing
    // one still gets "_shader" added. The array "[1, 2]" is valid JSON without any members, so it
    // takes its name from the entry: "entry" and "entry_shader".
    const SCase cases[] = {
        {R"({"name":"tint","type":"filter"})", "tint", kEffectFilter, "tint_shader"},
        {R"({"name":"tint","type":"effect"})", "tint", kEffectScript, "tint"},
        {R"({"name":"tint","type":"blur"})", "tint", kEffectNone, "tint_shader"},
        {R"({"type":"effect"})", "entry", kEffectScript, "entry"},
        {R"({"name":"tint"})", "tint", kEffectNone, "tint_shader"},
        {"[1, 2]", "entry", kEffectNone, "entry_shader"},
    };
    for (const SCase& c : cases) {
        const EffectInfo info = Parsed(c.text);
        EXPECT_EQ(info.name, c.name) << c.text;
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.target, c.target) << c.text;
    }
}

TEST_F(EffectInfoTest, DefaultsAreStoredByKindAndSize)
{
    struct SCase
    {
        const char* parameter;
        std::vector<float> floats;
        std::vector<int32_t> ints;
        std::vector<uint8_t> bools;
        std::vector<std::string> texts;
    };
    // The number of slots is elements times arraysize, with an arraysize of 0 counting as no
    // array. Two elements by three give six slots, so [1,2,3] is followed by three zeros, while
    // [1,2,3,4] for two slots loses its last two values. Integers drop their fraction, 3.75 giving
    // 3, and missing sampler names become empty strings. A negative element count leaves a value
    // that is present but holds nothing.
    const SCase cases[] = {
        {R"({"name":"a","type":"float","elements":4,"arraysize":0,"defaults":[1,0,0,1]})", {1, 0, 0, 1}, {}, {}, {}},
        {R"({"name":"a","type":"float","elements":1,"default":0.5})", {0.5f}, {}, {}, {}},
        {R"({"name":"a","type":"float","elements":1,"defaults":0.25})", {0.25f}, {}, {}, {}},
        {R"({"name":"a","type":"float","elements":2,"arraysize":3,"default":[1,2,3]})", {1, 2, 3, 0, 0, 0}, {}, {}, {}},
        {R"({"name":"a","type":"float","elements":2,"defaults":[1,2,3,4]})", {1, 2}, {}, {}, {}},
        {R"({"name":"a","type":"int","elements":1,"default":3.75})", {}, {3}, {}, {}},
        {R"({"name":"a","type":"bool","elements":2,"defaults":[true,0]})", {}, {}, {1, 0}, {}},
        {R"({"name":"a","type":"sampler","elements":1,"default":"spr_noise"})", {}, {}, {}, {"spr_noise"}},
        {R"({"name":"a","type":"sampler","elements":2,"defaults":["spr_a"]})", {}, {}, {}, {"spr_a", ""}},
        {R"({"name":"a","type":"float","elements":-3,"defaults":[1]})", {}, {}, {}, {}},
    };
    for (const SCase& c : cases) {
        const EffectParameter p = Parameter(c.parameter);
        // The value must be present before it is dereferenced below, even in the row with -3
        // elements, where its lists are empty.
        ASSERT_TRUE(p.defaults.has_value()) << c.parameter;
        // All four lists are compared, so a value stored under the wrong kind fails as well as a
        // wrong value.
        EXPECT_EQ(p.defaults->floats, c.floats) << c.parameter;
        EXPECT_EQ(p.defaults->ints, c.ints) << c.parameter;
        EXPECT_EQ(p.defaults->bools, c.bools) << c.parameter;
        EXPECT_EQ(p.defaults->texts, c.texts) << c.parameter;
    }
    // A single value counts only for one element that is no array.
    EXPECT_FALSE(Parameter(R"({"name":"a","type":"float","elements":2,"default":0.5})").defaults);
    EXPECT_FALSE(Parameter(R"({"name":"a","type":"float","elements":1,"arraysize":2,"default":0.5})").defaults);
    // A type without storage of its own gets no default, even though the single value would fit
    // one element.
    EXPECT_FALSE(Parameter(R"({"name":"a","type":"matrix","elements":1,"default":0.5})").defaults);
    // Multiplying the raw numbers would give -3 * -1 = 3, so negative counts have to be dealt with
    // before the product is taken.
    EXPECT_EQ(Parameter(R"({"name":"a","type":"float","elements":-3,"arraysize":-1})").ValueCount(), 0);
}

TEST_F(EffectInfoTest, LimitsHoldFloatsOrIntsAndOptionsSetTheSamplerFlags)
{
    const EffectParameter f = Parameter(R"({"name":"a","type":"float","elements":2,"min":[-1],"max":[2,3]})");
    // Limits are padded like defaults: [-1] for two elements becomes -1 and 0.
    EXPECT_EQ(f.minimum->floats, (std::vector<float>{-1, 0}));
    EXPECT_EQ(f.maximum->floats, (std::vector<float>{2, 3}));
    const EffectParameter i = Parameter(R"({"name":"a","type":"int","elements":1,"min":-2.5,"max":9})");
    // The fraction is cut towards zero, so -2.5 gives -2 and not -3.
    EXPECT_EQ(i.minimum->ints, (std::vector<int32_t>{-2}));
    EXPECT_EQ(i.maximum->ints, (std::vector<int32_t>{9}));
    const EffectParameter b = Parameter(R"({"name":"a","type":"bool","elements":2,"max":[1,1]})");
    // Limits of a bool take their two slots in the integer list, but the given ones are not
    // stored, so both stay 0.
    EXPECT_EQ(b.maximum->ints, (std::vector<int32_t>{0, 0}));

    struct SCase
    {
        const char* options;
        bool repeat, filter;
    };
    // An unknown word such as "mirror" is skipped without hiding the known word after it.
    const SCase cases[] = {{"repeat|filter", true, true}, {"filter", false, true}, {"mirror|repeat", true, false},
                           {"", false, false}};
    for (const SCase& c : cases) {
        const EffectParameter s =
            Parameter(std::string(R"({"name":"s","type":"sampler","options":")") + c.options + "\"}");
        EXPECT_EQ(s.repeat, c.repeat) << c.options;
        EXPECT_EQ(s.filter, c.filter) << c.options;
    }
    // Options count for samplers only; a float with the same text keeps its flag off.
    EXPECT_FALSE(Parameter(R"({"name":"a","type":"float","options":"repeat"})").repeat);
}

TEST_F(EffectInfoTest, AParameterThatIsNoObjectIsLoggedAndTheRestPack)
{
    CCaptureConsole console(g_DebugConsole);
    const EffectInfo info =
        Parsed(R"({"name":"tint","type":"filter","parameters":[5,{"name":"g_Tint","type":"float"},"x"]})");
    ASSERT_EQ(info.parameters.size(), 1u);
    EXPECT_EQ(info.parameters[0].name, "g_Tint");
    // The number 5 and the string "x" each cause one line, and the valid parameter between them is
    // kept.
    EXPECT_EQ(console.m_text, "Malformed parameter in filter/effect tint\nMalformed parameter in filter/effect tint\n");
    // A single object in place of the list gives no parameters, even though it looks like one.
    EXPECT_TRUE(Parsed(R"({"name":"tint","parameters":{"name":"g_Tint"}})").parameters.empty());
}

TEST_F(EffectInfoTest, TextsThatDoNotParseAndSizesNoStorageHoldsAreRefused)
{
    std::string error;
    Parsed("{\"name\":\"tint\",", &error);
    EXPECT_EQ(error, "JSON parse error");
    // Counted in 64 bits: the product of two large counts is refused before any storage.
    Parsed(R"({"name":"big","parameters":[{"name":"a","type":"float","elements":2147483647,"arraysize":2147483647,"defaults":[1]}]})",
           &error);
    // In 32 bits, 2147483647 * 2147483647 would wrap around to 1 and pass the limit.
    EXPECT_EQ(error, "parameter \"a\" of filter/effect big holds 4611686014132420609 values, more than 1048576");
    // An unfinished text that each use completes with a count. 1048576 is the largest count
    // accepted and one more is refused, although no default is given: the limit applies to the
    // counts themselves.
    const std::string edge = R"({"name":"edge","parameters":[{"name":"a","type":"float","elements":)";
    EXPECT_EQ(Parsed(edge + "1048576}]}", &error).parameters.size(), 1u);
    EXPECT_EQ(error, "");
    Parsed(edge + "1048577}]}", &error);
    EXPECT_NE(error, "");
    // A value of no number converts with its runtime error.
    EXPECT_THROW(Parsed(R"({"name":"x","parameters":[{"name":"a","type":"float","elements":1,"default":"high"}]})"),
                 KVVXLException);
}

TEST_F(EffectInfoTest, ANameRegisteredTwiceKeepsTheSecond)
{
    // The fixture has already loaded an empty game, which must go before another is loaded.
    TestGame_Free();
    ASSERT_TRUE(TestGame_Load(TestGame()
                                  .EffectDefinition("tint", R"({"name":"tint","type":"filter"})")
                                  .EffectDefinition("glow", R"({"name":"glow","type":"filter"})")
                                  .EffectDefinition("tint", R"({"name":"tint","type":"effect"})")
                                  .Build()));
    EXPECT_EQ(EffectsManager_Get().FindInfo("tint")->type, kEffectScript);
    // The definition registered between the two "tint" entries is untouched by the replacement.
    EXPECT_EQ(EffectsManager_Get().FindInfo("glow")->type, kEffectFilter);
}

// The bytes of a game with one definition, changed by `patch` (offsets of the chunk's payload
// and of the entry record).
std::vector<uint8_t> BrokenGame(TestGame game,
                                const std::function<void(std::vector<uint8_t>&, uint32_t, uint32_t)>& patch)
{
    // The game was passed by value, so adding start code here does not change the caller's game,
    // which several cases share.
    std::vector<uint8_t> bytes = game.GlobalInit(Call("show_debug_message", {999999})).Build();
    const CDataFileReader reader(bytes);
    // Skips the eight bytes of the chunk's header. In the payload, the entry count lies at 4 and
    // the offset of the first entry at 8; the entry holds the name's offset, then at 4 the text's.
    const uint32_t payload = reader.FindChunk("FEDS")->offset + 8;
    patch(bytes, payload, *reader.U32(payload + 8));
    return bytes;
}

void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    // Copied byte by byte because the position need not be aligned for a 32-bit write. The caller
    // must leave four bytes after it inside the file.
    std::memcpy(bytes.data() + at, &value, 4);
}

// `what` labels a failure and also picks out the case the player run skips; `message` is searched
// for within the output, so it may be just the beginning of the full text.
struct SBrokenCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
};

std::vector<SBrokenCase> BrokenCases()
{
    const TestGame tint = TestGame().EffectDefinition("tint", kTint);
    // The numbers are chosen to break one check each: 1000 entries need far more than 20 bytes,
    // 0x7FFFFFF0 is the 2147483632 in the message, and 16 past the file's size is just beyond its
    // end. The bad name offset is written by the builder, so that case needs no patch. The last
    // message stops after the entry's name because the conversion error follows it.
    return {
        {"count past the chunk", BrokenGame(tint, [](auto& b, uint32_t payload, uint32_t) { Put(b, payload + 4, 1000); }),
         "Malformed FEDS chunk: list of 1000 entries does not fit in 20 bytes"},
        {"entry outside the file",
         BrokenGame(tint, [](auto& b, uint32_t payload, uint32_t) { Put(b, payload + 8, 0x7FFFFFF0u); }),
         "Malformed FEDS chunk: entry 0 at 2147483632 lies outside the file"},
        {"name outside the file", BrokenGame(TestGame().EffectDefinitionAt(0xFFFFFF00u, 0), [](auto&, auto, auto) {}),
         "Malformed FEDS chunk: entry 0: the name lies outside the file"},
        {"text outside the file",
         BrokenGame(tint, [](auto& b, uint32_t, uint32_t entry) { Put(b, entry + 4, uint32_t(b.size()) + 16); }),
         "Malformed FEDS chunk: entry 0 (\"tint\"): the information text lies outside the file"},
        {"no JSON", BrokenGame(TestGame().EffectDefinition("tint", "{\"name\":"), [](auto&, auto, auto) {}),
         "Malformed FEDS chunk: entry 0 (\"tint\"): JSON parse error"},
        {"a default of no number",
         BrokenGame(TestGame().EffectDefinition(
                        "tint", R"({"parameters":[{"name":"a","type":"int","elements":1,"default":"many"}]})"),
                    [](auto&, auto, auto) {}),
         "Malformed FEDS chunk: entry 0 (\"tint\"): "},
    };
}

TEST(EffectChunk, MalformedChunksFailTheLoad)
{
    for (const SBrokenCase& c : BrokenCases()) {
        std::string log;
        EXPECT_FALSE(TestGame_Load(c.bytes, &log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        // A refused load can leave definitions, a part of the game and the failure mark behind.
        // All three are cleared so that the next case starts afresh.
        EffectsManager_Shutdown();
        TestGame_Free();
        GameFile_ClearFailure();
    }
}

// Adds nothing to its base; it gives these runs a suite name of their own.
class EffectChunkRun : public PlayerRunTest
{
};

// No game code runs and the player ends with exit code 1; a sanitizer's report (or the
// engine's error line) would show as "ERROR".
TEST_F(EffectChunkRun, ABrokenChunkEndsThePlayerWithExitOne)
{
    for (const SBrokenCase& c : BrokenCases()) {
        if (std::string(c.what) == "a default of no number") continue; // the same road as "no JSON"
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the player opens it. Binary mode keeps the bytes from being changed as
        // line ends.
        std::ofstream(Path("broken.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        const SRun run = Run("-headless -game " + Path("broken.win"));
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        // This is the number the start code would print, so finding it would mean the game ran in
        // spite of the broken chunk.
        EXPECT_EQ(run.output.find("999999"), std::string::npos) << c.what;
        EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << c.what << ": " << run.output;
    }
}

} // namespace
