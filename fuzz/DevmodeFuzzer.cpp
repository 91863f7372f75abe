// libFuzzer target: random bytes with random declared sizes as a DEVMODE,
// merged into the default of a sample model (MergeDevmode) and converted by
// the interface DLL's entry point (DrvConvertDevMode) in every mode. Every
// record sits in a heap block of exactly the size the caller hands over, so
// a byte read or written beyond it is an AddressSanitizer report; a merged
// record that breaks a field rule aborts.
//
// Input: byte 0 chooses the model and what the record starts from, bytes
// 1..8 the declared public and private sizes, the buffer size and the output
// buffer size, byte 9 the conversion mode; the rest is XORed over the record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "DevmodeInvariants.h"
#include "FuzzSandbox.h"
#include "ModelExercise.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "platform/Win32.h"

extern "C" BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG* pcbNeeded, DWORD fMode);

namespace {

using fuzzsandbox::kModels;
constexpr std::size_t kMaxBuffer = 4096;

DriverDevmode g_defaults[3];

void Fail(const char* what) { fuzzsandbox::Fail("devmode", what); }

void SetUpSandbox() {
  fuzzsandbox::SetUpDriverSandbox("devmode", KTRV_PACKAGE_DATA_DIR);
  for (int i = 0; i < 3; ++i) {
    LoadModelData(kModels[i].model, nullptr, FALSE);
    if (!BuildDefaultDevmode(&g_defaults[i], GetPrinterInfo(kModels[i].model), kModels[i].printer, kModels[i].model))
      Fail("no model data");
  }
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void MergeChecked(const DriverDevmode& base, const uint8_t* bytes, std::size_t size) {
  DriverDevmode target = base;
  if (MergeDevmode(&target, reinterpret_cast<const DEVMODEW*>(bytes), size) != 1) Fail("merge refused");
  std::string why;
  CustomSizeLimits limits = modelexercise::LimitsFor(target);
  if (!DevmodeInvariantsHold(target, &why, &limits)) Fail(why.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = (SetUpSandbox(), true);
  (void)ready;
  if (size < 10) return 0;
  const int modelIndex = data[0] % 3;
  const bool fromDefault = data[0] & 0x4;
  const bool declareSizes = data[0] & 0x8;
  const uint16_t declaredSize = Word(data + 1), declaredExtra = Word(data + 3);
  const std::size_t bufferBytes = Word(data + 5) % (kMaxBuffer + 1);
  const std::size_t outBytes = Word(data + 7) % (kMaxBuffer + 1);
  const uint8_t mode = data[9];
  const uint8_t* body = data + 10;
  const std::size_t bodySize = size - 10;
  const DriverDevmode& base = g_defaults[modelIndex];

  // The record: the model's default or zeros, the body XORed over it, the
  // declared sizes put in its header when the header fits.
  std::vector<uint8_t> record(std::max<std::size_t>(bufferBytes, sizeof(DriverDevmode)));
  if (fromDefault) std::memcpy(record.data(), &base, sizeof base);
  for (std::size_t i = 0; i < bodySize && i < record.size(); ++i) record[i] ^= body[i];
  if (declareSizes) {
    std::memcpy(record.data() + offsetof(DEVMODEW, dmSize), &declaredSize, 2);
    std::memcpy(record.data() + offsetof(DEVMODEW, dmDriverExtra), &declaredExtra, 2);
  }

  // MergeDevmode with exactly the bytes the caller holds.
  {
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(bufferBytes ? bufferBytes : 1));
    std::memcpy(exact, record.data(), bufferBytes);
    MergeChecked(base, exact, bufferBytes);
    std::free(exact);
  }

  // DrvConvertDevMode: the input is as long as its header says (the entry
  // point's contract); the output block is exactly *pcbNeeded bytes, and its
  // record may claim anything.
  uint16_t inSize = 0, inExtra = 0;
  std::memcpy(&inSize, record.data() + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&inExtra, record.data() + offsetof(DEVMODEW, dmDriverExtra), 2);
  const std::size_t inBytes = std::max<std::size_t>(std::size_t{inSize} + inExtra, offsetof(DEVMODEW, dmFields));
  std::vector<uint8_t> in(inBytes);
  std::memcpy(in.data(), record.data(), std::min(inBytes, record.size()));
  in.shrink_to_fit();

  static constexpr DWORD kModes[] = {CDM_CONVERT, CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT, 0x10};
  const DWORD fMode = kModes[mode % 5];
  uint8_t* out = static_cast<uint8_t*>(std::malloc(outBytes ? outBytes : 1));
  // The output starts as the model's default under random sizes, or as the
  // body's tail.
  for (std::size_t i = 0; i < outBytes; ++i) {
    uint8_t b = i < sizeof base ? reinterpret_cast<const uint8_t*>(&base)[i] : 0;
    out[i] = (mode & 0x80) && i < bodySize ? body[bodySize - 1 - i] : b;
  }
  if (outBytes >= offsetof(DEVMODEW, dmFields) && (mode & 0x40)) {
    uint16_t outSize = static_cast<uint16_t>(declaredSize ^ 0x5A5A),
             outExtra = static_cast<uint16_t>(declaredExtra ^ 0xA5A5);
    std::memcpy(out + offsetof(DEVMODEW, dmSize), &outSize, 2);
    std::memcpy(out + offsetof(DEVMODEW, dmDriverExtra), &outExtra, 2);
  }
  LONG cb = static_cast<LONG>(outBytes);
  std::u16string printer = kModels[modelIndex].printer;
  const bool withIn = !(mode & 0x20);
  BOOL ok = DrvConvertDevMode(printer.data(), withIn ? reinterpret_cast<DEVMODEW*>(in.data()) : nullptr,
                              reinterpret_cast<DEVMODEW*>(out), &cb, fMode);
  if (ok) {
    if (cb < 0 || static_cast<std::size_t>(cb) > outBytes) Fail("reported more than the output holds");
    if (fMode == CDM_DRIVER_DEFAULT) MergeChecked(base, out, outBytes);
  }
  std::free(out);
  return 0;
}
