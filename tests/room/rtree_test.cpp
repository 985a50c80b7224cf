// The instance R-tree: the quadratic split's groups, removal with re-insertion and a shorter
// tree, rectangle and segment searches, visitors that stop, and a long mixed workload
// checked against a plain scan.
#include "room/rtree.h"

#include "collision_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Records every entry met, in order; stops after `limit` entries.
struct SVisits
{
    std::vector<CInstance*> met;
    // The default is out of reach, so a search runs to its end unless a test lowers it.
    size_t limit = SIZE_MAX;
};

// The entry is recorded before the limit is tested, so the one that ends the search is in the list
// too: with a limit of 1 the first call stores its entry and answers 1 < 1, which is false.
bool Visit(CInstance* data, void* user)
{
    auto* v = static_cast<SVisits*>(user);
    v->met.push_back(data);
    return v->met.size() < v->limit;
}

// Meant for a node of level 0, whose branches hold instances and not child nodes. Branch order is
// kept, so comparing the result with a vector checks the order as well as the members.
std::vector<CInstance*> LeafData(const RTreeNode* leaf)
{
    std::vector<CInstance*> data;
    for (int32_t i = 0; i < leaf->count; i++)
        data.push_back(leaf->Data(i));
    return data;
}

// Folds a node and everything under it into the hash, in branch order: level, count, each
// rectangle's bits, and each entry's number.
void HashNode(const RTreeNode* node, const std::map<const CInstance*, uint64_t>& number, uint64_t* hash)
{
    // Multiplying after each xor makes the result depend on the order of the values, not just on
    // which ones occur. The unsigned product wraps at 64 bits.
    auto mix = [hash](uint64_t v) { *hash = (*hash ^ v) * 1099511628211u; };
    mix(uint64_t(node->level));
    mix(uint64_t(node->count));
    for (int32_t i = 0; i < node->count; i++) {
        const SRTreeRect r = node->Rect(i);
        // The bits are hashed instead of the number, so the infinities and NaN that the moving
        // workload enters count like any other edge.
        mix(std::bit_cast<uint32_t>(r.minX));
        mix(std::bit_cast<uint32_t>(r.minY));
        mix(std::bit_cast<uint32_t>(r.maxX));
        mix(std::bit_cast<uint32_t>(r.maxY));
        if (node->level > 0) {
            // Checks the link back up on the way down. A wrong parent fails the test, but the walk
            // goes on.
            EXPECT_EQ(node->Child(i)->parent, node);
            HashNode(node->Child(i), number, hash);
        } else {
            // The number stands for the pointer because addresses can differ from run to run. An
            // instance missing from the map makes at() throw.
            mix(number.at(node->Data(i)));
        }
    }
}

// m_instances is a member while each tree is a local of its test, so a tree is destroyed before
// the object that made its instances.
class RTreeTest : public ::testing::Test
{
  protected:
    std::vector<CInstance*> Make(int n)
    {
        std::vector<CInstance*> made;
        for (int i = 0; i < n; i++)
            made.push_back(m_instances.Make(-1));
        return made;
    }
    CTestInstances m_instances;
};

// Seven unit squares along a row, entered left to right.
std::vector<SRTreeRect> Row()
{
    // Square 3, for example, spans x from 30 to 31. No two squares touch, so only distance decides
    // how they are grouped.
    std::vector<SRTreeRect> rects;
    for (int i = 0; i < 7; i++)
        rects.push_back({10.0f * float(i), 0, 10.0f * float(i) + 1, 1});
    return rects;
}

// Square 3 is the tie in this split: a group covering 0 to 21 would grow to 31, and one covering
// 40 to 61 would grow down to 30, ten units either way. The expected lists put it in the first
// group.
TEST_F(RTreeTest, TheSeventhEntrySplitsTheRootIntoTheQuadraticGroups)
{
    RTree tree(4);
    const std::vector<CInstance*> d = Make(7);
    const std::vector<SRTreeRect> rects = Row();
    for (int i = 0; i < 6; i++)
        tree.Insert(rects[size_t(i)], d[size_t(i)]);
    // Six entries still fit in a single leaf, which is also the root.
    EXPECT_EQ(tree.RootLevel(), 0);
    tree.Insert(rects[6], d[6]);
    ASSERT_EQ(tree.RootLevel(), 1);
    ASSERT_EQ(tree.Root()->count, 2);
    // The farthest pair seeds the groups; the rest join the nearer group in turn.
    EXPECT_EQ(LeafData(tree.Root()->Child(0)), (std::vector<CInstance*>{d[0], d[1], d[2], d[3]}));
    EXPECT_EQ(LeafData(tree.Root()->Child(1)), (std::vector<CInstance*>{d[4], d[5], d[6]}));
    // The split moves entries between nodes, so each instance's pointer back to its leaf must
    // follow; Remove relies on finding the right one.
    for (CInstance* instance : d)
        EXPECT_EQ(instance->m_pTreeLeaf->level, 0);
    SVisits all;
    EXPECT_EQ(tree.Search({-1, -1, 100, 100}, Visit, &all), 7);
    // Both leaves hold their entries in the order of entry and are searched in branch order, so
    // the whole row comes back as it was entered.
    EXPECT_EQ(all.met, d);
}

TEST_F(RTreeTest, RemovingDownToOneEntryReentersItAndShortensTheTree)
{
    RTree tree(4);
    const std::vector<CInstance*> d = Make(7);
    const std::vector<SRTreeRect> rects = Row();
    for (int i = 0; i < 7; i++)
        tree.Insert(rects[size_t(i)], d[size_t(i)]);
    // Remove answers false when it took the entry out and true when the entry was not in this
    // tree.
    EXPECT_FALSE(tree.Remove(d[5]));
    EXPECT_EQ(tree.RootLevel(), 1) << "the leaf keeps two";
    // This leaves d[4] alone in its leaf, below the two a leaf may keep. The leaf is dissolved,
    // d[4] is entered again behind d[0] to d[3], and the root, left with one child, gives way to
    // it.
    EXPECT_FALSE(tree.Remove(d[6]));
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(LeafData(tree.Root()), (std::vector<CInstance*>{d[0], d[1], d[2], d[3], d[4]}));
    EXPECT_EQ(d[4]->m_pTreeLeaf, tree.Root());
    EXPECT_TRUE(tree.Remove(d[6])) << "no longer there";
    // d[0] is still entered in the first tree and so has a leaf; the second tree must see that
    // this leaf is not its own.
    RTree other(4);
    EXPECT_TRUE(other.Remove(d[0])) << "entered in another tree";
}

TEST_F(RTreeTest, SearchesFindEdgeTouchingRectanglesAndSegmentsEitherWayRound)
{
    RTree tree(4);
    const std::vector<CInstance*> d = Make(4);
    tree.Insert({0, 0, 10, 10}, d[0]);
    tree.Insert({20, 20, 30, 30}, d[1]);
    tree.Insert({8, 0, 9, 1}, d[2]);
    tree.Insert({-5, 40, 5, 50}, d[3]);
    auto found = [&](const SRTreeRect& r) {
        SVisits v;
        tree.Search(r, Visit, &v);
        return std::set<CInstance*>(v.met.begin(), v.met.end());
    };
    // The query meets d[0] along x = 10, which counts as found. It also reaches x = 20, but ends
    // at y = 10, short of d[1].
    EXPECT_EQ(found({10, 0, 20, 10}), (std::set<CInstance*>{d[0]}));
    EXPECT_EQ(found({10.001f, 0, 19, 10}), (std::set<CInstance*>{}));
    // d[1] is met in the single corner point (20, 20).
    EXPECT_EQ(found({5, 0.5f, 20, 20}), (std::set<CInstance*>{d[0], d[1], d[2]}));
    auto crossed = [&](float x1, float y1, float x2, float y2) {
        SVisits v;
        tree.SearchLine(x1, y1, x2, y2, Visit, &v);
        return std::set<CInstance*>(v.met.begin(), v.met.end());
    };
    // The bounding box of the segment covers d[2], but between x = 8 and 9 the line is at y = 8 to
    // 9, above the top edge at 1. A test of boxes alone would report it.
    EXPECT_EQ(crossed(0, 0, 10, 10), (std::set<CInstance*>{d[0]})) << "misses (8, 0)-(9, 1) below the line";
    EXPECT_EQ(crossed(10, 10, 0, 0), crossed(0, 0, 10, 10));
    EXPECT_EQ(crossed(0, 0, 30, 30), (std::set<CInstance*>{d[0], d[1]}));
    EXPECT_EQ(crossed(30, 30, 0, 0), crossed(0, 0, 30, 30));
    // With both x equal there is no slope to divide by, and the segment also runs from the larger
    // y to the smaller.
    EXPECT_EQ(crossed(0, 60, 0, 30), (std::set<CInstance*>{d[3]})) << "vertical";
    EXPECT_EQ(crossed(-10, 45, 20, 45), (std::set<CInstance*>{d[3]})) << "horizontal";
}

TEST_F(RTreeTest, AVisitorThatAnswersFalseEndsTheSearch)
{
    RTree tree(4);
    // Twenty entries need several leaves, so a false answer has to end the walk through the upper
    // nodes too, not just the current leaf.
    const std::vector<CInstance*> d = Make(20);
    for (size_t i = 0; i < d.size(); i++)
        tree.Insert({float(i), 0, float(i) + 1, 1}, d[i]);
    SVisits first;
    first.limit = 1;
    // The count includes the entry whose visit ended the search.
    EXPECT_EQ(tree.Search({-1, -1, 100, 100}, Visit, &first), 1);
    SVisits line;
    line.limit = 1;
    EXPECT_EQ(tree.SearchLine(-1, 0.5f, 100, 0.5f, Visit, &line), 1);
    EXPECT_EQ(tree.Search({-1, -1, 100, 100}, nullptr, nullptr), 20) << "counting only";
}

TEST_F(RTreeTest, AMixedWorkloadAlwaysAgreesWithAPlainScan)
{
    RTree tree(16); // small blocks: nodes are freed and taken again many times
    const std::vector<CInstance*> d = Make(300);
    std::vector<SRTreeRect> where(d.size());
    std::vector<bool> entered(d.size(), false);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0, 500), size(1, 40);
    for (int round = 0; round < 4000; round++) {
        const size_t k = random() % d.size();
        // One pick in three of an entered instance only removes it; the others move it, by removal
        // and a new entry.
        if (entered[k] && random() % 3 == 0) {
            EXPECT_FALSE(tree.Remove(d[k]));
            entered[k] = false;
        } else {
            if (entered[k]) {
                EXPECT_FALSE(tree.Remove(d[k]));
            }
            const float x = coordinate(random), y = coordinate(random);
            where[k] = {x, y, x + size(random), y + size(random)};
            tree.Insert(where[k], d[k]);
            entered[k] = true;
        }
        // Checks rounds 0, 250 and so on up to 3750, sixteen in all.
        if (round % 250 != 0) continue;
        const float x = coordinate(random), y = coordinate(random);
        const SRTreeRect query{x, y, x + 80, y + 60};
        std::set<CInstance*> want;
        // The comparisons include equality, to match a tree that counts touching edges as found.
        for (size_t i = 0; i < d.size(); i++)
            if (entered[i] && where[i].minX <= query.maxX && where[i].maxX >= query.minX &&
                where[i].minY <= query.maxY && where[i].maxY >= query.minY)
                want.insert(d[i]);
        SVisits v;
        tree.Search(query, Visit, &v);
        EXPECT_EQ(std::set<CInstance*>(v.met.begin(), v.met.end()), want) << "round " << round;
        // The sets above would hide an entry reported twice; comparing the sizes does not.
        EXPECT_EQ(v.met.size(), want.size()) << "each entry once";
    }
    SVisits all;
    // Corners start at 500 at most and sizes reach 40, so this rectangle covers every entry.
    tree.Search({-100, -100, 1000, 1000}, Visit, &all);
    EXPECT_EQ(all.met.size(), size_t(std::count(entered.begin(), entered.end(), true)));
}

// Where entries go and the order searches meet them decide the order of collision events,
// so they stay as they were recorded: a workload of moves on a whole-number grid (full of
// ties between branches), removals and searches, hashed after every operation.
TEST_F(RTreeTest, AMovingWorkloadKeepsItsRecordedShapeAndOrder)
{
    RTree tree(64);
    const std::vector<CInstance*> d = Make(400);
    std::map<const CInstance*, uint64_t> number;
    for (size_t i = 0; i < d.size(); i++)
        number[d[i]] = i;
    std::vector<bool> entered(d.size(), false);
    std::mt19937 random(5);
    // Each draw shifts all later ones, so adding, dropping or reordering a draw anywhere in this
    // test changes the final hash.
    std::uniform_int_distribution<int32_t> coordinate(0, 300), size(0, 24);
    uint64_t hash = 14695981039346656037u;
    for (int round = 0; round < 6000; round++) {
        const size_t k = random() % d.size();
        if (entered[k]) {
            EXPECT_FALSE(tree.Remove(d[k]));
            // A quarter of the removed instances go straight back in at a new place; the rest stay
            // out until picked again.
            entered[k] = random() % 4 == 0;
        } else {
            entered[k] = true;
        }
        if (entered[k]) {
            const float x = float(coordinate(random)), y = float(coordinate(random));
            // Braces evaluate their parts from left to right, which fixes the width as the draw
            // before the height. A size of 0 is possible and gives a line or a point.
            SRTreeRect r{x, y, x + float(size(random)), y + float(size(random))};
            // Now and then an unbounded or undefined edge, as a game's wild position gives.
            const uint32_t wild = random() % 64;
            if (wild == 0) r.maxX = std::numeric_limits<float>::infinity();
            if (wild == 1) r.minY = -std::numeric_limits<float>::infinity();
            // Comparisons with NaN are false, so the branch chosen depends on how each comparison
            // is written; rewriting one as its opposite can change the recorded shape.
            if (wild == 2) r.minX = std::numeric_limits<float>::quiet_NaN();
            tree.Insert(r, d[k]);
        }
        // The whole tree is folded into one running hash, so a difference in any round carries
        // through to the end, though the final value does not tell which round it was.
        HashNode(tree.Root(), number, &hash);
        if (round % 10 != 0) continue;
        const float x = float(coordinate(random)), y = float(coordinate(random));
        SVisits v;
        tree.Search({x, y, x + 40, y + 30}, Visit, &v);
        for (CInstance* met : v.met)
            hash = (hash ^ number.at(met)) * 1099511628211u;
    }
    // Compared on its own, the height gives a first hint when the hash differs.
    EXPECT_EQ(tree.RootLevel(), 4);
    EXPECT_EQ(hash, 17667487724391170718u);
}

} // namespace
