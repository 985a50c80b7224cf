// image_writer.h: image files for tests and benchmarks, written with the libraries' own
// encoders (libpng, libjpeg, giflib, bzip2) and, for the engine's "qoif" format, with a
// small encoder of its own. Pixels are 8-bit R, G, B, A, rows top first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

std::vector<uint8_t> Image_EncodePNG(const std::vector<uint8_t>& rgba, int width, int height);
// Palette image (8-bit indices); `alphas` becomes a tRNS chunk when not empty.
std::vector<uint8_t> Image_EncodePNGPalette(const std::vector<uint8_t>& indices, int width, int height,
                                            const std::vector<std::array<uint8_t, 3>>& palette,
                                            const std::vector<uint8_t>& alphas);
// Grey (1 channel) or RGB with 16 bits per channel: samples given as 16-bit values.
std::vector<uint8_t> Image_EncodePNG16(const std::vector<uint16_t>& samples, int width, int height,
                                       bool grey);
std::vector<uint8_t> Image_EncodeQOIF(const std::vector<uint8_t>& rgba, int width, int height);
// A "qoz2" image: the header of a "qoif" image's size, then the image through bzip2.
std::vector<uint8_t> Image_WrapQOZ2(const std::vector<uint8_t>& qoif);
// components: 1 (grey) or 3 (RGB) bytes per pixel.
std::vector<uint8_t> Image_EncodeJPEG(const std::vector<uint8_t>& pixels, int width, int height,
                                      int components);
// One frame of palette indices at (left, top) on a screen of the given size; transparent
// index -1 for none (no graphics control extension).
std::vector<uint8_t> Image_EncodeGIF(const std::vector<uint8_t>& indices, int frameWidth, int frameHeight,
                                     int screenWidth, int screenHeight, int left, int top,
                                     const std::vector<std::array<uint8_t, 3>>& palette,
                                     int transparentIndex);
// "RAW " image: kind 1 holds 16-bit pixels, anything else 32-bit ones.
std::vector<uint8_t> Image_Raw(int width, int height, int kind, const std::vector<uint8_t>& pixels);
