// extension_writer.h: the EXTN chunk of a test game: extension packages with their files,
// the functions of each file and the package's options.
//
//   TestGame().Extension({.name = "ext_maths",
//                         .files = {{.fileName = "libmaths.so",
//                                    .initFunction = "maths_init",
//                                    .functions = {{.name = "maths_add", .id = 0,
//                                                   .argumentTypes = {2, 2}}}}},
//                         .options = {{.name = "level", .value = "3", .kind = 1}}})
//
// Texts are written as string references (0 for an empty text); option values are given
// as plain text and written in base64, as the chunk stores them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDataFileImage;

struct SExtensionFunctionDef
{
    std::string name{};
    int32_t id = 0;
    std::string externalName{};           // empty: the same as name
    int32_t kind = 11;                    // 12: the first calling convention
    int32_t returnType = 2;               // 1 string, 2 number
    std::vector<int32_t> argumentTypes{}; // 1 string, 2 number
    int32_t argumentCount = -2;           // -2: the number of argument types; else written as given
};

struct SExtensionFileDef
{
    std::string fileName{};
    std::string initFunction{};
    std::string finalFunction{};
    int32_t kind = 1;
    std::vector<SExtensionFunctionDef> functions{};
    bool empty = false; // written as offset 0: the file slot is skipped
};

struct SExtensionOptionDef
{
    std::string name{};
    std::string value{}; // plain text, base64-encoded by the writer
    int32_t kind = 2;    // 0 boolean, 1 number, 2 string
    bool empty = false;  // written as offset 0: the option slot is skipped
};

struct SExtensionDef
{
    std::string name{};
    std::string folderName{}; // empty: none written ("KivoWorks" marks the maker's own)
    std::string version = "1.0.0";
    std::vector<SExtensionFileDef> files{};
    std::vector<SExtensionOptionDef> options{};
    bool empty = false; // written as offset 0: the package slot stays empty
};

using ExtensionStringRefFn = std::function<void(const std::string&)>;

void ExtensionWriter_WriteEXTN(CDataFileImage& image, const std::vector<SExtensionDef>& packages,
                               const ExtensionStringRefFn& stringRef);
// Standard base64 with padding.
std::string ExtensionWriter_Base64(const std::string& text);
