// rtree.cpp: see rtree.h.
#include "room/rtree.h"

#include "room/instance.h"

#include <algorithm>

namespace {

constexpr int32_t kPartitionTotal = kRTreeMaxBranches + 1;

uint32_t g_NextTreeId = 1;

float RectArea(const SRTreeRect& r)
{
    return (r.maxX - r.minX) * (r.maxY - r.minY);
}

inline SRTreeRect CombineRect(const SRTreeRect& a, const SRTreeRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

bool SameRect(const SRTreeRect& a, const SRTreeRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Four of a node's slots at once, and the comparisons' lane masks. The lane-wise min and
// max take the same operand as std::min and std::max on ties and NaN, so areas come out
// bit for bit as the scalar formulas give them.
using SLanes = float __attribute__((vector_size(4 * sizeof(float))));
using SLaneMask = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
static_assert(kRTreeLanes == 8, "a node's slots are two vectors");

SLanes Load(const float* lanes)
{
    SLanes v;
    __builtin_memcpy(&v, lanes, sizeof v);
    return v;
}

SLanes Splat(float x)
{
    return SLanes{x, x, x, x};
}

// std::min(a, b) and std::max(a, b), lane by lane.
SLanes LaneMin(SLanes a, SLanes b)
{
    return b < a ? b : a;
}
SLanes LaneMax(SLanes a, SLanes b)
{
    return a < b ? b : a;
}

// Bit i set where lane i of the two halves is.
inline uint32_t LaneBits(SLaneMask lo, SLaneMask hi)
{
#if defined(__SSE2__)
    // The processor gathers the lanes' sign bits in one instruction.
    return uint32_t(__builtin_ia32_movmskps(SLanes(lo)) | (__builtin_ia32_movmskps(SLanes(hi)) << 4));
#else
    const SLaneMask bits = (lo & SLaneMask{1, 2, 4, 8}) | (hi & SLaneMask{16, 32, 64, 128});
    return uint32_t(bits[0] | bits[1] | bits[2] | bits[3]);
#endif
}

// Lanes set where the closed rectangle overlaps the branches from slot `first` on.
inline SLaneMask OverlapLanes(const RTreeNode* node, int32_t first, const SRTreeRect& r)
{
    return (Load(node->minX + first) <= r.maxX) & (Load(node->maxX + first) >= r.minX) &
           (Load(node->minY + first) <= r.maxY) & (Load(node->maxY + first) >= r.minY);
}

// Bit i set when the rectangle overlaps branch i; the slots past count are left out.
inline uint32_t OverlapBits(const RTreeNode* node, const SRTreeRect& r)
{
    return LaneBits(OverlapLanes(node, 0, r), OverlapLanes(node, 4, r)) & ((1u << node->count) - 1);
}

// Each slot's area, and how much it grows by taking rect, from slot `first` on.
inline void Growth(const RTreeNode* node, int32_t first, const SRTreeRect& rect, SLanes* area, SLanes* increase)
{
    const SLanes minX = Load(node->minX + first), minY = Load(node->minY + first);
    const SLanes maxX = Load(node->maxX + first), maxY = Load(node->maxY + first);
    *area = (maxX - minX) * (maxY - minY);
    const SLanes combined = (LaneMax(Splat(rect.maxX), maxX) - LaneMin(Splat(rect.minX), minX)) *
                            (LaneMax(Splat(rect.maxY), maxY) - LaneMin(Splat(rect.minY), minY));
    *increase = combined - *area;
}

// The least of four lanes, in every lane.
inline SLanes LeastLane(SLanes v)
{
    v = LaneMin(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return LaneMin(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
}

// The branch whose rectangle grows least by taking rect; then the smallest; then the first:
// the first branch least in (growth, area). The scan of a node holding a NaN follows the
// comparisons one by one, since a NaN is neither less nor more.
int32_t PickBranch(const SRTreeRect& rect, const RTreeNode* node)
{
    SLanes areaLo, areaHi, increaseLo, increaseHi;
    Growth(node, 0, rect, &areaLo, &increaseLo);
    Growth(node, 4, rect, &areaHi, &increaseHi);
    const uint32_t valid = (1u << node->count) - 1;
    // A NaN area makes a NaN growth too.
    const uint32_t ordered = LaneBits(increaseLo == increaseLo, increaseHi == increaseHi);
    if ((ordered & valid) == valid) {
        // Slots past count take part as +infinity, never less than a branch, and never tie.
        const SLaneMask inLo = SLaneMask{0, 1, 2, 3} < node->count;
        const SLaneMask inHi = SLaneMask{4, 5, 6, 7} < node->count;
        const SLanes inf = Splat(__builtin_inff());
        const SLanes incLo = inLo ? increaseLo : inf, incHi = inHi ? increaseHi : inf;
        const SLanes leastIncrease = LeastLane(LaneMin(incLo, incHi));
        const SLaneMask tieLo = inLo & (incLo == leastIncrease), tieHi = inHi & (incHi == leastIncrease);
        // Most often one branch grows least, and the areas need no comparing.
        const uint32_t ties = LaneBits(tieLo, tieHi);
        if ((ties & (ties - 1)) == 0) return __builtin_ctz(ties);
        const SLanes arLo = tieLo ? areaLo : inf, arHi = tieHi ? areaHi : inf;
        const SLanes leastArea = LeastLane(LaneMin(arLo, arHi));
        return __builtin_ctz(LaneBits(tieLo & (arLo == leastArea), tieHi & (arHi == leastArea)));
    }
    float areas[kRTreeLanes], increases[kRTreeLanes];
    __builtin_memcpy(areas, &areaLo, sizeof areaLo);
    __builtin_memcpy(areas + 4, &areaHi, sizeof areaHi);
    __builtin_memcpy(increases, &increaseLo, sizeof increaseLo);
    __builtin_memcpy(increases + 4, &increaseHi, sizeof increaseHi);
    int32_t best = 0;
    float bestArea = areas[0];
    float bestIncrease = increases[0];
    for (int32_t i = 1; i < node->count; i++) {
        const bool better = increases[i] < bestIncrease || (increases[i] == bestIncrease && areas[i] < bestArea);
        if (better) {
            best = i;
            bestIncrease = increases[i];
            bestArea = areas[i];
        }
    }
    return best;
}

void DisconnectBranch(RTreeNode* node, int32_t index)
{
    const int32_t last = node->count - 1;
    node->SetRect(index, node->Rect(last));
    node->ptr[index] = node->ptr[last];
    node->count--;
}

int32_t IndexInParent(const RTreeNode* node)
{
    const RTreeNode* parent = node->parent;
    for (int32_t i = 0; i < parent->count; i++)
        if (parent->ptr[i] == node) return i;
    return -1;
}

// The quadratic split's working state: the full node's branches and the one being added,
// which group each joins, and each group's count, cover and area.
struct SPartition
{
    SRTreeBranch branch[kPartitionTotal];
    int32_t group[kPartitionTotal];
    int32_t count[2] = {0, 0};
    SRTreeRect cover[2] = {};
    float area[2] = {0.0f, 0.0f};
    float coverArea = 0.0f;

    void Classify(int32_t i, int32_t g)
    {
        group[i] = g;
        cover[g] = count[g] == 0 ? branch[i].rect : CombineRect(branch[i].rect, cover[g]);
        area[g] = RectArea(cover[g]);
        count[g]++;
    }

    // The pair that wastes the most area together seeds the two groups.
    void PickSeeds()
    {
        float areas[kPartitionTotal];
        for (int32_t i = 0; i < kPartitionTotal; i++)
            areas[i] = RectArea(branch[i].rect);
        float worst = -coverArea - 1.0f;
        int32_t seed0 = 0, seed1 = 1;
        for (int32_t i = 0; i < kPartitionTotal - 1; i++) {
            for (int32_t j = i + 1; j < kPartitionTotal; j++) {
                const float waste = RectArea(CombineRect(branch[i].rect, branch[j].rect)) - areas[i] - areas[j];
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        }
        Classify(seed0, 0);
        Classify(seed1, 1);
    }

    void Choose()
    {
        std::fill(std::begin(group), std::end(group), -1);
        PickSeeds();
        constexpr int32_t kFull = kPartitionTotal - kRTreeMinBranches;
        while (count[0] + count[1] < kPartitionTotal && count[0] < kFull && count[1] < kFull) {
            float biggest = -1.0f;
            int32_t chosen = 0, chosenGroup = 0;
            for (int32_t i = 0; i < kPartitionTotal; i++) {
                if (group[i] != -1) continue;
                const float growth0 = RectArea(CombineRect(branch[i].rect, cover[0])) - area[0];
                const float growth1 = RectArea(CombineRect(branch[i].rect, cover[1])) - area[1];
                float diff = growth1 - growth0;
                int32_t g = 0;
                if (diff < 0.0f) {
                    g = 1;
                    diff = -diff;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = g;
                } else if (diff == biggest && count[g] < count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = g;
                }
            }
            Classify(chosen, chosenGroup);
        }
        if (count[0] + count[1] < kPartitionTotal) {
            const int32_t rest = count[0] >= kFull ? 1 : 0;
            for (int32_t i = 0; i < kPartitionTotal; i++)
                if (group[i] == -1) Classify(i, rest);
        }
    }
};

} // namespace

SRTreeRect RTree_NodeCover(const RTreeNode* node)
{
    SRTreeRect rect = node->Rect(0);
    for (int32_t i = 1; i < node->count; i++)
        rect = CombineRect(rect, node->Rect(i));
    return rect;
}

RTree::RTree(int32_t nodesPerBlock) : m_nodesPerBlock(std::max(nodesPerBlock, 1)), m_id(g_NextTreeId++)
{
    m_root = AllocNode();
    m_root->level = 0;
}

RTree::~RTree() = default;

RTreeNode* RTree::AllocNode()
{
    RTreeNode* node = m_freeList;
    if (node != nullptr) {
        m_freeList = node->parent;
    } else {
        if (m_blocks.empty() || m_usedInLastBlock == m_nodesPerBlock) {
            m_blocks.push_back(std::make_unique<RTreeNode[]>(size_t(m_nodesPerBlock)));
            m_usedInLastBlock = 0;
        }
        node = &m_blocks.back()[size_t(m_usedInLastBlock++)];
    }
    node->count = 0;
    node->level = -1;
    node->parent = nullptr;
    return node;
}

void RTree::FreeNode(RTreeNode* node)
{
    // A stale leaf pointer of an instance then finds nothing in it.
    node->count = 0;
    node->level = -1;
    node->parent = m_freeList;
    m_freeList = node;
}

void RTree::Insert(const SRTreeRect& rect, CInstance* data)
{
    InsertRect(SRTreeBranch{rect, data}, 0);
}

void RTree::InsertRect(const SRTreeBranch& branch, int32_t level)
{
    // Down to the level, remembering the way; then back up, widening each branch taken, or
    // giving a split node's sibling to its parent.
    RTreeNode* path[kRTreeMaxDepth];
    int32_t taken[kRTreeMaxDepth];
    int32_t depth = 0;
    RTreeNode* node = m_root;
    for (; node->level > level; node = node->Child(taken[depth++])) {
        path[depth] = node;
        taken[depth] = PickBranch(branch.rect, node);
    }
    RTreeNode* sibling = node->level == level ? AddBranch(branch, node) : nullptr;
    while (depth-- > 0) {
        RTreeNode* parent = path[depth];
        const int32_t i = taken[depth];
        if (sibling == nullptr) {
            parent->SetRect(i, CombineRect(branch.rect, parent->Rect(i)));
            continue;
        }
        parent->SetRect(i, RTree_NodeCover(parent->Child(i)));
        sibling = AddBranch(SRTreeBranch{RTree_NodeCover(sibling), sibling}, parent);
    }
    if (sibling == nullptr) return;
    RTreeNode* oldRoot = m_root;
    m_root = AllocNode();
    m_root->level = oldRoot->level + 1;
    PlaceBranch(SRTreeBranch{RTree_NodeCover(oldRoot), oldRoot}, m_root);
    PlaceBranch(SRTreeBranch{RTree_NodeCover(sibling), sibling}, m_root);
}

RTreeNode* RTree::AddBranch(const SRTreeBranch& branch, RTreeNode* node)
{
    if (node->count < kRTreeMaxBranches) {
        PlaceBranch(branch, node);
        return nullptr;
    }
    return SplitNode(node, branch);
}

// Appends to a node with room, and points the branch's child or instance back at it.
void RTree::PlaceBranch(const SRTreeBranch& branch, RTreeNode* node)
{
    node->SetRect(node->count, branch.rect);
    node->ptr[node->count++] = branch.ptr;
    if (node->level > 0) {
        static_cast<RTreeNode*>(branch.ptr)->parent = node;
    } else {
        auto* data = static_cast<CInstance*>(branch.ptr);
        data->m_pTreeLeaf = node;
        data->m_treeId = m_id;
    }
}

RTreeNode* RTree::SplitNode(RTreeNode* node, const SRTreeBranch& branch)
{
    SPartition p;
    for (int32_t i = 0; i < kRTreeMaxBranches; i++)
        p.branch[i] = SRTreeBranch{node->Rect(i), node->ptr[i]};
    p.branch[kRTreeMaxBranches] = branch;
    SRTreeRect cover = p.branch[0].rect;
    for (int32_t i = 1; i < kPartitionTotal; i++)
        cover = CombineRect(cover, p.branch[i].rect);
    p.coverArea = RectArea(cover);
    p.Choose();
    RTreeNode* sibling = AllocNode();
    sibling->level = node->level;
    node->count = 0;
    for (int32_t i = 0; i < kPartitionTotal; i++)
        PlaceBranch(p.branch[i], p.group[i] == 0 ? node : sibling);
    return sibling;
}

const RTreeNode* RTree::LeafOf(const CInstance* data) const
{
    return data->m_treeId == m_id ? data->m_pTreeLeaf : nullptr;
}

bool RTree::Remove(CInstance* data)
{
    RTreeNode* leaf = data->m_pTreeLeaf;
    if (data->m_treeId != m_id || leaf == nullptr || leaf->level != 0) return true;
    int32_t index = -1;
    for (int32_t i = 0; i < leaf->count && index < 0; i++)
        if (leaf->Data(i) == data) index = i;
    if (index < 0) return true;
    DisconnectBranch(leaf, index);
    data->m_pTreeLeaf = nullptr;
    // Up the path: a node left with too few branches leaves its parent, to be re-entered.
    // Once a node keeps its branches and its cover, nothing above it changes.
    for (RTreeNode* node = leaf; node->parent != nullptr; node = node->parent) {
        RTreeNode* parent = node->parent;
        const int32_t i = IndexInParent(node);
        if (node->count >= kRTreeMinBranches) {
            const SRTreeRect cover = RTree_NodeCover(node);
            if (SameRect(cover, parent->Rect(i))) break;
            parent->SetRect(i, cover);
        } else {
            m_reinsert.push_back(node);
            DisconnectBranch(parent, i);
        }
    }
    // The node eliminated last (the highest) is re-entered first.
    while (!m_reinsert.empty()) {
        RTreeNode* node = m_reinsert.back();
        m_reinsert.pop_back();
        for (int32_t i = 0; i < node->count; i++)
            InsertRect(SRTreeBranch{node->Rect(i), node->ptr[i]}, node->level);
        FreeNode(node);
    }
    if (m_root->count == 1 && m_root->level > 0) {
        RTreeNode* oldRoot = m_root;
        m_root = oldRoot->Child(0);
        m_root->parent = nullptr;
        FreeNode(oldRoot);
    }
    return false;
}

int32_t RTree::Search(const SRTreeRect& rect, RTreeVisitor visitor, void* user) const
{
    // Depth first in branch order, as a recursive walk would go, with the branches of each
    // inner node on the way still to visit kept as a bit set; a leaf's entries are met as
    // soon as it is reached.
    struct SFrame
    {
        const RTreeNode* node;
        uint32_t hits;
    };
    int32_t count = 0;
    auto meet = [&](const RTreeNode* leaf, uint32_t hits) {
        for (; hits != 0; hits &= hits - 1) {
            ++count;
            if (visitor != nullptr && !visitor(leaf->Data(__builtin_ctz(hits)), user)) return false;
        }
        return true;
    };
    if (m_root->level == 0) {
        meet(m_root, OverlapBits(m_root, rect));
        return count;
    }
    SFrame stack[kRTreeMaxDepth];
    int32_t depth = 0;
    stack[0] = {m_root, OverlapBits(m_root, rect)};
    while (depth >= 0) {
        SFrame& frame = stack[depth];
        if (frame.hits == 0) {
            depth--;
            continue;
        }
        const RTreeNode* child = frame.node->Child(__builtin_ctz(frame.hits));
        frame.hits &= frame.hits - 1;
        const uint32_t hits = OverlapBits(child, rect);
        if (child->level == 0) {
            if (!meet(child, hits)) return count;
            continue;
        }
        stack[++depth] = {child, hits};
    }
    return count;
}

namespace {

// Whether the segment crosses the rectangle grown by 1 on its max sides.
bool OverlapLine(float x, float y, float w, float h, const SRTreeRect& r)
{
    const float ex = x + w, ey = y + h;
    const float maxX = r.maxX + 1.0f, maxY = r.maxY + 1.0f;
    if (x >= maxX || ex < r.minX || std::min(y, ey) >= maxY || r.minY > std::max(y, ey)) return false;
    const float startX = std::max(x, r.minX);
    const float ly = startX == x ? y : y + (startX - x) * h / w;
    const float ry = maxX < ex ? ey + (maxX - ex) * (ey - ly) / (ex - startX) : ey;
    return !((ly < r.minY && ry < r.minY) || (ly >= maxY && ry >= maxY));
}

} // namespace

int32_t RTree::SearchLine(float x1, float y1, float x2, float y2, RTreeVisitor visitor, void* user) const
{
    const SLine line = x1 < x2 ? SLine{x1, y1, x2 - x1, y2 - y1} : SLine{x2, y2, x1 - x2, y1 - y2};
    int32_t count = 0;
    SearchLineRec(m_root, line, visitor, user, &count);
    return count;
}

bool RTree::SearchLineRec(const RTreeNode* node, const SLine& line, RTreeVisitor visitor, void* user,
                          int32_t* count) const
{
    for (int32_t i = 0; i < node->count; i++) {
        if (!OverlapLine(line.x, line.y, line.w, line.h, node->Rect(i))) continue;
        if (node->level > 0) {
            if (!SearchLineRec(node->Child(i), line, visitor, user, count)) return false;
            continue;
        }
        ++*count;
        if (visitor != nullptr && !visitor(node->Data(i), user)) return false;
    }
    return true;
}
