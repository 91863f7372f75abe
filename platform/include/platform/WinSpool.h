// The print spooler of the platform stand-in.
//
// Printers and drivers are kept in the sandbox registry where the platform
// keeps them: HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
// (values "Name", "Printer Driver", "Port", "Print Processor", "Datatype",
// "Share Name", "Description", "Location", "Separator File", "Parameters",
// "Attributes", "Priority", "Default Priority", "StartTime", "UntilTime",
// "Default DevMode", and the printer data under the subkey
// "PrinterDriverData") and, for drivers, HKLM\SYSTEM\CurrentControlSet\Control
// \Print\Environments\Windows x64\Drivers\Version-3\<driver> (values "Version",
// "Driver", "Data File", "Configuration File", "Help File", "Dependent Files",
// "Monitor", "Datatype"; file names without folders). Driver files are in the
// driver folder C:\Windows\System32\spool\drivers\x64\3. The per-user DEVMODE
// of a printer is the binary value named after the printer under
// HKCU\Printers\DevModePerUser.
//
// Only the local server (a null or empty server name) and the environment
// "Windows x64" exist; others fail with ERROR_INVALID_NAME and
// ERROR_INVALID_ENVIRONMENT. Printer and driver names may not hold a
// backslash. Printer handles are the spooler's own, not kernel objects.
// NOTE: the access asked for in OpenPrinterW is recorded but not enforced.
#pragma once

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

typedef DWORD ACCESS_MASK;
typedef void* PSECURITY_DESCRIPTOR;

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS 0x000F000C
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ENUM_ICON8 0x00800000

#define ERROR_INVALID_ENVIRONMENT 1805L

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
typedef PRINTER_DEFAULTSW* LPPRINTER_DEFAULTSW;

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
};

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

// Directory-service publishing of a printer (level 7).
#define DSPRINT_PUBLISH 0x00000001
#define DSPRINT_UPDATE 0x00000002
#define DSPRINT_UNPUBLISH 0x00000004
#define DSPRINT_REPUBLISH 0x00000008
#define DSPRINT_PENDING 0x80000000
struct PRINTER_INFO_7W {
  LPWSTR pszObjectGUID;
  DWORD dwAction;
};

struct PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
};
struct PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
};

struct DRIVER_INFO_1W {
  LPWSTR pName;
};

struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // file names, each terminated, ended by an extra terminator
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};

static_assert(sizeof(PRINTER_INFO_2W) == KTRV_BY_WIDTH(136, 84) && sizeof(DRIVER_INFO_3W) == KTRV_BY_WIDTH(80, 40));

// Names compare without regard to case; an unknown printer fails with
// ERROR_INVALID_PRINTER_NAME. The functions below fail with
// ERROR_INVALID_HANDLE for a handle that is not open, and with
// ERROR_INVALID_PRINTER_NAME when the printer was deleted meanwhile.
BOOL OpenPrinterW(LPCWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
BOOL ClosePrinter(HANDLE printer);
// Levels 1, 2, 8 and 9. Strings and the DEVMODE are packed behind the record
// in the caller's buffer (the DEVMODE 8-byte aligned from the buffer's
// start); a null or too small buffer fails with ERROR_INSUFFICIENT_BUFFER and
// reports the size in *needed. Level 2 and 8 give the printer's default
// DEVMODE, level 9 the user's own (null when none). A stored DEVMODE whose
// dmSize + dmDriverExtra disagrees with its stored length counts as none.
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed);
// Level 2 (all fields but the name; a null pDevMode keeps the stored one),
// 8 (the default DEVMODE) and 9 (the user's DEVMODE; null removes it).
// Command 0 only.
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
// Levels 1, 2 and 3, with the same size-probe protocol; paths are full paths
// in the driver folder.
BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed);
BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                                LPDWORD needed);
// Return ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such value), ERROR_MORE_DATA
// (buffer too small, *needed set) or ERROR_INVALID_HANDLE; also
// ERROR_INVALID_PRINTER_NAME for a deleted printer and ERROR_INVALID_PARAMETER
// for a null `needed`.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD bytes, LPDWORD needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD bytes);
DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName);
// Installation: level 2 and 3 driver records (only the file names are kept;
// the files belong in the driver folder; an installed driver is replaced)
// and level 2 printers (ERROR_UNKNOWN_PRINTER_DRIVER for a driver not
// installed, ERROR_PRINTER_ALREADY_EXISTS; a null pDatatype means "RAW").
BOOL AddPrinterDriverW(LPCWSTR server, DWORD level, LPBYTE info);
HANDLE AddPrinterW(LPCWSTR server, DWORD level, LPBYTE info);
BOOL DeletePrinter(HANDLE printer);

// ---- Print jobs ----------------------------------------------------------------------

#define ERROR_INVALID_PRINTER_STATE 1906L
#define ERROR_SPL_NO_STARTDOC 3004L

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

// Level 1 only. Returns the job id, or 0 with the last error set. A job's
// bytes go to pOutputFile when it is given, else to the printer's port when
// the port is a file path ("C:\Jobs\out.prn"), else (ports such as "FILE:"
// or "LPT1:") to the spool folder C:\Windows\System32\spool\PRINTERS as
// <job id in five digits>.SPL. A handle holds one job at a time
// (ERROR_INVALID_PRINTER_STATE for a second one).
DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
// Need a started job (ERROR_SPL_NO_STARTDOC otherwise).
BOOL StartPagePrinter(HANDLE printer);
BOOL EndPagePrinter(HANDLE printer);
// Appends the bytes to the job's file; *written receives the count written,
// which a short write makes smaller than `bytes` while the call still
// returns TRUE, as the platform may.
BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD bytes, LPDWORD written);
// Ends the job; its file keeps what was written.
BOOL EndDocPrinter(HANDLE printer);
// Ends the job and drops it with its file, wherever the bytes went (the
// spool folder, an output file or a file port): an aborted job leaves
// nothing that looks like output. Also ends a job that SetJobW cancelled.
BOOL AbortPrinter(HANDLE printer);

// ---- Printer and driver events ---------------------------------------------------------
//
// The spooler calls the driver's configuration module (the driver's
// "Configuration File", loaded for the call and released after it):
// DrvPrinterEvent(PRINTER_EVENT_INITIALIZE) once AddPrinterW has stored a
// printer; DrvPrinterEvent(PRINTER_EVENT_ATTRIBUTES_CHANGED) with a
// PRINTER_EVENT_ATTRIBUTES_INFO after a SetPrinterW of level 2 that changes
// the attributes; DrvPrinterEvent(PRINTER_EVENT_DELETE) before DeletePrinter
// removes one; DrvDriverEvent(DRIVER_EVENT_INITIALIZE) after a new driver is
// added and DrvDriverEvent(DRIVER_EVENT_DELETE) with its DRIVER_INFO_3W
// before DeletePrinterDriverW removes it; DrvUpgradePrinter(1) for each
// printer of a driver that AddPrinterDriverW replaces. A module or entry
// point that is missing is skipped; what the driver answers does not change
// the outcome of the spooler's call.

#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004

#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001
#define DRIVER_EVENT_INITIALIZE 0x00000001
#define DRIVER_EVENT_DELETE 0x00000002

#define ERROR_UNKNOWN_PRINTPROCESSOR 1798L
#define ERROR_PRINTER_DRIVER_IN_USE 3001L

struct PRINTER_EVENT_ATTRIBUTES_INFO {
  DWORD cbSize;
  DWORD dwOldAttributes;
  DWORD dwNewAttributes;
};

struct DRIVER_UPGRADE_INFO_1W {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};

struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};

typedef BOOL (*PFN_DrvPrinterEvent)(LPWSTR printerName, int driverEvent, DWORD flags, LPARAM lParam);
typedef BOOL (*PFN_DrvDriverEvent)(DWORD driverEvent, DWORD level, LPBYTE driverInfo, LPARAM lParam);
typedef BOOL (*PFN_DrvUpgradePrinter)(DWORD level, LPBYTE driverUpgradeInfo);
typedef BOOL (*PFN_DevQueryPrintEx)(DEVQUERYPRINT_INFO* info);

// Levels 1 and 2 of every printer (PRINTER_ENUM_LOCAL, PRINTER_ENUM_CONNECTIONS;
// there are no connections), with the size-probe protocol; *returned is the
// number of records.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed,
                   LPDWORD returned);
// ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_PRINTER_DRIVER_IN_USE while a printer uses it.
BOOL DeletePrinterDriverW(LPWSTR server, LPWSTR environment, LPWSTR driverName);

// ---- Print processors ------------------------------------------------------------------
//
// Kept under ...\Environments\Windows x64\Print Processors\<name> (value
// "Driver", the file name); "winprint" (winprint.dll) is always there. The
// files live in the print-processor folder
// C:\Windows\System32\spool\prtprocs\x64; AddPrintProcessorW wants the file
// there (ERROR_FILE_NOT_FOUND) and only records it: nothing is loaded.

struct PRINTPROCESSOR_INFO_1W {
  LPWSTR pName;
};

BOOL EnumPrintProcessorsW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                          LPDWORD needed, LPDWORD returned);
BOOL GetPrintProcessorDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bytes,
                                 LPDWORD needed);
BOOL AddPrintProcessorW(LPWSTR server, LPWSTR environment, LPWSTR pathName, LPWSTR printProcessorName);

// ---- Ports ------------------------------------------------------------------------------
//
// The ports of the monitors kept under HKLM\SYSTEM\CurrentControlSet\Control
// \Print\Monitors\<monitor>\Ports\<port>, then every printer's port that no
// monitor declares, with the monitor "Local Port"
// (platform::AddMonitorPort declares one).

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002

struct PORT_INFO_1W {
  LPWSTR pName;
};

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

// Levels 1 and 2 of the local server, with the size-probe protocol.
BOOL EnumPortsW(LPWSTR server, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed, LPDWORD returned);

// ---- The spooler's identity (behind spoolss.dll's RevertToPrinterSelf and
// ImpersonatePrinterClient) -------------------------------------------------------------

namespace platform {

// The calling thread acts as the spooler from now on; returns a token that
// stands for the client's identity.
HANDLE SwitchToSpoolerIdentity();
// Back to the client's identity: FALSE with ERROR_INVALID_HANDLE for a token
// that SwitchToSpoolerIdentity did not give this thread.
BOOL ReturnToClientIdentity(HANDLE token);
// Whether the calling thread acts as the spooler.
bool ActingAsSpooler();

}  // namespace platform

// ---- Printer change notifications ------------------------------------------------------
//
// A notification handle is signalled when a change in its filter happens to
// its printer (SetPrinterW: PRINTER_CHANGE_SET_PRINTER; DeletePrinter:
// PRINTER_CHANGE_DELETE_PRINTER); wait on it with WaitForSingleObject.
// FindNextPrinterChangeNotification hands out the changes seen since the
// last call and resets the handle. Change information records are not kept.

#define PRINTER_CHANGE_ADD_PRINTER 0x00000001
#define PRINTER_CHANGE_SET_PRINTER 0x00000002
#define PRINTER_CHANGE_DELETE_PRINTER 0x00000004
#define PRINTER_CHANGE_FAILED_CONNECTION_PRINTER 0x00000008
#define PRINTER_CHANGE_PRINTER 0x000000FF

// INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE (printer not open) or
// ERROR_INVALID_PARAMETER (an empty filter).
HANDLE FindFirstPrinterChangeNotification(HANDLE printer, DWORD filter, DWORD options, LPVOID notifyOptions);
BOOL FindNextPrinterChangeNotification(HANDLE change, PDWORD changes, LPVOID notifyOptions, LPVOID* notifyInfo);
BOOL FindClosePrinterChangeNotification(HANDLE change);

// ---- Jobs in the queue ---------------------------------------------------------------

#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_DELETED 0x00000100
#define JOB_POSITION_UNSPECIFIED 0

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

struct JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
};

// The queue holds the jobs being spooled: a job from StartDocPrinterW until
// it ends. GetJobW: levels 1 and 2 of a job of the handle's printer, with the
// size-probe protocol (ERROR_INVALID_PARAMETER for a job id the queue does
// not hold). The document name, data type ("RAW" when the job named none)
// and user are the job's; pParameters as SetJobW level 2 left it (empty
// first) and pDevMode null.
BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed);
// Level 0 commands: PAUSE and RESUME set and clear JOB_STATUS_PAUSED; CANCEL
// and DELETE end the job as AbortPrinter does and leave its handle unable to
// write (ERROR_PRINT_CANCELLED) until AbortPrinter or EndDocPrinter; RESTART
// is accepted and changes nothing. Level 2 (command 0) sets the job's
// parameters (null: none) and, when given, its document name; its Position
// must be JOB_POSITION_UNSPECIFIED or 1 (the position every job reports),
// other members are ignored. Other levels fail with
// ERROR_INVALID_LEVEL.
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);
