// Layer effects in running games: a filter read back from the window in both of its modes,
// with its parameters, switched off and removed; effects from room data and from layer names;
// the built-in uniforms and a sampler parameter; the temporary surfaces a filter keeps; the
// stacks after a runtime error inside a filtered layer; and struct effects stepped once per
// frame and told of room changes.
#include "gfx/effects_manager.h"

#include "../runtime/running_game.h"
#include "draw/room_draw.h"
#include "game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/effect_info.h"
#include "gfx/effect_instance.h"
#include "gfx/filter_host.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "runtime/main_loop.h"
#include "runtime/run_state.h"
#include "value/property_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 255, kGreen = 65280, kBlue = 16711680, kWhite = 16777215, kBlack = 0;
constexpr int kRoomWidth = 200, kRoomHeight = 150;

const char kVertex[] = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_uv;
varying vec4 v_colour;
uniform mat4 vx_Matrices[5];
void main() {
    v_uv = in_TextureCoord;
    v_colour = in_Colour;
    gl_Position = vx_Matrices[4] * vec4(in_Position, 1.0);
}
)";

const char kTintFragment[] = R"(precision mediump float;
varying vec2 v_uv;
varying vec4 v_colour;
uniform sampler2D vx_BaseTexture;
uniform vec4 g_Tint;
void main() { gl_FragColor = v_colour * texture2D(vx_BaseTexture, v_uv) * g_Tint; }
)";

// Shows the surface size in red and green and the premultiplied flag in blue.
const char kSurfaceFragment[] = R"(precision mediump float;
uniform vec2 vx_pSurfaceDimensions;
uniform float vx_pPreMultiplyAlpha;
void main() { gl_FragColor = vec4(vx_pSurfaceDimensions / 255.0, vx_pPreMultiplyAlpha, 1.0); }
)";

const char kPassFragment[] = R"(precision mediump float;
varying vec2 v_uv;
varying vec4 v_colour;
uniform sampler2D vx_BaseTexture;
void main() { gl_FragColor = v_colour * texture2D(vx_BaseTexture, v_uv); }
)";

const char kPatternFragment[] = R"(precision mediump float;
varying vec2 v_uv;
uniform sampler2D vx_BaseTexture;
uniform sampler2D s_pattern;
uniform vec2 s_patternDimensions;
void main() {
    gl_FragColor = texture2D(vx_BaseTexture, v_uv) * texture2D(s_pattern, vec2(0.5)) * (s_patternDimensions.x / 4.0);
}
)";

const char kTintInfo[] =
    R"({"name":"tint","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4,"arraysize":0,"defaults":[1,0,0,1]}]})";

RValue S(const char* text)
{
    return TestGame_String(text);
}
RValue Call(const char* name, std::vector<RValue> args)
{
    return TestGame_CallBuiltin(name, nullptr, std::move(args));
}
// A number result (real or integer); -1000 for anything else.
double Number(const char* name, std::vector<RValue> args)
{
    RValue v = Call(name, std::move(args));
    const uint32_t kind = RValue_Kind(v);
    const double d = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 ? RValue_ToReal(&v) : -1000;
    RValue_Free(&v);
    return d;
}
std::string String(RValue v)
{
    const std::string text = RValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str->Text() : "<no text>";
    RValue_Free(&v);
    return text;
}
// Game code that names a constructor script as compiled code does when the game starts: a
// global holding a method of the script (stored, as compiled scripts are, as
// "vxl_Script_<name>").
std::string DefineConstructor(const std::string& name, int32_t scriptId)
{
    return "push.i " + std::to_string(scriptId) + "\nconv.i.v\ncall.i @@NewObject@@ 0\ncall.i method 2\npop.v.v global." +
           name + "\n";
}

// Drops a result that is no value to keep.
void Do(const char* name, std::vector<RValue> args)
{
    RValue v = Call(name, std::move(args));
    RValue_Free(&v);
}

// A white rectangle on "Instances" over a blue background layer, 200 x 150, with the tint
// filter's shader and definition; `layers` replaces the two layers.
TestGame FilterGame(std::vector<SRoomLayer> layers = {})
{
    TestGame game;
    game.Header().windowWidth = kRoomWidth;
    game.Header().windowHeight = kRoomHeight;
    game.Shader({.name = "tint_shader", .vertex = kVertex, .fragment = kTintFragment});
    game.EffectDefinition("tint", kTintInfo);
    game.Object("o_rect", {{EEvent::Draw, 0,
                            TestCall("draw_set_colour", {0xFFFFFF}) + TestCall("draw_rectangle", {50, 40, 99, 89, 0})}});
    SRoomOptions room{.width = kRoomWidth, .height = kRoomHeight};
    room.layers = layers.empty() ? std::vector<SRoomLayer>{{.name = "Instances", .depth = 0},
                                                           {.name = "Back",
                                                            .depth = 100,
                                                            .type = ELayerType::Background,
                                                            .colour = 0xFFFF0000}}
                                 : std::move(layers);
    game.Room("r0", {{"o_rect", 0, 0}}, room);
    return game;
}

class EffectsRunTest : public GameTest
{
  protected:
    static uint32_t Pixel(int x, int y) { return uint32_t(Number("draw_getpixel", {N(x), N(y)})); }
    // Inside the rectangle, then on the background.
    static std::vector<uint32_t> Frame()
    {
        Run_Frame();
        return {Pixel(75, 65), Pixel(10, 10)};
    }
    // The layer's effect value (the layer keeps it alive).
    static RValue LayerFx(const char* layer)
    {
        RValue fx = Call("layer_get_fx", {S(layer)});
        RValue_Free(&fx); // borrowed: the layer holds the instance
        return fx;
    }
    static EffectInstance* Instance(const char* layer)
    {
        const RValue fx = LayerFx(layer);
        return EffectInstance_IsValid(&fx) ? static_cast<EffectInstance*>(fx.obj) : nullptr;
    }
};

TEST_F(EffectsRunTest, AFilterTintsEverythingOrItsLayerWithItsParametersUntilSwitchedOff)
{
    Start(FilterGame());
    ASSERT_EQ(Frame(), (std::vector<uint32_t>{kWhite, kBlue}));
    RValue fx = Call("fx_create", {S("tint")});
    ASSERT_TRUE(EffectInstance_IsValid(&fx));
    Do("layer_set_fx", {S("Instances"), fx});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kRed, kBlack})) << "everything drawn so far";
    fx = LayerFx("Instances");
    Do("fx_set_single_layer", {fx, N(1)});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kRed, kBlue})) << "its own layer only";
    Do("fx_set_parameter", {fx, S("g_Tint"), N(0), N(1), N(0), N(1)});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kGreen, kBlue}));

    Do("layer_enable_fx", {S("Instances"), N(0)});
    EXPECT_EQ(Number("layer_fx_is_enabled", {S("Instances")}), 0.0);
    Run_DrawFrame(); // no step yet: the effect is still on
    EXPECT_EQ(Pixel(75, 65), kGreen);
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kWhite, kBlue}));
    Do("layer_enable_fx", {S("Instances"), N(1)});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kGreen, kBlue}));

    Do("layer_clear_fx", {S("Instances")});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kWhite, kBlue}));
    EXPECT_EQ(Number("layer_get_fx", {S("Instances")}), -1.0);
    EXPECT_EQ(Surface_GetStackDepth(), 0);
}

TEST_F(EffectsRunTest, RoomDataGivesLayersTheirEffectsWithStoredParameters)
{
    SRoomLayer instances{.name = "Instances", .depth = 0, .effectType = "tint"};
    instances.effectProperties = {{.kind = 1, .name = "g_Tint", .value = "#FF00FF00"}};
    // Behind everything: its filter works on a target nothing has been drawn into yet.
    SRoomLayer effect{.name = "Fx", .depth = 200, .type = ELayerType::Effect, .effectType = "tint"};
    Start(FilterGame({instances,
                      {.name = "Back", .depth = 100, .type = ELayerType::Background, .colour = 0xFFFF0000},
                      effect}));
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kGreen, kBlue}));
    const RValue fx = LayerFx("Instances");
    EXPECT_EQ(Reals(Call("fx_get_parameter", {fx, S("g_Tint")})), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(Number("fx_get_single_layer", {fx}), 1.0);
    EXPECT_EQ(Number("fx_get_single_layer", {LayerFx("Fx")}), 0.0);
    EXPECT_EQ(Reals(Call("fx_get_parameter", {LayerFx("Fx"), S("g_Tint")})), (std::vector<double>{1, 0, 0, 1}));
}

// Layers named "filter_..." or "effect_..." without settings get the definition of "_" and
// their name: a filter over "<that>_shader", from an "_info" global when there is one, or an
// effect made by the constructor of that name.
TEST_F(EffectsRunTest, LayerNamesGiveDefinitionsOfTheirOwn)
{
    TestGame game = FilterGame({{.name = "filter_red", .depth = -20, .type = ELayerType::Effect},
                                {.name = "filter_plain", .depth = -10, .type = ELayerType::Effect},
                                {.name = "Instances", .depth = 0},
                                {.name = "effect_count", .depth = 70, .type = ELayerType::Effect},
                                {.name = "Back", .depth = 100, .type = ELayerType::Background, .colour = 0xFFFF0000}});
    game.Shader({.name = "_filter_red_shader", .vertex = kVertex, .fragment = kTintFragment});
    game.Shader({.name = "_filter_plain_shader", .vertex = kVertex, .fragment = kPassFragment});
    game.GlobalInit(
        R"(push.s "{\"type\":\"filter\",\"parameters\":[{\"name\":\"g_Tint\",\"type\":\"float\",\"elements\":4,\"defaults\":[0,0,1,1]}]}"
pop.v.s global._filter_red_info
)" + DefineConstructor("_effect_count", 100000));
    game.Constructor("vxl_Script__effect_count", "exit.i\n");
    CCaptureConsole console(g_DebugConsole);
    Start(game);
    EXPECT_NE(console.m_text.find("Info string found for filter/effect \"_filter_red\":\n{\"type\":\"filter\""),
              std::string::npos)
        << console.m_text;
    EXPECT_EQ(String(Call("fx_get_name", {LayerFx("filter_red")})), "_filter_red");
    EXPECT_EQ(Reals(Call("fx_get_parameter", {LayerFx("filter_red"), S("g_Tint")})),
              (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(Instance("filter_plain")->m_info->type, kEffectFilter);
    EXPECT_TRUE(Instance("filter_plain")->m_info->parameters.empty());
    ASSERT_NE(Instance("effect_count"), nullptr);
    EXPECT_EQ(Instance("effect_count")->m_info->type, kEffectScript);
    EXPECT_EQ(Instance("effect_count")->m_host->m_objectKind, OBJECT_KIND_STRUCT);
    // The plain filter passes the picture on, then the blue-only one keeps its blue.
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kBlue, kBlue}));
}

TEST_F(EffectsRunTest, FiltersSeeTheSurfaceSizeAndWhetherColourIsPremultiplied)
{
    TestGame game = FilterGame();
    game.Shader({.name = "probe_shader", .vertex = kVertex, .fragment = kSurfaceFragment});
    game.EffectDefinition("probe", R"({"name":"probe","type":"filter"})");
    Start(game);
    RValue fx = Call("fx_create", {S("probe")});
    Do("layer_set_fx", {S("Instances"), fx});
    const uint32_t size = 200 | 150 << 8;
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{size, size}));
    Do("fx_set_single_layer", {LayerFx("Instances"), N(1)});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{size | 0xFF0000, size | 0xFF0000}));
}

TEST_F(EffectsRunTest, ASamplerParameterBindsItsSpritesFirstFrame)
{
    std::vector<uint8_t> green;
    for (int i = 0; i < 16; i++)
        green.insert(green.end(), {0, 0xFF, 0, 0xFF});
    TestGame game = FilterGame();
    game.Texture({.width = 4, .height = 4, .image = Image_EncodePNG(green, 4, 4)});
    game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    game.Sprite({.name = "spr_green", .width = 4, .height = 4, .frames = {0}});
    game.Shader({.name = "pattern_shader", .vertex = kVertex, .fragment = kPatternFragment});
    game.EffectDefinition(
        "pattern",
        R"({"name":"pattern","type":"filter","parameters":[{"name":"s_pattern","type":"sampler","elements":1,"default":"spr_green","options":"repeat"}]})");
    Start(game);
    RValue fx = Call("fx_create", {S("pattern")});
    EXPECT_EQ(Number("fx_get_parameter", {fx, S("s_pattern")}), 0.0); // the sprite's index
    Do("layer_set_fx", {S("Instances"), fx});
    // The 4-pixel-wide pattern's size reaches the shader too: green times 1.
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kGreen, kBlack}));
}

TEST_F(EffectsRunTest, AFilterKeepsOneTemporarySurfaceWhileItDrawsAndLetsItGoAfter)
{
    Start(FilterGame());
    Run_Frame(); // the application surface is made
    const int32_t before = int32_t(Number("surface_create", {N(8), N(8)}));
    Do("layer_set_fx", {S("Instances"), Call("fx_create", {S("tint")})});
    const std::vector<TempSurface>& pool = EffectsManager_Get().TempSurfaces();
    for (int i = 0; i < 4; i++)
        Run_Frame();
    ASSERT_EQ(pool.size(), 1u);
    const int32_t temporary = pool[0].surface;
    EXPECT_EQ(temporary, before + 1);
    EXPECT_FALSE(pool[0].inUse);
    EXPECT_EQ(Number("surface_create", {N(8), N(8)}), double(temporary + 1)) << "no surface made meanwhile";

    Do("layer_clear_fx", {S("Instances")});
    Run_Frame();
    Run_Frame();
    EXPECT_TRUE(Surface_Exists(temporary)) << "idle for one frame";
    Run_Frame();
    EXPECT_FALSE(Surface_Exists(temporary));
    EXPECT_TRUE(pool.empty());
}

// A runtime error inside a filtered layer leaves the stacks as they were before the layer,
// its surface released, in either mode and wherever the error comes from (a draw event's
// own errors never leave it: they end the game there).
TEST_F(EffectsRunTest, ARuntimeErrorInsideAFilteredLayerTakesTheFiltersStateDown)
{
    TestGame game = FilterGame();
    game.Script("scr_fail", "push.v global.fail\npush.i 1\nset.i.v eq\nbf skip\npush.v global.never_set\npopz.v\nskip:\n");
    game.GlobalInit("push.i 0\npop.v.i global.fail\n");
    Start(game);
    Do("layer_script_end", {S("Instances"), N(100000)});
    Do("layer_set_fx", {S("Instances"), Call("fx_create", {S("tint")})});
    Run_Frame();
    const std::vector<TempSurface>& pool = EffectsManager_Get().TempSurfaces();
    const int32_t app = Surface_GetApplicationSurface();
    const int stateDepth = g_RenderStateManager.Depth();
    const SViewBounds rect{0, 0, float(kRoomWidth), float(kRoomHeight)};
    auto drawRaises = [&](const char* what) {
        ASSERT_TRUE(Surface_PushTarget(0, app));
        EXPECT_THROW(Room_DrawLayers(rect), KVVXLException) << what;
        EXPECT_EQ(Surface_GetStackDepth(), 1) << what;
        EXPECT_EQ(Surface_GetTarget(), app) << what;
        EXPECT_EQ(g_RenderStateManager.Depth(), stateDepth) << what;
        EXPECT_EQ(Shader_GetApplied(), nullptr) << what;
        for (const TempSurface& t : pool)
            EXPECT_FALSE(t.inUse) << what;
        EXPECT_EQ(static_cast<FilterHost*>(Instance("Instances")->m_host)->LayerSurface(), -1) << what;
        Surface_PopTarget();
    };
    // Too many values for the vec4 uniform: raised inside layer_end.
    Do("fx_set_parameter", {LayerFx("Instances"), S("g_Tint"), N(1), N(0), N(0), N(1), N(1)});
    drawRaises("full screen, layer_end");
    Do("fx_set_single_layer", {LayerFx("Instances"), N(1)});
    drawRaises("single layer, layer_end");
    Do("fx_set_parameter", {LayerFx("Instances"), S("g_Tint"), N(1), N(0), N(0), N(1)});
    Do("variable_global_set", {S("fail"), N(1)});
    drawRaises("single layer, the layer's end script");
    Do("variable_global_set", {S("fail"), N(0)});
    EXPECT_EQ(Frame(), (std::vector<uint32_t>{kRed, kBlue})) << "the next frame draws as before";
    // Ended as a finished game is: its room end lets go of the layer-script instance.
    g_RunState = 0;
}

// Struct effects: their "step" runs once per frame however many layers share them, never on
// an invisible layer, and the room hooks once per room change.
class EffectStepTest : public GameTest
{
  protected:
    // A constructor "<name>" whose struct counts its calls of step, room_start and room_end
    // in the members steps, starts and ends, through the game's first three scripts.
    static void Counter(TestGame& game, const std::string& name, int32_t scriptId)
    {
        std::string code = "push.i 0\nconv.i.v\npop.v.v self.steps\npush.i 0\nconv.i.v\npop.v.v self.starts\n"
                           "push.i 0\nconv.i.v\npop.v.v self.ends\n";
        const char* members[] = {"step", "room_start", "room_end"};
        for (int i = 0; i < 3; i++)
            code += "push.i " + std::to_string(100000 + i) + "\nconv.i.v\ncall.i @@This@@ 0\ncall.i method 2\n" +
                    "pop.v.v self." + members[i] + "\n";
        game.Constructor("vxl_Script_" + name, code + "exit.i\n");
        game.GlobalInit(DefineConstructor(name, scriptId));
    }
    static TestGame CounterGame()
    {
        TestGame game;
        for (const char* count : {"steps", "starts", "ends"})
            game.Script(std::string("scr_") + count, std::string("push.v self.") + count +
                                                         "\npush.i 1\nadd.i.v\npop.v.v self." + count + "\n");
        Counter(game, "counter", 100003);
        game.EffectDefinition("counter", R"({"name":"counter","type":"effect"})");
        return game;
    }
    static double Count(EffectInstance* fx, const char* member)
    {
        RValue value = RValue_MakeUnset();
        JS_GetProperty(fx->m_host, &value, member);
        return RValue_Kind(value) == VALUE_UNSET ? -1 : RValue_ToReal(&value);
    }
    static EffectInstance* LayerInstance(const char* layer)
    {
        CLayer* l = Layer_FindByName(g_Run.currentRoom, layer);
        return l != nullptr && EffectInstance_IsValid(&l->m_effect) ? static_cast<EffectInstance*>(l->m_effect.obj)
                                                                    : nullptr;
    }
    static void Frames(int count)
    {
        for (int i = 0; i < count; i++) {
            Run_Frame();
            Run_DoRoomChange();
        }
    }
};

TEST_F(EffectStepTest, AnEffectSteppedOncePerFrameWhateverLayersShareItAndNeverWhenHidden)
{
    TestGame game = CounterGame();
    SRoomOptions room;
    room.layers = {{.name = "A", .depth = 0}, {.name = "B", .depth = 10}, {.name = "C", .depth = 20, .visible = false}};
    game.Room("r0", {}, room);
    Start(game);
    RValue shared = Call("fx_create", {S("counter")});
    RValue hidden = Call("fx_create", {S("counter")});
    ASSERT_TRUE(EffectInstance_IsValid(&shared));
    Do("layer_set_fx", {S("A"), shared});
    Do("layer_set_fx", {S("B"), shared});
    Do("layer_set_fx", {S("C"), hidden});
    Frames(10);
    EXPECT_EQ(Count(LayerInstance("A"), "steps"), 10.0);
    EXPECT_EQ(LayerInstance("B"), LayerInstance("A"));
    EXPECT_EQ(Count(LayerInstance("C"), "steps"), 0.0);
    // Switched off, it is not stepped from the next step on.
    Do("layer_enable_fx", {S("A"), N(0)});
    Do("layer_enable_fx", {S("B"), N(0)});
    Frames(3);
    EXPECT_EQ(Count(LayerInstance("A"), "steps"), 10.0);
}

TEST_F(EffectStepTest, RoomHooksRunOncePerRoomChange)
{
    TestGame game = CounterGame();
    Counter(game, "_effect_count", 100004);
    SRoomOptions room;
    room.layers = {{.name = "Instances", .depth = 0}, {.name = "effect_count", .depth = 10, .type = ELayerType::Effect}};
    game.Room("r0", {}, room);
    game.Room("r1", {}, room);
    Start(game);
    EffectInstance* first = LayerInstance("effect_count");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Count(first, "starts"), 1.0);
    EXPECT_EQ(Count(first, "ends"), 0.0);
    Do("room_goto_next", {});
    Frames(2);
    EffectInstance* second = LayerInstance("effect_count");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "each room's layer has its own";
    EXPECT_EQ(Count(first, "ends"), 1.0);
    EXPECT_EQ(Count(first, "starts"), 1.0);
    EXPECT_EQ(Count(second, "starts"), 1.0);
    EXPECT_EQ(Count(second, "ends"), 0.0);
}

} // namespace
