// The escapes the graphics DLL answers: the platform's QUERYESCSUPPORT,
// SETCOPYCOUNT and PASSTHROUGH (WinGdi.h) and the private codes below, by
// which the interface DLL, tools and applications hand the job its strings,
// colour transforms, tone curves, overlay and switches.
//
// This header needs nothing but the platform headers and <cstdint>, so that
// a sender (a tool, a test) can take the codes and payload sizes from here.
//
// Every payload is outside input: each code states the input and output
// sizes it reads or writes, and a call whose buffers are shorter than that
// fails (0) and changes nothing. The data kept is always a copy.
#pragma once

#include <cstdint>

#include "platform/WinDdi.h"
#include "platform/WinGdi.h"

// ---- Private escape codes ----------------------------------------------------------------
inline constexpr ULONG ESC_QUERYALTDRAWSUPPORT = 4800;  // out: u16 or u32 altDrawAllowed
inline constexpr ULONG ESC_SETALTDRAWMODE = 4801;       // in: u16 mode (input of 2 or 4 bytes)
inline constexpr ULONG ESC_GETMODELINFO = 4802;         // out: kModelInfoBytes
inline constexpr ULONG ESC_BEGINDPAROP = 10000;         // no data
inline constexpr ULONG ESC_ENDDPAROP = 10001;           // no data
inline constexpr ULONG ESC_SETOSVERSION = 10200;        // not supported
inline constexpr ULONG ESC_SETSECUREJOBNAME = 11000;
inline constexpr ULONG ESC_SETEXTRAJOBDATA = 11001;
inline constexpr ULONG ESC_SETJOBACCOUNTID = 11020;
inline constexpr ULONG ESC_SETJOBACCOUNTUSERID = 11021;
inline constexpr ULONG ESC_GETJOBID = 11023;  // out: u32
inline constexpr ULONG ESC_SETJOBACCOUNTJOBNAME = 11024;
inline constexpr ULONG ESC_SETJOBACCOUNTUSERID2 = 11025;
inline constexpr ULONG ESC_SETAUXDOCUMENTNAME = 11030;
inline constexpr ULONG ESC_SETAUXUSERNAME = 11031;
inline constexpr ULONG ESC_SETAUXCOMPUTERNAME = 11032;
inline constexpr ULONG ESC_SETAUXRECEPTIONTIME = 11033;
inline constexpr ULONG ESC_SETAUXPORTNAME = 11034;
inline constexpr ULONG ESC_SETDEVICEPATTERNS = 11036;    // no data
inline constexpr ULONG ESC_CLEARDEVICEPATTERNS = 11037;  // no data
inline constexpr ULONG ESC_QUERYDEVICEPATTERNS = 11038;
inline constexpr ULONG ESC_SETCOLORTRANSFORM0 = 11040;
inline constexpr ULONG ESC_SETCOLORTRANSFORM1 = 11041;
inline constexpr ULONG ESC_SETFIRSTPAGETRANSFORM0 = 11042;
inline constexpr ULONG ESC_SETFIRSTPAGETRANSFORM1 = 11043;
inline constexpr ULONG ESC_SETTONECURVES = 11044;           // in: kToneCurvesBytes
inline constexpr ULONG ESC_SETFIRSTPAGETONECURVES = 11045;  // in: kToneCurvesBytes
inline constexpr ULONG ESC_SETFIRSTPAGEMODE = 11046;        // in: u32
inline constexpr ULONG ESC_SETCOLORTRANSFORM2 = 11047;
inline constexpr ULONG ESC_SETFIRSTPAGETRANSFORM2 = 11048;
inline constexpr ULONG ESC_SETOVERLAYBITMAP = 11050;    // in: packed DIB
inline constexpr ULONG ESC_SETOVERLAYPOSITION = 11051;  // in: i32 x, i32 y
inline constexpr ULONG ESC_SETKEYCOMMAND = 11052;       // in: u32
inline constexpr ULONG ESC_SETJOBINFOCOMMAND = 11060;
inline constexpr ULONG ESC_SETALTCOLORTRANSFORM0 = 11070;
inline constexpr ULONG ESC_SETALTCOLORTRANSFORM1 = 11071;
inline constexpr ULONG ESC_SETALTCOLORTRANSFORM2 = 11072;
inline constexpr ULONG ESC_SETALTFIRSTPAGETRANSFORM0 = 11073;
inline constexpr ULONG ESC_SETALTFIRSTPAGETRANSFORM1 = 11074;
inline constexpr ULONG ESC_SETALTFIRSTPAGETRANSFORM2 = 11075;
inline constexpr ULONG ESC_SETMONOTONECURVE = 11080;           // in: kMonoToneCurveBytes
inline constexpr ULONG ESC_SETFIRSTPAGEMONOTONECURVE = 11081;  // in: kMonoToneCurveBytes
inline constexpr ULONG ESC_SETPAPERSIZEUNIT = 11100;           // value in the input length, no data read
inline constexpr ULONG ESC_SETAPPLICATIONNAME = 11200;         // in: zero-terminated UTF-16 text
inline constexpr ULONG ESC_SETSPOOLDATATYPE = 11300;           // value in the input length, no data read

// ---- Payload sizes -------------------------------------------------------------------------
inline constexpr ULONG kToneCurvesBytes = 1024;   // four 256-byte curves C, M, Y, K; more is ignored
inline constexpr ULONG kMonoToneCurveBytes = 256;  // one K curve; more is ignored
inline constexpr ULONG kModelInfoBytes = 72;       // ANSI font name [64], i32 size, i32 size unit
// A colour transform block starts with its u32 total size and is at least
// its fixed header (everything before the stage records); the escape must
// carry at least the size the block claims.
inline constexpr ULONG kTransformBlockHeaderBytes = 4848;

// ---- The graphics DLL's side ---------------------------------------------------------------
struct PDEV;

// 1 when the code is answered now, else 0; the alternate-drawing codes
// 4800..4802 only while the job allows alternate drawing.
ULONG IsEscapeSupported(const PDEV* pdev, ULONG code);

// The DDI hooks. DrvEscape returns the code's answer (1 for most), 0 for an
// unsupported code, a PDEV that fails its signature check, buffers shorter
// than the code needs, or data the code refuses. DrvDrawEscape answers only
// QUERYESCSUPPORT for its own code.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn);

// The colour curves the job's screens are to be built from whenever they
// are built again (a new document, the end of the first page): the job's
// `toneCurves` as ESC_SETTONECURVES stored them, or kNoToneCurves while
// none came (an all-zero block is no curve: it would put down no ink).
const uint8_t* JobToneCurves(const PDEV* pdev);
