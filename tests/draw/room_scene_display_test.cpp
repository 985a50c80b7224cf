// One whole layered room through the built player, read back from the images it saves of
// its own finished frame: a coloured background layer, a tilemap with a mirrored and a
// turned tile, a sprite element, an instance's rectangle and a GUI rectangle, shown
// through two views side by side, kept in aspect inside a window of another shape.
#include "../runtime/player_process.h"
#include "gamewriter/image_writer.h"

#include <png.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMirror = 0x10000000, kRotate = 0x40000000;
constexpr int kScale = 5, kBar = 80; // a 128 x 64 surface in a 640 x 480 window

// A draw-type event.
SEventCode DrawEvent(int32_t number, std::string code)
{
    return SEventCode(EEvent::Draw, number, std::move(code));
}

std::string PrintPixel(int x, int y)
{
    return "push.s \"?pixel\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n" +
           Call("draw_getpixel", {x, y}, true) + "call.i show_debug_message 1\npopz.v\n";
}

struct SImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    // 0xRRGGBB of a pixel.
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

SImage ReadPNG(const std::string& path)
{
    SImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) return image;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgba = std::move(pixels);
    return image;
}

class RoomSceneRun : public PlayerRunTest
{
  protected:
    // A file the game wrote into its save area.
    SImage Saved(const std::string& name) const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir / "data"))
            if (entry.path().filename() == name) return ReadPNG(entry.path().string());
        return {};
    }
};

// The 128 x 64 room, on an application surface the game sizes to match: view 0 shows its right half (an
// instance's white rectangle) in the left port, view 1 its left half (the tiles and the magenta sprite) in
// the right port. The GUI rectangle, in the surface's 128 x 64 GUI space, half covers the white one.
TEST_F(RoomSceneRun, TheFinishedFrameShowsEveryPartInItsPlace)
{
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
    constexpr uint32_t kGrey = 0x808080, kMagenta = 0xFF00FF, kWhite = 0xFFFFFF, kOrange = 0xFF8000;
    constexpr uint32_t kWindow = 0x204080;

    // A 48 x 16 page: an unused tile cell, the tile in red, green, blue and yellow quarters,
    // then the sprite's magenta frame.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 48; x++) {
            const int cx = x % 16;
            uint32_t c = x < 16    ? 0
                         : x >= 32 ? kMagenta
                         : y < 8   ? (cx < 8 ? kRed : kGreen)
                                   : (cx < 8 ? kBlue : kYellow);
            rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF});
        }
    }
    TestGame game;
    game.Header().windowWidth = 640;
    game.Header().windowHeight = 480;
    game.Header().flags = 0x10; // keep the aspect ratio
    game.Options().windowColour = 0x804020;
    game.Texture({.width = 48, .height = 16, .image = Image_EncodePNG(rgba, 48, 16)});
    game.PageEntry({0, 0, 32, 16, 0, 0, 32, 16, 32, 16, 0});
    game.PageEntry({32, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr_magenta", .width = 16, .height = 16, .frames = {1}});
    game.Background({.name = "ts",
                     .pageEntry = 0,
                     .tileWidth = 16,
                     .tileHeight = 16,
                     .columns = 2,
                     .framesPerTile = 1,
                     .tileCount = 2,
                     .tileIds = {0, 1}});

    const std::string draw = Call("draw_set_colour", {0xFFFFFF}) + Call("draw_rectangle", {72, 8, 87, 23, 0});
    const std::string gui = Call("draw_set_colour", {0x0080FF}) + Call("draw_rectangle", {16, 16, 31, 31, 0});
    const std::string probe =
        std::string("push.s \"scene.png\"\nconv.s.v\ncall.i screen_save 1\npopz.v\n") +
        "push.i 480\nconv.i.v\npush.i 640\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
        "push.s \"window.png\"\nconv.s.v\ncall.i screen_save_part 5\npopz.v\n" +
        PrintPixel(5, 5) + PrintPixel(20 * kScale, 20 * kScale + kBar) +
        PrintPixel(68 * kScale, 4 * kScale + kBar) + PrintPixel(300, 470) + Call("game_end", {0});
    const std::string create =
        "push.i 64\nconv.i.v\npush.i 128\nconv.i.v\npush.v builtin.application_surface\n"
        "call.i surface_resize 3\npopz.v\n";
    game.Object("o_ctl",
                {{EEvent::Create, create}, DrawEvent(0, draw), DrawEvent(64, gui), DrawEvent(75, probe)});

    SRoomOptions room{.width = 128, .height = 64, .viewsEnabled = true};
    room.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Art",
                    .depth = 40,
                    .type = ELayerType::Assets,
                    .sprites = {{.name = "s", .index = 0, .x = 8, .y = 32}}},
                   {.name = "Tiles",
                    .depth = 50,
                    .type = ELayerType::Tilemap,
                    .tileset = 0,
                    .mapWidth = 2,
                    .mapHeight = 1,
                    .cells = {1 | kMirror, 1 | kRotate}},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .colour = 0xFF808080}};
    room.views = {
        {.viewX = 64, .viewWidth = 64, .viewHeight = 64, .portWidth = 64, .portHeight = 64},
        {.viewX = 0, .viewWidth = 64, .viewHeight = 64, .portX = 64, .portWidth = 64, .portHeight = 64}};
    game.Room("r0", {{"o_ctl", 0, 0}}, room);
    const SRun run = Run("-game " + game.Write(Path("scene.win")), "timeout 60 ");

    // The pixels the game read itself, as 0xBBGGRR: a bar, the GUI over the instance's
    // rectangle, the mirrored tile's top-left quarter (green), the bottom bar.
    std::vector<std::string> shown;
    std::istringstream in(run.output);
    for (std::string line, value; std::getline(in, line);)
        if (line == "?pixel" && std::getline(in, value)) shown.push_back(value);
    EXPECT_EQ(shown, (std::vector<std::string>{"8405024", "33023", "65280", "8405024"})) << run.output;

    // The surface scaled by 5: surface pixel (x, y) is read at the middle of its square.
    const SImage scene = Saved("scene.png");
    ASSERT_EQ(scene.width, 640) << run.output;
    ASSERT_EQ(scene.height, 320);
    const auto at = [&](int x, int y) { return scene.At(x * kScale + 2, y * kScale + 2); };
    struct SCase
    {
        const char* what;
        int x, y;
        uint32_t colour;
    } cases[] = {
        {"left port: the background layer", 40, 40, kGrey},
        {"left port: the instance's rectangle", 10, 10, kWhite},
        {"left port: the GUI over the rectangle", 20, 20, kOrange},
        {"left port: the GUI past the rectangle", 28, 28, kOrange},
        {"left port: no tile from the other half", 4, 4, kGrey},
        {"right port: mirrored tile, top left", 68, 4, kGreen},
        {"right port: mirrored tile, top right", 76, 4, kRed},
        {"right port: mirrored tile, bottom left", 68, 12, kYellow},
        {"right port: mirrored tile, bottom right", 76, 12, kBlue},
        {"right port: turned tile, top left", 84, 4, kBlue},
        {"right port: turned tile, top right", 92, 4, kRed},
        {"right port: turned tile, bottom left", 84, 12, kYellow},
        {"right port: turned tile, bottom right", 92, 12, kGreen},
        {"right port: the sprite element", 80, 40, kMagenta},
        {"right port: the background beside it", 100, 40, kGrey},
        {"right port: no instance rectangle from the other half", 80, 20, kGrey},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.colour) << c.what << std::hex << " got " << at(c.x, c.y);

    // The whole window: bars of the window colour above and below the surface.
    const SImage window = Saved("window.png");
    ASSERT_EQ(window.width, 640);
    ASSERT_EQ(window.height, 480);
    for (int y : {0, kBar - 1, 480 - kBar, 479})
        for (int x : {0, 320, 639})
            EXPECT_EQ(window.At(x, y), kWindow) << x << ", " << y;
    EXPECT_EQ(window.At(2, kBar + 2), kGrey);
    EXPECT_EQ(window.At(637, 480 - kBar - 3), kGrey);
}

} // namespace
