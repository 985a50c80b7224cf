// skeleton_draw.cpp: a posed skeleton as triangles in the vertex builder, and the ways a
// skeleton sprite is drawn (sprite drawing, by names, as a copy of an instance's state, at a
// time, and its bounding boxes' outlines).
// Slots draw in draw order: regions as two triangles, meshes as their triangles, both cut
// by a clipping attachment while one is active; triangles are written unindexed. Between
// calls only the tint-black cache (the last shader seen, its uniform and the last values
// sent), the scratch buffer of world vertices and each sprite's clipper persist. Every draw
// path restores the blend states it changes.
#include "skeleton/skeleton_sprite.h"

#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "draw/sprite.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/colour.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_bounds.h"
#include "skeleton/sk_clipping.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_instance.h"

#include <cmath>
#include <cstring>

bool g_SkeletonBlendModes = false;

namespace {

constexpr int32_t kQuadTriangles[6] = {0, 1, 2, 2, 3, 0};
constexpr SkColour kWhite{};
// Triangles reserved at once: whole triangles, within one batch of the builder.
constexpr int kVerticesPerReserve = kVertexBuilderMaxVertices - kVertexBuilderMaxVertices % 3;

// Source and destination factors per slot blend mode (normal, additive, multiply, screen).
constexpr uint32_t kBlendFactors[4][2] = {{5, 6}, {5, 2}, {9, 6}, {2, 4}};
constexpr int kBlendStates[4] = {kRsSrcBlend, kRsDestBlend, kRsSrcBlendAlpha, kRsDestBlendAlpha};

// What was last sent to the tint-black uniform, and of which shader. The shader is known by
// its record and program, so a table loaded again at the same address is not mistaken for it.
struct STintBlack
{
    const Shader* shader = nullptr;
    int32_t program = -1;
    int handle = -1; // "vx_SpineTintBlackColour" in it; -1 when it has none
    float values[4] = {};
};
STintBlack g_TintBlack;

// The world-vertex buffer: capacity in 8-byte units, grown to powers of two, never shrunk.
float* g_Scratch = nullptr;
uint32_t g_ScratchCapacity = 0;

float* Skeleton_ScratchVertices(int32_t count)
{
    const uint32_t n = count > 0 ? uint32_t(count) : 1;
    if (g_ScratchCapacity < n) {
        MemoryManager::Free(g_Scratch);
        g_ScratchCapacity = NextPowerOfTwo(n);
        g_Scratch = static_cast<float*>(
            MemoryManager::AllocAligned(size_t(g_ScratchCapacity) * 8, 128, __FILE__, __LINE__, true));
    }
    return g_Scratch;
}

// A product of colour components times 255 as a byte: its integer part's low 8 bits.
uint32_t ColourByte(float v)
{
    return v >= 0.0f && v < 2147483648.0f ? uint32_t(int32_t(v)) & 255u : 0u;
}

// Whether the shader differs from the last one seen; the cache then follows it.
bool NoteShader(const Shader* shader)
{
    const int32_t program = shader != nullptr ? shader->programIndex : -1;
    if (shader == g_TintBlack.shader && program == g_TintBlack.program) return false;
    g_TintBlack.shader = shader;
    g_TintBlack.program = program;
    g_TintBlack.handle = shader != nullptr ? Shader_GetUniformHandle(shader, "vx_SpineTintBlackColour") : -1;
    return true;
}

// The blend states as the caller left them, put back when the skeleton is done.
class CSavedBlendStates
{
  public:
    CSavedBlendStates() : m_active(g_SkeletonBlendModes)
    {
        if (!m_active) return;
        for (int i = 0; i < 4; i++)
            m_saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    }
    ~CSavedBlendStates()
    {
        if (!m_active) return;
        for (int i = 0; i < 4; i++)
            g_RenderStateManager.SetRenderState(kBlendStates[i], m_saved[i]);
    }
    CSavedBlendStates(const CSavedBlendStates&) = delete;
    CSavedBlendStates& operator=(const CSavedBlendStates&) = delete;

    bool Active() const { return m_active; }
    static void Apply(int32_t mode)
    {
        const uint32_t* f = kBlendFactors[mode >= 0 && mode < 4 ? mode : 0];
        g_RenderStateManager.SetRenderState(kRsSrcBlend, f[0]);
        g_RenderStateManager.SetRenderState(kRsSrcBlendAlpha, f[0]);
        g_RenderStateManager.SetRenderState(kRsDestBlend, f[1]);
        g_RenderStateManager.SetRenderState(kRsDestBlendAlpha, f[1]);
    }

  private:
    bool m_active;
    uint32_t m_saved[4] = {};
};

// One Render call: its colour factors, the drawing depth, and the last page's texture, which
// every slot of the usual skeleton (one page) then shares without asking the table again.
class CSlotWriter
{
  public:
    CSlotWriter(const SkColour& skeleton, uint32_t colour, float alpha)
        : m_skeleton(skeleton), m_r(float(colour & 255) / 255.0f), m_g(float((colour >> 8) & 255) / 255.0f),
          m_b(float((colour >> 16) & 255) / 255.0f), m_alpha(alpha), m_depth(GR_D3D_GetDepth())
    {
    }

    // The vertex colour of a slot showing an attachment of that colour, each component the
    // product skeleton x slot x attachment x colour x 255 in that order.
    // Slots of one colour (most often all white) follow each other: the last answer serves.
    uint32_t Colour(const SkColour& slot, const SkColour& own)
    {
        if (m_known && std::memcmp(&slot, &m_slot, sizeof slot) == 0 && std::memcmp(&own, &m_own, sizeof own) == 0)
            return m_colour;
        const SkColour& k = m_skeleton;
        m_colour = ColourByte(k.a * slot.a * own.a * m_alpha * 255.0f) << 24 |
                   ColourByte(k.b * slot.b * own.b * m_b * 255.0f) << 16 |
                   ColourByte(k.g * slot.g * own.g * m_g * 255.0f) << 8 |
                   ColourByte(k.r * slot.r * own.r * m_r * 255.0f);
        m_slot = slot;
        m_own = own;
        m_known = true;
        return m_colour;
    }

    // The tint-black values of a slot: its dark colour (none: black) times the colour.
    void TintBlack(const SkSlot& slot, float values[4]) const
    {
        const SkColour dark = slot.hasDarkColour ? slot.darkColour : SkColour{0.0f, 0.0f, 0.0f, 0.0f};
        values[0] = m_r * dark.r;
        values[1] = m_g * dark.g;
        values[2] = m_b * dark.b;
        values[3] = m_alpha;
    }

    // The texture of a region's page; false when it has none to draw with.
    bool Texture(const SkAtlasRegion* region, D3DTexture** texture)
    {
        const SkAtlasPage* page = region != nullptr ? region->page : nullptr;
        if (page == nullptr) return false;
        if (page != m_page) {
            const KVTexture* record = Texture_GetForDraw(page->texture, false, false, false, true);
            m_page = page;
            m_found = record != nullptr;
            m_texture = record != nullptr ? record->device : nullptr;
        }
        *texture = m_texture;
        return m_found;
    }

    // A region's quad as two triangles, corners 0, 1, 2 and 2, 3, 0, each vertex written
    // whole from the corners (no read-back of what was just stored).
    void Quad(D3DTexture* texture, const SkRegionAttachment& quad, const SkBone& bone, uint32_t colour) const
    {
        float world[8];
        SkRegionAttachment_ComputeWorldVertices(&quad, &bone, world, 0, 2);
        auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
        for (int i = 0; i < 6; i++) {
            const int32_t p = kQuadTriangles[i];
            v[i] = {quad.uvs[2 * p], quad.uvs[2 * p + 1], colour, world[2 * p], world[2 * p + 1], m_depth};
        }
    }

    // A mesh's triangles, placed by the slot's bone.
    void Mesh(D3DTexture* texture, const SkMeshAttachment& mesh, const SkSlot& slot, uint32_t colour) const
    {
        float* world = Skeleton_ScratchVertices(mesh.worldVerticesLength);
        SkVertexAttachment_ComputeWorldVertices(&mesh, &slot, 0, mesh.worldVerticesLength, world, 0, 2);
        Triangles(texture, world, mesh.uvs.data(), mesh.triangles.data(), int32_t(mesh.triangles.size()), colour);
    }

    // Unindexed triangles: point triangles[i] of the world vertices and texture coordinates
    // (x, y pairs) for each index i.
    void Triangles(D3DTexture* texture, const float* world, const float* uvs, const int32_t* triangles, int32_t count,
                   uint32_t colour) const
    {
        for (int32_t done = 0; done < count;) {
            const int n = count - done < kVerticesPerReserve ? int(count - done) : kVerticesPerReserve;
            auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, n));
            for (int i = 0; i < n; i++) {
                const int32_t p = triangles[done + i];
                v[i] = {uvs[2 * p], uvs[2 * p + 1], colour, world[2 * p], world[2 * p + 1], m_depth};
            }
            done += n;
        }
    }

  private:
    SkColour m_skeleton;
    float m_r, m_g, m_b, m_alpha;
    float m_depth;
    SkColour m_slot, m_own; // the last colours asked for, and their answer
    uint32_t m_colour = 0;
    bool m_known = false;
    const SkAtlasPage* m_page = nullptr;
    D3DTexture* m_texture = nullptr;
    bool m_found = false;
};

// The triangles of a region or mesh in world space, before any clipping.
struct SSlotTriangles
{
    const float* world = nullptr;
    const float* uvs = nullptr;
    const int32_t* triangles = nullptr;
    int32_t points = 0, indices = 0;
    const SkAtlasRegion* region = nullptr;
    const SkColour* colour = &kWhite;
};

// Sends the slot's tint-black values when they or the shader changed; a flush first keeps
// the queued triangles under the values they were queued with.
void SendTintBlack(const CSlotWriter& writer, const SkSlot& slot, bool* shaderChanged)
{
    float values[4];
    writer.TintBlack(slot, values);
    if (!*shaderChanged && std::memcmp(values, g_TintBlack.values, sizeof values) == 0) return;
    VertexBuilder_Flush();
    std::memcpy(g_TintBlack.values, values, sizeof values);
    Shader_SetUniformFloatArray(g_TintBlack.handle, 4, values);
    *shaderChanged = false;
}

SSlotTriangles SlotTriangles(const SkSlot& slot)
{
    SSlotTriangles t;
    if (slot.attachment->type == SK_ATTACHMENT_REGION) {
        const auto* quad = static_cast<const SkRegionAttachment*>(slot.attachment);
        float* out = Skeleton_ScratchVertices(8);
        SkRegionAttachment_ComputeWorldVertices(quad, slot.bone, out, 0, 2);
        t = {out, quad->uvs, kQuadTriangles, 4, 6, quad->region, &quad->colour};
    } else if (slot.attachment->type == SK_ATTACHMENT_MESH) {
        const auto* mesh = static_cast<const SkMeshAttachment*>(slot.attachment);
        float* out = Skeleton_ScratchVertices(mesh->worldVerticesLength);
        SkVertexAttachment_ComputeWorldVertices(mesh, &slot, 0, mesh->worldVerticesLength, out, 0, 2);
        t = {out,         mesh->uvs.data(), mesh->triangles.data(), mesh->worldVerticesLength / 2,
             int32_t(mesh->triangles.size()), mesh->region, &mesh->colour};
    }
    return t;
}

SkAnimation* NamedOrFirst(SkSkeletonData* data, const char* name)
{
    if (name != nullptr) return SkSkeletonData_FindAnimation(data, name);
    return data->animations.empty() ? nullptr : &data->animations[0];
}

// The skin name, else the default skin's; "" when neither.
std::string SkinOrDefault(const SkSkeletonData* data, const char* skin)
{
    if (skin != nullptr) return skin;
    return data->defaultSkin != nullptr ? data->defaultSkin->name : std::string();
}

void ShowSkinByName(CSkeletonInstance* state, const std::string& name)
{
    if (name.empty() || state->GetSkinName() == name) return;
    SkSkeleton_SetSkinByName(state->m_skeleton, name);
    SkSkeleton_SetSlotsToSetupPose(state->m_skeleton);
}

// A state of the sprite's own for one draw, playing the named animation (the first for null)
// when there is one.
class CTemporaryDraw
{
  public:
    CTemporaryDraw(CSkeletonSprite* sprite, SkSkeletonData* data, const char* animation)
        : m_state(new CSkeletonInstance(sprite)), m_use(m_state.Get())
    {
        if (NamedOrFirst(data, animation) != nullptr) m_state->SetAnimation(animation, true, nullptr);
    }
    CSkeletonInstance* operator->() const { return m_state.Get(); }
    CSkeletonInstance* Get() const { return m_state.Get(); }

  private:
    CTemporarySkeleton m_state;
    CSkeletonUse m_use;
};

// One slot's region or mesh, cut by the clipper while it clips.
void DrawSlot(CSlotWriter& writer, SkSkeletonClipping* clipper, const SkSlot& slot)
{
    const bool clipping = clipper != nullptr && SkSkeletonClipping_IsClipping(clipper);
    const SkAttachment* a = slot.attachment;
    if (!clipping && a->type == SK_ATTACHMENT_REGION) {
        const auto& quad = *static_cast<const SkRegionAttachment*>(a);
        D3DTexture* texture;
        if (writer.Texture(quad.region, &texture)) writer.Quad(texture, quad, *slot.bone, writer.Colour(slot.colour, quad.colour));
        return;
    }
    if (!clipping && a->type == SK_ATTACHMENT_MESH) {
        const auto& mesh = *static_cast<const SkMeshAttachment*>(a);
        D3DTexture* texture;
        if (!mesh.triangles.empty() && writer.Texture(mesh.region, &texture))
            writer.Mesh(texture, mesh, slot, writer.Colour(slot.colour, mesh.colour));
        return;
    }
    // Clipped: the world triangles first, then their parts inside the clipping polygon.
    SSlotTriangles t = SlotTriangles(slot); // bounding boxes and other kinds have none
    if (t.points == 0 || !clipping) return;
    SkSkeletonClipping_ClipTriangles(clipper, t.world, t.points * 2, t.triangles, t.indices, t.uvs, 2);
    t.world = clipper->clippedVertices.data();
    t.uvs = clipper->clippedUVs.data();
    t.triangles = clipper->clippedTriangles.data();
    t.indices = int32_t(clipper->clippedTriangles.size());
    D3DTexture* texture;
    if (t.indices > 0 && writer.Texture(t.region, &texture))
        writer.Triangles(texture, t.world, t.uvs, t.triangles, t.indices, writer.Colour(slot.colour, *t.colour));
}

} // namespace

void CSkeletonSprite::Render(SkSkeleton* skeleton, uint32_t colour, float alpha)
{
    const CSavedBlendStates blend;
    CSlotWriter writer(skeleton->colour, colour, alpha);
    const Shader* shader = Shader_GetSelected();
    bool shaderChanged = NoteShader(shader);
    for (SkSlot* slot : skeleton->drawOrder) {
        SkAttachment* attachment = slot->attachment;
        if (attachment == nullptr) {
            if (m_clipper != nullptr) SkSkeletonClipping_ClipEnd(m_clipper, slot);
            continue;
        }
        if (blend.Active()) CSavedBlendStates::Apply(slot->data->blendMode);
        if (shader != nullptr && g_TintBlack.handle != -1) SendTintBlack(writer, *slot, &shaderChanged);
        if (attachment->type == SK_ATTACHMENT_CLIPPING) {
            if (m_clipper == nullptr) m_clipper = SkSkeletonClipping_Create();
            SkSkeletonClipping_ClipStart(m_clipper, slot, static_cast<SkClippingAttachment*>(attachment));
            continue;
        }
        DrawSlot(writer, m_clipper, *slot);
        if (m_clipper != nullptr) SkSkeletonClipping_ClipEnd(m_clipper, slot);
    }
    if (m_clipper != nullptr) SkSkeletonClipping_ClipEnd2(m_clipper);
}

void CSkeletonSprite::Draw(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                           float alpha)
{
    SkBone_SetYDown(true);
    CInstance* context = g_SkeletonContextInstance;
    CSkeletonInstance* state = context != nullptr ? context->GetSkeletonAnimation() : nullptr;
    // A state of another skeleton sprite (the context drawing some other sprite) is not this
    // sprite's to pose.
    if (state == nullptr || state->Assets() != m_assets) {
        DrawNamed(nullptr, nullptr, frame, x, y, xScale, yScale, angle, colour, alpha, nullptr);
        return;
    }
    if (state->m_skeleton == nullptr) return;
    const CSkeletonUse use(state); // the instance's event may drop its state meanwhile
    state->Pose(frame, x, y, xScale, yScale, angle, context, nullptr);
    Render(state->m_skeleton, colour, alpha);
    if (state->m_drawCollision) SkeletonBounds_DrawOutlines(state->m_bounds);
}

void CSkeletonSprite::DrawNamed(const char* animation, const char* skin, float frame, float x, float y,
                                float xScale, float yScale, float angle, uint32_t colour, float alpha,
                                CInstance* instance)
{
    SkBone_SetYDown(true);
    if (SkeletonData() == nullptr) return;
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    const CTemporarySkeleton temporary(own == nullptr ? new CSkeletonInstance(this) : nullptr);
    CSkeletonInstance* state = own != nullptr ? own : temporary.Get();
    const CSkeletonUse use(state);
    const SkAnimation* before = state->m_currentAnimation;
    if (animation == nullptr || state->GetAnimationName(0) != animation) state->SetAnimation(animation, true, nullptr);
    if (skin == nullptr || state->GetSkinName() != skin) state->SetSkinByName(skin);
    if (state->m_currentAnimation != before) state->m_dirty = true;
    state->Pose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    if (state->m_skeleton != nullptr) Render(state->m_skeleton, colour, alpha);
}

void CSkeletonSprite::DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xScale, float yScale, float angle,
                                   uint32_t colour, float alpha)
{
    SkBone_SetYDown(true);
    const CTemporarySkeleton copy((new CSkeletonInstance(nullptr))->CopyFrom(source));
    const CSkeletonUse use(copy.Get());
    copy->SetAnimation(animation, true, nullptr);
    copy->DropSkinObject();
    if (copy->m_skeleton != nullptr) ShowSkinByName(copy.Get(), SkinOrDefault(copy->m_skeletonData, skin));
    copy->Pose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    if (source->m_skeleton != nullptr) {
        for (const SkSlot& slot : source->m_skeleton->slots) {
            const char* name = slot.attachment != nullptr ? slot.attachment->name.c_str() : nullptr;
            copy->SetAttachment(slot.data->name.c_str(), name, false);
        }
    }
    if (copy->m_skeleton != nullptr) Render(copy->m_skeleton, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y,
                               float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    SkBone_SetYDown(true);
    SkSkeletonData* data = SkeletonData();
    if (data == nullptr) return;
    const CTemporaryDraw state(this, data, animation);
    ShowSkinByName(state.Get(), SkinOrDefault(data, skin));
    const SkAnimation* current = state->m_currentAnimation;
    float frame = 0.0f;
    // An animation of no length shows its start.
    if (current != nullptr && current->duration > 0.0f)
        frame = std::floor(time / current->duration * state->GetAnimationFrames(0, nullptr) + 0.5f);
    state->Pose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    if (state->m_skeleton != nullptr) Render(state->m_skeleton, colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xScale,
                                    float yScale, float angle, uint32_t, CSprite* sprite)
{
    SkBone_SetYDown(true);
    SkSkeletonData* data = SkeletonData();
    if (data == nullptr) return;
    const CTemporaryDraw state(this, data, animation);
    state->Pose(frame, x, y, xScale, yScale, angle, nullptr, sprite);
    if (state->m_bounds != nullptr) SkeletonBounds_DrawOutlines(state->m_bounds);
}

void SkeletonBounds_DrawOutlines(const SkSkeletonBounds* bounds)
{
    if (bounds->count == 0) return; // no polygon, no box around one
    Skeleton_DrawLine(bounds->minX, bounds->minY, bounds->minX, bounds->maxY);
    Skeleton_DrawLine(bounds->minX, bounds->maxY, bounds->maxX, bounds->maxY);
    Skeleton_DrawLine(bounds->maxX, bounds->maxY, bounds->maxX, bounds->minY);
    Skeleton_DrawLine(bounds->maxX, bounds->minY, bounds->minX, bounds->minY);
    for (int32_t p = 0; p < bounds->count; p++) {
        const SkPolygon& polygon = bounds->polygons[size_t(p)];
        const int32_t n = polygon.count & ~1;
        for (int32_t i = 0; i + 1 < n; i += 2) {
            const int32_t next = i + 2 < n ? i + 2 : 0;
            Skeleton_DrawLine(polygon.vertices[size_t(i)], polygon.vertices[size_t(i) + 1],
                              polygon.vertices[size_t(next)], polygon.vertices[size_t(next) + 1]);
        }
    }
}

void Skeleton_DrawLine(float x1, float y1, float x2, float y2)
{
    if (Shader_GetSelected() == nullptr) {
        GR_Draw_Line(x1, y1, x2, y2);
        return;
    }
    D3DTexture* white = GR_D3D_GetWhiteTexture();
    if (white == nullptr) return;
    const float z = GR_D3D_GetDepth();
    auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimLineList, white, 24, 2));
    v[0] = {0.0f, 0.0f, g_DrawColour, x1, y1, z};
    v[1] = {0.0f, 0.0f, g_DrawColour, x2, y2, z};
}

float SkeletonSprite_DrawFrame(const CSprite* sprite, float frame)
{
    CInstance* context = g_SkeletonContextInstance;
    const CSkeletonInstance* state = context != nullptr ? context->GetSkeletonAnimation() : nullptr;
    if (state != nullptr && state->Assets() == sprite->m_skeleton->Assets())
        return Math_WrapFloat(frame, state->GetAnimationFrames(0, sprite));
    const SkSkeletonData* data = sprite->m_skeleton->SkeletonData();
    if (data == nullptr || data->animations.empty()) return frame;
    const double rate = g_GameTimer.GetFPS();
    const double speed = sprite->m_speedType == 1 ? rate : double(sprite->m_playbackSpeed);
    if (!(speed > 0.0)) return 0.0f; // a sprite that does not play stays at its start
    const float frames = float(speed * double(data->animations[0].duration));
    return float(double(Math_WrapFloat(frame, frames)) * rate / speed);
}
