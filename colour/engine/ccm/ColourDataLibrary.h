// The colour data module KTRVCMDT as the engine uses it: loaded from the
// data-module path while one of these objects lives and freed with it, so
// that each call of the engine loads and frees it again. Each table is asked
// for on its own: bind `getinst`, `delinst` and the getter by name, make the
// directory, take the table, destroy the directory. Table pointers stay
// valid while the object lives.
#pragma once

#include "ColourDataTables.h"
#include "platform/WinModule.h"

namespace ktrv::colourengine {

class ColourDataLibrary {
 public:
  // Loads the module; IsLoaded() tells whether that worked.
  ColourDataLibrary();
  ~ColourDataLibrary();
  ColourDataLibrary(const ColourDataLibrary&) = delete;
  ColourDataLibrary& operator=(const ColourDataLibrary&) = delete;

  bool IsLoaded() const { return m_module != nullptr; }
  // Whether the module or a table directory could not be had for want of
  // memory (reported as kOutOfMemory, not as a missing table).
  bool RanOutOfMemory() const { return m_outOfMemory; }

  // The table that the getter `getterName` gives for `selectors`; null (and
  // a kDataModule report) when the module is not loaded, a function cannot
  // be bound, or `getinst` or the getter gives null.
  template <class Table, class... Selectors>
  const Table* GetTable(const char* getterName, Selectors... selectors) {
    using Getter = const Table* (*)(CMS_TableManager*, Selectors...);
    Getter getter = reinterpret_cast<Getter>(Bind(getterName));
    CMS_TableManager* instance = getter != nullptr ? OpenDirectory() : nullptr;
    if (instance == nullptr) return nullptr;
    const Table* table = getter(instance, selectors...);
    CloseDirectory(instance);
    if (table == nullptr) ReportMissing(getterName);
    return table;
  }

 private:
  // The function `name` of the module, or null (reported).
  void (*Bind(const char* name))();
  CMS_TableManager* OpenDirectory();
  void CloseDirectory(CMS_TableManager* instance);
  static void ReportMissing(const char* what);

  HMODULE m_module = nullptr;
  bool m_outOfMemory = false;
};

}  // namespace ktrv::colourengine
