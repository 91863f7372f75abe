// Hands the caches of the three sample models to the independent cache
// reader (model_cache_layout.py), which decodes them from its own offset
// tables and checks them against the package's data files. CTest runs this
// with KTRV_MODEL_CACHE_OUT set; on its own it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ModelDataTestSupport.h"
#include "platform/Control.h"

namespace {

class ModelCacheExchange : public InstalledModelData {};

TEST_F(ModelCacheExchange, WritesTheSampleCaches) {
  const char* out = std::getenv("KTRV_MODEL_CACHE_OUT");
  if (!out) GTEST_SKIP() << "KTRV_MODEL_CACHE_OUT is not set";
  // The checker expects the paper lists of a user in the United States.
  platform::SetUserDefaultLCID(0x0409);
  for (LPCWSTR model : {kModel, kA3Model, kMonoModel}) ASSERT_EQ(LoadModelData(model, nullptr, FALSE), 0);
  std::filesystem::create_directories(out);
  for (const char16_t* base : {u"KTRVDITH", u"KTRVC26D", u"KTRVC36D", u"KTRVM26D"}) {
    std::string bytes = ReadWinFile(CacheFile(base));
    ASSERT_FALSE(bytes.empty()) << platform::Utf16ToUtf8(base);
    std::ofstream(std::string(out) + "/" + platform::Utf16ToUtf8(base) + ".cah", std::ios::binary) << bytes;
  }
}

}  // namespace
