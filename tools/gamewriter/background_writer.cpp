// background_writer.cpp: see background_writer.h.
#include "gamewriter/background_writer.h"

// Writes the background table by handing SlotTable a test for empty slots and a callback that
// writes one entry, field after field in file order. Names and page entries go through the
// caller's two callbacks, and a negative page entry becomes a plain 0.
void BackgroundWriter_WriteBGND(CDataFileImage& image, const std::vector<SBackground>& backgrounds,
                                const std::function<void(const std::string&)>& stringRef,
                                const std::function<void(int32_t pageEntry)>& pageEntryRef)
{
    const uint32_t chunk = image.BeginChunk("BGND");
    image.SlotTable(
        backgrounds, [](const SBackground& b) { return b.empty; },
        [&](const SBackground& b) {
            stringRef(b.name);
            image.U32(b.transparent ? 1 : 0);
            image.U32(b.smooth ? 1 : 0);
            image.U32(b.preload ? 1 : 0);
            if (b.pageEntry < 0)
                image.U32(0);
            else
                pageEntryRef(b.pageEntry);
            // The list's order is the file's order; the closing 0 is a fixed word ahead of the
            // frame time.
            for (uint32_t v : {b.tilesetVersion, b.tileWidth, b.tileHeight, b.borderX, b.borderY, b.columns,
                               b.framesPerTile, b.tileCount, 0u})
                image.U32(v);
            image.U64(static_cast<uint64_t>(b.frameTime));
            for (uint32_t id : b.tileIds)
                image.U32(id);
        });
    image.EndChunk(chunk);
}
