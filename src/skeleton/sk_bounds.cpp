// sk_bounds.cpp: see sk_bounds.h.
#include "skeleton/sk_bounds.h"

#include "skeleton/sk_skeleton.h"

#include <algorithm>

namespace {

void UpdateBox(SkSkeletonBounds* bounds)
{
    bool any = false;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (int32_t p = 0; p < bounds->count; p++) {
        const SkPolygon& polygon = bounds->polygons[size_t(p)];
        for (int32_t i = 0; i + 1 < polygon.count; i += 2) {
            if (!any) {
                minX = maxX = polygon.vertices[size_t(i)];
                minY = maxY = polygon.vertices[size_t(i) + 1];
                any = true;
            }
            minX = std::min(minX, polygon.vertices[size_t(i)]);
            maxX = std::max(maxX, polygon.vertices[size_t(i)]);
            minY = std::min(minY, polygon.vertices[size_t(i) + 1]);
            maxY = std::max(maxY, polygon.vertices[size_t(i) + 1]);
        }
    }
    bounds->minX = minX;
    bounds->minY = minY;
    bounds->maxX = maxX;
    bounds->maxY = maxY;
}

} // namespace

SkSkeletonBounds* SkSkeletonBounds_Create()
{
    return new SkSkeletonBounds();
}

void SkSkeletonBounds_Dispose(SkSkeletonBounds* bounds)
{
    delete bounds;
}

void SkSkeletonBounds_Update(SkSkeletonBounds* bounds, SkSkeleton* skeleton, bool updateBox)
{
    bounds->count = 0;
    bounds->boundingBoxes.clear();
    for (const SkSlot& slot : skeleton->slots) {
        SkAttachment* attachment = slot.attachment;
        if (attachment == nullptr || attachment->type != SK_ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = static_cast<SkBoundingBoxAttachment*>(attachment);
        if (size_t(bounds->count) == bounds->polygons.size()) bounds->polygons.emplace_back();
        SkPolygon& polygon = bounds->polygons[size_t(bounds->count)];
        polygon.count = box->worldVerticesLength;
        if (polygon.vertices.size() < size_t(polygon.count)) polygon.vertices.resize(size_t(polygon.count));
        SkVertexAttachment_ComputeWorldVertices(box, &slot, 0, polygon.count, polygon.vertices.data(), 0, 2);
        bounds->boundingBoxes.push_back(box);
        bounds->count++;
    }
    if (updateBox) UpdateBox(bounds);
}
