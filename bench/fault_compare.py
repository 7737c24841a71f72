#!/usr/bin/python3
"""Blocks saved from recordings with the faults of bad tapes and decks, at a
few severities: morvane without and with its rescue pass, and audio2tape
(Debian's fuse-emulator-utils) as a black box beside them.

    bench/fault_compare.py [--build DIR] [--fault noise band dropout hum deck clip stereo drift]
                           [--render tapsynth tape2wav] [--seeds 1] [--tap FILE ...]
                           [--no-audio2tape] [--verbose]

Every tape (as in noise_compare.py: demo/demo.tap, the real tapes in
../shared/tapes and three generated ones, 36 blocks) is rendered clean at
48 kHz, by tapsynth or by fuse's tape2wav (at 175 kHz, resampled by sox and
brought to the same peak of 20000), and then damaged (numpy, and sox for the
filters):

  noise    Gaussian white noise at 6 dB;
  band     the same noise low-passed at 3 kHz (one pole, as tapsynth's
           --noise-hz), where the tape's own tones lie, at 6, 4 and 2 dB;
  dropout  every 2 to 5 s the level falls to a fraction for some ms
           (mild: to 30 % for 5-20 ms; hard: to 10 % for 10-60 ms), hiss at 25 dB;
  hum      50 Hz with its harmonics (100, 150, 250 Hz) at half or all of the
           signal's RMS, hiss at 30 dB;
  deck     a bad deck all at once: slow (mild 7 %, hard and worst 10 %), wow
           (0.5 Hz: 1.5, 3, 4 %) and flutter (8 Hz: 0.5, 1, 2 %), a muffled head
           (two-pole low-pass at 2.5, 2, 1.5 kHz) and hiss on the tape, dulled
           by the head with the signal (15, 10, 8 dB before the low-pass);
  clip     a worn head (low-pass at 3 kHz), then driven 2 or 4 times into clipping;
  stereo   two channels, the right one weaker (60 %) and late by 0.15 or
           0.25 ms (a misaligned head), hiss at 20 dB on each;
  drift    the same, the right one late by 0.10 ms at the start to 0.30 ms at
           the end (a head whose azimuth shifts along the tape), hiss at 20
           or 10 dB on each; or at 20 dB, with dropouts to 2 % for 150-300 ms
           every 2 to 5 s on the left track only.

A block counts as saved when the program wrote it byte for byte. "wrong OK"
counts blocks that are on no tape but were marked good: by morvane's
Log.txt verdict "Checksum: OK", by audio2tape's checksum. "suspect" counts
morvane's blocks marked "Checksum: Suspect". Needs python3-numpy, sox and
fuse-emulator-utils.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import wave

try:
    import numpy as np
except ImportError:
    sys.exit('fault_compare.py needs numpy (Debian: python3-numpy)')

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from noise_compare import ROOT, audio2tape_blocks, generated_taps, read_tap, score, xor_ok  # noqa: E402

RATE = 48000


def read_wav(path):
    with wave.open(path, 'rb') as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)


def write_wav(path, x, channels=1):
    """`x`: samples, or for several channels an array of shape (n, channels)."""
    data = np.clip(np.round(x), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def sox_filter(x, work, *effects):
    a, b = os.path.join(work, 'f_in.wav'), os.path.join(work, 'f_out.wav')
    write_wav(a, x)
    subprocess.run(['sox', '-V1', a, b] + list(effects), check=True)
    return read_wav(b)


def rms(x):
    return float(np.sqrt(np.mean(x * x)))


def hiss(rng, x, snr_db):
    # Against the square wave's amplitude, as tapsynth's --noise-db.
    return x + rng.normal(0.0, 20000.0 / 10 ** (snr_db / 20), len(x))


def band_hiss(rng, x, snr_db, work):
    # Low-passed, then brought back to the RMS of the white noise at that SNR.
    noise = sox_filter(rng.normal(0.0, 4000.0, len(x)), work, 'lowpass', '-1', '3000')
    return x + noise * (20000.0 / 10 ** (snr_db / 20) / rms(noise))


def dropouts(rng, x, fraction, shortest_ms, longest_ms):
    gain = np.ones(len(x))
    at = int(rng.uniform(1, 3) * RATE)
    while at < len(x):
        length = int(rng.uniform(shortest_ms, longest_ms) * RATE / 1000)
        ramp = min(48, length // 4)  # a millisecond's fall and rise
        shape = np.full(length, fraction)
        shape[:ramp] = np.linspace(1.0, fraction, ramp)
        shape[length - ramp:] = np.linspace(fraction, 1.0, ramp)
        gain[at:at + length] = shape[:len(gain[at:at + length])]
        at += length + int(rng.uniform(2, 5) * RATE)
    return x * gain


def hum(rng, x, level):
    t = np.arange(len(x)) / RATE
    phase = rng.uniform(0, 2 * np.pi, 4)
    h = (np.sin(2 * np.pi * 50 * t + phase[0]) + 0.3 * np.sin(2 * np.pi * 100 * t + phase[1]) +
         0.5 * np.sin(2 * np.pi * 150 * t + phase[2]) + 0.25 * np.sin(2 * np.pi * 250 * t + phase[3]))
    signal = rms(x[np.abs(x) > 1000]) if np.any(np.abs(x) > 1000) else 20000.0
    return x + h * (level * signal / rms(h))


def warp(x, speed, wow, flutter):
    """Plays the clean recording at `speed` with wow and flutter: the output
    at time t reads the tape where it has got to by then."""
    n = int(len(x) / speed * 1.02)
    t = np.arange(n) / RATE
    position = speed * (t - wow * np.cos(2 * np.pi * 0.5 * t) / (2 * np.pi * 0.5) -
                        flutter * np.cos(2 * np.pi * 8 * t) / (2 * np.pi * 8)) * RATE
    position -= position[0]
    return np.interp(position, np.arange(len(x)), x, right=0.0)


def delayed(x, ms, end_ms=None):
    """`x` late by `ms`, or by a delay drifting evenly from `ms` at the start
    to `end_ms` at the end (the channel resampled slightly)."""
    t = np.arange(len(x))
    shift = ms * RATE / 1000
    if end_ms is not None:
        shift = shift + (end_ms - ms) * RATE / 1000 * t / max(1, len(x) - 1)
    return np.interp(t - shift, t, x, left=0.0)


SEVERITIES = {
    'noise': ['6dB'],
    'band': ['6dB', '4dB', '2dB'],
    'dropout': ['mild', 'hard'],
    'hum': ['half', 'full'],
    'deck': ['mild', 'hard', 'worst'],
    'clip': ['x2', 'x4'],
    'stereo': ['0.15ms', '0.25ms'],
    'drift': ['20dB', '10dB', 'dropouts'],
}


def damage(fault, severity, clean, rng, work):
    """The damaged recording and its number of channels."""
    if fault == 'noise':
        return hiss(rng, clean, 6), 1
    if fault == 'band':
        return band_hiss(rng, clean, float(severity[:-2]), work), 1
    if fault == 'dropout':
        fraction, shortest, longest = (0.3, 5, 20) if severity == 'mild' else (0.1, 10, 60)
        return hiss(rng, dropouts(rng, clean, fraction, shortest, longest), 25), 1
    if fault == 'hum':
        return hiss(rng, hum(rng, clean, 0.5 if severity == 'half' else 1.0), 30), 1
    if fault == 'deck':
        speed, wow, flutter, cutoff, snr = {'mild': (0.93, 0.015, 0.005, 2500, 15),
                                            'hard': (0.90, 0.03, 0.01, 2000, 10),
                                            'worst': (0.90, 0.04, 0.02, 1500, 8)}[severity]
        # The hiss is on the tape: the muffled head dulls it with the signal.
        slow = hiss(rng, warp(clean, speed, wow, flutter), snr)
        return sox_filter(slow, work, 'lowpass', str(cutoff)), 1
    if fault == 'clip':
        drive = 2.0 if severity == 'x2' else 4.0
        worn = sox_filter(clean, work, 'lowpass', '3000')
        return hiss(rng, np.clip(worn * drive, -20000, 20000), 30), 1
    if fault == 'stereo':
        late = 0.15 if severity == '0.15ms' else 0.25
        left = hiss(rng, clean, 20)
        right = hiss(rng, 0.6 * delayed(clean, late), 20 - 20 * np.log10(1 / 0.6))
        return np.stack([left, right], axis=1), 2
    if fault == 'drift':
        snr = 20.0 if severity == 'dropouts' else float(severity[:-2])
        left = hiss(rng, clean, snr)
        if severity == 'dropouts':
            # Long dropouts on the left track only, where its rescue cannot
            # carry the bit clock through: the right track holds the block.
            left = dropouts(rng, left, 0.02, 150, 300)
        right = hiss(rng, 0.6 * delayed(clean, 0.10, 0.30), snr - 20 * np.log10(1 / 0.6))
        return np.stack([left, right], axis=1), 2
    raise ValueError(fault)


def render_clean(build, tap, renderer, work):
    """The tape rendered clean at 48 kHz, its peak at 20000."""
    clean_wav = os.path.join(work, 'clean.wav')
    if renderer == 'tapsynth':
        subprocess.run([os.path.join(build, 'tools', 'tapsynth'), tap, clean_wav], check=True,
                       stdout=subprocess.DEVNULL)
        return read_wav(clean_wav)
    hi = os.path.join(work, 'hi.wav')
    subprocess.run(['tape2wav', '-r', '175000', tap, hi], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['sox', '-V1', hi, '-r', '48000', '-c', '1', '-b', '16', '-e', 'signed', clean_wav], check=True)
    clean = read_wav(clean_wav)
    return clean * (20000.0 / max(1.0, float(np.max(np.abs(clean)))))


def morvane_run(build, wav, work, rescue):
    """The blocks written, each with its Log.txt verdict."""
    name = os.path.splitext(os.path.basename(wav))[0]
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    cmd = [os.path.join(build, 'morvane'), '--headless'] + ([] if rescue else ['--no-rescue']) + [wav]
    subprocess.run(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    blocks = []
    for tap in sorted(glob.glob(os.path.join(out, '*.tap'))):
        blocks += read_tap(tap)
    lines = [l for l in open(os.path.join(out, 'Log.txt'), encoding='utf-8', errors='replace') if 'Checksum:' in l]
    if len(lines) != len(blocks):
        lines = ['Checksum: OK' if xor_ok(b) else 'Checksum: Error' for b in blocks]
    return blocks, ['Checksum: OK' in l for l in lines], ['Checksum: Suspect' in l for l in lines]


def count(original, got, marked_ok):
    left = list(original)
    saved = wrong_ok = 0
    for b, ok in zip(got, marked_ok):
        if b in left:
            left.remove(b)
            saved += 1
        elif ok:
            wrong_ok += 1
    return saved, wrong_ok


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--fault', nargs='+', default=list(SEVERITIES))
    p.add_argument('--render', nargs='+', default=['tapsynth'], choices=['tapsynth', 'tape2wav'])
    p.add_argument('--seeds', type=int, default=1)
    p.add_argument('--tap', nargs='*')
    p.add_argument('--verbose', action='store_true')
    p.add_argument('--no-audio2tape', action='store_true', help='leave audio2tape out (it is slow)')
    args = p.parse_args()
    for tool in ['sox', 'audio2tape'] + (['tape2wav'] if 'tape2wav' in args.render else []):
        if not shutil.which(tool):
            sys.exit('fault_compare.py needs %s (packages sox, fuse-emulator-utils)' % tool)
    work = tempfile.mkdtemp(prefix='fault_compare.')
    try:
        taps = args.tap if args.tap else \
            [os.path.join(ROOT, 'demo', 'demo.tap')] + \
            sorted(glob.glob(os.path.join(ROOT, '..', 'shared', 'tapes', '*.tap'))) + generated_taps(work)
        print('%-8s %-8s %-7s | %6s | %10s | %12s %8s %8s | %10s %8s' % (
            'render', 'fault', 'level', 'blocks', 'no-rescue', 'with rescue', 'suspect', 'wrong OK', 'audio2tape',
            'wrong OK'))
        for renderer in args.render:
            for fault in args.fault:
                for severity in SEVERITIES[fault]:
                    total = first = saved = suspect = wrong = a2t = a2t_wrong = 0
                    for tap in taps:
                        original = read_tap(tap)
                        clean = render_clean(args.build, tap, renderer, work)
                        for seed in range(1, args.seeds + 1):
                            rng = np.random.default_rng(seed * 1000 + sum(map(ord, fault + severity)))
                            x, channels = damage(fault, severity, clean, rng, work)
                            wav = os.path.join(work, os.path.splitext(os.path.basename(tap))[0] + '.wav')
                            write_wav(wav, x, channels)
                            got, ok, _ = morvane_run(args.build, wav, work, False)
                            s0 = count(original, got, ok)
                            got, ok, sus = morvane_run(args.build, wav, work, True)
                            s1 = count(original, got, ok)
                            s2 = (0, 0) if args.no_audio2tape else score(original, audio2tape_blocks(wav, work))[::2]
                            total += len(original)
                            first += s0[0]
                            saved += s1[0]
                            wrong += s1[1]
                            suspect += sum(sus)
                            a2t += s2[0]
                            a2t_wrong += s2[1]
                            if args.verbose:
                                print('  %s seed %d: %d blocks, first pass %d, with rescue %d (wrong OK %d), '
                                      'audio2tape %d' % (os.path.basename(tap), seed, len(original), s0[0], s1[0],
                                                         s1[1], s2[0]))
                    print('%-8s %-8s %-7s | %6d | %10d | %12d %8d %8d | %10s %8s' % (
                        renderer, fault, severity, total, first, saved, suspect, wrong,
                        '-' if args.no_audio2tape else a2t, '-' if args.no_audio2tape else a2t_wrong))
                    sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
