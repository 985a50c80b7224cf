// bitmap32.h: CBitmap32, the engine's working bitmap of 32-bit pixels (alpha in bits 24-31,
// transparent = alpha 0). Decoded images keep their byte order (R, G, B, A in memory); a
// fill from a colour puts the colour's red byte in bits 16-23 and its blue byte in bits 0-7.
// A bitmap that could not be made is "not valid", and every operation treats it as empty.
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

class CBitmap32
{
  public:
    // Sizes below 1 become 1; every pixel opaque in the colour.
    CBitmap32(int width, int height, uint32_t colour);
    // Gradient kinds: 0 across, 1 down, 2 towards the centre (rectangle), 3 rings of
    // ellipses, 4 across from both sides, 5 down from both sides; others black. Opaque.
    CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
    // From a bitmap of 24 or 32 bits per pixel (other formats are re-read from their
    // block's bit count): colour bytes copied, alpha forced to 255; exact copies a 32-bit
    // bitmap's rows as they are. Then the background is removed when asked: pixels of the
    // bottom-left pixel's colour become transparent, transparent pixels take a neighbour's
    // colour, and with smooth the edge pixels fade.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool exact);
    CBitmap32(const CBitmap32& other);
    // A copy of a rectangle; not valid when it does not lie inside the source.
    CBitmap32(const CBitmap32& source, int x, int y, int width, int height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    bool IsValid() const { return m_valid != 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    uint32_t* GetData() const { return m_pixels; }
    // Left, top, right, bottom of the opaque pixels (memory manager; the caller frees it).
    float* GetOpaqueBounds() const;
    // Format 7, same size and bytes; null when not valid.
    TBitmap* CreateTBitmap() const;
    // Nearest-neighbour resize; nothing for an invalid bitmap or a size below 1.
    void Stretch(int width, int height);
    // Alpha becomes at most the mask's grey level (the mean of its three colour bytes).
    void SetAlphaFromBitmap(const CBitmap32* mask);

  private:
    bool Allocate(int width, int height);
    void FromBitmap(IBitmap* bitmap, bool exact);
    void RemoveBackground(bool smooth);
    void Bleed();
    void Smooth();

    uint8_t m_valid = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_length = 0; // bytes
    uint32_t* m_pixels = nullptr;
};
