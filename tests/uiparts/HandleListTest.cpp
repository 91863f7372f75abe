// The handle list against a plain model of its chain: every operation of a
// table of steps, checked after each step by walking both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "HandleList.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

struct Element {
  HandleListLinks links;
  int value;
};

// The handles from the head by next links, and from the tail by previous links.
std::vector<HGLOBAL> Forward(const HandleList& list) {
  std::vector<HGLOBAL> out;
  for (HGLOBAL h = list.head; h && out.size() < 100;) {
    out.push_back(h);
    auto* e = static_cast<HandleListLinks*>(GlobalLock(h));
    HGLOBAL next = e->next;
    GlobalUnlock(h);
    h = next;
  }
  return out;
}
std::vector<HGLOBAL> Backward(const HandleList& list) {
  std::vector<HGLOBAL> out;
  for (HGLOBAL h = list.tail; h && out.size() < 100;) {
    out.insert(out.begin(), h);
    auto* e = static_cast<HandleListLinks*>(GlobalLock(h));
    HGLOBAL previous = e->previous;
    GlobalUnlock(h);
    h = previous;
  }
  return out;
}

void ExpectMatches(const HandleList& list, const std::deque<HGLOBAL>& model) {
  const std::vector<HGLOBAL> expected(model.begin(), model.end());
  EXPECT_EQ(Forward(list), expected);
  EXPECT_EQ(Backward(list), expected);
  EXPECT_EQ(list.count, static_cast<LONG>(model.size()));
  EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
}

class HandleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_blocks = platform::HeapLiveBlocks();
    m_bad = platform::HeapBadHandleCount();
    ASSERT_EQ(HandleListInit(&m_list, sizeof(Element)), &m_list);
  }
  void TearDown() override {
    HandleListFreeAll(&m_list);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);
    EXPECT_EQ(platform::HeapBadHandleCount(), m_bad);
  }
  HandleList m_list{};
  std::size_t m_blocks = 0, m_bad = 0;
};

TEST_F(HandleListTest, OperationsKeepTheChainAsAModelDoes) {
  enum Op { kAdd, kRemoveAt, kFrontAt };
  const struct {
    Op op;
    int at;
  } steps[] = {{kAdd, 0},     {kAdd, 0},     {kAdd, 0},      {kFrontAt, 2}, {kFrontAt, 0}, {kRemoveAt, 1},
               {kAdd, 0},     {kRemoveAt, 0}, {kFrontAt, 1}, {kRemoveAt, 1}, {kRemoveAt, 0}, {kAdd, 0},
               {kRemoveAt, 0}};
  std::deque<HGLOBAL> model;
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << n++);
    if (s.op == kAdd) {
      HGLOBAL h = HandleListAdd(&m_list);
      ASSERT_NE(h, nullptr);
      model.push_back(h);
      EXPECT_EQ(m_list.current, h);
      auto* e = static_cast<Element*>(GlobalLock(h));
      EXPECT_EQ(e->value, 0);  // zero-filled
      GlobalUnlock(h);
    } else {
      HGLOBAL h = model[static_cast<std::size_t>(s.at)];
      const bool wasCurrent = m_list.current == h;
      if (s.op == kRemoveAt) {
        EXPECT_TRUE(HandleListRemove(&m_list, h));
        model.erase(model.begin() + s.at);
        if (wasCurrent) {
          EXPECT_EQ(m_list.current, nullptr);
        }
      } else {
        EXPECT_TRUE(HandleListMoveToFront(&m_list, h));
        model.erase(model.begin() + s.at);
        model.push_front(h);
        EXPECT_EQ(m_list.current, h);
      }
    }
    ExpectMatches(m_list, model);
  }
}

TEST_F(HandleListTest, EdgeCasesOfTheChain) {
  // The only element: head, tail and current; removing it empties the list.
  HGLOBAL a = HandleListAdd(&m_list);
  EXPECT_EQ(m_list.head, a);
  EXPECT_EQ(m_list.tail, a);
  EXPECT_EQ(m_list.count, 1);
  EXPECT_TRUE(HandleListRemove(&m_list, a));
  EXPECT_EQ(m_list.head, nullptr);
  EXPECT_EQ(m_list.tail, nullptr);
  EXPECT_EQ(m_list.current, nullptr);
  // The tail moved to the front of two swaps them.
  HGLOBAL b = HandleListAdd(&m_list), c = HandleListAdd(&m_list);
  EXPECT_TRUE(HandleListMoveToFront(&m_list, c));
  EXPECT_EQ(m_list.head, c);
  EXPECT_EQ(m_list.tail, b);
  EXPECT_EQ(m_list.current, c);
  // Elements of no list, and nulls, are refused.
  HandleList other{};
  HandleListInit(&other, sizeof(Element));
  HGLOBAL stranger = HandleListAdd(&other);
  EXPECT_FALSE(HandleListRemove(&m_list, stranger));
  EXPECT_FALSE(HandleListMoveToFront(&m_list, stranger));
  EXPECT_FALSE(HandleListContains(&m_list, stranger));
  EXPECT_FALSE(HandleListRemove(nullptr, b));
  EXPECT_FALSE(HandleListContains(&m_list, nullptr));
  EXPECT_EQ(HandleListInit(nullptr, 8), nullptr);
  EXPECT_EQ(HandleListAdd(nullptr), nullptr);
  EXPECT_TRUE(HandleListFreeAll(&other));
}

TEST_F(HandleListTest, AnAllocationFailureLeavesTheListUnchanged) {
  HGLOBAL a = HandleListAdd(&m_list);
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(HandleListAdd(&m_list), nullptr);
  platform::HeapFailNthAllocation(0);
  ExpectMatches(m_list, {a});
  platform::HeapFailNthAllocation(1);
  EXPECT_FALSE(HandleListBeginWalk(&m_list));  // no cursor, no walk
  platform::HeapFailNthAllocation(0);
  EXPECT_EQ(m_list.walk, nullptr);
}

TEST_F(HandleListTest, WalksNestAndEndThemselves) {
  std::vector<HGLOBAL> handles;
  for (int i = 1; i <= 3; ++i) {
    handles.push_back(HandleListAdd(&m_list));
    auto* e = static_cast<Element*>(GlobalLock(handles.back()));
    e->value = i;
    GlobalUnlock(handles.back());
  }
  // An empty list's walk ends at the first step.
  HandleList empty{};
  HandleListInit(&empty, sizeof(Element));
  ASSERT_TRUE(HandleListBeginWalk(&empty));
  EXPECT_EQ(HandleListNext(&empty), nullptr);
  EXPECT_EQ(empty.walk, nullptr);
  EXPECT_FALSE(HandleListEndWalk(&empty));

  // Outer walk at element 2; an inner walk runs from the head to its end;
  // then the outer walk goes on from where it was.
  ASSERT_TRUE(HandleListBeginWalk(&m_list));
  EXPECT_EQ(static_cast<Element*>(HandleListNext(&m_list))->value, 1);
  EXPECT_EQ(static_cast<Element*>(HandleListNext(&m_list))->value, 2);
  EXPECT_EQ(HandleListWalkElement(&m_list), handles[1]);
  ASSERT_TRUE(HandleListBeginWalk(&m_list));
  std::vector<int> inner;
  while (auto* e = static_cast<Element*>(HandleListNext(&m_list))) inner.push_back(e->value);
  EXPECT_EQ(inner, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(HandleListWalkElement(&m_list), handles[1]);
  EXPECT_EQ(static_cast<Element*>(HandleListNext(&m_list))->value, 3);
  EXPECT_EQ(HandleListNext(&m_list), nullptr);  // the end pops the cursor
  EXPECT_FALSE(HandleListEndWalk(&m_list));
  // A walk ended early unlocks what it holds.
  ASSERT_TRUE(HandleListBeginWalk(&m_list));
  HandleListNext(&m_list);
  EXPECT_TRUE(HandleListEndWalk(&m_list));
  EXPECT_EQ(m_list.walk, nullptr);
}

TEST_F(HandleListTest, FreeAllKeepsTheElementSize) {
  HandleListAdd(&m_list);
  HandleListAdd(&m_list);
  EXPECT_TRUE(HandleListFreeAll(&m_list));
  EXPECT_EQ(m_list.count, 0);
  EXPECT_EQ(m_list.head, nullptr);
  EXPECT_EQ(m_list.elementSize, sizeof(Element));
  EXPECT_TRUE(HandleListFreeAll(&m_list));  // empty: 1
  EXPECT_EQ(m_list.elementSize, sizeof(Element));
  EXPECT_FALSE(HandleListFreeAll(nullptr));
}

// An element that cannot be locked stops the freeing. What was freed must
// not stay reachable: the header keeps only what is left, so a second
// attempt touches no freed block.
TEST_F(HandleListTest, AFailedFreeAllLeavesNoFreedElementReachable) {
  HGLOBAL a = HandleListAdd(&m_list);
  HGLOBAL b = HandleListAdd(&m_list);
  HGLOBAL c = HandleListAdd(&m_list);
  ASSERT_TRUE(a && c);
  GlobalFree(b);  // freed behind the list's back: it can no longer be locked
  const std::size_t bad = platform::HeapBadHandleCount();
  EXPECT_FALSE(HandleListFreeAll(&m_list));
  EXPECT_EQ(m_list.head, b);
  EXPECT_EQ(m_list.count, 2);
  EXPECT_EQ(platform::HeapBadHandleCount(), bad + 1);  // the one lock of b
  EXPECT_FALSE(HandleListFreeAll(&m_list));
  EXPECT_EQ(platform::HeapBadHandleCount(), bad + 2);  // b again, never a
  // The rest of the chain still belongs to the list: take it apart by hand.
  GlobalFree(c);
  m_list = HandleList{};
  m_bad += 2;
}

}  // namespace
