// lang_tags_writer.cpp: see lang_tags_writer.h. Asset records lie inside the TAGS chunk,
// after its offset table.
#include "gamewriter/lang_tags_writer.h"

#include "gamewriter/data_file_image.h"

#include <algorithm>
#include <stdexcept>

// Writes the LANG and TAGS chunks field by field between BeginChunk and EndChunk, with counts and
// keys as 32-bit words and each string handed to the caller's stringRef. LANG is one flat run,
// while TAGS ends in a list of labels bound to the asset records as they are written. The order of
// the calls is the file layout, so moving one moves a field.
void LangTagsWriter_WriteLANG(CDataFileImage& image, const std::vector<std::string>& keys,
                              const std::vector<SLanguage>& languages, const StringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("LANG");
    image.U32(1);
    image.U32(uint32_t(languages.size()));
    image.U32(uint32_t(keys.size()));
    for (const std::string& key : keys)
        stringRef(key);
    for (const SLanguage& language : languages) {
        // No text count is stored per language, so a reader can only go by the key count. A
        // mismatch would shift what follows, hence the throw.
        if (language.texts.size() != keys.size())
            throw std::invalid_argument("language " + language.name + ": one text per entry key");
        stringRef(language.name);
        stringRef(language.region);
        for (const std::string& text : language.texts)
            stringRef(text);
    }
    image.EndChunk(chunk);
}

void LangTagsWriter_WriteTAGS(CDataFileImage& image, uint32_t version, const std::vector<std::string>& names,
                              const std::vector<SAssetTags>& assets, const StringRefFn& stringRef)
{
    std::vector<std::string> all = names;
    // Only asset tags are checked for duplicates. Names {"boss"} with an asset tagged {"enemy",
    // "boss"} give boss, enemy.
    for (const SAssetTags& asset : assets)
        for (const std::string& tag : asset.tags)
            if (std::find(all.begin(), all.end(), tag) == all.end()) all.push_back(tag);
    const uint32_t chunk = image.BeginChunk("TAGS");
    image.U32(version);
    image.U32(uint32_t(all.size()));
    for (const std::string& name : all)
        stringRef(name);
    const std::vector<CDataFileImage::Label> records = image.NewLabels(assets.size());
    image.List(records);
    for (size_t i = 0; i < assets.size(); ++i) {
        image.Bind(records[i]);
        // Type 1 with index 5 gives 0x01000005. The mask keeps a negative index out of the type
        // byte.
        image.U32(uint32_t(assets[i].type) << 24 | (uint32_t(assets[i].index) & 0xFFFFFFu));
        image.U32(uint32_t(assets[i].tags.size()));
        for (const std::string& tag : assets[i].tags)
            stringRef(tag);
    }
    image.EndChunk(chunk);
}
