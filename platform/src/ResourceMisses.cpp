// Lookups that found nothing, recorded for the package's consistency test:
// strings, bitmaps, icons and dialogs a module lacks, and dialog items a
// dialog lacks. Off unless a test switches it on.
#include "ResourceMisses.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "ModuleRecord.h"
#include "platform/UiHost.h"

namespace platform {

namespace {

std::atomic<bool> g_recording{false};

struct MissRecord {
  std::mutex lock;
  std::vector<ResourceMiss> misses;
};

MissRecord& Misses() {
  static auto* r = new MissRecord;
  return *r;
}

}  // namespace

bool RecordingResourceMisses() { return g_recording.load(std::memory_order_relaxed); }

void NoteResourceMiss(const char* kind, HMODULE module, unsigned templateId, unsigned id) {
  if (!RecordingResourceMisses()) return;
  ResourceMiss miss{kind, {}, templateId, id};
  if (module) {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    const ModuleRecord* record = LookupModule(module);
    if (!record) return;  // a handle that names no module: no lookup took place
    const std::size_t slash = record->winPath.find_last_of(u"\\/");
    miss.module = slash == std::u16string::npos ? record->winPath : record->winPath.substr(slash + 1);
  }
  MissRecord& r = Misses();
  std::lock_guard<std::mutex> g(r.lock);
  r.misses.push_back(std::move(miss));
}

void RecordResourceMisses(bool on) { g_recording.store(on, std::memory_order_relaxed); }

std::vector<ResourceMiss> TakeResourceMisses() {
  MissRecord& r = Misses();
  std::lock_guard<std::mutex> g(r.lock);
  return std::exchange(r.misses, {});
}

}  // namespace platform
