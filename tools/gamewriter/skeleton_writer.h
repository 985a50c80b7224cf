// skeleton_writer.h: the texts of a skeleton sprite in the syntax the player's skeleton
// runtime reads (src/skeleton/README.md): a skeleton description as JSON text and atlas pages
// as atlas text, and the SPRT skeleton block that carries them scrambled with their images.
//
//   const std::string json = SkeletonWriter_Json({
//       .bones = {{.name = "root"}, {.name = "arm", .parent = "root", .x = 8}},
//       .slots = {{.name = "body", .bone = "root", .attachment = "red"}},
//       .skins = {{.name = "default", .attachments = {{.slot = "body", .name = "red"}}}},
//       .animations = {{.name = "walk", .timelines = {{.type = "rotate", .target = "arm",
//                                                      .keys = {{0, {0}}, {1, {90}}}}}}}});
//   const std::string atlas = SkeletonWriter_Atlas({{"hero.png", {{"red", 0, 0, 8, 8}}}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SSkeletonBone
{
    std::string name{};
    std::string parent{}; // empty for the root
    float length = 0.0f, x = 0.0f, y = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};

struct SSkeletonSlot
{
    std::string name{};
    std::string bone{};
    std::vector<float> colour{};     // r, g, b, a; empty: white
    std::vector<float> darkColour{}; // r, g, b; empty: none
    std::string attachment{};        // empty: none
    std::string blendMode{};         // empty: normal
};

struct SSkeletonAttachment
{
    std::string slot{};
    std::string name{};
    std::string type = "region"; // region, mesh, boundingbox, clipping
    std::string path{};          // region and mesh: the atlas region, when not the name
    std::vector<float> vertices{};
    std::vector<float> uvs{};
    std::vector<int32_t> triangles{};
    std::string end{}; // clipping: the last slot clipped
    float x = 0.0f, y = 0.0f, rotation = 0.0f;
};

struct SSkeletonSkin
{
    std::string name{};
    std::vector<SSkeletonAttachment> attachments{};
};

struct SSkeletonEvent
{
    std::string name{};
    int32_t integer = 0;
    float floatValue = 0.0f;
    std::optional<std::string> string{};
};

// A key: its time, its values by the timeline type (rotate: the angle; translate and scale:
// x, y; colour: r, g, b, a) and its name (attachment: empty for none; event: the event).
struct SSkeletonKey
{
    float time = 0.0f;
    std::vector<float> values{};
    std::string name{};
};

struct SSkeletonTimeline
{
    std::string type{};   // rotate, translate, scale, colour, attachment, event
    std::string target{}; // the bone or slot
    std::vector<SSkeletonKey> keys{};
};

struct SSkeletonAnimation
{
    std::string name{};
    std::optional<float> duration{};
    std::vector<SSkeletonTimeline> timelines{};
};

struct SSkeletonDescription
{
    std::vector<SSkeletonBone> bones{};
    std::vector<SSkeletonSlot> slots{};
    std::vector<SSkeletonSkin> skins{};
    std::vector<SSkeletonEvent> events{};
    std::vector<SSkeletonAnimation> animations{};
};

struct SAtlasRegionText
{
    std::string name{};
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct SAtlasPageText
{
    std::string name{};
    std::vector<SAtlasRegionText> regions{};
};

std::string SkeletonWriter_Json(const SSkeletonDescription& skeleton);
std::string SkeletonWriter_Atlas(const std::vector<SAtlasPageText>& pages);

// One image of a skeleton block: the page size the atlas uses and the encoded image.
struct SSkeletonTexture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> image{};
};

// The SPRT skeleton block of a sprite of type 2. Versions 0 and 1 carry one image (the
// first, or none); 2 and 3 a list. Other versions are written in the layout of 2 and 3.
struct SSpriteSkeleton
{
    uint32_t version = 3;
    std::string json{};
    std::string atlas{};
    std::vector<SSkeletonTexture> textures{};
};

// The block's bytes, the texts scrambled as the player expects them.
std::vector<uint8_t> SkeletonWriter_Block(const SSpriteSkeleton& skeleton);
