// Resources of a module as the loader keeps them (internal).
//
// windres writes a standard .res image: a run of RESOURCEHEADER records,
// each DWORD aligned, the first an empty signature record. The image comes
// from the module file's ".rsrc" ELF section and is parsed once at load into
// an index type -> name -> language. Every size and offset is checked against
// the image; a malformed image is refused as a whole, so a module either has
// all of its resources or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// A numeric id or an upper-cased name; ids sort before names, ids ascending,
// names by code unit.
struct ResId {
  bool isName = false;
  WORD id = 0;
  std::u16string name;

  bool operator==(const ResId& other) const = default;
  bool operator<(const ResId& other) const;
  // The pointer form the enumeration callbacks receive: MAKEINTRESOURCEW(id)
  // or the stored name.
  LPWSTR AsPointer() const;
};

// The key a caller passes: MAKEINTRESOURCEW(id), "#123" (an id in text form)
// or a name, compared without case. Null is id 0, which no resource has.
ResId ResIdFromArgument(LPCWSTR arg);

// One (type, name, language) resource; an HRSRC points at one of these.
struct ResEntry {
  std::size_t type = 0;  // index into ResourceImage::types
  std::size_t name = 0;  // index into that type's names
  WORD language = 0;
  std::uint32_t offset = 0;  // of the data within the image
  std::uint32_t size = 0;
};

struct ResName {
  ResId id;
  std::vector<std::size_t> entries;  // indexes into ResourceImage::entries, language ascending
};

struct ResType {
  ResId id;
  std::vector<ResName> names;  // sorted
};

class ResourceImage {
 public:
  // Parses a .res image. False (and an empty index) when it is malformed.
  bool Parse(std::vector<BYTE> bytes);
  bool Empty() const { return m_types.empty(); }
  void Clear();

  const std::vector<ResType>& Types() const { return m_types; }
  const ResType* FindType(const ResId& id) const;
  static const ResName* FindName(const ResType& type, const ResId& id);
  const ResEntry& Entry(std::size_t index) const { return m_entries[index]; }
  // The entry an HRSRC points at, when it belongs to this image.
  const ResEntry* EntryFromHandle(HRSRC handle) const;
  const BYTE* Data(const ResEntry& entry) const { return m_bytes.data() + entry.offset; }

  // The language FindResourceW takes among the entries of a name: the
  // thread locale's language, its primary language with SUBLANG_NEUTRAL and
  // then SUBLANG_DEFAULT, LANG_NEUTRAL, the user default language, 0x0409,
  // and failing all these the lowest language present.
  const ResEntry* ChooseLanguage(const ResName& name) const;
  const ResEntry* ExactLanguage(const ResName& name, WORD language) const;

 private:
  std::vector<BYTE> m_bytes;
  std::vector<ResType> m_types;
  std::vector<ResEntry> m_entries;  // never resized after Parse: HRSRCs point into it
};

// String index (0..15) of an RT_STRING block: each of the 16 entries is a
// WORD length followed by that many UTF-16 units. Nothing when the block is
// too short for the entries up to `index`; an empty view for an empty string.
std::optional<std::u16string_view> StringInBlock(const BYTE* data, std::size_t size, unsigned index);

enum class ImageCheck {
  kValid,      // an image fit for the use
  kMissing,    // no such file, or it cannot be read
  kBadFormat,  // not such an image, or a damaged one
};

enum class ImageUse {
  kCode,      // to be mapped: an ELF shared object for this machine
  kDataFile,  // resources only: any 64-bit little-endian ELF file
};

// Checks the file's ELF header for the use, and that its section table,
// section names and ".rsrc" section lie within the file; copies the bytes of
// its ".rsrc" section, when it has one, into `rsrc`. Whether those bytes are
// a sound .res image is ResourceImage::Parse's question.
ImageCheck ReadModuleImage(const std::string& linuxPath, ImageUse use, std::vector<BYTE>& rsrc);

}  // namespace platform
