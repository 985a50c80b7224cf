// os_file.cpp: the file system through POSIX (stat, mkdir, opendir) and getenv.
#include "os/os_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace {

// Turns the engine's paths into POSIX calls: it normalises names, queries and changes files and
// folders, and locates the user's data and config folders. OsFile_FullPath works on the text
// alone, apart from asking for the current folder, while OsFile_RealPath and
// OsFile_FindIgnoringCase consult the disk part by part. Directory handles are held in UniqueDir,
// so early returns close them too.
struct DirCloser
{
    void operator()(DIR* d) const noexcept { closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

std::string EnvFolder(const char* variable, const char* homeRelative)
{
    const char* v = std::getenv(variable);
    std::string folder;
    // Only an absolute value counts; an unset, empty or relative one falls back to HOME, and
    // without an absolute HOME the result is empty.
    if (v != nullptr && v[0] == '/') {
        folder = v;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return std::string();
        folder = std::string(home) + homeRelative;
    }
    return OsFile_FullPath(folder.c_str());
}

// Appends one part to a normalised path, resolving "." and "..".
void PushPart(std::string& out, const char* part, size_t length)
{
    if (length == 0 || (length == 1 && part[0] == '.')) return;
    if (length == 2 && part[0] == '.' && part[1] == '.') {
        size_t cut = out.rfind('/');
        // ".." cuts the last part but never the root slash: "/a/b" becomes "/a", while "/a" and
        // "/" both become "/".
        out.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
        return;
    }
    if (out.back() != '/') out += '/';
    out.append(part, length);
}

} // namespace

std::string OsFile_CurrentFolder()
{
    std::string folder(256, '\0');
    // getcwd reports ERANGE while the buffer is too short, so it doubles and retries; any other
    // error answers "/".
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return std::string("/");
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder;
}

// Backslashes count as separators, and a null or empty name gives the current folder. With
// "/home/u" current, "..\b//c/" gives "/home/b/c". Links are not followed, so ".." simply drops
// the part before it.
std::string OsFile_FullPath(const char* name)
{
    std::string in(name != nullptr ? name : "");
    for (char& c : in)
        if (c == '\\') c = '/';
    std::string out = "/";
    if (in.empty() || in[0] != '/') out = OsFile_CurrentFolder();
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find('/', start);
        if (end == std::string::npos) end = in.size();
        PushPart(out, in.data() + start, end - start);
        start = end + 1;
    }
    return out;
}

bool OsFile_Stat(const char* path, SOsFileInfo* info)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    info->isFolder = S_ISDIR(st.st_mode);
    info->size = info->isFolder ? 0 : int64_t(st.st_size);
    info->modifiedTime = int64_t(st.st_mtim.tv_sec);
    // Asks the system whether this process may write, so a read-only mount counts as well as the
    // mode bits.
    info->readOnly = access(path, W_OK) != 0;
    return true;
}

// stat follows links, so a link whose target is gone does not exist here.
bool OsFile_Exists(const char* path)
{
    struct stat st;
    return path != nullptr && path[0] != '\0' && stat(path, &st) == 0;
}

bool OsFile_IsFolder(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// True for whatever exists and is not a regular file, folders included.
bool OsFile_IsSpecial(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// Resolves links by walking the path from "/" with a stack of parts. If /a/l links to "../b",
// "/a/l/f" reaches out = "/a", pushes ".." and "b" above "f", and ends as "/b/f". Parts that do
// not exist are kept as written; an empty result means a link could not be resolved.
std::string OsFile_RealPath(const std::string& fullPath)
{
    // Parts still to walk, last part first; `out` is resolved and free of links.
    std::vector<std::string> pending;
    auto pushParts = [&pending](const std::string& path) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            if (end > start) parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    pushParts(fullPath);
    std::string out = "/";
    bool missing = false; // below a part that does not exist, nothing can be a link
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            size_t cut = out.rfind('/');
            out.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
            // Stepping back up may return to a part that exists, so the next part is looked up
            // again.
            missing = false;
            continue;
        }
        std::string next = out == "/" ? out + part : out + '/' + part;
        struct stat st;
        if (missing || lstat(next.c_str(), &st) != 0) {
            missing = true;
            out = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = std::move(next);
            continue;
        }
        if (++links > 40) return std::string(); // as the system gives up on a loop
        // The spare byte shows truncation: a target that fills the whole buffer may have been cut
        // and is refused. Some links report size 0, hence the 256.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = readlink(next.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) return std::string();
        target.resize(size_t(n));
        // A relative target continues from `out`, which still names the folder holding the link;
        // an absolute one restarts at the root.
        if (!target.empty() && target[0] == '/') out = "/";
        pushParts(target);
    }
    return out;
}

bool OsFile_Delete(const char* path)
{
    return path != nullptr && path[0] != '\0' && unlink(path) == 0;
}

bool OsFile_MakeFolder(const char* path)
{
    if (path == nullptr || path[0] == '\0') return false;
    // An existing folder counts as success, but an existing file of that name does not.
    return mkdir(path, 0755) == 0 || (errno == EEXIST && OsFile_IsFolder(path));
}

bool OsFile_MakeFolders(const char* path)
{
    if (path == nullptr || path[0] == '\0') return false;
    std::string p(path);
    // Starts at 1 to skip a leading slash. Each later slash is briefly replaced by a terminator,
    // so "a/b/c" makes "a", then "a/b", and the last call makes the whole path. Folders made
    // before a failure stay.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        p[i] = '\0';
        bool ok = OsFile_MakeFolder(p.c_str());
        p[i] = '/';
        if (!ok) return false;
    }
    return OsFile_MakeFolder(p.c_str());
}

bool OsFile_RemoveFolder(const char* path)
{
    return path != nullptr && path[0] != '\0' && rmdir(path) == 0;
}

// Appends to `entries` without clearing it, in whatever order the system lists them.
bool OsFile_ListFolder(const char* path, std::vector<SOsFolderEntry>* entries)
{
    UniqueDir dir(opendir(path));
    if (!dir) return false;
    std::string base(path);
    if (base.empty() || base.back() != '/') base += '/';
    while (dirent* e = readdir(dir.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        // The entry type says nothing about a link's target, and some file systems give no type,
        // so these cases need a stat.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) isFolder = OsFile_IsFolder((base + name).c_str());
        entries->push_back({std::move(name), isFolder});
    }
    return true;
}

std::string OsFile_UserDataFolder()
{
    return EnvFolder("XDG_DATA_HOME", "/.local/share");
}

std::string OsFile_UserConfigFolder()
{
    return EnvFolder("XDG_CONFIG_HOME", "/.config");
}

// The first keepLength characters are taken as they are and should end at a part boundary. For
// each later part an exact match wins; otherwise the first entry equal but for case is taken,
// without going back if it leads nowhere.
bool OsFile_FindIgnoringCase(const std::string& path, size_t keepLength, std::string* found)
{
    if (keepLength > path.size()) return false;
    if (keepLength == 0 && !path.empty() && path[0] == '/') keepLength = 1;
    std::string current = path.substr(0, keepLength);
    size_t start = keepLength;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string folder = current.empty() ? std::string(".") : current;
        if (!current.empty() && current.back() != '/') current += '/';
        if (OsFile_Exists((current + part).c_str())) {
            current += part;
            continue;
        }
        UniqueDir dir(opendir(folder.c_str()));
        if (!dir) return false;
        bool matched = false;
        while (dirent* e = readdir(dir.get())) {
            if (strcasecmp(e->d_name, part.c_str()) == 0) {
                current += e->d_name;
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    // Catches a kept prefix that does not exist and a matched link with no target.
    if (!OsFile_Exists(current.c_str())) return false;
    *found = current;
    return true;
}
