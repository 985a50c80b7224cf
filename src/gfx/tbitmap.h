// tbitmap.h: decoded images as BMP-style memory blocks. A block starts with a BMP file
// header without its 2-byte signature (offset 8: where the pixels start) and a 40-byte info
// header (width at 16, height at 20, bits per pixel at 26); every block this engine builds
// puts its pixels at offset 52 and says so. TBitmap holds one such block behind IBitmap;
// BitmapLoader wraps decoded pixels and hands out TBitmap copies of its one frame.
#pragma once

#include <cstdint>

constexpr uint32_t kBitmapHeaderSize = 52;

class IBitmap
{
  public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(uint32_t width) = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The pixel start; allocates a zeroed block (header written) when there is none.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, uint32_t* pitch) = 0;
    virtual void Unlock(uint8_t* pixels) = 0;
    virtual void CopyFrom(IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual void* GetPalette() const = 0;
    // Takes ownership of a block (memory manager); 32 bits per pixel whatever it says.
    virtual void AttachBMP(uint8_t* block, uint32_t size) = 0;
};

// Formats: 1 = 1, 2 = 4, 3 = 8, 4 = 15, 5 = 16, 6 = 24, 7 = 32 bits per pixel.
class TBitmap : public IBitmap
{
  public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(uint32_t width) override;
    uint32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, uint32_t* pitch) override;
    void Unlock(uint8_t*) override {}
    void CopyFrom(IBitmap* other) override;
    void FreePixels() override;
    void* GetPalette() const override { return m_palette; }
    void AttachBMP(uint8_t* block, uint32_t size) override;

    const uint8_t* Pixels() const { return m_pixels; }
    uint32_t Pitch() const { return m_pitch; }
    uint32_t BlockSize() const { return m_blockSize; }
    int32_t ChangeCount() const { return m_changeCount; }

  private:
    void UpdatePitch();
    void FreeBlock();

    uint8_t* m_block = nullptr;
    void* m_palette = nullptr;
    uint8_t* m_pixels = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_format = 7;
    uint32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_pitch = 0;
    int32_t m_changeCount = -1;
};

TBitmap* TBitmap_Create();

class IBitmapLoader
{
  public:
    virtual ~IBitmapLoader() = default;
    virtual bool HasFrames() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    virtual TBitmap* MakeTBitmap(int32_t frame) const = 0;
};

class BitmapLoader : public IBitmapLoader
{
  public:
    BitmapLoader() = default;
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool HasFrames() const override { return false; } // sprite loading cuts the image into a strip
    int32_t GetFrameCount() const override { return m_frameCount; }
    // A new bitmap over a copy of the block; null when frame is not below the frame count.
    TBitmap* MakeTBitmap(int32_t frame) const override;

    uint8_t* m_block = nullptr;
    int32_t m_frameCount = 0;
    int32_t m_fromPixels = 0;
};

// One frame of 32-bit pixels, rows top first.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint8_t* pixels, int width, int height);
