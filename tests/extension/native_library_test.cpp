// Finding and loading native libraries: name variants, the diagnosis of files that do not
// load, the refusal of the save area, and the pre-graphics initialisers of options.ini.
#include "extension/native_library.h"

#include "extension/external_calls.h"
#include "extension_fixture.h"
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// CallText asks a loaded library for a text through the engine's own call path, and FailedLoad
// returns what the output console received during one load that must fail.
class NativeLibraryTest : public ExtensionTest
{
  protected:
    // The result of `function` (no arguments, a text) of the library loaded as `name`.
    static std::string CallText(const char* name, const char* function)
    {
        const int32_t index = DLL_DefineByName(name, function, 0, 0, nullptr, true);
        RValue result = RValue_MakeUndefined();
        DLL_Call(nullptr, nullptr, index, 0, nullptr, &result);
        std::string text = RValue_Kind(result) == VALUE_STRING && result.str != nullptr && result.str->Text()
                               ? result.str->Text()
                               : "<none>";
        // Freed only after the characters were copied into `text`, because the result may own
        // them.
        RValue_Free(&result);
        return text;
    }

    // The report line a failed load of `path` prints.
    static std::string FailedLoad(const std::string& path)
    {
        CCaptureConsole output(g_OutputConsole);
        char resolved[kDllPathSize];
        EXPECT_FALSE(DLL_Load(path.c_str(), resolved, sizeof resolved));
        return output.m_text;
    }
};

// Returns a std::string because the file contents include zero bytes, at which a C string would
// end.
std::string Bytes(size_t count, char fill)
{
    return std::string(count, fill);
}

// An ELF header of `machine` padded to 128 bytes.
std::string Elf(uint16_t machine)
{
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // escape \x7f.
    std::string bytes = "\x7f"
                        "ELF";
    // Fills bytes 4 to 17, so that the machine number lands at offset 18, where an ELF header has
    // it, low byte first: 183 is written as B7 00.
    bytes += Bytes(14, '\1');
    bytes += char(machine & 0xFF);
    bytes += char(machine >> 8);
    return bytes + Bytes(128 - bytes.size(), '\0');
}

} // namespace

// The Windows name "foo.dll" must lead to "libfoo_x64.so", and "bar.dll" to "bar.so".
TEST_F(NativeLibraryTest, ADllNameFindsTheVariantThatExists)
{
    CopyLibrary(Game("libfoo_x64.so"));
    char path[kDllPathSize];
    EXPECT_TRUE(DLL_Load("foo.dll", path, sizeof path));
    EXPECT_EQ(std::string(path), "foo.dll") << "the buffer names the name as given, as it resolved";
    CopyLibrary(Game("bar.so"));
    EXPECT_TRUE(DLL_Load("bar.dll", path, sizeof path));
}

TEST_F(NativeLibraryTest, DiagnosesFilesThatAreNoLibraryOfThisMachine)
{
    struct SCase
    {
        const char* name;
        std::string bytes; // empty name of a folder when "<folder>"
        const char* want;
    };
    // The signature is printed as a little-endian number of the first four bytes: "#!/b" is 23 21
    // 2f 62 and shows as 0x622f2123. Machine 183 is reported as a definite mismatch, 243 only as a
    // possible one.
    const SCase cases[] = {
        {"empty.so", "", "The file is empty."},
        {"small.so", Bytes(64, 'x'), "The file is too small to be a valid DLL."},
        {"windows.dll", "MZ" + Bytes(126, '\0'),
         "The file is not a valid shared library (expected an ELF signature, got 0x00005a4d). Looks like a "
         "Windows binary (PE)."},
        {"script.so", "#!/bin/sh\n" + Bytes(100, ' '),
         "The file is not a valid shared library (expected an ELF signature, got 0x622f2123)."},
        {"mac.so", "\xcf\xfa\xed\xfe" + Bytes(100, '\0'),
         "The file is not a valid shared library (expected an ELF signature, got 0xfeedfacf). Looks like a "
         "Mac "
         "binary (DyLib)."},
        {"arm.so", Elf(183),
         "Machine type mismatch - library is type 183 (AArch64), game is type 62 (x86-64)."},
        {"riscv.so", Elf(243),
         "Possible machine type mismatch - library is type 243 (RISC-V), game is type 62 (x86-64)."},
    };
    for (const SCase& c : cases) {
        Write(Game(c.name), c.bytes);
        EXPECT_EQ(DLL_DiagnoseFile(Game(c.name).c_str()), c.want) << c.name;
    }
    EXPECT_EQ(DLL_DiagnoseFile(Game("missing.so").c_str()), "File doesn't exist.");
    EXPECT_EQ(DLL_DiagnoseFile(Game().c_str()), "Path points to a directory, not a file.");
    // A library that fits this machine has no diagnosis, so the text is empty.
    EXPECT_EQ(DLL_DiagnoseFile(LUMENO_TEST_EXTENSION), "");
}

TEST_F(NativeLibraryTest, AFailedLoadReportsOnceWithItsDiagnosisKeptForThePath)
{
    Write(Game("broken.so"), Bytes(64, 'x'));
    const std::string first = FailedLoad(Game("broken.so"));
    EXPECT_NE(first.find("LoadLibraryW(\"" + Game("broken.so") + "\") failed with error code 0 (\""),
              std::string::npos)
        << first;
    // The loader's own message between the quotes is not compared, only the text on either side of
    // it.
    EXPECT_NE(first.find("\"). The file is too small to be a valid DLL.\n"), std::string::npos) << first;
    // The same path fails again: the file is not looked at a second time.
    std::filesystem::remove(Game("broken.so"));
    EXPECT_NE(FailedLoad(Game("broken.so")).find("too small"), std::string::npos);
    // The diagnosis is kept per path, so a path not tried before is still examined.
    EXPECT_NE(FailedLoad(Game("other.so")).find("File doesn't exist."), std::string::npos);
}

TEST_F(NativeLibraryTest, NoLibraryLoadsFromTheSaveArea)
{
    CopyLibrary(Save("evil.so"));
    EXPECT_NE(FailedLoad(Save("evil.so")).find("never loaded from the game's save area"), std::string::npos);
    // Nor through a link in the game's folder that leads there.
    std::filesystem::create_symlink(Save("evil.so"), Game("linked.so"));
    // The place is judged by where the link leads, not by the path that was asked for.
    EXPECT_NE(FailedLoad(Game("linked.so")).find("never loaded from the game's save area"),
              std::string::npos);
    // The same file in the game's folder loads.
    CopyLibrary(Game("good.so"));
    // The same library loads from here, so the refusals above come from its place and not from its
    // contents.
    char path[kDllPathSize];
    EXPECT_TRUE(DLL_Load("good.so", path, sizeof path));
}

TEST_F(NativeLibraryTest, PreGraphicsInitialisationTakesTheFirstFileTheGameHas)
{
    CopyLibrary(Game("b.so"));
    // "a.so" does not exist and the entry between the two bars is empty; both are passed over and
    // "b.so" is used.
    DLL_InitExtension("a.so||b.so", "PreGraphicsInitialisation", "the argument");
    // The library stored the argument in a global of its own, so reading it back shows that the
    // initialiser ran in the same loaded copy.
    EXPECT_EQ(CallText("b.so", "ext_pregraphics_argument"), "the argument");

    CopyLibrary(Save("c.so"));
    CCaptureConsole debug(g_DebugConsole);
    // "c.so" exists only in the save area, which does not count as having it. The message names
    // the whole list as it was given.
    DLL_InitExtension("a.so|c.so", "PreGraphicsInitialisation", "");
    EXPECT_EQ(debug.m_text, "Failed to initialized extension, tried files: a.so|c.so.\n");

    CopyLibrary(Game("d.so"));
    CCaptureConsole output(g_OutputConsole);
    // Here the file is found but lacks the function, which is reported on the output console and
    // not on the debug console.
    DLL_InitExtension("d.so", "NoSuchInitialisation", "");
    EXPECT_EQ(output.m_text, "Could not find function \"NoSuchInitialisation\" in \"" + Game("d.so") +
                                 "\" with argument types [1].\n");
}
