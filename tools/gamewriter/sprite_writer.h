// sprite_writer.h: the SPRT chunk of a test game: one entry per sprite (0 for an empty
// slot) in the classic layout (frame count at 56, frames at 60) or the extended one (-1 at
// 56, then the layout version, the type, and in games of major version 2 the playback speed
// and type, the sequence and nine-slice offsets by version), followed by the type's block,
// the nine-slice block and the sprite's own sequence (a word, then the sequence record).
//
//   TestGame()
//       .PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0})
//       .Sprite({.name = "spr_box", .width = 16, .height = 16, .frames = {0}})
//
// Frames name page entries by their declaration index (-1 writes offset 0). A bitmap block
// writes the frame table and then the masks as given; an extended bitmap entry of a game
// before major version 2 has no frame count, so its frames are not written. A vector block
// is its version word, from version 8 its page entries (by declaration index), then the
// vector data (vector_sprite_writer.h). A skeleton block comes from `skeleton`
// (skeleton_writer.h). `typeBlock`, when given, is written in place of a vector or skeleton
// block as raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter/data_file_image.h"
#include "gamewriter/sequence_writer.h"
#include "gamewriter/skeleton_writer.h"
#include "gamewriter/vector_sprite_writer.h"

struct SSpriteNineSlice
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = true;
    int32_t tileModes[5] = {}; // left, top, right, bottom edge, centre
};

struct SSprite
{
    std::string name{};
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1; // 1 precise masks, 2 rotated bounds
    int32_t xOrigin = 0, yOrigin = 0;
    std::vector<int32_t> frames{};              // page entry indices, -1 for none
    std::vector<std::vector<uint8_t>> masks{};  // height x ((width + 7) / 8) bytes each
    int32_t layoutVersion = 0;                  // 0 classic; 1 and up the extended layout
    int32_t type = 0;                           // extended layout: 0 bitmap, 1 vector, 2 skeleton
    float playbackSpeed = 30.0f;                // extended layout, major version 2 games
    int32_t speedType = 0;
    std::optional<SSpriteNineSlice> nineSlice{}; // extended layout version 3 and up
    std::optional<SSequence> sequence{};        // its own sequence: extended layout version 2 and up
    std::vector<uint8_t> typeBlock{};           // vector and skeleton types: the block as written
    int32_t vectorVersion = 1;                  // vector type without a typeBlock
    std::vector<int32_t> vectorEntries{};       // page entry indices, -1 for none (version 8 and up)
    SVectorData vector{};
    std::optional<SSpriteSkeleton> skeleton{};  // skeleton type: written instead of typeBlock
    std::optional<int32_t> frameCountWord{};    // classic layout: written instead of the count
    bool empty = false;                         // an empty slot (offset 0)
};

using SpritePageEntryRef = std::function<void(int32_t pageEntry)>;

// `layerMode`: the game's header has major version 2 or more.
void SpriteWriter_WriteSPRT(CDataFileImage& image, const std::vector<SSprite>& sprites, bool layerMode,
                            const std::function<void(const std::string&)>& stringRef,
                            const SpritePageEntryRef& pageEntryRef);
