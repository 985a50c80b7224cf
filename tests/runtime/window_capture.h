// window_capture.h: what a window shows on the X server, read back with xwd (the X server's
// own window dump), for tests that check the picture a player sees rather than the engine's
// idea of it. Only the 24/32-bit true-colour dumps Xvfb makes are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SWindowPicture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row 0 at the top

    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

namespace window_capture_detail {

inline uint32_t Word(const std::string& bytes, size_t index)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * index;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace window_capture_detail

// The window's picture; empty (width 0) when xwd failed or wrote a form not read here.
inline SWindowPicture Window_Capture(const std::string& windowId)
{
    using window_capture_detail::Word;
    SWindowPicture picture;
    std::string dump;
    FILE* pipe = popen(("xwd -silent -id " + windowId + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return picture;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        dump.append(chunk, n);
    pclose(pipe);
    if (dump.size() < 100) return picture;
    // The header is 25 big-endian words, then the window name, then the colour map.
    const uint32_t headerSize = Word(dump, 0);
    const uint32_t width = Word(dump, 4), height = Word(dump, 5);
    const uint32_t byteOrder = Word(dump, 7), bitsPerPixel = Word(dump, 11), bytesPerLine = Word(dump, 12);
    const uint32_t colours = Word(dump, 19);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bitsPerPixel != 32 || start + size_t(bytesPerLine) * height > dump.size()) return picture;
    picture.width = int(width);
    picture.height = int(height);
    picture.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(dump.data()) + start + size_t(y) * bytesPerLine + 4 * x;
            const uint32_t value = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
            picture.pixels[size_t(y) * width + x] = value & 0xFFFFFF;
        }
    return picture;
}
