// The machine's defined form overlays: the settings INI section "Defined
// Overlay" (key = the overlay's single-bit id in decimal, value
// "name!forms!choice!pages"), held by a sheet context as a list of
// OverlayDefinition. The job carries only the chosen ids and the switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SheetContext.h"

inline constexpr UINT kStrDefinedOverlaySection = 2044;
inline constexpr int kMaxOverlayDefinitions = 32;
inline constexpr int kOverlayKeyChars = 24;

struct OverlayDefinition {
  HandleListLinks Links;
  std::uint32_t Id;         // the key's decimal value; new ones 1 << j, unique in the list
  WCHAR Name[64];           // no '!'
  WCHAR Forms[32];          // "1,2,3"
  std::int32_t PageChoice;  // 0..3, 4 custom pages
  WCHAR Pages[256];
  std::uint32_t Removed;    // taken out; its key goes at the next save
  std::uint16_t Added;      // made in this sheet and not saved yet: its id is checked again at the save
  std::uint16_t Edited;     // changed in this sheet and not saved yet
  WCHAR Key[kOverlayKeyChars];  // the key as the section spells it ("08" for id 8), written back as it is
};
// The list's own element: the 728-byte record, the flags and the key.
static_assert(sizeof(OverlayDefinition) == 784);
static_assert(offsetof(OverlayDefinition, Name) == 20);
static_assert(offsetof(OverlayDefinition, PageChoice) == 212);

// Loads the section (the list emptied first): at most 32 definitions in
// file order, each key read as its decimal value ("3" and "08" too) and the
// value split at '!' into name, form numbers, page choice and custom pages
// (missing parts empty, parts beyond the fourth ignored, each cut to its
// field). Left in the file unread: a key of no value (0, not a number) or
// of one past 32 bits, one longer than the list keeps, one that repeats an
// id already read. 0, or 1 when memory runs out.
int LoadOverlayDefinitions(SheetContext* context);
// Merges the list into the section in one rewrite under the settings INI
// lock, writing only what this sheet changed: definitions added or edited
// here written, removed ones' keys deleted, keys never read left alone; the
// ids of the definitions deleted are added to the record of retired ids
// (section "Retired Overlays", key "Ids", oldest first), and those given to
// new definitions leave it. A definition added in this sheet whose id
// another sheet has stored or retired since takes a new id as
// AddOverlayDefinition chooses it, and the job's overlay slots follow it;
// one this sheet left as it loaded it keeps the line the section holds now
// (another sheet's edit), and stays deleted, leaving the list, when
// another sheet deleted it meanwhile. The record and the section are
// written under one hold of the lock, the record put back when the section
// cannot be written. 0; 1 when a section cannot be read or the file
// written, or the lock not had (the cause noted, NoteStoreFault); 2 when no
// id is left for a definition added here. Nothing is stored then.
int SaveOverlayDefinitions(SheetContext* context);
void FreeOverlayDefinitions(SheetContext* context);

// Appends a definition under the lowest bit that neither the list nor the
// section uses and that no deleted definition had (those retired, and those
// removed here); when every free bit is such an id, the one retired
// longest ago. Its id, or 0 when 32 are defined, no bit is free or memory
// runs out.
std::uint32_t AddOverlayDefinition(SheetContext* context, const OverlayDefinition& definition);
bool RemoveOverlayDefinition(SheetContext* context, std::uint32_t id);
// Visible definitions in list order.
int OverlayDefinitionCount(SheetContext* context);
bool GetOverlayDefinitionAt(SheetContext* context, int index, OverlayDefinition* out);
// The visible definition of `id`; false when there is none.
bool FindOverlayDefinition(SheetContext* context, std::uint32_t id, OverlayDefinition* out);
// Gives the definition of `id` the name, forms, page choice and pages of
// `fields` (its id stays); false when there is none.
bool UpdateOverlayDefinition(SheetContext* context, std::uint32_t id, const OverlayDefinition& fields);
