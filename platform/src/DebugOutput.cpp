// The debug output: OutputDebugString texts are kept for the process's
// tools to show (there is no debugger to show them to), the last
// kDebugOutputLines of them; a tool takes them when it reports a failure.
// Like the platform's, the call never fails and leaves the last error as
// it was.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"

namespace {

constexpr std::size_t kDebugOutputLines = 64;

std::mutex g_lock;
std::deque<std::string>& Lines() {
  static auto* lines = new std::deque<std::string>;  // lives for the process
  return *lines;
}

// Keeps the text; what cannot be kept (no memory) is dropped.
void Keep(LPCWSTR wide) noexcept try {
  std::string text = platform::Utf16ToUtf8(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::lock_guard<std::mutex> g(g_lock);
  Lines().push_back(std::move(text));
  if (Lines().size() > kDebugOutputLines) Lines().pop_front();
} catch (...) {
}

}  // namespace

namespace platform {

std::vector<std::string> TakeDebugOutput() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> out(Lines().begin(), Lines().end());
  Lines().clear();
  return out;
}

}  // namespace platform

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  const DWORD error = GetLastError();
  Keep(text);
  SetLastError(error);
}

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  const DWORD error = GetLastError();
  // The 8-bit text is in the ANSI code page.
  WCHAR wide[1024];
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
  if (units > 0) {
    wide[units - 1] = 0;
    Keep(wide);
  }
  SetLastError(error);
}
