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

// 1 when the closed rectangles overlap, else 0: four comparisons, with no early way out.
uint32_t Overlap(const SRTreeRect& a, const SRTreeRect& b)
{
    return uint32_t(a.minX <= b.maxX) & uint32_t(a.maxX >= b.minX) & uint32_t(a.minY <= b.maxY) &
           uint32_t(a.maxY >= b.minY);
}

// The area of the union of two rectangles: RectArea(CombineRect(a, b)), computed the same way.
inline float CombinedArea(const SRTreeRect& a, const SRTreeRect& b)
{
    return (std::max(a.maxX, b.maxX) - std::min(a.minX, b.minX)) *
           (std::max(a.maxY, b.maxY) - std::min(a.minY, b.minY));
}

// The branch whose rectangle grows least by taking rect; then the smallest; then the first.
int32_t PickBranch(const SRTreeRect& rect, const RTreeNode* node)
{
    int32_t best = 0;
    float bestArea = RectArea(node->branch[0].rect);
    float bestIncrease = CombinedArea(rect, node->branch[0].rect) - bestArea;
    for (int32_t i = 1; i < node->count; i++) {
        const float area = RectArea(node->branch[i].rect);
        const float increase = CombinedArea(rect, node->branch[i].rect) - area;
        const bool better = (increase < bestIncrease) | ((increase == bestIncrease) & (area < bestArea));
        best = better ? i : best;
        bestIncrease = better ? increase : bestIncrease;
        bestArea = better ? area : bestArea;
    }
    return best;
}

void DisconnectBranch(RTreeNode* node, int32_t index)
{
    node->branch[index] = node->branch[node->count - 1];
    node->count--;
}

int32_t IndexInParent(const RTreeNode* node)
{
    const RTreeNode* parent = node->parent;
    for (int32_t i = 0; i < parent->count; i++)
        if (parent->branch[i].ptr == node) return i;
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
    SRTreeRect rect = node->branch[0].rect;
    for (int32_t i = 1; i < node->count; i++)
        rect = CombineRect(rect, node->branch[i].rect);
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
            parent->branch[i].rect = CombineRect(branch.rect, parent->branch[i].rect);
            continue;
        }
        parent->branch[i].rect = RTree_NodeCover(parent->Child(i));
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
    node->branch[node->count++] = branch;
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
        p.branch[i] = node->branch[i];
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
            if (SameRect(cover, parent->branch[i].rect)) break;
            parent->branch[i].rect = cover;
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
            InsertRect(node->branch[i], node->level);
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
    int32_t count = 0;
    SearchRec(m_root, rect, visitor, user, &count);
    return count;
}

// False when a visitor ended the search.
bool RTree::SearchRec(const RTreeNode* node, const SRTreeRect& rect, RTreeVisitor visitor, void* user,
                      int32_t* count) const
{
    // The overlapping branches are found first, without a branch per test (which way each
    // goes is a coin toss the processor mostly loses), and their nodes fetched together.
    uint32_t hits = 0;
    for (int32_t i = 0; i < node->count; i++)
        hits |= Overlap(rect, node->branch[i].rect) << i;
    if (node->level > 0) {
        for (uint32_t rest = hits; rest != 0; rest &= rest - 1)
            __builtin_prefetch(node->branch[__builtin_ctz(rest)].ptr);
    }
    for (; hits != 0; hits &= hits - 1) {
        const int32_t i = __builtin_ctz(hits);
        if (node->level > 0) {
            if (!SearchRec(node->Child(i), rect, visitor, user, count)) return false;
            continue;
        }
        ++*count;
        if (visitor != nullptr && !visitor(node->Data(i), user)) return false;
    }
    return true;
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
        if (!OverlapLine(line.x, line.y, line.w, line.h, node->branch[i].rect)) continue;
        if (node->level > 0) {
            if (!SearchLineRec(node->Child(i), line, visitor, user, count)) return false;
            continue;
        }
        ++*count;
        if (visitor != nullptr && !visitor(node->Data(i), user)) return false;
    }
    return true;
}
