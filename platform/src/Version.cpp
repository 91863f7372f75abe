// File version information: the version resource of a module file, loaded
// as a data file, and the node walk of VerQueryValueW.
//
// Every node is checked against its parent before it is read; the root's
// own length bounds the walk, as VerQueryValueW is given no block size.
#include "platform/WinVersion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "CallFailure.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace {

constexpr std::size_t kNodeHeader = 6;  // length, value length, type
constexpr WORD kVersionInfoId = 1;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

WORD Word(const BYTE* block, std::size_t at) {
  WORD w;
  std::memcpy(&w, block + at, sizeof w);
  return w;
}

struct Node {
  std::size_t end = 0;  // one past its last byte
  std::u16string key;
  std::size_t value = 0;
  std::size_t valueBytes = 0;
  WORD valueLength = 0;  // as stored: bytes, or characters for a text
  std::size_t children = 0;
};

// The node at `at`, which must lie within [at, limit). False when it does not.
bool ReadNode(const BYTE* block, std::size_t at, std::size_t limit, Node& node) {
  if (limit < at || limit - at < kNodeHeader) return false;
  const std::size_t length = Word(block, at);
  if (length < kNodeHeader || length > limit - at) return false;
  node.end = at + length;
  node.valueLength = Word(block, at + 2);
  const bool text = Word(block, at + 4) == 1;
  node.key.clear();
  std::size_t pos = at + kNodeHeader;
  while (true) {
    if (node.end - pos < 2) return false;  // no terminator inside the node
    const char16_t c = Word(block, pos);
    pos += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.value = std::min(Align4(pos), node.end);
  node.valueBytes = text ? std::size_t{node.valueLength} * 2 : node.valueLength;
  if (node.valueBytes > node.end - node.value) return false;
  node.children = std::min(Align4(node.value + node.valueBytes), node.end);
  return true;
}

// Opens the file's version resource: the data-file module and the resource,
// or null with the error set.
HMODULE OpenVersionResource(LPCWSTR fileName, HRSRC& resource) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  resource = FindResourceW(module, MAKEINTRESOURCEW(kVersionInfoId), RT_VERSION);
  if (!resource) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
  }
  return module;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) try {
  if (handle) *handle = 0;
  HRSRC resource = nullptr;
  HMODULE module = OpenVersionResource(fileName, resource);
  if (!module) return 0;
  const DWORD size = SizeofResource(module, resource);
  FreeLibrary(module);
  if (size == 0) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return size;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) try {
  if (!data || length < kNodeHeader) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HRSRC resource = nullptr;
  HMODULE module = OpenVersionResource(fileName, resource);
  if (!module) return FALSE;
  const DWORD size = SizeofResource(module, resource);
  const void* bytes = LockResource(LoadResource(module, resource));
  if (!bytes || size < kNodeHeader) {
    FreeLibrary(module);
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  const DWORD copied = std::min(size, length);
  std::memcpy(data, bytes, copied);
  FreeLibrary(module);
  auto* block = static_cast<BYTE*>(data);
  if (Word(block, 0) > copied) {
    const WORD cut = static_cast<WORD>(std::min<DWORD>(copied, 0xFFFF));
    std::memcpy(block, &cut, sizeof cut);
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) try {
  if (!block || !subBlock || !value || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(block);
  Node node;
  if (!ReadNode(bytes, 0, Word(bytes, 0), node) || node.key != u"VS_VERSION_INFO") {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::u16string_view path(subBlock);
  while (!path.empty()) {
    const std::size_t slash = path.find(u'\\');
    const std::u16string_view name = path.substr(0, slash);
    path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    if (name.empty()) continue;
    Node child;
    bool found = false;
    for (std::size_t at = node.children; at < node.end; at = Align4(child.end)) {
      if (!ReadNode(bytes, at, node.end, child)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      if (platform::EqualsNoCase(child.key, name)) {
        found = true;
        break;
      }
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    node = child;
  }
  *value = const_cast<BYTE*>(bytes + node.value);
  *length = node.valueLength;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
