// vector_sprite_fixture.h: the vector sprites the vector tests draw, written with the game
// writer: a 10 x 10 px red square with a blue line strip under it, three frames told apart by
// their colour, a frame clipped by one mask and one clipped by two nested masks, a square
// filled with a 2 x 2 bitmap that repeats or clamps, and pieces to build others.
#pragma once

#include "gamewriter/vector_sprite_writer.h"
#include "sprite_fixture.h"

#include <vector>

constexpr float kUnits = 20.0f; // shape units per pixel

// Solid fill `fill` over a 10 x 10 px square, and a 10 x 1 px line of colour 0 under it (with
// fringe edges along its long sides).
inline SVectorItem SquareItem(uint32_t fill = kRed, uint32_t line = kBlue)
{
    SVectorSubshape square = VectorSubshape_Rect(0, 0, 10 * kUnits, 10 * kUnits);
    square.lineIndex = 0;
    square.lineVertices = {0, 10 * kUnits, 10 * kUnits, 10 * kUnits, 10 * kUnits, 11 * kUnits, 0, 11 * kUnits};
    square.lineTriangles = {0, 1, 2, 2, 3, 0};
    square.lineFringeEdges = {0, 1, 2, 3};
    square.lineFringeOffsets = {0, -1, 0, -1, 0, 1, 0, 1};
    return {.type = 1, .id = 1, .groups = {{.fills = {{.colour = fill}}, .lineColours = {line}, .subshapes = {square}}}};
}

// The square placed at (x, y) px, scaled, in one flat colour (multiply 0, the colour added).
inline SVectorObject Flat(int32_t depth, uint32_t colour, float x = 0, float y = 0, float xScale = 1,
                          float yScale = 1, int32_t clipDepth = 0)
{
    return {.depth = depth,
            .clipDepth = clipDepth,
            .multiply = {0, 0, 0, 256},
            .add = {int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF), 0},
            .matrix = {xScale, 0, x * kUnits, 0, yScale, y * kUnits, 0, 0, 1}};
}

// Frames of `objects` each over the square item; the timeline covers (0, 0) to (w, h) px.
inline SVectorData SquareFrames(const std::vector<std::vector<SVectorObject>>& frames, float w = 10, float h = 11,
                                int32_t format = 6)
{
    SVectorData d{.format = format, .items = {SquareItem()}, .bounds = {0, w * kUnits, 0, h * kUnits}};
    for (const std::vector<SVectorObject>& objects : frames)
        d.frames.push_back({.bounds = {0, w * kUnits, 0, h * kUnits}, .objects = objects});
    return d;
}

// A 2 x 2 bitmap (red, green / blue, white) of kind 6 as item 0, and a 40 x 40 px square
// filled with it as item 1: the image covers 20 x 20 px, then repeats or clamps by `fillKind`.
inline SVectorData BitmapSquare(int32_t fillKind)
{
    SVectorItem bitmap{.type = 2,
                       .id = 7,
                       .bitmapKind = 6,
                       .width = 2,
                       .height = 2,
                       .data = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}};
    const float toImage = 2.0f / (20 * kUnits);
    SVectorItem square{.type = 1,
                       .id = 8,
                       .groups = {{.fills = {{.type = 3,
                                              .kind = fillKind,
                                              .bitmapId = 7,
                                              .matrix = {toImage, 0, 0, 0, toImage, 0, 0, 0, 1}}},
                                   .subshapes = {VectorSubshape_Rect(0, 0, 40 * kUnits, 40 * kUnits)}}}};
    return {.items = {bitmap, square},
            .bounds = {0, 40 * kUnits, 0, 40 * kUnits},
            .frames = {{.objects = {{.itemIndex = 1}}}}};
}

enum EVectorSprite : int
{
    kVecSquare = 0, // the red square and its line
    kVecFrames,     // frame 0 red, 1 green, 2 blue
    kVecMask,       // mask at 10-20 px (clip 5, depth 2); depth 3 and 4 clipped, 6 whole at x 40
    kVecNested,     // masks over 0-20 and 10-30 px, green under both
    kVecRepeat,     // BitmapSquare(0)
    kVecClamp,      // BitmapSquare(1)
};

inline void AddVectorSprites(TestGame& game)
{
    const auto vector = [&game](const char* name, SVectorData data) {
        game.Sprite({.name = name, .layoutVersion = 1, .type = 1, .vector = std::move(data)});
    };
    vector("vec_square", SquareFrames({{{}}}));
    vector("vec_frames", SquareFrames({{Flat(1, kRed)}, {Flat(1, kGreen)}, {Flat(1, kBlue)}}));
    vector("vec_mask", SquareFrames({{Flat(2, kWhite, 10, 10, 1, 1, 5), Flat(3, kGreen, 0, 0, 1.5f, 3),
                                      Flat(4, kBlue, 15, 0, 1.5f, 3), Flat(6, kYellow, 40, 0)}},
                                    50, 30));
    vector("vec_nested", SquareFrames({{Flat(1, kWhite, 0, 0, 2, 2, 10), Flat(2, kWhite, 10, 10, 2, 2, 10),
                                        Flat(3, kGreen, 0, 0, 3, 3)}},
                                      30, 30));
    vector("vec_repeat", BitmapSquare(0));
    vector("vec_clamp", BitmapSquare(1));
}
