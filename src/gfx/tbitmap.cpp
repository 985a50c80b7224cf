// tbitmap.cpp: the BMP-style blocks. Every read of a block checks the pixel offset and
// pitch x height against the block's size; a block that does not hold its pixels gives a
// bitmap without pixels.
#include "gfx/tbitmap.h"

#include "platform/memory_manager.h"

#include <cstring>

namespace {

// Holds pictures in single memory blocks, a BMP-like header followed by the pixels, and moves them
// between bitmaps and loaders. A TBitmap either makes its block at the first Lock or takes one
// over through CopyFrom or AttachBMP, which believe the header only after HoldsPixels agrees. Each
// block has one owner that frees it through the memory manager, so sharing a picture means copying
// its block. The change count rises with each change of block, size or format.
constexpr uint32_t kInfoHeaderSize = 40;

// Copied byte by byte, so the address needs no alignment; the value is in the machine's own byte
// order.
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void Put16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Undoes BitsOfFormat for formats 1 to 7, so a block written by Lock reads back with its format:
// format 4 is stored as 15 bits and 15 gives 4. Other depths count as 32-bit.
int32_t FormatOfBits(uint16_t bits)
{
    switch (bits) {
    case 1:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 15:
        return 4;
    case 16:
        return 5;
    case 24:
        return 6;
    default:
        return 7;
    }
}

uint16_t BitsOfFormat(int32_t format)
{
    static const uint16_t kBits[] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

// Bytes per row without the padding to four bytes that BMP files use: a 24-bit row of 5 pixels
// takes 15 bytes, not 16.
uint32_t PitchOf(int32_t format, uint32_t width)
{
    switch (format) {
    case 1:
        return width / 8;
    case 2:
        return width / 2;
    case 3:
        return width;
    case 4:
    case 5:
        return 2 * width;
    case 6:
        return 3 * width;
    default:
        return 4 * width;
    }
}

// The pixel offset is at byte 8 and the info header starts at 12, which puts width at 16, height
// at 20 and bits at 26; the readers below use the same places. Bytes 0 to 7 are not written.
void WriteHeader(uint8_t* block, uint32_t width, int32_t height, uint16_t bits)
{
    Put32(block + 8, kBitmapHeaderSize);
    Put32(block + 12, kInfoHeaderSize);
    Put32(block + 16, width);
    Put32(block + 20, uint32_t(height));
    Put16(block + 24, 1);
    Put16(block + 26, bits);
    Put32(block + 28, 0);
}

// The offset is checked against the size before the subtraction, which would wrap otherwise, and
// the product is 64-bit for the same reason. With 100 bytes after the offset, a pitch of 40 holds
// 2 rows (80) but not 3 (120). Negative heights are refused.
bool HoldsPixels(uint32_t blockSize, uint32_t offset, uint32_t pitch, int32_t height)
{
    return height >= 0 && offset >= kBitmapHeaderSize && offset <= blockSize &&
           uint64_t(pitch) * uint64_t(height) <= blockSize - offset;
}

} // namespace

TBitmap::~TBitmap()
{
    FreeBlock();
}

TBitmap* TBitmap_Create()
{
    return new TBitmap;
}

// The pixel pointer points into the block, so both are cleared together. Width, height and format
// stay, and a later Lock makes a new block from them.
void TBitmap::FreeBlock()
{
    if (m_block != nullptr) MemoryManager::Free(m_block);
    m_block = m_pixels = nullptr;
    m_blockSize = 0;
    m_changeCount++;
}

// The setters change only the description, not a block already made, so format and size must be
// set before the first Lock.
void TBitmap::UpdatePitch()
{
    m_pitch = PitchOf(m_format, m_width);
    m_changeCount++;
}

void TBitmap::SetWidth(uint32_t width)
{
    m_width = width;
    UpdatePitch();
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    UpdatePitch();
}

void TBitmap::SetFormat(int32_t format)
{
    m_format = format;
    UpdatePitch();
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, uint32_t* pitch)
{
    if (m_block == nullptr) {
        // A negative height counts as no rows, which leaves a block of just the header.
        const uint64_t size = uint64_t(m_pitch) * uint64_t(m_height > 0 ? m_height : 0) + kBitmapHeaderSize;
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, true));
        m_blockSize = uint32_t(size);
        // The header says what the block holds, so a copy of it reads back the same bitmap.
        WriteHeader(m_block, m_width, m_height, BitsOfFormat(m_format));
        m_pixels = m_block + kBitmapHeaderSize;
    }
    if (pitch != nullptr) *pitch = m_pitch;
    // The row is not checked against the height; the caller must stay inside the bitmap.
    if (rowPointer != nullptr) *rowPointer = m_pixels + size_t(row) * m_pitch;
    return m_pixels;
}

void TBitmap::CopyFrom(IBitmap* other)
{
    FreeBlock();
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    const auto* source = dynamic_cast<const TBitmap*>(other);
    // Only another TBitmap with a block has pixels to copy; from other sources just the width and
    // height come over.
    if (source != nullptr && source->m_block != nullptr && source->m_blockSize >= kBitmapHeaderSize) {
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(source->m_blockSize, __FILE__, __LINE__, false));
        std::memcpy(m_block, source->m_block, source->m_blockSize);
        m_blockSize = source->m_blockSize;
        // Size and format come from the copied header rather than the source's fields, which its
        // setters may have changed since the block was made.
        m_width = Get32(m_block + 16);
        m_height = int32_t(Get32(m_block + 20));
        uint16_t bits;
        std::memcpy(&bits, m_block + 26, 2);
        m_format = FormatOfBits(bits);
        m_pitch = PitchOf(m_format, m_width);
        // The offset counts from the block's start, as every block here is built.
        const uint32_t offset = Get32(m_block + 8);
        if (HoldsPixels(m_blockSize, offset, m_pitch, m_height))
            m_pixels = m_block + offset;
        else
            FreeBlock();
    }
    m_changeCount++;
}

void TBitmap::FreePixels()
{
    FreeBlock();
}

// Takes ownership of the block, which must come from the memory manager. A block that fails the
// check is freed here too, so the caller must not touch it after the call. The pixels are taken as
// 32-bit whatever depth the header gives.
void TBitmap::AttachBMP(uint8_t* block, uint32_t size)
{
    FreeBlock();
    if (block == nullptr) return;
    m_block = block;
    m_blockSize = size;
    m_format = 7;
    m_width = size >= kBitmapHeaderSize ? Get32(block + 16) : 0;
    m_height = size >= kBitmapHeaderSize ? int32_t(Get32(block + 20)) : 0;
    m_pitch = 4 * m_width;
    // A block too short for a header gets offset 0, which HoldsPixels refuses.
    const uint32_t offset = size >= kBitmapHeaderSize ? Get32(block + 8) : 0;
    if (HoldsPixels(size, offset, m_pitch, m_height))
        m_pixels = block + offset;
    else
        FreeBlock();
}

BitmapLoader::~BitmapLoader()
{
    if (m_block != nullptr) MemoryManager::Free(m_block);
}

// Copies the pixels, so the caller keeps its buffer, which must hold width * height * 4 bytes with
// no gaps between rows.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint8_t* pixels, int width, int height)
{
    auto* loader = new BitmapLoader;
    const size_t bytes = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4;
    loader->m_block =
        static_cast<uint8_t*>(MemoryManager::Alloc(kBitmapHeaderSize + bytes, __FILE__, __LINE__, false));
    // Clears the leading bytes that WriteHeader leaves alone.
    std::memset(loader->m_block, 0, kBitmapHeaderSize);
    WriteHeader(loader->m_block, uint32_t(width), height, 32);
    if (bytes != 0) std::memcpy(loader->m_block + kBitmapHeaderSize, pixels, bytes);
    loader->m_frameCount = 1;
    loader->m_fromPixels = 1;
    return loader;
}

// Gives the bitmap its own copy of the block, so it can outlive the loader. The frame number is
// only checked against the count; it does not choose between pictures.
TBitmap* BitmapLoader::MakeTBitmap(int32_t frame) const
{
    if (frame < 0 || frame >= m_frameCount || m_block == nullptr) return nullptr;
    const uint32_t width = Get32(m_block + 16);
    const int32_t height = int32_t(Get32(m_block + 20));
    // The length is worked out from the header: a 64 x 64 picture copies 16384 bytes plus the
    // header.
    const uint32_t size =
        uint32_t(kBitmapHeaderSize + uint64_t(width) * uint32_t(height > 0 ? height : 0) * 4);
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(copy, m_block, size);
    auto* bitmap = new TBitmap;
    bitmap->AttachBMP(copy, size);
    return bitmap;
}
