// skeleton_seeds.cpp: writes the starting corpus of skeleton_fuzz: skeleton texts from the
// test-game writer, each the atlas text, a NUL byte and the JSON text.
#include "gamewriter/skeleton_writer.h"

#include <fstream>
#include <string>

namespace {

// Lays a seed out the way skeleton_fuzz reads it: the harness splits its input at the first NUL,
// so the atlas text must hold no NUL itself, and the JSON needs no length because it runs to the
// end of the file.
void WriteSeed(const std::string& folder, const std::string& name, const std::string& atlas,
               const std::string& json)
{
    // Binary mode keeps line ends from being translated on Windows. The folder must already exist,
    // since ofstream creates the file but no directories.
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << atlas;
    // put writes the separator as one byte; streaming it as a C string would write nothing,
    // because the string would end at the NUL.
    out.put('\0');
    out << json;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/skeleton";
    const std::string atlas = SkeletonWriter_Atlas(
        {{"hero.png", {{"red", 0, 0, 8, 8}, {"blue", 8, 0, 8, 8}}}, {"two.png", {{"w", 0, 0, 4, 4}}}});
    // Four x, y pairs: a square from (-4, -4) to (4, 4), used by both the bounding box and the
    // clipping attachment.
    const std::vector<float> box = {-4, -4, 4, -4, 4, 4, -4, 4};
    // The parts refer to each other by name: a slot to its bone, a skin attachment to its slot, a
    // timeline to a bone or slot and an event key to an event. Rename one and its references must
    // follow. The mesh has four corners, and triangles 0, 1, 2 and 1, 3, 2 share the edge 1-2 to
    // fill the 4 x 4 square.
    SSkeletonDescription hero = {
        .bones = {{.name = "root"}, {.name = "arm", .parent = "root", .x = 8, .rotation = 30, .scaleY = 2}},
        .slots = {{.name = "body", .bone = "root", .attachment = "red"},
                  {.name = "hand",
                   .bone = "arm",
                   .colour = {1, 0.5f, 0.25f, 1},
                   .darkColour = {0.1f, 0.2f, 0.3f},
                   .attachment = "blue",
                   .blendMode = "additive"},
                  {.name = "box", .bone = "root", .attachment = "box"},
                  {.name = "mesh", .bone = "arm", .attachment = "m"},
                  {.name = "clip", .bone = "root", .attachment = "c"}},
        .skins = {{.name = "default",
                   .attachments =
                       {{.slot = "body", .name = "red"},
                        {.slot = "hand", .name = "blue", .rotation = 45},
                        {.slot = "box", .name = "box", .type = "boundingbox", .vertices = box},
                        {.slot = "mesh",
                         .name = "m",
                         .type = "mesh",
                         .path = "w",
                         .vertices = {0, 0, 4, 0, 0, 4, 4, 4},
                         .uvs = {0, 0, 1, 0, 0, 1, 1, 1},
                         .triangles = {0, 1, 2, 1, 3, 2}},
                        {.slot = "clip", .name = "c", .type = "clipping", .vertices = box, .end = "mesh"}}},
                  {.name = "alt", .attachments = {{.slot = "body", .name = "red", .path = "blue"}}}},
        .events = {{.name = "step", .integer = 3, .floatValue = 0.5f, .string = "s"}, {.name = "hop"}},
        .animations =
            {{.name = "walk",
              .duration = 1.0f,
              .timelines =
                  {{.type = "rotate", .target = "arm", .keys = {{0, {0}}, {1, {90}}}},
                   {.type = "translate", .target = "root", .keys = {{0, {0, 0}}, {0.5f, {3, 4}}}},
                   {.type = "scale", .target = "arm", .keys = {{0.25f, {1, 2}}}},
                   {.type = "colour", .target = "hand", .keys = {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 0}}}},
                   {.type = "attachment", .target = "body", .keys = {{0, {}, "red"}, {0.5f, {}, ""}}},
                   {.type = "event", .keys = {{0, {}, "step"}, {0.5f, {}, "hop"}}}}},
             {.name = "idle", .duration = 0.5f}},
    };
    WriteSeed(folder, "hero", atlas, SkeletonWriter_Json(hero));
    // A JSON object without keys, so the reader meets a text with every section missing.
    WriteSeed(folder, "empty", "", "{}");
    return 0;
}
