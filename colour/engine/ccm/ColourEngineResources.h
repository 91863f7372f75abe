/* Resource ids of the colour engine module, shared by its resource script and
   its callers. The module also carries the RCDATA resource named
   "IDR_CMDT_DLLNAME": the file name of the colour data module. */
#pragma once

/* RCDATA: the built-in sRGB profile (ICC v2 matrix/TRC display profile). */
#define IDR_SRGB_PROFILE 101
