// file_find.cpp: folder listings through the platform layer, matched with fnmatch. Files
// carry the archive bit, as a freshly written file does on the engine's first system;
// names starting with '.' count as hidden.
#include "extension/file_find.h"

#include "os/os_file.h"
#include "platform/file_builtins.h"
#include "platform/load_save.h"

#include <fnmatch.h>

#include <string>
#include <vector>

namespace {

// Lists folder entries that match a mask and reports a file's attribute bits. ListMatches splits
// the mask into folder and pattern, and asks AttributesOf for the bits of each matching name and
// Wanted whether the filter lets them through. A path that cannot be examined has the attributes
// 0, while an existing one has at least the folder or the archive bit; File_GetAttributes relies
// on this to tell a missing save file from a present one.
int AttributesOf(const std::string& path, const std::string& name)
{
    SOsFileInfo info;
    if (!OsFile_Stat(path.c_str(), &info)) return 0;
    int attributes = info.isFolder ? kFileAttrFolder : kFileAttrArchive;
    if (info.readOnly) attributes |= kFileAttrReadOnly;
    if (!name.empty() && name.front() == '.') attributes |= kFileAttrHidden;
    return attributes;
}

// Filter 0 takes files but no folders, 16 takes both, 1 takes only read-only files, and 17 adds
// folders to those.
bool Wanted(int attributes, int filter)
{
    if ((attributes & kFileAttrFolder) != 0) return (filter & kFileAttrFolder) != 0;
    return (filter & ~kFileAttrFolder) == 0 || (attributes & filter) != 0;
}

void ListMatches(SFileFindList* list, const char* mask, int filter)
{
    if (mask == nullptr || *mask == '\0') return;
    const std::string text = mask;
    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    if (pattern == "*.*") pattern = "*";
    std::vector<SOsFolderEntry> entries;
    if (!OsFile_ListFolder(folder.c_str(), &entries)) return;
    for (const SOsFolderEntry& e : entries) {
        // Without FNM_PERIOD a leading star also matches names starting with a dot, so hidden
        // files reach the filter.
        if (fnmatch(pattern.c_str(), e.name.c_str(), FNM_CASEFOLD) != 0) continue;
        if (Wanted(AttributesOf(folder + "/" + e.name, e.name), filter))
            FileFind_AddName(list, e.name.c_str());
    }
}

} // namespace

void File_FindFirstImpl(SFileFindList* list, const char* saveMask, const char* bundleMask, int attributes)
{
    ListMatches(list, saveMask, attributes);
    ListMatches(list, bundleMask, attributes);
}

int File_GetAttributes(const char* name)
{
    char path[kMaxMappedPath];
    const std::string base = name != nullptr ? name : "";
    // Both kinds of slash end a folder, since the hidden bit depends on the first character of the
    // last component alone.
    const size_t cut = base.find_last_of("\\/");
    const std::string leaf = cut == std::string::npos ? base : base.substr(cut + 1);
    LoadSave_MapSavePath(path, sizeof path, name);
    if (int attributes = path[0] != '\0' ? AttributesOf(path, leaf) : 0) return attributes;
    LoadSave_MapBundlePath(path, sizeof path, name);
    return path[0] != '\0' ? AttributesOf(path, leaf) : 0;
}
