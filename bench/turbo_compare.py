#!/usr/bin/env python3
"""Speed-loaded tapes: blocks saved byte for byte by morvane (in its TZX
image) and by audio2tape (Debian's fuse-emulator-utils), side by side.

    bench/turbo_compare.py [--build DIR] [--seeds 1] [--render tape2wav|tapsynth]

Five tapes are written as TZX files of our own, each a ROM-loaded loader
(header and data) followed by blocks of other kinds, and rendered by
tape2wav at 44.1 kHz (or by our own tapsynth, whose pulses keep their exact
length, with --render tapsynth):

  fast     turbo blocks at 1.5 and 2 times the ROM's speed, in its proportions
  slow     a slower turbo block of its own proportions with a 5-bit last byte
  tone     pure tone, a pulse sequence and pure data, twice
  short    ROM timing with short pilots and 100 ms pauses
  custom   turbo blocks with a pilot and sync of their own, bits near a third
           of the ROM's and near one and a half times them

Each under four conditions (numpy, 48 kHz, 16-bit): clean; white noise at
20 dB against the signal's RMS; played 8 % fast; and a mix of 4 % slow with
wow and flutter, a 5 kHz low-pass and noise at 26 dB. A block counts as
saved when the program wrote it byte for byte (morvane: its TZX image, also
blocks not in its TAP files; audio2tape: its TZX file); "other" counts the
saved blocks whose timing is not the ROM's. Then the timing morvane wrote for
the blocks in other timings against the source's (at the condition's speed):
the largest deviation of each field, in per cent. Needs python3-numpy (run it
with Debian's /usr/bin/python3), sox, tape2wav, audio2tape.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_compare import RATE, read_wav, rms, warp, write_wav, sox_filter  # noqa: E402
from noise_compare import ROOT, audio2tape_blocks, make_block, read_tzx_blocks  # noqa: E402


def w16(x):
    return x.to_bytes(2, 'little')


def standard(data, pause=1000):
    return b'\x10' + w16(pause) + w16(len(data)) + data


def turbo(data, pilot, sync1, sync2, zero, one, count, used=8, pause=1000):
    return (b'\x11' + w16(pilot) + w16(sync1) + w16(sync2) + w16(zero) + w16(one) + w16(count) + bytes([used]) +
            w16(pause) + len(data).to_bytes(3, 'little') + data)


def tone(pulse, count):
    return b'\x12' + w16(pulse) + w16(count)


def pulses(widths):
    return b'\x13' + bytes([len(widths)]) + b''.join(w16(p) for p in widths)


def pure(data, zero, one, used=8, pause=1000):
    return b'\x14' + w16(zero) + w16(one) + bytes([used]) + w16(pause) + len(data).to_bytes(3, 'little') + data


def tapes(rng):
    """(name, TZX bytes, [(block, in other timing)])."""
    def payload(n):
        return bytes(rng.randrange(256) for _ in range(n))

    def loader(name):
        header = make_block(0, bytes([0]) + name.ljust(10).encode() + w16(200) + w16(10) + w16(200))
        return header, make_block(0xFF, payload(200))

    out = []
    for name in ['fast', 'slow', 'tone', 'short', 'custom']:
        h, d = loader(name)
        body = standard(h) + standard(d)
        blocks = [(h, False), (d, False)]
        if name == 'fast':
            for speed in (1.5, 2.0):
                b = make_block(0xFF, payload(3000))
                body += turbo(b, round(2168 / speed), round(667 / speed), round(735 / speed), round(855 / speed),
                              round(1710 / speed), 3223)
                blocks.append((b, True))
        elif name == 'slow':
            b = make_block(0xFF, payload(1200))
            last = bytes(b[:-1]) + bytes([rng.randrange(256) & 0xF8])
            body += turbo(last, 2400, 900, 700, 1100, 2300, 2000, used=5)
            blocks.append((last, True))
            b = make_block(0xFF, payload(900))
            body += turbo(b, 2400, 900, 700, 1100, 2300, 2000)
            blocks.append((b, True))
        elif name == 'tone':
            for k in range(2):
                b = make_block(0xFF, payload(1500))
                body += tone(2000, 600) + pulses([700, 1400, 700]) + pure(b, 600, 1200)
                blocks.append((b, True))
        elif name == 'short':
            for k in range(3):
                b = make_block(0xFF, payload(800))
                body += (b'\x11' + w16(2168) + w16(667) + w16(735) + w16(855) + w16(1710) + w16(800) + bytes([8]) +
                         w16(100) + len(b).to_bytes(3, 'little') + b)
                blocks.append((b, False))
        else:
            b = make_block(0xFF, payload(2000))
            body += turbo(b, 1000, 400, 300, 330, 660, 1500)
            blocks.append((b, True))
            b = make_block(0xFF, payload(600))
            body += turbo(b, 3200, 1000, 1100, 1250, 2500, 1000)
            blocks.append((b, True))
        out.append((name, b'ZXTape!\x1a\x01\x14' + body, blocks))
    return out


def timings(data):
    """{block data: its timing fields} of the turbo and pure data blocks of a
    TZX image; a pure data block takes the tone and pulses before it."""
    def u(at, n):
        return int.from_bytes(data[at:at + n], 'little')
    i, found, tone, seq = 10, {}, {}, {}
    while i < len(data):
        kind = data[i]
        if kind == 0x10:
            i += 5 + u(i + 3, 2)
        elif kind == 0x11:
            n = u(i + 16, 3)
            found[bytes(data[i + 19:i + 19 + n])] = {
                'pilot': u(i + 1, 2), 'sync1': u(i + 3, 2), 'sync2': u(i + 5, 2), 'zero': u(i + 7, 2),
                'one': u(i + 9, 2), 'pilot count': u(i + 11, 2)}
            i += 19 + n
        elif kind == 0x12:
            tone = {'tone': u(i + 1, 2), 'tone count': u(i + 3, 2)}
            i += 5
        elif kind == 0x13:
            seq = {'pulse %d' % k: u(i + 2 + 2 * k, 2) for k in range(data[i + 1])}
            i += 2 + 2 * data[i + 1]
        elif kind == 0x14:
            n = u(i + 8, 3)
            found[bytes(data[i + 11:i + 11 + n])] = dict(tone, **seq, zero=u(i + 1, 2), one=u(i + 3, 2))
            tone, seq = {}, {}
            i += 11 + n
        elif kind == 0x20:
            i += 3
        else:
            i += 5 + u(i + 1, 4)  # generalized data and the like: a 32-bit length follows
    return found


def deviations(source, image, speed, worst):
    """Adds the largest relative deviation of each field of the image's timing
    from the source's, played at `speed`, to `worst`."""
    got = timings(image)
    for data, want in timings(source).items():
        for field, value in want.items():
            if data not in got or field not in got[data]:
                continue
            played = value if 'count' in field else value / speed
            name = 'pulse sequence' if field.startswith('pulse ') else field
            worst[name] = max(worst.get(name, 0.0), abs(got[data][field] / played - 1))


def condition(kind, clean, rng, work):
    signal = rms(clean)
    if kind == 'clean':
        return clean
    if kind == 'noise20':
        return clean + rng.normal(0.0, signal / 10, len(clean))
    if kind == 'fast8':
        return warp(clean, 1.08, 0.0, 0.0)
    mixed = sox_filter(warp(clean, 0.96, 0.004, 0.001), work, 'lowpass', '5000')
    return mixed + rng.normal(0.0, signal / 10 ** (26 / 20), len(mixed))


SPEED = {'clean': 1.0, 'noise20': 1.0, 'fast8': 1.08, 'mix': 0.96}


def clean_48k(rendered, work, name):
    """The rendered tape at 48 kHz, its mean taken out, peaking at 20000."""
    wav48 = os.path.join(work, name + '_48.wav')
    subprocess.run(['sox', '-V1', rendered, '-r', '48000', '-b', '16', '-e', 'signed', wav48, 'vol', '0.8'], check=True)
    clean = read_wav(wav48)
    clean -= clean.mean()
    clean *= 20000.0 / np.max(np.abs(clean))
    return clean


def morvane_image(build, wav, work):
    """The path of morvane's TZX image of the recording, or None."""
    name = os.path.splitext(os.path.basename(wav))[0]
    shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    subprocess.run([os.path.join(build, 'morvane'), '--headless', wav], cwd=work, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    image = os.path.join(work, name, name + '.tzx')
    return image if os.path.exists(image) else None


def score(blocks, got):
    left = list(got)
    saved = other = 0
    for b, is_other in blocks:
        if b in left:
            left.remove(b)
            saved += 1
            other += is_other
    return saved, other


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--seeds', type=int, default=1)
    p.add_argument('--render', choices=['tape2wav', 'tapsynth'], default='tape2wav',
                   help='tape2wav plays each pulse in whole samples at 44.1 kHz; tapsynth plays the exact '
                        'timing at 48 kHz, so the deviations are the decoder\'s own')
    args = p.parse_args()
    conditions = ['clean', 'noise20', 'fast8', 'mix']
    totals = {c: [0, 0, 0, 0, 0, 0] for c in conditions}  # blocks, other, morvane, its other, a2t, its other
    worst = {c: {} for c in conditions}
    with tempfile.TemporaryDirectory() as work:
        for seed in range(1, args.seeds + 1):
            rng = random.Random(seed)
            nrng = np.random.default_rng(seed)
            for name, tzx, blocks in tapes(rng):
                source = os.path.join(work, name + '.tzx')
                open(source, 'wb').write(tzx)
                rendered = os.path.join(work, name + '_r.wav')
                if args.render == 'tape2wav':
                    subprocess.run(['tape2wav', '-r', '44100', source, rendered], check=True, stdout=subprocess.DEVNULL)
                else:
                    subprocess.run([os.path.join(args.build, 'tools', 'tapsynth'), source, rendered], check=True,
                                   stdout=subprocess.DEVNULL)
                clean = clean_48k(rendered, work, name)
                for c in conditions:
                    wav = os.path.join(work, '%s_%s.wav' % (name, c))
                    write_wav(wav, condition(c, clean, nrng, work))
                    image = morvane_image(args.build, wav, work)
                    m = score(blocks, read_tzx_blocks(image) if image else [])
                    if image:
                        deviations(tzx, open(image, 'rb').read(), SPEED[c], worst[c])
                    a = score(blocks, audio2tape_blocks(wav, work))
                    t = totals[c]
                    for k, v in enumerate([len(blocks), sum(o for _, o in blocks), m[0], m[1], a[0], a[1]]):
                        t[k] += v
                    print('%-7s %-8s morvane %2d/%2d (other %d/%d)  audio2tape %2d/%2d (other %d/%d)' %
                          (name, c, m[0], len(blocks), m[1], sum(o for _, o in blocks), a[0], len(blocks), a[1],
                           sum(o for _, o in blocks)), flush=True)
    print('\n| condition | blocks | morvane | audio2tape | of them in other timings | morvane | audio2tape |')
    print('|---|---|---|---|---|---|---|')
    for c in conditions:
        t = totals[c]
        print('| %s | %d | %d | %d | %d | %d | %d |' % (c, t[0], t[2], t[4], t[1], t[3], t[5]))
    fields = ['pilot', 'pilot count', 'sync1', 'sync2', 'zero', 'one', 'tone', 'tone count', 'pulse sequence']
    print('\nLargest deviation of the timing written from the source\'s, per cent:\n')
    print('| field | ' + ' | '.join(conditions) + ' |')
    print('|---' * (len(conditions) + 1) + '|')
    for f in fields:
        print('| %s | ' % f + ' | '.join('%.1f' % (100 * worst[c].get(f, 0.0)) for c in conditions) + ' |')


if __name__ == '__main__':
    main()
