// The GDI call record: while on, the drawing calls (and the state changes
// that decide how they draw) add one line each, in logical coordinates as
// the caller passed them, so that a test can compare a control's drawing
// with worked numbers rather than pixels.
#include <cstdarg>
#include <cstdio>

#include "Gdi.h"
#include "platform/UiHost.h"

namespace platform::gdi {

namespace {
bool g_recording = false;
std::vector<std::string> g_lines;
}  // namespace

bool Recording() { return g_recording; }

void Record(const char* format, ...) {
  if (!g_recording) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::recursive_mutex> g(Lock());
  g_lines.emplace_back(line);
}

std::string PointList(const POINT* points, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += '(' + std::to_string(points[i].x) + ',' + std::to_string(points[i].y) + ')';
  }
  return s;
}

}  // namespace platform::gdi

namespace platform {

void RecordGdiCalls(bool on) {
  std::lock_guard<std::recursive_mutex> g(gdi::Lock());
  gdi::g_recording = on;
  if (on) gdi::g_lines.clear();
}

std::vector<std::string> TakeGdiCalls() {
  std::lock_guard<std::recursive_mutex> g(gdi::Lock());
  std::vector<std::string> lines;
  lines.swap(gdi::g_lines);
  return lines;
}

}  // namespace platform
