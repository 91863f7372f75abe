#!/usr/bin/env python3
"""Seed corpora of the fuzz targets that Python can make from the project's
own files: the package's model INI files (with the target's selector byte),
small PNG files of every colour type and depth, escape runs (transform
blocks, tone curves, overlay DIBs of each depth, texts and switches) and
small job files for the decoder (decoder_seeds.py), PrintTickets with
DEVMODE snapshots for the PrintTicket provider, transform cache images and
calibration requests with density texts.

    make_seeds.py SEEDS_DIR

writes SEEDS_DIR/<target>/... for model_ini, png, escapes, decoder,
print_ticket, transform_cache and density.
"""

import argparse
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)
import decoder_seeds  # noqa: E402


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- Model INI files: byte 0 = file (low two bits) + model << 2 ----------------

MODEL_FILES = [("KTRVC26D.INI", "KTRVC26C.INI"), ("KTRVC36D.INI", "KTRVC36C.INI"), ("KTRVM26D.INI", "KTRVM26C.INI")]
COMMON_FILES = ["KTRVPAPR.INI", "KTRVUSER.INI"]


def model_ini(out):
    data = os.path.join(ROOT, "package", "data")
    for model, files in enumerate(MODEL_FILES):
        for which, name in enumerate(files + tuple(COMMON_FILES) if model == 0 else files):
            with open(os.path.join(data, name), "rb") as f:
                write(out, "%d-%s" % (model, name), bytes([which | model << 2]) + f.read())


# ---- PNG files ---------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b""):
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
            + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pngs(out):
    w, h = 7, 5
    grey = [bytes((x * 37 + y * 11) & 0xFF for x in range(w)) for y in range(h)]
    write(out, "grey8.png", png(w, h, 8, 0, grey))
    write(out, "grey16.png", png(w, h, 16, 0, [bytes(b for v in r for b in (v, v)) for r in grey]))
    write(out, "grey1.png", png(w, h, 1, 0, [bytes([0xA5]) for _ in range(h)]))
    write(out, "rgb8.png", png(w, h, 8, 2, [bytes(v for x in r for v in (x, 255 - x, x // 2)) for r in grey]))
    write(out, "rgba8.png", png(w, h, 8, 6, [bytes(v for x in r for v in (x, 0, 255, x)) for r in grey]))
    write(out, "greyalpha8.png", png(w, h, 8, 4, [bytes(v for x in r for v in (x, 128)) for r in grey]))
    palette = chunk(b"PLTE", bytes(range(12))) + chunk(b"tRNS", b"\x00\x80")
    write(out, "palette4.png", png(w, h, 4, 3, [bytes([0x01, 0x23, 0x30, 0x10]) for _ in range(h)], palette))
    write(out, "grey8x8.png", png(8, 8, 8, 0, [bytes(range(y, y + 8)) for y in range(8)]))
    # 8-bit RGB as the print command streams it: rows under each of the five
    # filters, the image data split over several IDAT chunks, strips up the page.
    w, h = 9, 40
    raw = b"".join(bytes([y % 5]) + bytes((x * 29 + y * 53) & 0xFF for x in range(w * 3)) for y in range(h))
    z = zlib.compress(raw)
    idat = b"".join(chunk(b"IDAT", z[i:i + 97]) for i in range(0, len(z), 97))
    write(out, "rgb8filters.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
          + idat + chunk(b"IEND", b""))


# ---- Escape runs: setup, width / 8, height / 8, then records -------------------

CODES = {"copycount": 1, "passthrough": 2, "altdraw": 4, "secure": 9, "account": 11, "transform0": 24,
         "transform1": 25, "tonecurves": 28, "firstpagemode": 30, "overlay": 33, "position": 34,
         "jobinfo": 36, "mono": 43, "appname": 46}


def record(code, data, out_length=0):
    return bytes([CODES[code]]) + struct.pack("<H", len(data)) + bytes([out_length]) + data


def dib(bits, width, height):
    table = (4 << bits) if bits <= 8 else 0
    row = (width * bits + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0)
    body = bytes((i * 29 + 7) & 0xFF for i in range(table + row * abs(height)))
    return header + body


def escapes(out):
    block = struct.pack("<I", 4848) + bytes(4844)
    curves = bytes(min(255, i % 256 + i // 256) for i in range(1024))
    base = bytes([0x01, 4, 3])
    write(out, "transforms-and-curves", base + record("transform0", block) + record("transform1", block)
          + record("tonecurves", curves) + record("mono", curves[:256]))
    write(out, "first-page-mode", base + record("firstpagemode", struct.pack("<I", 1))
          + record("transform0", block) + record("tonecurves", curves))
    for bits in (1, 4, 8, 16, 24, 32):
        write(out, "overlay-%d" % bits, bytes([0x01 | (bits & 0x30) << 1, 6, 5]) + record("transform0", block)
              + record("transform1", block) + record("overlay", dib(bits, 13, -9 if bits == 8 else 9))
              + record("position", struct.pack("<ii", 5, 3)))
    write(out, "overlay-mono-back", bytes([0x60, 3, 3]) + record("transform0", block)
          + record("overlay", dib(24, 20, 6)) + record("position", struct.pack("<ii", -3, 40)))
    write(out, "texts-and-switches", base + record("secure", b"job") + record("account", b"acct")
          + record("appname", "Writer\0".encode("utf-16-le")) + record("copycount", struct.pack("<I", 150), 4)
          + record("jobinfo", b"@PJL COMMENT\n") + record("passthrough", b"\x02\x00\x1b\x1b")
          + record("altdraw", struct.pack("<H", 1)))


# ---- PrintTickets: byte 0 = printer + 4 snapshot + 8 capabilities + 16 short caller ----

PSF = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
PSK = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
OWN = "http://schemas.pelmark.example/printing/2008/ktrv/printschema"


def ticket(body):
    return ('<psf:PrintTicket xmlns:psf="%s" xmlns:psk="%s" xmlns:ns0000="%s" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'version="1">%s</psf:PrintTicket>' % (PSF, PSK, OWN, body)).encode()


def feature(name, option, inner=""):
    return '<psf:Feature name="%s"><psf:Option name="%s">%s</psf:Option></psf:Feature>' % (name, option, inner)


def integer(name, value, element="ScoredProperty"):
    return ('<psf:%s name="%s"><psf:Value xsi:type="xsd:integer">%s</psf:Value></psf:%s>'
            % (element, name, value, element))


def print_tickets(out):
    import base64
    size = integer("psk:MediaSizeWidth", 210000) + integer("psk:MediaSizeHeight", 297000)
    full = (feature("psk:PageMediaSize", "psk:ISOA4", size) + feature("psk:JobInputBin", "ns0000:User0000000258")
            + feature("psk:PageMediaType", "ns0000:LabelMedium")
            + feature("psk:JobDuplexAllDocumentsContiguously", "psk:TwoSidedLongEdge")
            + feature("psk:PageResolution", "ns0000:X0600Y0600L4") + feature("psk:JobCollateAllDocuments", "psk:Collated")
            + integer("psk:JobCopiesAllDocuments", " 3 ", "ParameterInit")
            + feature("psk:PageOrientation", "psk:Landscape") + integer("psk:PageScalingScale", 80, "ParameterInit")
            + feature("psk:PageOutputColor", "psk:Grayscale"))
    for printer in range(3):
        write(out, "full-%d" % printer, bytes([printer]) + ticket(full))
        write(out, "full-caps-%d" % printer, bytes([printer | 8]) + ticket(full))
    write(out, "user-paper", bytes([16]) + ticket(feature("psk:PageMediaSize", "ns0000:User0000000300", size)))
    write(out, "parameter-ref", bytes([8]) + ticket(feature(
        "psk:PageMediaSize", "psk:ISOA5",
        '<psf:ScoredProperty name="psk:MediaSizeWidth"><psf:ParameterRef name="psk:PageMediaSizeMediaSizeWidth"/>'
        '</psf:ScoredProperty>')))
    # Snapshot texts: a header claiming a whole record over short and whole bodies.
    header = struct.pack("<64sHHHHI", b"", 0x401, 0x100, 220, 1644, 0)
    for name, length in (("snapshot-whole", 1864), ("snapshot-short", 940), ("snapshot-header", 72)):
        body = (header + bytes(range(256)) * 8)[:length]
        text = base64.b64encode(body)
        write(out, name, bytes([4]) + text)
        write(out, name + "-wrapped", bytes([4 | 16]) + base64.encodebytes(body))


# ---- Transform cache images: byte 0 = way of reading (low two bits) + request --------
# bits: 4 printer transform, 8 three inks, 16 precomputed corners, 32 adjust
# record. Way 0: the whole file; 1: the block behind the request's header;
# 2: (u32 offset, u32 value) patches over a sound block.

def transform_cache(out):
    for request in (0, 4, 4 | 8, 4 | 16, 4 | 32):
        write(out, "file-%02x" % request, bytes([request]) + bytes(316))
        write(out, "block-%02x" % request, bytes([request | 1]) + struct.pack("<IIII", 1, 0, 64, 0) + bytes(48))
        patches = struct.pack("<IIII", 0, 2, 4, 0xFFFFFFFF) + struct.pack("<II", 40, 33)
        write(out, "patch-%02x" % request, bytes([request | 2]) + patches)


# ---- Calibration requests: the 72-byte record, then the density text ------------------

def density_request(dpi, kind, curve_set, screen_type=0, adjust=0):
    return (struct.pack("<HHiiii", dpi, dpi, 1, kind, 0, curve_set) + struct.pack("<i", adjust) * 12
            + struct.pack("<i", screen_type))


def density(out):
    nominal = ",".join("%.2f" % (0.1 + 0.25 * p) for _ in range(4) for p in range(7)) + ",1,2,3,4"
    flat = ",".join(["1.00"] * 28) + ",0,0,0,0"
    zero = ",".join(["0"] * 32)
    wild = ",".join(["9.99", "-1", "1e3", " 2.5\n"] * 7) + ",99999,0,7,-5"
    for name, text in (("nominal", nominal), ("flat", flat), ("zero", zero), ("wild", wild)):
        write(out, name, density_request(600, 0, 1) + text.encode())
        write(out, name + "-adjusted", density_request(1200, 2, 0, 2, 3) + text.encode())
    write(out, "short-text", density_request(600, 0, 1) + b"0.5,0.7")


def main(seeds):
    model_ini(os.path.join(seeds, "model_ini"))
    print_tickets(os.path.join(seeds, "print_ticket"))
    pngs(os.path.join(seeds, "png"))
    escapes(os.path.join(seeds, "escapes"))
    decoder_seeds.main(os.path.join(seeds, "decoder"))
    transform_cache(os.path.join(seeds, "transform_cache"))
    density(os.path.join(seeds, "density"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(
        description="Writes the seed corpora of the fuzz targets made from the project's own files.",
        epilog="example: fuzz/make_seeds.py build/fuzz/seeds")
    parser.add_argument("seeds", metavar="SEEDS_DIR", help="writes SEEDS_DIR/<target>/...")
    main(parser.parse_args().seeds)
