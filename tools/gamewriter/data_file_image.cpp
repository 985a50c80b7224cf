// data_file_image.cpp: byte layout and deferred references of a data file.
#include "gamewriter/data_file_image.h"

#include <cstring>
#include <stdexcept>

// Builds the file as one growing byte vector: fields are appended low byte first, and values known
// only later start as zeros and are patched in place. The length placeholder at offset 4 waits for
// Finish, and the one BeginChunk leaves waits for EndChunk. RefTo queues a fixup against a label,
// Bind gives that label the current end of the file, and the two may come in either order. Finish
// must be the last call, since it moves the bytes out.
CDataFileImage::CDataFileImage()
{
    Bytes("FORM", 4);
    U32(0);
}

void CDataFileImage::U16(uint16_t v)
{
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void CDataFileImage::U32(uint32_t v)
{
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}

void CDataFileImage::U64(uint64_t v)
{
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void CDataFileImage::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void CDataFileImage::Bytes(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void CDataFileImage::PatchU32(uint32_t at, uint32_t v)
{
    // Byte i takes bits 8*i and up, and at() throws if the field reaches past the bytes written so
    // far.
    for (int i = 0; i < 4; ++i)
        m_bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t CDataFileImage::ReadU32(uint32_t at) const
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(m_bytes.at(at + i)) << (8 * i);
    return v;
}

uint32_t CDataFileImage::BeginChunk(std::string_view tag)
{
    if (tag.size() != 4) throw std::invalid_argument("chunk tags have four letters");
    const uint32_t start = Size();
    Bytes(tag.data(), 4);
    U32(0);
    return start;
}

void CDataFileImage::EndChunk(uint32_t chunkStart)
{
    // The length leaves out the 8 bytes of tag and length field: a chunk begun at 8 and ended at
    // size 28 stores 12 at offset 12.
    PatchU32(chunkStart + 4, Size() - chunkStart - 8);
}

CDataFileImage::Label CDataFileImage::NewLabel()
{
    m_labels.push_back(kUnbound);
    return static_cast<Label>(m_labels.size() - 1);
}

std::vector<CDataFileImage::Label> CDataFileImage::NewLabels(size_t count)
{
    std::vector<Label> labels;
    for (size_t i = 0; i < count; ++i)
        labels.push_back(NewLabel());
    return labels;
}

void CDataFileImage::Bind(Label label)
{
    m_labels.at(label) = Size();
}

void CDataFileImage::RefTo(Label label, uint32_t addend)
{
    m_fixups.push_back({Size(), label, addend});
    U32(0);
}

void CDataFileImage::List(const std::vector<Label>& labels)
{
    U32(static_cast<uint32_t>(labels.size()));
    for (Label l : labels)
        RefTo(l);
}

std::vector<uint8_t> CDataFileImage::Finish()
{
    // Fixups wait until here because a label may be bound long after the field that refers to it.
    for (const SFixup& f : m_fixups) {
        if (m_labels.at(f.label) == kUnbound)
            throw std::logic_error("a reference names a place that was never written");
        PatchU32(f.at, m_labels[f.label] + f.addend);
    }
    m_fixups.clear();
    PatchU32(4, Size() - 8);
    return std::move(m_bytes);
}
