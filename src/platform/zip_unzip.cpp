// zip_unzip.cpp: libzip reads the archive; entry names are outside input, so each is
// rebuilt from its parts and refused when a part would leave the destination folder, or
// when a link on its way leads out of the save area. Entries only ever become plain files
// and folders.
#include "platform/zip_unzip.h"

#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/platform_services.h"

#include "os/os_file.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

struct ZipArchiveCloser
{
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
struct FileCloser
{
    void operator()(FILE* f) const noexcept { std::fclose(f); }
};

// The entry's path below the destination ('/' separated, no empty, "." or ".." parts), or
// "" when the name is absolute, names a drive or climbs out.
std::string SafeRelativePath(const char* name, bool* isFolder)
{
    std::string text = name;
    for (char& c : text)
        if (c == '\\') c = '/';
    *isFolder = !text.empty() && text.back() == '/';
    if (text.empty() || text.front() == '/' || text.find(':') != std::string::npos) return "";
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "..") return "";
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// The file layer's own check of a path below the destination: folders on the way that are
// links leading out of the save area refuse it (with the file layer's message).
bool StaysInSaveArea(const std::string& target)
{
    char mapped[kMaxMappedPath];
    LoadSave_MapSavePath(mapped, sizeof mapped, target.c_str());
    return target == mapped;
}

bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& target)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
    if (!in) return false;
    CreateFolderForFile(target.c_str());
    // What was there goes first; the new file is then made afresh ("x"), so a link that
    // appears in its place is never written through.
    OsFile_Delete(target.c_str());
    std::unique_ptr<FILE, FileCloser> out(LoadSave_OpenFileUTF8(target.c_str(), "wbx"));
    if (!out) return false;
    char chunk[16384];
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) return true;
        if (std::fwrite(chunk, 1, size_t(n), out.get()) != size_t(n)) return false;
    }
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Two entries whose names differ only in letter case are two files; on a file system that
// ignores case the second would land on the first one's bytes, so it is skipped there.
bool CollidesByCase(const std::string& target, const std::set<std::string>& written,
                    const std::set<std::string>& writtenLower)
{
    return written.count(target) == 0 && writtenLower.count(Lower(target)) != 0 &&
           OsFile_Exists(target.c_str());
}

} // namespace

int32_t Zip_Unzip(const char* archivePath, const char* folder)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open(archivePath, ZIP_RDONLY, &error));
    if (!archive) return 0;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    Directory_Create(root.c_str());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::set<std::string> written, writtenLower;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        bool isFolder = false;
        const std::string relative = name != nullptr ? SafeRelativePath(name, &isFolder) : "";
        if (relative.empty()) {
            if (name != nullptr && !isFolder)
                g_DebugConsole->Output("zip_unzip: skipping entry outside the destination: %s\n", name);
            continue;
        }
        const std::string target = root + "/" + relative;
        if (!StaysInSaveArea(target)) {
            g_DebugConsole->Output("zip_unzip: skipping entry outside the destination: %s\n", name);
        } else if (isFolder) {
            Directory_Create(target.c_str());
        } else if (CollidesByCase(target, written, writtenLower)) {
            g_DebugConsole->Output(
                "zip_unzip: skipping %s, which differs only in case from an earlier entry\n", name);
        } else if (ExtractEntry(archive.get(), zip_uint64_t(i), target)) {
            written.insert(target);
            writtenLower.insert(Lower(target));
        } else {
            g_DebugConsole->Output("zip_unzip: unable to extract %s\n", name);
        }
    }
    return int32_t(count);
}
