// at_file_move.cpp: see at_file_move.h. Hidden (dot), read-only, non-regular files and
// folders are skipped, as are names of 2048 bytes or more.
#include "runtime/at_file_move.h"

#include "os/os_file.h"
#include "os/os_file_move.h"

#include <string>
#include <vector>

namespace {

constexpr size_t kMaxName = 2048;

// The parts between '@'s; empty when any part could leave the folder.
std::vector<std::string> SplitParts(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('@', start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return {};
    return parts;
}

bool Movable(const std::string& folder, const SOsFolderEntry& entry)
{
    if (entry.isFolder || entry.name.empty() || entry.name[0] == '.' || entry.name.size() >= kMaxName)
        return false;
    if (entry.name.find('@') == std::string::npos) return false;
    return OsFileMove_IsWritableFile((folder + entry.name).c_str());
}

bool MoveOne(const std::string& folder, const std::string& name)
{
    const std::vector<std::string> parts = SplitParts(name);
    if (parts.size() < 2) return false;
    std::string target = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        target += parts[i];
        // An existing part must be a real folder: a link could lead outside.
        if (OsFileMove_IsLink(target.c_str())) return false;
        if (!OsFile_IsFolder(target.c_str()) && !OsFile_MakeFolder(target.c_str())) return false;
        target += '/';
    }
    target += parts.back();
    return OsFileMove_Rename((folder + name).c_str(), target.c_str());
}

} // namespace

int AtFileMove_Run(const char* folder)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    std::vector<SOsFolderEntry> entries;
    if (!OsFile_ListFolder(base.c_str(), &entries)) return 0;
    int moved = 0;
    for (const SOsFolderEntry& entry : entries)
        if (Movable(base, entry) && MoveOne(base, entry.name)) ++moved;
    return moved;
}
