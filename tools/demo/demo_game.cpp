// demo_game.cpp: the demo game, written with the test-game writer. Its images and its
// sound are made here in code, so the demo needs no side files.
#include "demo/demo_game.h"

#include "gamewriter/audio_writer.h"
#include "gamewriter/image_writer.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 16; // both sprites are 16 x 16
constexpr int kRoomWidth = 640, kRoomHeight = 480;

// A 32 x 16 page: a yellow ball on the left, a cyan square with a white rim on the right.
std::vector<uint8_t> Page()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < 2 * kSize; x++) {
            uint32_t abgr = 0;
            if (x < kSize) {
                const double dx = x - 7.5, dy = y - 7.5;
                if (dx * dx + dy * dy <= 7.5 * 7.5) abgr = 0xFF20D0FFu;
            } else {
                const int px = x - kSize;
                const bool rim = px == 0 || y == 0 || px == kSize - 1 || y == kSize - 1;
                abgr = rim ? 0xFFFFFFFFu : 0xFFE0C000u;
            }
            for (int i = 0; i < 4; i++)
                rgba.push_back(uint8_t(abgr >> (8 * i)));
        }
    }
    return Image_EncodePNG(rgba, 2 * kSize, kSize);
}

// A tenth of a second of a fading square wave at 880 Hz.
std::vector<uint8_t> Beep()
{
    constexpr int kRate = 22050, kFrames = kRate / 10, kPeriod = kRate / 880;
    std::vector<int16_t> samples;
    for (int i = 0; i < kFrames; i++) {
        const double level = 12000.0 * (1.0 - double(i) / kFrames);
        samples.push_back(int16_t((i % kPeriod) < kPeriod / 2 ? level : -level));
    }
    return Wave_Pcm16(1, kRate, samples);
}

SSprite Sprite(std::string name, int32_t pageEntry)
{
    SSprite sprite{.name = std::move(name),
                   .width = kSize,
                   .height = kSize,
                   .bboxRight = kSize - 1,
                   .bboxBottom = kSize - 1,
                   .frames = {pageEntry}};
    sprite.bboxMode = 1;
    sprite.collisionKind = 0; // the box
    return sprite;
}

// if (<variable> <compare> <limit>) <speed> = [-]abs(<speed>): turns a ball back into the
// room without flipping it twice while it is still past the edge.
std::string Bounce(const std::string& axis, const char* compare, int limit, const std::string& speed,
                   bool negative, const std::string& label)
{
    return "push.v self." + axis + "\npush.i " + std::to_string(limit) + "\nset.i.v " + compare + "\nbf " +
           label + "\npush.v self." + speed + "\ncall.i abs 1\n" + (negative ? "neg.v.v\n" : "") +
           "pop.v.v self." + speed + "\n" + label + ":\n";
}

// if (<check>) <axis> += <step>; `check` leaves a value on the stack.
std::string Steer(const std::string& check, const std::string& axis, int step, const std::string& label)
{
    return check + "conv.v.b\nbf " + label + "\npush.v self." + axis + "\npush.i " + std::to_string(step) +
           "\nadd.i.v\npop.v.v self." + axis + "\n" + label + ":\n";
}

std::string KeyDown(int key)
{
    return "push.i " + std::to_string(key) + "\nconv.i.v\ncall.i keyboard_check 1\n";
}

// Gamepad 0; a pad that is not connected answers false and 0.
std::string PadDown(int button)
{
    return "push.i " + std::to_string(button) +
           "\nconv.i.v\npush.i 0\nconv.i.v\ncall.i gamepad_button_check 2\n";
}

// <axis> += gamepad_axis_value(0, <stick>) * <step>
std::string Stick(int stick, const std::string& axis, int step)
{
    return "push.i " + std::to_string(stick) +
           "\nconv.i.v\npush.i 0\nconv.i.v\ncall.i gamepad_axis_value 2\npush.i " + std::to_string(step) +
           "\nmul.i.v\npush.v self." + axis + "\nadd.v.v\npop.v.v self." + axis + "\n";
}

// <axis> = clamp(<axis>, 0, <high>)
std::string Keep(const std::string& axis, int high)
{
    return "push.i " + std::to_string(high) + "\nconv.i.v\npush.i 0\nconv.i.v\npush.v self." + axis +
           "\ncall.i clamp 3\npop.v.v self." + axis + "\n";
}

std::string Text(int x, int y, const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\npush.i " + std::to_string(y) + "\nconv.i.v\npush.i " +
           std::to_string(x) + "\nconv.i.v\ncall.i draw_text 3\npopz.v\n";
}

constexpr int kVkEscape = 27, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
constexpr int kPadUp = 32781, kPadDown = 32782, kPadLeft = 32783, kPadRight = 32784;
constexpr int kStickHorizontal = 32785, kStickVertical = 32786;

// speed = 3; direction = random(360)
constexpr const char* kBallCreate = R"(
    push.d 3
    pop.v.d self.speed
    push.i 360
    conv.i.v
    call.i random 1
    pop.v.v self.direction
)";

// A ball that meets the player or another ball while headed at it turns away from it and
// beeps; meeting the player also scores. Once headed away, the overlap of the next steps
// changes nothing.
std::string Meet(bool scores)
{
    std::string code = R"(
    push.v other.y
    push.v other.x
    push.v self.y
    push.v self.x
    call.i point_direction 4
    push.v self.direction
    call.i angle_difference 2
    call.i abs 1
    push.i 90
    set.i.v lt
    bf away
    push.v self.y
    push.v self.x
    push.v other.y
    push.v other.x
    call.i point_direction 4
    pop.v.v self.direction
    push.i 0
    conv.i.v
    push.i 1
    conv.i.v
    push.i 0
    conv.i.v
    call.i audio_play_sound 3
    popz.v
)";
    if (scores) code += "push.v global.score\npush.i 1\nadd.i.v\npop.v.v global.score\n";
    return code + "away:\n";
}

constexpr const char* kHudCreate = R"(
    push.s "Lumeno demo: arrows or gamepad move, Escape quits"
    conv.s.v
    call.i show_debug_message 1
    popz.v
)";

std::string HudStep()
{
    return "push.i " + std::to_string(kVkEscape) +
           "\nconv.i.v\ncall.i keyboard_check_pressed 1\nconv.v.b\nbf stay\ncall.i game_end "
           "0\npopz.v\nstay:\n";
}

// draw_text(x, y, "Score: " + string(global.score))
std::string ScoreText(int x, int y)
{
    return "push.s \"Score: \"\nconv.s.v\npush.v global.score\ncall.i string 1\nadd.v.v\npush.i " +
           std::to_string(y) + "\nconv.i.v\npush.i " + std::to_string(x) +
           "\nconv.i.v\ncall.i draw_text 3\npopz.v\n";
}

std::string HudDraw()
{
    return "push.i 16777215\nconv.i.v\ncall.i draw_set_colour 1\npopz.v\n" + Text(16, 16, "Lumeno demo") +
           Text(16, 40, "Arrows or gamepad move, Escape quits") + ScoreText(16, 64);
}

} // namespace

TestGame Demo_Game(const std::vector<SRoomInstance>& extra)
{
    TestGame game;
    game.Header().fileName = "lumeno_demo";
    game.Header().projectName = "lumeno_demo";
    game.Header().displayName = "Lumeno demo";
    game.Header().windowWidth = kRoomWidth;
    game.Header().windowHeight = kRoomHeight;
    game.Options().flags |= kOptionAudio; // without it the player starts no sound at all
    game.Texture({.width = 2 * kSize, .height = kSize, .image = Page()});
    game.PageEntry({0, 0, kSize, kSize, 0, 0, kSize, kSize, kSize, kSize, 0});
    game.PageEntry({kSize, 0, kSize, kSize, 0, 0, kSize, kSize, kSize, kSize, 0});
    game.Sprite(Sprite("spr_ball", 0)).Sprite(Sprite("spr_player", 1));
    game.Sound({.name = "snd_beep", .data = Beep()});
    game.GlobalInit("push.i 0\npop.v.i global.score");

    const int right = kRoomWidth - kSize, bottom = kRoomHeight - kSize;
    const std::string ballStep =
        Bounce("x", "lt", 0, "hspeed", false, "left") + Bounce("x", "gt", right, "hspeed", true, "right") +
        Bounce("y", "lt", 0, "vspeed", false, "top") + Bounce("y", "gt", bottom, "vspeed", true, "bottom");
    const std::string playerStep =
        Steer(KeyDown(kVkLeft), "x", -4, "no_left") + Steer(KeyDown(kVkRight), "x", 4, "no_right") +
        Steer(KeyDown(kVkUp), "y", -4, "no_up") + Steer(KeyDown(kVkDown), "y", 4, "no_down") +
        Steer(PadDown(kPadLeft), "x", -4, "no_pad_left") + Steer(PadDown(kPadRight), "x", 4, "no_pad_right") +
        Steer(PadDown(kPadUp), "y", -4, "no_pad_up") + Steer(PadDown(kPadDown), "y", 4, "no_pad_down") +
        Stick(kStickHorizontal, "x", 4) + Stick(kStickVertical, "y", 4) + Keep("x", right) +
        Keep("y", bottom);
    game.Object("o_ball",
                {{EEvent::Create, kBallCreate},
                 {EEvent::Step, ballStep},
                 SEventCode::Collision("o_player", Meet(true)),
                 SEventCode::Collision("o_ball", Meet(false))},
                {.sprite = 0});
    game.Object("o_player", {{EEvent::Step, playerStep}}, {.sprite = 1});
    game.Object("o_hud", {{EEvent::Create, kHudCreate}, {EEvent::Step, HudStep()}, {EEvent::Draw, HudDraw()}},
                {.depth = -100});

    SRoomOptions room;
    room.width = kRoomWidth;
    room.height = kRoomHeight;
    room.colour = 0x402010;
    room.caption = "Lumeno demo";
    std::vector<SRoomInstance> instances = {{"o_hud", 0, 0},
                                             {"o_ball", 100, 120},
                                             {"o_ball", 500, 90},
                                             {"o_ball", 220, 300},
                                             {"o_ball", 420, 260},
                                             {"o_ball", 320, 412}, // starts on the player
                                             {"o_player", 312, 420}};
    instances.insert(instances.end(), extra.begin(), extra.end());
    game.Room("r_demo", instances, room);
    return game;
}
