// sk_clipping.cpp: see sk_clipping.h. The polygon is made counter-clockwise (in the usual
// mathematical sense) and cut into triangles by removing ears; a triangle drawn is cut to
// each piece in turn by the piece's three edges (a convex cut), and what is left is split
// into a fan. Texture coordinates of the new points come from their barycentric place in
// the triangle they were cut from.
#include "skeleton/sk_clipping.h"

#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"

#include <cmath>
#include <utility>

namespace {

double Cross(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

double SignedArea(const std::vector<float>& p)
{
    double area = 0.0;
    const size_t n = p.size();
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2)
        area += double(p[j]) * p[i + 1] - double(p[i]) * p[j + 1];
    return area / 2.0;
}

// Whether point p lies inside triangle abc (counter-clockwise) or on its edges.
bool InTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy)
{
    return Cross(ax, ay, bx, by, px, py) >= 0.0 && Cross(bx, by, cx, cy, px, py) >= 0.0 &&
           Cross(cx, cy, ax, ay, px, py) >= 0.0;
}

// Ear removal over a counter-clockwise polygon; pieces of three corners each. A polygon
// that has no ear left (it crosses itself) keeps the pieces found so far.
void Triangulate(const std::vector<float>& polygon, std::vector<int32_t>* corners, std::vector<float>* pieces)
{
    pieces->clear();
    std::vector<int32_t>& left = *corners;
    left.clear();
    for (int32_t i = 0; i < int32_t(polygon.size() / 2); i++)
        left.push_back(i);
    auto x = [&](int32_t k) { return double(polygon[size_t(2 * k)]); };
    auto y = [&](int32_t k) { return double(polygon[size_t(2 * k + 1)]); };
    while (left.size() > 3) {
        bool cut = false;
        const size_t n = left.size();
        for (size_t i = 0; i < n && !cut; i++) {
            const int32_t a = left[(i + n - 1) % n], b = left[i], c = left[(i + 1) % n];
            if (Cross(x(a), y(a), x(b), y(b), x(c), y(c)) <= 0.0) continue; // reflex or flat
            bool empty = true;
            for (int32_t k : left)
                if (k != a && k != b && k != c && InTriangle(x(k), y(k), x(a), y(a), x(b), y(b), x(c), y(c)))
                    empty = false;
            if (!empty) continue;
            pieces->insert(pieces->end(), {float(x(a)), float(y(a)), float(x(b)), float(y(b)), float(x(c)), float(y(c))});
            left.erase(left.begin() + std::ptrdiff_t(i));
            cut = true;
        }
        if (!cut) return;
    }
    if (left.size() == 3 &&
        Cross(x(left[0]), y(left[0]), x(left[1]), y(left[1]), x(left[2]), y(left[2])) > 0.0)
        pieces->insert(pieces->end(), {float(x(left[0])), float(y(left[0])), float(x(left[1])), float(y(left[1])),
                                       float(x(left[2])), float(y(left[2]))});
}

// Whether the convex polygon (x, y pairs) covers more than a line.
bool HasArea(const std::vector<float>& p)
{
    return std::fabs(SignedArea(p)) > 1e-6;
}

// Keeps the part of the convex polygon `in` (x, y pairs) left of the edge a-b.
void CutByEdge(const std::vector<float>& in, float ax, float ay, float bx, float by, std::vector<float>* out)
{
    out->clear();
    const size_t n = in.size();
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) {
        const float px = in[j], py = in[j + 1], qx = in[i], qy = in[i + 1];
        const double sp = Cross(ax, ay, bx, by, px, py), sq = Cross(ax, ay, bx, by, qx, qy);
        if ((sp >= 0.0) != (sq >= 0.0)) {
            const double t = sp / (sp - sq);
            out->push_back(float(px + t * (qx - px)));
            out->push_back(float(py + t * (qy - py)));
        }
        if (sq >= 0.0) {
            out->push_back(qx);
            out->push_back(qy);
        }
    }
}

} // namespace

SkSkeletonClipping* SkSkeletonClipping_Create()
{
    return new SkSkeletonClipping();
}

void SkSkeletonClipping_Dispose(SkSkeletonClipping* clipping)
{
    delete clipping;
}

void SkSkeletonClipping_ClipStart(SkSkeletonClipping* clipping, const SkSlot* slot, const SkClippingAttachment* clip)
{
    if (clipping->clip != nullptr || clip->worldVerticesLength < 6) return;
    std::vector<float>& polygon = clipping->polygon;
    polygon.resize(size_t(clip->worldVerticesLength));
    SkVertexAttachment_ComputeWorldVertices(clip, slot, 0, clip->worldVerticesLength, polygon.data(), 0, 2);
    if (SignedArea(polygon) < 0.0) {
        for (size_t i = 0, j = polygon.size() - 2; i < j; i += 2, j -= 2) {
            std::swap(polygon[i], polygon[j]);
            std::swap(polygon[i + 1], polygon[j + 1]);
        }
    }
    Triangulate(polygon, &clipping->corners, &clipping->pieces);
    clipping->clip = clip;
}

void SkSkeletonClipping_ClipEnd(SkSkeletonClipping* clipping, const SkSlot* slot)
{
    if (clipping->clip != nullptr && clipping->clip->endSlot == slot->data) SkSkeletonClipping_ClipEnd2(clipping);
}

void SkSkeletonClipping_ClipEnd2(SkSkeletonClipping* clipping)
{
    clipping->clip = nullptr;
    clipping->pieces.clear();
}

bool SkSkeletonClipping_IsClipping(const SkSkeletonClipping* clipping)
{
    return clipping->clip != nullptr;
}

void SkSkeletonClipping_ClipTriangles(SkSkeletonClipping* clipping, const float* vertices, int32_t verticesLength,
                                      const int32_t* triangles, int32_t trianglesLength, const float* uvs,
                                      int32_t stride)
{
    clipping->clippedVertices.clear();
    clipping->clippedUVs.clear();
    clipping->clippedTriangles.clear();
    const int32_t points = stride > 0 ? verticesLength / stride : 0;
    std::vector<float>& in = clipping->cutIn;
    std::vector<float>& out = clipping->cutOut;
    for (int32_t t = 0; t + 2 < trianglesLength; t += 3) {
        const int32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= points || i1 >= points || i2 >= points) continue;
        const float* p0 = vertices + i0 * stride;
        const float* p1 = vertices + i1 * stride;
        const float* p2 = vertices + i2 * stride;
        const double area = Cross(p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]);
        if (area == 0.0 || !std::isfinite(area)) continue; // covers nothing
        const float* u0 = uvs + i0 * stride;
        const float* u1 = uvs + i1 * stride;
        const float* u2 = uvs + i2 * stride;
        for (size_t k = 0; k + 5 < clipping->pieces.size(); k += 6) {
            const float* c = clipping->pieces.data() + k;
            // The triangle made counter-clockwise, so that its inside is left of each edge too.
            in.assign({p0[0], p0[1], p1[0], p1[1], p2[0], p2[1]});
            if (area < 0.0) in.assign({p0[0], p0[1], p2[0], p2[1], p1[0], p1[1]});
            for (int e = 0; e < 3 && in.size() >= 6; e++) {
                const int f = (e + 1) % 3;
                CutByEdge(in, c[2 * e], c[2 * e + 1], c[2 * f], c[2 * f + 1], &out);
                in.swap(out);
            }
            if (in.size() < 6 || !HasArea(in)) continue; // touching the piece is not being in it
            const int32_t first = int32_t(clipping->clippedVertices.size() / 2);
            for (size_t v = 0; v + 1 < in.size(); v += 2) {
                const double x = in[v], y = in[v + 1];
                // Barycentric weights of (x, y) in the triangle as given.
                const double w1 = Cross(p2[0], p2[1], p0[0], p0[1], x, y) / area;
                const double w2 = Cross(p0[0], p0[1], p1[0], p1[1], x, y) / area;
                const double w0 = 1.0 - w1 - w2;
                clipping->clippedVertices.push_back(float(x));
                clipping->clippedVertices.push_back(float(y));
                clipping->clippedUVs.push_back(float(w0 * u0[0] + w1 * u1[0] + w2 * u2[0]));
                clipping->clippedUVs.push_back(float(w0 * u0[1] + w1 * u1[1] + w2 * u2[1]));
            }
            const int32_t count = int32_t(in.size() / 2);
            for (int32_t v = 1; v + 1 < count; v++)
                clipping->clippedTriangles.insert(clipping->clippedTriangles.end(), {first, first + v, first + v + 1});
        }
    }
}
