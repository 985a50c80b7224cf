// sk_atlas.cpp: see sk_atlas.h. A line is "page <name>" or "region <x> <y> <width> <height>
// <name>"; names run to the end of the line, blank lines are skipped.
#include "skeleton/sk_atlas.h"

#include <cstdio>
#include <string_view>

namespace {

// Turns atlas text into an SkAtlas in two stages. The reader first collects every line into plain
// records; only then are the pages built and handed to the host for their textures, and after them
// the regions. That order matters, because a region's texture coordinates divide by the page size
// the host sets while it makes the texture. Regions name their page by index while reading and by
// pointer afterwards, and the atlas holds pages through unique_ptr so that those pointers survive
// growth of the list.
struct SPageLine
{
    std::string name;
};

struct SRegionLine
{
    size_t page; // index of the page line it follows
    std::string name;
    int32_t x, y, width, height;
};

// The carriage return counts as blank, so text with CR LF line ends reads the same; the line feed
// never gets here, since Read splits on it.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The word at the front of s (s keeps what follows it).
std::string_view TakeWord(std::string_view* s)
{
    *s = Trim(*s);
    // Stays 0 when nothing but blanks was left, so callers see the end of the line as an empty
    // word.
    size_t end = 0;
    while (end < s->size() && !IsBlank((*s)[end]))
        end++;
    const std::string_view word = s->substr(0, end);
    s->remove_prefix(end);
    return word;
}

// A whole number from 0 to 2^31 - 1.
bool TakeCount(std::string_view* s, int32_t* out)
{
    const std::string_view word = TakeWord(s);
    // Ten digits are the length of 2147483647; the limit keeps value far from overflowing 64 bits.
    // Leading zeros count towards it.
    if (word.empty() || word.size() > 10) return false;
    int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // 2147483648 has ten digits and gets this far, but would not fit the int32_t.
    if (value > INT32_MAX) return false;
    *out = int32_t(value);
    return true;
}

// After a failed Read the lists still hold the lines before the broken one, so they are of use
// only when it returned true.
class CAtlasText
{
  public:
    bool Read(std::string_view text, std::string* error);

    std::vector<SPageLine> m_pages;
    std::vector<SRegionLine> m_regions;

  private:
    bool Line(std::string_view line, int number, std::string* error);
    static bool Fail(std::string* error, int line, const char* what)
    {
        char text[160];
        std::snprintf(text, sizeof text, "atlas line %d: %s", line, what);
        *error = text;
        // Constant, so that a caller can record the reason and give up in one return statement.
        return false;
    }
};

bool CAtlasText::Read(std::string_view text, std::string* error)
{
    int number = 1;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // On a last line without a line feed end is npos, and substr then takes all that is left.
        const std::string_view line = text.substr(0, end);
        if (!Line(line, number, error)) return false;
        // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and read
        // the same line forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
        number++;
    }
    return true;
}

bool CAtlasText::Line(std::string_view line, int number, std::string* error)
{
    // A std::string would keep the NUL, but the page path goes to the host as a C string and would
    // end there.
    if (line.find('\0') != std::string_view::npos) return Fail(error, number, "a NUL character");
    std::string_view rest = line;
    const std::string_view keyword = TakeWord(&rest);
    if (keyword.empty()) return true;
    if (keyword == "page") {
        const std::string_view name = Trim(rest);
        if (name.empty()) return Fail(error, number, "a page without a name");
        m_pages.push_back({std::string(name)});
        return true;
    }
    if (keyword != "region") return Fail(error, number, "neither a page nor a region");
    if (m_pages.empty()) return Fail(error, number, "a region before any page");
    // The region belongs to the latest page line; the check above keeps the subtraction from
    // wrapping.
    SRegionLine region{m_pages.size() - 1, {}, 0, 0, 0, 0};
    if (!TakeCount(&rest, &region.x) || !TakeCount(&rest, &region.y) || !TakeCount(&rest, &region.width) ||
        !TakeCount(&rest, &region.height))
        return Fail(error, number, "a region needs x, y, width and height as whole numbers");
    // Only the ends are trimmed: "region 0 0 32 16 left arm" names the region "left arm".
    const std::string_view name = Trim(rest);
    if (name.empty()) return Fail(error, number, "a region without a name");
    region.name = name;
    m_regions.push_back(std::move(region));
    return true;
}

// Folder and page name as one path: the folder ends in a separator unless it is empty.
std::string PagePath(const char* folder, const std::string& name)
{
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

// A page whose size is not positive gives 0 instead of a division by zero. On a page 256 wide, x =
// 64 gives 0.25.
float Over(int64_t value, int32_t size)
{
    return size > 0 ? float(double(value) / double(size)) : 0.0f;
}

} // namespace

SkAtlas* SkAtlas_Create(const char* text, size_t length, const char* folder, std::string* error)
{
    CAtlasText lines;
    // Null text counts as empty whatever the length, and empty text makes an atlas without pages,
    // not an error.
    if (!lines.Read(std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0), error))
        return nullptr;
    auto* atlas = new SkAtlas();
    for (SPageLine& line : lines.m_pages) {
        auto page = std::make_unique<SkAtlasPage>();
        page->name = std::move(line.name);
        SkAtlasPage_CreateTexture(page.get(), PagePath(folder, page->name).c_str());
        atlas->pages.push_back(std::move(page));
    }
    for (SRegionLine& line : lines.m_regions) {
        auto region = std::make_unique<SkAtlasRegion>();
        // Valid because the loop above made exactly one page per page line, in the same order.
        SkAtlasPage* page = atlas->pages[line.page].get();
        region->name = std::move(line.name);
        region->page = page;
        region->x = line.x;
        region->y = line.y;
        region->width = line.width;
        region->height = line.height;
        region->u = Over(line.x, page->width);
        region->v = Over(line.y, page->height);
        // Summed in 64 bits, as x and width may each be as large as 2^31 - 1.
        region->u2 = Over(int64_t(line.x) + line.width, page->width);
        region->v2 = Over(int64_t(line.y) + line.height, page->height);
        atlas->regions.push_back(std::move(region));
    }
    return atlas;
}

void SkAtlas_Dispose(SkAtlas* atlas)
{
    if (atlas == nullptr) return;
    // The textures must go first, since deleting the atlas frees the page records that hold their
    // ids.
    for (const std::unique_ptr<SkAtlasPage>& page : atlas->pages)
        SkAtlasPage_DisposeTexture(page.get());
    delete atlas;
}

SkAtlasRegion* SkAtlas_FindRegion(const SkAtlas* atlas, const std::string& name)
{
    if (atlas == nullptr) return nullptr;
    for (const std::unique_ptr<SkAtlasRegion>& region : atlas->regions)
        if (region->name == name) return region.get();
    return nullptr;
}

SkAtlasPage* SkAtlas_AddPage(SkAtlas* atlas, const std::string& name)
{
    atlas->pages.push_back(std::make_unique<SkAtlasPage>());
    atlas->pages.back()->name = name;
    return atlas->pages.back().get();
}

SkAtlasRegion* SkAtlas_AddRegion(SkAtlas* atlas, SkAtlasPage* page, const std::string& name)
{
    atlas->regions.push_back(std::make_unique<SkAtlasRegion>());
    SkAtlasRegion* region = atlas->regions.back().get();
    region->name = name;
    region->page = page;
    return region;
}
