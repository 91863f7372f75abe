#include <gtest/gtest.h>

#include "EngineObjects.h"
#include "EngineObjectsInternal.h"
#include "IccTestSupport.h"

namespace {

TEST(EngineObjects, CountersSkipZeroAndAdvanceIndependently) {
  icc_internal::TableIdCounter() = 0;
  icc_internal::ProfileIdCounter() = 0;
  EXPECT_EQ(CMS_CounterColorProfile::NextId(), 1u);
  EXPECT_EQ(CMS_CounterColorProfile::NextId(), 2u);
  EXPECT_EQ(CMS_CounterASICTable::NextId(), 1u);

  icc_internal::TableIdCounter() = 0xFFFFFFFEu;
  EXPECT_EQ(CMS_CounterASICTable::NextId(), 0xFFFFFFFFu);
  EXPECT_EQ(CMS_CounterASICTable::NextId(), 1u);
  EXPECT_EQ(CMS_CounterColorProfile::NextId(), 3u);
}

TEST(EngineObjects, RootCodesAreZero) {
  CMS_Unification root;
  EXPECT_EQ(root.GetClassCode(), 0u);
  EXPECT_EQ(root.GetGroupCode(), 0u);
  EXPECT_EQ(root.GetId(), 0u);
  EXPECT_FALSE(root.HasAllocationFailed());
}

TEST(EngineObjects, FailedAllocationFlagsOnlyTheOwner) {
  CMS_ProfileMemoryManager* withOwner = CMS_ProfileMemoryManager::Create();
  CMS_ProfileMemoryManager* withoutOwner = CMS_ProfileMemoryManager::Create();
  ASSERT_NE(withOwner, nullptr);
  ASSERT_NE(withoutOwner, nullptr);
  CMS_Unification owner;
  withOwner->SetOwner(&owner);
  {
    icctest::FailingHeap heap(0);
    EXPECT_EQ(withoutOwner->Allocate(64), nullptr);
    EXPECT_FALSE(owner.HasAllocationFailed());
    EXPECT_EQ(withOwner->Allocate(64), nullptr);
    EXPECT_TRUE(owner.HasAllocationFailed());
    EXPECT_EQ(CMS_ProfileMemoryManager::Create(), nullptr);
  }
  void* block = withOwner->Allocate(64);
  EXPECT_NE(block, nullptr);
  CMS_ProfileMemoryManager::Free(block);
  CMS_ProfileMemoryManager::Free(nullptr);
  CMS_ProfileMemoryManager::Destroy(nullptr);
  CMS_ProfileMemoryManager::Destroy(withOwner);
  CMS_ProfileMemoryManager::Destroy(withoutOwner);
}

}  // namespace
