// audio_writer.cpp: see audio_writer.h.
#include "gamewriter/audio_writer.h"

#include "gamewriter/data_file_image.h"

#include <cstring>

namespace {

// The file a sound's block goes to: its group's, or the data file when there are no groups.
int32_t Placement(const SSound& s, bool grouped)
{
    // Without groups the sound's own number is ignored: a sound with group 3 still counts as file
    // 0.
    return grouped ? s.group : 0;
}

// Counts the earlier sounds that have data and go to the same file. It uses the same two
// conditions as AudioWriter_WriteAUDO, and they must stay alike, or the index in SOND would name
// another block. With groups 0, 1, 0 and data in each, the indices are 0, 0, 1.
int32_t AudioIndex(const std::vector<SSound>& sounds, size_t i, bool grouped)
{
    if (sounds[i].data.empty()) return -1;
    int32_t index = 0;
    for (size_t j = 0; j < i; ++j)
        if (Placement(sounds[j], grouped) == Placement(sounds[i], grouped) && !sounds[j].data.empty())
            ++index;
    return index;
}

// Shifts put the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A count and that many offsets, each to a label bound later.
std::vector<CDataFileImage::Label> OffsetTable(CDataFileImage& image, size_t count)
{
    // The table comes before the entries, whose positions are not known yet, so it refers to
    // labels. The caller must bind label i where entry i starts.
    std::vector<CDataFileImage::Label> labels;
    for (size_t i = 0; i < count; ++i)
        labels.push_back(image.NewLabel());
    image.U32(uint32_t(count));
    for (CDataFileImage::Label l : labels)
        image.RefTo(l);
    return labels;
}

} // namespace

void AudioWriter_WriteSOND(CDataFileImage& image, const std::vector<SSound>& sounds, bool grouped,
                           const StringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("SOND");
    const std::vector<CDataFileImage::Label> entries = OffsetTable(image, sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SSound& s = sounds[i];
        image.Bind(entries[i]);
        stringRef(s.name);
        image.I32(s.kind);
        image.U32(0);
        if (s.fileName.empty())
            image.U32(0);
        else
            stringRef(s.fileName);
        image.U32(0);
        image.F32(s.volume);
        image.F32(1.0f);
        // The group is written as given even when `grouped` is false; only the index after it then
        // counts all sounds as one file.
        image.I32(s.group);
        image.I32(AudioIndex(sounds, i, grouped));
    }
    image.EndChunk(chunk);
}

void AudioWriter_WriteAGRP(CDataFileImage& image, const std::vector<std::string>& groups,
                           const StringRefFn& stringRef)
{
    const uint32_t chunk = image.BeginChunk("AGRP");
    const std::vector<CDataFileImage::Label> entries = OffsetTable(image, groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        image.Bind(entries[i]);
        stringRef(groups[i]);
    }
    image.EndChunk(chunk);
}

void AudioWriter_WriteAUDO(CDataFileImage& image, const std::vector<SSound>& sounds, bool grouped,
                           int32_t group)
{
    // The blocks keep the order of declaration, which AudioIndex counts on. The pointers lead into
    // `sounds`, so that vector must not change while they are in use.
    std::vector<const SSound*> blocks;
    for (const SSound& s : sounds)
        if (Placement(s, grouped) == group && !s.data.empty()) blocks.push_back(&s);
    const uint32_t chunk = image.BeginChunk("AUDO");
    const std::vector<CDataFileImage::Label> labels = OffsetTable(image, blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Aligning before the bind makes the table's offset point at the size word and not at the
        // padding in front of it.
        image.Align4();
        image.Bind(labels[i]);
        image.U32(uint32_t(blocks[i]->data.size()));
        image.Bytes(blocks[i]->data.data(), blocks[i]->data.size());
    }
    // Done before EndChunk, so the padding after the last block belongs to the chunk.
    image.Align4();
    image.EndChunk(chunk);
}

std::vector<uint8_t> AudioWriter_BuildGroupFile(const std::vector<SSound>& sounds, int32_t group)
{
    CDataFileImage image;
    // Passing true for `grouped` makes each sound's own group number decide whether it is in this
    // file.
    AudioWriter_WriteAUDO(image, sounds, true, group);
    return image.Finish();
}

std::vector<uint8_t> Wave_File(const std::vector<SWaveChunk>& chunks)
{
    std::vector<uint8_t> body;
    for (const SWaveChunk& c : chunks) {
        body.insert(body.end(), c.tag.begin(), c.tag.end());
        PutU32(body, uint32_t(c.bytes.size()));
        body.insert(body.end(), c.bytes.begin(), c.bytes.end());
        // The pad byte is not part of the size written above: a chunk of 3 bytes says 3 and takes
        // 4.
        if (c.bytes.size() % 2 != 0) body.push_back(0);
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The size counts the "WAVE" tag and the chunks but not the 8 bytes before them. Two mono
    // 16-bit samples give a body of 24 + 12 = 36 bytes, so 40 is written and the file has 48.
    PutU32(out, uint32_t(body.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Wave_Fmt(int32_t formatTag, int32_t channels, int32_t rate, int32_t bits)
{
    std::vector<uint8_t> fmt;
    PutU16(fmt, uint16_t(formatTag));
    PutU16(fmt, uint16_t(channels));
    PutU32(fmt, uint32_t(rate));
    // Bytes per second, then bytes per frame across all channels: 22050 Hz, mono, 16 bits gives
    // 44100 and 2.
    PutU32(fmt, uint32_t(rate * channels * bits / 8));
    PutU16(fmt, uint16_t(channels * bits / 8));
    PutU16(fmt, uint16_t(bits));
    return fmt;
}

std::vector<uint8_t> Wave_Pcm16(int32_t channels, int32_t rate, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    return Wave_File({{"fmt ", Wave_Fmt(1, channels, rate, 16)}, {"data", data}});
}
