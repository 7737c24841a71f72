#!/usr/bin/env python3
"""Writes demo/demo.tap, the project's own small tape: a BASIC loader, a
SCREEN$ with a picture of a cassette and the tool's name, and a code block.

    python3 tools/make_demo_tap.py [OUTPUT.tap]
"""
import math
import struct
import sys

# A 5 x 7 font for the few capitals the picture needs.
GLYPHS = {
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
}


def block(flag, payload):
    data = bytes([flag]) + payload
    checksum = 0
    for b in data:
        checksum ^= b
    return data + bytes([checksum])


def header(kind, name, length, param1, param2):
    return block(0, bytes([kind]) + name.ljust(10).encode('ascii') + struct.pack('<HHH', length, param1, param2))


def picture():
    """A 256 x 192 one-bit picture: a cassette with two reels, and a title."""
    pixels = [[0] * 256 for _ in range(192)]

    def box(x0, y0, x1, y1):
        for x in range(x0, x1 + 1):
            pixels[y0][x] = pixels[y1][x] = 1
        for y in range(y0, y1 + 1):
            pixels[y][x0] = pixels[y][x1] = 1

    def ring(cx, cy, r_in, r_out):
        for y in range(cy - r_out, cy + r_out + 1):
            for x in range(cx - r_out, cx + r_out + 1):
                d = math.hypot(x - cx, y - cy)
                if r_in <= d <= r_out:
                    pixels[y][x] = 1

    box(0, 0, 255, 191)
    box(40, 20, 215, 130)           # the cassette's shell
    box(70, 45, 185, 95)            # its window
    ring(100, 70, 8, 18)            # the reels
    ring(156, 70, 8, 18)
    for x in range(100, 157):       # the tape between them
        pixels[88][x] = 1
    box(90, 110, 165, 130)          # the head opening
    text = "MORVANE"
    scale = 3
    left = (256 - len(text) * 6 * scale) // 2
    for i, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[145 + row * scale + dy][left + (i * 6 + col) * scale + dx] = 1
    return pixels


def screen_bytes(pixels):
    """The picture in the ZX Spectrum's screen layout, with its attributes."""
    bitmap = bytearray(6144)
    for y in range(192):
        for x in range(256):
            if pixels[y][x]:
                address = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | (x >> 3)
                bitmap[address] |= 0x80 >> (x & 7)
    attributes = bytearray()
    for row in range(24):
        ink = 2 if row >= 18 else 1          # red title, blue cassette
        attributes += bytes([(7 << 3) | ink] * 32)  # white paper
    return bytes(bitmap) + bytes(attributes)


def basic_line(number, body):
    body = body + b'\x0d'
    return struct.pack('>H', number) + struct.pack('<H', len(body)) + body


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else 'demo/demo.tap'
    LOAD, SCREEN, CODE, PRINT, CLS = b'\xef', b'\xaa', b'\xaf', b'\xf5', b'\xfb'
    program = (basic_line(10, CLS) +
               basic_line(20, LOAD + b'""' + SCREEN) +
               basic_line(30, LOAD + b'""' + CODE) +
               basic_line(40, PRINT + b'"Morvane demo tape"'))
    screen = screen_bytes(picture())
    code = bytes((i * 7 + 3) & 0xFF for i in range(255)) + b'\xc9'  # a table, then RET
    blocks = [
        header(0, 'morvane', len(program), 10, len(program)),
        block(0xFF, program),
        header(3, 'picture', len(screen), 16384, 32768),
        block(0xFF, screen),
        header(3, 'tables', len(code), 32768, 32768),
        block(0xFF, code),
    ]
    with open(output, 'wb') as f:
        for b in blocks:
            f.write(struct.pack('<H', len(b)) + b)


if __name__ == '__main__':
    main()
