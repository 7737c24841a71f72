#!/usr/bin/env python3
"""Writes TZX images (version 1.20) of tapes made with the custom loaders of
the 1980s, one file per kind of loader, for benches to render and decode:

    python3 tools/make_loader_tzx.py [--seed N] [--full] [--kinds NAME ...] FOLDER

The data are pseudo-random but fixed by the seed, so the files are the same
on every run. Each tape begins, as real tapes do, with a loader in the ROM's
timing (a program header and its data as standard speed blocks); then come
the blocks that loader reads. Timings are in T-states of the 3.5 MHz clock.
The sizes are small by default (a tape of 20 to 50 seconds); --full writes
them at the sizes of real tapes (minutes each).

  short_pilots  ROM-like bits (855/1710) after pilots of about 250 pulses and
                a sync pair that is not the ROM's; many blocks of 270 bytes
                (flag, payload, XOR), 60 ms between them
  zero_tail     the same at measured timing (pilot 2165, syncs 714/714), and
                the blocks' last bits are zeros now and then (and the bytes
                before the checksum): a 0x00 byte added at a block's end would
                still pass its XOR; 55-65 ms between blocks, and every fourth
                time only 3-6 ms
  clicking      leaders of runs of 220-245 pilot pulses (2080-2165) broken by
                clicks of a few pulses of other lengths, then a sync and pure
                data at 560-565/1120-1130 with no XOR, last bytes of 1 to 6
                bits, each block running on into the next leader; one block's
                data go straight on into more data (one block on the tape)
  stream        pilot and sync, then one long stream at 673/1346 with no
                pause, split by the archive into turbo and pure data blocks
                with no pause between them: one block on the tape
  generalized   generalized data blocks (0x19): pilot and sync as symbols of
                pulses, data of two symbols of two equal pulses (555-630 and
                twice that)
  very_fast     loaders' headers at 600/1400, then data at 200/400 and at
                259/518 after a pilot and sync in the ROM's proportions
  tiny          many blocks of 35 bytes at 475/950, each after a pilot of 2 to
                6 pulses, with pauses of 0 to 50 ms
  measured      timings measured on real tapes (pilot 2165, syncs 714/714, bits
                583/1166; a ROM save measured as 2170/660/740/850/1715) and
                blocks in the ROM's proportions at 0.8, 1.25 and 1.6 times its
                speed
  four_pulse    a pure tone, a sync of four pulses (480, 620, 480, 620), then
                pure data at 600/1200, twice

A data block's bytes are the bits of its data, most significant first; where
one data block follows another with no pause and nothing before its data (a
pure data block, or generalized data without a pilot), the two are one block
on the tape. tape_blocks() gives the blocks as they are on the tape.
"""
import argparse
import os
import random
import struct
import sys

KINDS = ['short_pilots', 'zero_tail', 'clicking', 'stream', 'generalized', 'very_fast', 'tiny', 'measured',
         'four_pulse']

# Counts and sizes by kind: (default, --full).
SIZES = {
    'short_pilots': {'blocks': (12, 160)},
    'zero_tail': {'blocks': (16, 160)},
    'clicking': {'runs': (20, 100), 'bytes': (700, 40000)},
    'stream': {'bytes': (8000, 40000), 'chunks': (4, 10)},
    'generalized': {'bytes': (1200, 6000)},
    'very_fast': {'bytes': (3000, 20000)},
    'tiny': {'blocks': (60, 220)},
    'measured': {'bytes': (800, 6000)},
    'four_pulse': {'bytes': (1200, 6000)},
}


# ---- Blocks of the TZX 1.20 format ----

def w16(x):
    return struct.pack('<H', x)


def w24(x):
    return struct.pack('<I', x)[:3]


def standard(data, pause_ms=1000):
    """0x10 standard speed data: the ROM's timing."""
    return b'\x10' + w16(pause_ms) + w16(len(data)) + data


def turbo(data, pilot, sync1, sync2, zero, one, pilot_count, used_bits=8, pause_ms=1000):
    """0x11 turbo speed data."""
    return (b'\x11' + w16(pilot) + w16(sync1) + w16(sync2) + w16(zero) + w16(one) + w16(pilot_count) +
            bytes([used_bits]) + w16(pause_ms) + w24(len(data)) + data)


def pure_tone(pulse, count):
    """0x12 pure tone."""
    return b'\x12' + w16(pulse) + w16(count)


def pulse_sequence(pulses):
    """0x13 pulse sequence: 1 to 255 pulses."""
    assert 0 < len(pulses) < 256
    return b'\x13' + bytes([len(pulses)]) + b''.join(w16(p) for p in pulses)


def pure_data(data, zero, one, used_bits=8, pause_ms=1000):
    """0x14 pure data."""
    return b'\x14' + w16(zero) + w16(one) + bytes([used_bits]) + w16(pause_ms) + w24(len(data)) + data


def generalized(data, pilot_symbols, pilot_runs, data_symbols, used_bits=8, pause_ms=1000):
    """0x19 generalized data. `pilot_symbols` and `data_symbols` are lists of
    pulse lists (each symbol starts with an edge, flag 0); `pilot_runs` is
    [(symbol, repetitions)]; the data have one bit per symbol (two data
    symbols), most significant first, the last byte `used_bits` long."""
    assert len(data_symbols) == 2
    npp = max(len(s) for s in pilot_symbols)
    npd = max(len(s) for s in data_symbols)

    def symdef(pulses, width):
        return b'\x00' + b''.join(w16(p) for p in pulses + [0] * (width - len(pulses)))

    totd = 8 * len(data) - (8 - used_bits)
    body = (w16(pause_ms) + struct.pack('<I', len(pilot_runs)) + bytes([npp, len(pilot_symbols)]) +
            struct.pack('<I', totd) + bytes([npd, len(data_symbols)]) +
            b''.join(symdef(s, npp) for s in pilot_symbols) +
            b''.join(bytes([s]) + w16(n) for s, n in pilot_runs) +
            b''.join(symdef(s, npd) for s in data_symbols) + data)
    return b'\x19' + struct.pack('<I', len(body)) + body


def text(description):
    """0x30 text description."""
    encoded = description.encode('ascii')
    return b'\x30' + bytes([len(encoded)]) + encoded


def tape(description, *blocks):
    return b'ZXTape!\x1a\x01\x14' + text(description) + b''.join(blocks)


# ---- Data as the ROM saves it ----

def rom_block(flag, payload):
    """Flag, payload and XOR checksum, as the ROM's SA-BYTES saves them."""
    x = flag
    for b in payload:
        x ^= b
    return bytes([flag]) + bytes(payload) + bytes([x])


def program_header(name, length):
    return rom_block(0x00, bytes([0]) + name.encode('ascii').ljust(10)[:10] + struct.pack('<HHH', length, 10, length))


def code_header(name, start, length):
    return rom_block(0x00, bytes([3]) + name.encode('ascii').ljust(10)[:10] + struct.pack('<HHH', length, start,
                                                                                           32768))


def rom_loader(rng, name):
    """A BASIC loader in the ROM's timing: header and data, a second after each."""
    body = random_bytes(rng, rng.randrange(80, 160))
    return standard(program_header(name, len(body))) + standard(rom_block(0xFF, body))


def random_bytes(rng, n):
    return bytes(rng.randrange(256) for _ in range(n))


def with_last_bits(data, used_bits):
    """The data with the bits of the last byte past `used_bits` cleared: the
    format leaves them unplayed, so only the played ones are the tape's."""
    mask = (0xFF << (8 - used_bits)) & 0xFF
    return data[:-1] + bytes([data[-1] & mask])


def checksum_ending(rng, flag, payload, zero_bits):
    """A ROM block whose checksum byte ends in `zero_bits` zero bits (the
    last payload byte adjusted to make it so; 8 makes the checksum 0x00)."""
    target = rng.randrange(256) & (0xFF << zero_bits) & 0xFF
    x = flag
    for b in payload[:-1]:
        x ^= b
    return rom_block(flag, payload[:-1] + bytes([x ^ target]))


# ---- The tapes ----

def size(kind, key, full):
    return SIZES[kind][key][1 if full else 0]


def short_pilots(rng, full):
    sync1, sync2 = rng.choice([(560, 1100), (950, 650), (800, 800), (480, 900)])
    blocks = [rom_loader(rng, 'shortpil')]
    for _ in range(size('short_pilots', 'blocks', full)):
        data = rom_block(0xFF, random_bytes(rng, 268))
        blocks.append(turbo(data, 2168, sync1, sync2, 855, 1710, rng.randrange(240, 261), pause_ms=60))
    return tape('Short pilots, syncs %d/%d, ROM bits, 60 ms pauses' % (sync1, sync2), *blocks)


def zero_tail(rng, full):
    blocks = [rom_loader(rng, 'zerotail')]
    for k in range(size('zero_tail', 'blocks', full)):
        payload = random_bytes(rng, rng.randrange(250, 290))
        if k % 2:
            # The last byte, and now and then the ones before it, zeros too.
            tail = rng.choice([0, 1, 1, 2, 3])
            payload = payload[:len(payload) - 1 - tail] + bytes(tail) + payload[-1:]
            data = checksum_ending(rng, 0xFF, payload, rng.choice([8, 8, 4, 5, 6, 7, 3]))
        else:
            data = rom_block(0xFF, payload)
        # About 60 ms between blocks; every fourth pause only a few ms, shorter
        # than the 30 data units a decoder may take for a drop-out in the block.
        pause = rng.randrange(3, 7) if k % 4 == 3 else rng.randrange(55, 66)
        blocks.append(turbo(data, 2165, 714, 714, 855, 1710, rng.randrange(245, 256), pause_ms=pause))
    return tape('Measured ROM timing, short pilots, zero bits at the blocks\' ends', *blocks)


def clicking_leader(rng, runs):
    """Runs of 220-245 pilot pulses of 2080-2165 T-states, each but the last
    followed by a click of 2 to 4 pulses of other lengths."""
    pilot = rng.randrange(2080, 2166)
    out = b''
    for k in range(runs):
        out += pure_tone(pilot, rng.randrange(220, 246))
        if k < runs - 1:
            out += pulse_sequence([rng.choice([rng.randrange(250, 1000), rng.randrange(3000, 4500)])
                                   for _ in range(rng.randrange(2, 5))])
    return out


def clicking(rng, full):
    runs = size('clicking', 'runs', full)
    total = size('clicking', 'bytes', full)
    zero = rng.randrange(560, 566)
    one = 2 * zero
    sync = [rng.randrange(650, 760), rng.randrange(650, 760)]
    blocks = [rom_loader(rng, 'clicking')]
    # Four blocks, each running on into the next leader with no pause; the
    # third's data go straight on into more data, one block on the tape.
    parts = [total // 5, total * 2 // 5, total // 5, total // 5]
    for k, n in enumerate(parts):
        used = rng.randrange(1, 7) if k != 2 else 8
        last = k == len(parts) - 1
        blocks.append(clicking_leader(rng, runs if k == 0 else max(20, runs // 3)) + pulse_sequence(sync))
        if k == 2:
            blocks.append(pure_data(random_bytes(rng, n // 2), zero, one, 8, 0))
            n -= n // 2
        blocks.append(pure_data(with_last_bits(random_bytes(rng, n), used), zero, one, used, 1000 if last else 0))
    return tape('Clicking leaders, data at %d/%d with no pauses' % (zero, one), *blocks)


def stream(rng, full):
    total = size('stream', 'bytes', full)
    chunks = size('stream', 'chunks', full)
    data = random_bytes(rng, total)
    step = total // chunks
    pieces = [data[k * step:(k + 1) * step if k < chunks - 1 else total] for k in range(chunks)]
    blocks = [rom_loader(rng, 'stream'),
              turbo(pieces[0], 2000, 600, 650, 673, 1346, 2000, pause_ms=0)]
    for k, piece in enumerate(pieces[1:]):
        blocks.append(pure_data(piece, 673, 1346, 8, 1000 if k == len(pieces) - 2 else 0))
    return tape('One stream of %d bytes at 673/1346, split by the archive' % total, *blocks)


def generalized_kind(rng, full):
    total = size('generalized', 'bytes', full)
    blocks = [rom_loader(rng, 'general')]
    for k, zero in enumerate([555, 590, 630]):
        pilot = rng.randrange(1900, 2300)
        sync = [rng.randrange(500, 700), rng.randrange(500, 800)]
        n = total // 3
        if k == 1:
            data, used = rom_block(0xFF, random_bytes(rng, n - 2)), 8
        else:
            used = 8 if k == 0 else 5
            data = with_last_bits(random_bytes(rng, n), used)
        blocks.append(generalized(data, [[pilot], sync], [(0, rng.randrange(1500, 3000)), (1, 1)],
                                  [[zero, zero], [2 * zero, 2 * zero]], used, 1000))
    return tape('Generalized data: two symbols of two equal pulses', *blocks)


def rom_proportions(speed):
    """Pilot, syncs and bits in the ROM's proportions at `speed` times its speed."""
    return [round(t / speed) for t in (2168, 667, 735, 855, 1710)]


def very_fast(rng, full):
    total = size('very_fast', 'bytes', full)
    blocks = [rom_loader(rng, 'veryfast')]
    for zero in (200, 259):
        pilot, s1, s2, z, o = rom_proportions(855 / zero)
        body = random_bytes(rng, total // 2)
        header = rom_block(0x00, struct.pack('<HH', 32768, len(body) + 2) + random_bytes(rng, 12))
        blocks.append(turbo(header, 2168, 667, 735, 600, 1400, 1600, pause_ms=200))
        blocks.append(turbo(rom_block(0xFF, body), pilot, s1, s2, z, 2 * zero, 3000, pause_ms=1000))
    return tape('Very fast loaders: headers at 600/1400, data at 200/400 and 259/518', *blocks)


def tiny(rng, full):
    blocks = [rom_loader(rng, 'tiny')]
    for _ in range(size('tiny', 'blocks', full)):
        blocks.append(turbo(rom_block(rng.randrange(256), random_bytes(rng, 33)), 1200, 400, 400, 475, 950,
                            rng.randrange(2, 7), pause_ms=rng.choice([0, 0, 5, 20, 50])))
    return tape('Tiny blocks of 35 bytes at 475/950 after pilots of a few pulses', *blocks)


def measured(rng, full):
    n = size('measured', 'bytes', full)
    body = random_bytes(rng, n)
    blocks = [rom_loader(rng, 'measured'),
              # A custom loader's header and data at the timing measured on its tape.
              turbo(code_header('measured', 32768, n), 2165, 714, 714, 583, 1166, 8000, pause_ms=500),
              turbo(rom_block(0xFF, body), 2165, 714, 714, 583, 1166, 3200, pause_ms=1000),
              # A ROM save as an archive measured it.
              turbo(rom_block(0xFF, random_bytes(rng, n)), 2170, 660, 740, 850, 1715, 3220, pause_ms=1000)]
    for speed in (0.8, 1.25, 1.6):
        pilot, s1, s2, z, o = rom_proportions(speed)
        blocks.append(turbo(rom_block(0xFF, random_bytes(rng, n)), pilot, s1, s2, z, o, 3223, pause_ms=1000))
    return tape('Measured timings, and the ROM\'s proportions at other speeds', *blocks)


def four_pulse(rng, full):
    n = size('four_pulse', 'bytes', full)
    blocks = [rom_loader(rng, 'fourpuls')]
    for _ in range(2):
        blocks.append(pure_tone(2000, 1500) + pulse_sequence([480, 620, 480, 620]) +
                      pure_data(rom_block(0xFF, random_bytes(rng, n // 2 - 2)), 600, 1200, 8, 1000))
    return tape('Pure tone, a sync of four pulses, pure data at 600/1200', *blocks)


MAKERS = {'short_pilots': short_pilots, 'zero_tail': zero_tail, 'clicking': clicking, 'stream': stream,
          'generalized': generalized_kind, 'very_fast': very_fast, 'tiny': tiny, 'measured': measured,
          'four_pulse': four_pulse}


def make(kind, seed=1, full=False):
    """The TZX image of one kind of loader's tape."""
    return MAKERS[kind](random.Random('%s/%d' % (kind, seed)), full)


# ---- Reading the blocks back ----

# The ROM's timing, as a standard speed data block plays it.
ROM_TIMING = {'pilot': 2168, 'sync1': 667, 'sync2': 735, 'zero': 855, 'one': 1710}


def blocks_of(image):
    """[(ID, fields)] of a TZX image: the data blocks (0x10, 0x11, 0x14, and
    0x19 whose data are two symbols of two equal pulses, one bit each) with
    'data', 'bits' (used in the last byte), 'pause', 'lead' (whether anything
    is played before the data in the block) and 'timing' (T-states: 'pilot',
    'pilot count', 'sync1', 'sync2', 'zero', 'one' as far as the block gives
    them); a pure tone with 'tone' and 'tone count'; a pulse sequence with
    'pulses'; other blocks with no fields. Raises ValueError on a file that is
    not TZX or that ends inside a block."""
    if not image.startswith(b'ZXTape!\x1a'):
        raise ValueError('not a TZX file')

    def u(at, n):
        if at + n > len(image):
            raise ValueError('block at %d runs past the end of the file' % i)
        return int.from_bytes(image[at:at + n], 'little')

    out, i = [], 10
    while i < len(image):
        kind = image[i]
        if kind == 0x10:
            n = u(i + 3, 2)
            data = image[i + 5:i + 5 + n]
            timing = dict(ROM_TIMING, **{'pilot count': 8063 if n and data[0] < 128 else 3223})
            out.append((kind, {'data': data, 'bits': 8, 'pause': u(i + 1, 2), 'lead': True, 'timing': timing}))
            i += 5 + n
        elif kind == 0x11:
            n = u(i + 16, 3)
            timing = {'pilot': u(i + 1, 2), 'sync1': u(i + 3, 2), 'sync2': u(i + 5, 2), 'zero': u(i + 7, 2),
                      'one': u(i + 9, 2), 'pilot count': u(i + 11, 2)}
            out.append((kind, {'data': image[i + 19:i + 19 + n], 'bits': image[i + 13], 'pause': u(i + 14, 2),
                               'lead': True, 'timing': timing}))
            i += 19 + n
        elif kind == 0x14:
            n = u(i + 8, 3)
            out.append((kind, {'data': image[i + 11:i + 11 + n], 'bits': image[i + 5], 'pause': u(i + 6, 2),
                               'lead': False, 'timing': {'zero': u(i + 1, 2), 'one': u(i + 3, 2)}}))
            i += 11 + n
        elif kind == 0x19:
            n = u(i + 1, 4)
            out.append((kind, generalized_fields(image[i + 5:i + 5 + n])))
            i += 5 + n
        elif kind == 0x12:
            out.append((kind, {'tone': u(i + 1, 2), 'tone count': u(i + 3, 2)}))
            i += 5
        elif kind == 0x13:
            out.append((kind, {'pulses': [u(i + 2 + 2 * k, 2) for k in range(u(i + 1, 1))]}))
            i += 2 + 2 * u(i + 1, 1)
        else:
            out.append((kind, {'pause': u(i + 1, 2)} if kind == 0x20 else {}))
            i += other_length(image, i, u)
    if i != len(image):
        raise ValueError('the last block runs past the end of the file')
    return out


def other_length(image, i, u):
    """The length of a block other than those of data, tones and pulses."""
    kind = image[i]
    fixed = {0x20: 3, 0x23: 3, 0x24: 3, 0x22: 1, 0x25: 1, 0x27: 1, 0x2A: 5, 0x2B: 6, 0x5A: 10}
    if kind in fixed:
        return fixed[kind]
    if kind == 0x15:
        return 9 + u(i + 6, 3)
    if kind in (0x21, 0x30):
        return 2 + u(i + 1, 1)
    if kind == 0x26:
        return 3 + 2 * u(i + 1, 2)
    if kind == 0x28 or kind == 0x32:
        return 3 + u(i + 1, 2)
    if kind == 0x31:
        return 3 + u(i + 2, 1)
    if kind == 0x33:
        return 2 + 3 * u(i + 1, 1)
    if kind == 0x35:
        return 21 + u(i + 17, 4)
    return 5 + u(i + 1, 4)  # blocks of later versions: a 32-bit length follows the ID


def generalized_fields(body):
    """The fields of a 0x19 block (after its length) whose data symbols are
    two, each two equal pulses: one bit a symbol; else its pause only. The
    pilot is the first run of a symbol of one pulse, the sync the symbol of
    two pulses after it."""
    def u(at, n):
        return int.from_bytes(body[at:at + n], 'little')
    pause, totp, npp, asp, totd, npd, asd = u(0, 2), u(2, 4), body[6], body[7] or 256, u(8, 4), body[12], \
        body[13] or 256
    at, timing = 14, {}
    if totp:
        pilot_symbols = []
        for k in range(asp):
            pulses = [u(at + 1 + 2 * p, 2) for p in range(npp)]
            pilot_symbols.append(pulses[:pulses.index(0)] if 0 in pulses else pulses)
            at += 1 + 2 * npp
        for k in range(totp):
            symbol, count = body[at + 3 * k], u(at + 3 * k + 1, 2)
            pulses = pilot_symbols[symbol] if symbol < len(pilot_symbols) else []
            if len(pulses) == 1 and 'pilot' not in timing:
                timing.update({'pilot': pulses[0], 'pilot count': count})
            elif len(pulses) == 2 and 'pilot' in timing and 'sync1' not in timing:
                timing.update({'sync1': pulses[0], 'sync2': pulses[1]})
        at += 3 * totp
    if not totd or asd != 2 or npd < 2:
        return {'pause': pause}
    symbols = []
    for k in range(2):
        pulses = [u(at + 1 + 2 * p, 2) for p in range(npd)]
        pulses = pulses[:pulses.index(0)] if 0 in pulses else pulses
        symbols.append(pulses)
        at += 1 + 2 * npd
    if any(len(s) != 2 or s[0] != s[1] for s in symbols):
        return {'pause': pause}
    n = (totd + 7) // 8
    data = body[at:at + n]
    if symbols[0][0] > symbols[1][0]:
        data = bytes(b ^ 0xFF for b in data)  # symbol 1 is the short pulses: the 0 bits
    used = totd % 8 or 8
    timing.update({'zero': min(symbols[0][0], symbols[1][0]), 'one': max(symbols[0][0], symbols[1][0])})
    return {'data': with_last_bits(data, used), 'bits': used, 'pause': pause, 'lead': totp > 0, 'timing': timing}


# Blocks that play nothing: they do not come between two pieces of data.
SILENT = (0x21, 0x22, 0x30, 0x31, 0x32, 0x33, 0x35, 0x5A)


def timed_tape_blocks(image):
    """[(data, bits used in the last byte, timing)]: the data blocks of a TZX
    image as they are on the tape. A data block with nothing played before its
    data that follows another with no pause between goes on from it: their
    bits are one block. A pure data block's timing takes the tone and pulses
    before it: the tone's pulse and count as the pilot's (of a leader of
    several tones broken by clicks, the pulse and the number of 'runs'), two
    pulses as the sync, other numbers of pulses as 'pulses'."""
    out, previous, lead = [], None, {}
    for kind, f in blocks_of(image):
        if kind == 0x12 and 'pilot' in lead:
            # A leader of runs broken by clicks: its pulse, not its count.
            lead = {'pilot': lead['pilot'], 'runs': lead.get('runs', 1) + 1}
        elif kind == 0x12:
            lead = {'pilot': f['tone'], 'pilot count': f['tone count']}
        elif kind == 0x13:
            if len(f['pulses']) == 2:
                lead.update({'sync1': f['pulses'][0], 'sync2': f['pulses'][1]})
            else:
                lead['pulses'] = tuple(f['pulses'])
        if 'data' not in f:
            if kind not in SILENT and not (kind == 0x20 and f['pause'] == 0):
                previous = None  # something played between
            continue
        if previous is not None and previous['pause'] == 0 and not f['lead'] and out:
            d, b = join_bits(out[-1][:2], (f['data'], f['bits']))
            out[-1] = (d, b, out[-1][2])
        else:
            out.append((bytes(f['data']), f['bits'], dict(lead, **f['timing'])))
        lead = {}
        previous = f
    return [(with_last_bits(d, b) if d else d, b, t) for d, b, t in out]


def tape_blocks(image):
    """[(data, bits used in the last byte)]: the data blocks of a TZX image as
    they are on the tape (see timed_tape_blocks)."""
    return [(d, b) for d, b, _ in timed_tape_blocks(image)]


def join_bits(first, second):
    """Two pieces of data, each (bytes, bits used in its last byte), played one
    after the other: one piece."""
    bits = ''.join(format(b, '08b') for b in first[0])[:8 * len(first[0]) - (8 - first[1])]
    bits += ''.join(format(b, '08b') for b in second[0])[:8 * len(second[0]) - (8 - second[1])]
    used = len(bits) % 8 or 8
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[k:k + 8], 2) for k in range(0, len(bits), 8)), used


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('folder')
    p.add_argument('--seed', type=int, default=1)
    p.add_argument('--full', action='store_true', help='the sizes of real tapes (minutes each)')
    p.add_argument('--kinds', nargs='+', default=KINDS, choices=KINDS)
    args = p.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for kind in args.kinds:
        path = os.path.join(args.folder, '%s_%d.tzx' % (kind, args.seed))
        with open(path, 'wb') as out:
            out.write(make(kind, args.seed, args.full))
        print(path)
    return 0


if __name__ == '__main__':
    sys.exit(main())
