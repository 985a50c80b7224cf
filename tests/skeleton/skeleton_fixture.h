// skeleton_fixture.h: the hero skeleton the skeleton tests share, written with the game
// writer: a 16 x 16 page "hero.png" with regions "red" (0, 0, 8, 8) and "blue" (8, 0, 8, 8);
// bones root and arm (at x 8); slots body (red), hand (tinted, with a dark colour, additive;
// blue) and box (a bounding box of +-4); skins "default" and "alt" (which shows blue on the
// body); event "step" (3, 0.5, "s"); animations "walk" (1 s, arm from 0 to 90 degrees, "step"
// at 0 and 0.5 s) and "idle" (0.5 s).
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
