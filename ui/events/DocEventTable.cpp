// The per-DC records of the document events and the DEVMODE copies per HDC.
#include "DocEventTable.h"

#include <cstring>

#include "DriverModule.h"
#include "platform/DocumentEvent.h"

LONG ApplicationNameFlag = 0;

namespace {

constexpr LONG kGrowthRecords = 256;
constexpr LONG kReclaimAbove = 512;

HGLOBAL g_tableBlock = nullptr;
DocEventState* g_records = nullptr;  // the locked table
LONG g_capacity = 0;
LONG g_inUse = 0;
LONG g_peak = 0;
LONG g_held = 0;
LONG volatile g_callsInProgress = 0;
uint32_t g_nextId = 1;
DocEventState* g_overflow = nullptr;
LONG g_overflowCount = 0;
DcDevmodeEntry* g_dcDevmodes = nullptr;

// The value of an interlocked counter, read as one.
LONG Load(LONG volatile* value) { return InterlockedCompareExchange(value, 0, 0); }

uint32_t NextId() {
  const uint32_t id = g_nextId;
  g_nextId = id == 0xFFFFFFFFu ? 1 : id + 1;
  return id;
}

// Every record of the table and the overflow list, in that order, until
// `visit` answers true; the record it stopped at, or null.
template <class Visit>
DocEventState* FindRecord(Visit visit) {
  for (LONG i = 0; i < g_capacity; ++i)
    if (visit(g_records[i])) return &g_records[i];
  for (DocEventState* r = g_overflow; r; r = r->nextOverflow)
    if (visit(*r)) return r;
  return nullptr;
}

bool IsOverflow(const DocEventState* record) {
  return !(g_records && record >= g_records && record < g_records + g_capacity);
}

// A fresh record in use: a free table record, else one of its own block.
// Nothing has failed for it yet, so its colour step counts as done.
DocEventState* NewRecord(HDC hdc) {
  // Overflow records are always in use, so a free record is a table record.
  DocEventState* record = FindRecord([](const DocEventState& r) { return r.id == 0; });
  if (!record) {
    record = static_cast<DocEventState*>(GlobalAlloc(GPTR, sizeof(DocEventState)));
    if (!record) return nullptr;
    record->nextOverflow = g_overflow;
    g_overflow = record;
    ++g_overflowCount;
  }
  DocEventState* keepNext = record->nextOverflow;
  std::memset(record, 0, sizeof *record);
  record->nextOverflow = keepNext;
  record->id = NextId();
  record->hdc = hdc;
  record->colourStepResult = 1;
  if (++g_inUse > g_peak) g_peak = g_inUse;
  return record;
}

// Takes the record out of use: a table record is zeroed, an overflow record
// freed. A hold it still has ends with it.
void ReleaseRecord(DocEventState* record) {
  if (record->id == 0) return;
  if (record->devmodeHeld) {
    InterlockedDecrement(&g_callsInProgress);
    --g_held;
  }
  --g_inUse;
  if (!IsOverflow(record)) {
    std::memset(record, 0, sizeof *record);
    return;
  }
  for (DocEventState** link = &g_overflow; *link; link = &(*link)->nextOverflow)
    if (*link == record) {
      *link = record->nextOverflow;
      --g_overflowCount;
      GlobalFree(record);
      return;
    }
}

// Records whose DC never came to be (no HDC bound) and that nothing uses:
// live DCs keep theirs until DELETEDC.
void Reclaim() {
  for (LONG i = 0; i < g_capacity; ++i) {
    DocEventState& r = g_records[i];
    if (r.id != 0 && Load(&r.busy) == 0 && !r.hdc && !r.devmodeHeld) ReleaseRecord(&r);
  }
  for (DocEventState* r = g_overflow; r;) {
    DocEventState* next = r->nextOverflow;
    if (Load(&r->busy) == 0 && !r->hdc && !r->devmodeHeld) ReleaseRecord(r);
    r = next;
  }
}

// Creates the table, or grows it by 256 records; records move. Failure
// keeps what there is.
void CreateOrGrowTable() {
  const SIZE_T bytes = static_cast<SIZE_T>(g_capacity + kGrowthRecords) * sizeof(DocEventState);
  if (!g_tableBlock) {
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    auto* records = block ? static_cast<DocEventState*>(GlobalLock(block)) : nullptr;
    if (!records) {
      if (block) GlobalFree(block);
      return;
    }
    g_tableBlock = block;
    g_records = records;
    g_capacity = kGrowthRecords;
    return;
  }
  GlobalUnlock(g_tableBlock);
  HGLOBAL grown = GlobalReAlloc(g_tableBlock, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (grown) {
    g_tableBlock = grown;
    g_capacity += kGrowthRecords;
    g_peak = 0;
  }
  g_records = static_cast<DocEventState*>(GlobalLock(g_tableBlock));
}

void DecrementBusy(DocEventState* record) {
  LONG now = Load(&record->busy);
  while (now > 0) {
    const LONG seen = InterlockedCompareExchange(&record->busy, now - 1, now);
    if (seen == now) return;
    now = seen;
  }
}

}  // namespace

void BeginDocEventCall(HDC hdc, int event, PVOID in, DocEventCall* call) {
  call->record = nullptr;
  call->shared = false;
  call->releaseRecord = false;
  call->event = event;
  InterlockedIncrement(&g_callsInProgress);
  {
    DriverLockGuard lock;
    if (!g_tableBlock) CreateOrGrowTable();
    if (g_inUse > kReclaimAbove) Reclaim();
    // Records move only while no other call and no outstanding DEVMODE
    // pointer can refer to them.
    if (g_tableBlock && Load(&g_callsInProgress) == 1 && g_peak >= g_capacity / 2) CreateOrGrowTable();

    DocEventState* record = nullptr;
    if (event == DOCUMENTEVENT_CREATEDCPRE) {
      if (!hdc) record = NewRecord(nullptr);
    } else if (event == DOCUMENTEVENT_CREATEDCPOST) {
      const void* handedOut = in ? *static_cast<void* const*>(in) : nullptr;
      if (handedOut)
        record = FindRecord([&](const DocEventState& r) { return r.id != 0 && &r.devmode == handedOut; });
      if (record && hdc) {
        record->hdc = hdc;
      } else if (record) {
        call->releaseRecord = true;  // the DC could not be created
      } else if (hdc) {
        record = NewRecord(hdc);
      }
    } else if (hdc) {
      record = FindRecord([&](const DocEventState& r) { return r.id != 0 && r.hdc == hdc; });
      if (!record && event != DOCUMENTEVENT_DELETEDC) record = NewRecord(hdc);
    }
    if (record) {
      InterlockedIncrement(&record->busy);
      call->record = record;
      call->shared = true;
      return;
    }
  }
  // No record: the call works on one of its own that no other call sees.
  std::memset(&call->scratch, 0, sizeof call->scratch);
  call->scratch.colourStepResult = 1;
  call->record = &call->scratch;
}

void EndDocEventCall(DocEventCall* call) {
  if (call->shared) {
    DriverLockGuard lock;
    DocEventState* record = call->record;
    // A record taken at CREATEDCPRE whose DEVMODE never went out serves no DC.
    if (call->releaseRecord || (call->event == DOCUMENTEVENT_CREATEDCPRE && !record->devmodeHeld))
      ReleaseRecord(record);
    else
      DecrementBusy(record);
  }
  call->record = nullptr;
  call->shared = false;
  InterlockedDecrement(&g_callsInProgress);
}

void HoldDevmode(DocEventCall* call) {
  if (!call->shared) return;
  DriverLockGuard lock;
  DocEventState* record = call->record;
  if (record->devmodeHeld) return;
  record->devmodeHeld = 1;
  InterlockedIncrement(&record->busy);
  InterlockedIncrement(&g_callsInProgress);
  ++g_held;
}

void ReleaseDevmodeHold(DocEventCall* call) {
  if (!call->shared) return;
  DriverLockGuard lock;
  DocEventState* record = call->record;
  if (!record->devmodeHeld) return;
  record->devmodeHeld = 0;
  DecrementBusy(record);
  InterlockedDecrement(&g_callsInProgress);
  --g_held;
}

void CountDocumentBusy(DocEventCall* call) {
  if (call->shared) InterlockedIncrement(&call->record->busy);
}

void EndDocumentBusy(DocEventCall* call) {
  if (!call->shared) return;
  DriverLockGuard lock;
  // What stays: this call and a hold.
  InterlockedExchange(&call->record->busy, 1 + (call->record->devmodeHeld ? 1 : 0));
}

// ---- DEVMODE copies per HDC ----------------------------------------------------------------

DcDevmodeEntry* FindDcDevmode(HDC hdc) {
  DriverLockGuard lock;
  for (DcDevmodeEntry* e = g_dcDevmodes; e; e = e->next)
    if (e->hdc == hdc) return e;
  return nullptr;
}

bool AddDcDevmode(HDC hdc, const DriverDevmode& devmode) {
  DriverLockGuard lock;
  DcDevmodeEntry** tail = &g_dcDevmodes;
  for (; *tail; tail = &(*tail)->next)
    if ((*tail)->hdc == hdc) return true;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DcDevmodeEntry));
  auto* entry = block ? static_cast<DcDevmodeEntry*>(GlobalLock(block)) : nullptr;
  if (!entry) {
    if (block) GlobalFree(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  entry->hdc = hdc;
  entry->devmode = devmode;
  entry->block = block;
  *tail = entry;
  return true;
}

void RemoveDcDevmode(HDC hdc) {
  DriverLockGuard lock;
  for (DcDevmodeEntry** link = &g_dcDevmodes; *link; link = &(*link)->next) {
    DcDevmodeEntry* entry = *link;
    if (entry->hdc != hdc) continue;
    *link = entry->next;
    HGLOBAL block = entry->block;
    GlobalUnlock(block);
    GlobalFree(block);
    return;
  }
}

// ---- Tests and detach ---------------------------------------------------------------------

DocEventTableStats GetDocEventTableStats() {
  DriverLockGuard lock;
  return {Load(&g_callsInProgress), g_inUse, g_peak, g_capacity, g_overflowCount, g_held};
}

void SetNextDocEventId(uint32_t id) {
  DriverLockGuard lock;
  g_nextId = id == 0 ? 1 : id;
}

void FreeDocEventTables() {
  DriverLockGuard lock;
  while (g_overflow) {
    DocEventState* next = g_overflow->nextOverflow;
    GlobalFree(g_overflow);
    g_overflow = next;
  }
  g_overflowCount = 0;
  if (g_tableBlock) {
    GlobalUnlock(g_tableBlock);
    GlobalFree(g_tableBlock);
  }
  g_tableBlock = nullptr;
  g_records = nullptr;
  g_capacity = g_inUse = g_peak = g_held = 0;
  InterlockedExchange(&g_callsInProgress, 0);
  g_nextId = 1;
  while (g_dcDevmodes) {
    DcDevmodeEntry* next = g_dcDevmodes->next;
    HGLOBAL block = g_dcDevmodes->block;
    GlobalUnlock(block);
    GlobalFree(block);
    g_dcDevmodes = next;
  }
  ApplicationNameFlag = 0;
}
