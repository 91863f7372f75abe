// File security reduced to recorded DACLs (see WinSecurity.h).
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CallFailure.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinReg.h"
#include "platform/WinSecurity.h"
#include "platform/WinString.h"

namespace {

using platform::View;

constexpr char16_t kSecurityKey[] = u"SOFTWARE\\KtrvPlatform\\FileSecurity";
constexpr std::size_t kSidHeader = offsetof(SID, SubAuthority);
constexpr std::size_t kAceHeader = offsetof(ACCESS_ALLOWED_ACE, SidStart);

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

using Bytes = std::vector<BYTE>;

Bytes MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
  Bytes b(kSidHeader + subs.size() * sizeof(DWORD));
  b[0] = 1;
  b[1] = static_cast<BYTE>(subs.size());
  b[7] = authority;
  std::size_t at = kSidHeader;
  for (DWORD s : subs) {
    std::memcpy(b.data() + at, &s, sizeof s);
    at += sizeof s;
  }
  return b;
}

std::size_t SidBytes(const void* sid) { return kSidHeader + static_cast<const BYTE*>(sid)[1] * sizeof(DWORD); }

struct Ace {
  BYTE type;
  ACCESS_MASK mask;
  Bytes sid;
};

// An ACL's entries; false for a malformed ACL.
bool ParseAcl(const ACL* acl, std::vector<Ace>& out) {
  out.clear();
  if (!acl) return true;
  if (acl->AclSize < sizeof(ACL)) return false;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (at + kAceHeader + kSidHeader > acl->AclSize) return false;
    ACE_HEADER h;
    std::memcpy(&h, base + at, sizeof h);
    if (h.AceSize < kAceHeader + kSidHeader || at + h.AceSize > acl->AclSize) return false;
    Ace a;
    a.type = h.AceType;
    std::memcpy(&a.mask, base + at + offsetof(ACCESS_ALLOWED_ACE, Mask), sizeof a.mask);
    const BYTE* sid = base + at + kAceHeader;
    if (kAceHeader + SidBytes(sid) > h.AceSize) return false;
    a.sid.assign(sid, sid + SidBytes(sid));
    out.push_back(std::move(a));
    at += h.AceSize;
  }
  return true;
}

Bytes BuildAcl(const std::vector<Ace>& aces) {
  Bytes b(sizeof(ACL));
  for (const Ace& a : aces) {
    std::size_t at = b.size();
    std::size_t size = (kAceHeader + a.sid.size() + 3) & ~std::size_t(3);
    b.resize(at + size);
    ACE_HEADER h{a.type, 0, static_cast<WORD>(size)};
    std::memcpy(b.data() + at, &h, sizeof h);
    std::memcpy(b.data() + at + offsetof(ACCESS_ALLOWED_ACE, Mask), &a.mask, sizeof a.mask);
    std::memcpy(b.data() + at + kAceHeader, a.sid.data(), a.sid.size());
  }
  ACL head{ACL_REVISION, 0, static_cast<WORD>(b.size()), static_cast<WORD>(aces.size()), 0};
  std::memcpy(b.data(), &head, sizeof head);
  return b;
}

Bytes UsualAcl() {
  return BuildAcl({{ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})},
                   {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID})},
                   {ACCESS_ALLOWED_ACE_TYPE, GENERIC_READ | GENERIC_EXECUTE,
                    MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS})}});
}

std::u16string ValueName(LPCWSTR file) { return platform::UpperCase(platform::NormalizeWinPath(View(file))); }

bool FileExists(LPCWSTR file) { return file && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES; }

// The file's ACL as recorded, or the usual one when none is. A record that
// cannot be read fails the call in progress with its cause.
Bytes ReadAcl(LPCWSTR file) {
  HKEY key = nullptr;
  Bytes acl;
  LSTATUS s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSecurityKey, 0, KEY_READ, &key);
  if (s == ERROR_SUCCESS) {
    std::u16string name = ValueName(file);
    DWORD type = 0, size = 0;
    s = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (s == ERROR_SUCCESS && type == REG_BINARY && size >= sizeof(ACL)) {
      acl.resize(size);
      s = RegQueryValueExW(key, name.c_str(), nullptr, &type, acl.data(), &size);
    }
    RegCloseKey(key);
  }
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) platform::FailWith(static_cast<DWORD>(s));
  return acl.empty() ? UsualAcl() : acl;
}

const ACL* DaclOf(PSECURITY_DESCRIPTOR sd, bool& present) {
  auto* abs = static_cast<SECURITY_DESCRIPTOR*>(sd);
  present = abs->Control & SE_DACL_PRESENT;
  if (!(abs->Control & SE_SELF_RELATIVE)) return abs->Dacl;
  auto* rel = static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(sd);
  return rel->Dacl ? reinterpret_cast<const ACL*>(static_cast<BYTE*>(sd) + rel->Dacl) : nullptr;
}

std::string SidText(const Bytes& sid) {
  std::string s = "S-1-" + std::to_string(sid[7]);
  for (BYTE i = 0; i < sid[1]; ++i) {
    DWORD v;
    std::memcpy(&v, sid.data() + kSidHeader + i * sizeof(DWORD), sizeof v);
    s += "-" + std::to_string(v);
  }
  return s;
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) try {
  if (!authority || !sid || count == 0 || count > 8) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  auto* p = static_cast<BYTE*>(LocalAlloc(LPTR, kSidHeader + count * sizeof(DWORD)));
  if (!p) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  p[0] = 1;
  p[1] = count;
  std::memcpy(p + 2, authority->Value, 6);
  std::memcpy(p + kSidHeader, subs, count * sizeof(DWORD));
  *sid = p;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

PVOID FreeSid(PSID sid) { return LocalFree(sid); }

BOOL IsValidSid(PSID sid) { return sid && static_cast<BYTE*>(sid)[0] == 1 && static_cast<BYTE*>(sid)[1] <= 15; }

DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? static_cast<DWORD>(SidBytes(sid)) : 0; }

BOOL EqualSid(PSID a, PSID b) try {
  return IsValidSid(a) && IsValidSid(b) && GetLengthSid(a) == GetLengthSid(b) &&
         std::memcmp(a, b, GetLengthSid(a)) == 0;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) try {
  if (!acl || !ace || index >= acl->AceCount) return Fail(ERROR_INVALID_PARAMETER);
  BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
  *ace = at;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) try {
  if (!sd || revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_PARAMETER);
  std::memset(sd, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR*>(sd)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted) try {
  if (!sd || !present || !dacl || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  bool p = false;
  *dacl = const_cast<PACL>(DaclOf(sd, p));
  *present = p;
  *defaulted = FALSE;
  if (!p) *dacl = nullptr;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL) try {
  auto* abs = static_cast<SECURITY_DESCRIPTOR*>(sd);
  if (!abs || (abs->Control & SE_SELF_RELATIVE)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  abs->Dacl = present ? dacl : nullptr;
  abs->Control = static_cast<WORD>(present ? abs->Control | SE_DACL_PRESENT : abs->Control & ~SE_DACL_PRESENT);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR absolute, LPDWORD absoluteSize,
                    PACL dacl, LPDWORD daclSize, PACL, LPDWORD saclSize, PSID, LPDWORD ownerSize, PSID,
                    LPDWORD groupSize) try {
  auto* rel = static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(selfRelative);
  if (!rel || !(rel->Control & SE_SELF_RELATIVE) || !absoluteSize || !daclSize || !saclSize || !ownerSize ||
      !groupSize)
    return Fail(ERROR_INVALID_PARAMETER);
  bool present = false;
  const ACL* from = DaclOf(selfRelative, present);
  const DWORD need = from ? from->AclSize : 0;
  const bool small = *absoluteSize < sizeof(SECURITY_DESCRIPTOR) || *daclSize < need;
  *absoluteSize = sizeof(SECURITY_DESCRIPTOR);
  *daclSize = need;
  *saclSize = *ownerSize = *groupSize = 0;
  if (small || !absolute || (need && !dacl)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  InitializeSecurityDescriptor(absolute, SECURITY_DESCRIPTOR_REVISION);
  if (need) std::memcpy(dacl, from, need);
  SetSecurityDescriptorDacl(absolute, present, need ? dacl : nullptr, FALSE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl) try {
  if (DWORD e = platform::TakeFault("SetEntriesInAclW")) return e;
  if (!newAcl || (count && !entries)) return ERROR_INVALID_PARAMETER;
  *newAcl = nullptr;
  std::vector<Ace> aces;
  if (!ParseAcl(oldAcl, aces)) return ERROR_INVALID_ACL;
  for (ULONG i = 0; i < count; ++i) {
    const EXPLICIT_ACCESS_W& e = entries[i];
    if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(e.Trustee.ptstrName)) return ERROR_INVALID_PARAMETER;
    const BYTE* sidStart = reinterpret_cast<const BYTE*>(e.Trustee.ptstrName);
    Bytes sid(sidStart, sidStart + SidBytes(sidStart));
    auto same = [&](const Ace& a) { return a.sid == sid; };
    switch (e.grfAccessMode) {
      case SET_ACCESS:
      case REVOKE_ACCESS:
        std::erase_if(aces, [&](const Ace& a) { return same(a) && a.type == ACCESS_ALLOWED_ACE_TYPE; });
        if (e.grfAccessMode == SET_ACCESS) aces.push_back({ACCESS_ALLOWED_ACE_TYPE, e.grfAccessPermissions, sid});
        break;
      case GRANT_ACCESS:
        aces.push_back({ACCESS_ALLOWED_ACE_TYPE, e.grfAccessPermissions, sid});
        break;
      case DENY_ACCESS:
        aces.insert(aces.begin(), {ACCESS_DENIED_ACE_TYPE, e.grfAccessPermissions, sid});
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  }
  Bytes acl = BuildAcl(aces);
  void* out = LocalAlloc(LPTR, acl.size());
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(out, acl.data(), acl.size());
  *newAcl = static_cast<PACL>(out);
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

BOOL GetFileSecurityW(LPCWSTR file, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd, DWORD bytes,
                      LPDWORD needed) try {
  if (DWORD e = platform::TakeFault("GetFileSecurityW")) return Fail(e);
  if (!needed || info != DACL_SECURITY_INFORMATION) return Fail(ERROR_INVALID_PARAMETER);
  if (!FileExists(file)) return Fail(ERROR_FILE_NOT_FOUND);
  Bytes acl = ReadAcl(file);
  const DWORD total = static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR_RELATIVE) + acl.size());
  *needed = total;
  if (!sd || bytes < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SECURITY_DESCRIPTOR_RELATIVE rel{SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE | SE_DACL_PRESENT, 0, 0, 0,
                                   static_cast<DWORD>(sizeof rel)};
  std::memcpy(sd, &rel, sizeof rel);
  std::memcpy(static_cast<BYTE*>(sd) + sizeof rel, acl.data(), acl.size());
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetFileSecurityW(LPCWSTR file, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) try {
  if (DWORD e = platform::TakeFault("SetFileSecurityW")) return Fail(e);
  if (!sd || info != DACL_SECURITY_INFORMATION) return Fail(ERROR_INVALID_PARAMETER);
  if (!FileExists(file)) return Fail(ERROR_FILE_NOT_FOUND);
  bool present = false;
  const ACL* dacl = DaclOf(sd, present);
  std::vector<Ace> aces;
  if (!ParseAcl(dacl, aces)) return Fail(ERROR_INVALID_ACL);
  // A DACL that is not present grants everything to everyone.
  if (!present) aces = {{ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, MakeSid(1, {SECURITY_WORLD_RID})}};
  Bytes acl = BuildAcl(aces);
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSecurityKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
  if (!s) {
    s = RegSetValueExW(key, ValueName(file).c_str(), 0, REG_BINARY, acl.data(), static_cast<DWORD>(acl.size()));
    RegCloseKey(key);
  }
  return s ? Fail(static_cast<DWORD>(s)) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace platform {

std::vector<FileAccessEntry> FileAccessEntries(std::u16string_view file) {
  std::u16string f(file);
  Bytes acl = ReadAcl(f.c_str());
  std::vector<Ace> aces;
  std::vector<FileAccessEntry> out;
  if (!ParseAcl(reinterpret_cast<const ACL*>(acl.data()), aces)) return out;
  for (const Ace& a : aces) out.push_back({SidText(a.sid), a.type == ACCESS_ALLOWED_ACE_TYPE, a.mask});
  return out;
}

}  // namespace platform
