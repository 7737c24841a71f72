#!/usr/bin/python3
"""Tapes of the custom loaders of the 1980s (tools/make_loader_tzx.py, one
tape per kind of loader): data blocks saved byte for byte by morvane (its TZX
image), tzxwav (../shared/peers/tzxtools) and audio2tape (Debian's
fuse-emulator-utils), side by side.

    bench/loader_compare.py [--build DIR] [--seeds 1] [--kinds KIND ...]
                            [--conditions clean noise20 mix] [--renders tapsynth tape2wav]
                            [--full] [--jobs 1] [--no-trip] [--keep DIR]

Each tape is rendered by tapsynth (48 kHz, 16-bit, the exact timing) and by
tape2wav (44.1 kHz, 8-bit, each pulse in whole samples), and read under
three conditions, at the rate it was rendered at:

  clean    the rendered recording as it is (tape2wav's 8-bit samples
           written as 16-bit ones)
  noise20  white noise at 20 dB against the signal's RMS
  mix      played 3 % fast with wow (0.5 Hz, 0.4 %) and flutter (8 Hz,
           0.1 %), a muffled head (5 kHz low-pass), a low level (-20 dB)
           and hiss (white noise at 26 dB against the signal)

A block counts when the program's TZX file holds it byte for byte, with the
same number of bits in its last byte. The blocks are those on the tape:
data blocks (0x10, 0x11, 0x14, and 0x19 of two symbols of two pulses) with
nothing played before their data that follow another with no pause are one
block with it, in the source and in every program's file alike (see
tape_blocks in tools/make_loader_tzx.py). "whole" counts the recordings of
which a program saved every block. For morvane also:

  timing    blocks it saved whose timing in its image is the tape's: pilot,
            sync and bit pulses within 8 % (or 80 T-states), the pilot's
            count within 15 % (or 2 pulses; not that of a leader broken by
            clicks), a lead of other than two pulses (a sync of four) as
            such; a block of the ROM's timing with a short pilot or a sync of
            its own written as a standard speed block does not count
  wrong OK  blocks in its TAP files that are not the tape's and that Log.txt
            calls "Checksum: OK" (its XOR passes); then those of its blocks in
            other timings (TZX image only, their lines giving the timing in
            T-states)
  extra     data blocks in its TZX image that are not the tape's
  tzxlist   images tzxlist reads without an error
  trip      the image played back by tape2wav (44.1 kHz) and read again by
            morvane: blocks of the first image found again in the second
  speed     seconds of recording per CPU second of morvane's run

Then the same figures summed per kind and condition, and in all. With
--verbose, each recording's line names the tape's blocks morvane lost (by
their number among the tape's blocks, from 0) and its wrong blocks. Needs
python3-numpy (run it with Debian's /usr/bin/python3), sox, tape2wav,
tzxlist and audio2tape (fuse-emulator-utils).
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

try:
    import numpy as np
except ImportError:
    sys.exit('loader_compare.py needs numpy (Debian: python3-numpy)')

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from make_loader_tzx import KINDS, blocks_of, make, tape_blocks, timed_tape_blocks  # noqa: E402

PEERS = os.path.join(ROOT, '..', 'shared', 'peers')
CONDITIONS = ['clean', 'noise20', 'mix']
RENDERS = ['tapsynth', 'tape2wav']
RATE = {'tapsynth': 48000, 'tape2wav': 44100}
# Speed, wow and flutter of the mix, as warp() plays them.
MIX_WARP = (1.03, 0.004, 0.001)


# ---- Recordings ----

def read_wav(path):
    """(samples as floats about 0, rate)."""
    with wave.open(path, 'rb') as w:
        raw = w.readframes(w.getnframes())
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
    if width == 1:
        x = np.frombuffer(raw, dtype=np.uint8).astype(np.float64) - 128.0
    else:
        x = np.frombuffer(raw, dtype='<i2').astype(np.float64)
    if channels > 1:
        x = x.reshape(-1, channels).mean(axis=1)
    return x, rate


def write_wav(path, x, rate):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(x), -32768, 32767).astype('<i2').tobytes())


def raw_width(path):
    with wave.open(path, 'rb') as w:
        return w.getsampwidth()


def duration(path):
    with wave.open(path, 'rb') as w:
        return w.getnframes() / w.getframerate()


def rms(x):
    return float(np.sqrt(np.mean(x * x)))


def warp(x, rate, speed, wow, flutter):
    """Plays the recording at `speed` with wow (0.5 Hz) and flutter (8 Hz):
    the output at time t reads the tape where it has got to by then."""
    n = int(len(x) / speed * 1.02)
    t = np.arange(n) / rate
    position = speed * (t - wow * np.cos(2 * np.pi * 0.5 * t) / (2 * np.pi * 0.5) -
                        flutter * np.cos(2 * np.pi * 8 * t) / (2 * np.pi * 8)) * rate
    position -= position[0]
    return np.interp(position, np.arange(len(x)), x, right=0.0)


def lowpass(x, rate, hz, work):
    a, b = os.path.join(work, 'lp_in.wav'), os.path.join(work, 'lp_out.wav')
    write_wav(a, x, rate)
    # -R: the same dither on every run, so that a run can be repeated exactly.
    subprocess.run(['sox', '-R', '-V1', a, b, 'lowpass', str(hz)], check=True)
    return read_wav(b)[0]


def degrade(raw, condition, rng, work):
    """The recording to read: the rendered one under the condition."""
    x, rate = read_wav(raw)
    if condition == 'clean':
        # As rendered, in 16 bits: tzxwav reads an 8-bit WAV's unsigned
        # samples as signed ones, and finds nothing in tape2wav's recordings.
        out = os.path.join(work, 'rec_clean.wav')
        write_wav(out, x * 256 if raw_width(raw) == 1 else x, rate)
        return out
    x -= x.mean()
    x *= 20000.0 / max(1.0, float(np.max(np.abs(x))))
    if condition == 'noise20':
        x = x + rng.normal(0.0, rms(x) / 10, len(x))
    elif condition == 'mix':
        x = lowpass(warp(x, rate, *MIX_WARP), rate, 5000, work) * 0.1
        x = x + rng.normal(0.0, rms(x) / 10 ** (26 / 20), len(x))
    else:
        raise ValueError(condition)
    out = os.path.join(work, 'rec_%s.wav' % condition)
    write_wav(out, x, rate)
    return out


def render(build, renderer, tzx, work):
    out = os.path.join(work, 'rendered.wav')
    if renderer == 'tapsynth':
        cmd = [os.path.join(build, 'tools', 'tapsynth'), tzx, out]
    else:
        cmd = ['tape2wav', '-r', str(RATE['tape2wav']), tzx, out]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


# ---- The programs ----

def timed_run(cmd, **kw):
    """Runs the command; its CPU seconds (user and system)."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    _, _, usage = os.wait4(p.pid, 0)
    p.returncode = 0
    return usage.ru_utime + usage.ru_stime


def morvane(build, wav, work):
    """(TZX image or None, [(TAP block, its Log.txt verdict)], log lines, CPU seconds)."""
    name = os.path.splitext(os.path.basename(wav))[0]
    out = os.path.join(work, name)
    shutil.rmtree(out, ignore_errors=True)
    cpu = timed_run([os.path.join(build, 'morvane'), '--headless', wav], cwd=work)
    image = os.path.join(out, name + '.tzx')
    image = image if os.path.exists(image) else None
    log = os.path.join(out, 'Log.txt')
    lines = open(log, encoding='latin-1').read().splitlines() if os.path.exists(log) else []
    taps = []
    for tap in sorted(glob.glob(os.path.join(out, '*.tap'))):
        taps += read_tap(tap)
    return image, verdicts(taps, lines), lines, cpu


def read_tap(path):
    data = open(path, 'rb').read()
    blocks, i = [], 0
    while i + 2 <= len(data):
        n = data[i] | data[i + 1] << 8
        blocks.append(bytes(data[i + 2:i + 2 + n]))
        i += 2 + n
    return blocks


def xor_ok(block):
    x = 0
    for b in block:
        x ^= b
    return x == 0 and len(block) >= 2


def verdicts(taps, lines):
    """[(TAP block, verdict)]: each block of the TAP files with the verdict
    of its Log.txt line ("OK", "Error", "Suspect"). The lines of the TAP
    files' blocks are those with a speed range (the blocks in other timings
    have theirs in T-states and go into no TAP file), in the blocks' order: a
    header's line names its type, a data block's gives its length."""
    rom = [l for l in lines if ', Speed: ' in l and 'Checksum: ' in l]
    out, k = [], 0
    for block in taps:
        verdict = None
        for j in range(k, len(rom)):
            line = rom[j]
            header = '<data>' not in line
            m = re.search(r'Len: (\d+)', line)
            if (header and len(block) == 19 and block[0] == 0) or \
                    (not header and m and int(m.group(1)) == len(block)):
                verdict = re.search(r'Checksum: (\w+)', line).group(1)
                k = j + 1
                break
        out.append((block, verdict or ('OK' if xor_ok(block) else 'Error')))
    return out


def other_verdicts(image, lines):
    """[((data, bits used in the last byte), verdict)]: the blocks in other
    timings of morvane's image with the verdict of their Log.txt line. Those
    lines give the timing in T-states ("Turbo:" or "Tone:"), the length and
    the bits of the last byte; in the order of the lines, each is the next
    turbo or pure data block of the image of that length and last byte."""
    if not image:
        return []
    try:
        blocks = [(bytes(f['data']), f['bits']) for kind, f in blocks_of(open(image, 'rb').read())
                  if kind in (0x11, 0x14) and 'data' in f]
    except (ValueError, IndexError):
        return []
    out, k = [], 0
    for line in lines:
        if 'Checksum: ' not in line or not ('Turbo: ' in line or 'Tone: ' in line):
            continue
        n = int(re.search(r'Len: (\d+)', line).group(1))
        m = re.search(r'last byte (\d) bits', line)
        bits = int(m.group(1)) if m else 8
        for j in range(k, len(blocks)):
            if len(blocks[j][0]) == n and blocks[j][1] == bits:
                out.append((blocks[j], re.search(r'Checksum: (\w+)', line).group(1)))
                k = j + 1
                break
    return out


def tzxwav(wav, work):
    out = os.path.join(work, 'tzxwav.tzx')
    cpu = timed_run([sys.executable, '-c', 'from tzxtools.tzxwav import main; main()', '-o', out, wav],
                    env=dict(os.environ, PYTHONPATH=os.path.join(PEERS, 'tzxtools')))
    return (out if os.path.exists(out) and os.path.getsize(out) > 10 else None), cpu


def audio2tape(wav, work):
    out = os.path.join(work, 'audio2tape.tzx')
    timed_run(['audio2tape', wav, out])
    return out if os.path.exists(out) else None


def blocks_in(path):
    """The tape's blocks in a program's TZX file, [] where it wrote none or
    one that cannot be read."""
    if not path:
        return []
    try:
        return tape_blocks(open(path, 'rb').read())
    except (ValueError, IndexError):
        return []


def matched(want, got):
    """(how many of `want` are in `got`, indices of `want` missing, the
    blocks of `got` that are in none of `want`), as multisets."""
    left = list(got)
    missing = []
    for k, b in enumerate(want):
        if b in left:
            left.remove(b)
        else:
            missing.append(k)
    return len(want) - len(missing), missing, left


def tzxlist_ok(path):
    """Whether tzxlist read the file: it says why not on its error output
    (the listing itself may quote a text block that speaks of an error)."""
    r = subprocess.run(['tzxlist', path], capture_output=True, text=True)
    return r.returncode == 0 and not r.stderr.strip()


def timing_kept(want, got):
    """Whether a block's timing as written (`got`) is the tape's (`want`):
    each pulse within 8 % (the mix plays 3 % fast, with wow) or 80 T-states
    (a sample at 44.1 kHz), a pilot's count within 15 % or 2 pulses, a lead
    of other than two pulses as long and each pulse as close."""
    def near(a, b):
        return abs(a - b) <= max(0.08 * b, 80)
    for f in ('pilot', 'sync1', 'sync2', 'zero', 'one'):
        if f in want and (f not in got or not near(got[f], want[f])):
            return False
    if 'pilot count' in want:
        n = got.get('pilot count', 0)
        if abs(n - want['pilot count']) > max(0.15 * want['pilot count'], 2):
            return False
    if 'pulses' in want:
        pulses = got.get('pulses', ())
        if len(pulses) != len(want['pulses']) or not all(near(a, b) for a, b in zip(pulses, want['pulses'])):
            return False
    return True


def timed_in(path):
    if not path:
        return []
    try:
        return timed_tape_blocks(open(path, 'rb').read())
    except (ValueError, IndexError):
        return []


def kept_timings(want, got):
    """How many of the tape's blocks found byte for byte keep their timing."""
    left = list(got)
    kept = 0
    for d, b, t in want:
        for k, (d2, b2, t2) in enumerate(left):
            if (d2, b2) == (d, b):
                kept += timing_kept(t, t2)
                del left[k]
                break
    return kept


# ---- One recording ----

def one(args, seed, kind, renderer, condition):
    """The figures of one recording."""
    tzx = make(kind, seed, args.full)
    want = tape_blocks(tzx)
    work = os.path.join(args.work, '%s_%d_%s_%s' % (kind, seed, renderer, condition))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    source = os.path.join(work, '%s_%d.tzx' % (kind, seed))
    open(source, 'wb').write(tzx)
    raw = render(args.build, renderer, source, work)
    rng = np.random.default_rng([seed, KINDS.index(kind), RENDERS.index(renderer), CONDITIONS.index(condition)])
    wav = os.path.join(work, 'rec.wav')
    recording = degrade(raw, condition, rng, work)
    if recording != wav:
        shutil.copyfile(recording, wav)
    r = {'blocks': len(want), 'seconds': duration(wav)}
    image, taps, lines, r['cpu'] = morvane(args.build, wav, work)
    got = blocks_in(image)
    r['m'], r['m_missing'], extra = matched(want, got)
    r['m_extra'] = len(extra)
    r['m_timing'] = kept_timings(timed_tape_blocks(tzx), timed_in(image))
    tape_bytes = [d for d, bits in want if bits == 8]
    wrong = [b for b, v in taps if v == 'OK' and b not in tape_bytes]
    r['wrong_ok'] = len(wrong)
    r['wrong_lens'] = ['%d' % len(b) for b in wrong]
    wrong = [b for b, v in other_verdicts(image, lines) if v == 'OK' and b not in want]
    r['wrong_ok_other'] = len(wrong)
    r['wrong_lens'] += ['%d (TZX only)' % len(d) for d, _ in wrong]
    r['t'] = matched(want, blocks_in(tzxwav(wav, work)[0]))[0]
    r['a'] = matched(want, blocks_in(audio2tape(wav, work)))[0]
    r['images'] = 1 if image else 0
    r['tzxlist'] = 1 if image and tzxlist_ok(image) else 0
    r['trip'] = r['trip_of'] = 0
    if image and not args.no_trip:
        back = os.path.join(work, 'back.wav')
        subprocess.run(['tape2wav', '-r', '44100', image, back], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        second = morvane(args.build, back, work)[0] if os.path.exists(back) else None
        r['trip'] = matched(got, blocks_in(second))[0]
        r['trip_of'] = len(got)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return r


# ---- Tables ----

FIELDS = ['recordings', 'blocks', 'm', 't', 'a', 'm_whole', 't_whole', 'a_whole', 'm_timing', 'wrong_ok',
          'wrong_ok_other', 'm_extra', 'images', 'tzxlist', 'trip', 'trip_of', 'seconds', 'cpu']


def add(total, r):
    total['recordings'] += 1
    for f in FIELDS[1:]:
        if f.endswith('_whole'):
            total[f] += r[f[0]] == r['blocks']
        elif f != 'recordings':
            total[f] += r[f]


def row(title, t):
    speed = '%.0f' % (t['seconds'] / t['cpu']) if t['cpu'] else '-'
    trip = '%d of %d' % (t['trip'], t['trip_of']) if t['trip_of'] else '-'
    return '| %s | %d | %d | %d | %d | %d / %d / %d of %d | %d | %d / %d | %d | %d of %d | %s | %s |' % (
        title, t['blocks'], t['m'], t['t'], t['a'], t['m_whole'], t['t_whole'], t['a_whole'], t['recordings'],
        t['m_timing'], t['wrong_ok'], t['wrong_ok_other'], t['m_extra'], t['tzxlist'], t['images'], trip, speed)


HEAD = ('| %s | blocks | morvane | tzxwav | audio2tape | whole (m / t / a) | timing | wrong OK (TAP / other) | '
        'extra | tzxlist | trip | speed |\n|---|---|---|---|---|---|---|---|---|---|---|---|')


def ranges(numbers):
    """'2-5, 9' for [2, 3, 4, 5, 9]."""
    out = []
    for n in numbers:
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ', '.join('%d' % a if a == b else '%d-%d' % (a, b) for a, b in out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--seeds', type=int, default=1, help='seeds 1 to N of the tapes and the noise')
    p.add_argument('--kinds', nargs='+', default=KINDS, choices=KINDS)
    p.add_argument('--conditions', nargs='+', default=CONDITIONS, choices=CONDITIONS)
    p.add_argument('--renders', nargs='+', default=RENDERS, choices=RENDERS)
    p.add_argument('--full', action='store_true', help='tapes at the sizes of real ones (slow)')
    p.add_argument('--jobs', type=int, default=1, help='recordings read at once')
    p.add_argument('--no-trip', action='store_true', help='leave out the round trip of morvane\'s image')
    p.add_argument('--keep', help='a folder to keep the recordings and every program\'s output in')
    p.add_argument('--verbose', action='store_true')
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    for tool in ['sox', 'tape2wav', 'tzxlist', 'audio2tape']:
        if not shutil.which(tool):
            sys.exit('loader_compare.py needs %s (packages sox, fuse-emulator-utils)' % tool)
    for binary in [os.path.join(args.build, 'morvane'), os.path.join(args.build, 'tools', 'tapsynth')]:
        if not os.path.exists(binary):
            sys.exit('loader_compare.py needs %s: build it first (or give --build)' % binary)
    if not os.path.isdir(os.path.join(PEERS, 'tzxtools')):
        sys.exit('loader_compare.py needs tzxwav in %s' % os.path.join(PEERS, 'tzxtools'))
    tmp = tempfile.mkdtemp(prefix='loader_compare.')
    args.work = os.path.abspath(args.keep) if args.keep else tmp
    os.makedirs(args.work, exist_ok=True)
    cases = [(seed, kind, renderer, condition) for seed in range(1, args.seeds + 1) for kind in args.kinds
             for renderer in args.renders for condition in args.conditions]
    results = {}
    started = time.time()
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {pool.submit(one, args, *case): case for case in cases}
            for future in concurrent.futures.as_completed(futures):
                case = futures[future]
                r = results[case] = future.result()
                line = '%-12s seed %d %-8s %-7s  blocks %3d  morvane %3d  tzxwav %3d  audio2tape %3d  timing %3d' \
                       '  wrong OK %d/%d  extra %d  tzxlist %d  trip %d/%d  speed %.0f' % (
                           case[1], case[0], case[2], case[3], r['blocks'], r['m'], r['t'], r['a'], r['m_timing'],
                           r['wrong_ok'], r['wrong_ok_other'],
                           r['m_extra'], r['tzxlist'], r['trip'], r['trip_of'],
                           r['seconds'] / r['cpu'] if r['cpu'] else 0)
                if args.verbose:
                    line += '\n    morvane lost %s; wrong blocks marked OK, bytes: %s' % (
                        ranges(r['m_missing']) or 'none', ', '.join(r['wrong_lens']) or 'none')
                print(line, flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)

    def empty():
        return {f: 0 for f in FIELDS}
    for kind in args.kinds:
        print('\n%s\n' % kind)
        print(HEAD % 'render, condition')
        for renderer in args.renders:
            for condition in args.conditions:
                t = empty()
                for seed in range(1, args.seeds + 1):
                    add(t, results[(seed, kind, renderer, condition)])
                print(row('%s, %s' % (renderer, condition), t))
    print('\nBy kind and condition (both renders, %d seed%s)\n' % (args.seeds, 's' if args.seeds > 1 else ''))
    print(HEAD % 'kind, condition')
    totals = {c: empty() for c in args.conditions}
    for kind in args.kinds:
        for condition in args.conditions:
            t = empty()
            for case, r in results.items():
                if case[1] == kind and case[3] == condition:
                    add(t, r)
                    add(totals[condition], r)
            print(row('%s, %s' % (kind, condition), t))
    print('\nIn all\n')
    print(HEAD % 'condition')
    whole = empty()
    for condition in args.conditions:
        print(row(condition, totals[condition]))
        for f in FIELDS:
            whole[f] += totals[condition][f]
    print(row('all', whole))
    print('\n%d recordings in %.0f s' % (len(cases), time.time() - started))


if __name__ == '__main__':
    main()
