// sprite_writer.cpp: see sprite_writer.h.
#include "gamewriter/sprite_writer.h"

namespace {

// `frames`: the table is written (a count of 0 read so far and no count word in the block
// means no table).
void WriteBitmapBlock(CDataFileImage& image, const SSprite& s, bool writeCount, bool frames,
                      const SpritePageEntryRef& pageEntryRef)
{
    // The count is left out when the caller has already written it, or when the layout has none.
    if (writeCount) image.U32(static_cast<uint32_t>(s.frames.size()));
    // With `frames` false the loop runs over an empty list, and the mask count follows directly.
    for (int32_t frame : frames ? s.frames : std::vector<int32_t>{}) {
        if (frame < 0)
            image.U32(0);
        else
            pageEntryRef(frame);
    }
    // Only the number of masks is written, not their sizes; a reader has to derive those from the
    // sprite's width and height.
    image.U32(static_cast<uint32_t>(s.masks.size()));
    for (const std::vector<uint8_t>& mask : s.masks)
        image.Bytes(mask.data(), mask.size());
}

void WriteVectorBlock(CDataFileImage& image, const SSprite& s, const SpritePageEntryRef& pageEntryRef)
{
    image.I32(s.vectorVersion);
    // The page entry list exists from version 8 on; for lower versions `vectorEntries` is ignored.
    if (s.vectorVersion >= 8) {
        image.U32(static_cast<uint32_t>(s.vectorEntries.size()));
        for (int32_t entry : s.vectorEntries) {
            if (entry < 0)
                image.U32(0);
            else
                pageEntryRef(entry);
        }
    }
    const std::vector<uint8_t> data = VectorData_Build(s.vector);
    image.Bytes(data.data(), data.size());
}

void WriteSprite(CDataFileImage& image, const SSprite& s, bool layerMode,
                 const std::function<void(const std::string&)>& stringRef, const SpritePageEntryRef& pageEntryRef)
{
    stringRef(s.name);
    // The order in these lists is the order in the file. Note right, bottom, top after left,
    // unlike the nine-slice block's left, top, right, bottom.
    for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop})
        image.I32(v);
    for (bool flag : {s.transparent, s.smooth, s.preload})
        image.I32(flag ? 1 : 0);
    for (int32_t v : {s.bboxMode, s.collisionKind, s.xOrigin, s.yOrigin})
        image.I32(v);
    // The name and the 13 words after it take 14 * 4 = 56 bytes, so the next word is the one at 56
    // that tells the two layouts apart.
    if (s.layoutVersion == 0) {
        const int32_t count = s.frameCountWord.value_or(static_cast<int32_t>(s.frames.size()));
        image.I32(count);
        // In layer mode a count of 0 is followed by a second count, the real number of frames, and
        // the table. With two frames and a frameCountWord of 0 the words are 0, 2 and two offsets.
        // Outside layer mode a 0 means no table. Any other frameCountWord changes the first count
        // only, and the table keeps its real length.
        WriteBitmapBlock(image, s, layerMode && count == 0, count != 0 || layerMode, pageEntryRef);
        return;
    }
    image.I32(-1);
    image.I32(s.layoutVersion);
    image.I32(s.type);
    const CDataFileImage::Label nineSlice = image.NewLabel();
    const CDataFileImage::Label sequence = image.NewLabel();
    // Used both for the offset here and for the record at the end, so the two cannot disagree. A
    // sequence given to an older layout or game is dropped.
    const bool hasSequence = layerMode && s.layoutVersion >= 2 && s.sequence;
    if (layerMode) {
        image.F32(s.playbackSpeed);
        image.I32(s.speedType);
        if (s.layoutVersion >= 2) {
            if (hasSequence)
                image.RefTo(sequence);
            else
                image.U32(0);
        }
        if (s.layoutVersion >= 3) {
            if (s.nineSlice)
                image.RefTo(nineSlice);
            else
                image.U32(0);
        }
    }
    // A vector sprite with a `typeBlock` skips the vector branch. Past that point `skeleton` is
    // tried first, and `typeBlock` is written only without one.
    if (s.type == 0) {
        WriteBitmapBlock(image, s, layerMode, layerMode, pageEntryRef);
    } else if (s.type == 1 && s.typeBlock.empty()) {
        WriteVectorBlock(image, s, pageEntryRef);
    } else if (s.skeleton) {
        const std::vector<uint8_t> block = SkeletonWriter_Block(*s.skeleton);
        image.Bytes(block.data(), block.size());
    } else {
        image.Bytes(s.typeBlock.data(), s.typeBlock.size());
    }
    // The same conditions as for the offset above, so the label is bound exactly when it was
    // referred to.
    if (layerMode && s.layoutVersion >= 3 && s.nineSlice) {
        image.Bind(nineSlice);
        const SSpriteNineSlice& n = *s.nineSlice;
        for (int32_t v : {n.left, n.top, n.right, n.bottom, n.enabled ? 1 : 0})
            image.I32(v);
        for (int32_t mode : n.tileModes)
            image.I32(mode);
    }
    if (!hasSequence) return;
    // Aligning has to come before the bind; otherwise the offset would point at the padding
    // instead of the word below.
    image.Align4();
    image.Bind(sequence);
    // The sequence offset leads to this word, and the record itself starts 4 bytes later.
    image.U32(1); // not read
    SequenceWriter_WriteRecord(image, *s.sequence, stringRef);
}

} // namespace

void SpriteWriter_WriteSPRT(CDataFileImage& image, const std::vector<SSprite>& sprites, bool layerMode,
                            const std::function<void(const std::string&)>& stringRef,
                            const SpritePageEntryRef& pageEntryRef)
{
    const uint32_t chunk = image.BeginChunk("SPRT");
    image.SlotTable(
        sprites, [](const SSprite& sprite) { return sprite.empty; },
        [&](const SSprite& sprite) {
            WriteSprite(image, sprite, layerMode, stringRef, pageEntryRef);
            // Masks and raw blocks can end at any byte, so the padding puts the next sprite back
            // on a multiple of 4.
            image.Align4();
        });
    image.EndChunk(chunk);
}
