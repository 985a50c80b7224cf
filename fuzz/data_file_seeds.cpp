// data_file_seeds.cpp: writes the starting corpus of data_file_fuzz with the test-game writer:
// small games whose code uses every instruction form the fuzzer should start from.
// data_file_seeds <folder> (fuzz/seeds/data_file/ in the repository).
#include <cstdio>
#include <string>

#include "gamewriter/bytecode_assembler.h"
#include "gamewriter/game_writer.h"

namespace {

// The text passed in must leave one double on the stack: conv.d.v turns it into the variant that
// the call takes as its single argument, and popz.v drops the call's result so the stack ends
// level.
std::string Say(const std::string& value) { return value + " conv.d.v\n call.i show_debug_message 1\n popz.v\n"; }

// Code whose markers "@@@label@@@" become the byte offsets of its labels (try blocks name
// their handlers by offset): a first pass with 0 in their place finds the offsets.
template <class TName> void ReplaceMarkers(std::string& text, TName name)
{
    // Each turn searches from the start again, which ends only because name returns text without a
    // marker. Names such as @@throw@@ have two signs a side, so they are left alone.
    for (size_t at; (at = text.find("@@@")) != std::string::npos;) {
        size_t end = text.find("@@@", at + 3);
        std::string label = text.substr(at + 3, end - at - 3);
        // For "@@@catch@@@" at position 0, end is 8, the label is the 5 characters from 3, and 11
        // characters are replaced.
        text.replace(at, end + 3 - at, name(label));
    }
}

// The offsets come from a layout with zeros in the markers' place, so they hold only while a
// marker's number does not change the size of its instruction.
std::string WithOffsets(std::string text)
{
    std::string probe = text;
    ReplaceMarkers(probe, [](const std::string&) { return std::string("0"); });
    CStringTable strings;
    SAssembledCode code = Asm_Assemble(probe, strings);
    ReplaceMarkers(text, [&](const std::string& label) { return std::to_string(code.labels.at(label)); });
    return text;
}

// The finally offset is pushed before the catch offset, as the two arguments of the hook. The
// catch part pushes nothing before its message call, because the thrown value is already on the
// stack there. Both ways out of the try body unhook it before they meet at finally.
const char* const kTry =
    " push.i.e @@@finally@@@\n conv.i.v\n push.i.e @@@catch@@@\n conv.i.v\n call.i @@try_hook@@ 2\n popz.v\n"
    " push.s \"thrown\"\n conv.s.v\n call.i @@throw@@ 1\n popz.v\n call.i @@try_unhook@@ 0\n popz.v\n b finally\n"
    "catch:\n call.i @@try_unhook@@ 0\n popz.v\n call.i show_debug_message 1\n popz.v\n"
    " call.i @@finish_catch@@ 0\n popz.v\n"
    "finally:\n push.s \"finally\"\n conv.s.v\n call.i show_debug_message 1\n popz.v\n"
    " call.i @@finish_finally@@ 0\n popz.v\n";

// Adds 1 to 10 and shows 55. It leaves global.sum set, which kArrays and kWith read, so this
// initialiser has to be added before theirs.
const char* const kLoop =
    " push.d 0\n conv.d.v\n pop.v.v global.sum\n push.d 1\n conv.d.v\n pop.v.v global.i\n"
    "loop:\n push.v global.i\n push.d 10\n set.d.v le\n bf done\n"
    " push.v global.sum\n push.v global.i\n add.v.v\n pop.v.v global.sum\n"
    " push.v global.i\n push.e 1\n add.i.v\n pop.v.v global.i\n b loop\n"
    "done:\n push.v global.sum\n call.i show_debug_message 1\n popz.v\n";

// Returns its argument when below 2, otherwise the sum of two calls to itself; the first result
// waits on the stack during the second call. The script must be registered as "fib" for those
// calls to resolve.
const char* const kFib = ".args 1\n"
                         " push.v argscope.#0\n push.e 2\n set.i.v lt\n bf recurse\n"
                         " push.v argscope.#0\n ret.v\n"
                         "recurse:\n"
                         " push.v argscope.#0\n push.e 1\n sub.i.v\n call.i fib 1\n"
                         " push.v argscope.#0\n push.e 2\n sub.i.v\n call.i fib 1\n"
                         " add.v.v\n ret.v\n";

// Stores 41 in grid[0][1], reads it back and shows 42, then stores 5 in grid[2][0] through pushac.
// The string part repeats "ab" three times and joins the result to itself.
const char* const kArrays =
    " push.d 41\n conv.d.v\n push.i.e 0\n push.v global.grid[+]\n push.i.e 1\n popaf\n"
    " push.i.e 0\n push.v global.grid[]\n push.i.e 1\n pushaf\n push.d 1\n add.d.v\n"
    " call.i show_debug_message 1\n popz.v\n"
    " push.d 5\n conv.d.v\n push.v global.grid\n push.i.e 2\n pushac\n push.i.e 0\n popaf\n"
    " push.i 3\n push.s \"ab\"\n mul.s.i\n conv.s.v\n dup.v 0\n add.v.v\n call.i show_debug_message 1\n popz.v\n"
    " push.v global.grid\n push.i.e 5\n push.v global.sum\n pop.e.v 5 1\n popz.v\n popz.v\n";

// The first body pushes 1 before bt, so it leaves on its first turn through popenv exit instead of
// looping back. The second with has an empty body.
const char* const kWith =
    " push.i.e -1\n pushenv done\nbody:\n push.s \"inside with\"\n conv.s.v\n call.i show_debug_message 1\n"
    " popz.v\n push.i.e 1\n bt leave\ndone:\n popenv body\n b after\nleave:\n popenv exit\nafter:\n"
    " call.i @@Global@@ 0\n push.i.e -9\n push.v stack.sum\n call.i show_debug_message 1\n popz.v\n"
    " push.s \"sum\"\n conv.s.v\n call.i @@Global@@ 0\n push.i.e -10\n push.v stack.x\n popz.v\n"
    " push.i.e -3\n pushenv d2\nb2:\nd2:\n popenv b2\n";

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
    // The only seed that sets a bytecode version; fib of 8 gives 21.
    Write(TestGame().BytecodeVersion(14).Script("fib", kFib).GlobalInit(kLoop).GlobalInit(
              " push.d 8\n conv.d.v\n call.i fib 1\n call.i show_debug_message 1\n popz.v\n"),
          folder, "old_layout.win");
    // The create code runs for three instances, each adding 1 to its own x, so 16 becomes 17.
    Write(TestGame()
              .Object("o_probe", {{EEvent::Create, " push.v self.x\n push.i.e 1\n add.i.v\n pop.v.v self.x\n"}})
              .Room("r0", {{"o_probe", 16, 16}, {"o_probe", 32, 16}, {"o_probe", 48, 16}})
              .GlobalInit(kLoop),
          folder, "room.win");
    return 0;
}
