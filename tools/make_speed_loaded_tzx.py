#!/usr/bin/env python3
"""Writes small TZX images of speed-loaded tapes into tests/fixtures/speed_loaded/
(or the folder named), for tests to render with tapsynth:

    python3 tools/make_speed_loaded_tzx.py [FOLDER]

Each tape begins the way such tapes do, with a loader in the ROM's timing (a
program header and its data as standard speed blocks), then blocks a custom
loader reads. Timings are in T-states of the 3.5 MHz clock.

- turbo_1.5x.tzx: a turbo speed block at 1.5 times the ROM's speed.
- turbo_2x.tzx: a turbo speed block at twice the ROM's speed.
- tone_pulses_data.tzx: a pure tone, a pulse sequence of three pulses in place
  of the sync pair, and pure data.
- short_last_byte.tzx: a turbo speed block slower than the ROM's whose last
  byte has only 5 bits on the tape.

The data are fixed pseudo-random bytes, so the files are the same on every run.
"""
import os
import struct
import sys

from make_demo_tap import block  # flag, payload and XOR checksum, as the ROM saves them


def lcg_bytes(count, seed):
    out = bytearray()
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def program_header(name, length):
    payload = bytes([0]) + name.encode('ascii').ljust(10)[:10] + struct.pack('<HHH', length, 10, length)
    return block(0x00, payload)


def standard(data, pause_ms):
    return bytes([0x10]) + struct.pack('<HH', pause_ms, len(data)) + data


def turbo(pilot, sync1, sync2, zero, one, pilot_count, used_bits, pause_ms, data):
    return (bytes([0x11]) + struct.pack('<HHHHHHBH', pilot, sync1, sync2, zero, one, pilot_count, used_bits,
                                        pause_ms) + struct.pack('<I', len(data))[:3] + data)


def pure_tone(pulse, count):
    return bytes([0x12]) + struct.pack('<HH', pulse, count)


def pulse_sequence(pulses):
    return bytes([0x13, len(pulses)]) + b''.join(struct.pack('<H', p) for p in pulses)


def pure_data(zero, one, used_bits, pause_ms, data):
    return bytes([0x14]) + struct.pack('<HHBH', zero, one, used_bits, pause_ms) + struct.pack('<I', len(data))[:3] + data


def text(description):
    encoded = description.encode('ascii')
    return bytes([0x30, len(encoded)]) + encoded


def tape(description, *blocks):
    return b'ZXTape!\x1a\x01\x14' + text(description) + b''.join(blocks)


def loader(seed):
    body = lcg_bytes(120, seed)
    return standard(program_header('loader', len(body)), 1000) + standard(block(0xFF, body), 1000)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'tests', 'fixtures', 'speed_loaded')
    os.makedirs(folder, exist_ok=True)
    tapes = {
        'turbo_1.5x.tzx': tape('Turbo block at 1.5x', loader(1),
                               turbo(1445, 445, 490, 570, 1140, 2000, 8, 1000, block(0xFF, lcg_bytes(700, 2)))),
        'turbo_2x.tzx': tape('Turbo block at 2x', loader(3),
                             turbo(1084, 333, 367, 427, 855, 1500, 8, 1000, block(0xFF, lcg_bytes(900, 4)))),
        'tone_pulses_data.tzx': tape('Pure tone, pulses, pure data', loader(5),
                                     pure_tone(2000, 400), pulse_sequence([700, 1400, 700]),
                                     pure_data(600, 1200, 8, 1000, block(0xFF, lcg_bytes(500, 6)))),
        'short_last_byte.tzx': tape('Slow turbo block, 5-bit last byte', loader(7),
                                    turbo(3000, 600, 600, 1100, 2200, 700, 5, 1000, lcg_bytes(300, 8))),
    }
    for name, image in tapes.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(image)


if __name__ == '__main__':
    main()
