// extension_packages.h: the game's extension packages as the EXTN chunk describes them:
// packages hold files and options, files hold functions. The table is read once per load
// of the data file and lives until the next load or shutdown; binding the native functions
// (extension_functions.h) fills in what each function is called through.
// Invariant: every offset and count of the chunk was checked against the data file before
// it was followed; a malformed chunk leaves the table empty and fails the load.
#pragma once

#include "extension/native_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RValue;
class CExtensionPackage;

constexpr int32_t kExtensionMaxArgumentTypes = 16;
constexpr int32_t kExtensionTypeString = 1;
constexpr int32_t kExtensionTypeNumber = 2;
// The folder name of the maker's own packages: their libraries are never bound.
constexpr const char* kMakerPackageFolder = "KivoWorks";

class CExtensionFunction
{
  public:
    virtual ~CExtensionFunction() = default;

    std::string m_name;           // what scripts call
    std::string m_externalName;   // the library's symbol
    int32_t m_kind = 0;           // 12: the first calling convention
    int32_t m_id = 0;             // callable as 500000 + id
    int32_t m_argumentCount = -1; // -1: any number
    int32_t m_argumentTypes[kExtensionMaxArgumentTypes];
    int32_t m_returnType = kExtensionTypeNumber;
    CExtensionPackage* m_package = nullptr; // set when bound

    CExtensionFunction();
};

class CExtensionFile
{
  public:
    virtual ~CExtensionFile() = default;

    std::string m_fileName;
    int32_t m_kind = 0;
    std::string m_initFunction;  // empty: none
    std::string m_finalFunction; // empty: none
    std::vector<std::unique_ptr<CExtensionFunction>> m_functions;
    DLL_Module m_module; // the bound library, kept loaded for the whole run

    void SetFunctionCount(int32_t count);
};

class CExtensionOption
{
  public:
    virtual ~CExtensionOption() = default;

    std::string m_name;
    std::string m_value; // base64
    int32_t m_kind = 0;  // 0 boolean, 1 number, 2 string
};

class CExtensionPackage
{
  public:
    CExtensionPackage();
    virtual ~CExtensionPackage() = default;

    std::string m_name;
    std::string m_version;
    std::string m_folderName; // "temp" and a number until the chunk names it
    std::string m_fourthText; // kept, unused
    std::vector<std::unique_ptr<CExtensionFile>> m_files;
    std::vector<std::unique_ptr<CExtensionOption>> m_options;

    bool IsMakers() const { return m_folderName == kMakerPackageFolder; }
    void SetFileCount(int32_t count);
    void SetOptionCount(int32_t count);
};

// Reads the chunk into the package table (replacing the previous one). False after
// reporting "Malformed EXTN chunk: ..." for an offset or count outside the data file.
bool EXTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);

// Forgets every package (the data file goes); extension_functions.h forgets the bindings.
void Extension_FreePackages();
// The package table: empty slots (offset 0 in the chunk) are null.
int32_t Extension_GetPackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);

// The index of the first package of exactly that name, -1 when none.
int32_t Extension_FindByName(const char* name);
// Each sets result (undefined on entry) for the package at `index`; an index that names
// no package leaves it undefined.
void Extension_GetVersion(int32_t index, RValue* result);
void Extension_GetOptions(int32_t index, RValue* result);
void Extension_GetOptionCount(int32_t index, RValue* result);
void Extension_GetOptionNames(int32_t index, RValue* result);
// The option's typed value (bool, number or string); undefined when package or option is missing.
void Extension_GetOptionValue(int32_t index, const char* option, RValue* result);
