// The table of kernel-object handles (files, searches, later events and
// threads). Handle values are small multiples of 4, as on the platform.
#pragma once

#include <memory>

#include "platform/WinTypes.h"

namespace platform {

struct KernelObject {
  virtual ~KernelObject() = default;
};

HANDLE RegisterObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupObject(handle));
}
// Removes the handle; false when it was not open.
bool CloseObject(HANDLE handle);

}  // namespace platform
