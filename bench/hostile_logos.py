"""Logo files whose headers understate what decoding them costs, for bench/logo_choice.py.

    progressive_jpeg(width, height, repeats)  a grey progressive JPEG: a DC and an AC scan, then the
                                              same AC refinement scan `repeats` times (runs of
                                              empty blocks)
    lying_png(idat_bytes)                     a 10 x 10 grey PNG whose image data inflates to about
                                              a thousand times `idat_bytes`
    lzw_gif(kilobytes)                        a 1 x 1 GIF whose LZW codes spell ever longer strings
    entity_svg()                              4 MB of SVG whose entities expand to 300 MB of style
    namespace_svg()                           5 MB of SVG: one element of 300,000 attributes whose
                                              prefix is bound to a name of a million letters
"""
import struct
import zlib


class Bits:
    """JPEG entropy-coded bits, most significant first, a 0 stuffed after every 0xFF byte."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = 0
                self.count = 0

    def done(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def progressive_jpeg(width, height, repeats):
    blocks = -(-width // 8) * -(-height // 8)
    dqt = segment(0xDB, bytes([0]) + bytes([1] * 64))
    sof2 = segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
    # DC: one code, "0", for a difference of zero. AC: sixteen 4-bit codes, the first fifteen for
    # the runs of empty blocks EOB0 … EOB14.
    dht_dc = segment(0xC4, bytes([0x00, 1] + [0] * 15 + [0]))
    dht_ac = segment(0xC4, bytes([0x10, 0, 0, 0, 15] + [0] * 12 + [r << 4 for r in range(15)]))
    dc = Bits()
    for _ in range(blocks):
        dc.put(0, 1)
    dc_scan = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0])) + dc.done()
    ac = Bits()
    left = blocks
    while left:
        run = min(left, 32767)
        r = run.bit_length() - 1
        ac.put(r, 4)
        if r:
            ac.put(run - (1 << r), r)
        left -= run
    runs = ac.done()
    # The first AC scan leaves the lowest bit for a refinement scan, which then visits every
    # coefficient of every block: that scan is the one repeated.
    ac_first = segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0x01])) + runs
    ac_refine = segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0x10])) + runs
    return b"\xff\xd8" + dqt + sof2 + dht_dc + dht_ac + dc_scan + ac_first + ac_refine * repeats + b"\xff\xd9"


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def lying_png(idat_bytes):
    # Ten rows of a filter byte and ten grey pixels, then zeros for as long as the stream lasts.
    squeeze = zlib.compressobj(9)
    idat = squeeze.compress(bytes(110))
    zeros = bytes(1 << 20)
    while len(idat) < idat_bytes:
        idat += squeeze.compress(zeros)
    idat += squeeze.flush()
    ihdr = struct.pack(">IIBBBBB", 10, 10, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def lzw_gif(kilobytes):
    # Minimum code size 2 (colours 0-3; clear 4, end 5). Each code after the first names the string
    # before it plus one more pixel, so the strings grow by one pixel a code until the table is
    # full; a clear code starts again. Each code is written with the width the decoder expects.
    out = bytearray()
    acc = 0
    count = 0

    def put(code, width):
        nonlocal acc, count
        acc |= code << count
        count += width
        while count >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            count -= 8

    width = 3
    while len(out) < kilobytes * 1024:
        put(4, width)
        width = 3
        put(0, width)
        avail = 6
        while avail < 4096:
            put(avail, width)
            avail += 1
            if avail == 1 << width and width < 12:
                width += 1
    put(5, width)
    if count:
        out.append(acc & 0xFF)
    data = bytes(out)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    screen = struct.pack("<6sHHBBB", b"GIF89a", 1, 1, 0x81, 0, 0) + bytes([0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0])
    image = b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + bytes([2]) + blocks + b"\0"
    return screen + image + b";"


def entity_svg():
    # A thousand letters, tenfold at each level; 4 MB of comment keep the expansion under the
    # parser's default ratio of 100.
    entities = '<!ENTITY a "%s">' % ("x" * 1000)
    for prev, name in zip("abcde", "bcdef"):
        entities += '<!ENTITY %s "%s">' % (name, ("&%s;" % prev) * 10)
    return ('<?xml version="1.0"?><!DOCTYPE svg [' + entities + ']>'
            '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!--' + " " * 4_000_000 + '-->'
            '<style>&f;&f;&f;</style></svg>').encode()


def namespace_svg():
    attributes = " ".join('a:x%d="1"' % i for i in range(300_000))
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:a="%s" width="10" height="10"><rect %s/></svg>'
            % ("u" * 1_000_000, attributes)).encode()
