// extension_packages.cpp: see extension_packages.h. The chunk's offsets are absolute in the
// data file; each record is checked to lie whole inside it before a field is read, and each
// text to end inside it.
#include "extension/extension_packages.h"

#include "platform/base64.h"
#include "platform/random.h"
#include "runtime/game_file.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the chunk's bytes into an owned tree of packages, files, functions and options, then
// answers queries on it by index or by name. CExtnReader walks the tree from the top, each step
// returning false on the first bad offset, so one failure unwinds straight to EXTN_Load. EXTN_Load
// builds into a local table and moves it into g_Packages only when every record was read, so the
// queries see a complete table or an empty one. Option values stay encoded in the tree and are
// decoded anew by TypedValue at each query.
constexpr uint32_t kPackageRecordSize = 24;
// Four words of fields and then the function count, at +16; the function offsets start right
// behind the record, at +20.
constexpr uint32_t kFileRecordSize = 20;
constexpr uint32_t kFunctionRecordSize = 24;
constexpr uint32_t kOptionRecordSize = 12;

// A slot is null when the chunk gives offset 0 for it, so walkers must test each one.
std::vector<std::unique_ptr<CExtensionPackage>> g_Packages;

// After this no slot is null: kept items stay, new ones are default-built, and a negative count
// empties the list.
template <typename T> void SetCount(std::vector<std::unique_ptr<T>>& items, int32_t count)
{
    const size_t wanted = size_t(std::max(count, 0));
    items.resize(wanted);
    for (auto& item : items)
        if (!item) item = std::make_unique<T>();
}

// The reader's position in the chunk: every read is checked against the data file, and the
// first failure is reported once and stops the reading.
class CExtnReader
{
  public:
    bool Fail(const char* what, uint32_t offset)
    {
        GameFile_Malformed("EXTN", "%s at offset %u is missing or lies outside the file", what, offset);
        return false;
    }
    // Records the chunk always has: never at offset 0, and whole inside the file.
    bool Record(uint32_t offset, uint32_t size, const char* what)
    {
        // Offset 0 would pass the range test, so it is refused separately.
        return offset != 0 && GameFile_Contains(offset, size) ? true : Fail(what, offset);
    }
    // A text reference of 0 leaves the field as it was.
    bool Text(uint32_t reference, std::string* out, const char* what)
    {
        const char* text = nullptr;
        if (!GameFile_String(reference, &text)) {
            GameFile_Malformed("EXTN", "%s at offset %u is not a text inside the file", what, reference);
            return false;
        }
        // Thanks to this test a package without a folder name keeps the "temp" name its
        // constructor gave it.
        if (text != nullptr) *out = text;
        return true;
    }
    // Makes no range check of its own: the caller must already have covered these four bytes with
    // Record, Table or GameFile_Contains.
    uint32_t U32(uint32_t offset) const { return GameFile_U32(GameFile_Start() + offset); }
    // A count at `offset` and that many offsets after it.
    bool Table(uint32_t offset, const char* what, uint32_t* count)
    {
        if (!Record(offset, 4, what)) return false;
        *count = U32(offset);
        // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
        // bits and pass.
        if (!GameFile_Contains(uint64_t(offset) + 4, uint64_t(*count) * 4)) {
            GameFile_Malformed("EXTN", "%s of %u entries at offset %u runs past the file", what, *count,
                               offset);
            return false;
        }
        return true;
    }

    bool Function(uint32_t at, CExtensionFunction& f)
    {
        if (!Record(at, kFunctionRecordSize, "function record")) return false;
        if (!Text(U32(at), &f.m_name, "function name")) return false;
        f.m_id = int32_t(U32(at + 4));
        f.m_kind = int32_t(U32(at + 8));
        f.m_returnType = int32_t(U32(at + 12));
        if (!Text(U32(at + 16), &f.m_externalName, "external name")) return false;
        f.m_argumentCount = int32_t(U32(at + 20));
        // A negative count (-1, any number) has no type list behind the record.
        const uint32_t types = f.m_argumentCount > 0 ? uint32_t(f.m_argumentCount) : 0;
        if (!GameFile_Contains(uint64_t(at) + kFunctionRecordSize, uint64_t(types) * 4)) {
            GameFile_Malformed("EXTN", "function at offset %u has %u argument types past the file", at,
                               types);
            return false;
        }
        // The whole list was range-checked, but only the first 16 types are kept: with 20
        // arguments, 80 bytes are checked, 16 types stored, and m_argumentCount still says 20.
        for (uint32_t i = 0; i < types && i < uint32_t(kExtensionMaxArgumentTypes); ++i)
            f.m_argumentTypes[i] = int32_t(U32(at + kFunctionRecordSize + 4 * i));
        return true;
    }

    bool File(uint32_t at, CExtensionFile& file)
    {
        if (!Record(at, kFileRecordSize, "file record")) return false;
        // In the record the finalisation name comes before the initialisation name, the reverse of
        // their order in the class.
        if (!Text(U32(at), &file.m_fileName, "file name") ||
            !Text(U32(at + 4), &file.m_finalFunction, "finalisation name") ||
            !Text(U32(at + 8), &file.m_initFunction, "initialisation name"))
            return false;
        file.m_kind = int32_t(U32(at + 12));
        uint32_t count = 0;
        if (!Table(at + 16, "function table", &count)) return false;
        file.SetFunctionCount(int32_t(std::min<uint32_t>(count, INT32_MAX)));
        // Unlike a file or an option, a function may not have offset 0: Record refuses it and the
        // load fails.
        for (uint32_t i = 0; i < count; ++i)
            if (!Function(U32(at + 20 + 4 * i), *file.m_functions[i])) return false;
        return true;
    }

    bool Option(uint32_t at, CExtensionOption& option)
    {
        if (!Record(at, kOptionRecordSize, "option record")) return false;
        if (!Text(U32(at), &option.m_name, "option name") ||
            !Text(U32(at + 4), &option.m_value, "option value"))
            return false;
        option.m_kind = int32_t(U32(at + 8));
        return true;
    }

    bool Package(uint32_t at, CExtensionPackage& p)
    {
        if (!Record(at, kPackageRecordSize, "package record")) return false;
        if (!Text(U32(at), &p.m_folderName, "folder name") || !Text(U32(at + 4), &p.m_name, "package name") ||
            !Text(U32(at + 8), &p.m_version, "version") ||
            !Text(U32(at + 12), &p.m_fourthText, "package text"))
            return false;
        uint32_t count = 0;
        const uint32_t files = U32(at + 16);
        if (!Table(files, "file list", &count)) return false;
        p.SetFileCount(int32_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = U32(files + 4 + 4 * i);
            // Offset 0 leaves a default-built file in the slot, so later files keep their
            // positions.
            if (offset != 0 && !File(offset, *p.m_files[i])) return false;
        }
        const uint32_t options = U32(at + 20);
        if (!Table(options, "option list", &count)) return false;
        p.SetOptionCount(int32_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = U32(options + 4 + 4 * i);
            if (offset != 0 && !Option(offset, *p.m_options[i])) return false;
        }
        return true;
    }
};

// Null both for an index out of range and for an empty slot, so callers need a single test.
CExtensionPackage* PackageAt(int32_t index)
{
    return index >= 0 && size_t(index) < g_Packages.size() ? g_Packages[size_t(index)].get() : nullptr;
}

// Exact, case-sensitive match; with duplicate names the first option wins. The pointer belongs to
// the package.
const CExtensionOption* FindOption(const CExtensionPackage& p, const char* name)
{
    if (name == nullptr) return nullptr;
    for (const auto& o : p.m_options)
        if (o->m_name == name) return o.get();
    return nullptr;
}

// The option's value decoded and typed: "True" exactly is true, numbers parse in single
// precision, any unknown kind gives undefined.
RValue TypedValue(const CExtensionOption& option)
{
    const size_t length = option.m_value.size();
    // Base64 yields at most 3 bytes for 4 characters, so the 4 spare zero bytes end the text:
    // "VHJ1ZQ==" (8 characters) gets a buffer of 10 for the 4 bytes of "True".
    std::vector<uint8_t> decoded(3 * length / 4 + 4, 0);
    Base64_Decode(option.m_value.c_str(), int(decoded.size()), decoded.data(), true);
    const char* text = reinterpret_cast<const char*>(decoded.data());
    RValue value = RValue_MakeUndefined();
    switch (option.m_kind) {
    case 0:
        value = RValue_MakeBool(std::strcmp(text, "True") == 0);
        break;
    case 1:
        // Single precision shows in the result: "0.1" becomes about 0.10000000149. A text that is
        // no number gives 0.
        value = RValue_MakeReal(double(std::strtof(text, nullptr)));
        break;
    case 2:
        RValue_SetString(&value, text);
        break;
    default:
        break;
    }
    return value;
}

} // namespace

CExtensionFunction::CExtensionFunction()
{
    // The reader overwrites only the declared types, so the rest of the array stays at number.
    std::fill(std::begin(m_argumentTypes), std::end(m_argumentTypes), kExtensionTypeNumber);
}

void CExtensionFile::SetFunctionCount(int32_t count)
{
    SetCount(m_functions, count);
}

CExtensionPackage::CExtensionPackage() : m_folderName("temp" + std::to_string(Random_Int(999)))
{
}

void CExtensionPackage::SetFileCount(int32_t count)
{
    SetCount(m_files, count);
}

void CExtensionPackage::SetOptionCount(int32_t count)
{
    SetCount(m_options, count);
}

bool EXTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // Cleared before anything can fail, so a refused chunk never leaves the previous game's
    // packages behind.
    g_Packages.clear();
    CExtnReader reader;
    const uint32_t start = uint32_t(payload - fileStart);
    if (length < 4) return reader.Fail("package count", start);
    const uint32_t count = GameFile_U32(payload);
    // The subtraction cannot wrap, as length is at least 4 here. A payload of 12 bytes has room
    // for 2 packages.
    if (uint64_t(count) * 4 > length - 4) {
        GameFile_Malformed("EXTN", "table of %u packages does not fit in %u bytes", count, length);
        return false;
    }
    std::vector<std::unique_ptr<CExtensionPackage>> packages(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * i);
        if (offset == 0) continue;
        packages[i] = std::make_unique<CExtensionPackage>();
        // Returning here destroys the packages read so far along with the local table.
        if (!reader.Package(offset, *packages[i])) return false;
    }
    g_Packages = std::move(packages);
    return true;
}

// Pointers obtained from Extension_GetPackage dangle after this.
void Extension_FreePackages()
{
    g_Packages.clear();
}

// Counts empty slots too, so it bounds an index loop but is not the number of real packages.
int32_t Extension_GetPackageCount()
{
    return int32_t(g_Packages.size());
}

CExtensionPackage* Extension_GetPackage(int32_t index)
{
    return PackageAt(index);
}

// The result is a slot number with empty slots counted: for null, A, B the name of B gives 2.
int32_t Extension_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_Packages.size(); ++i)
        if (g_Packages[i] && g_Packages[i]->m_name == name) return int32_t(i);
    return -1;
}

void Extension_GetVersion(int32_t index, RValue* result)
{
    if (const CExtensionPackage* p = PackageAt(index)) RValue_SetString(result, p->m_version.c_str());
}

void Extension_GetOptionCount(int32_t index, RValue* result)
{
    if (const CExtensionPackage* p = PackageAt(index)) RValue_SetReal(result, double(p->m_options.size()));
}

void Extension_GetOptionNames(int32_t index, RValue* result)
{
    const CExtensionPackage* p = PackageAt(index);
    if (p == nullptr) return;
    auto* names = new RefDynamicArrayOfRValue();
    RValue value = RValue_MakeArray(names);
    names->Resize(int32_t(p->m_options.size()));
    for (size_t i = 0; i < p->m_options.size(); ++i)
        RValue_SetString(names->Element(int32_t(i)), p->m_options[i]->m_name.c_str());
    // The old contents are released only once the array is complete, just before being
    // overwritten.
    RValue_Free(result);
    *result = value;
}

void Extension_GetOptions(int32_t index, RValue* result)
{
    const CExtensionPackage* p = PackageAt(index);
    if (p == nullptr) return;
    // Created only after the package was found, so a bad index leaves result alone while a package
    // without options gives an empty struct.
    Struct_Create(result);
    KVObjectBase* options = result->obj;
    for (const auto& o : p->m_options) {
        RValue value = TypedValue(*o);
        options->AddRValue(o->m_name.c_str(), &value, RVF_DEFAULT);
        RValue_Free(&value);
    }
}

void Extension_GetOptionValue(int32_t index, const char* option, RValue* result)
{
    const CExtensionPackage* p = PackageAt(index);
    const CExtensionOption* o = p != nullptr ? FindOption(*p, option) : nullptr;
    // A missing package and a missing option both end here, before result is touched.
    if (o == nullptr) return;
    RValue value = TypedValue(*o);
    RValue_Free(result);
    *result = value;
}
