// Contract owner: KTRV_UM (the graphics DLL answers these); sent by KTRV_UI's document events, tools and tests.
// The private escapes by which the interface DLL, tools and applications
// hand the graphics DLL the job's strings, colour transforms, tone curves,
// overlay and switches: the codes and the payload sizes each one reads or
// writes. The platform's QUERYESCSUPPORT, SETCOPYCOUNT and PASSTHROUGH come
// from WinGdi.h.
//
// Every payload is outside input to the receiver: a call whose buffers are
// shorter than its code needs fails (0) and changes nothing, and the data
// kept is always a copy.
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
