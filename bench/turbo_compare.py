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
the blocks in other timings against the source's (played at the speed the
tape ran at while each field played, wow and flutter included):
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
import wave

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


def spans(data):
    """({block data: {field: (start, end)}}, [(pilot pulse, pilot end)]): where
    each timing field of the turbo and pure data blocks of a TZX image lies on
    the tape (as timings() keys them), and where the pilot or tone of every
    block ends, in seconds from the first block's start."""
    def u(at, n):
        return int.from_bytes(data[at:at + n], 'little')

    def pulse(tstates):
        return tstates / 3.5e6

    def bits(at, n, used, zero, one):
        """The seconds n bytes of data from `at` play, the last `used` bits long."""
        total = 0.0
        for k in range(n):
            for b in range(used if k == n - 1 else 8):
                total += 2 * pulse(one if data[at + k] >> (7 - b) & 1 else zero)
        return total

    pilots = []
    i, t, found, lead = 10, 0.0, {}, {}
    while i < len(data):
        kind = data[i]
        if kind == 0x10:
            n = u(i + 3, 2)
            pilot = 8063 if data[i + 5] < 128 else 3223
            pilots.append((2168, t + pilot * pulse(2168)))
            t += pilot * pulse(2168) + pulse(667) + pulse(735) + bits(i + 5, n, 8, 855, 1710) + u(i + 1, 2) / 1000
            i += 5 + n
        elif kind == 0x11:
            n = u(i + 16, 3)
            pilot = u(i + 11, 2) * pulse(u(i + 1, 2))
            sync1, sync2 = pulse(u(i + 3, 2)), pulse(u(i + 5, 2))
            data_time = bits(i + 19, n, data[i + 13], u(i + 7, 2), u(i + 9, 2))
            a = t + pilot
            pilots.append((u(i + 1, 2), a))
            found[bytes(data[i + 19:i + 19 + n])] = {
                'pilot': (t, a), 'pilot count': (t, a), 'sync1': (a, a + sync1),
                'sync2': (a + sync1, a + sync1 + sync2), 'zero': (a + sync1 + sync2, a + sync1 + sync2 + data_time),
                'one': (a + sync1 + sync2, a + sync1 + sync2 + data_time)}
            t = a + sync1 + sync2 + data_time + u(i + 14, 2) / 1000
            i += 19 + n
        elif kind == 0x12:
            end = t + u(i + 3, 2) * pulse(u(i + 1, 2))
            pilots.append((u(i + 1, 2), end))
            lead = {'tone': (t, end), 'tone count': (t, end)}
            t = end
            i += 5
        elif kind == 0x13:
            for k in range(data[i + 1]):
                end = t + pulse(u(i + 2 + 2 * k, 2))
                lead['pulse %d' % k] = (t, end)
                t = end
            i += 2 + 2 * data[i + 1]
        elif kind == 0x14:
            n = u(i + 8, 3)
            end = t + bits(i + 11, n, data[i + 5], u(i + 1, 2), u(i + 3, 2))
            found[bytes(data[i + 11:i + 11 + n])] = dict(lead, zero=(t, end), one=(t, end))
            t = end + u(i + 6, 2) / 1000
            lead = {}
            i += 11 + n
        elif kind == 0x20:
            t += u(i + 1, 2) / 1000
            i += 3
        else:
            i += 5 + u(i + 1, 4)
    return found, pilots


def edges_of(path):
    """The samples where a two-level WAV changes level, and its rate."""
    with wave.open(path) as w:
        kind = np.uint8 if w.getsampwidth() == 1 else np.int16
        x = np.frombuffer(w.readframes(w.getnframes()), dtype=kind).astype(float)
        rate = w.getframerate()
    high = x > (x.max() + x.min()) / 2
    return np.nonzero(high[1:] != high[:-1])[0] + 1, rate


def runs(path, rate=None):
    """The lengths of the runs of one level in a two-level WAV, in T-states."""
    edges, own = edges_of(path)
    return np.diff(edges) * 3.5e6 / (rate or own)


def pilot_end(lengths, pulse, start):
    """The index after the first run of 50 or more pulses within 5 % of
    `pulse` from `start` on, and their mean past the first four."""
    n = 0
    for i in range(start, len(lengths)):
        if abs(lengths[i] - pulse) < 0.05 * pulse:
            n += 1
            continue
        if n >= 50:
            return i, float(np.mean(lengths[i - n + 4:i]))
        n = 0
    return None, None


def played_speeds(source, kind, rendered):
    """{block data: {field: speed}}: the speed the tape ran at, on average,
    while each timing field of the source's turbo and pure data blocks played
    under the condition. Wow and flutter make it differ from the mean speed
    by up to half a per cent from one moment to the next. The fields are
    placed in the recording as played (`rendered`, before the condition) by
    the source's timing between the ends of the pilots found there: a player
    that rounds pulses to whole samples plays some longer than others."""
    speed, wow, flutter = WARP.get(kind, (1.0, 0.0, 0.0))
    blocks, pilots = spans(source)
    edges, rate = edges_of(rendered)
    at_edge = np.concatenate([[0.0], np.cumsum(np.diff(edges)) / rate])  # seconds from the first edge
    lengths = np.diff(edges) * 3.5e6 / rate
    source_at, played_at, k = [0.0], [0.0], 0
    for pulse, end in pilots:
        i, _ = pilot_end(lengths, pulse, k)
        if i is None:
            continue
        source_at.append(end)
        played_at.append(at_edge[i])
        k = i + 1

    def placed(x):
        """Seconds into the recording as played of `x` seconds into the source."""
        if x >= source_at[-1]:
            return edges[0] / rate + played_at[-1] + x - source_at[-1]
        return edges[0] / rate + float(np.interp(x, source_at, played_at))

    last = placed(max((b for fields in blocks.values() for _, b in fields.values()), default=0.0))
    t = np.linspace(0.0, 2 * last / speed + 1, int((2 * last / speed + 1) * 2000) + 1)
    # Where the tape is at time t of the recording (warp()'s own law), seconds.
    at = speed * (t - wow * (np.cos(np.pi * t) - 1) / np.pi - flutter * (np.cos(16 * np.pi * t) - 1) / (16 * np.pi))
    out = {}
    for data, fields in blocks.items():
        out[data] = {}
        for field, (a, b) in fields.items():
            pa, pb = placed(a), placed(b)
            ta, tb = np.interp([pa, pb], at, t)
            out[data][field] = (pb - pa) / (tb - ta) if tb > ta else speed
    return out


def deviations(source, image, speeds, worst):
    """Adds the largest relative deviation of each field of the image's timing
    from the source's, played at `speeds` (see played_speeds), to `worst`."""
    got = timings(image)
    for data, want in timings(source).items():
        for field, value in want.items():
            if data not in got or field not in got[data]:
                continue
            played = value if 'count' in field else value / speeds[data][field]
            name = 'pulse sequence' if field.startswith('pulse ') else field
            worst[name] = max(worst.get(name, 0.0), abs(got[data][field] / played - 1))


def condition(kind, clean, rng, work):
    signal = rms(clean)
    if kind == 'clean':
        return clean
    if kind == 'noise20':
        return clean + rng.normal(0.0, signal / 10, len(clean))
    if kind == 'fast8':
        return warp(clean, *WARP['fast8'])
    mixed = sox_filter(warp(clean, *WARP['mix']), work, 'lowpass', '5000')
    return mixed + rng.normal(0.0, signal / 10 ** (26 / 20), len(mixed))


# Each condition's speed, wow and flutter, as warp() plays them.
WARP = {'fast8': (1.08, 0.0, 0.0), 'mix': (0.96, 0.004, 0.001)}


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
                        deviations(tzx, open(image, 'rb').read(), played_speeds(tzx, c, rendered),
                                   worst[c])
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
