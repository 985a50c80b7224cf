// sk_clipping.h: clipping of a skeleton's triangles by a clipping attachment. Drawing slot
// by slot, a clipping attachment starts clipping with its polygon placed in the world; until
// the slot it names as its end (or the end of the skeleton), each slot's triangles are cut
// to the parts inside that polygon, texture coordinates interpolated.
// The polygon is cut into triangles once, when clipping starts (it may be concave), and
// every triangle drawn is clipped against each of them.
// Buffers keep their storage from slot to slot, so clipping allocates only while they grow.
#pragma once

#include <cstdint>
#include <vector>

struct SkSlot;
struct SkClippingAttachment;

struct SkSkeletonClipping
{
    const SkClippingAttachment* clip = nullptr; // the attachment clipping now; null when not clipping
    std::vector<float> pieces;                  // the polygon in triangles, x, y of three corners each
    // The last clip's result: x, y pairs, their texture coordinates and triangles (point
    // indices, three per triangle).
    std::vector<float> clippedVertices;
    std::vector<float> clippedUVs;
    std::vector<int32_t> clippedTriangles;
    // Scratch: the polygon in world space, the corners not yet cut off it, and the two
    // lists a cut alternates between.
    std::vector<float> polygon;
    std::vector<int32_t> corners;
    std::vector<float> cutIn, cutOut;
};

SkSkeletonClipping* SkSkeletonClipping_Create();
void SkSkeletonClipping_Dispose(SkSkeletonClipping* clipping);
// Starts clipping by the attachment's polygon, placed by the slot's bone; nothing while
// clipping already, or for a polygon of fewer than three points. A polygon without area
// keeps nothing of what it clips.
void SkSkeletonClipping_ClipStart(SkSkeletonClipping* clipping, const SkSlot* slot, const SkClippingAttachment* clip);
// Ends clipping when the slot is the one the clip ends after.
void SkSkeletonClipping_ClipEnd(SkSkeletonClipping* clipping, const SkSlot* slot);
// Ends clipping whatever the slot (after the last slot).
void SkSkeletonClipping_ClipEnd2(SkSkeletonClipping* clipping);
bool SkSkeletonClipping_IsClipping(const SkSkeletonClipping* clipping);
// Cuts triangles (point indices into vertices and uvs, whose x, y pairs lie `stride` floats
// apart; verticesLength counts the floats of the pairs) into the clipped lists.
void SkSkeletonClipping_ClipTriangles(SkSkeletonClipping* clipping, const float* vertices, int32_t verticesLength,
                                      const int32_t* triangles, int32_t trianglesLength, const float* uvs,
                                      int32_t stride);
