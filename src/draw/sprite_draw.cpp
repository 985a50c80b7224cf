// sprite_draw.cpp: the drawing methods of CSprite: pick the frame, cull against the visible
// rectangle, and hand the work to the form that suits the sprite's kind: a textured quad for
// bitmap sprites, the nine-slice geometry, the vector renderer or the skeleton renderer.
// A frame whose texture cannot be reached is skipped with one line naming the sprite; the
// number in the line tells the drawing path apart.
#include "draw/camera.h"
#include "draw/nine_slice.h"
#include "skeleton/skeleton_sprite.h"
#include "draw/sprite.h"
#include "gfx/textured_quad.h"
#include "gfx/transforms.h"
#include "room/instance.h"
#include "platform/console.h"
#include "runtime/run_settings.h"
#include "vm/profiler.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Draws one frame of a sprite with a full transform, plainly, stretched to a size, as a cut-out
// part, through four corners or tiled over an area. The public methods turn away a sprite without
// frames, bring the frame number into range with WrapFrame and then branch on the sprite's kind,
// its nine-slice setting and whether it has page entries. Draw and DrawForInstance meet in
// DrawTransformed, DrawSimple and DrawSimpleForInstance in DrawUntransformed; the other forms
// branch for themselves. Those four and DrawGeneral cull through Visible, while the rest draw
// without that test.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr const char* kNineSliceRefused =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";

// Needed for the quad calls only, so 90 becomes about 1.5708. The vector, nine-slice and skeleton
// draws are handed the angle in degrees as it stands.
float Radians(float degrees)
{
    return degrees * 3.1415927f / 180.0f;
}

// The processor's truncating conversion: out of range (and NaN) gives the lowest int32.
int32_t TruncateToInt(float v)
{
    // The cast is undefined for a value outside int32, so the range is tested first. NaN fails
    // both comparisons and takes the INT32_MIN branch. As a float the lower bound rounds to
    // -2147483648, and that exact value also ends in the branch, with the same result.
    return v > -2147483649.0f && v < 2147483648.0f ? int32_t(v) : INT32_MIN;
}

// Maps any frame number into 0..count-1. The count must be positive, which is why callers test
// m_numFrames before they come here.
int32_t WrapFrame(int32_t frame, int32_t count)
{
    // The remainder takes the sign of the frame, so negative ones need the count added: with 4
    // frames, 5 gives 1, and -1 gives -1 and then 3.
    const int32_t k = frame % count;
    return k < 0 ? k + count : k;
}

// A square of half-size r around (x, y) against the visible rectangle. In rooms with layers
// a camera that is not axis-aligned draws what the test would drop.
bool Visible(float x, float y, float r)
{
    // The bounds are refreshed before the culling switch is looked at, so the update happens even
    // when nothing is to be culled, and the read below sees current values.
    GR_D3D_UpdateVisibleBounds();
    if (g_CullingOff) return true;
    const SViewBounds v = GR_D3D_GetVisibleBounds();
    // Each comparison is one edge moved around: y + r >= top, y - r <= bottom, and the same
    // across. A square that just touches an edge counts as visible.
    if (r >= v.top - y && r >= y - v.bottom && r >= v.left - x && r >= x - v.right) return true;
    // The camera is consulted only after the rectangle test has failed. Without an active camera,
    // or with the header flag off, the failed test stands and the sprite is dropped.
    const CCamera* camera = g_HeaderMajor2OrLater ? g_CameraManager.GetActiveCamera() : nullptr;
    return camera != nullptr && !camera->IsAxisAligned();
}

void ReportFailure(const CSprite* sprite, const char* path)
{
    // Passing a null pointer to %s is undefined, so a sprite without a name prints an empty one.
    // The path text carries its own trailing space.
    g_DebugConsole->Output("Error attempting to draw sprite %s%s\n", path, sprite->m_name != nullptr ? sprite->m_name : "");
}

} // namespace

// After the frame choice: culling, then the form that suits the sprite's kind. The
// instance a skeleton is drawn for, when given, is set around its draw.
// Inlined into its two callers, which hand it their transform in registers.
[[gnu::always_inline]] inline void CSprite::DrawTransformed(int32_t k, const SSpriteTransform& t, CInstance* instance,
                                                            const char* entryPath, const char* texturePath)
{
    // The radius grows with the larger scale by size, so mirrored sprites are measured correctly:
    // radius 20 with scales -3 and 1 tests a half-size of 60. Skeletons skip the test and go on to
    // their renderer.
    if (m_type != kSpriteSkeleton &&
        !Visible(t.x, t.y, float(m_radius) * std::max(std::fabs(t.xScale), std::fabs(t.yScale))))
        return;
    switch (m_type) {
    case kSpriteVector:
        DrawVector(k, float(m_xOrigin), float(m_yOrigin), t.x, t.y, t.xScale, t.yScale, t.angle, t.colour, t.alpha);
        return;
    case kSpriteSkeleton:
        if (m_skeleton != nullptr) {
            // Draw passes no instance, so its skeletons fall back on the global context instance;
            // DrawForInstance passes its own. The scope object must live until the draw call has
            // returned.
            CSkeletonContextScope context(instance != nullptr ? instance : g_SkeletonContextInstance);
            // The skeleton gets its frame from the unwrapped t.frame, fraction included, and not
            // from k.
            m_skeleton->Draw(SkeletonSprite_DrawFrame(this, t.frame), t.x, t.y, t.xScale, t.yScale, t.angle,
                             t.colour, t.alpha);
        }
        return;
    default: break;
    }
    if (NineSliceEnabled()) {
        // Nine-slice takes a target size in place of scales: a 32 wide sprite at scale 2 is drawn
        // 64 wide. The last argument is false here and true in DrawStretched.
        m_nineSlice->Draw(t.x, t.y, float(m_width) * t.xScale, float(m_height) * t.yScale, t.angle, t.colour, t.alpha,
                          k, this, false);
        return;
    }
    // FrameEntry and FrameTexture are alternatives, chosen per sprite, and each branch reports
    // with its own label. Draw passes two empty labels, so its failure line carries no number.
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawExt(FrameEntry(k), float(m_xOrigin), float(m_yOrigin), t.x, t.y, t.xScale,
                                      t.yScale, Radians(t.angle), t.colour, t.alpha))
            ReportFailure(this, entryPath);
    } else if (!Texture_DrawExt(FrameTexture(k), float(m_xOrigin), float(m_yOrigin), t.x, t.y, t.xScale, t.yScale,
                                Radians(t.angle), t.colour, t.alpha)) {
        ReportFailure(this, texturePath);
    }
}

// After the frame choice and the culling: unscaled, unrotated and white; a bitmap frame
// follows the draw alpha.
void CSprite::DrawUntransformed(int32_t k, float frame, int32_t nineSliceFrame, float x, float y, CInstance* instance,
                                const char* entryPath, const char* texturePath)
{
    // Three frame values arrive because the kinds use different ones: k for vector and bitmap
    // frames, the raw float for skeletons, and nineSliceFrame for the nine-slice.
    switch (m_type) {
    case kSpriteVector:
        DrawVector(k, float(m_xOrigin), float(m_yOrigin), x, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
        return;
    case kSpriteSkeleton:
        if (m_skeleton != nullptr) {
            CSkeletonContextScope context(instance != nullptr ? instance : g_SkeletonContextInstance);
            m_skeleton->Draw(SkeletonSprite_DrawFrame(this, frame), x, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
        }
        return;
    default: break;
    }
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(x, y, float(m_width), float(m_height), 0.0f, kWhite, 1.0f, nineSliceFrame, this, false);
        return;
    }
    // The simple quads take no origin, so it is subtracted here: an origin of 16 drawn at x 100
    // puts the left edge at 84.
    const float left = x - float(m_xOrigin), top = y - float(m_yOrigin);
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawSimple(FrameEntry(k), left, top)) ReportFailure(this, entryPath);
    } else if (!Texture_DrawSimple(FrameTexture(k), left, top)) {
        ReportFailure(this, texturePath);
    }
}

// Position, scales, angle, colour and alpha come from the caller, and no instance is involved.
void CSprite::Draw(float frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                   float alpha)
{
    if (m_numFrames <= 0 || SequenceFrameNegative(frame)) return;
    CProfilerStage stage(kProfileSectionSpriteDraw);
    // Flooring before truncating makes negative fractions step down: with 4 frames, -0.5 becomes
    // -1 and then frame 3, where truncation alone would give 0.
    const int32_t k = WrapFrame(TruncateToInt(std::floor(frame)), m_numFrames);
    DrawTransformed(k, {frame, x, y, xScale, yScale, angle, colour, alpha}, nullptr, "", "");
}

// Takes the whole transform from the instance, which must not be null. It shares DrawTransformed
// with Draw but passes the instance on for skeletons.
void CSprite::DrawForInstance(CInstance* instance)
{
    if (m_numFrames <= 0) return;
    CProfilerStage stage(kProfileSectionSpriteDraw);
    const float imageIndex = instance->GetImageIndex();
    // There is no floor here, unlike in Draw: an index of -0.5 truncates to 0 and picks the first
    // frame.
    const int32_t k = WrapFrame(TruncateToInt(imageIndex), m_numFrames);
    DrawTransformed(k,
                    {imageIndex, instance->m_x, instance->m_y, instance->m_imageXScale, instance->m_imageYScale,
                     instance->m_imageAngle, instance->m_imageBlend, instance->m_imageAlpha},
                    instance, "(3) ", "(4) ");
}

void CSprite::DrawSimple(float frame, float x, float y)
{
    if (m_numFrames <= 0 || SequenceFrameNegative(frame)) return;
    CProfilerStage stage(kProfileSectionSpriteDrawSimple);
    const int32_t k = WrapFrame(TruncateToInt(frame), m_numFrames);
    // Without scaling the plain radius is enough for the test.
    if (m_type != kSpriteSkeleton && !Visible(x, y, float(m_radius))) return;
    // The nine-slice frame is truncated but not wrapped: with 4 frames and frame 5.5, k is 1 while
    // the nine-slice receives 5.
    DrawUntransformed(k, frame, TruncateToInt(frame), x, y, nullptr, "(7) ", "(6) ");
}

// The culling comes before the frame-count test here.
void CSprite::DrawSimpleForInstance(CInstance* instance)
{
    CProfilerStage stage(kProfileSectionSpriteDrawSimple);
    const float x = instance->m_x, y = instance->m_y;
    if (m_type != kSpriteSkeleton && !Visible(x, y, float(m_radius))) return;
    if (m_numFrames <= 0) return;
    // The image index is read only once the sprite has passed culling and is known to have frames.
    const float imageIndex = instance->GetImageIndex();
    const int32_t k = WrapFrame(TruncateToInt(imageIndex), m_numFrames);
    // For the nine-slice the index is wrapped as a float and then truncated; k is truncated first
    // and wrapped after.
    const int32_t nineSliceFrame = TruncateToInt(Math_WrapFloat(imageIndex, float(m_numFrames)));
    DrawUntransformed(k, imageIndex, nineSliceFrame, x, y, instance, "(9) ", "(8) ");
}

// Fits the full frame into width by height with (x, y) as its top left corner; the sprite's origin
// plays no part, hence the zeros passed below.
void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // The sprite's own size is tested as well because it divides below. An empty or negative
    // target draws nothing and raises nothing.
    if (m_numFrames <= 0 || SequenceFrameNegative(float(frame)) || width <= 0.0f || height <= 0.0f || m_width <= 0 ||
        m_height <= 0)
        return;
    const int32_t k = WrapFrame(frame, m_numFrames);
    // The target size becomes scales for the vector and quad draws: 96 over a 32 wide sprite gives
    // 3. The nine-slice takes the size itself.
    const float xScale = width / float(m_width), yScale = height / float(m_height);
    if (m_type == kSpriteVector) {
        DrawVector(k, 0.0f, 0.0f, x, y, xScale, yScale, 0.0f, colour, alpha);
        return;
    }
    if (m_type == kSpriteSkeleton) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(x, y, width, height, 0.0f, colour, alpha, k, this, true);
        return;
    }
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawExt(FrameEntry(k), 0.0f, 0.0f, x, y, xScale, yScale, 0.0f, colour, alpha))
            ReportFailure(this, "(10) ");
    } else if (!Texture_DrawExt(FrameTexture(k), 0.0f, 0.0f, x, y, xScale, yScale, 0.0f, colour, alpha)) {
        ReportFailure(this, "(11) ");
    }
}

void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xScale, float yScale, uint32_t colour, float alpha)
{
    // Other kinds than bitmap leave silently, before the nine-slice test can raise an error.
    if (m_numFrames <= 0 || SequenceFrameNegative(float(frame)) || m_type != kSpriteBitmap) return;
    if (NineSliceEnabled()) {
        KVError("%s", kNineSliceRefused);
        return;
    }
    const int32_t k = WrapFrame(frame, m_numFrames);
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawPart(FrameEntry(k), left, top, width, height, x, y, xScale, yScale, 0.0f,
                                       colour, alpha))
            ReportFailure(this, "(12) ");
    } else if (!Texture_DrawPart(FrameTexture(k), left, top, width, height, x, y, xScale, yScale, 0.0f,
                                 colour, alpha)) {
        ReportFailure(this, "(13) ");
    }
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, float alpha)
{
    if (m_numFrames <= 0 || SequenceFrameNegative(float(frame)) || m_type != kSpriteBitmap) return;
    const int32_t k = WrapFrame(frame, m_numFrames);
    // A bounding circle of the part about its centre, which lies along the rotated diagonal.
    const double a = double(angle) * 3.141592653589793 / 180.0;
    // The trigonometry needs radians in double, while the quad calls below convert the same angle
    // through Radians.
    const double c = std::cos(a), s = std::sin(a), m = std::max(xScale, yScale);
    // With y pointing down, a positive angle turns counter-clockwise about (x, y). A 40 by 20 part
    // at (100, 100), scale 1 and angle 90 has its centre at (110, 80).
    const float cx = float(x + (c * width / 2.0 + s * height / 2.0) * m);
    const float cy = float(y - (s * width / 2.0 - c * height / 2.0) * m);
    // Half the diagonal, scaled by the larger absolute scale; for that 40 by 20 part it is about
    // 22.4.
    const float r = std::sqrt(width * width + height * height) * std::max(std::fabs(xScale), std::fabs(yScale)) / 2.0f;
    if (!Visible(cx, cy, r)) return;
    // This stands after the culling, so a nine-slice sprite judged out of view returns without the
    // error.
    if (NineSliceEnabled()) {
        KVError("%s", kNineSliceRefused);
        return;
    }
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawGeneral(FrameEntry(k), left, top, width, height, x, y, xScale, yScale,
                                          Radians(angle), colour1, colour2, colour3, colour4, alpha))
            ReportFailure(this, "(14) ");
    } else if (!Texture_DrawGeneral(FrameTexture(k), left, top, width, height, x, y, xScale, yScale,
                                    Radians(angle), colour1, colour2, colour3, colour4, alpha)) {
        ReportFailure(this, "(15) ");
    }
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    if (m_numFrames <= 0 || SequenceFrameNegative(float(frame))) return;
    if (NineSliceEnabled()) {
        KVError("%s", kNineSliceRefused);
        return;
    }
    // The four-corner form exists only for page entries. A sprite without them draws nothing and
    // reports nothing.
    if (!HasPageEntries()) return;
    const int32_t k = WrapFrame(frame, m_numFrames);
    if (!TexturePageEntry_DrawPos(FrameEntry(k), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        ReportFailure(this, "(5) ");
}

void CSprite::DrawTiled(int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha)
{
    if (m_numFrames <= 0 || SequenceFrameNegative(float(frame))) return;
    const int32_t k = WrapFrame(frame, m_numFrames);
    // Vector sprites leave before the nine-slice test, so that refusal concerns the other kinds.
    // Their tiling call is not given the origin, which the quad calls below receive.
    if (m_type == kSpriteVector) {
        DrawVectorTiled(k, x, y, xScale, yScale, tileAcross, tileDown, areaLeft, areaTop, areaWidth, areaHeight,
                        colour, alpha);
        return;
    }
    if (NineSliceEnabled()) {
        KVError("%s", kNineSliceRefused);
        return;
    }
    if (HasPageEntries()) {
        if (!TexturePageEntry_DrawTiled(FrameEntry(k), float(m_xOrigin), float(m_yOrigin), x, y, xScale, yScale,
                                        tileAcross, tileDown, areaLeft, areaTop, areaWidth, areaHeight, colour,
                                        alpha))
            ReportFailure(this, "(16) ");
    } else if (!Texture_DrawTiled(FrameTexture(k), float(m_xOrigin), float(m_yOrigin), x, y, xScale,
                                  yScale, tileAcross, tileDown, areaLeft, areaTop, areaWidth, areaHeight, colour,
                                  alpha)) {
        ReportFailure(this, "(17) ");
    }
}
