#!/usr/bin/env python3
"""Writes the pointing-hand cursor as a Windows .cur file from its XPM.

usage: make_cursor.py pointing_hand.xpm pointing_hand.cur
The hot spot is the fingertip, (6, 0), as in the XPM's comment.
"""
import re
import struct
import sys

HOT_X, HOT_Y = 6, 0

def main(source, target):
    rows = re.findall(r'"([^"]*)"', open(source, encoding="ascii").read())
    width, height = (int(v) for v in rows[0].split()[:2])
    pixels = rows[4:4 + height]  # after the header and the three colours
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bitmaps run bottom-up
        xor_bits = and_bits = 0
        for x, c in enumerate(row):
            bit = 1 << (31 - x)
            if c == " ":
                and_bits |= bit  # transparent
            elif c == ".":
                xor_bits |= bit  # white (palette 1)
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = struct.pack("<4B4B", 0, 0, 0, 0, 255, 255, 255, 0)
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", width, height, 2, 0, HOT_X, HOT_Y, len(image), 6 + 16)
    with open(target, "wb") as out:
        out.write(directory + entry + image)

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
