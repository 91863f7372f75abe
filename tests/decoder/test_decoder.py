"""The independent job decoder against streams built from the format's byte
tables (job_writer), with jbigkit producing the compressed plane data."""

import importlib.util
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import job_writer as w  # noqa: E402

DECODER = os.path.join(HERE, "..", "..", "tools", "decoder", "decode_job.py")


def run_decoder(stream, out=None, extra=()):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "job.prn")
        with open(path, "wb") as f:
            f.write(stream)
        args = [sys.executable, DECODER, path, "--json", "-"] + (["--out", out] if out else []) + list(extra)
        run = subprocess.run(args, capture_output=True, timeout=120)
    assert b"Traceback" not in run.stderr, run.stderr.decode()
    return run.returncode, json.loads(run.stdout)


def read_netpbm(path):
    with open(path, "rb") as f:
        blob = f.read()
    magic, rest = blob[:2], blob[2:].split(maxsplit=3 if blob.startswith(b"P5") else 2)
    if magic == b"P4":
        return int(rest[0]), int(rest[1]), rest[2]
    return int(rest[0]), int(rest[1]), rest[3]


def png_pixel(path, x, y):
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", blob[16:24])
    idat, pos = b"", 8
    while pos < len(blob):
        n = struct.unpack(">I", blob[pos:pos + 4])[0]
        if blob[pos + 4:pos + 8] == b"IDAT":
            idat += blob[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    row = raw[y * (width * 3 + 1) + 1:(y + 1) * (width * 3 + 1)]
    return tuple(row[3 * x:3 * x + 3]), (width, height)


def colour_job(width=203, height=300, compressed=True, pages=1, parameter=13 | 0x10000):
    """A colour job: per page four planes of distinct pictures."""
    mode = 0x8011 if compressed else 0x0011
    row_bytes = (width + 7) // 8
    stream = w.job_header("Quarterly")
    pictures = []
    for p in range(pages):
        stream += w.page_settings(256 * row_bytes + 20, first=(p == 0))
        stream += w.media_name("Card Stock")
        planes = [w.pattern(width, height, seed=10 * p + i) for i in range(4)]
        pictures.append(planes)
        yd = (height + 255) // 256 * 256
        for i in range(4):
            stream += w.plane_header(4, i, mode, width, parameter, width, yd if not compressed else height)
        if compressed:
            for i, bm in enumerate(planes):
                for piece in w.jbig_stripes(bm):
                    stream += w.block(i, piece)
        else:
            blocks = [w.raw_blocks(bm.rows, row_bytes) for bm in planes]
            for k in range(len(blocks[0])):
                for i in range(4):
                    stream += w.block(i, blocks[i][k])
        stream += w.page_end(0xFF)
    return stream + w.trailer("Quarterly"), pictures


class FormatByteVectors(unittest.TestCase):
    def test_records_of_the_format(self):
        self.assertEqual(w.media_name("Card Stock"),
                         bytes.fromhex("0000001A 00000002 00000001 0000000A") + b"Card Stock")
        self.assertEqual(w.page_end(0x7F), bytes.fromhex("00000008 0000007F"))
        header = w.plane_header(4, 0, 0x8011, 4960, 13 | 0x10000, 4960, 7168)
        self.assertEqual(len(header), 52)
        self.assertEqual(header[24:28], bytes.fromhex("0D 00 01 00"))
        self.assertEqual(header[32:52], bytes.fromhex("00 00 01 00 00001360 00001C00 00000100 10 00 00 48"))

    def test_decoder_reads_the_vectors_back(self):
        stream, _ = colour_job()
        code, job = run_decoder(stream)
        self.assertEqual(code, 0, job["errors"])
        page = job["pages"][0]
        self.assertEqual(page["media_name"], "Card Stock")
        self.assertEqual(page["end"]["type"], "0xFF")
        self.assertEqual([p["format"] for p in page["planes"]],
                         ["0x04008011", "0x04018011", "0x04028011", "0x04038011"])
        for p in page["planes"]:
            self.assertEqual((p["parameter_value"], p["duplex_side"]), (13, "0x10000"))
            self.assertTrue(p["compressed"])
            self.assertEqual(p["resolution"], "600")
            self.assertEqual(p["bih"]["options"], "0x48")
        self.assertEqual(job["groups"][0]["lines"][:3],
                         ["@PJL", '@PJL JOB NAME = "Quarterly"', '@PJL RDYMSG DISPLAY = ""'])
        self.assertEqual(job["groups"][0]["block_size"], 256 * 26 + 20)
        self.assertEqual(job["groups"][-1]["lines"], ["@PJL", '@PJL EOJ NAME = "End Quarterly"'])


class RoundTrips(unittest.TestCase):
    def check_planes(self, job, out, pictures):
        for page, planes in zip(job["pages"], pictures):
            for plane, bm in zip(page["planes"], planes):
                width, height, rows = read_netpbm(plane["file"])
                self.assertEqual(width, bm.width)
                self.assertGreaterEqual(height, bm.height)
                stride = (width + 7) // 8
                self.assertEqual(rows[:stride * bm.height], bytes(bm.rows), plane["file"])
                self.assertFalse(any(rows[stride * bm.height:]))

    def test_compressed_and_raw_colour_pages_decode_to_their_planes(self):
        for compressed in (True, False):
            with self.subTest(compressed=compressed), tempfile.TemporaryDirectory() as out:
                stream, pictures = colour_job(compressed=compressed, pages=2)
                code, job = run_decoder(stream, out)
                self.assertEqual(code, 0, job["errors"])
                self.assertEqual(len(job["pages"]), 2)
                self.assertEqual(job["groups"][1]["lines"][:2], ["@PJL", "@PJL RESET"])
                self.check_planes(job, out, pictures)

    def test_preview_shows_inks_in_print_colours(self):
        width, height = 64, 40
        stream = w.job_header() + w.page_settings(256 * 8 + 20)
        planes = []
        for i in range(4):
            bm = w.Bitmap(width, height)
            bm.fill(16 * i, 0, 16 * i + 16, height)  # C, M, Y, K side by side
            planes.append(bm)
            stream += w.plane_header(4, i, 0x0011, width, 13, width, 256)
        for i, bm in enumerate(planes):
            stream += w.block(i, w.raw_blocks(bm.rows, 8)[0])
        stream += w.page_end() + w.trailer()
        with tempfile.TemporaryDirectory() as out:
            code, job = run_decoder(stream, out, ["--preview-scale", "1"])
            self.assertEqual(code, 0, job["errors"])
            preview = job["pages"][0]["preview"]["file"]
            expected = [(0, 255, 255), (255, 0, 255), (255, 255, 0), (0, 0, 0)]
            for i, colour in enumerate(expected):
                self.assertEqual(png_pixel(preview, 16 * i + 8, 5)[0], colour)
            self.assertEqual(png_pixel(preview, 8, 100)[0], (255, 255, 255))  # paper below the ink

    def test_back_sides_preview_the_right_way_up(self):
        # Ink in the stored planes' top-left corner. The driver stores a back
        # side (duplex side 0x20000 in the plane parameter) turned when the
        # sheet turns over its long edge, or over its short edge when the
        # paper is fed long edge first; the preview then shows that ink at
        # the bottom right. The stream does not carry the binding: without
        # --duplex every side shows as stored.
        width, height = 64, 40
        cases = (  # side, --duplex, PJL paper, turned, summary
            (0x10000, "long", "A4", False, None),
            (0x20000, "long", "A4", True, "stored turned by 180 degrees"),
            (0x20000, "short", "A4", False, "stored as the side reads"),
            (0x20000, "long", "A4LONGEDGE", False, "stored as the side reads"),
            (0x20000, "short", "A4LONGEDGE", True, "stored turned by 180 degrees"),
            (0x20000, None, "A4", False, "the job does not say how the sheet turns"),
        )
        for side, duplex, paper, turned, summary_says in cases:
            with self.subTest(side=hex(side), duplex=duplex, paper=paper):
                settings = w.page_settings(256 * 8 + 20).replace(b"PAPER=A4\n", b"PAPER=%s\n" % paper.encode())
                stream = w.job_header() + settings
                bm = w.Bitmap(width, height)
                bm.fill(0, 0, 8, 4)
                for i in range(4):
                    stream += w.plane_header(4, i, 0x0011, width, 13 | side, width, 256)
                for i in range(4):
                    stream += w.block(i, w.raw_blocks((bm if i == 3 else w.Bitmap(width, height)).rows, 8)[0])
                stream += w.page_end() + w.trailer()
                with tempfile.TemporaryDirectory() as out:
                    summary = os.path.join(out, "job.txt")
                    extra = ["--preview-scale", "1", "--summary", summary] + (["--duplex", duplex] if duplex else [])
                    code, job = run_decoder(stream, out, extra)
                    self.assertEqual(code, 0, job["errors"])
                    preview = job["pages"][0]["preview"]
                    self.assertEqual(preview.get("turned", False), turned)
                    ink, paper_white = (0, 0, 0), (255, 255, 255)
                    rows = preview["height"]
                    self.assertEqual(png_pixel(preview["file"], 2, 1)[0], paper_white if turned else ink)
                    self.assertEqual(png_pixel(preview["file"], width - 2, rows - 2)[0],
                                     ink if turned else paper_white)
                    with open(summary) as f:
                        text = f.read()
                    self.assertEqual("back side" in text, summary_says is not None)
                    if summary_says:
                        self.assertIn(summary_says, text)

    def test_two_bit_layouts(self):
        width, lines = 40, 70
        rnd = random.Random(5)
        levels = [[rnd.randrange(4) for _ in range(width)] for _ in range(lines)]
        split = w.split_two_bit(levels, width, lines)
        expected = bytes(v for row in levels for v in row)
        cases = []
        # Compressed: split quads encoded as one 1-bit plane of 4 x lines.
        bm = w.Bitmap(width, 4 * lines)
        bm.rows[:] = split
        pieces = w.jbig_stripes(bm)
        cases.append(("compressed", 0x8031, 5 * 20 + 20, pieces))
        cases.append(("raw split (banding)", 0x0031, 256 * 5 + 20, w.raw_blocks(split, 5)))
        cases.append(("raw two-bit rows (plane mode)", 0x0031, 256 * 10 + 20,
                      w.raw_blocks(w.pack_two_bit(levels, width, lines), 10)))
        for name, mode, block_size, blocks in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                stream = (w.job_header() + w.page_settings(block_size)
                          + w.plane_header(1, 3, mode, width, 12, width, 4 * lines))
                stream += b"".join(w.block(3, b) for b in blocks) + w.page_end() + w.trailer()
                code, job = run_decoder(stream, out)
                self.assertEqual(code, 0, job["errors"])
                plane = job["pages"][0]["planes"][0]
                self.assertEqual(plane["bits"], 2)
                gw, gh, pixels = read_netpbm(plane["file"])
                self.assertEqual(gw, width)
                self.assertEqual(pixels[:width * lines], expected)
                self.assertFalse(any(pixels[width * lines:]))

    def test_dirty_spare_lines_of_a_two_bit_quad_are_reported(self):
        width = 16
        split = bytearray(w.split_two_bit([[1] * width] * 4, width, 4))
        split[2 * 2] = 0x80  # line 2 of the first quad
        stream = (w.job_header() + w.page_settings(256 * 2 + 20) + w.plane_header(1, 3, 0x0031, width, 12, width, 256)
                  + w.block(3, w.raw_blocks(bytes(split), 2)[0]) + w.page_end() + w.trailer())
        code, job = run_decoder(stream)
        self.assertEqual(code, 1)
        self.assertTrue(any("4k+2" in e["message"] for e in job["errors"]))


def load_decoder():
    spec = importlib.util.spec_from_file_location("decode_job", DECODER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Images(unittest.TestCase):
    """Plane files, line quads and previews: numpy and plain Python give the
    same bytes; 600 x 1200 dpi previews keep the page's shape."""

    def test_numpy_and_plain_python_make_the_same_bytes(self):
        dj = load_decoder()
        if dj.np is None:
            self.skipTest("numpy is not installed")
        rnd = random.Random(3)
        width, height = 45, 37  # widths off the byte grid; padding bits set
        one = dj.Raster(width, height, 1, bytes(rnd.randrange(256) for _ in range(6 * height)))
        two = dj.Raster(width, height, 2, bytes(rnd.randrange(256) for _ in range(12 * height)))
        quads = dj.Raster(width, 4 * height, 1, bytes(rnd.randrange(256) if i % 24 < 12 or i % 7 == 0 else 0
                                                       for i in range(6 * 4 * height)))
        results = []
        with tempfile.TemporaryDirectory() as d:
            for use_numpy in (True, False):
                saved = dj.np
                if not use_numpy:
                    dj.np = None
                try:
                    out = {}
                    for name, raster in (("one", one), ("two", two)):
                        path = os.path.join(d, name)
                        dj.write_netpbm(path, raster)
                        with open(path, "rb") as f:
                            out[name] = f.read()
                    report = dj.Report()
                    joined = dj.join_two_bit_quads(quads, width, {"offset": 7}, report)
                    out["quads"] = (joined.height, joined.rows, report.errors)
                    # A tall, narrow plane previewed at a scale far above its
                    # width (a damaged header can make one): same ink, small steps.
                    tall = dj.Raster(16, 9000, 1, bytes(rnd.randrange(256) for _ in range(2 * 9000)))
                    out["tall"] = [bytes(r) for r in dj.coverage_rows(tall, 1500, 16, 9000)]
                    # A preview row whose source rows alone exceed a step (a
                    # header's huge width): summed a few rows at a time.
                    steps = dj.PREVIEW_STEP_BYTES
                    dj.PREVIEW_STEP_BYTES = 100
                    try:
                        out["wide"] = [bytes(r) for r in dj.coverage_rows(one, 7, width, height, 9)]
                        out["wide two"] = [bytes(r) for r in dj.coverage_rows(two, 5, width, height)]
                    finally:
                        dj.PREVIEW_STEP_BYTES = steps
                    for scale, scale_y in ((1, 1), (4, 4), (3, 6), (50, 50)):
                        for turned in (False, True):
                            path = os.path.join(d, "p.png")
                            info = dj.compose_preview(path, {"C": one, "K": two, "Y": joined}, scale, scale_y,
                                                      turned=turned)
                            with open(path, "rb") as f:
                                out["preview", scale, scale_y, turned] = (info, f.read())
                finally:
                    dj.np = saved
                results.append(out)
        self.assertEqual(results[0], results[1])
        self.assertTrue(results[0]["quads"][2], "the spare lines' ink is found")

    def test_ink_coverage(self):
        dj = load_decoder()
        one = dj.Raster(12, 2, 1, bytes([0xFF, 0xFF, 0x00, 0x00]))  # 8 + 4 pixels; 4 padding bits set
        self.assertAlmostEqual(dj.ink_coverage(one), 12 / 24)
        two = dj.Raster(3, 2, 2, bytes([0b11100100, 0b00111111]))  # levels 3 2 1 | 0 3 3, padding set
        self.assertAlmostEqual(dj.ink_coverage(two), 12 / 18)

    def test_600x1200_preview_keeps_the_page_shape(self):
        width, lines = 64, 512  # 64 x 256 pixels of the page at 600 dpi
        bm = w.Bitmap(width, lines)
        bm.fill(0, 0, 32, 256)  # the top half, left half
        stream = (w.job_header() + w.page_settings(256 * 8 + 20) + w.plane_header(1, 3, 0x8021, width, 12, width, lines)
                  + b"".join(w.block(3, p) for p in w.jbig_stripes(bm)) + w.page_end() + w.trailer())
        with tempfile.TemporaryDirectory() as out:
            code, job = run_decoder(stream, out, ["--preview-scale", "2"])
            self.assertEqual(code, 0, job["errors"])
            preview = job["pages"][0]["preview"]
            self.assertEqual((preview["width"], preview["height"], preview["scale"], preview["scale_y"]),
                             (32, 128, 2, 4))
            self.assertEqual(png_pixel(preview["file"], 5, 63)[0], (0, 0, 0))
            self.assertEqual(png_pixel(preview["file"], 5, 64)[0], (255, 255, 255))
            self.assertEqual(png_pixel(preview["file"], 20, 10)[0], (255, 255, 255))
            code, job = run_decoder(stream, out)  # fitted: the longest side of the page in 600 dpi pixels
            self.assertEqual((job["pages"][0]["preview"]["scale"], job["pages"][0]["preview"]["height"]), (1, 256))


class Summary(unittest.TestCase):
    """The plain-text summary beside the JSON, for a known job."""

    def test_summary_of_a_known_job(self):
        width, height = 64, 300
        planes = [w.Bitmap(width, height) for _ in range(4)]
        planes[0].fill(0, 0, width, 30)  # C: 10 % of the page
        planes[1].fill(0, 0, width // 2, height)  # M: 50 %
        for y in range(height):  # K: diagonal lines, 4 pixels in 16: 25 %
            for x in range(width):
                if (x + y) % 16 < 4:
                    planes[3].set(x, y)
        secure = b"@PJL ZEVSECURE PASSWORD=0042 PERMANENT=ONCE\n"
        stream = w.job_header("Quarterly", extra=secure) + w.page_settings(256 * 8 + 20) + w.media_name("Card Stock")
        for i in range(4):
            stream += w.plane_header(4, i, 0x8011, width, 13, width, height)
        for i, bm in enumerate(planes):
            stream += b"".join(w.block(i, p) for p in w.jbig_stripes(bm, mx=16))
        stream += w.page_end(0xFF) + w.page_settings(256 * 8 + 20, first=False)
        raw = w.Bitmap(width, 256)
        raw.fill(0, 0, width, 64)  # 25 %
        stream += w.plane_header(1, 3, 0x0011, width, 16, width, 256) + w.block(3, bytes(raw.rows))
        stream += w.page_end(0x7F) + w.trailer("Quarterly")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "job.prn")
            with open(path, "wb") as f:
                f.write(stream)
            run = subprocess.run([sys.executable, DECODER, path, "--json", os.path.join(d, "job.json")],
                                 capture_output=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout, b"")
            with open(os.path.join(d, "job.txt")) as f:
                lines = f.read().splitlines()
            with open(os.path.join(d, "job.json")) as f:
                report = f.read()
        self.assertIn("@PJL ZEVSECURE PASSWORD=**** PERMANENT=ONCE", report)
        self.assertNotIn("0042", report)
        self.assertEqual(lines[0], "Job file: %s (%s bytes)" % (path, format(len(stream), ",")))
        settings = "\n".join("  " + line.decode() for line in w.page_settings(2068).splitlines())
        moves = [l for l in lines if l.startswith("  K ")][0].split()[-3]
        self.assertGreater(int(moves), 0, "jbigkit moved the AT pixel onto the 16-pixel period")
        self.assertEqual("\n".join(lines[1:]), """Result: well formed, 0 errors, 0 warnings
Pages: 2

PJL block 1 (header+settings), at offset 0:
  @PJL
  @PJL JOB NAME = "Quarterly"
  @PJL RDYMSG DISPLAY = ""
  @PJL ZEVSECURE PASSWORD=**** PERMANENT=ONCE
%s
  pages: 1

PJL block 2 (settings), at offset %d:
  @PJL
  @PJL RESET
%s
  pages: 2

PJL block 3 (trailer), at offset %d:
  @PJL
  @PJL EOJ NAME = "End Quarterly"

Page 1: 4 planes, 600 dpi, media "Card Stock", page end 0xFF (printed)
  plane pixels        bits data              bytes stripes AT moves     ink
  C     64 x 300      1    JBIG       %12s       2        0  10.0 %%
  M     64 x 300      1    JBIG       %12s       2        0  50.0 %%
  Y     64 x 300      1    JBIG       %12s       2        0   0.0 %%
  K     64 x 300      1    JBIG       %12s       2 %8s  25.0 %%

Page 2: 1 plane, 600 dpi, page end 0x7F (blank or abandoned)
  plane pixels        bits data              bytes stripes AT moves     ink
  K     64 x 256      1    raw               2,048       -        -  25.0 %%""" % (
            settings, stream.index(w.UEL, 1), settings, stream.rindex(w.UEL + b"@PJL\r\n"),
            *[format(sum(len(p) for p in w.jbig_stripes(bm, mx=16)), ",") for bm in planes], moves))


class CommandLine(unittest.TestCase):
    """What the decoder prints, and paths it cannot use: one line on
    standard error and status 1, before any work and without a traceback."""

    def test_summary_without_json_and_paths_it_cannot_use(self):
        stream, _ = colour_job(width=48, height=20)
        with tempfile.TemporaryDirectory() as d:
            job = os.path.join(d, "job.prn")
            with open(job, "wb") as f:
                f.write(stream)
            with open(os.path.join(d, "file"), "w") as f:
                f.write("x")
            run = subprocess.run([sys.executable, DECODER, job], capture_output=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue(run.stdout.startswith(b"Job file: %s (" % job.encode()), run.stdout[:200])
            self.assertIn(b"\nPage 1: 4 planes, 600 dpi", run.stdout)
            cases = (  # arguments, message
                ([os.path.join(d, "none.prn")], "cannot read the job %s: no such file" % os.path.join(d, "none.prn")),
                ([d], "cannot read the job %s: is a folder" % d),
                ([job, "--json", d], "--json %s: is a folder; give a file name" % d),
                ([job, "--json", os.path.join(d, "no", "job.json")],
                 "--json %s: %s does not exist" % (os.path.join(d, "no", "job.json"), os.path.join(d, "no"))),
                ([job, "--summary", d], "--summary %s: is a folder; give a file name" % d),
                ([job, "--out", os.path.join(d, "file")], "--out %s: is a file, not a folder" % os.path.join(d, "file")),
                ([job, "--out", os.path.join(d, "no", "pages")],
                 "--out %s: %s does not exist" % (os.path.join(d, "no", "pages"), os.path.join(d, "no"))),
                ([job, "--summary", os.path.join(d, "file", "job.txt")],
                 "--summary %s: %s is not a folder" % (os.path.join(d, "file", "job.txt"), os.path.join(d, "file"))),
            )
            for arguments, message in cases:
                with self.subTest(arguments=arguments):
                    run = subprocess.run([sys.executable, DECODER] + arguments, capture_output=True, timeout=120)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertEqual(run.stderr.decode(), "decode_job.py: %s\n" % message)
                    self.assertEqual(run.stdout, b"")
            self.assertEqual(sorted(os.listdir(d)), ["file", "job.prn"])


class StreamVariants(unittest.TestCase):
    """The decoder's handling of what the driver may legitimately or
    faultily put into a stream."""

    def simple_page(self, kind=0xFF, end=True):
        bm = w.pattern(48, 20, 1)
        out = w.plane_header(1, 3, 0x0011, 48, 16, 48, 256) + w.block(3, w.raw_blocks(bm.rows, 6)[0])
        return out + (w.page_end(kind) if end else b"")

    def decode(self, stream):
        return run_decoder(stream)

    def test_unknown_bytes_before_the_first_uel_and_job_information(self):
        info = b"@JOBINFO user=alice\n"
        stream = (b"\x1b\x1b" + w.job_header(extra=info) + w.page_settings(256 * 6 + 20)
                  + self.simple_page() + w.trailer())
        code, job = self.decode(stream)
        self.assertEqual(code, 0, job["errors"])
        self.assertEqual(job["opaque_prefix"]["length"], 2)
        self.assertEqual(len(job["groups"][0]["opaque"]), 1)
        # Job information without its line end glues onto the first SET line.
        glued = (w.job_header(extra=b"RAW") + w.page_settings(256 * 6 + 20) + self.simple_page() + w.trailer())
        code, job = self.decode(glued)
        self.assertEqual(code, 0, job["errors"])
        self.assertTrue(any("glued" in x["message"] for x in job["warnings"]))
        self.assertIn("@PJL SET ZEVCUPAPERSIZECHECK=DISABLE", job["groups"][0]["lines"])

    def test_key_command_and_blank_page_end(self):
        stream = (w.job_header() + w.page_settings(256 * 6 + 20, key_command=True) + self.simple_page(0x7F)
                  + w.trailer())
        code, job = self.decode(stream)
        self.assertEqual(code, 0, job["errors"])
        self.assertTrue(job["groups"][0]["key_command"])
        self.assertEqual(job["pages"][0]["end"]["type"], "0x7F")

    def test_abnormal_page_ends_are_errors(self):
        head = w.job_header() + w.page_settings(256 * 6 + 20)
        cases = {
            "duplicate page end": head + self.simple_page() + w.page_end() + w.trailer(),
            "page without end": head + self.simple_page(end=False) + w.trailer(),
            "headers of a second page before the first ends": head + self.simple_page(end=False)
            + self.simple_page() + w.trailer(),
            "page end before the job header": w.page_end(0x7F) + w.job_header() + w.trailer(),
            "no trailer": head + self.simple_page(),
            "unknown record type": head + w.words(8, 9) + self.simple_page() + w.trailer(),
            "block for a plane without header": head + w.plane_header(1, 3, 0x0011, 48, 16, 48, 256)
            + w.block(0, bytes(6 * 256)) + w.page_end() + w.trailer(),
        }
        for name, stream in cases.items():
            with self.subTest(name):
                code, job = self.decode(stream)
                self.assertEqual(code, 1)
                self.assertTrue(job["errors"])

    def test_block_size_that_is_not_a_plain_number_is_an_error(self):
        # Latin-1 digits such as superscript one are not decimal digits.
        for value in (b"53\xb9", b"", b"-5", b"0x10"):
            with self.subTest(value=value):
                settings = w.page_settings(256 * 6 + 20).replace(
                    b"BLOCKSIZE=%d" % (256 * 6 + 20), b"BLOCKSIZE=" + value)
                code, job = self.decode(w.job_header() + settings + self.simple_page() + w.trailer())
                self.assertEqual(code, 1)
                self.assertTrue(any("block size" in e["message"] for e in job["errors"]), job["errors"])

    def test_stripe_count_disagreeing_with_the_header_is_found(self):
        # Data encoded for 300 lines (2 stripes) under a header of 768 (3).
        bm = w.pattern(64, 300, 3)
        stream = (w.job_header() + w.page_settings(256 * 8 + 20)
                  + w.plane_header(1, 3, 0x8011, 64, 16, 64, 768))
        stream += b"".join(w.block(3, p) for p in w.jbig_stripes(bm)) + w.page_end() + w.trailer()
        with tempfile.TemporaryDirectory() as out:
            code, job = run_decoder(stream, out, ["--expected-lines", "300"])
        self.assertEqual(code, 1)
        plane = job["pages"][0]["planes"][0]
        self.assertEqual((plane["stripes"], plane["yd_patched"]), (2, 512))
        self.assertEqual(plane["decoded"]["height"], 300)
        self.assertTrue(any("stripes" in e["message"] for e in job["errors"]))

    def test_quoted_text_with_quote_or_control_characters_is_flagged(self):
        for name in ('evil" \n@PJL SET X=1', "tab\there"):
            with self.subTest(name=name):
                stream = (w.job_header(name) + w.page_settings(256 * 6 + 20) + self.simple_page() + w.trailer())
                code, job = self.decode(stream)
                self.assertTrue(any("quoted" in x["message"] for x in job["warnings"]), job["warnings"])

    def test_well_formed_lines_raise_no_warning(self):
        # The UEL line's CR LF and a line with two quoted values (job
        # accounting) are the writer's normal output; CR LF elsewhere is not.
        accounting = b'@PJL ZEVJOBACCOUNTJOB USERID="alice" JOBNAME="Quarterly report"\n'
        head = w.job_header(extra=accounting)
        stream = head + w.page_settings(256 * 6 + 20) + self.simple_page() + w.trailer()
        code, job = self.decode(stream)
        self.assertEqual(code, 0, job["errors"])
        self.assertEqual(job["warnings"], [])
        self.assertIn(accounting[:-1].decode(), job["groups"][0]["lines"])
        cases = {
            "CR LF after the UEL line": (w.job_header(extra=b"@PJL SET QTY=1\r\n"), "CR LF"),
            "text after the last quoted value": (w.job_header(extra=b'@PJL X A="a" B="b" c\n'), "double quote"),
            "quote between two values": (w.job_header(extra=b'@PJL X A="a" x" B="b"\n'), "double quote"),
        }
        for name, (head, warning) in cases.items():
            with self.subTest(name):
                stream = head + w.page_settings(256 * 6 + 20) + self.simple_page() + w.trailer()
                code, job = self.decode(stream)
                self.assertEqual(len(job["warnings"]), 1, job["warnings"])
                self.assertIn(warning, job["warnings"][0]["message"])

    def test_truncated_and_corrupted_streams_never_crash(self):
        stream, _ = colour_job(width=64, height=270, pages=2)
        rnd = random.Random(11)
        cuts = sorted(set(rnd.randrange(len(stream)) for _ in range(25)) | {0, 1, 9, len(stream) - 1})
        for cut in cuts:
            with self.subTest(cut=cut):
                code, job = self.decode(stream[:cut])
                self.assertEqual(code, 1)
                self.assertFalse(job["ok"])
        for trial in range(25):
            damaged = bytearray(stream)
            for _ in range(rnd.randrange(1, 6)):
                damaged[rnd.randrange(len(damaged))] = rnd.randrange(256)
            with self.subTest(trial=trial):
                code, job = self.decode(bytes(damaged))
                self.assertIn(code, (0, 1))
                self.assertIn("ok", job)

    def test_plane_larger_than_any_page_is_refused_before_decoding(self):
        # Found by the fuzz stage: a BIH of 788,529,176 x 20 pixels over a
        # few bytes of data kept jbgtopbm writing for minutes.
        bm = w.pattern(24, 20, seed=3)
        stream = w.job_header() + w.page_settings(3 * 256 + 20)
        stream += w.plane_header(1, 3, 0x8011, 24, 12, 788529176, 20)
        stream += b"".join(w.block(3, piece) for piece in w.jbig_stripes(bm)) + w.page_end() + w.trailer()
        code, job = self.decode(stream)
        self.assertEqual(code, 1)
        self.assertIn("plane width XD 788529176 is wider than the decoder takes",
                      [e["message"] for e in job["errors"]])
        self.assertNotIn("decoded", job["pages"][0]["planes"][0])

    def test_plane_wider_than_any_page_is_refused(self):
        # Found by the fuzz stage: a compressed plane of 536,870,912 x 1
        # pixels passed the pixel count and its preview took gigabytes. A
        # plane one pixel wide may not hold eight times the bytes either.
        bm = w.pattern(24, 20, seed=3)
        cases = {
            "compressed, wide": (0x8011, 1 << 29, 1, "plane width XD 536870912 is wider than the decoder takes"),
            "compressed, just too wide": (0x8011, 65537, 8, "plane width XD 65537 is wider than the decoder takes"),
            "compressed, too many pixels": (0x8011, 65536, 16385,
                                            "plane of 65536 x 16385 pixels is larger than the decoder takes"),
            "compressed, narrow and long": (0x8011, 1, (1 << 27) + 1,
                                            "plane of 1 x 134217729 pixels is larger than the decoder takes"),
            "raw, wide": (0x0011, 1 << 31, 256, "plane width XD 2147483648 is wider than the decoder takes"),
        }
        for name, (mode, xd, yd, message) in cases.items():
            with self.subTest(name):
                stream = w.job_header() + w.page_settings(3 * 256 + 20)
                stream += w.plane_header(1, 3, mode, 24, 12, xd, yd).replace(w.bih(xd, yd), w.bih(xd, yd, l0=yd))
                if mode & 0x8000:
                    stream += b"".join(w.block(3, piece) for piece in w.jbig_stripes(bm))
                else:
                    stream += w.block(3, b"\xff" * (3 * 256))
                code, job = self.decode(stream + w.page_end() + w.trailer())
                self.assertEqual(code, 1)
                self.assertIn(message, [e["message"] for e in job["errors"]])
                self.assertNotIn("decoded", job["pages"][0]["planes"][0])


if __name__ == "__main__":
    unittest.main()
