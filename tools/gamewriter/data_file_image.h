// data_file_image.h: the bytes of a data file while it is being written: the FORM
// container, chunks, little-endian fields, and references to places not written yet.
// Invariant: every stored offset is absolute from the first byte of the file, and every
// reference made with RefTo points at a label bound before Finish, or Finish throws.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class CDataFileImage
{
  public:
    using Label = uint32_t;

    CDataFileImage(); // starts with "FORM" and its length field

    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, size_t size);
    void Zero(size_t count) { m_bytes.resize(m_bytes.size() + count, 0); }
    void Align4() { Zero((4 - m_bytes.size() % 4) % 4); }
    void PatchU32(uint32_t at, uint32_t v);
    uint32_t ReadU32(uint32_t at) const;

    // A chunk: tag, then the payload length, filled in by EndChunk.
    uint32_t BeginChunk(std::string_view tag);
    void EndChunk(uint32_t chunkStart);

    Label NewLabel();
    std::vector<Label> NewLabels(size_t count);
    void Bind(Label label); // the label names the current end of the file
    // A u32 field that will hold the label's file offset plus the addend.
    void RefTo(Label label, uint32_t addend = 0);
    // A u32 count, then a reference to each label.
    void List(const std::vector<Label>& labels);
    // An asset table: a u32 count, then each record's offset (0 for an empty slot), then each
    // record that is not empty, written by write(record) where its offset points.
    template <class T, class IsEmpty, class Write>
    void SlotTable(const std::vector<T>& records, IsEmpty isEmpty, Write write)
    {
        const std::vector<Label> entries = NewLabels(records.size());
        U32(static_cast<uint32_t>(records.size()));
        for (size_t i = 0; i < records.size(); ++i) {
            if (isEmpty(records[i]))
                U32(0);
            else
                RefTo(entries[i]);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            if (isEmpty(records[i])) continue;
            Bind(entries[i]);
            write(records[i]);
        }
    }

    // Resolves the references, stores the FORM length and hands the bytes over.
    std::vector<uint8_t> Finish();

  private:
    struct SFixup
    {
        uint32_t at;
        Label label;
        uint32_t addend;
    };
    static constexpr uint32_t kUnbound = 0xFFFFFFFF;

    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_labels; // label -> offset, kUnbound until bound
    std::vector<SFixup> m_fixups;
};
