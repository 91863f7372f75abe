/*
 * Serialises a whole ICC profile into one byte vector. It first sizes and zeroes the header and
 * tag table. It then appends each tag's bytes in the builder's order, each at a 4-byte boundary,
 * and fills its table entry. The header is written last because its first field is the finished
 * image size. Put32 and Put16 write big-endian into positions that already exist, so every offset
 * passed to them must already lie inside the vector.
 */
#include "ProfileImageWriter.h"

#include "ColorConversion.h"

namespace ktrv::colourengine {

namespace {

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kTagEntryBytes = 12;

void Put32(std::vector<uint8_t>& image, std::size_t at, uint32_t value) { WriteBigEndian32(value, &image[at]); }
void Put16(std::vector<uint8_t>& image, std::size_t at, uint16_t value) { WriteBigEndian16(value, &image[at]); }

void Align4(std::vector<uint8_t>& image) {
  while (image.size() % 4 != 0) image.push_back(0);
}

void WriteHeader(const ICC_ProfileHeader& r, std::vector<uint8_t>& image) {
  Put32(image, 0, uint32_t(image.size()));
  Put32(image, 4, r.preferredCmm);
  for (int i = 0; i < 4; ++i) image[8 + std::size_t(i)] = r.version[i];
  Put32(image, 12, r.deviceClass);
  Put32(image, 16, r.colorSpace);
  Put32(image, 20, r.pcs);
  for (int i = 0; i < 6; ++i) Put16(image, 24 + 2 * std::size_t(i), r.dateTime[i]);
  Put32(image, 36, r.fileSignature);
  Put32(image, 40, r.platform);
  Put32(image, 44, r.flags);
  Put32(image, 48, r.manufacturer);
  Put32(image, 52, r.model);
  Put32(image, 56, r.attributes[0]);
  Put32(image, 60, r.attributes[1]);
  Put32(image, 64, r.renderingIntent);
  for (int i = 0; i < 3; ++i) Put32(image, 68 + 4 * std::size_t(i), r.illuminant[i]);
  Put32(image, 80, r.creator);
}

}  // namespace

bool WriteProfileImage(const ICC_ProfileHeader& record, const TagTableBuilder& tags, std::vector<uint8_t>& image) {
  const int32_t count = tags.GetCount();
  // The header is 128 bytes, followed by a 4-byte tag count and 12 bytes per entry. For example, 9
  // tags reserve 128 + 4 + 108 = 240 zeroed bytes before any tag data is appended.
  image.assign(kHeaderBytes + 4 + kTagEntryBytes * std::size_t(count), 0);
  Put32(image, kHeaderBytes, uint32_t(count));
  std::vector<uint32_t> offsets(std::size_t(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    const TagTableBuilder::Entry* entry = tags.GetEntry(i);
    const uint8_t* bytes = tags.GetData(i);
    if (entry == nullptr || bytes == nullptr) return false;
    const int32_t shared = tags.GetShareIndex(i);
    if (shared >= 0) {
      // A shared entry reuses the offset of the entry it names. Offsets are filled in index order,
      // so only an earlier index holds a real offset at this point.
      offsets[std::size_t(i)] = offsets[std::size_t(shared)];
    } else {
      Align4(image);
      offsets[std::size_t(i)] = uint32_t(image.size());
      image.insert(image.end(), bytes, bytes + entry->size);
    }
    const std::size_t at = kHeaderBytes + 4 + kTagEntryBytes * std::size_t(i);
    Put32(image, at, entry->signature);
    Put32(image, at + 4, offsets[std::size_t(i)]);
    Put32(image, at + 8, entry->size);
  }
  // The image is padded to a 4-byte multiple before the header is written, so the size field
  // counts the padding.
  Align4(image);
  WriteHeader(record, image);
  return true;
}

}  // namespace ktrv::colourengine
