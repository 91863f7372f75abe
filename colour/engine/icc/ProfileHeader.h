// The 128-byte ICC.1 profile header as ICC_Profile keeps it.
//
// Byte order is mixed on purpose: a loaded profile holds the numeric fields
// in host order, except the version, the rendering intent and the
// illuminant, which stay as stored (big-endian). InitProfileHeader fills a
// record wholly in host order (illuminant included); the generation
// operations turn the illuminant big-endian when they take a record over,
// so both kinds of profile hold the illuminant the same way.
#pragma once

#include <cstddef>
#include <cstdint>

struct ICC_ProfileHeader {
  uint32_t profileSize;      // 0
  uint32_t preferredCmm;     // 4
  uint8_t version[4];        // 8: major version first
  uint32_t deviceClass;      // 12
  uint32_t colorSpace;       // 16
  uint32_t pcs;              // 20
  uint16_t dateTime[6];      // 24: year, month, day, hours, minutes, seconds
  uint32_t fileSignature;    // 36: 'acsp'
  uint32_t platform;         // 40
  uint32_t flags;            // 44
  uint32_t manufacturer;     // 48
  uint32_t model;            // 52
  uint32_t attributes[2];    // 56: the 64-bit field as two words, high first
  uint32_t renderingIntent;  // 64: low 16 bits of the stored number
  uint32_t illuminant[3];    // 68: X, Y, Z as s15Fixed16
  uint32_t creator;          // 80
  uint8_t reserved[44];      // 84
};

static_assert(sizeof(ICC_ProfileHeader) == 128);
static_assert(offsetof(ICC_ProfileHeader, version) == 8);
static_assert(offsetof(ICC_ProfileHeader, dateTime) == 24);
static_assert(offsetof(ICC_ProfileHeader, fileSignature) == 36);
static_assert(offsetof(ICC_ProfileHeader, attributes) == 56);
static_assert(offsetof(ICC_ProfileHeader, renderingIntent) == 64);
static_assert(offsetof(ICC_ProfileHeader, illuminant) == 68);
static_assert(offsetof(ICC_ProfileHeader, creator) == 80);

// Zeroes the record, then version byte 2, 'acsp', the D50 illuminant
// (63190, 65536, 54061) and the current local date and time, all in host
// order. Returns the record.
ICC_ProfileHeader* InitProfileHeader(ICC_ProfileHeader* record);
