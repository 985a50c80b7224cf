// Extension packages from games of the writer: the EXTN chunk and its checks, option
// values, function lookup, binding to native libraries with the service table, and the
// initialisation and finalisation functions of game start, end and restart.
#include "extension/extension_packages.h"

#include "../runtime/game_fixture.h"
#include "../runtime/running_game.h"
#include "extension/extension_functions.h"
#include "extension_fixture.h"
#include "runtime/event_builtins.h"
#include "runtime/game_file.h"
#include "runtime/room_flow.h"
#include "value/object.h"
#include "value/ref_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class ExtensionPackagesTest : public ExtensionTest
{
  protected:
    // The loaded game goes first, while the function table, the structures and the collected
    // objects that the base class frees are still there.
    void TearDown() override
    {
        TestGame_Free();
        ExtensionTest::TearDown();
    }

    // Loads the game as start-up does; false with its log when the load failed.
    bool Load(const std::vector<uint8_t>& bytes, std::string* log = nullptr)
    {
        // The log is handed over whether or not the load succeeded, so a failing test can still
        // look for the error text.
        std::string text;
        const bool loaded = TestGame_Load(bytes, &text);
        if (log != nullptr) *log = text;
        return loaded;
    }

    // The package name is fixed because OptionOf looks it up by that name.
    static SExtensionDef Options(std::vector<SExtensionOptionDef> options)
    {
        return {.name = "ext_options", .version = "2.5.1", .options = std::move(options)};
    }

    // The value starts as undefined, so an option that yields nothing reads as undefined. The
    // caller has to free the result, which may be a string.
    static RValue OptionOf(const char* option)
    {
        RValue value = RValue_MakeUndefined();
        Extension_GetOptionValue(Extension_FindByName("ext_options"), option, &value);
        return value;
    }
};

// Writes a value so that its kind shows too: strings are quoted, so the text "true" cannot pass
// for a bool. It does not free the value.
std::string Printed(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case VALUE_BOOL:
        // A bool keeps its value in the real field, so it is read from there.
        return v.real != 0 ? "true" : "false";
    case VALUE_REAL: {
        char text[32];
        // Fifteen digits are enough to show that a real went through single precision: 0.1 would
        // print as 0.1, but 0.1f widened to double prints as 0.100000001490116.
        std::snprintf(text, sizeof text, "%.15g", v.real);
        return text;
    }
    case VALUE_STRING:
        return std::string("\"") + (v.str != nullptr ? v.str->Text() : "") + "\"";
    case VALUE_UNDEFINED:
        return "undefined";
    default:
        return "?";
    }
}

// A global set to `value` by a script.
std::string SetGlobal(const std::string& global, int value)
{
    // The integer is converted to a variable before the pop, because the pop stores a variable.
    return "push.i " + std::to_string(value) + "\nconv.i.v\npop.v.v global." + global + "\n";
}

// global.order = global.order * 10 + digit.
std::string AppendDigit(int digit)
{
    // Running scripts leave their digits in order: with global.order at 34, appending 1 gives 34 *
    // 10 + 1 = 341.
    return "push.v global.order\npush.i 10\nmul.i.v\npush.i " + std::to_string(digit) +
           "\nadd.i.v\npop.v.v global.order\n";
}

} // namespace

TEST_F(ExtensionPackagesTest, OptionsReadWithTheirKinds)
{
    // Kind 0 reads as a bool, and only the spelling "True" is true; "true" gives false. Kind 1 is
    // a real, kind 2 a string, and a kind outside these, such as 7, gives undefined just like a
    // missing option. The last slot is empty, to show that the lists keep its place.
    ASSERT_TRUE(Load(TestGame()
                         .Extension(Options({{.name = "lower", .value = "true", .kind = 0},
                                             {.name = "upper", .value = "True", .kind = 0},
                                             {.name = "tenth", .value = "0.1", .kind = 1},
                                             {.name = "word", .value = "hello", .kind = 2},
                                             {.name = "odd", .value = "x", .kind = 7},
                                             {.empty = true}}))
                         .Build()));
    struct SCase
    {
        const char* option;
        const char* want;
    };
    const SCase cases[] = {{"lower", "false"},    {"upper", "true"},    {"tenth", "0.100000001490116"},
                           {"word", "\"hello\""}, {"odd", "undefined"}, {"missing", "undefined"}};
    for (const SCase& c : cases) {
        RValue value = OptionOf(c.option);
        EXPECT_EQ(Printed(value), c.want) << c.option;
        // OptionOf hands over ownership, and the "word" row holds a string.
        RValue_Free(&value);
    }
    const int32_t package = Extension_FindByName("ext_options");
    RValue count = RValue_MakeUndefined();
    Extension_GetOptionCount(package, &count);
    EXPECT_EQ(Real(count), 6.0) << "an empty option slot still counts";
    RValue names = RValue_MakeUndefined();
    Extension_GetOptionNames(package, &names);
    ASSERT_EQ(RValue_Kind(names), VALUE_ARRAY);
    ASSERT_EQ(names.arr->m_length, 6);
    // Names keep the table order, so index 2 is the third option.
    EXPECT_STREQ(names.arr->Element(2)->str->Text(), "tenth");
    RValue_Free(&names);
    RValue all = RValue_MakeUndefined();
    Extension_GetOptions(package, &all);
    ASSERT_EQ(RValue_Kind(all), VALUE_OBJECT);
    EXPECT_EQ(Printed(*all.obj->FindValue("word")), "\"hello\"");
    RValue_Free(&all);
    // The value is parsed to single precision, so it equals 0.1f widened and not the double 0.1.
    EXPECT_EQ(Extension_GetOptionReal("ext_options", "tenth"), double(0.1f));
    EXPECT_STREQ(Extension_GetVersionString("ext_options"), "2.5.1");
}

TEST_F(ExtensionPackagesTest, PackagesAndFunctionsAreFoundInTableOrder)
{
    // Slot 0 is empty and the two packages share a name, so the first "twice" sits at index 1.
    // Each lookup goes through the table in order and passes over entries it cannot use: the first
    // f has the negative id -3, so f resolves to 9, and the first g with id 7 has the count -1, so
    // the 3 of the second is taken.
    ASSERT_TRUE(Load(TestGame()
                         .Extension({.empty = true})
                         .Extension({.name = "twice",
                                     .version = "1",
                                     .files = {{.fileName = "a.vxl",
                                                .functions = {{.name = "f", .id = -3, .argumentCount = 4},
                                                              {.name = "g", .id = 7, .argumentCount = -1}}}}})
                         .Extension({.name = "twice",
                                     .version = "2",
                                     .files = {{.fileName = "b.vxl",
                                                .functions = {{.name = "f", .id = 9, .argumentTypes = {2, 2}},
                                                              {.name = "g", .id = 7, .argumentCount = 3}}}}})
                         .Build()));
    EXPECT_EQ(Extension_FindByName("twice"), 1);
    EXPECT_STREQ(Extension_GetVersionString("twice"), "1");
    EXPECT_EQ(Extension_FindByName("none"), -1);
    EXPECT_EQ(Extension_FindFunction("f"), 9) << "the first package's f has no usable id";
    // The count of f is never given; it comes from its two argument types.
    EXPECT_EQ(Extension_GetFunctionArgCount(9), 2);
    EXPECT_EQ(Extension_GetFunctionArgCount(7), 3) << "a negative count gives way to a later one";
    // -100 is the answer for an id that no package has. It differs from -1, which a function may
    // carry as its own count.
    EXPECT_EQ(Extension_GetFunctionArgCount(12345), -100);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("f", &id));
    // In the function table an extension function sits at 500000 plus its id, here 500000 + 9.
    EXPECT_EQ(id, 500009);
}

TEST_F(ExtensionPackagesTest, AnEmptyChunkGivesNoPackages)
{
    // The four zero bytes are a package count of 0 with nothing after it.
    ASSERT_TRUE(Load(TestGame().RawChunk("EXTN", {0, 0, 0, 0}).Build()));
    EXPECT_EQ(Extension_GetPackageCount(), 0);
    RValue result = RValue_MakeUndefined();
    // With no packages the id 0 belongs to nobody, so the call reports false instead of giving a
    // value.
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 0, 0, nullptr, &result));
}

TEST_F(ExtensionPackagesTest, AMalformedChunkFailsTheLoad)
{
    // A well-formed game that each case damages in one place. It has one package, file, function,
    // argument type and option, so every table the cases point into exists.
    const std::vector<uint8_t> good =
        TestGame()
            .Extension({.name = "ext",
                        .files = {{.fileName = "a.vxl",
                                   .functions = {{.name = "f", .id = 0, .argumentTypes = {2}}}}},
                        .options = {{.name = "o", .value = "v"}}})
            .Build();
    const CDataFileReader reader(good);
    const SChunkInfo* chunk = reader.FindChunk("EXTN");
    ASSERT_NE(chunk, nullptr);
    // Skips the eight bytes of the chunk header, so payload is where the package count stands.
    const uint32_t payload = chunk->offset + 8;
    // Offsets in the file are little-endian and may be unaligned, so they are put together byte by
    // byte. put writes them back the same way: 0x40000000 becomes 00 00 00 40.
    auto u32 = [](const std::vector<uint8_t>& b, uint32_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    auto put = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // Follows the offsets from the chunk down to the function; each is counted from the start of
    // the file. The word at payload + 4 points to the package, package + 16 to its file list, and
    // files + 4, past the count, to the first file. Within the file the function count is at + 16
    // and the first function's offset at + 20. A change to the layout of these records has to be
    // repeated here and in the cases.
    const uint32_t package = u32(good, payload + 4);
    const uint32_t files = u32(good, package + 16);
    const uint32_t file = u32(good, files + 4);
    const uint32_t function = u32(good, file + 20);
    struct SCase
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    const SCase cases[] = {
        {"package count past the chunk", [&](auto& b) { put(b, payload, 0x40000000); }},
        {"package outside the file", [&](auto& b) { put(b, payload + 4, 0xFFFFFFF0); }},
        {"name without its end",
         [&](auto& b) {
             // The last byte of the file is made non-zero and the name is pointed at it, so the
             // text runs up to the end of the file without a terminating zero.
             b.back() = 'x';
             put(b, package + 4, uint32_t(b.size() - 1));
         }},
        {"file list at 0", [&](auto& b) { put(b, package + 16, 0); }},
        {"function count past the file", [&](auto& b) { put(b, file + 16, 0x10000000); }},
        {"argument types past the file", [&](auto& b) { put(b, function + 20, 0x7FFFFFFF); }},
        {"option list outside the file", [&](auto& b) { put(b, package + 20, uint32_t(b.size())); }},
    };
    for (const SCase& c : cases) {
        // A fresh copy for each case, so damage does not add up and each failure belongs to one
        // check.
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        std::string log;
        EXPECT_FALSE(Load(bytes, &log)) << c.what;
        // The prefix shows that the load failed in the checks of this chunk and not elsewhere.
        EXPECT_NE(log.find("Malformed EXTN chunk: "), std::string::npos) << c.what << "\n" << log;
        // A failed load must not leave the packages read before the bad spot behind.
        EXPECT_EQ(Extension_GetPackageCount(), 0) << c.what;
        // Clears what the failed load left before the next case loads again.
        TestGame_Free();
    }
}

TEST_F(ExtensionPackagesTest, TheMakersPackagesAreNotBoundButTheirFunctionsResolve)
{
    // The library is there and has the function, so a call without effect cannot be put down to a
    // missing file.
    CopyLibrary(Game("libmaker.so"));
    ASSERT_TRUE(Load(TestGame()
                         .Script("maker_init", SetGlobal("maker_ran", 1))
                         .Script("caller", "call.i maker_add 0\nret.v\n")
                         .Extension({.name = "maker",
                                     .folderName = "KivoWorks",
                                     .files = {{.fileName = "libmaker.so",
                                                .initFunction = "maker_init",
                                                .functions = {{.name = "maker_add",
                                                               .id = 4,
                                                               .externalName = "ext_add",
                                                               .argumentTypes = {2, 2}}}}}})
                         .Build()));
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("maker_add", &id));
    EXPECT_EQ(id, 500004);
    RValue result = RValue_MakeUndefined();
    // The call is accepted but leaves the result undefined, where a package whose library failed
    // to load answers 0. It passes no arguments although two are declared.
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 4, 0, nullptr, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
    // Set to 0 after the load, so the 1 read below can only come from Extension_RunInitFunctions.
    // Script initialisers thus run even for a package that is not bound.
    TestGame_SetGlobal("maker_ran", 0);
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(TestGame_GlobalReal("maker_ran"), 1.0);
}

TEST_F(ExtensionPackagesTest, ANativePackageIsBoundAndItsInitialiserGetsTheTable)
{
    // The copy has to be in place before the load, because that is when the package is bound.
    CopyLibrary(Game("libpack.so"));
    std::string log;
    ASSERT_TRUE(Load(
        TestGame()
            .Script("add_by_name", "push.d 20\nconv.d.v\npush.d 22\nconv.d.v\ncall.i pack_add 2\nret.v\n")
            .Script("add_by_id", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i #500000 2\nret.v\n")
            .Extension(
                {.name = "pack",
                 .files =
                     {{.fileName = "libpack.so",
                       .functions =
                           {{.name = "pack_add", .id = 0, .externalName = "ext_add", .argumentTypes = {2, 2}},
                            {.name = "pack_concat",
                             .id = 3,
                             .externalName = "ext_concat",
                             .returnType = 1,
                             .argumentTypes = {1, 1}},
                            {.name = "pack_init_calls", .id = 5, .externalName = "ext_initialiser_calls"},
                            {.name = "pack_table_size", .id = 6, .externalName = "ext_table_size"}}}}})
            .Build(),
        &log));
    EXPECT_NE(log.find("test extension initialised with 800 bytes\n"), std::string::npos) << log;
    RValue result = RValue_MakeUndefined();
    // This call takes the id of the function table, 500000 + 5, while Extension_CallFunction
    // further down takes the package's own id, 3.
    ASSERT_TRUE(Extension_CallFunctionById(nullptr, nullptr, 500005, 0, nullptr, &result));
    // Exactly 1: binding four functions of the same library must not run its initialiser again.
    EXPECT_EQ(Real(result), 1.0);
    ASSERT_TRUE(Extension_CallFunctionById(nullptr, nullptr, 500006, 0, nullptr, &result));
    EXPECT_EQ(Real(result), 800.0);
    // The call does not take the argument strings over, so they are freed here along with the
    // result.
    std::vector<RValue> texts{Str("ab"), Str("cd")};
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, 3, 2, texts.data(), &result));
    EXPECT_STREQ(result.str->Text(), "abcd");
    RValue_Free(&result);
    for (RValue& t : texts)
        RValue_Free(&t);
    // The same native function reached from script code in two ways, by its name and by #500000,
    // its table id: 20 + 22 = 42 and 1 + 2 = 3.
    for (const auto& [script, want] : {std::pair{"add_by_name", 42.0}, std::pair{"add_by_id", 3.0}}) {
        RValue value = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(Script_Find(script))->GetCode(), nullptr, nullptr, &value, nullptr, 0,
                       nullptr);
        EXPECT_EQ(Real(value), want) << script;
        RValue_Free(&value);
    }
}

TEST_F(ExtensionPackagesTest, ALibraryThatFailsLeavesItsFunctionsAnsweringZero)
{
    CCaptureConsole output(g_OutputConsole);
    // libgone.so is never copied, yet the load has to succeed: a missing library does not stop the
    // game.
    ASSERT_TRUE(
        Load(TestGame()
                 .Extension({.name = "gone",
                             .files = {{.fileName = "libgone.so",
                                        .functions = {{.name = "gone_f", .id = 1, .argumentTypes = {2}}}}}})
                 .Build()));
    RValue result = RValue_MakeUndefined();
    std::vector<RValue> one{N(1)};
    // The call still counts as handled, and its result is the number 0, not undefined.
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 1, 1, one.data(), &result));
    EXPECT_EQ(Real(result), 0.0);
}

TEST_F(ExtensionPackagesTest, ARestartRunsEveryFinalisationThenEveryInitialisation)
{
    // The numbers are those of the scripts: file("x.vxl", 1, 3) runs init1 and final3.
    auto file = [](const char* name, int init, int final) {
        return SExtensionFileDef{.fileName = name,
                                 .initFunction = "init" + std::to_string(init),
                                 .finalFunction = "final" + std::to_string(final)};
    };
    ASSERT_TRUE(Load(TestGame()
                         .Script("init1", AppendDigit(1))
                         .Script("init2", AppendDigit(2))
                         .Script("final3", AppendDigit(3))
                         .Script("final4", AppendDigit(4))
                         .Extension({.name = "p1", .files = {file("x.vxl", 1, 3)}})
                         .Extension({.name = "p2", .files = {file("y.vxl", 2, 4)}})
                         .Build()));
    // Set after the load, so digits appended earlier do not count.
    TestGame_SetGlobal("order", 0);
    g_NewRoom = kRoomRestartGame;
    Run_HandleRoomChange();
    // Both finalisations run in package order, then both initialisations: 0, 3, 34, 341, 3412.
    // Restarting one package after the other would give 3142 instead.
    EXPECT_EQ(TestGame_GlobalReal("order"), 3412.0);
}

// A whole game: the initialisation comes before the first room's events, the finalisation
// after the game-end event.
TEST_F(ExtensionPackagesTest, AGameRunsItsInitialisationFirstAndItsFinalisationLast)
{
    TestGame game;
    game.Script("ext_init", TestPrint("init"))
        .Script("ext_final", TestPrint("final"))
        .Extension(
            {.name = "p",
             .files = {{.fileName = "p.vxl", .initFunction = "ext_init", .finalFunction = "ext_final"}}})
        .Object("o_a",
                {{EEvent::Create, TestPrint("create")}, SEventCode(EEvent::Other, 3, TestPrint("game end"))})
        .Room("r0", {{"o_a"}});
    CRunningGame running(game);
    // Requested before the frame runs, so the single frame takes the game through its end.
    g_NewRoom = kRoomEndGame;
    running.Frame();
    // The whole output is compared, so an initialisation or finalisation that ran twice would fail
    // too.
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"init", "create", "game end", "final"}));
}

TEST_F(ExtensionPackagesTest, AMissingInitialisationFunctionIsAnError)
{
    // Only init_b has a script. The missing init_a stands in the first file, so the error comes
    // before the second file's turn.
    ASSERT_TRUE(Load(TestGame()
                         .Script("init_b", SetGlobal("b_ran", 1))
                         .Extension({.name = "p",
                                     .files = {{.fileName = "a.vxl", .initFunction = "init_a"},
                                               {.fileName = "b.vxl", .initFunction = "init_b"}}})
                         .Room("r0")
                         .Build()));
    TestGame_SetGlobal("b_ran", 0);
    // The leading :: picks the ErrorOf of global scope, which takes a callable.
    EXPECT_EQ(::ErrorOf([] { Run_GameStart(); }), "Could not locate initialization function init_a");
    EXPECT_EQ(TestGame_GlobalReal("b_ran"), 0.0) << "the rest does not run";
    EXPECT_EQ(g_Run.currentRoom, nullptr) << "nor does the first room start";
    // The error left Run_GameStart partway, so the step lists are emptied here before the fixture
    // frees the game.
    TestGame_ClearStepLists();
}
