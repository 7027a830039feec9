"""Draws Tiklo's program icon and writes it as a Windows .ico: a dark tile in the program's own
colours with four beats of a bar standing on it, the 1 tallest and in the accent colour.

    /usr/bin/python3 make_icon.py OUTPUT.ico

Run by the Windows build; every size is drawn from the shapes (no scaled picture), each as a
PNG image inside the .ico (Windows Vista and later read those)."""
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
BACKGROUND = (0x11, 0x13, 0x16)
EDGE = (0x2a, 0x2e, 0x35)
ACCENT = (0xff, 0xb3, 0x47)
CREAM = (0xec, 0xe6, 0xda)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shapes():
    """(colour, left, top, right, bottom, radius) in a unit square, drawn in this order."""
    tile = [(EDGE, 0.02, 0.02, 0.98, 0.98, 0.2), (BACKGROUND, 0.06, 0.06, 0.94, 0.94, 0.17)]
    bars = []
    width, gap, floor = 0.12, 0.07, 0.80
    left = 0.5 - (4 * width + 3 * gap) / 2
    for beat, height in enumerate((0.60, 0.36, 0.36, 0.36)):
        colour = ACCENT if beat == 0 else CREAM
        x = left + beat * (width + gap)
        bars.append((colour, x, floor - height, x + width, floor, width * 0.3))
    return tile + bars


def render(size):
    """RGBA rows of the icon at size x size pixels, 4 x 4 samples per pixel."""
    steps = 4
    parts = shapes()
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(steps):
                for sx in range(steps):
                    x = (px + (sx + 0.5) / steps) / size
                    y = (py + (sy + 0.5) / steps) / size
                    colour = None
                    for c, left, top, right, bottom, radius in parts:
                        if inside_rounded(x, y, left, top, right, bottom, radius):
                            colour = c
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1.0
            n = steps * steps
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    images = [(size, png(size, render(size))) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
