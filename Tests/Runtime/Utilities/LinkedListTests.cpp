/*
 * Exercises an intrusive list: the links live inside the items, and the list only joins them into
 * a ring through its head. The fixture owns the items, so tests pick nodes by index in its vector
 * while the lists merely refer to them. A typical test fills lists, moves or removes nodes,
 * compares the ids read front to back, then walks the ring to check the backward links that a
 * forward read would not show to be wrong.
 */
#include "Runtime/Utilities/LinkedList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
struct Item
{
    int id;
    // Holds the address of its own item, which is how a walk over nodes gets back to the id. An
    // item must therefore stay where it was built.
    ListNode<Item> node{this};
    explicit Item(int i) : id(i) {}
};

std::vector<int> Ids(List<Item>& list)
{
    std::vector<int> ids;
    for (ListNode<Item>& n : list)
        ids.push_back(n->id);
    return ids;
}

// Checks both directions of every link, so a half-updated link shows up.
void ExpectConsistent(const ListBase& list)
{
    const ListElement* root = &list.GetRoot();
    const ListElement* e = root;
    size_t steps = 0;
    // The test comes after the body so that an empty list is checked too: its head must link to
    // itself both ways. A list of n nodes takes n + 1 steps.
    do
    {
        ASSERT_NE(e->GetNext(), nullptr);
        ASSERT_EQ(e->GetNext()->GetPrev(), e);
        e = e->GetNext();
        ASSERT_LT(++steps, 100000u) << "cycle that does not return to the head";
    } while (e != root);
}

struct Fixture : ::testing::Test
{
    // Held by pointer so that growing the vector does not move an item whose node is linked. Lists
    // local to a test body are destroyed before these items.
    std::vector<std::unique_ptr<Item>> items;
    Item& Make(int id)
    {
        items.push_back(std::make_unique<Item>(id));
        return *items.back();
    }
    // Indexes run on across calls: after filling one list with 1, 2 and another with 3, the item
    // with id 3 is items[2].
    void Fill(List<Item>& list, std::initializer_list<int> ids)
    {
        for (int id : ids)
            list.PushBack(Make(id).node);
    }
};

using ListTest = Fixture;

TEST_F(ListTest, PushBackAppendsAndMovesBetweenLists)
{
    List<Item> a, b;
    Fill(a, {1, 2, 3});
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.Size(), 3u);

    b.PushBack(items[1]->node); // 2 moves from a to b
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 3}));
    EXPECT_EQ(Ids(b), (std::vector<int>{2}));
    a.PushBack(items[0]->node); // re-pushing moves to the end
    EXPECT_EQ(Ids(a), (std::vector<int>{3, 1}));
    a.PushFront(items[0]->node);
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 3}));
    ExpectConsistent(a);
    ExpectConsistent(b);
}

TEST_F(ListTest, RemoveFromListUnlinksOnceAndIsSafeToRepeat)
{
    List<Item> list;
    Fill(list, {1, 2, 3});
    items[1]->node.RemoveFromList();
    EXPECT_FALSE(items[1]->node.IsInList());
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
    items[1]->node.RemoveFromList();
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
    ExpectConsistent(list);
}

TEST_F(ListTest, InsertBefore)
{
    struct
    {
        const char* name;
        int anchor; // index into items, -1 = the head
        int node;
        std::vector<int> expected;
    } cases[] = {
        {"before the first", 0, 2, {3, 1, 2}},
        {"before the middle", 1, 2, {1, 3, 2}},
        {"before the head means last", -1, 0, {2, 3, 1}},
        {"node as its own anchor", 1, 1, {1, 2, 3}},
        {"already just before the anchor", 1, 0, {1, 2, 3}},
    };
    for (auto& c : cases)
    {
        // Restarts the indexes at 0 for this row; the previous row's list has already gone.
        items.clear();
        List<Item> list;
        Fill(list, {1, 2, 3});
        ListElement& anchor = c.anchor < 0 ? list.GetRoot() : items[c.anchor]->node;
        // The node moves rather than being copied: with anchor 0 and node 2, the order 1, 2, 3
        // becomes 3, 1, 2.
        anchor.InsertBefore(items[c.node]->node);
        EXPECT_EQ(Ids(list), c.expected) << c.name;
        ExpectConsistent(list);
    }
}

TEST_F(ListTest, InsertBeforeTakesTheNodeFromAnotherList)
{
    List<Item> a, b;
    Fill(a, {1, 2});
    Fill(b, {3});
    items[1]->node.InsertBefore(items[2]->node);
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 3, 2}));
    EXPECT_TRUE(b.IsEmpty());
    ExpectConsistent(b);
}

TEST_F(ListTest, MoveAllToBack)
{
    struct
    {
        std::initializer_list<int> target, source;
        std::vector<int> expected;
    } cases[] = {
        {{1, 2}, {3, 4}, {1, 2, 3, 4}},
        {{1, 2}, {}, {1, 2}},
        {{}, {3, 4, 5}, {3, 4, 5}},
        {{}, {}, {}},
    };
    for (auto& c : cases)
    {
        List<Item> target, source;
        Fill(target, c.target);
        Fill(source, c.source);
        target.MoveAllToBack(source);
        EXPECT_EQ(Ids(target), c.expected);
        EXPECT_TRUE(source.IsEmpty());
        ExpectConsistent(target);
        ExpectConsistent(source);
    }
}

TEST_F(ListTest, Swap)
{
    struct
    {
        std::initializer_list<int> a, b;
    } cases[] = {{{1, 2, 3}, {4, 5}}, {{1, 2}, {}}, {{}, {4}}, {{}, {}}, {{1}, {2}}};
    for (auto& c : cases)
    {
        List<Item> a, b;
        Fill(a, c.a);
        Fill(b, c.b);
        // The first and last nodes of each list must be linked to the other head, or the ring
        // checks below fail.
        a.Swap(b);
        EXPECT_EQ(Ids(a), std::vector<int>(c.b));
        EXPECT_EQ(Ids(b), std::vector<int>(c.a));
        ExpectConsistent(a);
        ExpectConsistent(b);
        EXPECT_EQ(a.IsEmpty(), c.b.size() == 0);
        if (a.IsEmpty())
        {
            EXPECT_EQ(a.GetRoot().GetNext(), &a.GetRoot()) << "an empty head points at itself";
        }
    }
}

TEST_F(ListTest, ClearUnlinksEveryNode)
{
    List<Item> list;
    Fill(list, {1, 2, 3});
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Size(), 0u);
    for (auto& item : items)
    {
        EXPECT_FALSE(item->node.IsInList());
        item->node.RemoveFromList(); // nothing to do, and nothing touched
    }
    ExpectConsistent(list);
}

TEST_F(ListTest, WalkThroughALocalHeadKeepsOrderWhileNodesLeaveAndJoin)
{
    // The update managers' walk: swap the list into a local head and push
    // each node back before handling it.
    List<Item> list;
    Fill(list, {1, 2, 3, 4});
    Item& late = Make(5);
    std::vector<int> handled;

    List<Item> pending;
    pending.Swap(list);
    while (!pending.IsEmpty())
    {
        ListNode<Item>& node = pending.front();
        // Takes the node out of pending, which is what lets the loop end, and has it in the list
        // before its handling can add others behind it.
        list.PushBack(node);
        handled.push_back(node->id);
        if (node->id == 2)
            items[2]->node.RemoveFromList(); // 3 leaves before its turn
        if (node->id == 4)
            list.PushBack(late.node); // joins after the walk's snapshot
    }
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 4, 5}));
    ExpectConsistent(list);
}

TEST_F(ListTest, DestroyingANodeOrAListUnlinks)
{
    auto list = std::make_unique<List<Item>>();
    Fill(*list, {1, 2, 3});
    // Erasing shifts the pointers, not the items, so the node of item 3 keeps its address.
    items.erase(items.begin() + 1); // item 2 destroyed while linked
    EXPECT_EQ(Ids(*list), (std::vector<int>{1, 3}));
    ExpectConsistent(*list);
    // The list goes before the remaining items, whose nodes must not stay linked to a destroyed
    // head.
    list.reset();
    for (auto& item : items)
        EXPECT_FALSE(item->node.IsInList());
}

TEST_F(ListTest, IteratesBothWays)
{
    List<Item> list;
    Fill(list, {1, 2, 3});
    EXPECT_EQ(list.front()->id, 1);
    EXPECT_EQ(list.back()->id, 3);
    std::vector<int> reversed;
    // Steps back before reading, since end() holds no item; the loop stops once the first item has
    // been read.
    for (auto it = list.end(); it != list.begin();)
        reversed.push_back((--it)->GetData()->id);
    EXPECT_EQ(reversed, (std::vector<int>{3, 2, 1}));
}
} // namespace
