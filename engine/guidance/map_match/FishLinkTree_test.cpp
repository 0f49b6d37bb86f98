/*
 * Tests the link's unit conversion and the tree's building order, path listing, root check and
 * path summaries. Most tree tests share one five-link sample whose links are added in index order,
 * so expected paths can be written as plain lists of numbers. Links are allocated the way the tree
 * frees them and pass to it when added.
 */
#include "engine/guidance/map_match/FishLinkTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/guidance/util/NaviMem.h"

namespace navi {
namespace {

// Gives the link six consecutive ids starting at id, and class 2. The caller must add it to a tree
// or free it with NDelete.
FishLink* NewLink(int id, double length, std::vector<_NE_Pos_Ex_t> pts = {}) {
    CRPDeque<_NE_Pos_Ex_t> shape;
    shape.Init(8, 4, __FILE__, __LINE__);
    for (const _NE_Pos_Ex_t& p : pts) shape.PushBack(p);
    FishLink* link = NNew(FishLink, 1);
    link->Init(id, id + 1, id + 2, id + 3, id + 4, id + 5, shape);
    link->SetClassAndLength(2, length);
    return link;
}

// A path that does not exist comes back empty, so a wrong count shows as a failed comparison and
// not as a null access.
std::vector<int> PathOf(const CFishLinkTree& tree, int i) {
    std::vector<int> out;
    const _tamor_vi::CVArray<int>* path = tree.GetPath(i);
    for (int k = 0; path && k < path->GetSize(); ++k) out.push_back((*path)[k]);
    return out;
}

TEST(FishLinkTest, KeepsIdsAndConvertsTheShapeToDegrees) {
    FishLink* link = NewLink(10, 42.5, {{11630000, 3990000}, {11630100, 3990050}});
    int32_t ids[6] = {};
    link->CopyId(ids);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[5], 15);
    EXPECT_EQ(link->GetClass(), 2);
    EXPECT_EQ(link->GetLength(), 42.5);
    ASSERT_EQ(link->GetShape().GetSize(), 2);
    EXPECT_DOUBLE_EQ(link->GetShape()[1].x, 116.301);
    EXPECT_DOUBLE_EQ(link->GetShape()[1].y, 39.9005);
    // This link was never added to a tree, so the test frees it itself.
    NDelete(link);
}

// A root-level link 0 with children 1 and 2; 2 has a child 3; and a second
// root-level link 4 without children. Paths: [0,1], [0,2,3], [4].
void BuildSample(CFishLinkTree& tree) {
    // The parent stack, top first, runs {-1}, {0, -1}, {2, 0, -1}, and two pops bring it back to
    // {-1} before link 4. idx always holds the link just added, so it serves both as the next
    // parent and as the leaf of a path.
    int idx = -1;
    tree.AddLink(NewLink(0, 10), &idx);
    tree.PushParent(idx);
    tree.AddLink(NewLink(1, 20), &idx);
    tree.AddPath(idx);
    tree.AddLink(NewLink(2, 30), &idx);
    tree.PushParent(idx);
    tree.AddLink(NewLink(3, 40), &idx);
    tree.AddPath(idx);
    tree.PopParent();
    tree.PopParent();
    tree.AddLink(NewLink(4, 50), &idx);
    tree.AddPath(idx);
}

TEST(FishLinkTreeTest, BuildingProtocolGivesIndexesParentsAndPaths) {
    CFishLinkTree tree;
    int idx = -1;
    ASSERT_EQ(tree.AddLink(NewLink(0, 10), &idx), 1);
    EXPECT_EQ(idx, 0);
    tree.PushParent(0);
    ASSERT_EQ(tree.AddLink(NewLink(1, 20), &idx), 1);
    EXPECT_EQ(idx, 1);
    ASSERT_EQ(tree.AddPath(1), 1);
    EXPECT_EQ(PathOf(tree, 0), (std::vector<int>{0, 1}));
    // Popping {0, -1} leaves {-1}: the next link is on the root level again.
    tree.PopParent();
    ASSERT_EQ(tree.AddLink(NewLink(2, 20), &idx), 1);
    tree.AddPath(idx);
    EXPECT_EQ(PathOf(tree, 1), (std::vector<int>{2}));
    // Popping the last open parent and more is harmless.
    tree.PopParent();
    tree.PopParent();
    // The stack was emptied by the extra pop, so this add has to put the root-level marker back
    // for link 3 to become a path of its own.
    tree.AddLink(NewLink(3, 20), &idx);
    tree.AddPath(idx);
    EXPECT_EQ(PathOf(tree, 2), (std::vector<int>{3}));

    EXPECT_EQ(tree.GetPathCount(), 3);
    EXPECT_EQ(tree.GetLink(-1), nullptr);
    // Four links were added, so 4 is the first index outside the tree.
    EXPECT_EQ(tree.GetLink(4), nullptr);
    ASSERT_NE(tree.GetLink(3), nullptr);
    _tamor_vi::CVArray<FishLink*> all;
    // An entry already in the array shows that the copy replaces the contents: the result is 4
    // links, not 5.
    all.Add(nullptr);
    EXPECT_EQ(tree.GetAllLinks(&all), 4);
    EXPECT_EQ(all[2], tree.GetLink(2));
}

TEST(FishLinkTreeTest, NestedPathsRootAndClear) {
    CFishLinkTree tree;
    BuildSample(tree);
    ASSERT_EQ(tree.GetPathCount(), 3);
    EXPECT_EQ(PathOf(tree, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(PathOf(tree, 1), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(PathOf(tree, 2), (std::vector<int>{4}));

    _RP_LinkIdx_t root{0, 2, 1, 0};
    tree.SetRoot(root);
    EXPECT_FALSE(tree.IsSameRoot(root));  // not built yet
    tree.SetBuilt();
    EXPECT_TRUE(tree.IsSameRoot(root));
    // Differs from the root in its third value only, which is enough to make it another root.
    EXPECT_FALSE(tree.IsSameRoot(_RP_LinkIdx_t{0, 2, 2, 0}));

    tree.Clear();
    EXPECT_EQ(tree.IsBuilt(), 0);
    EXPECT_EQ(tree.GetPathCount(), 0);
    EXPECT_EQ(tree.GetLink(0), nullptr);
    // Rebuilt from scratch, indexes and parents start over.
    BuildSample(tree);
    EXPECT_EQ(PathOf(tree, 1), (std::vector<int>{0, 2, 3}));
}

TEST(FishLinkTreeTest, SummarizePathsPicksTheBestLinkOfEachPath) {
    CFishLinkTree tree;
    BuildSample(tree);
    _tamor_vi::CVArray<_MM_MatchLink_Info_t> fits;
    fits.SetSize(5);
    // Links 0, 2 and 3 tie at 5, which tests the choice among equals on path [0,2,3]; link 4 lies
    // above the 1e10 starting limit, so it can never be chosen.
    const double weights[] = {5.0, 7.0, 5.0, 5.0, 2e10};
    for (int i = 0; i < 5; ++i) {
        fits[i].weight = weights[i];
        // The distance and the foot differ from link to link, so a record shows which link it was
        // taken from.
        fits[i].alongDist = 3.7 + i;
        fits[i].segDist = 1.2;
        fits[i].projDist = 0.5;
        fits[i].angleDiff = 12.0;
        fits[i].foot = _NE_Pos_t{116.0 + i, 39.0};
    }
    _MM_BranchItem_t out[4];
    // A non-zero fill tells a record that was written with zeros from one that was not written.
    std::memset(out, 0xAB, sizeof(out));
    ASSERT_EQ(tree.SummarizePaths(fits, out, 4), 3);

    // Path [0,1]: link 0 (weight 5) beats link 1 (7).
    EXPECT_EQ(out[0].valid, 1);
    EXPECT_EQ(out[0].pathIdx, 0);
    EXPECT_EQ(out[0].posInPath, 0);
    EXPECT_EQ(out[0].treeIdx, 0);
    // 3.7 is cut to 3, not rounded to 4. The path distance is the same because no link comes
    // before link 0.
    EXPECT_EQ(out[0].alongDist, 3u);
    EXPECT_EQ(out[0].pathDist, 3u);
    // Path [0,2,3]: three equal weights, the first wins.
    EXPECT_EQ(out[1].posInPath, 0);
    EXPECT_EQ(out[1].treeIdx, 0);
    EXPECT_EQ(out[1].segDist, 1u);
    EXPECT_FLOAT_EQ(out[1].angleDiff, 12.0f);
    EXPECT_NE(out[1].tick, 0u);
    // Path [4]: no weight below 1e10, so no branch.
    EXPECT_EQ(out[2].valid, 0);
    EXPECT_EQ(out[2].tick, 0u);
    // Nothing is written past the paths.
    EXPECT_EQ(out[3].valid, static_cast<int32_t>(0xABABABAB));

    // The path distance counts the lengths of the links before the best one.
    fits[0].weight = 9.0;
    // Path [0,2,3] now has the weights 9, 8 and 1, so its last link wins and two links lie before
    // it.
    fits[2].weight = 8.0;
    fits[3].weight = 1.0;
    ASSERT_EQ(tree.SummarizePaths(fits, out, 4), 3);
    EXPECT_EQ(out[1].posInPath, 2);
    EXPECT_EQ(out[1].treeIdx, 3);
    // 6.7 is link 3's own distance, 3.7 + 3; with the 10 and 30 m of links 0 and 2 the sum 46.7 is
    // stored as 46.
    EXPECT_EQ(out[1].pathDist, static_cast<uint32_t>(10 + 30 + 6.7));
    EXPECT_DOUBLE_EQ(out[1].foot.x, 119.0);

    // The caller's capacity bounds what is written.
    _MM_BranchItem_t one[1];
    // Three paths exist, but only the first is summarized into the single record.
    EXPECT_EQ(tree.SummarizePaths(fits, one, 1), 1);
    // Without an output array nothing is written and the count is 0, whatever the capacity.
    EXPECT_EQ(tree.SummarizePaths(fits, nullptr, 4), 0);
}

}  // namespace
}  // namespace navi
