// Lays out a whole ICC profile from a header record and the tags that the
// ICC library serialised into a TagTableBuilder: the 128-byte header, the
// tag table, then each tag's bytes at the next 4-byte boundary in the
// builder's order, a shared entry pointing at the bytes of the entry it
// shares. Everything big-endian, written byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include "ProfileHeader.h"
#include "TagTableBuilder.h"

namespace ktrv::colourengine {

// `record` in host order (as InitProfileHeader makes it; the illuminant too).
// The header's size field is the image's size. False when an entry has no
// bytes.
bool WriteProfileImage(const ICC_ProfileHeader& record, const TagTableBuilder& tags, std::vector<uint8_t>& image);

}  // namespace ktrv::colourengine
