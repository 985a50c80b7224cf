// The fx_* and layer_*_fx built-ins as game code calls them: what they answer, their
// argument checks and errors, parameters read and written, and their absence from games of
// major version 1.
#include "gfx/effect_builtins.h"

#include "../runtime/running_game.h"
#include "../vm/raised_message.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Calls the effect built-ins by name through TestGame_CallBuiltin against a running one-room game.
// SetUp defines three effect types, creates a "tint" instance in m_fx and puts it on the layer
// "Instances". The static helpers consume the result of a call: Do drops it, Real and Shown turn
// it into a number or text before freeing it, and Error gives the message the call raised. The
// registration test stands outside the fixture because it loads games of its own with different
// major versions.
class EffectBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestGame game;
        game.Shader({.name = "tint_shader", .vertex = "void main() {}", .fragment = "void main() {}"});
        // One parameter is a list of four and the other a single number, so the tests meet both
        // forms a value can take: an array for g_Tint, a plain 0.5 for g_Amount.
        game.EffectDefinition(
            "tint",
            R"({"name":"tint","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4,"defaults":[1,0,0,1]},{"name":"g_Amount","type":"float","elements":1,"default":0.5}]})");
        // These two definitions exist to fail in fx_create: "plain" has a type that is neither
        // filter nor effect, and "lonely" is an effect for which the game holds no constructor.
        game.EffectDefinition("plain", R"({"name":"plain","type":"other"})");
        game.EffectDefinition("lonely", R"({"name":"lonely","type":"effect"})");
        game.Room("r0");
        m_game = std::make_unique<CRunningGame>(game);
        m_fx = Call("fx_create", {S("tint")});
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // instance that was never made.
        ASSERT_TRUE(EffectInstance_IsValid(&m_fx));
        Do("layer_set_fx", {S("Instances"), m_fx}); // keeps the instance alive
    }
    void TearDown() override
    {
        // The game ends first: until then its layer still holds an effect instance, which should
        // not outlive the manager's shutdown while in use.
        m_game.reset();
        EffectsManager_Shutdown();
    }

    static RValue N(double d) { return RValue_MakeReal(d); }
    static RValue S(const char* text) { return TestGame_String(text); }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        return TestGame_CallBuiltin(name, nullptr, std::move(args));
    }
    static void Do(const char* name, std::vector<RValue> args)
    {
        RValue v = Call(name, std::move(args));
        RValue_Free(&v);
    }
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue v = Call(name, std::move(args));
        const uint32_t kind = RValue_Kind(v);
        // Any other kind of result gives -1000, so a string or undefined value cannot pass for the
        // -1 that the built-ins answer when they find nothing.
        const double d = kind == VALUE_REAL || kind == VALUE_INT32 ? RValue_ToReal(&v) : -1000;
        RValue_Free(&v);
        return d;
    }
    static std::string Error(const char* name, std::vector<RValue> args)
    {
        // An empty string means that nothing was raised; the missing layer case depends on that.
        return ErrorOf([&] { Do(name, std::move(args)); });
    }
    // An array of numbers or strings as text: "[1,0,0,1]", "[g_Tint]".
    static std::string Shown(RValue v)
    {
        std::string text;
        if (RValue_Kind(v) == VALUE_ARRAY) {
            text = "[";
            for (int32_t i = 0; i < v.arr->m_length; ++i) {
                const RValue* e = v.arr->Element(i);
                // Elements are cut to whole numbers, so 0.5 inside an array would show as 0.
                // Fractions are therefore compared through Real.
                text += (i > 0 ? "," : "") + (RValue_Kind(*e) == VALUE_STRING ? std::string(e->str->Text())
                                                                             : std::to_string(int(RValue_ToReal(e))));
            }
            text += "]";
        } else if (RValue_Kind(v) == VALUE_STRING) {
            text = v.str->Text();
        } else {
            text = std::to_string(RValue_ToReal(&v));
        }
        // The value was taken over from the caller, and the text is already a copy, so it can be
        // freed here. A caller must not use the value it passed in again.
        RValue_Free(&v);
        return text;
    }

    std::unique_ptr<CRunningGame> m_game;
    // The layer's hold keeps this instance alive, so a test should be done with it before it
    // clears the layer.
    RValue m_fx = RValue_MakeUndefined();
};

TEST_F(EffectBuiltinsTest, AnswersAboutAnInstance)
{
    EXPECT_EQ(Shown(Call("fx_get_name", {m_fx})), "tint");
    EXPECT_EQ(Shown(Call("fx_get_parameter_names", {m_fx})), "[g_Tint,g_Amount]");
    EXPECT_EQ(Shown(Call("fx_get_parameter", {m_fx, S("g_Tint")})), "[1,0,0,1]");
    EXPECT_EQ(Real("fx_get_parameter", {m_fx, S("g_Amount")}), 0.5);
    // An unknown parameter name is no error; it answers -1.
    EXPECT_EQ(Real("fx_get_parameter", {m_fx, S("nope")}), -1.0);
    EXPECT_EQ(Real("fx_get_single_layer", {m_fx}), 0.0);
    Do("fx_set_single_layer", {m_fx, N(1)});
    EXPECT_EQ(Real("fx_get_single_layer", {m_fx}), 1.0);
    // A layer that does not exist counts as enabled, the same answer as for a layer whose effect
    // is on.
    EXPECT_EQ(Real("layer_fx_is_enabled", {S("nope")}), 1.0);
    EXPECT_EQ(Real("layer_fx_is_enabled", {S("Instances")}), 1.0);
    EXPECT_TRUE(EffectInstance_IsValid(&m_fx));
    RValue onLayer = Call("layer_get_fx", {S("Instances")});
    // The layer hands back the very object it was given, not a copy, so changes made through
    // either value reach the same effect.
    EXPECT_EQ(onLayer.obj, m_fx.obj);
    EXPECT_EQ(Real("layer_get_fx", {S("nope")}), -1.0);
    // A type of neither kind, and an effect without its constructor, make nothing.
    EXPECT_EQ(Real("fx_create", {S("plain")}), -1.0);
    EXPECT_EQ(Real("fx_create", {S("lonely")}), -1.0);
    EXPECT_EQ(Real("fx_create", {S("unknown")}), -1.0) << "a filter without its shader";
}

TEST_F(EffectBuiltinsTest, ParametersAreWrittenAsGiven)
{
    // The four numbers after the name are gathered into one array, which is then read back as
    // [0,1,0,1].
    Do("fx_set_parameter", {m_fx, S("g_Tint"), N(0), N(1), N(0), N(1)});
    EXPECT_EQ(Shown(Call("fx_get_parameter", {m_fx, S("g_Tint")})), "[0,1,0,1]");
    Do("fx_set_parameter", {m_fx, S("g_Amount"), S("lots")}); // one value: stored unchanged
    EXPECT_EQ(Shown(Call("fx_get_parameter", {m_fx, S("g_Amount")})), "lots");
    // Writing to an unknown name neither raises an error nor adds a parameter, so the read below
    // still answers -1.
    Do("fx_set_parameter", {m_fx, S("nope"), N(3)});
    EXPECT_EQ(Real("fx_get_parameter", {m_fx, S("nope")}), -1.0);

    // Taken after the writes above, so the struct carries the changed values and not the defaults.
    RValue all = Call("fx_get_parameters", {m_fx});
    ASSERT_EQ(RValue_Kind(all), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(all.obj->m_className, "EffectParameterObject");
    EXPECT_STREQ(all.obj->m_prototype->m_className, "[[EffectParameterObject]]");
    // A new instance starts with [1,0,0,1] and 0.5. Reading [0,1,0,1] and "lots" from it later
    // proves that the values came through the struct.
    RValue fresh = Call("fx_create", {S("tint")});
    Do("fx_set_parameters", {fresh, all});
    EXPECT_EQ(Shown(Call("fx_get_parameter", {fresh, S("g_Tint")})), "[0,1,0,1]");
    EXPECT_EQ(Shown(Call("fx_get_parameter", {fresh, S("g_Amount")})), "lots");

    Do("layer_clear_fx", {S("Instances")});
    EXPECT_EQ(Real("layer_get_fx", {S("Instances")}), -1.0);
}

TEST_F(EffectBuiltinsTest, CountsAndArgumentsAreChecked)
{
    struct SCase
    {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    const RValue fx = m_fx;
    // With two bad arguments the first one is reported, as {5, 5} shows for fx_set_parameters.
    // Passing an FX object as the second argument is refused as well, so being an object is not
    // enough to count as a parameter struct.
    SCase cases[] = {
        {"fx_set_parameter", {fx, S("g_Tint")}, "fx_set_parameter() - wrong number of arguments"},
        {"fx_create", {}, "fx_create() - wrong number of arguments"},
        {"layer_get_fx", {N(1), N(2)}, "layer_get_fx() - wrong number of arguments"},
        {"fx_get_name", {N(5)}, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter_names", {S("tint")}, "fx_get_parameter_names() - parameter should be an FX object"},
        {"fx_get_parameter", {N(5), S("g_Tint")}, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_get_parameters", {N(5)}, "fx_get_parameters() - parameter should be an FX object"},
        {"fx_set_parameter", {N(5), S("g_Tint"), N(1)}, "fx_set_parameter() - first parameter should be an FX object"},
        {"fx_set_parameters", {N(5), N(5)}, "fx_set_parameters() - first parameter should be an FX object"},
        {"fx_set_parameters", {fx, N(5)}, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"fx_set_parameters", {fx, fx}, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"fx_get_single_layer", {N(5)}, "fx_get_single_layer() - parameter should be an FX object"},
        {"fx_set_single_layer", {N(5), N(1)}, "fx_set_single_layer() - first parameter should be an FX object"},
        {"layer_set_fx", {S("Instances"), N(3)}, "layer_set_fx() - second parameter should be an FX object"},
    };
    // The loop variable is not const because the arguments are moved out of each case, which can
    // therefore run only once.
    for (SCase& c : cases)
        EXPECT_EQ(Error(c.name, std::move(c.args)), c.error) << c.name;
    EXPECT_EQ(Error("layer_set_fx", {S("nope"), fx}), "") << "a missing layer changes nothing";
}

TEST(EffectBuiltinsRegistration, GamesOfMajorVersionOneHaveNone)
{
    // Version 2 runs as the counterpart: it shows that the names are spelled right, so a miss
    // under version 1 comes from the version alone.
    for (const int32_t major : {1, 2}) {
        TestGame game;
        game.Header().major = major;
        ASSERT_TRUE(TestGame_Load(game.Build()));
        for (const char* name :
             {"fx_create", "fx_get_name", "fx_get_parameter_names", "fx_get_parameter", "fx_get_parameters",
              "fx_set_parameter", "fx_set_parameters", "fx_get_single_layer", "fx_set_single_layer",
              "layer_set_fx", "layer_get_fx", "layer_clear_fx", "layer_enable_fx", "layer_fx_is_enabled"}) {
            int32_t id = -1;
            EXPECT_EQ(Function_Find(name, &id), major == 2) << name << " at major version " << major;
        }
        // The game is freed inside the loop because the next pass loads another one.
        TestGame_Free();
    }
}

} // namespace
