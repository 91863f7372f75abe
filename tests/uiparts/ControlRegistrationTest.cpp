// Registration of the four control classes: names, a second call, and a
// failing registration taking back only what the call itself registered.
#include <gtest/gtest.h>

#include "ControlClasses.h"
#include "ModelDataTestSupport.h"
#include "platform/Control.h"

namespace {

const char16_t* const kNames[] = {u"ZEVBITMAP_CTL", u"ZEVPAGE_REGION_CTL", u"ZEVPAGE_WATERMARK_CTL",
                                  u"ZEVLAYOUTPREVIEW_CTL"};

class ControlRegistration : public InstalledModelData {
 protected:
  static inline const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x7B000));
  void TearDown() override {
    platform::ClearFaults();
    for (const char16_t* name : kNames) UnregisterClassW(name, kInstance);
    InstalledModelData::TearDown();
  }
  static bool Registered(const char16_t* name) {
    WNDCLASSW wc;
    return GetClassInfoW(kInstance, name, &wc) != FALSE;
  }
};

TEST_F(ControlRegistration, FourClassesWithTheirAttributes) {
  // A text module without ids 2 to 5 gives the built-in names.
  HMODULE texts = LoadLibraryW(DriverFile(u"KTRVDATA.DLL").c_str());
  ASSERT_TRUE(RegisterControlClasses(kInstance, texts));
  for (const char16_t* name : kNames) {
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(kInstance, name, &wc)) << platform::Utf16ToUtf8(name);
    EXPECT_EQ(wc.style, 0x4003u);
    EXPECT_EQ(wc.cbWndExtra, 8);
    EXPECT_EQ(wc.cbClsExtra, 0);
  }
  WNDCLASSW wc{};
  GetClassInfoW(kInstance, u"ZEVLAYOUTPREVIEW_CTL", &wc);
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1)));
  GetClassInfoW(kInstance, u"ZEVBITMAP_CTL", &wc);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  // A second sheet registers nothing and succeeds.
  platform::InjectFault("RegisterClassW", ERROR_NOT_ENOUGH_MEMORY, 0, -1);
  EXPECT_TRUE(RegisterControlClasses(kInstance, texts));
  FreeLibrary(texts);
}

TEST_F(ControlRegistration, AFailingThirdClassLeavesNoneOfTheFirstThree) {
  platform::InjectFault("RegisterClassW", ERROR_NOT_ENOUGH_MEMORY, 2, 1);
  EXPECT_FALSE(RegisterControlClasses(kInstance, nullptr));
  for (const char16_t* name : kNames) EXPECT_FALSE(Registered(name)) << platform::Utf16ToUtf8(name);
}

// Classes an earlier sheet left registered (its pages may still create
// controls of them) survive a later call's failure.
TEST_F(ControlRegistration, AFailureKeepsClassesFoundRegistered) {
  ASSERT_TRUE(RegisterControlClasses(kInstance, nullptr));
  ASSERT_TRUE(UnregisterClassW(kNames[2], kInstance));
  ASSERT_TRUE(UnregisterClassW(kNames[3], kInstance));
  platform::InjectFault("RegisterClassW", ERROR_NOT_ENOUGH_MEMORY, 0, 1);
  EXPECT_FALSE(RegisterControlClasses(kInstance, nullptr));
  EXPECT_TRUE(Registered(kNames[0]));
  EXPECT_TRUE(Registered(kNames[1]));
  EXPECT_FALSE(Registered(kNames[2]));
  EXPECT_TRUE(RegisterControlClasses(kInstance, nullptr));
  EXPECT_TRUE(Registered(kNames[3]));
}

}  // namespace
