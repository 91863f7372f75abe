// Small queries about a printer model: its papers, sources, paper types,
// media and resolutions, their ids, names and sizes, the tray words that say
// where a paper or medium may go, and a few derived values. They serve the
// DEVMODE builder and merger, the capability answers and the settings pages.
//
// Every query takes the model's PrinterInfo: the record GetPrinterInfo
// returns, or a caller's copy of it (the merge works on a copy that carries
// its own printer's finisher bit). The rest of the model (DefaultSettings,
// tray words, media rows, size limits) is found through the record of the
// same model name. No query fails: an index outside a list falls back to the
// list's default (a default order that itself lies outside its list counts
// as the first entry; SourceOrder -1 stands for the default paper type), an
// unknown id gives -1 and a model that is not loaded gives 0, -1 or the
// built-in defaults as each query says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CustomSizeLimits.h"
#include "DriverDevmode.h"
#include "ModelRecord.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// ---- Built-in tables with their display names --------------------------------------

// A row of the source or paper-type table (64 bytes): the names are empty
// until a language module is loaded (LoadSourceNames, LoadPaperTypeNames).
struct NamedTableRow {
  int16_t id;
  int16_t nameStringId;
  char16_t name[30];
};
static_assert(sizeof(NamedTableRow) == 64);

// Longest names the loaders keep (characters, without the terminator).
inline constexpr int kSourceNameChars = 24;
inline constexpr int kPaperTypeNameChars = 24;
inline constexpr int kUnitTextChars = 15;
inline constexpr UINT kUnitTextStringId = 700;

// ---- Lookups by id: a list index, or -1 when absent ------------------------------

// Index in the paper list; -2 when the id is not listed but the user paper
// table knows it; -1 otherwise, and always for id 0.
int FindPaperIndex(const PrinterInfo* info, int paperId);
// Index in the paper list without the user paper table (the graphics DLL's
// lookup): -1 for id 0 (and a null model), -2 for an id not listed.
int FindModelPaperIndex(const PrinterInfo* info, int paperId);
int FindSourceIndex(const PrinterInfo* info, int sourceId);
int FindPaperTypeIndex(const PrinterInfo* info, int paperTypeId);
// -1 also when the model's record is missing.
int FindMediaTypeIndex(const PrinterInfo* info, int mediaTypeId);
// The quality index -4..-1 (tried in that order) whose GetResolutionDpi is
// `dpi`, else -1.
int FindResolutionIndex(const PrinterInfo* info, int dpi);

// ---- Values at a list index -------------------------------------------------------

// 0 for an index outside the paper list.
int GetPaperIdAt(const PrinterInfo* info, int index);
// The row's kind word (kPaperKindCustomSize); 0 outside the list.
int GetPaperKindFlags(const PrinterInfo* info, int index);
// The paper's size in 0.1 mm (x width, y length): its millimetre size, or
// its 1/300-inch size converted as (v x 127 + 75) / 150. Returns 0 with
// `size` unchanged for an index outside the list, else 1.
int GetPaperSize(const PrinterInfo* info, int index, POINT* size);
// Printable area in 1/300 inch: the portrait pair for orientation 1, else
// the landscape pair; an index outside the list takes the default paper.
void GetPaperPrintableArea(const PrinterInfo* info, int index, int orientation, POINT* area);
// The model's [PaperSourceType] tray word of the paper (TrayWord.h); the
// default paper's outside the list, 0 without a record.
uint32_t GetPaperSourceTypeWord(const PrinterInfo* info, int index);
// Source id at a source-list index; an index above 255 is a paper-type
// index + 256 (GetPaperTypeIdAt).
int GetSourceIdAt(const PrinterInfo* info, int index);
// Paper-type id at paper-type index + 256.
int GetPaperTypeIdAt(const PrinterInfo* info, int indexPlus256);
// The default source: the source at SourceOrder, or with SourceOrder -1 the
// paper type at PaperTypeOrder. 0 for a model without sources or types.
int GetDefaultSourceId(const PrinterInfo* info);
// The default paper: the paper id at PaperOrder, and that index (-1 for an
// empty list).
int GetDefaultPaperId(const PrinterInfo* info);
int GetDefaultPaperIndex(const PrinterInfo* info);
// Copy the name, at most bytes / 2 - 1 characters, and return its length.
// GetSourceName takes source-list indices (above 255: paper-type index +
// 256), GetPaperTypeName plain paper-type indices.
int GetSourceName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes);
int GetPaperTypeName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes);
int GetMediaTypeIdAt(const PrinterInfo* info, int index);
uint32_t GetMediaTypeWord(const PrinterInfo* info, int index);
// The media type's name string id.
int GetMediaTypeValue(const PrinterInfo* info, int index);

// ---- Names ---------------------------------------------------------------------------

// Writes the paper's display name (at most bytes / 2 - 1 characters) and
// returns its id (0 with an empty name outside the list). The name of a
// custom-size row holds two fields ("%s", or "%d" in older data) that take
// the width and length: in 0.1 mm with one decimal followed by the unit
// text ("mm" until a language module replaces it) for unit 0, else in
// inches with two decimals followed by "inch". Nothing of the name is ever
// interpreted beyond those two fields.
int GetPaperDisplayName(const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes, int width, int length,
                        int unit);
// The row's name string from `module`, cut to bytes / 2 - 1 characters;
// returns the paper id.
int LoadPaperDisplayName(HMODULE module, const PrinterInfo* info, int index, LPWSTR out, std::size_t bytes);
// Replace the display names of the paper rows, of the 32 sources (and the
// unit text) and of the 9 paper types by the texts of `module`. Names the
// module lacks are kept. The names are process-wide and written under
// DriverLock.
void LoadPaperNames(HMODULE module);
void LoadSourceNames(HMODULE module);
void LoadPaperTypeNames(HMODULE module);
// Forget the loaded names (process detach, tests).
void ResetDisplayNames();

// ---- Model-level queries -----------------------------------------------------------

// The model's PrinterInfo in the ModelTable, or null for a null name or a
// model not loaded (it never loads one). Clears bit 0 of InfoType and, for a
// model without the Japan capability, installs the paper list of the user's
// country; both writes happen under DriverLock and only when they change
// something. The graphics DLL's build keeps the list its cache holds.
PrinterInfo* GetPrinterInfo(LPCWSTR modelName);
// The custom-size limits in use: the finisher set for an A3Printer model
// whose wFinisherType has bit 15, else the free-size set; the built-in
// free-size set without a record.
CustomSizeLimits GetCustomSizeLimits(const PrinterInfo* info);
// 3,316 / 11,408 / 19,600 / 35,984 for memory class 0..3 (3,316 for any
// other), less 160 (300 dpi), 320 (600 dpi) or 480, plus 180 without the
// ResidentFont capability.
int ComputeAvailableMemory(const PrinterInfo* info, int memoryClass, int dpi);
// The paper to print on both sides: user papers count as 256; an id not in
// the list becomes the default paper; an id whose tray word lacks the duplex
// bit gives the default paper. In the graphics DLL's build an id not in the
// list keeps its value when the default paper's tray word has the duplex bit
// (id 0 still becomes the default paper).
int ResolvePaperId(const PrinterInfo* info, int paperId);
// 1 for the envelope papers, for 256 only with `customEnvelope`, and for
// user papers whose table row carries an envelope number.
int IsEnvelopePaper(const PrinterInfo* info, int paperId, int customEnvelope);
// GetPrinterW data of `level` in a new fixed global block that the caller
// frees with GlobalFree; null when either the size query or the read fails.
LPBYTE GetPrinterLevel(HANDLE printer, DWORD level);

// The user paper table over the papers this model's custom-size limits let
// through (UserPaperTable.h gives the modes); output bounded by outBytes.
LONG QueryUserPaperTable(const PrinterInfo* info, int mode, void* out, std::size_t outBytes, int paperId);

// ---- Resolution --------------------------------------------------------------------

// The model's UDPrintQuality when it is -4..-1, 300, 600 or 1200; otherwise
// -3 for a negative and 600 for any other value; -3 without a record.
int GetDefaultPrintQuality(const PrinterInfo* info);
// 300, 600 or 1200 dpi for a quality index or a dpi value (see the .cpp).
int GetResolutionDpi(const PrinterInfo* info, int quality);
// Mode flags (BuiltInTables.h) of `quality` when it is negative, else of
// `fallbackQuality`; qualities the model does not offer give the flags of
// its default quality.
int GetResolutionModeFlags(const PrinterInfo* info, int quality, int ignored, int fallbackQuality);
// The model's plain resolution: for an index default the first index whose
// mode flags are 0 (else -1); for a dpi default the dpi of the last offered
// quality with flags 0, else 600.
int GetStandardResolution(const PrinterInfo* info);

// ---- Derived DEVMODE fields ----------------------------------------------------------

// BandingFlag, BlackFinishMode and BlackFinishCode from BlackFinishFlags,
// ColorModeCode and UDhalftone; BlackFinishFlags itself is not changed.
void DeriveBlackFinishFields(PrivateDevmode* p);
// Poster tile direction, 1 or 2.
int ChoosePosterDirection(const DriverDevmode* dm, const PrinterInfo* info);
