// Host-side controls of the engine: the call log and the MIX conversions.
#include <mutex>

#include "EngineRaster.h"

namespace platform::engine {
namespace {

struct CallLog {
  std::mutex lock;
  bool recording = false;
  bool drawNothing = false;
  std::vector<EngineCall> calls;
};
CallLog& Log() {
  static CallLog log;
  return log;
}

}  // namespace

bool LogEngineCall(const char* function, SURFOBJ* target, SURFOBJ* source, ULONG rop4, const RECTL* rect) {
  CallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.recording) return false;
  EngineCall call;
  call.function = function;
  call.target = target;
  call.source = source;
  call.rop4 = rop4;
  if (rect != nullptr) call.rect = *rect;
  log.calls.push_back(call);
  return log.drawNothing;
}

void StartCallLog(bool drawNothing) {
  CallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.recording = true;
  log.drawNothing = drawNothing;
  log.calls.clear();
}

std::vector<EngineCall> TakeCallLog() {
  CallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.recording = false;
  log.drawNothing = false;
  return std::move(log.calls);
}

BYTE Rop2ToRop3(ULONG rop2) {
  // R2 code n + 1 is the truth table n over (pen << 1 | destination); the
  // ROP3 repeats it for both source values.
  ULONG table = (rop2 - 1) & 0x0F;
  BYTE rop3 = 0;
  for (int i = 0; i < 8; ++i) {
    int pen = i >> 2, dest = i & 1;
    rop3 |= static_cast<BYTE>(((table >> (pen << 1 | dest)) & 1u) << i);
  }
  return rop3;
}

ROP4 MixToRop4(MIX mix) { return static_cast<ROP4>(Rop2ToRop3((mix >> 8) & 0xFF)) << 8 | Rop2ToRop3(mix & 0xFF); }

}  // namespace platform::engine
