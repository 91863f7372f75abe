// The capability queries of a printer driver (DeviceCapabilities and the
// printer interface DLL's DrvDeviceCapabilities), written from their public
// documentation: the query indices, the values some answers carry and the
// layouts of the answers that fill the caller's buffer.
//
// A query with a null output answers the number of entries it would write;
// the same query with a buffer fills it and answers the number written.
// NOTE: the contract gives no output size. A caller sizes its buffer from
// the answer of a query without one.
#pragma once

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

// Indices. The output layout of the queries that fill a buffer is given
// beside them; the others answer in their result alone.
#define DC_FIELDS 1
#define DC_PAPERS 2            // WORD paper ids
#define DC_PAPERSIZE 3         // POINT sizes in 0.1 mm
#define DC_MINEXTENT 4         // width in the low word, length in the high word
#define DC_MAXEXTENT 5
#define DC_BINS 6              // WORD source ids
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12         // names of kDcBinNameChars characters
#define DC_ENUMRESOLUTIONS 13  // LONG x and y dpi per resolution
#define DC_FILEDEPENDENCIES 14 // names of kDcFileNameChars characters
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16       // names of kDcPaperNameChars characters
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29       // names of kDcPaperNameChars characters
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DC_MEDIATYPENAMES 34
#define DC_MEDIATYPES 35

// DC_TRUETYPE bits.
#define DCTT_BITMAP 0x0000001L
#define DCTT_DOWNLOAD 0x0000002L
#define DCTT_SUBDEV 0x0000004L
#define DCTT_DOWNLOAD_OUTLINE 0x0000008L

// DC_PRINTRATEUNIT values.
#define PRINTRATEUNIT_PPM 1
#define PRINTRATEUNIT_CPS 2
#define PRINTRATEUNIT_LPM 3
#define PRINTRATEUNIT_IPM 4

// The answer for an index the driver does not answer.
#define GDI_ERROR 0xFFFFFFFFL

// Characters of one name slot, terminator included (a name that fills its
// slot has none).
inline constexpr int kDcBinNameChars = 24;
inline constexpr int kDcPaperNameChars = 64;
inline constexpr int kDcFileNameChars = 64;

// The printer interface DLL's entry point.
typedef DWORD (*PFN_DrvDeviceCapabilities)(HANDLE printer, LPWSTR deviceName, WORD capability, PVOID output,
                                           PDEVMODEW devmode);
