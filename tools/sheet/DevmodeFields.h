// The members of the driver's DEVMODE by name, for showing what changed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "DriverDevmode.h"

struct DevmodeField {
  const char* name;
  std::size_t offset;
  std::size_t size;
  enum Kind { kSigned, kUnsigned, kText, kBytes } kind;
  bool secret;  // never shown (the secure-print PIN)
};

const std::vector<DevmodeField>& DevmodeFields();

// "name: old -> new" for every member whose bytes differ.
std::vector<std::string> ChangedFields(const DriverDevmode& before, const DriverDevmode& after);
