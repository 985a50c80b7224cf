// skeleton_fixture.h: the hero skeleton the skeleton tests share, written with the game
// writer: a 16 x 16 page "hero.png" with regions "red" (0, 0, 8, 8) and "blue" (8, 0, 8, 8);
// bones root and arm (at x 8); slots body (red), hand (tinted, with a dark colour, additive;
// blue) and box (a bounding box of +-4); skins "default" and "alt" (which shows blue on the
// body); event "step" (3, 0.5, "s"); animations "walk" (1 s, arm from 0 to 90 degrees, "step"
// at 0 and 0.5 s) and "idle" (0.5 s).
// The drawn hero (ArtSkeleton) is the hero on a page of four colours, with an untinted hand
// that overlaps the body, a clipping triangle before the hand, a second bounding box and a
// mesh of two triangles.
#pragma once

#include "gamewriter/image_writer.h"
#include "gamewriter/skeleton_writer.h"
#include "gfx/texture.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_json.h"
#include "skeleton/skeleton_textures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline SSkeletonDescription HeroSkeleton()
{
    const std::vector<float> box = {-4, -4, 4, -4, 4, 4, -4, 4};
    return {
        .bones = {{.name = "root"}, {.name = "arm", .parent = "root", .x = 8}},
        .slots = {{.name = "body", .bone = "root", .attachment = "red"},
                  {.name = "hand",
                   .bone = "arm",
                   .colour = {1, 0.5f, 0.25f, 1},
                   .darkColour = {0.1f, 0.2f, 0.3f},
                   .attachment = "blue",
                   .blendMode = "additive"},
                  {.name = "box", .bone = "root", .attachment = "box"}},
        .skins = {{.name = "default",
                   .attachments = {{.slot = "body", .name = "red"},
                                   {.slot = "hand", .name = "blue"},
                                   {.slot = "box", .name = "box", .type = "boundingbox", .vertices = box}}},
                  {.name = "alt", .attachments = {{.slot = "body", .name = "red", .path = "blue"}}}},
        .events = {{.name = "step", .integer = 3, .floatValue = 0.5f, .string = "s"}},
        .animations = {{.name = "walk",
                        .duration = 1.0f,
                        .timelines = {{.type = "rotate", .target = "arm", .keys = {{0, {0}}, {1, {90}}}},
                                      {.type = "event", .keys = {{0, {}, "step"}, {0.5f, {}, "step"}}}}},
                       {.name = "idle", .duration = 0.5f}},
    };
}

inline std::string HeroJson()
{
    return SkeletonWriter_Json(HeroSkeleton());
}

inline std::string HeroAtlas()
{
    return SkeletonWriter_Atlas({{"hero.png", {{"red", 0, 0, 8, 8}, {"blue", 8, 0, 8, 8}}}});
}

// The drawn hero: its page "hero.png" is 16 x 16 in quadrants red (0, 0), green (8, 0),
// blue (0, 8) and white (8, 8), one region each. Around the skeleton's position (y down):
// - body (red, root): 8 x 8 from (-4, -4) to (4, 4);
// - clip: a triangle (-20, -20), (26, -20), (-20, 26) that clips the hand only, cutting
//   away what lies at or beyond x + y = 6;
// - hand (blue on arm at x 8, the region at -4 on it; additive, dark colour 0.1, 0.2, 0.3):
//   from (0, -4) to (8, 4), over the right half of the body;
// - box: a bounding box of +-4 on the root; box2: a bounding box from (-14, -2) to (-10, 2);
// - mesh (green, root): two triangles from (-16, -4) to (-8, 4).
// Skins "default" and "alt" (white on the body); animations "idle" (1 s, arm unmoved) and
// "walk" (1 s, arm turning from 0 to 90 degrees).
inline SSkeletonDescription ArtSkeleton()
{
    const std::vector<float> box = {-4, -4, 4, -4, 4, 4, -4, 4};
    const std::vector<float> box2 = {-14, -2, -10, -2, -10, 2, -14, 2};
    SSkeletonAttachment mesh{.slot = "mesh", .name = "green", .type = "mesh"};
    mesh.vertices = {-16, -4, -8, -4, -8, 4, -16, 4};
    mesh.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    mesh.triangles = {0, 3, 2, 0, 2, 1};
    SSkeletonAttachment clip{.slot = "clip", .name = "cut", .type = "clipping", .end = "hand"};
    clip.vertices = {-20, 20, 26, 20, -20, -26};
    return {
        .bones = {{.name = "root"}, {.name = "arm", .parent = "root", .x = 8}},
        .slots = {{.name = "body", .bone = "root", .attachment = "red"},
                  {.name = "clip", .bone = "root", .attachment = "cut"},
                  {.name = "hand",
                   .bone = "arm",
                   .darkColour = {0.1f, 0.2f, 0.3f},
                   .attachment = "blue",
                   .blendMode = "additive"},
                  {.name = "box", .bone = "root", .attachment = "box"},
                  {.name = "box2", .bone = "root", .attachment = "box2"},
                  {.name = "mesh", .bone = "root", .attachment = "green"}},
        .skins = {{.name = "default",
                   .attachments = {{.slot = "body", .name = "red"},
                                   clip,
                                   {.slot = "hand", .name = "blue", .x = -4},
                                   {.slot = "box", .name = "box", .type = "boundingbox", .vertices = box},
                                   {.slot = "box2", .name = "box2", .type = "boundingbox", .vertices = box2},
                                   mesh}},
                  {.name = "alt", .attachments = {{.slot = "body", .name = "red", .path = "white"}}}},
        .animations = {{.name = "idle", .duration = 1.0f},
                       {.name = "walk",
                        .duration = 1.0f,
                        .timelines = {{.type = "rotate", .target = "arm", .keys = {{0, {0}}, {1, {90}}}}}}},
    };
}

inline std::string ArtAtlas()
{
    return SkeletonWriter_Atlas(
        {{"hero.png", {{"red", 0, 0, 8, 8}, {"green", 8, 0, 8, 8}, {"blue", 0, 8, 8, 8}, {"white", 8, 8, 8, 8}}}});
}

// The drawn hero's page.
inline std::vector<uint8_t> ArtPng()
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const uint32_t rgba = y < 8 ? (x < 8 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 8 ? 0xFFFF0000u : 0xFFFFFFFFu);
            for (int b = 0; b < 4; b++)
                pixels.push_back(uint8_t(rgba >> (8 * b)));
        }
    return Image_EncodePNG(pixels, 16, 16);
}

// The drawn hero as a SPRT skeleton block.
inline SSpriteSkeleton ArtBlock()
{
    return {.json = SkeletonWriter_Json(ArtSkeleton()), .atlas = ArtAtlas(), .textures = {{16, 16, ArtPng()}}};
}

// A w x h PNG of one colour.
inline std::vector<uint8_t> PlainPng(int width, int height, uint32_t rgba = 0xFF0000FFu)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; i++)
        for (int b = 0; b < 4; b++)
            pixels.push_back(uint8_t(rgba >> (8 * b)));
    return Image_EncodePNG(pixels, width, height);
}

// Skeleton data read from a JSON text over the hero atlas (its page 16 x 16, from a pending
// image); the test fails when the text does not read.
class CSkeletonDataFixture
{
  public:
    explicit CSkeletonDataFixture(const std::string& json = HeroJson())
    {
        PendingAtlasTextures_Clear();
        m_png = PlainPng(16, 16);
        PendingAtlasTextures_Add(m_png.data(), uint32_t(m_png.size()), 16, 16);
        std::string error;
        const std::string atlas = HeroAtlas();
        m_atlas = SkAtlas_Create(atlas.data(), atlas.size(), "", &error);
        PendingAtlasTextures_Clear();
        m_json = SkSkeletonJson_Create(m_atlas);
        m_data = SkSkeletonJson_ReadSkeletonData(m_json, json.data(), json.size());
        EXPECT_NE(m_data, nullptr) << m_json->error;
    }
    ~CSkeletonDataFixture()
    {
        SkSkeletonData_Dispose(m_data);
        SkSkeletonJson_Dispose(m_json);
        {
            CAtlasTextureRelease release;
            SkAtlas_Dispose(m_atlas);
        }
        Texture_FreeAll(); // the table's records would outlive the test
    }
    CSkeletonDataFixture(const CSkeletonDataFixture&) = delete;
    CSkeletonDataFixture& operator=(const CSkeletonDataFixture&) = delete;

    std::vector<uint8_t> m_png;
    SkAtlas* m_atlas = nullptr;
    SkSkeletonJson* m_json = nullptr;
    SkSkeletonData* m_data = nullptr;
};
