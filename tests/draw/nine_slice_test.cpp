// The NineSlice struct as game code reads and writes it: borders and enabled with their
// dirty rule, tilemode whole and by index with its checks, and the refusal of indices on
// the plain properties.
#include "draw/nine_slice.h"

#include "draw/sprite.h"
#include "../vm/raised_message.h"
#include "sprite_fixture.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Game code: ns = sprite_get_nineslice(spr_quad); ns.left = 7.9; then prints ns.left and
// ns.enabled, and stores ns.tilemode in global.modes.
constexpr char kProbe[] = R"(push.d 0
conv.d.v
call.i sprite_get_nineslice 1
pop.v.v global.ns
push.v global.ns
push.d 7.9
conv.d.v
pop.v.v stacktop.left
push.v global.ns
push.v stacktop.left
call.i show_debug_message 1
popz.v
push.v global.ns
push.v stacktop.enabled
call.i show_debug_message 1
popz.v
push.v global.ns
push.v stacktop.tilemode
pop.v.v global.modes
exit.i)";

// The struct under test is made by the fixture itself and belongs to no sprite, so the tests can
// set its fields directly and compare them with what property access gives. The test that runs
// game code uses the sprite's own struct instead.
class NineSliceTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        Start(SpriteGame().Script("probe", kProbe));
        m_data = new CNineSliceData();
        // The struct is held only by a plain pointer in the fixture, so it is made a root to keep
        // the collector from freeing it during a test.
        GC_AddRoot(m_data);
    }

    // Reads data.name or data.name[index] the way the interpreter does.
    RValue Get(const char* name, int32_t index = kWholeValueIndex)
    {
        // The caller owns the value returned and frees it after use, which matters for arrays such
        // as a whole tilemode.
        RValue result = RValue_MakeUndefined();
        Variable_GetValue(m_data, Variable_FindOrAdd(name), index, &result, false, false);
        return result;
    }
    double GetReal(const char* name, int32_t index = kWholeValueIndex)
    {
        RValue value = Get(name, index);
        // A result that is not a real becomes -1000, which no test expects, so a wrong kind fails
        // the comparison. The number is taken out before the value is freed.
        const double d = RValue_Kind(value) == VALUE_REAL ? value.real : -1000.0;
        RValue_Free(&value);
        return d;
    }
    // Takes over the value passed in and frees it after the store, so callers can build arrays and
    // strings in the call itself.
    void Set(const char* name, RValue value, int32_t index = kWholeValueIndex)
    {
        Variable_SetValue(m_data, Variable_FindOrAdd(name), index, &value);
        RValue_Free(&value);
    }
    CNineSliceData* m_data = nullptr;
};

TEST_F(NineSliceTest, BordersAndEnabled)
{
    EXPECT_STREQ(m_data->m_className, "NineSlice");
    EXPECT_STREQ(m_data->m_prototype->m_className, "NineSlicePrototype");
    EXPECT_EQ(m_data->m_objectKind, OBJECT_KIND_NINESLICE);
    const char* borders[] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; i++) {
        // Cleared on each pass, so that every border has to set the flag by its own write.
        m_data->m_dirty = false;
        // Borders drop the fraction: 3.7, 4.7, 5.7 and 6.7 are stored as 3, 4, 5 and 6.
        Set(borders[i], N(3.7 + i));
        EXPECT_TRUE(m_data->m_dirty) << borders[i];
        EXPECT_EQ(GetReal(borders[i]), double(3 + i)) << borders[i];
    }
    EXPECT_EQ(m_data->m_left, 3);
    EXPECT_EQ(m_data->m_bottom, 6);
    m_data->m_dirty = false;
    // The text "true" is converted to a boolean, which reads back as the real 1. Unlike a border,
    // this write must leave the dirty flag alone.
    Set("enabled", Text("true"));
    EXPECT_TRUE(m_data->m_enabled);
    EXPECT_EQ(GetReal("enabled"), 1.0);
    EXPECT_FALSE(m_data->m_dirty);
    // No own variable was made: the struct has none of these names as plain values.
    EXPECT_EQ(m_data->FindMapSlot(Variable_FindOrAdd("left")), nullptr);
}

TEST_F(NineSliceTest, GameCodeReadsAndWritesTheProperties)
{
    CCaptureConsole output(g_OutputConsole);
    TestGame_RunScript("probe", nullptr);
    // 7.9 comes back as 7, and enabled is still 0 because the script never sets it.
    EXPECT_EQ(output.m_lines, (std::vector<std::string>{"7\n", "0\n"}));
    ASSERT_NE(Sprite_Get(kSprQuad)->m_nineSlice, nullptr);
    EXPECT_EQ(Sprite_Get(kSprQuad)->m_nineSlice->m_left, 7);
    RValue modes = RValue_MakeUndefined();
    Variable_GetGlobal(Variable_FindOrAdd("modes"), kWholeValueIndex, &modes, false, false);
    // Stops the test here if the global holds no array, since the next line follows the array
    // pointer.
    ASSERT_EQ(RValue_Kind(modes), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(modes.arr->m_length, 5);
    RValue_Free(&modes);
}

TEST_F(NineSliceTest, TileModes)
{
    struct SCase
    {
        std::vector<double> modes;
        std::vector<int32_t> stored;
        std::string error;
        int warnings;
    };
    // In the first case 7 is stored as 0 with one warning. In the second -1 becomes 0, while the
    // sixth element, 9, is ignored without a second warning. In the third the short array raises
    // the error before anything is stored.
    const SCase cases[] = {
        {{0, 1, 7, 2, 3}, {0, 1, 0, 2, 3}, "", 1},
        {{4, -1, 2, 3, 1, 9}, {4, 0, 2, 3, 1}, "", 1}, // negative modes are out of range too
        {{1, 1}, {0, 0, 0, 0, 0}, "Array passed to tilemode property is too small - should have 5 elements", 0},
    };
    for (const SCase& c : cases) {
        // Each case starts from zeros. Without this the refused array of the third case would
        // leave 4, 0, 2, 3, 1 behind from the second.
        std::fill(std::begin(m_data->m_tileMode), std::end(m_data->m_tileMode), 0);
        CCaptureConsole console(g_DebugConsole);
        EXPECT_EQ(::ErrorOf([&] { Set("tilemode", Array(c.modes)); }), c.error);
        EXPECT_EQ(std::vector<int32_t>(std::begin(m_data->m_tileMode), std::end(m_data->m_tileMode)), c.stored);
        EXPECT_EQ(int(console.m_lines.size()), c.warnings);
    }
    CCaptureConsole console(g_DebugConsole);
    Set("tilemode", N(3)); // not an array: nothing
    EXPECT_EQ(m_data->m_tileMode[0], 0);
    m_data->m_dirty = false;
    Set("tilemode", N(9), 2); // by index: stored unchecked
    EXPECT_EQ(m_data->m_tileMode[2], 9);
    EXPECT_TRUE(m_data->m_dirty);
    EXPECT_EQ(GetReal("tilemode", 2), 9.0);
    RValue whole = Get("tilemode");
    ASSERT_EQ(RValue_Kind(whole), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(whole.arr->m_length, 5);
    EXPECT_EQ(whole.arr->Element(2)->real, 9.0);
    RValue_Free(&whole);
}

TEST_F(NineSliceTest, IndexErrors)
{
    EXPECT_EQ(::ErrorOf([&] { GetReal("left", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(::ErrorOf([&] { Set("enabled", N(1), 1); }), "trying to index a property which is not an array");
    EXPECT_EQ(::ErrorOf([&] { GetReal("tilemode", 5); }), "trying to access index 5 from an array with 5 elements");
    // Since -1 is refused as an index, kWholeValueIndex has to be a different number.
    EXPECT_EQ(::ErrorOf([&] { Set("tilemode", N(1), -1); }),
              "trying to access index -1 from an array with 5 elements");
}

} // namespace
