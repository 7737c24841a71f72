#!/usr/bin/env python3
"""Speed-loaded tapes end to end, as a user would try them: rendered by
tape2wav, read by morvane, its TZX image checked with tzxlist, then played
back by tape2wav and read again.

    bench/turbo_roundtrip.py [--build DIR] [--rates 44100,48000] [--seed 1]

The five tapes of turbo_compare.py are rendered by tape2wav at each rate and
read under the conditions: raw (tape2wav's own WAV, as a user would feed
it), and at 48 kHz clean, white noise 20 dB, 8 % fast and the mix (4 % slow,
wow and flutter, 5 kHz low-pass, 26 dB noise). For each, per rate:

  exact     data blocks (0x10/0x11/0x14) of the image equal to the source's,
            bits used in the last byte too
  extra     data blocks in the image that are not the source's
  tzxlist   tzxlist read the image without an error
  overhead  the image's size less the source's data bytes
  trip      the image played back by tape2wav at the same rate and read
            again: data blocks with the same bytes, the same bits used in the
            last byte and the same block kind as the first image's
then the largest deviation of each timing field, per cent, against the
source (played at the speed the tape ran) and, for the round trip, of the
second image against the first. Needs python3-numpy, sox, tape2wav, tzxlist.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_compare import write_wav  # noqa: E402
from noise_compare import ROOT  # noqa: E402
from turbo_compare import clean_48k, condition, morvane_image, played_speeds, tapes  # noqa: E402


def blocks_of(data):
    """[(block ID, data or None, timing fields)] of a TZX image; a pure data
    block takes the tone and pulses before it as fields of its own."""
    def u(at, n):
        return int.from_bytes(data[at:at + n], 'little')
    out, i, lead = [], 10, {}
    while i < len(data):
        kind = data[i]
        if kind == 0x10:
            n = u(i + 3, 2)
            out.append((kind, bytes(data[i + 5:i + 5 + n]), {}))
            i += 5 + n
        elif kind == 0x11:
            n = u(i + 16, 3)
            out.append((kind, bytes(data[i + 19:i + 19 + n]), {
                'pilot': u(i + 1, 2), 'sync1': u(i + 3, 2), 'sync2': u(i + 5, 2), 'zero': u(i + 7, 2),
                'one': u(i + 9, 2), 'pilot count': u(i + 11, 2), 'last bits': data[i + 13]}))
            i += 19 + n
        elif kind == 0x12:
            lead = {'tone': u(i + 1, 2), 'tone count': u(i + 3, 2)}
            out.append((kind, None, {}))
            i += 5
        elif kind == 0x13:
            lead.update({'pulse %d' % k: u(i + 2 + 2 * k, 2) for k in range(data[i + 1])})
            out.append((kind, None, {}))
            i += 2 + 2 * data[i + 1]
        elif kind == 0x14:
            n = u(i + 8, 3)
            out.append((kind, bytes(data[i + 11:i + 11 + n]),
                        dict(lead, zero=u(i + 1, 2), one=u(i + 3, 2), **{'last bits': data[i + 5]})))
            lead = {}
            i += 11 + n
        else:
            if kind == 0x15:
                i += 9 + u(i + 6, 3)
            elif kind in (0x20, 0x23, 0x24):
                i += 3
            elif kind in (0x21, 0x30):
                i += 2 + data[i + 1]
            elif kind in (0x22, 0x25):
                i += 1
            elif kind == 0x32:
                i += 3 + u(i + 1, 2)
            else:
                i += 5 + u(i + 1, 4)
            out.append((kind, None, {}))
            if kind != 0x20:
                lead = {}
    return out


def data_blocks(data):
    return [(k, d, f) for k, d, f in blocks_of(data) if d is not None]


def with_last_bits(data):
    """[(bytes, bits used in the last byte)] of the data blocks of an image:
    a block is kept exactly only with both."""
    return [(d, f.get('last bits', 8)) for _, d, f in data_blocks(data)]


def field_name(f):
    return 'pulse sequence' if f.startswith('pulse ') else f


def against_source(source, image, speeds, worst):
    got = {d: f for _, d, f in data_blocks(image)}
    for _, d, want in data_blocks(source):
        for f, v in want.items():
            if d in got and f in got[d] and f != 'last bits':
                played = v if 'count' in f else v / speeds[d][f]
                worst[field_name(f)] = max(worst.get(field_name(f), 0.0), abs(got[d][f] / played - 1))


def round_trip(first, second, worst):
    """Blocks of `first` found again in `second` with the same bytes and kind."""
    a, b = data_blocks(first), data_blocks(second)
    left = [(k, d, f.get('last bits', 8)) for k, d, f in b]
    same = 0
    fields = {d: f for _, d, f in b}
    for k, d, f in a:
        if (k, d, f.get('last bits', 8)) in left:
            left.remove((k, d, f.get('last bits', 8)))
            same += 1
            for name, v in f.items():
                if name in fields[d] and v and name != 'last bits':
                    worst[field_name(name)] = max(worst.get(field_name(name), 0.0), abs(fields[d][name] / v - 1))
    return same, len(a)


def tzxlist_ok(path):
    r = subprocess.run(['tzxlist', path], capture_output=True, text=True)
    return r.returncode == 0 and 'error' not in (r.stderr + r.stdout).lower()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--rates', default='44100,48000')
    p.add_argument('--seed', type=int, default=1)
    p.add_argument('--keep', help='a folder to keep the recordings and images in')
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    rates = [int(r) for r in args.rates.split(',')]
    conditions = ['raw', 'clean', 'noise20', 'fast8', 'mix']
    rows = {}
    fields = ['pilot', 'pilot count', 'sync1', 'sync2', 'zero', 'one', 'tone', 'tone count', 'pulse sequence']
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        for rate in rates:
            rng = random.Random(args.seed)
            nrng = np.random.default_rng(args.seed)
            for name, tzx, blocks in tapes(rng):
                source = os.path.join(work, '%s_%d.tzx' % (name, rate))
                open(source, 'wb').write(tzx)
                rendered = os.path.join(work, '%s_%d_r.wav' % (name, rate))
                subprocess.run(['tape2wav', '-r', str(rate), source, rendered], check=True, stdout=subprocess.DEVNULL)
                clean = clean_48k(rendered, work, '%s_%d' % (name, rate))
                payload = sum(len(d) for d, _ in blocks)
                for c in conditions:
                    wav = os.path.join(work, '%s_%d_%s.wav' % (name, rate, c))
                    if c == 'raw':
                        subprocess.run(['cp', rendered, wav], check=True)
                    else:
                        write_wav(wav, condition(c, clean, nrng, work))
                    row = rows.setdefault((c, rate), {'n': 0, 'exact': 0, 'extra': 0, 'tzxlist': 0, 'images': 0,
                                                       'overhead': [], 'trip': 0, 'trip_of': 0, 'src': {}, 'back': {}, 'notes': []})
                    row['n'] += len(blocks)
                    image = morvane_image(args.build, wav, work)
                    if not image:
                        row['notes'].append('%s: no image' % name)
                        print('%-6s %5d %-7s no image' % (name, rate, c), flush=True)
                        continue
                    first = open(image, 'rb').read()
                    row['images'] += 1
                    left = with_last_bits(first)
                    exact = 0
                    for d in with_last_bits(tzx):
                        if d in left:
                            left.remove(d)
                            exact += 1
                    row['exact'] += exact
                    row['extra'] += len(left)
                    listed = tzxlist_ok(image)
                    row['tzxlist'] += listed
                    row['overhead'].append(len(first) - payload)
                    against_source(tzx, first, played_speeds(tzx, c, rendered), row['src'])
                    # Played back as the user would play the image, and read again.
                    back = os.path.join(work, '%s_%d_%s_back.wav' % (name, rate, c))
                    subprocess.run(['tape2wav', '-r', str(rate), image, back], check=True, stdout=subprocess.DEVNULL)
                    second_path = morvane_image(args.build, back, work)
                    second = open(second_path, 'rb').read() if second_path else b''
                    same, total = round_trip(first, second, row['back'])
                    row['trip'] += same
                    row['trip_of'] += total
                    kinds = ' '.join('%02X' % k for k, _, _ in blocks_of(first))
                    print('%-6s %5d %-7s exact %2d/%2d extra %d tzxlist %s size %6d (+%d)  trip %d/%d  [%s]' %
                          (name, rate, c, exact, len(blocks), len(left), 'ok' if listed else 'FAIL', len(first),
                           len(first) - payload, same, total, kinds), flush=True)
                    if same != total or len(data_blocks(second)) != total:
                        print('        second image: [%s]' % ' '.join('%02X' % k for k, _, _ in blocks_of(second)))
    print('\n| condition | rate | blocks exact | extra | tzxlist OK | overhead, bytes per image | round trip same |')
    print('|---|---|---|---|---|---|---|')
    for (c, rate), r in rows.items():
        o = r['overhead']
        print('| %s | %d | %d of %d | %d | %d of %d | %s | %d of %d |' % (
            c, rate, r['exact'], r['n'], r['extra'], r['tzxlist'], r['images'],
            '%d-%d' % (min(o), max(o)) if o else '-', r['trip'], r['trip_of']))
    titles = (('src', 'against the source, as played'), ('back', 'round trip, second image against the first'))
    for key, title in titles:
        print('\nLargest timing deviation, per cent, %s:\n' % title)
        cols = list(rows)
        print('| field | ' + ' | '.join('%s %d' % k for k in cols) + ' |')
        print('|---' * (len(cols) + 1) + '|')
        for f in fields:
            print('| %s | ' % f + ' | '.join('%.1f' % (100 * rows[k][key].get(f, 0.0)) for k in cols) + ' |')


if __name__ == '__main__':
    main()
