#include "CallFailure.h"
#include "Handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/WinBase.h"
#include "platform/WinFile.h"

namespace platform {

namespace {
struct Table {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> objects;
  ULONG_PTR next = 0x100;
};
Table& TheTable() {
  static Table* t = new Table;
  return *t;
}
}  // namespace

HANDLE RegisterObject(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  t.next += 4;
  t.objects[t.next] = std::move(object);
  return reinterpret_cast<HANDLE>(t.next);
}

std::shared_ptr<KernelObject> LookupObject(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool CloseObject(HANDLE handle) {
  std::shared_ptr<KernelObject> dead;  // destroyed outside the lock
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == t.objects.end()) return false;
  dead = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace platform

BOOL CloseHandle(HANDLE object) try {
  if (!platform::CloseObject(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
