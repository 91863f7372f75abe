#include "SettingsIni.h"

#include <utility>

#include "DataFileCheck.h"
#include "DriverModule.h"

WCHAR SettingsIniPath[MAX_PATH];
WCHAR ProductCaption[32];

std::u16string LoadDriverString(UINT id, const char16_t* fallback) {
  std::u16string kept;
  if (KeptDriverString(id, &kept)) return kept.empty() ? std::u16string(fallback) : kept;
  WCHAR buf[256];
  int n = DriverModule() ? LoadStringW(DriverModule(), id, buf, 256) : 0;
  return n > 0 ? std::u16string(buf, n) : std::u16string(fallback);
}

bool BuildSettingsIniPath() {
  SettingsIniPath[0] = 0;
  WCHAR base[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK) return false;
  std::u16string path = std::u16string(base) + u"\\Pelmark\\Drv\\KTRV\\" + LoadDriverString(kStrSettingsIniName, u"KTRV.INI");
  if (path.size() > MAX_PATH - 1) return false;
  platform::CopyText(SettingsIniPath, MAX_PATH, path);
  return true;
}

namespace {

constexpr const char16_t* kSettingsIniMutex = u"Global\\KTRVSettingsIni";

// The calling thread's last lock that could not be had.
thread_local bool t_lockFailed = false;
// The calling thread's store: its first fault, and a put-back that failed.
thread_local StoreFaultNote t_fault = StoreFaultNote::kNone;
thread_local StoreFaultNote t_putBack = StoreFaultNote::kNone;
thread_local std::u16string t_putBackFile;
// Holds of the lock by the calling thread (the lock is counted per thread).
thread_local int t_holds = 0;

bool IsLockFault(StoreFaultNote fault) {
  return fault == StoreFaultNote::kLockNotOpened || fault == StoreFaultNote::kLockNotTaken;
}

}  // namespace

void NoteStoreFault(StoreFaultNote fault) {
  if (t_fault == StoreFaultNote::kNone) t_fault = fault;
}

StoreFaultNote TakeStoreFault(std::u16string* lockFile) {
  const StoreFaultNote fault = std::exchange(t_fault, StoreFaultNote::kNone);
  if (IsLockFault(fault)) t_lockFailed = false;
  if (lockFile) {
    const DWORD error = GetLastError();
    *lockFile = IsLockFault(fault) ? platform::NamedMutexFile(kSettingsIniMutex) : std::u16string();
    SetLastError(error);
  }
  return fault;
}

void NotePutBackFailed(StoreFaultNote where, std::u16string_view file) {
  if (t_putBack != StoreFaultNote::kNone) return;
  t_putBack = where;
  t_putBackFile = file.empty() ? std::u16string(SettingsIniPath) : std::u16string(file);
}

StoreFaultNote TakePutBackFailure(std::u16string* file) {
  if (file) *file = t_putBackFile;
  t_putBackFile.clear();
  return std::exchange(t_putBack, StoreFaultNote::kNone);
}

SettingsIniLock::SettingsIniLock() {
  // A store starts here: no fault of an earlier one is taken for its own.
  const bool nested = t_holds > 0;
  if (!nested) {
    t_fault = StoreFaultNote::kNone;
    t_putBack = StoreFaultNote::kNone;
    t_putBackFile.clear();
  }
  m_mutex = CreateMutexW(nullptr, FALSE, kSettingsIniMutex);
  if (m_mutex) {
    const DWORD wait = WaitForSingleObject(m_mutex, INFINITE);
    // An owner that ended without releasing it left the INI as whole as
    // each of its writes: taking it over is safe.
    m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (!m_held && wait != WAIT_FAILED) SetLastError(ERROR_INTERNAL_ERROR);
    if (!m_held) NoteStoreFault(StoreFaultNote::kLockNotTaken);
  } else {
    NoteStoreFault(StoreFaultNote::kLockNotOpened);
  }
  if (m_held) ++t_holds;
  t_lockFailed = !m_held;
}

bool TakeSettingsIniLockFailure(std::u16string* lockFile) {
  const bool failed = t_lockFailed;
  t_lockFailed = false;
  if (IsLockFault(t_fault)) t_fault = StoreFaultNote::kNone;
  if (lockFile) {
    const DWORD error = GetLastError();
    *lockFile = failed ? platform::NamedMutexFile(kSettingsIniMutex) : std::u16string();
    SetLastError(error);
  }
  return failed;
}

SettingsIniLock::~SettingsIniLock() {
  if (m_held) --t_holds;
  if (!m_mutex) return;
  const DWORD error = GetLastError();
  if (m_held) ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
  SetLastError(error);  // the step's own cause outlives the release
}

bool ReadProfileSection(LPCWSTR section, LPCWSTR file, std::vector<ProfileLine>* lines) {
  lines->clear();
  std::vector<WCHAR> buffer(8192);
  DWORD n = 0;
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    n = GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), file);
    if (ProfileReadError(file)) {
      NoteStoreFault(StoreFaultNote::kSettingsNotRead);
      return false;
    }
    if (n + 2 < buffer.size()) break;
    // A section that does not fit is read again into a larger buffer; one
    // that never fits is no section to write back from.
    if (buffer.size() >= (1u << 24)) {
      NoteStoreFault(StoreFaultNote::kSettingsNotRead);
      SetLastError(ERROR_MORE_DATA);
      return false;
    }
    buffer.assign(buffer.size() * 2, 0);
  }
  for (const WCHAR* p = buffer.data(); p < buffer.data() + n && *p;) {
    const std::u16string line(p);
    p += line.size() + 1;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) lines->push_back({line, u""});
    else lines->push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return true;
}

namespace {

// A write that failed, noted by its cause: the file could not be opened
// for writing (denied, held by another, gone), or it could not be written.
bool NotedWrite(BOOL written) {
  if (written) return true;
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      NoteStoreFault(StoreFaultNote::kSettingsNotOpened);
      break;
    default: NoteStoreFault(StoreFaultNote::kSettingsNotWritten); break;
  }
  SetLastError(error);
  return false;
}

}  // namespace

bool WriteProfileSection(LPCWSTR section, const std::vector<ProfileLine>& lines, LPCWSTR file) {
  if (lines.empty()) return NotedWrite(WritePrivateProfileStringW(section, nullptr, nullptr, file));
  std::u16string body;
  for (const ProfileLine& line : lines) {
    body += line.key;
    body += u'=';
    body += line.value;
    body += u'\0';
  }
  body += u'\0';
  return NotedWrite(WritePrivateProfileSectionW(section, body.c_str(), file));
}

const ProfileLine* FindProfileLine(const std::vector<ProfileLine>& lines, std::u16string_view key) {
  const std::u16string wanted(key);
  for (const ProfileLine& line : lines)
    if (line.key.size() == wanted.size() && lstrcmpiW(line.key.c_str(), wanted.c_str()) == 0) return &line;
  return nullptr;
}

void SetProfileLine(std::vector<ProfileLine>& lines, std::u16string_view key, std::u16string_view value) {
  const std::u16string wanted(key);
  for (ProfileLine& line : lines)
    if (line.key.size() == wanted.size() && lstrcmpiW(line.key.c_str(), wanted.c_str()) == 0) {
      line.value = value;
      return;
    }
  lines.push_back({std::u16string(key), std::u16string(value)});
}

void RemoveProfileLine(std::vector<ProfileLine>& lines, std::u16string_view key) {
  const std::u16string wanted(key);
  std::erase_if(lines, [&](const ProfileLine& line) {
    return line.key.size() == wanted.size() && lstrcmpiW(line.key.c_str(), wanted.c_str()) == 0;
  });
}
