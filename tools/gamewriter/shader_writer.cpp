// shader_writer.cpp: see shader_writer.h.
#include "gamewriter/shader_writer.h"

namespace {

void OptionalText(CDataFileImage& image, const std::string& text, const StringRefFn& stringRef)
{
    if (text.empty())
        image.U32(0);
    else
        stringRef(text);
}

// The level decides how much follows. Level 0 writes the level word alone, level 1 adds the four
// offset and length pairs, and level 2 adds 16 zero bytes after them.
void WriteExtension(CDataFileImage& image, const SShader& s, const std::vector<CDataFileImage::Label>& blobs)
{
    image.I32(s.extensionLevel);
    if (s.extensionLevel < 1) return;
    for (size_t i = 0; i < 4; ++i) {
        // An empty blob gets offset 0 and length 0. The label of any other blob is only referred
        // to here; ShaderWriter_WriteSHDR binds it once all entries are written.
        if (s.blobs[i].empty())
            image.U32(0);
        else
            image.RefTo(blobs[i]);
        image.U32(static_cast<uint32_t>(s.blobs[i].size()));
    }
    if (s.extensionLevel >= 2) image.Zero(16); // two further offsets, none given
}

void WriteEntry(CDataFileImage& image, const SShader& s, const std::vector<CDataFileImage::Label>& blobs,
                const StringRefFn& stringRef)
{
    stringRef(s.name);
    // Bit 31 announces the extension block, so it must agree with the test at the end of this
    // function: type 1 with level 0 gives 0x80000001.
    image.U32(s.type | (s.extensionLevel >= 0 ? 0x80000000u : 0u));
    OptionalText(image, s.vertex, stringRef);
    OptionalText(image, s.fragment, stringRef);
    image.Zero(16); // sources 2 to 5
    OptionalText(image, s.vertexProgram, stringRef);
    OptionalText(image, s.pixelProgram, stringRef);
    image.U32(static_cast<uint32_t>(s.attributes.size()));
    for (const std::string& a : s.attributes)
        stringRef(a);
    if (s.extensionLevel >= 0) WriteExtension(image, s, blobs);
}

} // namespace

void ShaderWriter_WriteSHDR(CDataFileImage& image, const std::vector<SShader>& shaders,
                            const StringRefFn& stringRef)
{
    // Without shaders there is no SHDR chunk at all, not a chunk with a count of 0.
    if (shaders.empty()) return;
    const uint32_t chunk = image.BeginChunk("SHDR");
    const auto entries = image.NewLabels(shaders.size());
    image.U32(static_cast<uint32_t>(shaders.size()));
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (shaders[i].empty)
            image.U32(0);
        else
            image.RefTo(entries[i]);
    }
    // Blob labels are kept per shader because the entries are written in one pass and the blob
    // bytes in a later one.
    std::vector<std::vector<CDataFileImage::Label>> blobs(shaders.size());
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (shaders[i].empty) continue;
        blobs[i] = image.NewLabels(4);
        image.Bind(entries[i]);
        WriteEntry(image, shaders[i], blobs[i], stringRef);
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        // These skips mirror the conditions under which WriteExtension refers to a label, so that
        // the labels referred to and the labels bound stay the same set. Change both together.
        if (shaders[i].empty || shaders[i].extensionLevel < 1) continue;
        for (size_t b = 0; b < 4; ++b) {
            if (shaders[i].blobs[b].empty()) continue;
            image.Bind(blobs[i][b]);
            image.Bytes(shaders[i].blobs[b].data(), shaders[i].blobs[b].size());
            // Padding comes after the bytes and is not part of the length word, which holds the
            // blob's own size.
            image.Align4();
        }
    }
    image.EndChunk(chunk);
}
