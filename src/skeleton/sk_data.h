// sk_data.h: the skeleton runtime's shared, read-only skeleton description: bones, slots,
// skins with their attachments, event data and animations with their timelines.
// Invariants: a bone's parent comes before it (bone 0 is the root); every index and pointer
// between records names a record of the same skeleton data, which owns every attachment
// (skins only point at them). Nothing changes the lists once the reader has built them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SkAtlasRegion;

struct SkColour
{
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// The numbers the engine compares.
enum SkAttachmentType : int32_t
{
    SK_ATTACHMENT_REGION = 0,
    SK_ATTACHMENT_BOUNDING_BOX = 1,
    SK_ATTACHMENT_MESH = 2,
    SK_ATTACHMENT_CLIPPING = 6,
};

enum SkBlendMode : int32_t
{
    SK_BLEND_NORMAL = 0,
    SK_BLEND_ADDITIVE = 1,
    SK_BLEND_MULTIPLY = 2,
    SK_BLEND_SCREEN = 3,
};

struct SkBoneData
{
    int32_t index = 0;
    std::string name;
    SkBoneData* parent = nullptr; // null for the root
    float length = 0.0f;
    float x = 0.0f, y = 0.0f;
    float rotation = 0.0f; // degrees, counter-clockwise with y up
    float scaleX = 1.0f, scaleY = 1.0f;
};

struct SkSlotData
{
    int32_t index = 0;
    std::string name;
    SkBoneData* boneData = nullptr;
    SkColour colour;
    SkColour darkColour; // meaningful only with hasDarkColour; its alpha is 1
    bool hasDarkColour = false;
    std::string attachmentName; // the setup attachment; empty for none
    int32_t blendMode = SK_BLEND_NORMAL;
};

struct SkAttachment
{
    explicit SkAttachment(SkAttachmentType kind) : type(kind) {}
    virtual ~SkAttachment() = default;
    SkAttachmentType type;
    std::string name;
};

// A textured quad: `offset` holds its corners in the bone's space, in the order bottom
// left, top left, top right, bottom right (y up), `uvs` their texture coordinates.
struct SkRegionAttachment final : SkAttachment
{
    SkRegionAttachment() : SkAttachment(SK_ATTACHMENT_REGION) {}
    std::string path; // the atlas region's name
    float x = 0.0f, y = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
    float width = 0.0f, height = 0.0f;
    SkColour colour;
    float offset[8] = {};
    float uvs[8] = {};
    SkAtlasRegion* region = nullptr;
};

// Attachments made of points (x, y pairs in the bone's space).
struct SkVertexAttachment : SkAttachment
{
    using SkAttachment::SkAttachment;
    std::vector<float> vertices;
    int32_t worldVerticesLength = 0; // floats: twice the point count
};

struct SkMeshAttachment final : SkVertexAttachment
{
    SkMeshAttachment() : SkVertexAttachment(SK_ATTACHMENT_MESH) {}
    std::string path;
    std::vector<float> regionUVs;   // per point, 0 to 1 across the region
    std::vector<float> uvs;         // per point, on the page
    std::vector<int32_t> triangles; // point indices, three per triangle
    SkColour colour;
    SkAtlasRegion* region = nullptr;
};

struct SkBoundingBoxAttachment final : SkVertexAttachment
{
    SkBoundingBoxAttachment() : SkVertexAttachment(SK_ATTACHMENT_BOUNDING_BOX) {}
};

struct SkClippingAttachment final : SkVertexAttachment
{
    SkClippingAttachment() : SkVertexAttachment(SK_ATTACHMENT_CLIPPING) {}
    SkSlotData* endSlot = nullptr; // clipping stops after this slot; null: at the end
};

struct SkSkinEntry
{
    int32_t slotIndex;
    std::string name;
    SkAttachment* attachment; // not owned
};

struct SkSkin
{
    std::string name;
    std::vector<SkSkinEntry> entries;
};

struct SkEventData
{
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
    bool hasString = false;
};

// A keyed event: the values of its key, which default to its event data's.
struct SkEvent
{
    const SkEventData* data = nullptr;
    float time = 0.0f; // seconds into the animation
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
    bool hasString = false;
};

enum class SkTimelineType
{
    Rotate,     // bone; one value per key, degrees added to the setup rotation
    Translate,  // bone; x, y added to the setup position
    Scale,      // bone; x, y multiplying the setup scale
    Colour,     // slot; r, g, b, a
    Attachment, // slot; a name per key, empty for none
    Event,      // keyed events
};

struct SkTimeline
{
    SkTimelineType type = SkTimelineType::Rotate;
    int32_t target = -1;            // bone or slot index; -1 for events
    std::vector<float> times;       // ascending, seconds
    std::vector<float> values;      // ValueCount(type) per key
    std::vector<std::string> names; // attachment keys
    std::vector<SkEvent> events;    // event keys
};

struct SkAnimation
{
    std::string name;
    float duration = 0.0f; // seconds
    std::vector<SkTimeline> timelines;
    int32_t eventTimeline = -1; // index of the event timeline; -1 when there is none
};

struct SkSkeletonData
{
    std::vector<SkBoneData> bones;
    std::vector<SkSlotData> slots;
    std::vector<std::unique_ptr<SkSkin>> skins;
    SkSkin* defaultSkin = nullptr; // the skin named "default", if any
    std::vector<SkEventData> events;
    std::vector<SkAnimation> animations;
    std::vector<std::unique_ptr<SkAttachment>> attachments; // every skin's
};

// Values per key of a timeline of that type.
int32_t SkTimeline_ValueCount(SkTimelineType type);

void SkSkeletonData_Dispose(SkSkeletonData* data);
// Lookups by name; null (or -1) when none has it. The first of equal names wins.
SkBoneData* SkSkeletonData_FindBone(SkSkeletonData* data, const std::string& name);
SkSlotData* SkSkeletonData_FindSlot(SkSkeletonData* data, const std::string& name);
SkSkin* SkSkeletonData_FindSkin(SkSkeletonData* data, const std::string& name);
SkEventData* SkSkeletonData_FindEvent(SkSkeletonData* data, const std::string& name);
SkAnimation* SkSkeletonData_FindAnimation(SkSkeletonData* data, const std::string& name);

// The skin's attachment of that name for the slot; null when it has none.
SkAttachment* SkSkin_GetAttachment(const SkSkin* skin, int32_t slotIndex, const std::string& name);
// Skins made by the host: empty, then filled from skins of skeleton data. Their entries
// point at that data's attachments, so a made skin must not outlive the data.
SkSkin* SkSkin_Create(const std::string& name);
// Every entry of `from` in order: one of a slot and name the skin has replaces its
// attachment, any other is appended. So of skins added one after another the last wins.
void SkSkin_AddSkin(SkSkin* skin, const SkSkin* from);
void SkSkin_Dispose(SkSkin* skin);

// The corners of the quad from its position, size, scale and rotation, and their texture
// coordinates from its region.
void SkRegionAttachment_UpdateOffset(SkRegionAttachment* region);
