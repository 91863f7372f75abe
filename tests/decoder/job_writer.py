"""Test-only writer of job streams, byte by byte from the stream format's
tables, so the decoder can be tested before (and independently of) the
driver's own writer. Plane data come from jbigkit's pbmtojbg85."""

import os
import struct
import subprocess
import tempfile

UEL = b"\x1b%-12345X"


def words(*values):
    return b"".join(struct.pack(">I", v) for v in values)


def uel_line():
    return UEL + b"@PJL\r\n"


def job_header(name="WindowsNT", extra=b""):
    return (uel_line() + b'@PJL JOB NAME = "' + name.encode("latin-1") + b'"\n'
            + b'@PJL RDYMSG DISPLAY = ""\n' + extra)


def page_settings(block_size, first=True, paper="A4", key_command=False):
    out = b"" if first else uel_line() + b"@PJL RESET\n"
    for line in ("SET ZEVCUPAPERSIZECHECK=DISABLE", "SET ZEVPAPERSIZECHECK=DISABLE", "SET ZEVAUTOTRAYSWITCH=OFF",
                 "SET QTY=1", "SET COPIES=1", "SET ZEVDRUMCLEANINGMODE=OFF", "SET RESOLUTION=600",
                 "SET LPARM:PCL ZEVPRINTMARGIN=INCH1D6", "SET PAPER=" + paper,
                 "SET VELOXREFFECTIVEBLOCKSIZE=%d" % block_size, "ENTER LANGUAGE=VELOXR"):
        out += b"@PJL " + line.encode() + b"\n"
    if key_command:
        out += words(16, 3, 4, 0)
    return out


def trailer(doc="report.txt"):
    return uel_line() + b'@PJL EOJ NAME = "End ' + doc.encode("latin-1") + b'"\n' + UEL


def media_name(text):
    raw = text.encode("latin-1")
    return words(len(raw) + 16, 2, 1, len(raw)) + raw


def bih(xd, yd, l0=256, mx=16, options=0x48):
    return bytes([0, 0, 1, 0]) + struct.pack(">III", xd, yd, l0) + bytes([mx, 0, 0, options])


def plane_header(count, index, mode, width_word, parameter, xd, yd):
    return (words(52, 0, 16, count << 24 | index << 16 | mode, width_word, 0) + struct.pack("<I", parameter)
            + words(20) + bih(xd, yd))


def block(index, data):
    return words(len(data) + 20, 1, 4, index << 24, len(data)) + data


def page_end(kind=0xFF):
    return words(8, kind)


# ---- Plane data ------------------------------------------------------------------

class Bitmap:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.stride = (width + 7) // 8
        self.rows = bytearray(self.stride * height)

    def set(self, x, y):
        self.rows[y * self.stride + x // 8] |= 0x80 >> (x % 8)

    def get(self, x, y):
        return (self.rows[y * self.stride + x // 8] >> (7 - x % 8)) & 1

    def fill(self, x0, y0, x1, y1):
        for y in range(y0, min(y1, self.height)):
            for x in range(x0, min(x1, self.width)):
                self.set(x, y)


def pattern(width, height, seed):
    """A reproducible picture: a diagonal band, a box and scattered dots."""
    bm = Bitmap(width, height)
    state = seed * 2654435761 % 2 ** 32 or 1
    for y in range(height):
        for x in range(max(0, (y + seed) % width - 3), min(width, (y + seed) % width + 4)):
            bm.set(x, y)
    bm.fill(width // 4, height // 3, width // 2, height // 3 + 40)
    for _ in range(width * height // 50):
        state = (state * 1103515245 + 12345) % 2 ** 31
        bm.set(state % width, (state // width) % height)
    return bm


def jbig_stripes(bm, mx=0):
    """T.82 data of the bitmap as the driver sends it: no BIH, one piece
    per 256-line stripe."""
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.pbm"), os.path.join(d, "out.jbg")
        with open(src, "wb") as f:
            f.write(b"P4\n%d %d\n" % (bm.width, bm.height) + bytes(bm.rows))
        subprocess.run(["pbmtojbg85", "-s", "256", "-m", str(mx), "-p", "72", src, dst], check=True)
        with open(dst, "rb") as f:
            data = f.read()[20:]
    pieces, cur, i = [], bytearray(), 0
    while i < len(data):
        cur.append(data[i])
        if data[i] == 0xFF and i + 1 < len(data):
            i += 1
            cur.append(data[i])
            if data[i] == 0x02:
                pieces.append(bytes(cur))
                cur = bytearray()
        i += 1
    assert not cur, "data after the last stripe end"
    return pieces


def raw_blocks(rows, row_bytes, lines=256):
    """Uncompressed blocks of `lines` rows, the last one padded with white."""
    out = []
    step = row_bytes * lines
    for start in range(0, len(rows), step):
        chunk = bytes(rows[start:start + step])
        out.append(chunk + bytes(step - len(chunk)))
    return out


def split_two_bit(levels, width, height):
    """Rows of two-bit levels (list of lists 0..3) as line quads of one-bit
    rows: low bits, high bits, white, white."""
    stride = (width + 7) // 8
    out = bytearray()
    for y in range(height):
        low, high = bytearray(stride), bytearray(stride)
        for x in range(width):
            v = levels[y][x]
            if v & 1:
                low[x // 8] |= 0x80 >> (x % 8)
            if v & 2:
                high[x // 8] |= 0x80 >> (x % 8)
        out += low + high + bytes(2 * stride)
    return bytes(out)


def pack_two_bit(levels, width, height):
    """Rows of two-bit pixels, pixel x in byte x / 4 at bits 7-6 .. 1-0."""
    stride = (width * 2 + 7) // 8
    out = bytearray()
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            row[x // 4] |= levels[y][x] << (6 - 2 * (x % 4))
        out += row
    return bytes(out)
