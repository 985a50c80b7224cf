// os_fonts.cpp: installed fonts through fontconfig. Only fonts fontconfig lists are
// answered: a name is compared with their file names and families, never used as a path.
#include "os/os_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

struct SFontSetDeleter
{
    void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
using UniqueFontSet = std::unique_ptr<FcFontSet, SFontSetDeleter>;

struct SConfigDeleter
{
    void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
};

// The configuration is loaded on first use and kept for the life of the process.
FcConfig* Config()
{
    static const std::unique_ptr<FcConfig, SConfigDeleter> config(FcInitLoadConfigAndFonts());
    return config.get();
}

// Fonts matching `pattern` (the family, or nothing for all), with the listed properties.
UniqueFontSet List(const char* family)
{
    FcConfig* config = Config();
    if (config == nullptr) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (family != nullptr) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* properties = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    UniqueFontSet set(FcFontList(config, pattern, properties));
    FcObjectSetDestroy(properties);
    FcPatternDestroy(pattern);
    return set;
}

// The file of a listed font, when it is face 0 of its file.
const char* FileOfFirstFace(FcPattern* font)
{
    int index = 0;
    FcChar8* file = nullptr;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    return reinterpret_cast<const char*>(file);
}

// How far a font is from the regular upright face: lower is nearer.
int DistanceFromRegular(FcPattern* font)
{
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    return std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
}

} // namespace

bool OsFonts_FindByFileName(const char* fileName, std::string* path)
{
    if (fileName == nullptr || *fileName == '\0') return false;
    UniqueFontSet set = List(nullptr);
    if (set == nullptr) return false;
    for (int i = 0; i < set->nfont; i++) {
        const char* file = FileOfFirstFace(set->fonts[i]);
        if (file == nullptr) continue;
        const char* slash = std::strrchr(file, '/');
        if (strcasecmp(slash != nullptr ? slash + 1 : file, fileName) != 0) continue;
        *path = file;
        return true;
    }
    return false;
}

bool OsFonts_FindByFamily(const char* family, std::string* path)
{
    if (family == nullptr || *family == '\0') return false;
    UniqueFontSet set = List(family);
    if (set == nullptr) return false;
    int best = -1, bestDistance = 0;
    for (int i = 0; i < set->nfont; i++) {
        if (FileOfFirstFace(set->fonts[i]) == nullptr) continue;
        const int distance = DistanceFromRegular(set->fonts[i]);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0) return false;
    *path = FileOfFirstFace(set->fonts[best]);
    return true;
}

bool OsFonts_FindSansSerif(std::string* path, int* faceIndex)
{
    FcConfig* config = Config();
    if (config == nullptr) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) return false;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    int index = 0;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (found) {
        *path = reinterpret_cast<const char*>(file);
        *faceIndex = index;
    }
    FcPatternDestroy(match);
    return found;
}
