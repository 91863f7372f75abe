// Lookups that found nothing, recorded for the package's consistency test:
// strings, bitmaps, icons, cursors and dialogs a module lacks, dialog items
// a dialog lacks, and handles that name nothing live. Off unless a test
// switches it on.
#include "ResourceMisses.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "ModuleRecord.h"
#include "platform/UiHost.h"
#include "platform/WinUser.h"

namespace platform {

namespace {

std::atomic<bool> g_recording{false};
thread_local bool t_ownLookup = false;

struct MissRecord {
  std::mutex lock;
  std::vector<ResourceMiss> misses;
};

MissRecord& Misses() {
  static auto* r = new MissRecord;
  return *r;
}

void Add(ResourceMiss miss) {
  MissRecord& r = Misses();
  std::lock_guard<std::mutex> g(r.lock);
  r.misses.push_back(std::move(miss));
}

}  // namespace

bool RecordingResourceMisses() { return g_recording.load(std::memory_order_relaxed); }

void NoteResourceMiss(const char* kind, HMODULE module, LPCWSTR name, WORD language) {
  if (!RecordingResourceMisses()) return;
  ResourceMiss miss{kind, {}, 0, 0};
  if (IS_INTRESOURCE(name))
    miss.id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
  else if (name)
    miss.name = name;
  miss.language = language;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    if (const ModuleRecord* record = LookupModule(module)) {
      const std::size_t slash = record->winPath.find_last_of(u"\\/");
      miss.module = slash == std::u16string::npos ? record->winPath : record->winPath.substr(slash + 1);
    } else {
      miss.deadHandle = true;
    }
  }
  Add(std::move(miss));
}

void NoteControlMiss(bool liveDialog, unsigned templateId, unsigned id) {
  if (!RecordingResourceMisses() || t_ownLookup) return;
  ResourceMiss miss{"control", {}, templateId, id};
  miss.deadHandle = !liveDialog;
  Add(std::move(miss));
}

HWND OwnDlgItem(HWND dialog, int id) {
  t_ownLookup = true;
  HWND item = GetDlgItem(dialog, id);
  t_ownLookup = false;
  return item;
}

void NoteDeadModule(const char* kind, const char* name) {
  if (!RecordingResourceMisses()) return;
  ResourceMiss miss{kind, {}, 0, 0};
  if (name)
    for (const char* p = name; *p; ++p) miss.name += static_cast<char16_t>(static_cast<unsigned char>(*p));
  miss.deadHandle = true;
  Add(std::move(miss));
}

void RecordResourceMisses(bool on) { g_recording.store(on, std::memory_order_relaxed); }

std::vector<ResourceMiss> TakeResourceMisses() {
  MissRecord& r = Misses();
  std::lock_guard<std::mutex> g(r.lock);
  return std::exchange(r.misses, {});
}

}  // namespace platform
