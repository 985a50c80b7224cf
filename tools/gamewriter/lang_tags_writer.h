// lang_tags_writer.h: the LANG chunk (entry keys, then per language a name, a region and
// one text per key) and the TAGS chunk (version, tag names, then asset records that each
// name an asset key and its tags) of a test game.
//
//   TestGame()
//       .LanguageKeys({"greeting"})
//       .Language({.name = "English", .region = "GB", .texts = {"Hello"}})
//       .AssetTags({.type = 1, .index = 0, .tags = {"enemy", "boss"}})
//
// Every tag an asset carries is also written as a tag name, in the order first met, after
// the names given with TagName.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gamewriter/audio_writer.h"

class CDataFileImage;

struct SLanguage
{
    std::string name{};
    std::string region{};
    std::vector<std::string> texts{}; // one per entry key
};

struct SAssetTags
{
    int32_t type = 0;  // the asset type number (0 object, 1 sprite, 2 sound ...)
    int32_t index = 0; // the record's key is (type << 24) | index
    std::vector<std::string> tags{};
};

void LangTagsWriter_WriteLANG(CDataFileImage& image, const std::vector<std::string>& keys,
                              const std::vector<SLanguage>& languages, const StringRefFn& stringRef);
void LangTagsWriter_WriteTAGS(CDataFileImage& image, uint32_t version, const std::vector<std::string>& names,
                              const std::vector<SAssetTags>& assets, const StringRefFn& stringRef);
