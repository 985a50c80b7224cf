// The input layer of rollback games: definitions from structs, the packing of the local
// devices into a player's bytes, and the input struct read back from them across frames.
// The devices are set as the input update leaves them; a loaded game provides the variable
// names the definitions use.
#include "rollback/rollback_input.h"

#include "../platform/capture_console.h"
#include "../runtime/running_game.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "rollback/rollback_context.h"
#include "rollback_state_fixture.h"
#include "runtime/window_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test drives one path: Hold sets the global key state, Frame packs it into player 0's bytes
// and distributes them, and Member reads the resulting struct. The input state, the definitions
// and the pad slots are global, so TearDown has to undo what a test set up or it would leak into
// the next one.
class RollbackInputTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_game = std::make_unique<CRunningGame>(TestGame().Room("r0", {}));
        IO_ResetState();
    }
    void TearDown() override
    {
        // The definitions and buffers are dropped while the game that supplied their variable
        // names is still loaded; m_game goes last.
        Rollback_ResetInputs();
        if (m_pad != nullptr) {
            // The slot is cleared before the delete so that it never points at a freed pad.
            Gamepad_SetSlot(0, nullptr);
            delete m_pad;
            Gamepad_SetCount(0);
        }
        IO_ResetState();
        m_game.reset();
    }

    // Defines the inputs (log lines kept) and sizes the buffers for `players`.
    std::string Define(KVObjectBase* definition, int32_t players = 1)
    {
        // Declared first so that it captures the lines of both calls below; the text is copied out
        // before the capture ends.
        CCaptureConsole log(g_DebugConsole);
        Rollback_DefineInput(definition);
        Rollback_AllocateInputs(players);
        return log.m_text;
    }

    static void Hold(std::vector<int32_t> keys)
    {
        // Clearing the whole array first makes the argument the complete set of held keys, so
        // Hold({}) lets go of everything. Only keyDown changes; keyPressed keeps its value.
        std::fill(std::begin(g_InputState.current.keyDown), std::end(g_InputState.current.keyDown), 0);
        for (int32_t key : keys)
            g_InputState.current.keyDown[key] = 1;
    }

    // One frame of player 0 on this machine: the local input packed, synchronised as the
    // session would hand it back, distributed; answers the input struct.
    static KVObjectBase* Frame()
    {
        // Each call counts as one frame: pressed and released compare with the call before, so an
        // extra call uses up an edge. The distribution must come before the struct is built, since
        // the struct is read from the distributed bytes.
        const RollbackInputBuffer& local = Rollback_CollectLocalInput();
        // Player 0's bytes stand at the start of the shared buffer. With two players, player 1's
        // bytes after them are left as they were.
        std::copy(local.begin(), local.end(), Rollback_AllPlayerCurrentInput().begin());
        Rollback_DistributeInputs();
        return Rollback_BuildInputStruct(0, false);
    }

    // A member as the struct's setters file it (names of built-in variables such as "x"
    // included).
    static const RValue* Find(KVObjectBase* input, const char* name)
    {
        return input->FindMapSlot(Variable_FindOrAdd(name));
    }
    static double Member(KVObjectBase* input, const char* name)
    {
        // A missing, unset or non-numeric member gives -999, which no test expects, so a lost
        // member fails the comparison instead of passing as 0.
        const RValue* v = Find(input, name);
        if (v == nullptr || RValue_IsUnset(*v)) return -999;
        return RValue_Kind(*v) == VALUE_REAL || RValue_Kind(*v) == VALUE_BOOL ? v->real : -999;
    }

    static std::string ErrorOf(KVObjectBase* definition)
    {
        CCaptureConsole quiet(g_DebugConsole);
        try {
            Rollback_DefineInput(definition);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "<no error>";
    }

    // The pad is made on first use, so a test can check the input without a pad and then plug one
    // in.
    CGamepad* Pad()
    {
        if (m_pad == nullptr) {
            CCaptureConsole quiet(g_OutputConsole);
            Gamepad_SetCount(1);
            m_pad = new CGamepad(16, 4);
            Gamepad_SetSlot(0, m_pad);
        }
        return m_pad;
    }

    std::unique_ptr<CRunningGame> m_game;
    // Owned by the fixture and deleted in TearDown; null until Pad() is called.
    CGamepad* m_pad = nullptr;
};

// One code is stored as a plain real, any other number of codes as an array, so {} gives a label
// with an empty array. The order of the list is not a promise about the struct's property order.
KVObjectBase* Definition(std::vector<std::pair<const char*, std::vector<double>>> labels)
{
    KVObjectBase* definition = NewStruct();
    for (const auto& [label, codes] : labels) {
        if (codes.size() == 1) {
            SetReal(definition, label, codes[0]);
            continue;
        }
        RValue array = NewArray(codes);
        SetValue(definition, label, array);
        RValue_Free(&array);
    }
    return definition;
}

// Twelve one-bit fields need two bytes. Key i sits at bit i % 8 of byte i / 8: "up" is i = 8, so
// it is bit 0 of the second byte.
TEST_F(RollbackInputTest, WithoutADefinitionTheTwelveDefaultKeysTakeABitEach)
{
    const char* labels[] = {"w", "a", "s", "d", "z", "x", "c", "space", "up", "left", "down", "right"};
    const int32_t codes[] = {87, 65, 83, 68, 90, 88, 67, 32, 38, 37, 40, 39};
    Rollback_SetDefaultInputs();
    Rollback_AllocateInputs(1);
    ASSERT_EQ(Rollback_InputSize(), 2);
    for (int i = 0; i < 12; ++i) {
        Hold({codes[i]});
        const RollbackInputBuffer& local = Rollback_CollectLocalInput();
        std::vector<uint8_t> want(2, 0);
        want[size_t(i / 8)] = uint8_t(1u << (i % 8));
        EXPECT_EQ(local, want) << labels[i];
        EXPECT_EQ(Member(Frame(), labels[i]), 1.0) << labels[i];
    }
}

TEST_F(RollbackInputTest, SeveralKeysUnderOneLabelActAsOne)
{
    Define(Definition({{"jump", {32}}, {"left", {37, 65}}}));
    EXPECT_EQ(Rollback_InputSize(), 1);
    for (const int32_t key : {37, 65}) {
        // An empty frame before each key makes the press new. Without it, going from 37 to 65
        // would keep "left" held and left_pressed would be 0 for the second key.
        Hold({});
        Frame();
        Hold({key});
        KVObjectBase* input = Frame();
        EXPECT_EQ(Member(input, "left"), 1.0) << key;
        EXPECT_EQ(Member(input, "left_pressed"), 1.0) << key;
        EXPECT_EQ(Member(input, "jump"), 0.0) << key;
    }
}

TEST_F(RollbackInputTest, PressedAndReleasedComeFromTheFrameBefore)
{
    Rollback_SetDefaultInputs();
    Rollback_AllocateInputs(1);
    struct SStep
    {
        bool held;
        double d, pressed, released;
    };
    // The steps run in sequence and each depends on the one before: down, still down, up, still
    // up. The edges therefore show in the first and third rows only.
    const SStep steps[] = {{true, 1, 1, 0}, {true, 1, 0, 0}, {false, 0, 0, 1}, {false, 0, 0, 0}};
    for (const SStep& s : steps) {
        Hold(s.held ? std::vector<int32_t>{68} : std::vector<int32_t>{});
        KVObjectBase* input = Frame();
        EXPECT_EQ(Member(input, "d"), s.d);
        EXPECT_EQ(Member(input, "d_pressed"), s.pressed);
        EXPECT_EQ(Member(input, "d_released"), s.released);
    }
}

TEST_F(RollbackInputTest, DefinitionsThatCannotBePackedAreRefused)
{
    // Definition() takes only numbers, so the text member is added to an empty struct by hand.
    KVObjectBase* texts = Definition({});
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "space");
    SetValue(texts, "jump", text);
    RValue_Free(&text);
    struct SCase
    {
        KVObjectBase* definition;
        const char* error;
    };
    const SCase cases[] = {
        {Definition({{"left", {37, 65}}, {"also_left", {65}}}),
         "Input definition contains constant 65 twice which is not allowed."},
        {texts, "Input definition with label jump is not a real value or array of reals."},
        {Definition({}), "Empty input definition."},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.definition), c.error);
    // An empty array under one label is accepted next to usable labels; the empty-definition error
    // above is for a struct without labels.
    EXPECT_EQ(ErrorOf(Definition({{"fire", {32}}, {"stick", {32785, 32786}}, {"empty", {}}})), "<no error>");
}

TEST_F(RollbackInputTest, FieldsFollowTheDefinitionOrderMostSignificantBitFirst)
{
    // The packed order is the struct's property order: the labels are chosen so that the
    // 9-bit axis comes first, which puts the key's bit at 9 (bit 1 of the second byte).
    for (const char* key : {"fire", "shoot", "k", "button", "jump", "go"}) {
        Rollback_ResetInputs();
        const std::string log = Define(Definition({{"stick", {32785}}, {key, {65}}}));
        // The stick's line must open the log. If the other label was pushed first, the bit
        // positions below would not hold, so the next label is tried.
        if (log.find("Pushing 'stick' with keycode '32785' to input definition, size 9 bits.\n") != 0) continue;
        EXPECT_NE(log.find(std::string("Pushing '") + key + "' with keycode '65' to input definition, size 10 bits.\n"),
                  std::string::npos);
        EXPECT_EQ(Rollback_InputSize(), 2);
        Hold({65});
        EXPECT_EQ(Rollback_CollectLocalInput(), (std::vector<uint8_t>{0, 0x02})) << "no pad: the axis field is 0";
        // Full deflection packs as 500. Its bits 1,1,1,1,1,0,1,0 fill positions 0 to 7, giving
        // 0x1F + 0x40 = 0x5F; the ninth bit, 0, opens the second byte and the key follows it as
        // 0x02.
        Pad()->Update(nullptr, std::vector<float>{1.0f, 0, 0, 0}.data());
        // 500 is 111110100 in 9 bits, first bit at position 0.
        EXPECT_EQ(Rollback_CollectLocalInput(), (std::vector<uint8_t>{0x5F, 0x02}));
        return;
    }
    // Reaching this point means the layout was never checked, so the test fails rather than
    // passing silently.
    ADD_FAILURE() << "no label came after the axis";
}

TEST_F(RollbackInputTest, AnalogueControlsReadBackAtTheirSteps)
{
    Define(Definition({{"stick", {32785}}, {"trigger", {32775}}}));
    struct SCase
    {
        float axis, trigger;
    };
    for (const SCase c : {SCase{-1, 0.5f}, SCase{0, 0}, SCase{1, 1}}) {
        std::vector<float> buttons(16, 0.0f);
        buttons[10] = c.trigger; // the left trigger of a standard pad
        Pad()->Update(buttons.data(), std::vector<float>{c.axis, 0, 0, 0}.data());
        KVObjectBase* input = Frame();
        EXPECT_EQ(Member(input, "stick"), c.axis);
        EXPECT_EQ(Member(input, "trigger"), c.trigger);
    }
}

// The window coordinate keeps its low 14 bits: -1 becomes 16383, and 16385 = 16384 + 1 becomes 1.
TEST_F(RollbackInputTest, MouseCoordinatesKeepTheirFieldsBits)
{
    Define(Definition({{"wx", {40962}}, {"rx", {40960}}}));
    struct SCase
    {
        int32_t windowX;
        double packed;
    };
    for (const SCase c : {SCase{-1, 16383}, SCase{100, 100}, SCase{16385, 1}}) {
        g_InputState.current.deviceX[0] = c.windowX;
        int roomX = 0, roomY = 0;
        // The expected room position comes from the same conversion, so the test does not depend
        // on how the view is placed.
        Window_ToRoomCoords(c.windowX, 0, &roomX, &roomY);
        KVObjectBase* input = Frame();
        EXPECT_EQ(Member(input, "wx"), c.packed) << c.windowX;
        EXPECT_EQ(Member(input, "rx"), roomX) << "32 bits keep the sign, " << c.windowX;
    }
}

TEST_F(RollbackInputTest, MocksReadTheLocalDevicesOnlyWhenAsked)
{
    Rollback_SetDefaultInputs();
    Rollback_AllocateInputs(2);
    {
        CCaptureConsole log(g_DebugConsole);
        Rollback_DefineMockInput(1, Definition({{"d", {75}}}));
        EXPECT_EQ(log.m_text, "Pushing 'd' with keycode '75' to mock input definition for player_id 1.\n");
    }
    Hold({75});
    // Hold does not touch keyPressed, so the press is set by hand.
    g_InputState.current.keyPressed[75] = 1;
    Frame();
    KVObjectBase* mocked = Rollback_BuildInputStruct(1, true);
    // Member accepts reals and booleans alike, so the kind is checked separately.
    EXPECT_EQ(RValue_Kind(*Find(mocked, "d")), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Member(mocked, "d"), 1.0);
    EXPECT_EQ(Member(mocked, "d_pressed"), 1.0);
    EXPECT_EQ(Member(mocked, "d_released"), 0.0);
    EXPECT_EQ(Member(Rollback_BuildInputStruct(1, false), "d"), 0.0) << "player 1's own bits";

    // With errors suppressed the call returns despite the raised error, which lets the test
    // inspect the struct. Two players make 0 and 1 the valid ids, so 2 is the first one out of
    // range.
    CSuppressErrors suppressed;
    KVObjectBase* none = Rollback_BuildInputStruct(2, true);
    EXPECT_TRUE(g_ErrorRaised) << "Input player_id 2 is out of range.";
    EXPECT_EQ(Find(none, "d"), nullptr);
}

} // namespace
