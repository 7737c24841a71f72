#!/usr/bin/env python3
"""How far tape2wav's own recording lies from the TZX it plays, and how far
the timing morvane writes lies from that recording.

    bench/recording_timing.py [--build DIR] [--rate 44100 ...] [--seeds 1]

The five speed-loaded tapes of turbo_compare.py are played by tape2wav at
each rate. Its WAV holds two levels only, so every pulse it played is a run
of samples: the pilot (and tone) pulses are averaged over the run, the sync
pulses and the pulses of a sequence after it taken one by one, the 0 and 1
pulses averaged over the first data. The recording is then converted to
48 kHz, played under the four conditions of turbo_compare.py and decoded;
the largest deviation of each field per cent, of the recording from the TZX
and of morvane's image from the recording (at the speed the tape ran at
while each field played) and from the TZX. Needs python3-numpy (Debian's /usr/bin/python3), sox, tape2wav.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import turbo_compare as tc  # noqa: E402
from fault_compare import write_wav  # noqa: E402
from noise_compare import ROOT  # noqa: E402

CONDITIONS = ['clean', 'noise20', 'fast8', 'mix']
FIELDS = ['pilot', 'sync1', 'sync2', 'zero', 'one', 'tone', 'pulse sequence']


def recorded(lengths, want, start):
    """The fields of one block as the recording has them, and where it ends."""
    i, pilot = tc.pilot_end(lengths, want.get('pilot', want.get('tone')), start)
    if i is None:
        return None, start
    got = {'pilot' if 'pilot' in want else 'tone': pilot}
    if 'sync1' in want:
        got['sync1'], got['sync2'] = lengths[i], lengths[i + 1]
        i += 2
    k = 0
    while 'pulse %d' % k in want:
        got['pulse %d' % k] = lengths[i]
        i += 1
        k += 1
    data = lengths[i:i + 2000]
    got['zero'] = float(np.mean(data[abs(data - want['zero']) < 0.25 * want['zero']]))
    got['one'] = float(np.mean(data[abs(data - want['one']) < 0.2 * want['one']]))
    return got, i


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--rate', type=int, nargs='+', default=[44100])
    p.add_argument('--seeds', type=int, default=1, help='tapes and noise of this many seeds, the worst of all')
    args = p.parse_args()
    for rate in args.rate:
        rec_worst, from_rec, from_src = {}, {c: {} for c in CONDITIONS}, {c: {} for c in CONDITIONS}
        with tempfile.TemporaryDirectory() as work:
            for seed in range(1, args.seeds + 1):
                rng, nrng = random.Random(seed), np.random.default_rng(seed)
                for name, tzx, _ in tc.tapes(rng):
                    source = os.path.join(work, name + '.tzx')
                    open(source, 'wb').write(tzx)
                    played = os.path.join(work, name + '_r.wav')
                    subprocess.run(['tape2wav', '-r', str(rate), source, played], check=True, stdout=subprocess.DEVNULL)
                    clean = tc.clean_48k(played, work, name)
                    images = {}
                    speeds = {c: tc.played_speeds(tzx, c, played) for c in CONDITIONS}
                    for c in CONDITIONS:
                        wav = os.path.join(work, '%s_%s.wav' % (name, c))
                        write_wav(wav, tc.condition(c, clean, nrng, work))
                        image = tc.morvane_image(args.build, wav, work)
                        images[c] = tc.timings(open(image, 'rb').read()) if image else {}
                    lengths = tc.runs(played, rate)
                    at = 0
                    for data, want in tc.timings(tzx).items():
                        got, at = recorded(lengths, want, at)
                        if got is None:
                            print('%s: a block\'s pilot is not in the recording' % name)
                            continue
                        for field, value in got.items():
                            f = 'pulse sequence' if field.startswith('pulse ') else field
                            rec_worst[f] = max(rec_worst.get(f, 0.0), abs(value / want[field] - 1))
                            for c in CONDITIONS:
                                if field in images[c].get(data, {}):
                                    written = images[c][data][field] * speeds[c][data][field]
                                    from_rec[c][f] = max(from_rec[c].get(f, 0.0), abs(written / value - 1))
                                    from_src[c][f] = max(from_src[c].get(f, 0.0), abs(written / want[field] - 1))
        print('\ntape2wav at %d Hz: largest deviation per cent (%s)\n' % (rate, ' / '.join(CONDITIONS)))
        print('| field | recording from the TZX | morvane from the recording | morvane from the TZX |')
        print('|---|---|---|---|')
        for f in FIELDS:
            print('| %s | %.1f | %s | %s |' % (f, 100 * rec_worst.get(f, 0.0),
                                             ' / '.join('%.1f' % (100 * from_rec[c].get(f, 0.0)) for c in CONDITIONS),
                                             ' / '.join('%.1f' % (100 * from_src[c].get(f, 0.0)) for c in CONDITIONS)))


if __name__ == '__main__':
    main()
