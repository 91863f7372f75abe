#!/usr/bin/env python3
"""Independent description of the driver's DEVMODE byte layout.

This file is deliberately written apart from the C++ header: it lists every
field of the 1,864-byte record (the 220-byte public DEVMODEW, then the 1,644-byte
private part) by offset and width, and exchanges a golden record with the C++
test so that a field the header puts in the wrong place, with the wrong width or
with the wrong signedness shows up by name.

Commands:
  write-golden PATH   write a 1,864-byte record, every field holding its value
  check PATH          decode a record written by the C++ test and verify it
  crosscheck          compare the settings model's field table with the
                      interface side's field list

Values are derived from the field NAME, not its offset: with offset-derived
values a field that the header moved onto a neighbour of the same type would
still read back the value it expects.
"""

import struct
import sys

PUBLIC_SIZE = 220
PRIVATE_SIZE = 1644
RECORD_SIZE = PUBLIC_SIZE + PRIVATE_SIZE
MIN_DRIVER_EXTRA = 664          # reaches exactly to the end of ModelName
MODEL_NAME = "Sample Colour Printer"

# Fixed values of the identity fields; every other named field takes Value().
FIXED = {
    "dmSpecVersion": 0x401,
    "dmDriverVersion": 0x500,
    "dmSize": PUBLIC_SIZE,
    "dmDriverExtra": PRIVATE_SIZE,
}

SCALAR = {"i8": "<b", "u8": "<B", "i16": "<h", "u16": "<H", "i32": "<i", "u32": "<I"}

# Field kinds: a scalar name above, ("wchar", n) UTF-16 text of n units,
# ("bytes", n) opaque bytes, ("res", n) reserved bytes, ("group", [...]) a
# nested record whose members are listed with offsets relative to it.

# The public part, from the DEVMODEW documentation (printer view of its unions).
PUBLIC = [
    (0, ("wchar", 32), "dmDeviceName"),
    (64, "u16", "dmSpecVersion"),
    (66, "u16", "dmDriverVersion"),
    (68, "u16", "dmSize"),
    (70, "u16", "dmDriverExtra"),
    (72, "u32", "dmFields"),
    (76, "i16", "dmOrientation"),
    (78, "i16", "dmPaperSize"),
    (80, "i16", "dmPaperLength"),
    (82, "i16", "dmPaperWidth"),
    (84, "i16", "dmScale"),
    (86, "i16", "dmCopies"),
    (88, "i16", "dmDefaultSource"),
    (90, "i16", "dmPrintQuality"),
    (92, "i16", "dmColor"),
    (94, "i16", "dmDuplex"),
    (96, "i16", "dmYResolution"),
    (98, "i16", "dmTTOption"),
    (100, "i16", "dmCollate"),
    (102, ("wchar", 32), "dmFormName"),
    (166, "u16", "dmLogPixels"),
    (168, "u32", "dmBitsPerPel"),
    (172, "u32", "dmPelsWidth"),
    (176, "u32", "dmPelsHeight"),
    (180, "u32", "dmNup"),
    (184, "u32", "dmDisplayFrequency"),
    (188, "u32", "dmICMMethod"),
    (192, "u32", "dmICMIntent"),
    (196, "u32", "dmMediaType"),
    (200, "u32", "dmDitherType"),
    (204, "u32", "dmReserved1"),
    (208, "u32", "dmReserved2"),
    (212, "u32", "dmPanningWidth"),
    (216, "u32", "dmPanningHeight"),
]
PUBLIC_VERSION_ENDS = {188: "dmDisplayFrequency", 212: "dmReserved2", 220: "dmPanningHeight"}

# The settings model's field table of the private part (offsets from its start).
PRIVATE = [
    # Layout group
    (0x000, "i32", "UDdwFinishingMode"),
    (0x004, "i32", "PagesPerSheet"),
    (0x008, "i32", "NupColumns"),
    (0x00C, "i32", "NupRows"),
    (0x010, "u32", "NupOrder"),
    (0x014, "i32", "UDdwPageBorder"),
    (0x018, "i32", "UDmultipage"),
    (0x01C, ("res", 4), None),
    (0x020, "i32", "UDdwSignature"),
    (0x024, "u32", "BookletFlags"),
    (0x028, ("res", 8), None),
    (0x030, "i32", "OutputPaperId"),
    (0x034, "u32", "FitToPageFlags"),
    (0x038, "i16", "OutputPaperWidth"),
    (0x03A, "i16", "OutputPaperLength"),
    (0x03C, ("res", 4), None),
    (0x040, "i32", "UDPreview"),
    (0x044, "i32", "PosterTiles"),
    (0x048, "i32", "UDCstmX"),
    (0x04C, "i32", "UDCstmY"),
    (0x050, "u32", "PosterFlags"),
    (0x054, "u32", "UDdwRegistColor"),
    (0x058, "i32", "UDOverlapWidth"),
    (0x05C, "i32", "UDEnlarge"),
    (0x060, ("res", 4), None),
    (0x064, ("res", 80), None),
    # Image and paper group
    (0x0B4, "i32", "LayoutExtraFlag"),
    (0x0B8, "u16", "DevicePatternFlags"),
    (0x0BA, ("res", 14), None),
    (0x0C8, "u8", "UDDizaling"),
    (0x0C9, "i8", "DitherLevel"),
    (0x0CA, "i16", "UDDarkness"),
    (0x0CC, "u16", "PageTurnFlags"),
    (0x0CE, "i16", "PageStartValue"),
    (0x0D0, ("res", 2), None),
    (0x0D2, "u16", "ColorOptionFlags"),
    (0x0D4, "i16", "UDContrast"),
    (0x0D6, "i16", "ImageOption"),
    (0x0D8, "i16", "CustomPaperWidth"),
    (0x0DA, "i16", "CustomPaperLength"),
    (0x0DC, "i16", "UDExpand"),
    (0x0DE, "i16", "NupOrderCode"),
    (0x0E0, "i16", "PageBorderCopy"),
    (0x0E2, "i16", "HbrMode"),
    (0x0E4, ("res", 2), None),          # always 1 in a built record
    (0x0E6, "i16", "UDfUserDefPaper"),
    (0x0E8, "i16", "LowResOption"),
    (0x0EA, "i16", "JobOptionValue"),
    (0x0EC, "i16", "UDPrDensity"),
    (0x0EE, "u8", "MediaTypeId"),
    (0x0EF, ("res", 1), None),
    (0x0F0, "i16", "PaperOption"),
    (0x0F2, "u16", "FeedOption"),
    (0x0F4, "i16", "UDfPaperKind"),
    (0x0F6, "i16", "UDfHbrMode"),
    (0x0F8, ("res", 2), None),
    (0x0FA, "i16", "UDTonerSave"),
    # Watermark group
    (0x0FC, "u16", "WatermarkFlags"),
    (0x0FE, ("wchar", 20), "WatermarkName"),
    (0x126, ("wchar", 64), "WatermarkText"),
    (0x1A6, ("wchar", 32), "WatermarkFaceName"),
    (0x1E6, ("res", 2), None),
    (0x1E8, ("res", 62), None),
    (0x226, "i16", "WatermarkSize"),
    (0x228, "i16", "WatermarkAngle"),
    (0x22A, ("res", 2), None),
    (0x22C, "u32", "WatermarkColor"),
    (0x230, "i16", "WatermarkXOffset"),
    (0x232, "i16", "WatermarkYOffset"),
    (0x234, "i16", "WatermarkItalic"),
    (0x236, ("res", 2), None),
    (0x238, "i32", "WatermarkWeight"),
    (0x23C, "i16", "WatermarkStyle"),
    (0x23E, "i16", "WatermarkPlacement"),
    (0x240, "i16", "WatermarkAnchor"),
    (0x242, ("res", 2), None),
    (0x244, ("res", 2), None),
    (0x246, ("res", 2), None),
    # Option and identity group
    (0x248, "i16", "AutoTraySwitch"),
    (0x24A, "i16", "UDbDotpen"),
    (0x24C, "i16", "LandscapeDirection"),
    (0x24E, "i16", "JobOptionFlag"),
    (0x250, "i16", "ScaleFieldOff"),
    (0x252, "i16", "UDPrintMode"),
    (0x254, "i16", "FontSubstitutionOn"),
    (0x256, "i16", "PrintModeCode"),
    (0x258, ("wchar", 32), "ModelName"),
    (0x298, "i32", "AvailableMemory"),
    (0x29C, "i16", "BindingOption"),
    (0x29E, "u16", "BindingArea"),
    (0x2A0, "i16", "UDBandArea_Nup"),
    (0x2A2, "i16", "UDBandArea_BookLet"),
    (0x2A4, "i16", "BindingWidth"),
    (0x2A6, "i16", "UDBandWidth_Nup"),
    (0x2A8, "i16", "UDBandWidth_BookLet"),
    (0x2AA, "i16", "ColorFlag"),
    (0x2AC, "i16", "BlackFinishMode"),
    (0x2AE, "i16", "ColorOption"),
    (0x2B0, "i16", "StandardColorMode"),
    (0x2B2, "i16", "UDhalftone"),
    (0x2B4, "i16", "ColorAdjustMode"),
    (0x2B6, "i16", "UDcoloradjust"),
    (0x2B8, "i16", "UDcoloradjustOpt"),
    (0x2BA, "i16", "ColorSettingSource"),
    (0x2BC, "i16", "ColorSettingId"),
    (0x2BE, "i16", "UDColorDarkness"),
    (0x2C0, "i16", "UDColorContrast"),
    (0x2C2, "i16", "UDbIgnoreAPScale"),
    (0x2C4, ("res", 2), None),
    (0x2C6, "i16", "UDwJobType"),
    (0x2C8, "i16", "UDOutputBin"),
    (0x2CA, "u16", "DeviceOption"),
    (0x2CC, "i16", "UDUiQuality"),
    (0x2CE, "u16", "SourceOption"),
    (0x2D0, "i16", "ColorModeCode"),
    (0x2D2, ("res", 2), None),
    # Job group
    (0x2D4, "i32", "JobPin"),
    (0x2D8, ("wchar", 20), "JobName"),
    (0x300, ("wchar", 20), "PromptJobName"),
    (0x328, "u32", "SecureJobFlags"),
    (0x32C, "i16", "BandingFlag"),
    (0x32E, "i16", "BlackFinishCode"),
    (0x330, ("res", 16), None),
    (0x340, "i16", "SavedSettingMark"),
    (0x342, "i16", "ColorPageFlag"),
    (0x344, "i16", "CollateFlag"),
    (0x346, "i16", "UDColorProcessMode"),
    (0x348, "i16", "UDImageThinOut"),
    (0x34A, "i16", "PortraitTurned"),
    (0x34C, "u16", "DetailFlags"),
    (0x34E, "u16", "BlackFinishFlags"),
    (0x350, "i16", "AdvancedNumber"),
    (0x352, "i16", "UDfOverPrint"),
    (0x354, "u32", "FinishingFlags"),
    # Stamp, cover, environment and command group
    (0x358, ("group", [
        (0, "u16", "InitDataFile2Ver"),
        (2, "u16", "InitDataFile3Ver"),
        (4, "u16", "DefaultFileVer"),
        (6, "u16", "CustomFileVer"),
        (8, ("res", 4), "Reserved"),
    ]), "DataFileVersions"),
    (0x364, "i16", "UDCoverPrint"),
    (0x366, "i16", "CoverSourceId"),
    (0x368, "i16", "UDCoverPrintThick"),
    (0x36A, "i16", "CoverOption"),
    (0x36C, "i16", "CoverOptionExtra"),
    (0x36E, "i16", "UDMPFisManual"),
    (0x370, "i16", "EnvDocContents"),
    (0x372, "i16", "EnvWarningDisplay"),
    (0x374, "i16", "UDFreeHdd_General32"),
    (0x376, "i16", "UDFreeMem_General32"),
    (0x378, "i16", "UDFreeGdi_General32"),
    (0x37A, "i16", "UDFreeHdd_DTP32"),
    (0x37C, "i16", "UDFreeMem_DTP32"),
    (0x37E, "i16", "UDFreeGdi_DTP32"),
    (0x380, "i16", "SavedSettingIndex"),
    (0x382, ("wchar", 33), "SavedSettingName"),
    (0x3C4, "i16", "UDDriverSetting_Pinfof"),
    (0x3C6, "i16", "UDEnableEnv"),
    (0x3C8, ("bytes", 256), "PrimaryColorCommands"),
    (0x4C8, "i16", "PrimaryColorCommandsLength"),
    (0x4CA, ("bytes", 256), "SecondaryColorCommands"),
    (0x5CA, "i16", "SecondaryColorCommandsLength"),
    (0x5CC, "u16", "FeedFlags"),
    (0x5CE, ("res", 8), None),
    (0x5D6, "i16", "UDColorDensity"),
    (0x5D8, "i16", "UDVuzedIvori"),
    (0x5DA, "i16", "UDBlankPaper_Skip"),
    (0x5DC, "i16", "WatermarkEntryOption"),
    (0x5DE, "i16", "UDDispType"),
    (0x5E0, "i16", "UDIgnoreDCS"),
    (0x5E2, "i16", "UDMonoStupDlg"),
    (0x5E4, "i16", "JobColorModeCode"),
    (0x5E6, ("res", 2), None),
    (0x5E8, "i32", "UDTrueBk_TonerSave"),
    (0x5EC, ("wchar", 64), "ApplicationName"),
]

# Reserved areas of the table that the driver gives a meaning (golden/check
# only; the crosscheck keeps the table as it is).
ADOPTED = {
    0x0E4: [(0, "i16", "ReservedOne")],
    0x330: [(4 * i, "u32", "OverlayIds[%d]" % i) for i in range(4)],
}
FIXED["ReservedOne"] = 1

# The interface side's field list: (private offset, width in bytes or None
# where the list gives no width, what it calls the field).
INTERFACE_PUBLIC = [(72, 4, "dmFields")] + [
    (76 + 2 * i, 2, n) for i, n in enumerate(
        ["dmOrientation", "dmPaperSize", "dmPaperLength", "dmPaperWidth", "dmScale",
         "dmCopies", "dmDefaultSource", "dmPrintQuality", "dmColor", "dmDuplex",
         "dmYResolution", "dmTTOption", "dmCollate"])]

INTERFACE_PRIVATE = [
    (0, 4, "layout type"), (4, 4, "pages per sheet"), (8, 4, "N-up columns"),
    (12, 4, "N-up rows"), (16, 4, "N-up order word"), (20, 4, "border style"),
    (24, 4, "multipage code"), (32, 4, "signature"), (36, 4, "booklet flags"),
    (48, 4, "output paper id"), (52, 4, "fit to page"), (56, 2, "output width"),
    (58, 2, "output length"), (64, 4, "preview"), (68, 4, "poster enlarge code"),
    (72, 4, "poster custom x"), (76, 4, "poster custom y"), (80, 4, "poster flags"),
    (84, 4, "registration colour"), (88, 4, "overlap width"), (92, 4, "enlarge key"),
    (200, 2, "dither choice"), (202, 2, "darkness"), (204, 2, "word 204"),
    (210, 2, "colour bits"), (212, 2, "contrast"), (216, 2, "custom paper width"),
    (218, 2, "custom paper length"), (220, 2, "expand"),
    (230, 2, "user-defined-paper class flag"), (236, 2, "print density"),
    (238, 2, "media-type id"), (244, 2, "paper kind"), (246, 2, "halftone bar mode"),
    (250, 2, "toner save"), (252, 2, "watermark flags"), (254, None, "watermark name"),
    (294, None, "watermark text"), (422, None, "watermark font"),
    (584, 2, "auto tray switch"), (586, 2, "alternate-drawing word"),
    (588, 2, "landscape direction"), (594, 2, "print mode"),
    (596, 2, "font substitution on"), (600, 64, "model name"),
    (664, 4, "available memory"),
] + [(o, 2, "binding field %d" % o) for o in range(668, 681, 2)] + [
    (682, 2, "colour flag"), (684, 2, "derived black-finish word 684"),
    (686, 2, "derived word 686"), (688, 2, "derived word 688"), (690, 2, "halftone"),
    (692, 2, "colour-matching mode flag"), (694, 2, "colour-matching way"),
    (696, 2, "colour adjust option"), (702, 2, "colour darkness"),
    (704, 2, "colour contrast"), (706, 2, "ignore application scale"),
    (710, 2, "job type"), (712, 2, "output bin"), (714, 2, "DeviceOption"),
    (716, 2, "quality choice"), (718, 2, "SourceOption"), (720, 2, "colour mode"),
    (724, 4, "secure-print PIN"), (728, 40, "job name"), (768, 40, "saved job name"),
    (808, 4, "job-type option flags"), (812, 2, "derived black-finish word 812"),
    (814, 2, "derived black-finish word 814"),
    (816, 4, "overlay id 1"), (820, 4, "overlay id 2"), (824, 4, "overlay id 3"),
    (828, 4, "overlay id 4"), (832, 2, "overlay switch"), (836, 2, "collate"),
    (838, 2, "colour process mode"), (840, 2, "image thin-out"),
    (842, 2, "portrait direction"), (844, 2, "detail flags"),
    (846, 2, "black-finish flags"), (850, 2, "overprint"), (852, 4, "finishing flags"),
    (856, 12, "data file version stamp"), (868, 2, "cover print"),
    (870, 2, "cover source"), (872, 2, "cover media type"), (874, 2, "feed word 874"),
    (876, 2, "feed word 876"), (878, 2, "manual feed"), (880, 2, "EnvDocContents"),
    (882, 2, "EnvWarningDisplay"),
] + [(o, 2, "PC-environment threshold %d" % o) for o in range(884, 895, 2)] + [
    (896, 2, "saved-setting index"), (898, 64, "saved-setting name"),
    (962, 2, "saved-setting count"), (964, 2, "restore printer information"),
    (966, 2, "PC-environment enable"), (968, None, "first colour-matching command record"),
    (1224, 2, "its length"), (1226, None, "second colour-matching command record"),
    (1482, 2, "its length"), (1484, 2, "feed flags"), (1494, 2, "colour density"),
    (1496, 2, "VuzedIvori"), (1498, 2, "blank-page skip"), (1500, 2, "watermark word"),
    (1502, 2, "custom-size unit"), (1504, 2, "calibration-off word"),
    (1506, 2, "paper-restore colour gate"), (1512, 2, "true-black toner save"),
    (1516, 128, "application name"),
]

# Disagreements between the two listings that are understood; anything else
# fails the crosscheck, and so does an entry here that no longer occurs.
KNOWN = {
    (200, "width"): "the dither choice byte and the dither level byte behind it are read as one word",
    (238, "width"): "the media-type id is read together with the always-zero byte behind it",
    (816, "reserved"): "reserved in the table; holds the job's four overlay ids (OverlayIds)",
    (820, "inside"): "second overlay id, inside the same reserved area",
    (824, "inside"): "third overlay id, inside the same reserved area",
    (828, "inside"): "fourth overlay id, inside the same reserved area",
    (898, "width"): "the saved-setting name is 33 units in the table, 32 characters in the list",
    (962, "inside"): "the saved-setting count lives in the name's 33rd unit",
    (1512, "width"): "the 0/1 true-black toner-save value is read as the low word of the i32",
}


def Width(kind):
    if isinstance(kind, str):
        return struct.calcsize(SCALAR[kind])
    tag, arg = kind
    if tag == "wchar":
        return 2 * arg
    if tag in ("bytes", "res"):
        return arg
    if tag == "group":
        return sum(Width(k) for _, k, _ in arg)
    raise ValueError(kind)


def ReservedName(privateOffset):
    return "Reserved0x%03X" % privateOffset


def TopLevel():
    """(record offset, kind, name, private offset or None) of every table entry."""
    out = [(o, k, n, None) for o, k, n in PUBLIC]
    for o, k, n in PRIVATE:
        out.append((PUBLIC_SIZE + o, k, n or ReservedName(o), o))
    return out


def Leaves():
    """Flat (record offset, kind, name) list used for the golden record."""
    out = []
    for base, kind, name, priv in TopLevel():
        if priv is not None and priv in ADOPTED:
            out += [(base + o, k, n) for o, k, n in ADOPTED[priv]]
        elif isinstance(kind, tuple) and kind[0] == "group":
            for o, k, n in kind[1]:
                out.append((base + o, k, "%s.%s" % (name, n)))
        else:
            out.append((base, kind, name))
    return out


def SelfCheck():
    """The tables must tile the record exactly; returns a list of problems."""
    problems = []
    for entries, size, label in ((TopLevel(), RECORD_SIZE, "table"),
                                 (Leaves(), RECORD_SIZE, "leaves")):
        at = 0
        for off, kind, name, *_ in entries:
            if off != at:
                problems.append("%s: %s starts at %d, previous field ends at %d" % (label, name, off, at))
            at = off + Width(kind)
        if at != size:
            problems.append("%s: ends at %d, not %d" % (label, at, size))
    ends = {o + Width(k): n for o, k, n in PUBLIC}
    for end, name in PUBLIC_VERSION_ENDS.items():
        if ends.get(end) != name:
            problems.append("public part: %s does not end at %d" % (name, end))
    model = [e for e in PRIVATE if e[2] == "ModelName"][0]
    if model[0] + Width(model[1]) != MIN_DRIVER_EXTRA:
        problems.append("ModelName does not end at the minimum private size")
    names = [n for _, _, n in Leaves()]
    if len(set(names)) != len(names):
        problems.append("duplicate field names")
    # Distinct bytes among fields of one width, or a field moved onto another
    # of that width (signed or not) could go unnoticed.
    seen = {}
    for _, kind, name in Leaves():
        if isinstance(kind, str) and not name.startswith("Reserved"):
            key = Expected(name, kind)
            if key in seen:
                problems.append("%s and %s share the bytes %s" % (seen[key], name, key.hex()))
            seen[key] = name
    return problems


def Hash(name):
    """FNV-1a, 32 bits, over the ASCII name (the C++ test uses the same)."""
    h = 0x811C9DC5
    for c in name.encode("ascii"):
        h = ((h ^ c) * 0x01000193) & 0xFFFFFFFF
    return h


def Value(name, kind):
    """The golden value of an integer field: signed kinds negative, unsigned
    kinds with the top bit set, so that a signedness slip changes the value."""
    if name in FIXED:
        return FIXED[name]
    if name.startswith("Reserved") or ".Reserved" in name:
        return 0
    h = Hash(name)
    return {
        "i8": lambda: -(1 + (h >> 25)),
        "u8": lambda: 0x80 | (h >> 25),
        "i16": lambda: -(1 + (h >> 17)),
        "u16": lambda: 0x8000 | (h >> 17),
        "i32": lambda: -(1 + (h >> 1)),
        "u32": lambda: 0x80000000 | (h >> 1),
    }[kind]()


def Expected(name, kind):
    """The golden bytes of one leaf field."""
    if isinstance(kind, str):
        return struct.pack(SCALAR[kind], Value(name, kind))
    tag, n = kind
    if tag == "wchar":
        text = MODEL_NAME if name == "ModelName" else name[:n - 1]
        return text.encode("utf-16-le").ljust(2 * n, b"\0")
    if tag == "bytes":
        h = Hash(name)
        return bytes((h + 31 * i) & 0xFF for i in range(n))
    if tag == "res":
        return bytes(n)
    raise ValueError(kind)


def Golden():
    out = bytearray()
    for off, kind, name in Leaves():
        assert len(out) == off
        out += Expected(name, kind)
    return bytes(out)


def Describe(kind, raw):
    if isinstance(kind, str):
        return str(struct.unpack(SCALAR[kind], raw)[0])
    if kind[0] == "wchar":
        return repr(raw.decode("utf-16-le", "replace").split("\0")[0])
    return raw[:16].hex() + ("..." if len(raw) > 16 else "")


def Check(record):
    if len(record) != RECORD_SIZE:
        return ["record is %d bytes, not %d" % (len(record), RECORD_SIZE)]
    owners = {}
    for _, kind, name in Leaves():
        if isinstance(kind, str):
            owners.setdefault(struct.pack(SCALAR[kind], Value(name, kind)), name)
    errors = []
    for off, kind, name in Leaves():
        want = Expected(name, kind)
        got = record[off:off + len(want)]
        if got != want:
            hint = ""
            if got in owners and owners[got] != name and any(got):
                hint = " (the value of %s)" % owners[got]
            errors.append("%s at %d: expected %s, found %s%s"
                          % (name, off, Describe(kind, want), Describe(kind, got), hint))
    return errors


def CrossCheck():
    """Disagreements as {(offset, kind): text}; offsets are private offsets,
    except for the public list, whose offsets are record offsets."""
    found = {}

    def Compare(entries, table, label):
        for off, width, what in entries:
            start = [e for e in table if e[0] == off]
            if start:
                _, kind, name = start[0]
                if name is None:
                    found[(off, "reserved")] = "%s %d: %s is reserved (%d bytes) in the table" % (
                        label, off, what, Width(kind))
                elif width is not None and width != Width(kind):
                    found[(off, "width")] = "%s %d: %s is %d bytes in the list, %s is %d in the table" % (
                        label, off, what, width, name, Width(kind))
                continue
            inside = [e for e in table if e[0] < off < e[0] + Width(e[1])]
            if inside:
                o, kind, name = inside[0]
                found[(off, "inside")] = "%s %d: %s falls inside %s (%d..%d)" % (
                    label, off, what, name or ReservedName(o), o, o + Width(kind) - 1)
            else:
                found[(off, "missing")] = "%s %d: %s is outside the table" % (label, off, what)

    Compare(INTERFACE_PUBLIC, PUBLIC, "public")
    Compare(INTERFACE_PRIVATE, PRIVATE, "private")
    return found


def Main(argv):
    problems = SelfCheck()
    if problems:
        for p in problems:
            print("layout table: " + p, file=sys.stderr)
        return 2
    if len(argv) == 3 and argv[1] == "write-golden":
        with open(argv[2], "wb") as f:
            f.write(Golden())
        return 0
    if len(argv) == 3 and argv[1] == "check":
        with open(argv[2], "rb") as f:
            errors = Check(f.read())
        for e in errors:
            print(e, file=sys.stderr)
        print("%d field(s) differ" % len(errors) if errors else "all %d fields match" % len(Leaves()))
        return 1 if errors else 0
    if len(argv) == 2 and argv[1] == "crosscheck":
        found = CrossCheck()
        status = 0
        for key, text in sorted(found.items()):
            if key in KNOWN:
                print("known:      %s -- %s" % (text, KNOWN[key]))
            else:
                print("UNEXPECTED: %s" % text, file=sys.stderr)
                status = 1
        for key in sorted(set(KNOWN) - set(found)):
            print("STALE: listed as known but no longer found: %s %s" % key, file=sys.stderr)
            status = 1
        return status
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(Main(sys.argv))
