// sequence_seeds.cpp: writes the starting corpus of sequence_fuzz with the test-game writer:
// games with animation curves, sequences with a track of every type and a sprite with a
// sequence of its own, and an old room record's sequence list.
// sequence_seeds <folder> (fuzz/seeds/sequence/ in the repository).
#include <cstdio>
#include <string>

#include "gamewriter/game_writer.h"

namespace {

// Curves of each type, a sequence with a track of every type (embedded and owned curves,
// tags and a link, sub-tracks, messages, moments and bindings), a sprite with a sequence of
// its own and an old room record's sequence list; the global code evaluates a curve.
TestGame Sequences()
{
    const SAnimCurve curve{.name = "ac", .channels = {{.name = "x", .type = 0, .points = {{0, 0}, {1, 10}}},
                                                      {.name = "y", .type = 1, .iterations = 4, .points = {{0, 1}, {0.5f, 3}, {1, 2}}},
                                                      {.name = "z", .type = 2, .iterations = 3, .points = {{0, 0, 0, 0, 0.2f, 1}, {1, 1}}}}};
    const SAnimCurve embedded{.channels = {{.name = "e", .points = {{0, 2}, {1, 4}}}}};
    auto keyframes = [](SSequenceKey key) {
        return std::vector<SSequenceKeyframe>{{.frame = 0, .length = 5, .keys = {key}},
                                              {.frame = 10, .length = 5, .stretch = true, .keys = {key}}};
    };
    SSequenceTrack group{.type = "GroupTrack", .name = "group", .tags = {{.kind = 1}, {.kind = 2}}};
    for (const char* type : {"GraphicTrack", "AudioTrack", "BoolTrack", "StringTrack", "SequenceTrack",
                             "SpriteFramesTrack", "InstanceTrack", "TextTrack"})
        group.subTracks.push_back({.type = type, .name = type, .keyframes = keyframes({.value = 1, .text = "t"})});
    const SSequenceTrack real{.type = "RealTrack", .name = "position", .resources = {{.curve = embedded}},
                              .interpolation = 1, .keyframes = keyframes({.real = 2, .curve = 0})};
    const SSequenceTrack colour{.type = "ColourTrack", .name = "image_blend",
                                .keyframes = keyframes({.value = -1, .embeddedCurve = embedded})};
    const SSequenceTrack linked{.type = "RealTrack", .name = "linked", .tags = {{.kind = 0, .linkedTrack = 0}},
                                .keyframes = keyframes({.real = 5})};
    const SSequenceTrack mask{.type = "ClipMaskTrack", .name = "mask",
                              .subTracks = {{.type = "ClipMask_Mask"}, {.type = "ClipMask_Subject"}}};
    const SSequence sequence{.name = "seq", .length = 20,
                             .messages = {{.frame = 19.9999f, .keys = {{.messages = {"hi"}}}}},
                             .tracks = {real, colour, linked, mask, group},
                             .bindings = {{0, "scr_event"}, {-1, "scr_event"}},
                             .moments = {{.frame = 3, .keys = {{.text = "scr_event"}}}}};
    const SSequenceTrack frames{.type = "SpriteFramesTrack", .name = "frames",
                                .keyframes = {{.frame = 0, .length = 2, .keys = {{.value = 0}}},
                                              {.frame = 2, .length = 2, .keys = {{.value = 1}}}}};
    return TestGame()
        .Script("scr_event", "exit.i")
        .Sprite({.name = "spr", .layoutVersion = 2, .sequence = SSequence{.xorigin = 4, .tracks = {frames}}})
        .AnimCurve(curve)
        .Sequence(sequence)
        .Sequence({.empty = true})
        .Room("r0", {}, {.recordVersion = 3, .sequences = {0, 1, 7}})
        .GlobalInit(" push.d 0.5\n conv.d.v\n push.s \"y\"\n conv.s.v\n push.i 0\n conv.i.v\n"
                    " call.i animcurve_get_channel 2\n call.i animcurve_channel_evaluate 2\n"
                    " call.i show_debug_message 1\n popz.v\n");
}

// Curves alone: linear and bezier channels and an empty slot, which the global code reads.
TestGame CurvesOnly()
{
    return TestGame()
        .AnimCurve({.name = "ac_lin", .channels = {{.name = "x", .points = {{0, 0}, {0.5f, 4}, {1, 1}}}}})
        .AnimCurve({.empty = true})
        .AnimCurve({.name = "ac_bez", .channels = {{.type = 2, .iterations = 2, .points = {{0, 0}, {1, 1}}}}})
        .GlobalInit(" push.i 2\n conv.i.v\n call.i animcurve_get 1\n popz.v\n");
}

void Write(const TestGame& game, const std::string& folder, const char* name)
{
    std::string path = folder + "/" + name;
    game.Write(path);
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/sequence";
    Write(Sequences(), folder, "sequences.win");
    Write(CurvesOnly(), folder, "curves.win");
    return 0;
}
