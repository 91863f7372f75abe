#!/usr/bin/env python3
"""Independent decoder of the printer's job stream (PJL text + VELOXR records).

Reads a job file, reports it as JSON (PJL lines per page group, pages, plane
headers with their fields, records, page ends, errors and warnings) and as a
plain-text summary (PJL settings, pages, planes, ink coverage per plane),
decodes each plane to PBM (one bit per pixel) or PGM (two bits per pixel,
levels 0..3), and composes a page preview PNG with C, M, Y and K in print
colours.

It shares nothing with the driver: the layouts are read from the job bytes
as the stream format defines them, and T.82 plane data are decoded by
jbigkit's jbgtopbm with the plane header's BIH put in front. Images are
built with numpy (Debian python3-numpy) when it is there, row by row in
plain Python (the same bytes, much slower) when it is not.

    decode_job.py JOB [--out DIR] [--json FILE|-] [--summary FILE|-] [--duplex long|short]
                      [--expected-lines N] [--preview-scale N] [--toners ideal|sample]
                      [--jbgtopbm PATH]

Without --json the summary goes to standard output. Exit status: 0 when the
stream is well formed; 1 when the report lists errors, or the job cannot be
read or an output path cannot be used (one line on standard error says
which); 2 when the arguments are wrong.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import numpy as np
except ImportError:  # images are then made row by row in plain Python
    np = None

UEL = b"\x1b%-12345X"
PLANE_NAMES = ("C", "M", "Y", "K")
# Largest compressed plane decoded: above an A3 page at 1200 dpi or in
# two-bit line quads at 600 dpi (about 2.8e8 pixels). A BIH claiming more
# would have jbgtopbm write gigabytes from a few bytes of data. Pixels are
# counted in whole bytes of a row, so that a plane one pixel wide cannot hold
# eight times as many bytes.
MAX_PLANE_PIXELS = 1 << 30
# Widest plane taken: above a 1.2 m custom paper fed long edge first at
# 1200 dpi (56,693 pixels). The preview and image arrays grow with a row's
# width, so a plane of a few rows gigapixels wide would need gigabytes.
MAX_PLANE_WIDTH = 1 << 16
MARKER_NAMES = {0x01: "RESERVE", 0x02: "SDNORM", 0x03: "SDRST", 0x04: "ABORT",
                0x05: "NEWLEN", 0x06: "ATMOVE", 0x07: "COMMENT"}


class Report:
    def __init__(self):
        self.errors = []
        self.warnings = []

    def error(self, offset, message):
        self.errors.append({"offset": offset, "message": message})

    def warn(self, offset, message):
        self.warnings.append({"offset": offset, "message": message})


def u32(data, pos):
    return struct.unpack_from(">I", data, pos)[0]


def hex_preview(data, limit=32):
    text = data[:limit].hex(" ")
    return text + (" ..." if len(data) > limit else "")


# ---- PJL -------------------------------------------------------------------------

QUOTE_SEPARATOR = re.compile(r"\s+[A-Z][A-Z0-9_:]*\s*=\s*$")


def check_pjl_line(line, offset, report):
    """Warns about quoted strings holding a quote or control characters: an
    application text that could end the string or the line early. A line may
    carry several quoted values (KEY="a" KEY2="b"); between two of them only
    a blank and the next key may stand, and nothing may follow the last."""
    text = line.decode("latin-1")
    values, pos = [], 0
    while True:
        opening = text.find('"', pos)
        if opening < 0:
            break
        closing = text.find('"', opening + 1)
        if closing < 0:
            report.warn(offset, "unterminated quoted text: %r" % text)
            values.append(text[opening + 1:])
            break
        values.append(text[opening + 1:closing])
        pos = closing + 1
        after = text[pos:]
        nxt = after.find('"')
        between = after if nxt < 0 else after[:nxt]
        if (nxt < 0 and between) or (nxt >= 0 and not QUOTE_SEPARATOR.match(between)):
            report.warn(offset, "quoted text holds a double quote: %r" % text)
            break
    if any(ord(c) < 0x20 or ord(c) == 0x7F for v in values for c in v):
        report.warn(offset, "quoted text holds control characters: %r" % text)


def parse_pjl_block(data, pos, report, group, seen_set_line):
    """Reads PJL lines from pos until ENTER LANGUAGE or the stream's final
    UEL. Returns (pos, ended_by) with ended_by 'veloxr', 'end' or 'eof'."""
    while pos < len(data):
        start = pos
        if data.startswith(UEL, pos):
            pos += len(UEL)
            if pos == len(data):
                group["final_uel"] = True
                return pos, "end"
            group["uel_offsets"].append(start)
            if not data.startswith(b"@PJL", pos):
                report.error(pos, "UEL not followed by @PJL")
        nl = data.find(b"\n", pos)
        if nl < 0:
            rest = data[pos:]
            report.error(pos, "unterminated PJL text at the end of the stream: %s" % hex_preview(rest))
            return len(data), "eof"
        line = data[pos:nl]
        if line.endswith(b"\r"):
            line = line[:-1]
            uel_line = bool(group["uel_offsets"]) and group["uel_offsets"][-1] + len(UEL) == pos
            if not uel_line:
                report.warn(pos, "CR LF line end outside the UEL line")
        at = line.find(b"@PJL")
        if at != 0:
            # Bytes that are not a PJL line: a job-information block or a
            # pass-through. Allowed before the first "@PJL SET" line only.
            opaque = line if at < 0 else line[:at]
            entry = {"offset": pos, "length": len(opaque) + (1 if at < 0 else 0), "hex": hex_preview(opaque)}
            group["opaque"].append(entry)
            if seen_set_line[0]:
                report.error(pos, "unknown bytes among the PJL settings: %s" % entry["hex"])
            elif at > 0:
                report.warn(pos, "bytes without a line end glued to a PJL line")
            if at < 0:
                pos = nl + 1
                continue
            line = line[at:]
            pos += at
        text = line.decode("latin-1")
        group["lines"].append(text)
        check_pjl_line(line, pos, report)
        if text.startswith("@PJL SET "):
            seen_set_line[0] = True
            if text.startswith("@PJL SET VELOXREFFECTIVEBLOCKSIZE="):
                value = text.split("=", 1)[1]
                if value and all("0" <= c <= "9" for c in value):
                    group["block_size"] = int(value)
                else:
                    report.error(pos, "block size is not a number: %r" % value)
        pos = nl + 1
        if text == "@PJL ENTER LANGUAGE=VELOXR":
            return pos, "veloxr"
    return pos, "eof"


# ---- VELOXR records ----------------------------------------------------------------

def describe_format(word):
    count, index, mode = word >> 24, (word >> 16) & 0xFF, word & 0xFFFF
    low = mode & 0xFF
    if low == 0x00:
        resolution, bits = "300", 1
    elif low == 0x11:
        resolution, bits = "600", 1
    elif low == 0x21:
        resolution, bits = "600x1200", 1
    elif low & 0x0F == 0x01:
        resolution, bits = "600 two-bit", 2
    else:
        resolution, bits = "unknown", 1
    return {"format": "0x%08X" % word, "count": count, "index": index, "mode": "0x%04X" % mode,
            "compressed": bool(mode & 0x8000), "resolution": resolution, "bits": bits,
            "two_bit_mode": (low >> 4) if bits == 2 else None}


def parse_bih(bih):
    return {"dl": bih[0], "d": bih[1], "p": bih[2], "xd": u32(bih, 4), "yd": u32(bih, 8), "l0": u32(bih, 12),
            "mx": bih[16], "my": bih[17], "order": bih[18], "options": "0x%02X" % bih[19]}


def new_page(group_index, offset):
    return {"index": None, "group": group_index, "offset": offset, "media_name": None,
            "planes": [], "records": [], "end": None}


def parse_records(data, pos, report, group_index, pages, group):
    """Reads VELOXR records until a page end followed by 0x1B, or the end.
    Returns the position of the next PJL block."""
    page = None
    last_was_end = False
    while pos < len(data):
        if data[pos] == 0x1B:
            if page is not None:
                report.error(page["offset"], "page has plane headers but no page end")
                pages.append(page)
            elif not last_was_end:
                report.error(pos, "PJL text with no page since ENTER LANGUAGE")
            return pos
        if len(data) - pos < 8:
            report.error(pos, "truncated record header: %s" % hex_preview(data[pos:]))
            if page is not None:
                pages.append(page)
            return len(data)
        length, kind = u32(data, pos), u32(data, pos + 4)
        if length < 8 or length > len(data) - pos:
            report.error(pos, "record length %d does not fit the %d bytes left" % (length, len(data) - pos))
            if page is not None:
                pages.append(page)
            nxt = data.find(UEL, pos)
            return len(data) if nxt < 0 else nxt
        body = data[pos:pos + length]
        record = {"offset": pos, "length": length, "type": "0x%X" % kind}
        if kind in (0x7F, 0xFF) and length == 8:
            if page is None:
                report.error(pos, "page end without a page (duplicate or abandoned page end)")
                pages.append({"index": None, "group": group_index, "offset": pos, "media_name": None,
                              "planes": [], "records": [record], "end": {"offset": pos, "type": "0x%X" % kind},
                              "orphan_end": True})
            else:
                page["records"].append(record)
                page["end"] = {"offset": pos, "type": "0x%X" % kind}
                pages.append(page)
                page = None
            last_was_end = True
            pos += length
            continue
        last_was_end = False
        if kind == 3:
            if length != 16 or u32(body, 8) != 4 or u32(body, 12) != 0:
                report.error(pos, "key command record is not {16, 3, 4, 0}")
            if page is not None:
                report.warn(pos, "key command inside a page")
            group["key_command"] = True
            pos += length
            continue
        if page is None:
            page = new_page(group_index, pos)
        page["records"].append(record)
        if kind == 2:
            if length < 16:
                report.error(pos, "media name record shorter than 16 bytes")
            else:
                count = u32(body, 12)
                if u32(body, 8) != 1 or count + 16 != length:
                    report.error(pos, "media name record words do not match its length")
                if not 1 <= count <= 23:
                    report.error(pos, "media name of %d characters" % count)
                if page["planes"]:
                    report.error(pos, "media name after a plane header")
                page["media_name"] = body[16:].decode("latin-1")
        elif kind == 0:
            if length != 52:
                report.error(pos, "plane header of %d bytes" % length)
            else:
                fmt = describe_format(u32(body, 12))
                param = struct.unpack_from("<I", body, 24)[0]
                plane = {"offset": pos, **fmt, "width_word": u32(body, 16),
                         "parameter": "0x%08X" % param, "parameter_value": param & 0xFFFF,
                         "duplex_side": "0x%X" % (param & 0xFFFF0000), "bih": parse_bih(body[32:52]),
                         "bih_bytes": body[32:52], "blocks": [], "pieces": []}
                for off, want in ((8, 16), (20, 0), (28, 20)):
                    if u32(body, off) != want:
                        report.error(pos, "plane header word at %d is %d, not %d" % (off, u32(body, off), want))
                if any(p["index"] == fmt["index"] for p in page["planes"]):
                    report.error(pos, "second plane header for plane %d in one page" % fmt["index"])
                if page["planes"] and page["planes"][0]["format"][:4] != plane["format"][:4]:
                    report.error(pos, "plane headers of one page disagree on the plane count")
                page["planes"].append(plane)
        elif kind == 1:
            if length < 20:
                report.error(pos, "plane block shorter than 20 bytes")
            else:
                n, code = u32(body, 16), u32(body, 12)
                if u32(body, 8) != 4 or n + 20 != length or code & 0xFFFFFF:
                    report.error(pos, "plane block words {%d, %d, 0x%08X, %d} do not match"
                                 % (length, u32(body, 8), code, n))
                index = code >> 24
                target = next((p for p in page["planes"] if p["index"] == index), None)
                if target is None:
                    report.error(pos, "block for plane %d without its plane header" % index)
                else:
                    target["blocks"].append(body[20:])
                    target["pieces"].append(len(body) - 20)
        else:
            report.error(pos, "unknown record type 0x%X" % kind)
        pos += length
    if page is not None:
        report.error(page["offset"], "stream ends inside a page")
        pages.append(page)
    return pos


# ---- Plane data ---------------------------------------------------------------------

def scan_markers(data):
    """Walks T.82 stripe data: counts stripe ends and notes other marker
    segments, skipping 0xFF 0x00 stuffing."""
    found = {"stripes": 0, "markers": {}, "trailing": 0, "problem": None}
    pos, last_end = 0, 0
    while pos < len(data):
        ff = data.find(b"\xff", pos)
        if ff < 0 or ff + 1 >= len(data):
            if ff >= 0:
                found["problem"] = "data end inside a marker"
            break
        code = data[ff + 1]
        if code == 0x00:
            pos = ff + 2
            continue
        name = MARKER_NAMES.get(code, "0x%02X" % code)
        found["markers"][name] = found["markers"].get(name, 0) + 1
        if code in (0x02, 0x03):
            found["stripes"] += 1
            pos = last_end = ff + 2
        elif code == 0x05:
            pos = ff + 6
        elif code == 0x06:
            pos = ff + 8
        elif code == 0x07:
            if ff + 6 > len(data):
                found["problem"] = "truncated COMMENT"
                break
            pos = ff + 6 + u32(data, ff + 2)
        else:
            found["problem"] = "marker %s" % name
            pos = ff + 2
    found["trailing"] = len(data) - last_end
    return found


def read_pbm(blob):
    """Width, height and packed rows of a binary PBM."""
    if not blob.startswith(b"P4"):
        raise ValueError("not a binary PBM")
    fields, pos = [], 2
    while len(fields) < 2:
        while pos < len(blob) and blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            pos = blob.index(b"\n", pos) + 1
            continue
        start = pos
        while pos < len(blob) and blob[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(blob[start:pos]))
    pos += 1
    width, height = fields
    stride = (width + 7) // 8
    rows = blob[pos:pos + stride * height]
    if len(rows) != stride * height:
        raise ValueError("PBM shorter than its size")
    return width, height, rows


def jbig_decode(bih, data, tool, workdir, name="plane"):
    """Decodes BIH + data with jbgtopbm: (width, height, rows) or raises.
    `name` names its files in `workdir`, so that planes decode side by side."""
    src = os.path.join(workdir, name + ".jbg")
    dst = os.path.join(workdir, name + ".pbm")
    with open(src, "wb") as f:
        f.write(bih + data)
    if os.path.exists(dst):
        os.remove(dst)
    run = subprocess.run([tool, src, dst], capture_output=True, timeout=300)
    if run.returncode != 0 or not os.path.exists(dst):
        message = (run.stderr or run.stdout).decode("latin-1", "replace").strip().splitlines()
        raise ValueError("jbgtopbm: " + (message[-1] if message else "exit %d" % run.returncode))
    with open(dst, "rb") as f:
        return read_pbm(f.read())


class Raster:
    """A decoded plane: bits 1 or 2 per pixel, rows MSB first."""

    def __init__(self, width, height, bits, rows):
        self.width, self.height, self.bits, self.rows = width, height, bits, rows
        self.stride = (width * bits + 7) // 8

    def row(self, y):
        return self.rows[y * self.stride:(y + 1) * self.stride]


def mask_row(row, width):
    """A row with the bits past `width` cleared."""
    if width % 8 == 0 or not row:
        return row
    last = row[-1] & (0xFF << (8 - width % 8)) & 0xFF
    return row[:-1] + bytes([last])


def row_array(raster):
    """The raster's rows as a (height, stride) array of bytes, the bits past
    the width cleared."""
    rows = np.frombuffer(raster.rows, np.uint8, raster.stride * raster.height).reshape(raster.height, raster.stride)
    used = raster.width * raster.bits % 8
    if used and raster.height:
        rows = rows.copy()
        rows[:, -1] &= (0xFF << (8 - used)) & 0xFF
    return rows


def levels_of(rows, bits, width):
    """Packed rows (an array of bytes) as levels, 0/1 or 0..3, one byte per
    pixel, `width` pixels a row."""
    if bits == 1:
        return np.unpackbits(rows, axis=1)[:, :width]
    levels = np.empty((rows.shape[0], rows.shape[1] * 4), np.uint8)
    for i in range(4):
        levels[:, i::4] = (rows >> (6 - 2 * i)) & 3
    return levels[:, :width]


def pixel_array(raster):
    """The raster as a (height, width) array of levels, 0/1 or 0..3."""
    return levels_of(row_array(raster), raster.bits, raster.width)


POPCOUNT = bytes(bin(b).count("1") for b in range(256))
LOW_BITS = bytes(b & 0x55 for b in range(256))


def ink_coverage(raster):
    """The share of the plane's full ink: inked pixels of a one-bit plane,
    the mean level over 3 of a two-bit plane."""
    pixels = raster.width * raster.height
    if not pixels:
        return 0.0
    rows = bytearray(raster.rows[:raster.stride * raster.height])
    used = raster.width * raster.bits % 8
    if used:
        mask = (0xFF << (8 - used)) & 0xFF
        rows[raster.stride - 1::raster.stride] = bytes(b & mask for b in rows[raster.stride - 1::raster.stride])
    ones = int.from_bytes(rows, "big").bit_count()
    if raster.bits == 1:
        return ones / pixels
    low = int.from_bytes(rows.translate(LOW_BITS), "big").bit_count()
    return (2 * ones - low) / (3 * pixels)  # high bits count twice


def join_two_bit_quads(one_bit, width, plane, report):
    """Rows 4k (low bits) and 4k+1 (high bits) into one row of two-bit
    levels; rows 4k+2 and 4k+3 must be white."""
    stride1 = (width + 7) // 8
    quads = one_bit.height // 4
    if one_bit.height % 4:
        report.error(plane["offset"], "two-bit plane of %d lines, not a multiple of 4" % one_bit.height)
    if np is not None:
        rows = np.frombuffer(one_bit.rows, np.uint8, 4 * quads * stride1).reshape(quads, 4, stride1)
        dirty = int(np.count_nonzero(rows[:, 2:, :].any(axis=(1, 2))))
        low = np.unpackbits(rows[:, 0, :], axis=1)[:, :width]
        high = np.unpackbits(rows[:, 1, :], axis=1)[:, :width]
        levels = np.zeros((quads, (width + 3) // 4 * 4), np.uint8)
        levels[:, :width] = high << 1 | low
        packed = levels[:, 0::4] << 6 | levels[:, 1::4] << 4 | levels[:, 2::4] << 2 | levels[:, 3::4]
        if dirty:
            report.error(plane["offset"], "%d line quads have ink in lines 4k+2 or 4k+3" % dirty)
        return Raster(width, quads, 2, packed.tobytes())
    out = bytearray()
    dirty = 0
    for k in range(quads):
        low = mask_row(one_bit.rows[(4 * k) * stride1:(4 * k + 1) * stride1], width)
        high = mask_row(one_bit.rows[(4 * k + 1) * stride1:(4 * k + 2) * stride1], width)
        spare = one_bit.rows[(4 * k + 2) * stride1:(4 * k + 4) * stride1]
        if any(spare):
            dirty += 1
        lo = int.from_bytes(low, "big")
        hi = int.from_bytes(high, "big")
        # Interleave: pixel x takes (high bit, low bit) as its two bits.
        value = spread_bits(hi, stride1 * 8) << 1 | spread_bits(lo, stride1 * 8)
        packed = value.to_bytes(stride1 * 2, "big")
        out += packed[:(width * 2 + 7) // 8]
    if dirty:
        report.error(plane["offset"], "%d line quads have ink in lines 4k+2 or 4k+3" % dirty)
    return Raster(width, quads, 2, bytes(out))


def spread_bits(value, nbits):
    """Moves bit i of value to bit 2i (MSB-first pixel order is kept)."""
    table = SPREAD
    out = 0
    shift = 0
    while nbits > 0:
        out |= table[value & 0xFF] << shift
        value >>= 8
        shift += 16
        nbits -= 8
    return out


SPREAD = [sum(((b >> i) & 1) << (2 * i) for i in range(8)) for b in range(256)]


def jbig_input(plane):
    """What jbgtopbm gets for a compressed plane: (BIH, data, marker scan,
    patched YD or None). The BIH's YD is patched to stripes x L0 when the
    data hold another number of stripes than YD needs; BIH is None when the
    data hold no stripe end at all."""
    bih = plane["bih"]
    data = b"".join(plane["blocks"])
    scan = scan_markers(data)
    l0 = bih["l0"] or 1
    if scan["stripes"] == (bih["yd"] + l0 - 1) // l0:
        return plane["bih_bytes"], data, scan, None
    if scan["stripes"] == 0:
        return None, data, scan, None
    patched = scan["stripes"] * l0
    return plane["bih_bytes"][:8] + struct.pack(">I", patched) + plane["bih_bytes"][12:], data, scan, patched


def plane_too_large(bih_bytes):
    xd, yd = struct.unpack_from(">II", bih_bytes, 4)
    return xd > MAX_PLANE_WIDTH or (xd + 7) // 8 * 8 * yd > MAX_PLANE_PIXELS


def decode_plane(plane, group, options, report, workdir, decoding=None):
    """The plane's raster, or None. `decoding`, when given, is the jbgtopbm
    run of jbig_input(plane) already under way (a future)."""
    bih = plane["bih"]
    width = bih["xd"]
    data = b"".join(plane["blocks"])
    plane["data_bytes"] = len(data)
    plane["block_count"] = len(plane["blocks"])
    if width == 0:
        report.error(plane["offset"], "plane width XD is 0")
        return None
    if width > MAX_PLANE_WIDTH:
        report.error(plane["offset"], "plane width XD %d is wider than the decoder takes" % width)
        return None
    if plane["compressed"]:
        bih_bytes, data, scan, patched = jbig_input(plane)
        plane["stripes"] = scan["stripes"]
        plane["markers"] = scan["markers"]
        if scan["problem"]:
            report.error(plane["offset"], "plane data: %s" % scan["problem"])
        if scan["trailing"]:
            report.error(plane["offset"], "%d bytes after the last stripe end" % scan["trailing"])
        l0 = bih["l0"] or 1
        expected = (bih["yd"] + l0 - 1) // l0
        if scan["stripes"] != expected:
            report.error(plane["offset"], "plane data hold %d stripes, the header's YD %d needs %d"
                         % (scan["stripes"], bih["yd"], expected))
            if bih_bytes is None:
                return None
            plane["yd_patched"] = patched
        if plane_too_large(bih_bytes):
            lines = struct.unpack_from(">I", bih_bytes, 8)[0]
            report.error(plane["offset"], "plane of %d x %d pixels is larger than the decoder takes" % (width, lines))
            return None
        try:
            if decoding is not None:
                w, h, rows = decoding.result()
            else:
                w, h, rows = jbig_decode(bih_bytes, data, options.jbgtopbm, workdir)
        except (ValueError, OSError, subprocess.SubprocessError) as e:
            report.error(plane["offset"], "plane %s does not decode: %s" % (PLANE_NAMES[plane["index"] & 3], e))
            return None
        raster = Raster(w, h, 1, rows)
        if plane["bits"] == 2:
            return join_two_bit_quads(raster, width, plane, report)
        if options.expected_lines and options.expected_lines < raster.height:
            raster = Raster(w, options.expected_lines, 1, rows[:raster.stride * options.expected_lines])
        return raster
    # Raw rows; their length comes from the PJL block size.
    stride1 = (width + 7) // 8
    row_bytes = stride1
    size = group.get("block_size")
    if size is None:
        report.warn(plane["offset"], "no VELOXREFFECTIVEBLOCKSIZE line: rows taken as XD / 8 bytes")
    elif (size - 20) % 256 or size < 20:
        report.error(plane["offset"], "block size %d is not 256 rows plus 20" % size)
    else:
        row_bytes = (size - 20) // 256
    if row_bytes == 0:
        report.error(plane["offset"], "rows of 0 bytes")
        return None
    for i, block in enumerate(plane["blocks"]):
        if len(block) % row_bytes:
            report.error(plane["offset"], "block %d of %d bytes is not whole rows of %d" % (i, len(block), row_bytes))
    rows = data[:len(data) - len(data) % row_bytes]
    height = len(rows) // row_bytes
    if plane["bits"] == 2:
        stride2 = (width * 2 + 7) // 8
        if row_bytes == stride2 and stride2 != stride1:
            plane["layout"] = "two-bit rows"
            return Raster(width, height, 2, rows)
        if row_bytes == stride1:
            plane["layout"] = "split line quads"
            return join_two_bit_quads(Raster(width, height, 1, rows), width, plane, report)
        report.error(plane["offset"], "two-bit rows of %d bytes fit neither XD/4 nor XD/8" % row_bytes)
        return None
    if row_bytes != stride1:
        report.error(plane["offset"], "rows of %d bytes for XD %d" % (row_bytes, width))
        return None
    return Raster(width, height, 1, rows)


# ---- Images -------------------------------------------------------------------------

def write_netpbm(path, raster):
    with open(path, "wb") as f:
        if raster.bits == 1:
            f.write(b"P4\n%d %d\n" % (raster.width, raster.height))
            if np is not None:
                f.write(row_array(raster).tobytes())
                return
            for y in range(raster.height):
                f.write(mask_row(raster.row(y), raster.width))
        else:
            f.write(b"P5\n%d %d\n3\n" % (raster.width, raster.height))
            if np is not None:
                f.write(pixel_array(raster).tobytes())
                return
            for y in range(raster.height):
                f.write(two_bit_levels(raster.row(y), raster.width))


UNPACK1 = [bytes((b >> (7 - i)) & 1 for i in range(8)) for b in range(256)]
UNPACK2 = [bytes((b >> (6 - 2 * i)) & 3 for i in range(4)) for b in range(256)]


def two_bit_levels(row, width):
    return b"".join(UNPACK2[b] for b in row)[:width]


# Levels held at once while a preview is summed.
PREVIEW_STEP_BYTES = 1 << 24


def coverage_rows(raster, scale, width, height, scale_y=None):
    """Ink of the raster in 0..255 per preview pixel, averaged over
    scale x scale_y source pixels (scale_y defaults to scale); rows beyond
    the raster are white."""
    scale_y = scale_y or scale
    full = 3 if raster.bits == 2 else 1
    out_w = (width + scale - 1) // scale
    out_h = (height + scale_y - 1) // scale_y
    area = scale * scale_y * full
    if np is not None:
        packed = row_array(raster)
        used = min(raster.width, width)
        out = np.empty((out_h, out_w), np.uint8)
        # Preview rows a step: the pixels of a step stay in the cache, and a
        # step never holds more than 16 MiB of levels however large the scale.
        # Where one preview row alone needs more, its source rows are summed
        # a few at a time.
        rows_step = max(1, PREVIEW_STEP_BYTES // max(1, used))
        band = max(1, min(64, rows_step // scale_y))
        for oy in range(0, out_h, band):
            n = min(band, out_h - oy)
            y0, y1 = oy * scale_y, min((oy + n) * scale_y, raster.height)
            # Down the columns first (whole rows at a time), then across; the
            # columns past the raster are white.
            columns = np.zeros((n, out_w * scale), np.uint32)
            if scale_y <= rows_step:
                block = np.zeros((n * scale_y, used), np.uint8)
                if y1 > y0:
                    block[:y1 - y0] = levels_of(packed[y0:y1], raster.bits, used)
                columns[:, :used] = block.reshape(n, scale_y, used).sum(axis=1, dtype=np.uint32)
            else:
                for ys in range(y0, y1, rows_step):
                    ye = min(ys + rows_step, y1)
                    columns[0, :used] += levels_of(packed[ys:ye], raster.bits, used).sum(axis=0, dtype=np.uint32)
            sums = columns.reshape(n, out_w, scale).sum(axis=2, dtype=np.uint64)
            out[oy:oy + n] = np.minimum(255, (sums * 255 + area // 2) // area)
        return out
    rows = []
    for oy in range(out_h):
        sums = [0] * (out_w * scale)
        for y in range(oy * scale_y, min((oy + 1) * scale_y, raster.height)):
            r = raster.row(y)
            px = b"".join(UNPACK2[b] for b in r) if raster.bits == 2 else b"".join(UNPACK1[b] for b in r)
            for x, v in enumerate(px[:min(raster.width, width)]):
                if v:
                    sums[x] += v
        line = bytearray(out_w)
        for ox in range(out_w):
            s = sum(sums[ox * scale:(ox + 1) * scale])
            line[ox] = min(255, (s * 255 + area // 2) // area)
        rows.append(line)
    return rows


def write_png(path, width, height, rgb_rows):
    """An 8-bit RGB PNG of `rgb_rows`: a list of rows or a (height, width * 3)
    array."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    if np is not None and isinstance(rgb_rows, np.ndarray):
        filtered = np.zeros((height, 1 + width * 3), np.uint8)  # filter type 0 before each row
        filtered[:, 1:] = rgb_rows.reshape(height, width * 3)
        raw = filtered.tobytes()
    else:
        raw = b"".join(b"\x00" + bytes(r) for r in rgb_rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


# The sample printer's toners as colour/data/README.md describes them: the
# CIELAB (relative to the D50 paper) of the 16 solids and overprints, index
# bits 1 C, 2 M, 4 Y, 8 K; dot gain a + 4 g a (1 - a) with g at 50 %; mixed by
# Yule-Nielsen-modified Neugebauer (n = 2) on X, Y and Z.
SAMPLE_TONER_LAB = [(100, 0, 0), (55, -37, -48), (48, 74, -3), (25, 20, -40),
                    (89, -5, 90), (50, -62, 24), (47, 68, 46), (22, 1, 4),
                    (18, 0, 1), (15, -6, -3), (14, 8, -2), (11, 3, -7),
                    (17, -1, 8), (13, -7, 3), (13, 7, 4), (9, 0, 0)]
SAMPLE_DOT_GAIN = (0.12, 0.12, 0.14, 0.12)
D50 = (0.96422, 1.0, 0.82521)


def lab_to_xyz(lab, white):
    fy = (lab[0] + 16) / 116.0
    f = (lab[1] / 500.0 + fy, fy, fy - lab[2] / 200.0)
    out = []
    for v, w in zip(f, white):
        out.append(w * (v ** 3 if v ** 3 > 0.008856 else (v - 16 / 116.0) / 7.787))
    return out


def xyz_d50_to_srgb(xyz):
    # Bradford-adapted D50 -> linear sRGB, then the sRGB curve.
    m = ((3.1338561, -1.6168667, -0.4906146), (-0.9787684, 1.9161415, 0.0334540), (0.0719453, -0.2289914, 1.4052427))
    out = []
    for row in m:
        v = max(0.0, min(1.0, row[0] * xyz[0] + row[1] * xyz[1] + row[2] * xyz[2]))
        v = 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
        out.append(int(v * 255 + 0.5))
    return out


class SampleToners:
    """Preview colours of coverage (C, M, Y, K in 0..255) as the sample
    printer's toners print them; paper white shows as white."""

    def __init__(self):
        self.roots = []
        for lab in SAMPLE_TONER_LAB:
            xyz = lab_to_xyz(lab, D50)
            self.roots.append([(x / w) ** 0.5 for x, w in zip(xyz, D50)])
        self.cache = {}

    def colour(self, cover):
        got = self.cache.get(cover)
        if got is not None:
            return got
        eff = []
        for v, g in zip(cover, SAMPLE_DOT_GAIN):
            a = v / 255.0
            eff.append(a + 4 * g * a * (1 - a))
        root = [0.0, 0.0, 0.0]
        for i, r in enumerate(self.roots):
            w = 1.0
            for bit in range(4):
                w *= eff[bit] if i >> bit & 1 else 1 - eff[bit]
            if w:
                for ch in range(3):
                    root[ch] += w * r[ch]
        got = bytes(xyz_d50_to_srgb([root[ch] ** 2 * D50[ch] for ch in range(3)]))
        self.cache[cover] = got
        return got

    def image(self, planes):
        """The same colours for whole C, M, Y, K coverage arrays (numpy)."""
        eff = []
        for v, g in zip(planes, SAMPLE_DOT_GAIN):
            a = v.astype(np.float64) / 255.0
            eff.append(a + 4 * g * a * (1 - a))
        root = np.zeros(planes[0].shape + (3,))
        for i, r in enumerate(self.roots):
            w = np.ones(planes[0].shape)
            for bit in range(4):
                w *= eff[bit] if i >> bit & 1 else 1 - eff[bit]
            root += w[..., None] * np.array(r)
        xyz = root ** 2 * np.array(D50)
        m = np.array(((3.1338561, -1.6168667, -0.4906146), (-0.9787684, 1.9161415, 0.0334540),
                      (0.0719453, -0.2289914, 1.4052427)))
        v = np.clip(xyz @ m.T, 0.0, 1.0)
        v = np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)
        return (v * 255 + 0.5).astype(np.uint8)


def compose_preview(path, rasters, scale, scale_y=None, toners="ideal", turned=False):
    """C, M, Y, K coverage as inks on white paper: ideal inks (each takes
    away its complement) or the sample printer's toners. Each preview pixel
    stands for scale x scale_y plane pixels (scale_y defaults to scale).
    `turned`: the planes are stored turned by 180 degrees (the back side of
    a duplex job); the preview turns them back, so it shows the side the
    right way up."""
    scale_y = scale_y or scale
    width = max(r.width for r in rasters.values())
    height = max(r.height for r in rasters.values())
    out_w, out_h = (width + scale - 1) // scale, (height + scale_y - 1) // scale_y
    cover = {name: coverage_rows(r, scale, width, height, scale_y) for name, r in rasters.items()}
    preview = {"file": path, "width": out_w, "height": out_h, "scale": scale, "toners": toners}
    if scale_y != scale:
        preview["scale_y"] = scale_y
    if turned:
        preview["turned"] = True
    if np is not None:
        blank = np.zeros((out_h, out_w), np.uint8)
        if toners == "sample":
            rgb = SampleToners().image([cover.get(name, blank) for name in PLANE_NAMES[:4]])
        else:
            white = 255 - cover.get("K", blank).astype(np.uint16)
            rgb = np.empty((out_h, out_w, 3), np.uint8)
            for i, name in enumerate(PLANE_NAMES[:3]):
                rgb[:, :, i] = (255 - cover.get(name, blank).astype(np.uint16)) * white // 255
        if turned:
            rgb = np.ascontiguousarray(rgb[::-1, ::-1])
        write_png(path, out_w, out_h, rgb)
        return preview
    blank = bytearray(out_w)
    model = SampleToners() if toners == "sample" else None
    rows = []
    for y in range(out_h):
        c = cover.get("C", [blank] * out_h)[y]
        m = cover.get("M", [blank] * out_h)[y]
        yy = cover.get("Y", [blank] * out_h)[y]
        k = cover.get("K", [blank] * out_h)[y]
        line = bytearray(out_w * 3)
        for x in range(out_w):
            if model is not None:
                line[3 * x:3 * x + 3] = model.colour((c[x], m[x], yy[x], k[x]))
                continue
            white = 255 - k[x]
            line[3 * x] = (255 - c[x]) * white // 255
            line[3 * x + 1] = (255 - m[x]) * white // 255
            line[3 * x + 2] = (255 - yy[x]) * white // 255
        rows.append(line)
    if turned:
        rows = [bytearray(b"".join(bytes(line[3 * x:3 * x + 3]) for x in range(out_w - 1, -1, -1)))
                for line in reversed(rows)]
    write_png(path, out_w, out_h, rows)
    return preview


# ---- Job --------------------------------------------------------------------------

def parse_job(data, report):
    job = {"opaque_prefix": None, "groups": [], "pages": []}
    first = data.find(UEL)
    prefix_end = len(data) if first < 0 else first
    if prefix_end:
        prefix = data[:prefix_end]
        # An abandoned first page ends with a page end before any job header.
        if len(prefix) >= 8 and u32(prefix, 0) == 8 and u32(prefix, 4) in (0x7F, 0xFF):
            report.error(0, "page end record before the job header")
        else:
            report.warn(0, "%d unknown bytes before the first UEL" % prefix_end)
        job["opaque_prefix"] = {"offset": 0, "length": prefix_end, "hex": hex_preview(prefix)}
    if first < 0:
        report.error(len(data), "no UEL: not a PJL job")
        return job
    pos = first
    seen_set_line = [False]
    ended = False
    while pos < len(data):
        group = {"offset": pos, "uel_offsets": [], "lines": [], "opaque": [], "block_size": None,
                 "key_command": False, "pages": [], "final_uel": False}
        job["groups"].append(group)
        pos, how = parse_pjl_block(data, pos, report, group, seen_set_line)
        if how == "end":
            ended = True
            break
        if how == "eof":
            break
        before = len(job["pages"])
        pos = parse_records(data, pos, report, len(job["groups"]) - 1, job["pages"], group)
        group["pages"] = list(range(before, len(job["pages"])))
    for i, page in enumerate(job["pages"]):
        page["index"] = i
    classify_groups(job, report)
    if not ended:
        report.error(len(data), "stream does not end with the trailer's UEL")
    return job


def classify_groups(job, report):
    for i, group in enumerate(job["groups"]):
        lines = group["lines"]
        kinds = []
        if any(l.startswith("@PJL JOB NAME") for l in lines):
            kinds.append("header")
        if any(l == "@PJL ENTER LANGUAGE=VELOXR" for l in lines):
            kinds.append("settings")
        if any(l.startswith("@PJL EOJ") for l in lines):
            kinds.append("trailer")
        group["kind"] = "+".join(kinds) or "unknown"
        if i == 0 and "header" not in kinds:
            report.error(group["offset"], "the first PJL block has no JOB line")
        if i > 0 and "settings" in kinds and "@PJL RESET" not in lines:
            report.error(group["offset"], "a later page-settings block without @PJL RESET")
        if "trailer" in kinds and i != len(job["groups"]) - 1:
            report.error(group["offset"], "trailer before the end of the stream")
    if job["groups"] and "trailer" not in job["groups"][-1]["kind"]:
        report.error(job["groups"][-1]["offset"], "no trailer (@PJL EOJ) at the end")
    if not job["pages"]:
        report.warn(0, "job without pages")


BACK_SIDE = 0x20000  # duplex side of the plane parameter: 0 simplex, 0x10000 front, 0x20000 back


def is_back_side(page):
    """Whether the page is the back side of a duplex sheet."""
    return any(int(p["duplex_side"], 16) == BACK_SIDE for p in page["planes"])


def fed_long_edge(job, page):
    """Whether the page's paper is fed long edge first: its PJL paper is a
    long-edge name ("A4LONGEDGE")."""
    lines = job["groups"][page["group"]]["lines"] if page.get("group") is not None else []
    return any(l.startswith("@PJL SET PAPER=") and l.endswith("LONGEDGE") for l in lines)


def back_side_turned(job, page, duplex):
    """Whether a back side is stored turned by 180 degrees: the driver turns
    it when the sheet turns over its long edge (or over its short edge when
    the paper is fed long edge first), so that it reads the right way up on
    the sheet. The stream does not carry the binding: `duplex` ("long" or
    "short", how the job was printed) tells it; None when not known."""
    if duplex is None or not is_back_side(page):
        return None
    return (duplex == "long") != fed_long_edge(job, page)


def preview_scales(page, rasters, options):
    """Plane pixels per preview pixel across and down: 600 x 1200 dpi planes
    take twice as many lines as columns, so that the preview keeps the
    page's shape. By default the preview fits 1,200 pixels."""
    tall = 2 if any(p["resolution"] == "600x1200" for p in page["planes"]) else 1
    scale = options.preview_scale
    if not scale:
        longest = max(max(r.width, (r.height + tall - 1) // tall) for r in rasters.values())
        scale = max(1, (longest + 1199) // 1200)
    return scale, scale * tall


def decode(data, options, ink=None):
    """The job's report (a dict, as the JSON shows it). With `ink` (a dict),
    the ink coverage of each decoded plane goes there too, by (page index,
    plane position)."""
    report = Report()
    job = parse_job(data, report)
    workdir = tempfile.mkdtemp(prefix="ktrv-decode-")
    progress = getattr(options, "progress", False)
    try:
        # The planes of a page decode side by side (jbgtopbm runs in parallel).
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for page in job["pages"]:
                if progress:
                    sys.stderr.write("\rdecode_job: page %d of %d" % (page["index"] + 1, len(job["pages"])))
                    sys.stderr.flush()
                group = job["groups"][page["group"]]
                decoding = {}
                for n, plane in enumerate(page["planes"]):
                    if plane["compressed"] and plane["bih"]["xd"]:
                        bih_bytes, blocks, _, _ = jbig_input(plane)
                        if bih_bytes is not None and not plane_too_large(bih_bytes):
                            decoding[n] = pool.submit(jbig_decode, bih_bytes, blocks, options.jbgtopbm, workdir,
                                                      "plane%d" % n)
                rasters = {}
                for n, plane in enumerate(page["planes"]):
                    if plane["count"] not in (1, 4):
                        report.error(plane["offset"], "plane count %d" % plane["count"])
                    raster = decode_plane(plane, group, options, report, workdir, decoding.get(n))
                    name = PLANE_NAMES[plane["index"] & 3]
                    if raster is None:
                        continue
                    plane["decoded"] = {"width": raster.width, "height": raster.height, "bits": raster.bits,
                                        "crc32": "%08x" % (zlib.crc32(raster.rows) & 0xFFFFFFFF),
                                        "ink": any(raster.rows)}
                    if ink is not None:
                        ink[(page["index"], n)] = ink_coverage(raster)
                    rasters[name] = raster
                    if options.out:
                        ext = "pbm" if raster.bits == 1 else "pgm"
                        path = os.path.join(options.out, "page%03d-%s.%s" % (page["index"] + 1, name, ext))
                        write_netpbm(path, raster)
                        plane["file"] = path
                if page["planes"] and len(page["planes"]) != page["planes"][0]["count"]:
                    report.error(page["offset"], "page has %d plane headers, its format words say %d"
                                 % (len(page["planes"]), page["planes"][0]["count"]))
                if options.out and rasters:
                    scale, scale_y = preview_scales(page, rasters, options)
                    page["preview"] = compose_preview(
                        os.path.join(options.out, "page%03d.png" % (page["index"] + 1)), rasters, scale, scale_y,
                        options.toners, turned=bool(back_side_turned(job, page, options.duplex)))
    finally:
        if progress and job["pages"]:
            sys.stderr.write("\n")
        shutil.rmtree(workdir, ignore_errors=True)
    for page in job["pages"]:
        for plane in page["planes"]:
            del plane["blocks"]
            del plane["bih_bytes"]
    for group in job["groups"]:
        if group["key_command"] is False:
            del group["key_command"]
    job["errors"] = report.errors
    job["warnings"] = report.warnings
    job["ok"] = not report.errors
    return job


# ---- Summary ------------------------------------------------------------------------

SECRET_LINE = re.compile(r"^(@PJL ZEV(?:SECURE|PROOF) PASSWORD=)\S*")


def summary_text(job, ink, source=None, size=None, duplex=None):
    """The job in plain text: its verdict, the PJL lines of each block (the
    print PIN masked), and each page with its planes and their ink."""
    out = []
    if source is not None:
        out.append("Job file: %s (%s bytes)" % (source, format(size, ",")))
    errors, warnings = job.get("errors", []), job.get("warnings", [])
    out.append("Result: %s, %d error%s, %d warning%s" % (
        "well formed" if job.get("ok") else "NOT well formed", len(errors), "" if len(errors) == 1 else "s",
        len(warnings), "" if len(warnings) == 1 else "s"))
    pages = job.get("pages", [])
    out.append("Pages: %d" % len(pages))
    for g, group in enumerate(job.get("groups", [])):
        out.append("")
        out.append("PJL block %d (%s), at offset %d:" % (g + 1, group.get("kind", "unknown"), group["offset"]))
        for line in group["lines"]:
            out.append("  " + SECRET_LINE.sub(r"\1****", line))
        if group.get("key_command"):
            out.append("  (key command record)")
        if group.get("pages"):
            out.append("  pages: %s" % ", ".join(str(p + 1) for p in group["pages"]))
    for page in pages:
        out.append("")
        end = page.get("end") or {}
        kind = {"0xFF": "printed", "0x7F": "blank or abandoned"}.get(end.get("type"), "no page end")
        media = page.get("media_name")
        out.append("Page %d: %d plane%s, %s%s, page end %s (%s)" % (
            page["index"] + 1, len(page["planes"]), "" if len(page["planes"]) == 1 else "s",
            page["planes"][0]["resolution"] + " dpi" if page["planes"] else "no planes",
            ", media \"%s\"" % media if media else "", end.get("type", "-"), kind))
        if is_back_side(page):
            turned = back_side_turned(job, page, duplex)
            if turned is None:
                out.append("  back side of a duplex sheet: the job does not say how the sheet turns (--duplex long "
                           "or short)%s" % ("; the preview shows it as stored" if page.get("preview") else ""))
            elif turned:
                out.append("  back side of a duplex sheet: its planes are stored turned by 180 degrees%s"
                           % ("; the preview shows it the right way up" if page.get("preview") else ""))
            else:
                out.append("  back side of a duplex sheet: its planes are stored as the side reads")
        if page.get("preview"):
            out.append("  preview: %s (%d x %d)" % (page["preview"]["file"], page["preview"]["width"],
                                                    page["preview"]["height"]))
        if page["planes"]:
            out.append("  %-5s %-13s %-4s %-10s %12s %7s %8s %7s" % (
                "plane", "pixels", "bits", "data", "bytes", "stripes", "AT moves", "ink"))
        for n, plane in enumerate(page["planes"]):
            decoded = plane.get("decoded")
            size_text = "%d x %d" % (decoded["width"], decoded["height"]) if decoded else "not decoded"
            coverage = ink.get((page["index"], n))
            out.append("  %-5s %-13s %-4d %-10s %12s %7s %8s %7s" % (
                PLANE_NAMES[plane["index"] & 3], size_text, plane["bits"],
                "JBIG" if plane["compressed"] else "raw", format(plane.get("data_bytes", 0), ","),
                plane.get("stripes", "-"), plane.get("markers", {}).get("ATMOVE", 0) if plane["compressed"] else "-",
                "-" if coverage is None else "%.1f %%" % (100 * coverage)))
    for title, items in (("Errors", errors), ("Warnings", warnings)):
        if items:
            out.append("")
            out.append("%s:" % title)
            for item in items:
                where = "" if item.get("offset") is None else "at %d: " % item["offset"]
                out.append("  %s%s" % (where, item["message"]))
    return "\n".join(out) + "\n"


def summary_path(options):
    """Where the summary goes: --summary, else beside the --json file, else
    (without --json) standard output ("-"); None when the JSON report goes
    there."""
    if options.summary:
        return options.summary
    if options.json == "-":
        return None
    if options.json:
        base = options.json[:-5] if options.json.lower().endswith(".json") else options.json
        return base + ".txt"
    return "-"


def check_paths(options):
    """Why the job or an output path cannot be used, in one line, or None:
    checked before any work, so that a wrong path costs nothing."""
    def folder_problem(option, path):
        folder = os.path.dirname(os.path.abspath(path))
        if os.path.isdir(folder):
            return None
        return "%s %s: %s %s" % (option, path, folder, "is not a folder" if os.path.exists(folder)
                                 else "does not exist")

    if os.path.isdir(options.job) or not os.path.exists(options.job):
        why = "is a folder" if os.path.isdir(options.job) else "no such file"
        return "cannot read the job %s: %s" % (options.job, why)
    for option, path in (("--json", options.json), ("--summary", summary_path(options))):
        if not path or path == "-":
            continue
        if os.path.isdir(path):
            return "%s %s: is a folder; give a file name" % (option, path)
        if folder_problem(option, path):
            return folder_problem(option, path)
    if options.out and os.path.exists(options.out) and not os.path.isdir(options.out):
        return "--out %s: is a file, not a folder" % options.out
    if options.out and not os.path.exists(options.out):
        return folder_problem("--out", options.out)
    return None


def write_text(path, text):
    if path == "-":
        sys.stdout.write(text)
    else:
        with open(path, "w") as f:
            f.write(text)


def whole_number(low, high, meaning=""):
    """An argparse type: a whole number from `low` to `high`, else a wrong
    command line that names what the option takes (`meaning` adds what
    one of its values means)."""
    def take(text):
        try:
            value = int(text, 10)
        except ValueError:
            value = None
        if value is None or not low <= value <= high:
            raise argparse.ArgumentTypeError("%r is not a whole number from %d to %d%s" % (text, low, high, meaning))
        return value
    return take


def program(text):
    """An argparse type: a program that can be run, by path or on the PATH."""
    found = shutil.which(text)
    if not found:
        raise argparse.ArgumentTypeError("%r is not a program that can be run" % text)
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("job")
    parser.add_argument("--out", help="folder for the plane images and page previews")
    parser.add_argument("--json", help="write the report here (- for standard output)")
    parser.add_argument("--summary", help="write the plain-text summary here (default: beside the --json file, "
                        "with .txt in place of .json; without --json, standard output)")
    parser.add_argument("--duplex", choices=("long", "short"),
                        help="how the job's duplex sheets turn, which the job does not carry: a back side is then "
                        "shown the right way up (default: back sides shown as stored)")
    # Every option is checked here, before any work: a wrong value is a wrong
    # command line, never an error of the job.
    parser.add_argument("--expected-lines", type=whole_number(0, MAX_PLANE_PIXELS, " (0: no crop)"), default=0,
                        help="crop one-bit compressed planes to this many lines")
    parser.add_argument("--preview-scale", type=whole_number(0, MAX_PLANE_WIDTH, " (0: fit 1200)"), default=0,
                        help="source pixels per preview pixel across (0: fit 1200); 600x1200 dpi pages take "
                        "twice as many down")
    parser.add_argument("--toners", choices=("ideal", "sample"), default="ideal",
                        help="preview inks: ideal, or the sample printer's toners (colour/data/README.md)")
    parser.add_argument("--jbgtopbm", type=program,
                        help="jbigkit's decoder to run (default: jbgtopbm on the PATH)")
    options = parser.parse_args(argv)
    # Without jbgtopbm on the PATH a compressed plane is reported as one that
    # could not be decoded.
    options.jbgtopbm = options.jbgtopbm or shutil.which("jbgtopbm") or "jbgtopbm"
    options.progress = sys.stderr.isatty()
    problem = check_paths(options)
    if problem is None:
        try:
            with open(options.job, "rb") as f:
                data = f.read()
        except OSError as e:
            problem = "cannot read the job %s: %s" % (options.job, e.strerror or e)
    if problem is None and options.out:
        try:
            if not os.path.isdir(options.out):
                os.mkdir(options.out)
        except OSError as e:
            problem = "--out %s: %s" % (options.out, e.strerror or e)
    if problem is not None:
        sys.stderr.write("decode_job.py: %s\n" % problem)
        return 1
    ink = {}
    try:
        job = decode(data, options, ink)
    except Exception as e:  # a decoder fault is reported, never a traceback
        job = {"ok": False, "errors": [{"offset": None, "message": "decoder fault: %s: %s" % (type(e).__name__, e)}]}
    for group in job.get("groups", []):  # the print PIN never leaves the job file
        group["lines"] = [SECRET_LINE.sub(r"\1****", line) for line in group.get("lines", [])]
    try:
        if options.json:
            write_text(options.json, json.dumps(job, indent=1) + "\n")
        if summary_path(options):
            write_text(summary_path(options), summary_text(job, ink, options.job, len(data), options.duplex))
    except OSError as e:
        sys.stderr.write("decode_job.py: cannot write %s: %s\n" % (e.filename, e.strerror or e))
        return 1
    return 0 if job["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
