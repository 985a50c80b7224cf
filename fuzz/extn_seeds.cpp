// extn_seeds.cpp: writes the starting corpus of extn_fuzz: data files from the test-game
// writer with extension packages.
#include "gamewriter/game_writer.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

void WriteSeed(const std::string& folder, const std::string& name, const TestGame& game)
{
    const std::vector<uint8_t> bytes = game.Build();
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    // Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // The default folder is relative, so without an argument the program must start in the
    // repository's root.
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/extn";
    // The two functions differ on purpose: one names two argument types, the other only a return
    // type, and fields left out keep their defaults.
    WriteSeed(
        folder, "one_package",
        TestGame().Extension({.name = "ext",
                              .files = {{.fileName = "libext.so",
                                         .initFunction = "ext_init",
                                         .functions = {{.name = "ext_add", .id = 0, .argumentTypes = {2, 2}},
                                                       {.name = "ext_text", .id = 1, .returnType = 1}}}},
                              .options = {{.name = "flag", .value = "True", .kind = 0},
                                          {.name = "number", .value = "0.5", .kind = 1}}}));
    // Covers emptiness at both levels: a package slot with nothing in it, then a named package
    // whose only file slot is empty.
    WriteSeed(folder, "empty_slots",
              TestGame()
                  .Extension({.empty = true})
                  .Extension({.name = "maker", .folderName = "KivoWorks", .files = {{.empty = true}}}));
    return 0;
}
