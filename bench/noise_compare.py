#!/usr/bin/env python3
"""Blocks saved from noisy recordings: morvane without and with its rescue
pass, side by side with audio2tape (Debian's fuse-emulator-utils).

    bench/noise_compare.py [--build DIR] [--snr 10 6] [--render tape2wav tapsynth]
                           [--noise white band] [--seeds 1] [--tap FILE ...]

Every tape (demo/demo.tap, the real tapes in ../shared/tapes beside the project or those given
with --tap, and a few generated ones) is rendered as a 48 kHz recording:

  tape2wav   fuse's renderer at 175 kHz, resampled by sox to 48 kHz; sox then
             mixes in its uniform white noise at the given SNR (signal RMS over
             the whole recording against noise RMS);
  tape2wav44 the same, rendered at tape2wav's own 44.1 kHz;
  tapsynth   the project's synthesizer with Gaussian noise at the given SNR
             (square-wave amplitude against noise RMS).

"band" noise is the same noise low-passed at 3 kHz, where the tape's own
frequencies lie. A block counts as saved when the program wrote it byte for
byte ("no-rescue": morvane --no-rescue; "with rescue": morvane, and how many
of those its rescue pass saved); "wrong" counts blocks whose checksum passes
but which are on no tape (a wrong block marked good) in the run with the
rescue, "wrong (r)" those among its rescued blocks. Also prints morvane's decoding speed with the
rescue, in seconds of audio per CPU second.
"""
import argparse
import glob
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def xor_ok(block):
    x = 0
    for b in block:
        x ^= b
    return x == 0 and len(block) >= 2


def read_tap(path):
    data = open(path, 'rb').read()
    blocks, i = [], 0
    while i + 2 <= len(data):
        n = data[i] | data[i + 1] << 8
        blocks.append(bytes(data[i + 2:i + 2 + n]))
        i += 2 + n
    return blocks


def write_tap(path, blocks):
    with open(path, 'wb') as f:
        for b in blocks:
            f.write(bytes([len(b) & 255, len(b) >> 8]) + b)


def read_tzx_blocks(path):
    """The data of the standard, turbo and pure data blocks of a TZX file."""
    data = open(path, 'rb').read()
    if not data.startswith(b'ZXTape!\x1a'):
        return read_tap(path)
    i, blocks = 10, []

    def u(at, n):
        return int.from_bytes(data[at:at + n], 'little')
    while i < len(data):
        kind = data[i]
        i += 1
        if kind == 0x10:
            n = u(i + 2, 2); blocks.append(data[i + 4:i + 4 + n]); i += 4 + n
        elif kind == 0x11:
            n = u(i + 15, 3); blocks.append(data[i + 18:i + 18 + n]); i += 18 + n
        elif kind == 0x14:
            n = u(i + 7, 3); blocks.append(data[i + 10:i + 10 + n]); i += 10 + n
        elif kind == 0x12:
            i += 4
        elif kind == 0x13:
            i += 1 + 2 * data[i]
        elif kind == 0x15:
            i += 8 + u(i + 5, 3)
        elif kind == 0x20 or kind == 0x23 or kind == 0x24:
            i += 2
        elif kind == 0x21 or kind == 0x30:
            i += 1 + data[i]
        elif kind == 0x22 or kind == 0x25:
            pass
        elif kind == 0x32:
            i += 2 + u(i, 2)
        elif kind == 0x5A:
            i += 9
        else:
            i += 4 + u(i, 4)  # extension rule: a 32-bit length follows the ID
    return [bytes(b) for b in blocks]


def make_block(flag, payload):
    x = flag
    for b in payload:
        x ^= b
    return bytes([flag]) + bytes(payload) + bytes([x])


def make_header(kind, name, length, p1, p2):
    name = name.encode()[:10].ljust(10, b' ')
    payload = bytes([kind]) + name + bytes([length & 255, length >> 8, p1 & 255, p1 >> 8, p2 & 255, p2 >> 8])
    return make_block(0, payload)


def generated_taps(folder):
    """Tapes of headers and data blocks of typical sizes, with random bytes."""
    rng = random.Random(12)
    tapes = []
    for n, sizes in enumerate([(120, 1500), (300, 6912), (40, 800, 3000)]):
        blocks = []
        for k, size in enumerate(sizes):
            payload = bytes(rng.randrange(256) for _ in range(size))
            kind = 0 if k == 0 else 3
            blocks.append(make_header(kind, 'gen%d_%d' % (n, k), size, 10 if kind == 0 else 32768, size))
            blocks.append(make_block(0xFF, payload))
        path = os.path.join(folder, 'gen%d.tap' % n)
        write_tap(path, blocks)
        tapes.append(path)
    return tapes


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def rms_of(wav):
    out = subprocess.run(['sox', wav, '-n', 'stat'], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith('RMS     amplitude'):
            return float(line.split()[-1])
    raise RuntimeError('no RMS from sox for ' + wav)


def render(build, tap, wav, renderer, snr, noise, seed, work, mix=False):
    if renderer == 'tapsynth':
        cmd = [os.path.join(build, 'tools', 'tapsynth'), '--seed', str(seed), '--noise-db', str(snr)]
        if noise == 'band':
            cmd += ['--noise-hz', '3000']
        run(cmd + [tap, wav])
        return
    hi = os.path.join(work, 'hi.wav')
    clean = os.path.join(work, 'clean.wav')
    # tape2wav counts whole T-states per sample: at 175 kHz the pulses keep
    # their lengths; at 44.1 kHz (its default) they jitter by a sample.
    run(['tape2wav', '-r', '44100' if renderer == 'tape2wav44' else '175000', tap, hi])
    run(['sox', hi, '-r', '48000', '-b', '16', '-e', 'signed', clean] +
        (['speed', '0.96', 'sinc', '250-3500', 'rate', '48000'] if mix else []))
    duration = subprocess.run(['soxi', '-D', clean], capture_output=True, text=True).stdout.strip()
    gain = 0.5
    noise_rms = gain * rms_of(clean) / 10 ** (snr / 20)
    noise_wav = os.path.join(work, 'noise.wav')
    # sox's white noise is uniform over full scale: its RMS is 1/sqrt(3).
    synth = ['sox', '-R', '-n', '-r', '48000', '-c', '1', '-b', '16', noise_wav, 'synth', duration, 'whitenoise']
    if noise == 'band':
        run(synth + ['lowpass', '-1', '3000'])
        volume = noise_rms / rms_of(noise_wav)
    else:
        run(synth)
        volume = noise_rms * 3 ** 0.5
    # sox -R repeats the same noise; the seed picks a different stretch of it.
    run(['sox', '-m', '-v', str(gain), clean, '-v', '%.6f' % volume, '|sox %s -p trim %d' % (noise_wav, seed - 1),
         '-b', '16', '-e', 'signed', '-c', '1', '-r', '48000', wav])


def morvane_blocks(build, wav, work, rescue):
    name = os.path.splitext(os.path.basename(wav))[0]
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    cmd = [os.path.join(build, 'morvane'), '--headless'] + ([] if rescue else ['--no-rescue']) + [wav]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    blocks = []
    for tap in sorted(glob.glob(os.path.join(out, '*.tap'))):
        blocks += read_tap(tap)
    lines = [l for l in open(os.path.join(out, 'Log.txt'), encoding='utf-8', errors='replace')
             if 'Checksum:' in l]
    rescued = [', Rescued' in l for l in lines]
    if len(rescued) != len(blocks):
        rescued = [False] * len(blocks)
    return blocks, rescued, cpu


def audio2tape_blocks(wav, work):
    tzx = os.path.join(work, 'a2t.tzx')
    if os.path.exists(tzx):
        os.remove(tzx)
    subprocess.run(['audio2tape', wav, tzx], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_tzx_blocks(tzx) if os.path.exists(tzx) else []


def score(original, got, rescued=None):
    """(saved, saved by rescue, wrong marked good, wrong among rescued)."""
    left = list(original)
    saved = by_rescue = wrong = wrong_rescued = 0
    for k, b in enumerate(got):
        r = bool(rescued and rescued[k])
        if b in left:
            left.remove(b)
            saved += 1
            by_rescue += r
        elif xor_ok(b):
            wrong += 1
            wrong_rescued += r
    return saved, by_rescue, wrong, wrong_rescued


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--snr', type=float, nargs='+', default=[10, 6])
    p.add_argument('--render', nargs='+', default=['tape2wav', 'tapsynth'])
    p.add_argument('--noise', nargs='+', default=['white'])
    p.add_argument('--seeds', type=int, default=1)
    p.add_argument('--tap', nargs='*')
    p.add_argument('--verbose', action='store_true')
    p.add_argument('--no-audio2tape', action='store_true', help='leave audio2tape out (it is slow)')
    p.add_argument('--mix', action='store_true',
                   help='tape2wav renderings also slowed to 96 %%, band-limited to 250-3500 Hz before the noise')
    args = p.parse_args()
    for tool in ['sox', 'soxi', 'tape2wav', 'audio2tape']:
        if not shutil.which(tool):
            sys.exit('noise_compare.py needs %s (packages sox, fuse-emulator-utils)' % tool)

    work = tempfile.mkdtemp(prefix='noise_compare.')
    try:
        taps = args.tap if args.tap else \
            [os.path.join(ROOT, 'demo', 'demo.tap')] + sorted(glob.glob(os.path.join(ROOT, '..', 'shared', 'tapes', '*.tap'))) + \
            generated_taps(work)
        print('%-10s %-5s %4s | %6s | %10s | %12s %8s %6s %9s | %10s %6s | %s' % (
            'render', 'noise', 'SNR', 'blocks', 'no-rescue', 'with rescue', 'rescued', 'wrong', 'wrong (r)',
            'audio2tape', 'wrong', 'audio s/CPU s'))
        for renderer in args.render:
            for noise in args.noise:
                for snr in args.snr:
                    total = first = saved = resc = wrong = wrong_r = a2t = a2t_wrong = 0
                    audio = cpu = 0.0
                    for tap in taps:
                        original = read_tap(tap)
                        for seed in range(1, args.seeds + 1):
                            wav = os.path.join(work, os.path.splitext(os.path.basename(tap))[0] + '.wav')
                            render(args.build, tap, wav, renderer, snr, noise, seed, work, args.mix)
                            audio += (os.path.getsize(wav) - 44) / 96000
                            got, _, _ = morvane_blocks(args.build, wav, work, False)
                            s0 = score(original, got)
                            got, marks, seconds = morvane_blocks(args.build, wav, work, True)
                            cpu += seconds
                            s1 = score(original, got, marks)
                            s2 = (0, 0, 0, 0) if args.no_audio2tape else score(original, audio2tape_blocks(wav, work))
                            total += len(original)
                            first += s0[0]
                            saved += s1[0]
                            resc += s1[1]
                            wrong += s1[2]
                            wrong_r += s1[3]
                            a2t += s2[0]
                            a2t_wrong += s2[2]
                            if args.verbose:
                                print('  %s seed %d: %d blocks, first pass %d, with rescue %d (rescued %d, '
                                      'wrong %d), audio2tape %d' % (os.path.basename(tap), seed, len(original),
                                                                    s0[0], s1[0], s1[1], s1[2], s2[0]))
                    print('%-10s %-5s %4g | %6d | %10d | %12d %8d %6d %9d | %10s %6s | %.0f' % (
                        renderer, noise, snr, total, first, saved, resc, wrong, wrong_r,
                        '-' if args.no_audio2tape else a2t, '-' if args.no_audio2tape else a2t_wrong,
                        audio / cpu if cpu > 0 else 0))
                    sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
