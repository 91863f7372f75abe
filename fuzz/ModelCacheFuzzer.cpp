// libFuzzer target: the model-data cache files, which live in a folder any
// process on the machine may write. The input is one cache file, the model
// cache of a sample model or the common cache; the model table is marked
// stale and the model loaded again (from the caches when they pass their
// checks and match the data files' versions, else rebuilt from the files),
// then used the way the interface DLL uses it (ModelExercise.h). A record
// taken from a cache must be one the range checks leave unchanged.
//
// Input: byte 0 chooses the cache (bit 0: the common cache) and the model
// (bits 1-6); the rest is the file's bytes. Unless bit 7 is set, an input of
// the cache's size is given its right checksum (in the model image, or in
// the common cache's checksum file), so that the checks behind it are
// reached. Seeds: the caches the
// sample models write. With KTRV_FUZZ_WRITE_SEEDS=DIR in the environment the
// target writes them (DIR/model_cache) and the registry hive of its sandbox,
// with the three sample printers and their drivers (DIR/registry_hive), and
// exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSandbox.h"
#include "IndexFile.h"
#include "ModelCache.h"
#include "ModelExercise.h"
#include "ModelRecordCheck.h"
#include "ModelTable.h"

namespace {

using fuzzsandbox::kModels;

struct CacheFileImage {
  std::string path;
  std::vector<unsigned char> bytes;
};
CacheFileImage g_modelCaches[3];
CacheFileImage g_commonCache;
CacheFileImage g_commonChecksum;  // the common cache's "<cache>.sum"

std::string CachePathOf(LPCWSTR section, LPCWSTR key) {
  WCHAR base[MAX_PATH], path[MAX_PATH];
  if (!ReadDatFileValue(section, key, base, MAX_PATH, FALSE) || !GetCachePath(path, MAX_PATH, base))
    fuzzsandbox::Fail("model-cache", "no cache path");
  return platform::MapPath(path);
}

void SetUp() {
  fuzzsandbox::SetUpDriverSandbox("model-cache", KTRV_PACKAGE_DATA_DIR);
  for (int i = 0; i < 3; ++i) {
    LoadModelData(kModels[i].model, nullptr, FALSE);
    g_modelCaches[i].path = CachePathOf(kModels[i].model, u"DefaultFile");
    g_modelCaches[i].bytes = fuzzsandbox::ReadWholeFile(g_modelCaches[i].path);
  }
  g_commonCache.path = CachePathOf(u"Common", u"InitDataFile1");
  g_commonCache.bytes = fuzzsandbox::ReadWholeFile(g_commonCache.path);
  if (g_commonCache.bytes.size() != kCommonDataCacheSize) fuzzsandbox::Fail("model-cache", "no common cache");
  g_commonChecksum.path = g_commonCache.path + ".sum";
  g_commonChecksum.bytes = fuzzsandbox::ReadWholeFile(g_commonChecksum.path);
  if (g_commonChecksum.bytes.size() != 8) fuzzsandbox::Fail("model-cache", "no common cache checksum");
  if (const char* seeds = std::getenv("KTRV_FUZZ_WRITE_SEEDS")) {
    const std::string caches = std::string(seeds) + "/model_cache", hive = std::string(seeds) + "/registry_hive";
    std::filesystem::create_directories(caches);
    std::filesystem::create_directories(hive);
    auto seed = [](const std::string& path, uint8_t selector, const std::vector<unsigned char>& bytes) {
      std::vector<unsigned char> file(1, selector);
      file.insert(file.end(), bytes.begin(), bytes.end());
      fuzzsandbox::WriteWholeFile(path, file.data(), file.size());
    };
    for (int i = 0; i < 3; ++i)
      seed(caches + "/model-" + std::to_string(i), static_cast<uint8_t>(i << 1), g_modelCaches[i].bytes);
    seed(caches + "/common", 1, g_commonCache.bytes);
    const auto text = fuzzsandbox::ReadWholeFile(fuzzsandbox::Root() + "/.platform/registry.hive");
    fuzzsandbox::WriteWholeFile(hive + "/sandbox.hive", text.data(), text.size());
    std::exit(0);
  }
}

void Restore(const CacheFileImage& c) { fuzzsandbox::WriteWholeFile(c.path, c.bytes.data(), c.bytes.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = (SetUp(), true);
  (void)ready;
  if (size < 1) return 0;
  const bool common = data[0] & 1;
  const int model = (data[0] >> 1) % 3;
  const CacheFileImage& target = common ? g_commonCache : g_modelCaches[model];
  const bool stamp = (data[0] & 0x80) == 0;
  std::vector<unsigned char> file(data + 1, data + size);
  if (stamp && !common && file.size() == kModelDataCacheSize) {
    const uint32_t crc = ModelCacheChecksum(file.data());
    std::memcpy(file.data() + kModelCacheChecksumOffset, &crc, 4);
  }
  fuzzsandbox::WriteWholeFile(target.path, file.data(), file.size());
  if (common && stamp && file.size() == kCommonDataCacheSize) {
    const uint32_t sum[2] = {8, CommonCacheChecksum(file.data())};
    fuzzsandbox::WriteWholeFile(g_commonChecksum.path, sum, sizeof sum);
  }

  InvalidateModelTable();
  LoadModelData(kModels[model].model, nullptr, FALSE);
  if (const ModelRecord* record = FindModelRecord(kModels[model].model)) {
    static ModelRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    if (!SanitizeModelRecord(&copy)) fuzzsandbox::Fail("model-cache", "a loaded record fails the range checks");
    modelexercise::Defaults("model-cache", model, data[size - 1]);
  }

  // The caches as the models wrote them, for the next input.
  Restore(target);
  if (common) {
    Restore(g_commonChecksum);
    InvalidateModelTable();
  }
  return 0;
}
