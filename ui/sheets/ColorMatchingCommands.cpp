/*
 * Builds the two colour-matching command records of the private DEVMODE and checks them. The
 * records come either from fixed 256-byte records of a binary command file, numbered by the
 * profile choice, or from pairs of hexadecimal digits in an INI-style colour-information file.
 * Both paths end in StoreColorCommandRecord, which zeroes the slot, copies the data and appends
 * the check byte. Each loader that has a DEVMODE clears both slots first, so a failed load never
 * leaves the records of an earlier choice.
 */
#include "ColorMatchingCommands.h"

#include <algorithm>
#include <string>

#include "CapabilityFile.h"
#include "ColorMatchingSelection.h"
#include "IndexFile.h"
#include "platform/WinFile.h"

namespace {

// Value 0..15 of one hexadecimal digit in either case; -1 for any other character, which makes
// ParseColorCommandHex refuse the whole text.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Zeroes both slots and both lengths; the loaders call it before reading, so any early failure
// leaves empty records.
void ClearBoth(PrivateDevmode& p) {
  std::fill(std::begin(p.PrimaryColorCommands), std::end(p.PrimaryColorCommands), 0);
  std::fill(std::begin(p.SecondaryColorCommands), std::end(p.SecondaryColorCommands), 0);
  p.PrimaryColorCommandsLength = 0;
  p.SecondaryColorCommandsLength = 0;
}

// Record `number` of the open command file into the slot.
bool ReadFileRecord(HANDLE file, int number, std::uint8_t (&slot)[kColorCommandSlotBytes], std::int16_t* length) {
  // Records sit at fixed 256-byte strides: byte 0 holds the data count n, and bytes 1..n hold the
  // data, so record 3 starts at offset 768. A negative number is refused before any seek.
  std::uint8_t record[kColorCommandFileRecordBytes] = {};
  DWORD read = 0;
  const LONG offset = static_cast<LONG>(number) * kColorCommandFileRecordBytes;
  if (number < 0 || SetFilePointer(file, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  if (!ReadFile(file, record, sizeof record, &read, nullptr) || read < 1) return false;
  // n is a single byte, so it is at most 255, a count StoreColorCommandRecord accepts.
  const int n = record[0];
  if (static_cast<DWORD>(n) + 1 > read) return false;  // the file ends inside the record
  return StoreColorCommandRecord(slot, length, record + 1, n);
}

}  // namespace

// Worked example: data 10 20 (hex) sums to 0x30, giving 0x55 - 0x30 = 0x25; a sum of 0x60 wraps
// round to 0xF5; zero data bytes give 0x55.
std::uint8_t ColorCommandCheckByte(const std::uint8_t* data, int count) {
  unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum += data[i];
  return static_cast<std::uint8_t>((0x55u - sum) & 0xFF);
}

bool StoreColorCommandRecord(std::uint8_t (&slot)[kColorCommandSlotBytes], std::int16_t* length,
                             const std::uint8_t* data, int count) {
  // The slot is wiped first, so the bytes of a longer earlier record never trail the new check
  // byte.
  std::fill(std::begin(slot), std::end(slot), 0);
  *length = 0;
  if (count < 0 || count > kMaxColorCommandBytes || (count > 0 && !data)) {
    // 0x55 is the check byte of zero data bytes, but with length 0 ValidColorCommandRecord still
    // refuses the slot.
    slot[0] = 0x55;
    return false;
  }
  // A count of 0 stores only the check byte and returns true, yet the record does not pass
  // ValidColorCommandRecord, which needs a length of at least 1. At count 255 the check byte lands
  // in slot[255], the slot's last byte.
  std::copy(data, data + count, slot);
  slot[count] = ColorCommandCheckByte(data, count);
  *length = static_cast<std::int16_t>(count);
  return true;
}

bool ValidColorCommandRecord(const std::uint8_t (&slot)[kColorCommandSlotBytes], std::int16_t length) {
  // The length is tested before slot[length] is read, so the index stays within 1..255.
  return length >= 1 && length <= kMaxColorCommandBytes && slot[length] == ColorCommandCheckByte(slot, length);
}

bool ParseColorCommandHex(std::u16string_view text, std::vector<std::uint8_t>* out) {
  out->clear();
  // Example: u"1A2b" gives the bytes 1A 2B; 512 digits, which would be 256 bytes, are refused
  // before any digit is read.
  if (text.empty() || text.size() % 2 || text.size() / 2 > kMaxColorCommandBytes) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

int LoadCCMCommandsFromFile(SheetContext* c) {
  if (!c || !c->CurrentPrivate) return 0;
  PrivateDevmode& p = *c->CurrentPrivate;
  LPCWSTR model = c->PrinterInfoCopy.ModelName;
  int nt = 0, nv = 0;
  // GetColorMatchingSetting turns the profile choice into nt and nv, the record numbers in the
  // command file.
  GetColorMatchingSetting(model, p.UDcoloradjustOpt, &nt, &nv);
  WCHAR name[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (GetComponentFileName(kCompCcmFile, model, name, MAX_PATH) == 0) lstrcpynW(name, u"ZVCCM108.BIN", MAX_PATH);
  GetDriverModuleDirectory(path, MAX_PATH);
  const std::u16string full = std::u16string(path) + name;
  // The slots are cleared before the path checks, so a path that is too long or a file that is
  // missing also returns with both lengths 0.
  ClearBoth(p);
  if (full.size() >= MAX_PATH) return 0;
  HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // NV is read only when NT was read; if either fails both are cleared, so no half-built pair is
  // kept.
  const bool ok = ReadFileRecord(file, nt, p.PrimaryColorCommands, &p.PrimaryColorCommandsLength) &&
                  ReadFileRecord(file, nv, p.SecondaryColorCommands, &p.SecondaryColorCommandsLength);
  CloseHandle(file);
  if (!ok) ClearBoth(p);
  return ok ? 1 : 0;
}

int LoadCCMCommandsFromInfoFile(SheetContext* c) {
  if (!c || !c->CurrentPrivate) return 0;
  PrivateDevmode& p = *c->CurrentPrivate;
  ClearBoth(p);
  WCHAR file[MAX_PATH] = {};
  GetCcmInfoFilePath(c->PrinterHandle, c->PrinterInfoCopy.ModelName, file);
  const int n = lstrlenW(file);
  if (n == 0 || file[n - 1] == u'\\') return 0;  // no colour-information file named
  // Source 1 reads the [Gamma] section and any other source reads [Color]; a key is its prefix
  // plus the decimal id, so id 7 gives "CCMNT7".
  const char16_t* section = p.ColorSettingSource == 1 ? u"Gamma" : u"Color";
  const std::string id = std::to_string(p.ColorSettingId);
  auto read = [&](const char16_t* prefix, std::vector<std::uint8_t>* bytes) {
    const std::u16string key = prefix + std::u16string(id.begin(), id.end());
    // Room for 510 digits plus spare. GetPrivateProfileStringW returns the buffer size minus one
    // when it had to cut the value, and that length is refused.
    WCHAR value[2 * kMaxColorCommandBytes + 4] = {};
    const DWORD length = GetPrivateProfileStringW(section, key.c_str(), u"", value, std::size(value), file);
    // A value too long for the buffer is longer than any record allowed.
    return length < std::size(value) - 1 && ParseColorCommandHex(std::u16string_view(value, length), bytes);
  };
  std::vector<std::uint8_t> bytes;
  if (!read(u"CCMNT", &bytes)) return 0;
  // The parse has already capped the data at 255 bytes, so this store cannot fail.
  StoreColorCommandRecord(p.PrimaryColorCommands, &p.PrimaryColorCommandsLength, bytes.data(),
                          static_cast<int>(bytes.size()));
  // A bad NV value returns 0 after NT was stored, so the NT record stays.
  if (!read(u"CCMNV", &bytes)) return 0;
  StoreColorCommandRecord(p.SecondaryColorCommands, &p.SecondaryColorCommandsLength, bytes.data(),
                          static_cast<int>(bytes.size()));
  return 1;
}
