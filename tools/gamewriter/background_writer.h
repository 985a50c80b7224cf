// background_writer.h: the BGND chunk of a test game: one entry per background (0 for an
// empty slot): name, the three flags, its page entry, the tileset version and metrics, the
// frame time and the tile-id table.
//
//   TestGame()
//       .PageEntry({0, 0, 48, 16, 0, 0, 48, 16, 48, 16, 0})
//       .Background({.name = "ts_ground", .pageEntry = 0, .tileWidth = 16, .tileHeight = 16,
//                    .columns = 3, .framesPerTile = 1, .tileCount = 3, .tileIds = {0, 1, 2}})
//
// The tile count is written as given, not taken from the table, so a test can make an entry
// whose table runs past the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gamewriter/data_file_image.h"

struct SBackground
{
    std::string name{};
    bool transparent = false, smooth = false, preload = true;
    int32_t pageEntry = -1; // declaration index; -1 writes offset 0
    uint32_t tilesetVersion = 2;
    uint32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0;
    uint32_t columns = 0, framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0; // microseconds per animation frame
    std::vector<uint32_t> tileIds{}; // tile count x frames per tile image cells, tile by tile
    bool empty = false;              // an empty slot (offset 0)
};

void BackgroundWriter_WriteBGND(CDataFileImage& image, const std::vector<SBackground>& backgrounds,
                                const std::function<void(const std::string&)>& stringRef,
                                const std::function<void(int32_t pageEntry)>& pageEntryRef);
