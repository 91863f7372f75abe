#!/usr/bin/env python3
"""Seeds of the job decoder's fuzz target: small job files written by the
decoder tests' job writer (colour pages compressed and raw, a two-bit plane
in its three layouts, a mono page with a key command, job information and a
blank page end), each a few kilobytes.

    decoder_seeds.py OUT_DIR
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "decoder"))
import job_writer as w  # noqa: E402


def colour_job(width, height, compressed, pages=1):
    mode = 0x8011 if compressed else 0x0011
    row_bytes = (width + 7) // 8
    stream = w.job_header("Seed")
    for p in range(pages):
        stream += w.page_settings(256 * row_bytes + 20, first=(p == 0))
        stream += w.media_name("Plain")
        planes = [w.pattern(width, height, seed=10 * p + i) for i in range(4)]
        yd = (height + 255) // 256 * 256
        for i in range(4):
            stream += w.plane_header(4, i, mode, width, 13 | 0x10000, width, height if compressed else yd)
        if compressed:
            for i, bm in enumerate(planes):
                for piece in w.jbig_stripes(bm):
                    stream += w.block(i, piece)
        else:
            blocks = [w.raw_blocks(bm.rows, row_bytes, lines=256) for bm in planes]
            for k in range(len(blocks[0])):
                for i in range(4):
                    stream += w.block(i, blocks[i][k])
        stream += w.page_end(0xFF)
    return stream + w.trailer("Seed")


def two_bit_jobs(width=16, lines=12):
    rnd = random.Random(5)
    levels = [[rnd.randrange(4) for _ in range(width)] for _ in range(lines)]
    split = w.split_two_bit(levels, width, lines)
    bm = w.Bitmap(width, 4 * lines)
    bm.rows[:] = split
    stride = (width + 7) // 8
    cases = [(0x8031, stride * 256 + 20, w.jbig_stripes(bm)),
             (0x0031, 256 * stride + 20, w.raw_blocks(split, stride, lines=256)),
             (0x0031, 256 * 2 * stride + 20, w.raw_blocks(w.pack_two_bit(levels, width, lines), 2 * stride))]
    for mode, block_size, blocks in cases:
        stream = (w.job_header() + w.page_settings(block_size)
                  + w.plane_header(1, 3, mode, width, 12, width, 4 * lines))
        yield stream + b"".join(w.block(3, b) for b in blocks) + w.page_end() + w.trailer()


def mono_job(width=24, height=20):
    bm = w.pattern(width, height, seed=3)
    stream = w.job_header("Mono", extra=b"JOBINFO 1\n") + w.page_settings(3 * 256 + 20, key_command=True)
    stream += w.plane_header(1, 3, 0x8011, width, 12, width, height)
    stream += b"".join(w.block(3, piece) for piece in w.jbig_stripes(bm))
    stream += w.page_end(0xFF) + w.page_end(0x7F)
    return stream + w.trailer()


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "colour-compressed": colour_job(24, 20, True),
        "colour-raw": colour_job(16, 6, False),
        "colour-two-pages": colour_job(16, 10, True, pages=2),
        "mono-key-command": mono_job(),
    }
    for i, stream in enumerate(two_bit_jobs()):
        seeds["two-bit-%d" % i] = stream
    for name, stream in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(stream)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes the seeds of the job decoder's fuzz target.",
                                     epilog="example: fuzz/decoder_seeds.py build/fuzz/seeds/decoder")
    parser.add_argument("out", metavar="OUT_DIR")
    main(parser.parse_args().out)
