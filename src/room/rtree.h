// rtree.h: RTree, the spatial index over instance bounding boxes: an R-tree in Guttman's form
// with the quadratic split, at most 6 and at least 2 branches per node, float rectangles
// and instance pointers as data. Searches visit entries in branch order, and which
// entries go where follows the choose-branch, seed and split rules exactly, because
// collision events and query results come out in that order.
// Invariants:
// - every entry's instance knows its leaf (CInstance::m_pTreeLeaf, with this tree's id), and
//   every node but the root its parent: removal goes straight up the one path that holds
//   the entry, as a search under the entry's rectangle would find it;
// - nodes come from blocks of a fixed count and go back to a free list, never to the memory
//   manager before the tree itself goes, so a step that only moves instances allocates
//   nothing once the tree has grown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
struct RTreeNode;

// Closed: rectangles that touch overlap.
struct SRTreeRect
{
    float minX, minY, maxX, maxY;
};

// Called with each entry met; false ends the search.
using RTreeVisitor = bool (*)(CInstance* data, void* user);

constexpr int32_t kRTreeMaxBranches = 6;
constexpr int32_t kRTreeMinBranches = 2;
// Nodes below the root hold at least two branches, so no tree that fits in memory is deeper.
constexpr int32_t kRTreeMaxDepth = 64;

struct SRTreeBranch
{
    SRTreeRect rect;
    void* ptr; // the child node (inner nodes) or the instance (leaves)
};

// Branch slots rounded up to whole vectors: a node's rectangles are tested side by side.
constexpr int32_t kRTreeLanes = 8;

// The branches' rectangles are kept a coordinate at a time, so one instruction tests or
// measures several branches; slots past `count` hold stale or zero rectangles, never read
// as branches.
struct alignas(64) RTreeNode
{
    float minX[kRTreeLanes], minY[kRTreeLanes], maxX[kRTreeLanes], maxY[kRTreeLanes];
    void* ptr[kRTreeMaxBranches]; // the child node (inner nodes) or the instance (leaves)
    int32_t count;
    int32_t level; // 0 for a leaf; the root has the greatest
    RTreeNode* parent; // null for the root; the free list's link while free

    SRTreeRect Rect(int32_t i) const { return {minX[i], minY[i], maxX[i], maxY[i]}; }
    void SetRect(int32_t i, const SRTreeRect& r)
    {
        minX[i] = r.minX;
        minY[i] = r.minY;
        maxX[i] = r.maxX;
        maxY[i] = r.maxY;
    }
    RTreeNode* Child(int32_t i) const { return static_cast<RTreeNode*>(ptr[i]); }
    CInstance* Data(int32_t i) const { return static_cast<CInstance*>(ptr[i]); }
};

class RTree
{
  public:
    explicit RTree(int32_t nodesPerBlock);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const SRTreeRect& rect, CInstance* data);
    // Removes the instance's entry; true when the tree does not hold it.
    bool Remove(CInstance* data);
    // Visits every entry whose rectangle overlaps; the number of entries met.
    int32_t Search(const SRTreeRect& rect, RTreeVisitor visitor, void* user) const;
    // The same for entries whose rectangle the segment crosses.
    int32_t SearchLine(float x1, float y1, float x2, float y2, RTreeVisitor visitor, void* user) const;
    int32_t RootLevel() const { return m_root->level; }
    // The leaf holding the instance's entry; null when this tree holds none. A leaf freed
    // since stays readable while the tree lives, so the answer may always be read.
    const RTreeNode* LeafOf(const CInstance* data) const;
    const RTreeNode* Root() const { return m_root; }

  private:
    struct SLine
    {
        float x, y, w, h; // w >= 0
    };
    RTreeNode* AllocNode();
    void FreeNode(RTreeNode* node);
    void InsertRect(const SRTreeBranch& branch, int32_t level);
    RTreeNode* AddBranch(const SRTreeBranch& branch, RTreeNode* node);
    void PlaceBranch(const SRTreeBranch& branch, RTreeNode* node);
    RTreeNode* SplitNode(RTreeNode* node, const SRTreeBranch& branch);
    bool SearchLineRec(const RTreeNode* node, const SLine& line, RTreeVisitor visitor, void* user,
                       int32_t* count) const;

    int32_t m_nodesPerBlock;
    std::vector<std::unique_ptr<RTreeNode[]>> m_blocks;
    int32_t m_usedInLastBlock = 0;
    RTreeNode* m_freeList = nullptr;
    RTreeNode* m_root = nullptr;
    uint32_t m_id; // the instances' m_treeId while they are entered here
    std::vector<RTreeNode*> m_reinsert; // removal's eliminated nodes; kept for its capacity
};

// The union of a node's branch rectangles (the node has at least one).
SRTreeRect RTree_NodeCover(const RTreeNode* node);

// Asks for all of a node's cache lines at once, ahead of its use: a walk of a tree too big
// for the cache otherwise waits for them one after the other.
inline void RTree_Prefetch(const RTreeNode* node)
{
    static_assert(sizeof(RTreeNode) == 3 * 64, "a node is three cache lines");
    const auto* bytes = reinterpret_cast<const char*>(node);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
}
