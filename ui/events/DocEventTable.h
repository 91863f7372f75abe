// The per-DC state of the document events: one DocEventState per printer DC
// in a process-wide table, the DEVMODE copy kept per HDC, and the counters
// that say when the table may move.
//
// The table is one movable global block. It grows (and so moves) only while
// the call that grows it is the only call in progress and no DEVMODE pointer
// handed to GDI at CREATEDCPRE or RESETDCPRE is still outstanding: each such
// pointer is a hold, counted once when handed out and released once by its
// POST event. A DC that finds no free table record gets a record of its own
// block (an overflow record, which never moves), so no two DCs share a
// record; an event for a DC that has no record at all (its record could not
// be allocated, or its CREATEDCPOST never named it) adopts one.
//
// Everything here is guarded by DriverLock except the calls-in-progress
// counter and the busy counts, which change with interlocked operations.
#pragma once

#include <cstdint>

#include "DriverDevmode.h"
#include "platform/Win32.h"

// DocEventState::documentFlags.
inline constexpr uint32_t kDocStartDocPostDone = 0x1;
inline constexpr uint32_t kDocPromptAtStartDoc = 0x2;
inline constexpr uint32_t kDocPromptAtResetDc = 0x4;

struct DocEventState {
  uint32_t id;     // 0: free; ids count up from 1 and skip 0 when they wrap
  LONG busy;       // interlocked: calls on the record, its hold, its open document
  HDC hdc;         // bound at CREATEDCPOST
  DriverDevmode devmode;  // handed to GDI at CREATEDCPRE and RESETDCPRE
  uint32_t setupCount;    // job set-ups run for the current document
  uint32_t keepJobName;   // the print-time prompt was shown: RESETDCPRE keeps the job name
  uint32_t promptShown;   // the shown-before argument of the print-time prompt
  uint32_t documentFlags;  // kDoc*
  uint32_t promptDue;      // show the prompt at the next RESETDCPOST
  uint32_t printProcessorFlag;
  uint32_t colourStepResult;  // 0: the next STARTPAGE cancels the job
  uint32_t devmodeHeld;       // the DEVMODE is handed out and awaits its POST event
  uint32_t dcDevmodeStale;    // the last CREATEDCPOST/RESETDCPOST could not keep the DC's DEVMODE
  DocEventState* nextOverflow;  // overflow records only
};

// One call of DrvDocumentEvent: the record it works on. A call without a
// record works on a record of its own (`scratch`) that nothing else sees.
struct DocEventCall {
  DocEventState* record = nullptr;  // a table or overflow record, or &scratch
  bool shared = false;              // record is a table or overflow record
  bool releaseRecord = false;       // free the record when the call ends (its DC is gone)
  int event = 0;
  DocEventState scratch;
};

// Begins a call (counts it in progress) and finds its record, as
// FindDocEventState does: CREATEDCPRE takes a new record; CREATEDCPOST finds
// the record whose DEVMODE *pvIn points to (binding it to a non-null hdc);
// every other event the record of the hdc. Adoption and the table's growth
// and reclaim happen here.
void BeginDocEventCall(HDC hdc, int event, PVOID in, DocEventCall* call);
// Ends the call: undoes its busy count, frees the record when asked, and
// counts the call out of progress.
void EndDocEventCall(DocEventCall* call);

// The DEVMODE pointer of the record goes to GDI: take the hold (once).
void HoldDevmode(DocEventCall* call);
// The POST event of that hand-out: release the hold when one was taken.
void ReleaseDevmodeHold(DocEventCall* call);
// Busy count of the record's open document: STARTDOCPRE and STARTPAGE add
// one, ENDDOC and ABORTDOC end it.
void CountDocumentBusy(DocEventCall* call);
void EndDocumentBusy(DocEventCall* call);

// The DEVMODE copies kept per HDC from CREATEDCPOST to DELETEDC. Each entry
// is a block of its own that never moves; entries are only added and
// removed under DriverLock, and their DEVMODE is read and written under it.
struct DcDevmodeEntry {
  HDC hdc;
  DriverDevmode devmode;
  DcDevmodeEntry* next;
  HGLOBAL block;
};
DcDevmodeEntry* FindDcDevmode(HDC hdc);
// Appends an entry with a copy of `devmode` when the HDC has none; false
// (last error ERROR_NOT_ENOUGH_MEMORY) when the entry cannot be allocated.
bool AddDcDevmode(HDC hdc, const DriverDevmode& devmode);
void RemoveDcDevmode(HDC hdc);

// Process-wide: the application name in a record's DEVMODE came from the
// job-start step and is carried into the DEVMODE of a reset.
extern LONG ApplicationNameFlag;

// ---- For tests and benchmarks -----------------------------------------------------
struct DocEventTableStats {
  LONG callsInProgress;
  LONG inUse;  // table and overflow records
  LONG peak;
  LONG capacity;
  LONG overflow;
  LONG held;
};
DocEventTableStats GetDocEventTableStats();
// The next id handed out (wraps past 0xFFFFFFFF to 1).
void SetNextDocEventId(uint32_t id);
// Frees the table, the overflow records and the DEVMODE copies (detach).
void FreeDocEventTables();
