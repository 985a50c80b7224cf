// data_file_seeds.cpp: writes the starting corpus of data_file_fuzz with the test-game writer:
// small games whose code uses every instruction form the fuzzer should start from, and one
// with curves, sequences and a sprite's sequence for the readers of those chunks.
// data_file_seeds <folder> (fuzz/seeds/data_file/ in the repository).
#include <cstdio>
#include <string>

#include "gamewriter/bytecode_assembler.h"
#include "gamewriter/game_writer.h"

namespace {

std::string Say(const std::string& value) { return value + " conv.d.v\n call.i show_debug_message 1\n popz.v\n"; }

// Code whose markers "@@@label@@@" become the byte offsets of its labels (try blocks name
// their handlers by offset): a first pass with 0 in their place finds the offsets.
template <class TName> void ReplaceMarkers(std::string& text, TName name)
{
    for (size_t at; (at = text.find("@@@")) != std::string::npos;) {
        size_t end = text.find("@@@", at + 3);
        std::string label = text.substr(at + 3, end - at - 3);
        text.replace(at, end + 3 - at, name(label));
    }
}

std::string WithOffsets(std::string text)
{
    std::string probe = text;
    ReplaceMarkers(probe, [](const std::string&) { return std::string("0"); });
    CStringTable strings;
    SAssembledCode code = Asm_Assemble(probe, strings);
    ReplaceMarkers(text, [&](const std::string& label) { return std::to_string(code.labels.at(label)); });
    return text;
}

const char* const kTry =
    " push.i.e @@@finally@@@\n conv.i.v\n push.i.e @@@catch@@@\n conv.i.v\n call.i @@try_hook@@ 2\n popz.v\n"
    " push.s \"thrown\"\n conv.s.v\n call.i @@throw@@ 1\n popz.v\n call.i @@try_unhook@@ 0\n popz.v\n b finally\n"
    "catch:\n call.i @@try_unhook@@ 0\n popz.v\n call.i show_debug_message 1\n popz.v\n"
    " call.i @@finish_catch@@ 0\n popz.v\n"
    "finally:\n push.s \"finally\"\n conv.s.v\n call.i show_debug_message 1\n popz.v\n"
    " call.i @@finish_finally@@ 0\n popz.v\n";

const char* const kLoop =
    " push.d 0\n conv.d.v\n pop.v.v global.sum\n push.d 1\n conv.d.v\n pop.v.v global.i\n"
    "loop:\n push.v global.i\n push.d 10\n set.d.v le\n bf done\n"
    " push.v global.sum\n push.v global.i\n add.v.v\n pop.v.v global.sum\n"
    " push.v global.i\n push.e 1\n add.i.v\n pop.v.v global.i\n b loop\n"
    "done:\n push.v global.sum\n call.i show_debug_message 1\n popz.v\n";

const char* const kFib = ".args 1\n"
                         " push.v argscope.#0\n push.e 2\n set.i.v lt\n bf recurse\n"
                         " push.v argscope.#0\n ret.v\n"
                         "recurse:\n"
                         " push.v argscope.#0\n push.e 1\n sub.i.v\n call.i fib 1\n"
                         " push.v argscope.#0\n push.e 2\n sub.i.v\n call.i fib 1\n"
                         " add.v.v\n ret.v\n";

const char* const kArrays =
    " push.d 41\n conv.d.v\n push.i.e 0\n push.v global.grid[+]\n push.i.e 1\n popaf\n"
    " push.i.e 0\n push.v global.grid[]\n push.i.e 1\n pushaf\n push.d 1\n add.d.v\n"
    " call.i show_debug_message 1\n popz.v\n"
    " push.d 5\n conv.d.v\n push.v global.grid\n push.i.e 2\n pushac\n push.i.e 0\n popaf\n"
    " push.i 3\n push.s \"ab\"\n mul.s.i\n conv.s.v\n dup.v 0\n add.v.v\n call.i show_debug_message 1\n popz.v\n"
    " push.v global.grid\n push.i.e 5\n push.v global.sum\n pop.e.v 5 1\n popz.v\n popz.v\n";

const char* const kWith =
    " push.i.e -1\n pushenv done\nbody:\n push.s \"inside with\"\n conv.s.v\n call.i show_debug_message 1\n"
    " popz.v\n push.i.e 1\n bt leave\ndone:\n popenv body\n b after\nleave:\n popenv exit\nafter:\n"
    " call.i @@Global@@ 0\n push.i.e -9\n push.v stack.sum\n call.i show_debug_message 1\n popz.v\n"
    " push.s \"sum\"\n conv.s.v\n call.i @@Global@@ 0\n push.i.e -10\n push.v stack.x\n popz.v\n"
    " push.i.e -3\n pushenv d2\nb2:\nd2:\n popenv b2\n";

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

void Write(const TestGame& game, const std::string& folder, const char* name)
{
    std::string path = folder + "/" + name;
    game.Write(path);
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/data_file";
    Write(TestGame().GlobalInit(Say(" push.d 1\n")).GlobalInit(kLoop), folder, "loop.win");
    Write(TestGame().Script("fib", kFib).GlobalInit(" push.d 10\n conv.d.v\n call.i fib 1\n call.i show_debug_message 1\n popz.v\n"),
          folder, "calls.win");
    Write(TestGame().GlobalInit(WithOffsets(kTry)), folder, "try.win");
    Write(TestGame().GlobalInit(kLoop).GlobalInit(kArrays), folder, "arrays.win");
    Write(TestGame().GlobalInit(kLoop).GlobalInit(kWith), folder, "with.win");
    Write(TestGame().BytecodeVersion(14).Script("fib", kFib).GlobalInit(kLoop).GlobalInit(
              " push.d 8\n conv.d.v\n call.i fib 1\n call.i show_debug_message 1\n popz.v\n"),
          folder, "old_layout.win");
    Write(TestGame()
              .Object("o_probe", {{EEvent::Create, " push.v self.x\n push.i.e 1\n add.i.v\n pop.v.v self.x\n"}})
              .Room("r0", {{"o_probe", 16, 16}, {"o_probe", 32, 16}, {"o_probe", 48, 16}})
              .GlobalInit(kLoop),
          folder, "room.win");
    Write(Sequences(), folder, "sequences.win");
    return 0;
}
