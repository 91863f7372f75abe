#!/usr/bin/env python3
"""Independent reader of the model-data cache files.

Written apart from the C++ headers: the byte offsets below are taken from the
cache format's own description, and the expected values are worked out from
the package's data files with a small INI reader of this script's own. A
field that the C++ record puts at the wrong offset, with the wrong width, or
fills by the wrong rule shows up here by name.

Commands:
  check CACHE_DIR DATA_DIR   decode KTRVDITH.cah, KTRVC26D.cah, KTRVC36D.cah
                             and KTRVM26D.cah from CACHE_DIR, check them
                             against the data files in DATA_DIR, then check
                             that a damaged copy is caught

The caches are expected from a process whose user is in the United States
(country 1) on a system that is not Japanese.
"""

import os
import struct
import sys
import zlib

COMMON_SIZE = 34896
MODEL_SIZE = 18348
REC = 4  # the ModelRecord follows the size word of the model cache

# ---- ModelRecord (offsets from the record's start) ------------------------
R_LOADED, R_VERSIONS, R_INFO, R_DEFAULTS = 0, 4, 16, 2128
R_FONTS, R_FONT_COUNT, R_SIZE_LIMITS = 4552, 12808, 12810
R_TRAYS, R_MEDIA, R_MEDIA_COUNT = 12908, 13164, 13804
R_PRESET_INFO, R_PRESET_DEFAULTS, RECORD_SIZE = 13808, 15920, 18344
INFO_SIZE, DEFAULTS_SIZE = 2112, 2424

# ---- PrinterInfo ------------------------------------------------------------
PI_INFO_TYPE, PI_NAME, PI_CAPS, PI_LOGO = 0, 2, 132, 136
PI_PAPERS, PI_PAPER_COUNT, PI_PAPER_ORDER = 140, 396, 400
PI_INCH, PI_INCH_COUNT, PI_INCH_ORDER = 408, 664, 668
PI_MM, PI_MM_COUNT, PI_MM_ORDER = 676, 932, 936
PI_SOURCES, PI_SOURCE_COUNT, PI_SOURCE_ORDER = 952, 1080, 1084
PI_TYPES, PI_TYPE_COUNT, PI_TYPE_ORDER = 1092, 1220, 1224
PI_MEDIA, PI_MEDIA_COUNT, PI_MEDIA_ORDER = 1232, 1360, 1364
PI_MESH_SLOTS, PI_LINE_SLOTS = 1376, 1632
PI_AVL_MEMORY, PI_PPM, PI_MODEL_ID, PI_FINISHER = 1888, 1892, 1894, 1896
PI_MESH, PI_LINE, PI_QUALITY, PI_RES_HIGH_ONLY = 1898, 1930, 1962, 1976
PI_DOTPEN_NAME, PI_DOTPEN_SIZE, PI_DOTPEN_UNIT = 1978, 2106, 2108

# ---- DefaultSettings: (offset, type, key, section, built-in, kind) -----------
DS_NAME, DS_PAPER_ID, DS_PAPER_WIDTH, DS_PAPER_LENGTH, DS_COVER_SOURCE = 0, 260, 264, 266, 272
DS_FONT = 486
UD_KEYS = [
    (256, "i32", "UDfitpage", "PAPER", 0, "int"),
    (268, "i16", "UDCoverPrint", "PAPER", 0, "int"),
    (270, "i16", "UDSource_Cover", "PAPER", 1, "int"),
    (274, "i16", "UDCoverPrintThick", "PAPER", 0, "int"),
    (276, "i16", "UDDriverSetting_Pinfof", "PAPER", 1, "int"),
    (278, "i16", "UDOrientation", "ORIENTAION", 1, "int"),
    (280, "i16", "UDPortDirect", "ORIENTAION", 0, "int"),
    (282, "i16", "UDLandDirect", "ORIENTAION", 0, "int"),
    (284, "i16", "UDLongEdge", "ORIENTAION", 1, "int"),
    (286, "i16", "UDCopies", "COPIES", 1, "int"),
    (288, "i16", "UDwJobType", "COPIES", 0, "int"),
    (290, "i16", "UDfCollate", "COPIES", 0, "int"),
    (292, "i32", "UDdwJobTypeOption", "REQUESTEVERY", 1, "int"),
    (296, "i16", "UDSouceOption", "OPTION", 0, "int"),
    (298, "i16", "UDautotray", "OPTION", 1, "int"),
    (300, "i16", "UDsizechk", "OPTION", 1, "int"),
    (302, "i16", "UDDuplex", "OPTION", 0, "int"),
    (304, "i16", "UDHdd", "OPTION", 0, "int"),
    (306, "i16", "UDJobSpool", "OPTION", 0, "int"),
    (308, "i16", "UDFinisher", "OPTION", 0, "int"),
    (316, "i32", "UDdwFinishingMode", "LAYOUTTYPE", 0, "int"),
    (320, "i32", "UDmultipage", "LAYOUTTYPE", 0, "int"),
    (324, "i32", "UDdwPageBorder", "LAYOUTTYPE", 1, "int"),
    (328, "i32", "UDmultiPort", "LAYOUTTYPE", 0, "int"),
    (332, "i32", "UDmultiLand", "LAYOUTTYPE", 0, "int"),
    (336, "i32", "UDdwSignature", "LAYOUTTYPE", -1, "int"),
    (340, "i32", "UD2UP", "LAYOUTTYPE", 0, "int"),
    (344, "i32", "UDRightToLeft", "LAYOUTTYPE", 0, "int"),
    (348, "i32", "UDEnlarge", "LAYOUTTYPE", 0, "int"),
    (352, "i32", "UDRegistMarks", "LAYOUTTYPE", 1, "int"),
    (356, "u32", "UDdwRegistColor", "LAYOUTTYPE", 0xc0c0c0, "text"),
    (360, "i32", "UDOverlap", "LAYOUTTYPE", 1, "int"),
    (364, "i32", "UDOverlapWidth", "LAYOUTTYPE", 100, "int"),
    (368, "i32", "UDCstmX", "LAYOUTTYPE", 2, "int"),
    (372, "i32", "UDCstmY", "LAYOUTTYPE", 2, "int"),
    (376, "i32", "UDDirectionPort", "LAYOUTTYPE", 1, "int"),
    (380, "i32", "UDDirectionAuto", "LAYOUTTYPE", 1, "int"),
    (384, "i16", "UDdmScale", "ETC", 100, "int"),
    (386, "i16", "UDBandArea_Nup", "ETC", 0, "int"),
    (388, "i16", "UDBandArea_BookLet", "ETC", 0, "int"),
    (390, "i16", "UDBandWidth_Nup", "ETC", 0, "text"),
    (392, "i16", "UDBandWidth_BookLet", "ETC", 0, "text"),
    (394, "i16", "UDOutputBin", "FINISHING", 0, "int"),
    (400, "i16", "UDColorProcessMode", "PROCESSMODE", 0, "int"),
    (402, "i16", "UDdmDuplex", "DUPLEX", 1, "int"),
    (404, "i16", "UDcolormode", "COLORMODE", 0, "int"),
    (406, "i16", "UDhalftone", "COLORMODECOLOR", 0, "int"),
    (408, "i16", "UDcoloradjust", "COLORMODECOLOR", 0, "int"),
    (410, "i16", "UDcoloradjustOpt", "COLORMODECOLOR", 0, "int"),
    (412, "i16", "UDfOverPrint", "DETAILSETTING", 0, "int"),
    (414, "i16", "UDBlackFinish", "BLACKFINISH", 1, "int"),
    (416, "i16", "UDfColor", "APCOLOR", 1, "int"),
    (418, "i16", "UDPrintQuality", "RESOLUTION", 1, "int"),
    (420, "i16", "UDImageThinOut", "IMAGEQUALITY", -3, "int"),
    (422, "i16", "UDfDriverExpand", "DETAILSETTING", 100, "int"),
    (424, "i16", "UDRop_MultiColor", "DETAILSETTING", 0, "int"),
    (426, "i16", "UDAlMatte", "DETAILSETTING", 0, "int"),
    (428, "i16", "UDGraphicsBlackCMYK", "DETAILSETTING", 0, "int"),
    (430, "i16", "UDSpoolEMF", "DETAILSETTING", 0, "int"),
    (432, "i16", "UDTIFF", "DETAILSETTING", 0, "int"),
    (434, "i16", "UDAdjLine", "DETAILSETTING", 0, "int"),
    (436, "i16", "UDAP_Collate", "DETAILSETTING", 0, "int"),
    (438, "i16", "UDOUTorBIT", "FONT", 1, "int"),
    (482, "i16", "UDwFontSize", "WATERMARK", 72, "int"),
    (484, "i16", "UDwAngle", "WATERMARK", 45, "int"),
    (552, "i32", "UDlfWeight", "WATERMARK", 400, "int"),
    (556, "u8", "UDlfItalic", "WATERMARK", 0, "int"),
    (560, "u32", "UDdwColor", "WATERMARK", 0xc0c0c0, "text"),
    (568, "i32", "UDxOffset", "WATERMARK", 0, "int"),
    (572, "i32", "UDyOffset", "WATERMARK", 0, "int"),
    (576, "i16", "UDBasePos", "WATERMARK", 3, "int"),
    (578, "i16", "UDTrim", "WATERMARK", 0, "int"),
    (580, "i16", "UDWM_XOffset", "WATERMARK", 118, "int"),
    (582, "i16", "UDWM_YOffset", "WATERMARK", 118, "int"),
    (584, "i16", "UDDocContents", "PCENV", 0, "int"),
    (586, "i16", "UDEnvWarningDlg", "PCENV", 0, "int"),
    (588, "i16", "UDFreeHdd_General32", "PCENV", 0, "int"),
    (590, "i16", "UDFreeMem_General32", "PCENV", 0, "int"),
    (592, "i16", "UDFreeGdi_General32", "PCENV", 0, "int"),
    (594, "i16", "UDFreeHdd_DTP32", "PCENV", 0, "int"),
    (596, "i16", "UDFreeMem_DTP32", "PCENV", 0, "int"),
    (598, "i16", "UDFreeGdi_DTP32", "PCENV", 0, "int"),
    (600, "i16", "UDEnableEnv", "PCENV", 0, "int"),
    (608, "i16", "UDTonerSave", "ETC", 0, "int"),
    (610, "i16", "UDColorDarkness", "COLORMODE", 0, "int"),
    (612, "i16", "UDColorContrast", "COLORMODE", 0, "int"),
    (614, "i16", "UDDarkness", "COLORMODE", 128, "int"),
    (616, "i16", "UDContrast", "COLORMODE", 128, "int"),
    (618, "i16", "UDMPFisManual", "ORIENTAION", 0, "int"),
    (2364, "i16", "UDMaintenanceCycle", "DETAILSETTING", 0, "int"),
    (2366, "i16", "UDDizaling", "MISC", 1, "int"),
    (2368, "i16", "UDPrintMode", "MISC", 0, "int"),
    (2370, "i16", "UDExpand", "MISC", 0, "int"),
    (2372, "i16", "UDfBanding", "MISC", 1, "int"),
    (2374, "i16", "UDfHbrMode", "MISC", 1, "int"),
    (2376, "i16", "UDfPaperKind", "MISC", 0, "int"),
    (2378, "i16", "UDfUserDefPaper", "MISC", 0, "int"),
    (2380, "i16", "UDPrDensity", "MISC", -3, "int"),
    (2382, "i16", "UDIntraySize", "OPTION", 0, "int"),
    (2384, "i16", "UDScaleField", "MISC", 1, "int"),
    (2386, "i16", "UDColorDensity", "COLORMODE", 0, "int"),
    (2388, "i16", "UDVuzedIvori", "ETC", 0, "int"),
    (2390, "i16", "UDBlankPaper_Skip", "MISC", 0, "int"),
    (2392, "i16", "UDJobInfo", "WATERMARK", 0, "int"),
    (2394, "i16", "UDDispType", "USERFREESIZE", 0, "int"),
    (2396, "i16", "UDIgnoreDCS", "ETC", 0, "int"),
    (2398, "i16", "UDMonoStupDlg", "COLORMODE", 0, "int"),
    (2400, "i16", "UDUiQuality", "RESOLUTION", -3, "int"),
    (2402, "i16", "UDICMMethod", "MISC", 0, "int"),
    (2404, "i16", "UDICMIntent", "MISC", 0, "int"),
    (2406, "i16", "UDIgnoreDmColorFlg", "MISC", 0, "int"),
    (2408, "i16", "UDbDotpen", "ETC", 0, "int"),
    (2410, "i16", "UDbIgnoreAPScale", "MISC", 0, "int"),
    (2412, "i32", "UDPreview", "PRINTERPREVIEW", 0, "int"),
    (2416, "i32", "UDTrueBk_TonerSave", "ETC", 0, "int"),
    (2420, "i16", "UDMPTsizechk", "OPTION", 0, "int"),
]

# ---- AllPaperRecord (184 bytes) and the common cache -----------------------
AP_ID, AP_NAME_ID, AP_NAME, AP_NAME2_ID, AP_KIND, AP_VALUE = 0, 2, 4, 132, 134, 136
AP_WIDTH, AP_LENGTH, AP_PORT, AP_PORT_COUNT, AP_PORT_BYTES = 140, 142, 144, 152, 154
AP_LAND, AP_LAND_COUNT, AP_LAND_BYTES, AP_WIDTH_MM, AP_LENGTH_MM = 162, 170, 172, 180, 182
AP_SIZE = 184
CC_VER2, CC_VER3, CC_PAPERS, CC_DITHER = 4, 6, 8, 11784
DITHER_SIZE = 1284
DITHER_ORDER = [1, 2, 3, 4, 7, 5, 8, 6, 9, 10, 11, 12, 13, 16, 14, 17, 15, 18]

# {paper id, name string id, second name string id}
PAPER_NAMES = [
    (9, 300, 9000), (11, 301, 9001), (70, 302, 9002), (13, 303, 9003), (263, 304, 9004), (1, 305, 9005),
    (5, 306, 9006), (14, 307, 9007), (7, 308, 9008), (43, 309, 9009), (82, 310, 9010), (73, 311, 9011),
    (74, 312, 9012), (91, 313, 9013), (264, 314, 9014), (27, 315, 9015), (28, 316, 9016), (20, 317, 9017),
    (37, 321, 9021), (256, 320, 9020), (19, 322, 9022), (30, 323, 9023), (266, 324, 9024), (8, 325, 9025),
    (12, 326, 9026), (267, 327, 9027), (268, 328, 9028), (3, 329, 9029), (269, 330, 9030), (270, 331, 9031),
    (271, 332, 9032), (30, 323, 9023), (256, 320, 9020), (8, 318, 9018), (12, 319, 9019), (69, 310, 9010),
    (272, 333, 9033), (273, 334, 9034), (274, 335, 9035), (257, 340, 9040), (258, 341, 9041), (259, 342, 9042),
    (260, 343, 9043), (261, 344, 9044), (262, 345, 9045), (577, 349, 9049), (578, 350, 9050), (579, 351, 9051),
    (580, 354, 9052), (581, 355, 9053), (582, 356, 9054), (583, 357, 9052), (584, 358, 9053), (585, 359, 9054),
]
MEDIA = [(0, 1314), (1, 1302), (2, 1301), (3, 1304), (4, 1303), (5, 1308), (9, 1309), (7, 1306), (16, 1310),
         (10, 1311), (11, 1312), (12, 1315), (17, 1313), (18, 1316), (19, 1317), (20, 1318), (22, 1319),
         (13, 1322), (14, 1323), (15, 1324), (23, 1307)]
SOURCE_IDS = [7, 1, 259, 260, 261, 262, 258, 4]  # SourceTable rows 0..7; rows 8..31 hold id 0
CAPABILITIES = [
    ("True1200", 0x1), ("ResidentFont", 0x2), ("Japan", 0x4), ("A3Printer", 0x8), ("NoWatermark", 0x10),
    ("Duplex", 0x20), ("DirectRaster", 0x40), ("HeiseFont", 0x80), ("EnvRotate", 0x200), ("Collate", 0x400),
    ("FontSubstitution", 0x800), ("DuplexOption", 0x1000), ("Fast600", 0x2000), ("OnlyFast600", 0x4000),
    ("Monochrome", 0x8000), ("ReversePortrait", 0x10000), ("MKK", 0x20000), ("GL2", 0x40000),
    ("MTP_ShortFeed", 0x100000), ("Finisher", 0x200000), ("WideUserDefinePaper", 0x800000),
    ("MPT_Duplex", 0x1000000), ("OptionTray", 0x4000000), ("OperationPanel", 0x8000000),
    ("FastMonoPrint", 0x10000000), ("OfficeDocument", 0x20000000), ("PermanentOverlay", 0x40000000),
    ("No56Scale", 0x80000000),
]
DEFAULT_CAPABILITIES = 0x806
DEFAULT_TRAY = "TRAY.12345AMPD_ + STK.UD + FIN.UD + EJS23L23PS"
TRAY_GROUPS = [
    ("TRAY.", "12345AMPDF", [0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0x4, 0x8, 0x100, 0x200], 0xFF),
    ("STK.", "UD", [0x10000, 0x20000], 0x30000),
    ("FIN.", "UD", [0x40000, 0x80000], 0xC0000),
    ("EJS", "23L23PS", [0x1000000, 0x4000000, 0, 0x2000000, 0x8000000, 0x10000000, 0x40000000], 0x5F000000),
]
FINISHER_GROUPS = [
    ("PUNCH.", "234", [0x1, 0x2, 0x4], 0x1),
    ("TRAY.", "12345", [0x100, 0x200, 0x400, 0x800, 0x1000], 0x1A00),
]
SIZE_KEYS = [
    ("UDDPIChange_Portrait", "2159,2970,2550,3507,900,1480,1062,1748"),
    ("UDDPIChange_Landscape", "2970,2159,3507,2550,1480,900,1748,1062"),
    ("UDFreeSize_Portrait", "2159,2970,2550,3507,900,1480,1062,1748"),
    ("UDFreeSize_Landscape", "2970,2159,3507,2550,1480,900,1748,1062"),
    ("UDFinisherSize_Portrait", "2970,12000,3508,14173,1000,1480,1181,1748"),
    ("UDFinisherSize_Landscape", "12000,2970,14173,3508,1480,1000,1748,1181"),
]
INCH_COUNTRY = True  # the user of the writing process is in the United States
MODELS = [("ZEV STRATAFAX C2610", "KTRVC26D"), ("ZEV STRATAFAX C3620", "KTRVC36D"),
          ("ZEV STRATAFAX M2605", "KTRVM26D")]


# ---- A small INI reader: first section and first key win, names without case,
# values trimmed, one enclosing pair of quotes removed. -------------------------
class Ini:
    def __init__(self, path):
        self.sections = {}
        if not path or not os.path.exists(path):
            return
        current, seen = None, set()
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        for raw in text.splitlines():
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and "]" in line:
                name = line[1:line.index("]")].strip().lower()
                current = None if name in seen else self.sections.setdefault(name, {})
                seen.add(name)
                continue
            if current is None or "=" not in line:
                continue
            key, value = line.split("=", 1)
            key, value = key.strip().lower(), value.strip()
            if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
                value = value[1:-1]
            current.setdefault(key, value)

    def get(self, section, key):
        return self.sections.get(section.lower(), {}).get(key.lower())


def profile_int(text):
    """A number as the profile API reads it: an optional '-', then decimal digits."""
    sign, digits, i = 1, "", 0
    if text.startswith("-"):
        sign, i = -1, 1
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    return sign * int(digits) if digits else 0


def item_number(item):
    """Digits of one list item; hexadecimal after a leading 0x; other characters skipped."""
    item = item.strip()
    negative = "-" in item
    body = item.replace("-", "").strip()
    if body[:2].lower() == "0x":
        digits = "".join(c for c in body[2:] if c in "0123456789abcdefABCDEF")
        value = int(digits, 16) if digits else 0
    else:
        digits = "".join(c for c in body if c.isdigit())
        value = int(digits) if digits else 0
    return negative, value & 0xFFFFFFFF


def number_list(text, capacity, signed=False):
    text = text.split(";")[0]
    values = []
    for item in text.split(",")[:capacity]:
        negative, value = item_number(item)
        values.append(-value if signed and negative else value)
    return values


def group_word(text, groups):
    text = text.split(";")[0].split(",")[0].replace('"', " ")
    upper = text.upper()
    word = 0
    for name, positions, bits, fallback in groups:
        at = upper.find(name)
        body = upper[at + len(name):at + len(name) + len(positions)] if at >= 0 else ""
        if len(body) < len(positions):
            word |= fallback
            continue
        got, good = 0, True
        for ch, want, bit in zip(body, positions, bits):
            if ch == "_":
                continue
            if ch != want:
                good = False
                break
            got |= bit
        word |= got if good else fallback
    return word


def quoted_text(item):
    item = item.strip()
    if item.startswith('"'):
        end = item.find('"', 1)
        return item[1:end] if end > 0 else item[1:]
    return item


def split_quoted(text):
    """Comma-separated items; commas inside double quotes belong to the item."""
    items, current, quoted = [], "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if ch == "," and not quoted:
            items.append(current)
            current = ""
        else:
            current += ch
    items.append(current)
    return items


class Model:
    """The values a model's two data files give, custom file first."""

    def __init__(self, default_path, custom_path):
        self.default = Ini(default_path)
        self.custom = Ini(custom_path)

    def text(self, section, key, builtin):
        value = self.custom.get(section, key)
        if value:
            return value
        value = self.default.get(section, key)
        return builtin if value is None else value

    def int(self, section, key, builtin):
        value = builtin
        for ini in (self.default, self.custom):
            text = ini.get(section, key)
            if text is not None:
                value = profile_int(text)
        return value


# ---- Byte helpers -------------------------------------------------------------
def s16(b, o): return struct.unpack_from("<h", b, o)[0]
def u16(b, o): return struct.unpack_from("<H", b, o)[0]
def s32(b, o): return struct.unpack_from("<i", b, o)[0]
def u32(b, o): return struct.unpack_from("<I", b, o)[0]


def wtext(b, o, units):
    raw = b[o:o + 2 * units].decode("utf-16-le")
    return raw.split("\0")[0]


def fit(value, kind):
    """A value as a field of that type holds it."""
    bits = {"i16": 16, "u16": 16, "i32": 32, "u32": 32, "u8": 8}[kind]
    value &= (1 << bits) - 1
    if kind[0] == "i" and value >= 1 << (bits - 1):
        value -= 1 << bits
    return value


def read_field(b, o, kind):
    return {"i16": s16, "u16": u16, "i32": s32, "u32": u32, "u8": lambda x, y: x[y]}[kind](b, o)


class Checker:
    def __init__(self):
        self.errors = []

    def eq(self, what, got, want):
        if got != want:
            self.errors.append("%s: %r, expected %r" % (what, got, want))


def paper_rows(data_dir):
    ini = Ini(os.path.join(data_dir, "KTRVPAPR.INI"))
    rows = []
    for n in range(1, 65):
        text = ini.get("AllPaper", "AllPaper%d" % n)
        if not text:
            break
        items = split_quoted(text)
        row = {"id": number_list(items[0], 1)[0], "name": quoted_text(items[1])[:63],
               "kind": number_list(items[2], 1)[0], "value": number_list(items[3], 1)[0],
               "width": number_list(items[4], 1)[0], "length": number_list(items[5], 1)[0]}
        names = next((r for r in PAPER_NAMES[n - 1:] if r[0] == row["id"]), PAPER_NAMES[0])
        row["name_id"], row["name2_id"] = names[1], names[2]
        for side in ("port", "land"):
            text = ini.get("AllPaper", "AllPaper_%s%d" % (side, n)) or "0,0,0,0,0,\"\""
            parts = split_quoted(text)
            row[side] = [number_list(p, 1)[0] for p in parts[:4]]
            count = min(number_list(parts[4], 1)[0], 8)
            code = quoted_text(parts[5]).encode("latin-1")[:count]
            row[side + "_count"] = count
            row[side + "_bytes"] = code + b"\0" * (8 - len(code))
        mm = number_list(ini.get("AllPaper", "AllPaper_mmSize%d" % n) or "0,0", 2)
        row["width_mm"], row["length_mm"] = mm[0], mm[1]
        rows.append(row)
    return rows


def file_version(path):
    return profile_int(Ini(path).get("VERSION", "Ver") or "")


def dither_byte(table_id, k):
    return table_id if k == 0 else 0xD7 if k == 1 else (3 * k + 41 * table_id) & 0xFF


def check_common(c, image, data_dir, rows):
    c.eq("common cache size", len(image), COMMON_SIZE)
    if len(image) != COMMON_SIZE:
        return
    c.eq("common size word", u32(image, 0), COMMON_SIZE)
    c.eq("paper list version", u16(image, CC_VER2), file_version(os.path.join(data_dir, "KTRVPAPR.INI")))
    c.eq("user data version", u16(image, CC_VER3), file_version(os.path.join(data_dir, "KTRVUSER.INI")))
    for n in range(64):
        o = CC_PAPERS + n * AP_SIZE
        if n >= len(rows):
            c.eq("paper row %d" % n, image[o:o + AP_SIZE], bytes(AP_SIZE))
            continue
        r = rows[n]
        where = "paper row %d " % n
        c.eq(where + "id", s16(image, o + AP_ID), r["id"])
        c.eq(where + "name string id", s16(image, o + AP_NAME_ID), r["name_id"])
        c.eq(where + "name", wtext(image, o + AP_NAME, 64), r["name"])
        c.eq(where + "second name string id", s16(image, o + AP_NAME2_ID), r["name2_id"])
        c.eq(where + "kind", s16(image, o + AP_KIND), r["kind"])
        c.eq(where + "value", s32(image, o + AP_VALUE), r["value"])
        c.eq(where + "width", s16(image, o + AP_WIDTH), r["width"])
        c.eq(where + "length", s16(image, o + AP_LENGTH), r["length"])
        for side, values, count, code in (("port", AP_PORT, AP_PORT_COUNT, AP_PORT_BYTES),
                                          ("land", AP_LAND, AP_LAND_COUNT, AP_LAND_BYTES)):
            c.eq(where + side, [s16(image, o + values + 2 * i) for i in range(4)], r[side])
            c.eq(where + side + " count", s16(image, o + count), r[side + "_count"])
            c.eq(where + side + " bytes", image[o + code:o + code + 8], r[side + "_bytes"])
        c.eq(where + "width mm", s16(image, o + AP_WIDTH_MM), r["width_mm"])
        c.eq(where + "length mm", s16(image, o + AP_LENGTH_MM), r["length_mm"])
    for slot, table_id in enumerate(DITHER_ORDER):
        o = CC_DITHER + slot * DITHER_SIZE
        want = bytes(dither_byte(table_id, k) for k in range(DITHER_SIZE))
        c.eq("dither slot %d (table %d)" % (slot, table_id), image[o:o + DITHER_SIZE] == want, True)


def index_list(m, key, builtin, capacity, limit, empty_is_empty=False):
    text = m.text("PRINTERINFO", key, builtin)
    if empty_is_empty and text == "":
        return []
    return [v for v in number_list(text, capacity) if v < limit]


def order(value, count, minus_one=False):
    if minus_one and value == -1:
        return -1
    return value if 0 <= value < max(count, 1) else 0


def expected_defaults(m, name, info, rows):
    values = {key: builtin for _, _, key, _, builtin, _ in UD_KEYS}
    font = "Arial"
    for ini in (m.default, m.custom):
        for _, kind, key, section, _, how in UD_KEYS:
            text = ini.get(section, key)
            if text is None:
                continue
            if how == "int":
                values[key] = profile_int(text)
            elif text:
                values[key] = number_list(text, 1)[0]
        face = ini.get("WATERMARK", "UDszFont")
        if face:
            font = quoted_text(face)[:31]
    values["UDwJobType"] = 0
    values["UDSpoolEMF"] = 0 if fit(values["UDSpoolEMF"], "i16") == 1 else 1
    if info["caps"] & 0x8000:
        values["UDcolormode"] = 2
    paper_id = width = length = 0
    if 0 <= info["paper_order"] < len(info["papers"]):
        row = rows[info["papers"][info["paper_order"]]]
        paper_id = row["id"]
        width = (row["width"] * 127 + 75) // 150
        length = ((row["length"] + (1 if paper_id == 9 else 0)) * 127 + 75) // 150
    cover = fit(values["UDSource_Cover"], "i16")
    sources = info["sources"]
    cover_id = SOURCE_IDS[sources[cover]] if 0 <= cover < len(sources) and sources[cover] < 8 else 0
    return values, font, paper_id, width, length, cover_id


def check_model(c, image, name, data_dir, rows):
    dat = Ini(os.path.join(data_dir, "KTRV.DAT"))
    default_path = os.path.join(data_dir, dat.get(name, "DefaultFile"))
    custom_path = os.path.join(data_dir, dat.get(name, "CustomFile"))
    m = Model(default_path, custom_path)
    c.eq(name + " cache size", len(image), MODEL_SIZE)
    if len(image) != MODEL_SIZE:
        return
    c.eq(name + " size word", u32(image, 0), MODEL_SIZE)
    r = image[REC:]
    c.eq(name + " loaded", u32(r, R_LOADED), 1)
    versions = [file_version(os.path.join(data_dir, f)) for f in ("KTRVPAPR.INI", "KTRVUSER.INI")]
    versions += [file_version(default_path), file_version(custom_path)]
    c.eq(name + " versions", [u16(r, R_VERSIONS + 2 * i) for i in range(4)], versions)
    # The two spare version words hold the CRC-32 of the file, themselves as zeros.
    at = REC + R_VERSIONS + 8
    c.eq(name + " checksum", u32(image, at), zlib.crc32(image[:at] + bytes(4) + image[at + 4:]) & 0xFFFFFFFF)

    # PrinterInfo
    p = R_INFO
    caps = 0
    for key, bit in CAPABILITIES:
        if key == "HeiseFont":
            continue  # counts on a Japanese system only
        answer = None
        for ini in (m.custom, m.default):
            word = (ini.get("PRINTERINFO", key) or "").strip().upper()
            if word in ("YES", "NO"):
                answer = word == "YES"
                break
        if answer if answer is not None else DEFAULT_CAPABILITIES & bit:
            caps |= bit
    c.eq(name + " capabilities", hex(u32(r, p + PI_CAPS)), hex(caps))
    c.eq(name + " model name", wtext(r, p + PI_NAME, 65), name)
    c.eq(name + " info type", u16(r, p + PI_INFO_TYPE), m.int("PRINTERINFO", "InfoType", 0))
    c.eq(name + " logo", s32(r, p + PI_LOGO), m.int("PRINTERINFO", "iLogoBmpID", 1))

    def list_at(o, count):
        return [s32(r, p + o + 4 * i) for i in range(count)]

    papers = index_list(m, "PaperSize", "0,1,2,3,5,6,7,8,9,10,11,12,13,14,15,16,20,17,18,33,34,19", 64, 64)
    inch = index_list(m, "PaperSize_inch", "", 64, 64)
    mm = index_list(m, "PaperSize_mm", "", 64, 64)
    paper_order = m.int("PRINTERINFO", "PaperOrder", 1)
    inch_order = m.int("PRINTERINFO", "PaperOrder_inch", 0)
    mm_order = m.int("PRINTERINFO", "PaperOrder_mm", 0)
    if not caps & 0x4:
        papers, paper_order = (inch, inch_order) if INCH_COUNTRY else (mm, mm_order)
    paper_order = order(paper_order, len(papers))
    c.eq(name + " paper count", s16(r, p + PI_PAPER_COUNT), len(papers))
    c.eq(name + " papers", list_at(PI_PAPERS, 64), papers + [0] * (64 - len(papers)))
    c.eq(name + " paper order", s32(r, p + PI_PAPER_ORDER), paper_order)
    c.eq(name + " inch papers", list_at(PI_INCH, s16(r, p + PI_INCH_COUNT)), inch)
    c.eq(name + " inch order", s32(r, p + PI_INCH_ORDER), order(inch_order, len(inch)))
    c.eq(name + " mm papers", list_at(PI_MM, s16(r, p + PI_MM_COUNT)), mm)
    c.eq(name + " mm order", s32(r, p + PI_MM_ORDER), order(mm_order, len(mm)))
    sources = index_list(m, "Source", "0,7,1,2,6", 32, 32)
    c.eq(name + " sources", list_at(PI_SOURCES, s16(r, p + PI_SOURCE_COUNT)), sources)
    c.eq(name + " source order", s32(r, p + PI_SOURCE_ORDER),
         order(m.int("PRINTERINFO", "SourceOrder", 0), len(sources), True))
    types = index_list(m, "PaperType", "0,5,1,4,6,7,3,2", 32, 9, True)
    c.eq(name + " paper types", list_at(PI_TYPES, s16(r, p + PI_TYPE_COUNT)), types)
    c.eq(name + " paper type order", s32(r, p + PI_TYPE_ORDER), order(m.int("PRINTERINFO", "PaperTypeOrder", 0), len(types)))
    media = index_list(m, "MediaType", "0,1,2,3,4,5,9,10,7", 32, len(MEDIA))
    c.eq(name + " media", list_at(PI_MEDIA, s16(r, p + PI_MEDIA_COUNT)), media)
    c.eq(name + " media order", s32(r, p + PI_MEDIA_ORDER), order(m.int("PRINTERINFO", "MediatypeOrder", 0), len(media)))
    c.eq(name + " dither slots", r[p + PI_MESH_SLOTS:p + PI_AVL_MEMORY], bytes(512))
    c.eq(name + " available memory", u32(r, p + PI_AVL_MEMORY), m.int("PRINTERINFO", "dwDefAvlMemory", 3696))
    c.eq(name + " pages per minute", u16(r, p + PI_PPM), m.int("PRINTERINFO", "wPPM", 18))
    c.eq(name + " model id", u16(r, p + PI_MODEL_ID), m.int("PRINTERINFO", "wModelID", 32))
    c.eq(name + " finisher", hex(u16(r, p + PI_FINISHER)),
         hex(group_word(m.text("PRINTERINFO", "wFinisherType", "PUNCH.2__ + TRAY._2_45"), FINISHER_GROUPS)))
    for what, o, key, builtin in (("mesh", PI_MESH, "UDlpgrayEntryMesh", "1,2,3,4,5,6,7,8,9"),
                                  ("line", PI_LINE, "UDlpgrayEntryLine", "10,11,12,13,14,15,16,17,18")):
        numbers = [v & 0xFF for v in number_list(m.text("DITHER", key, builtin), 32)]
        c.eq(name + " " + what + " dither numbers", list(r[p + o:p + o + 32]), numbers + [0] * (32 - len(numbers)))
    quality = number_list(m.text("PRINTERINFO", "QualityType", "3,2,1,0"), 4, True)
    quality = [q if -1 <= q < 8 else -1 for q in quality] + [0] * (4 - len(quality))
    c.eq(name + " qualities", [s16(r, p + PI_QUALITY + 2 * i) for i in range(4)], quality)
    c.eq(name + " high resolution only", s16(r, p + PI_RES_HIGH_ONLY), m.int("PRINTERINFO", "UiResHighOnly", 0))
    dotpen = m.text("PRINTERINFO", "DotpenFontName", "")
    if "\\x" in dotpen:
        dotpen = "".join(chr(int(h[:2], 16)) for h in dotpen.split("\\x")[1:])
    c.eq(name + " dotpen font", wtext(r, p + PI_DOTPEN_NAME, 64), dotpen)
    c.eq(name + " dotpen size", s16(r, p + PI_DOTPEN_SIZE), m.int("PRINTERINFO", "DotpenFontFontSize", 0))
    c.eq(name + " dotpen unit", s16(r, p + PI_DOTPEN_UNIT), m.int("PRINTERINFO", "DotpenFontSizeUnit", 0))

    # DefaultSettings
    info = {"caps": caps, "papers": papers, "paper_order": paper_order, "sources": sources}
    values, font, paper_id, width, length, cover_id = expected_defaults(m, name, info, rows)
    d = R_DEFAULTS
    c.eq(name + " defaults name", wtext(r, d + DS_NAME, 128), name)
    c.eq(name + " default paper", [s32(r, d + DS_PAPER_ID), s16(r, d + DS_PAPER_WIDTH), s16(r, d + DS_PAPER_LENGTH)],
         [paper_id, width, length])
    c.eq(name + " cover source", s16(r, d + DS_COVER_SOURCE), cover_id)
    for offset, kind, key, _, _, _ in UD_KEYS:
        c.eq(name + " " + key, read_field(r, d + offset, kind), fit(values[key], kind))
    c.eq(name + " UDszFont", wtext(r, d + DS_FONT, 32), font)

    # Font substitutions, size limits, tray words, media
    for i in range(32):
        text = m.default.get("SUBSTTABLE", str(i + 1)) if i < 32 else None
        o = R_FONTS + i * 258
        if not text:
            c.eq(name + " substitution %d" % i, r[o:o + 258 * (32 - i)], bytes(258 * (32 - i)))
            break
        items = split_quoted(text)
        c.eq(name + " substitution %d" % i,
             (wtext(r, o, 64), wtext(r, o + 128, 64), s16(r, o + 256)),
             (quoted_text(items[0]), quoted_text(items[1]), number_list(items[2], 1, True)[0]))
    c.eq(name + " substitution count", s16(r, R_FONT_COUNT), 32)
    for k, (key, builtin) in enumerate(SIZE_KEYS):
        want = number_list(m.text("USERFREESIZE", key, builtin), 8)
        c.eq(name + " " + key, [s16(r, R_SIZE_LIMITS + 16 * k + 2 * i) for i in range(8)],
             [fit(v, "i16") for v in want] + [0] * (8 - len(want)))
    for row in range(64):
        want = group_word(m.text("PaperSourceType", str(row + 1), DEFAULT_TRAY), TRAY_GROUPS) if row < len(rows) else 0
        c.eq(name + " tray word of paper row %d" % row, hex(u32(r, R_TRAYS + 4 * row)), hex(want))
    c.eq(name + " media count", s16(r, R_MEDIA_COUNT), len(MEDIA))
    for row in range(32):
        o = R_MEDIA + 20 * row
        if row >= len(MEDIA):
            c.eq(name + " media row %d" % row, r[o:o + 20], bytes(20))
            continue
        tray = group_word(m.text("AllMediatype", str(row + 1), DEFAULT_TRAY), TRAY_GROUPS)
        c.eq(name + " media row %d" % row, (s16(r, o), s16(r, o + 2), hex(u32(r, o + 4)), s16(r, o + 8), r[o + 10:o + 20]),
             (MEDIA[row][0], MEDIA[row][1], hex(tray), 0, bytes(10)))
    c.eq(name + " preset", r[R_PRESET_INFO:RECORD_SIZE], bytes(INFO_SIZE + DEFAULTS_SIZE))


def check_all(cache_dir, data_dir, images):
    c = Checker()
    rows = paper_rows(data_dir)
    check_common(c, images["KTRVDITH"], data_dir, rows)
    for name, base in MODELS:
        check_model(c, images[base], name, data_dir, rows)
    return c.errors


def main(argv):
    if len(argv) != 4 or argv[1] != "check":
        print(__doc__)
        return 2
    cache_dir, data_dir = argv[2], argv[3]
    images = {}
    for base in ["KTRVDITH"] + [b for _, b in MODELS]:
        with open(os.path.join(cache_dir, base + ".cah"), "rb") as f:
            images[base] = f.read()
    errors = check_all(cache_dir, data_dir, images)
    for e in errors:
        print("error: " + e)
    if errors:
        return 1
    # The checker must see a damaged record: one field moved by two bytes.
    damaged = bytearray(images["KTRVC26D"])
    struct.pack_into("<H", damaged, REC + R_INFO + PI_PPM, 0)
    struct.pack_into("<H", damaged, REC + R_INFO + PI_PPM + 2, struct.unpack_from("<H", images["KTRVC26D"], REC + R_INFO + PI_PPM)[0])
    images["KTRVC26D"] = bytes(damaged)
    if not check_all(cache_dir, data_dir, images):
        print("error: a damaged model cache passed the check")
        return 1
    print("model-data caches: %d files checked" % len(images))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
