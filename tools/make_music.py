#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Synthesis and level helpers for tools/make_music.sh (Python standard library only).

  make_music.py render OUT.f32       write one dry, seamlessly looping cycle of the
                                     piece as raw 32-bit float stereo PCM at 44100 Hz
  make_music.py finish IN.f32 OUT.wav EXT.wav
                                     set the loudness of a processed cycle and write
                                     it as 16-bit stereo WAV; EXT.wav is the same
                                     cycle with PREROLL samples of its own end before
                                     it and of its own start after it, for encoding
  make_music.py lametag FILE.mp3     add PREROLL to the encoder delay and padding in
                                     the LAME Info tag, so that gapless decoders drop
                                     the wrapped-round extra samples again
  make_music.py check A.wav B.wav    compare the reference WAV with a decoded copy:
                                     length, levels, loop seam, edge silence

Every note that rings past the end of the cycle is wrapped round and added to the
beginning, so the last sample of the cycle flows straight into the first one.

MP3 is coded in overlapping blocks, so a signal that starts or stops abruptly
(as a loop cut out of a continuous piece does) comes back with a burst of coding
noise at its edges.  To avoid that, the encoder is given the loop with a little of
its own end in front and of its own start behind; the LAME tag then tells decoders
to skip exactly those extra samples, leaving the cycle with clean, continuous edges.
"""

import array
import math
import sys
import wave

RATE = 44100
BPM = 72
BEAT = RATE * 60 // BPM          # 36750 samples, exact
BAR = 4 * BEAT
BARS = 16
N = BARS * BAR                   # one cycle: 2 352 000 samples = 53.33 s

TARGET_RMS_DB = -16.0
MAX_PEAK_DB = -1.5
PREROLL = 1152                   # one MP3 frame of wrapped-round context each side


def hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


# ---------------------------------------------------------------- harmony
# One entry per bar: (bass note, pad voicing).  F major, a slow, open progression:
# Fmaj7 | Am7 | Dm7 | Bbmaj7 | F/C | Gm7 | Bbmaj9 | Csus4 -> C, two bars each.
FMAJ7 = (41, (53, 57, 60, 64))
AM7 = (45, (55, 57, 60, 64))
DM7 = (38, (53, 57, 60, 62))
BBMAJ7 = (34, (53, 58, 62, 69))
F_C = (36, (53, 57, 60, 65))
GM7 = (43, (55, 58, 62, 65))
BBMAJ9 = (34, (53, 57, 60, 62))
CSUS4 = (36, (53, 55, 60, 65))
C = (36, (52, 55, 60, 64))

BARS_HARMONY = [FMAJ7, FMAJ7, AM7, AM7, DM7, DM7, BBMAJ7, BBMAJ7,
                F_C, F_C, GM7, GM7, BBMAJ9, BBMAJ9, CSUS4, C]

# Melody: (start beat, midi note, length in beats)
MELODY = [
    # Fmaj7
    (0, 72, 1.5), (1.5, 69, 0.5), (2, 72, 1), (3, 76, 1),
    (4, 76, 2), (6, 74, 1), (7, 72, 1),
    # Am7
    (8, 72, 2), (10, 76, 1), (11, 79, 1),
    (12, 76, 3),
    # Dm7
    (16, 77, 1.5), (17.5, 76, 0.5), (18, 74, 1), (19, 72, 1),
    (20, 69, 3), (23, 72, 1),
    # Bbmaj7
    (24, 74, 2), (26, 72, 1), (27, 69, 1),
    (28, 69, 4),
    # F/C
    (32, 72, 1.5), (33.5, 69, 0.5), (34, 72, 1), (35, 77, 1),
    (36, 79, 2), (38, 77, 1), (39, 76, 1),
    # Gm7
    (40, 74, 2), (42, 77, 1), (43, 79, 1),
    (44, 77, 2), (46, 74, 2),
    # Bbmaj9
    (48, 72, 3), (51, 74, 1),
    (52, 77, 2), (54, 74, 1), (55, 72, 1),
    # Csus4 -> C
    (56, 77, 3), (59, 79, 1),
    (60, 76, 3),
]

# Harp-like broken chord, one note per eighth: index into (bass+12, pad...).
ARP_PATTERN = [0, 2, 3, 4, 1, 3, 2, 4]
ARP_VEL = [1.0, 0.55, 0.7, 0.55, 0.85, 0.55, 0.7, 0.5]


# ---------------------------------------------------------------- mixing
left = array.array('d', bytes(8 * N))
right = array.array('d', bytes(8 * N))


def add(start, samples, gain_l, gain_r):
    """Add a mono note into the stereo cycle, wrapping anything past the end."""
    n = len(samples)
    pos = start % N
    while n > 0:
        chunk = min(n, N - pos)
        off = len(samples) - n
        for i in range(chunk):
            s = samples[off + i]
            left[pos + i] += s * gain_l
            right[pos + i] += s * gain_r
        n -= chunk
        pos = 0


def pan(p):
    """Equal-power pan, p from -1 (left) to 1 (right)."""
    a = (p + 1.0) * math.pi / 4.0
    return math.cos(a), math.sin(a)


def tone(freq, length, partials, attack, decay, hold=None, release=0.0):
    """A sum of sine partials under a soft envelope.

    partials: (frequency ratio, amplitude, extra decay factor) tuples.
    decay:    time constant (s) of the exponential fade of the fundamental.
    hold:     if given, the note is let go after this many seconds and fades out
              over `release` seconds with a raised-cosine curve.
    """
    n = int(length * RATE)
    out = [0.0] * n
    n_att = max(1, int(attack * RATE))
    n_hold = n if hold is None else int(hold * RATE)
    n_rel = max(1, int(release * RATE))
    for ratio, amp, dmul in partials:
        f = freq * ratio
        if f > 16000.0:
            continue
        w = 2.0 * math.pi * f / RATE
        # Rotating phasor: z advances by exp(i*w) every sample.
        rot = complex(math.cos(w), math.sin(w))
        z = complex(1.0, 0.0)
        k = math.exp(-dmul / (decay * RATE)) if decay else 1.0
        env = amp
        for i in range(n):
            out[i] += env * z.imag
            z *= rot
            env *= k
    # Attack and release shaping (raised cosine both ways, so nothing clicks).
    for i in range(min(n_att, n)):
        out[i] *= 0.5 - 0.5 * math.cos(math.pi * i / n_att)
    if n_hold < n:
        for i in range(n_hold, n):
            j = i - n_hold
            out[i] *= 0.5 + 0.5 * math.cos(math.pi * j / n_rel) if j < n_rel else 0.0
    else:
        # Always ease the very end to zero.
        m = min(n, int(0.05 * RATE))
        for j in range(m):
            out[n - 1 - j] *= 0.5 - 0.5 * math.cos(math.pi * j / m)
    return out


def render():
    # Pad: two slightly detuned voices per note, spread left and right, swelling
    # in and out over each two-bar chord (one bar for the last two).
    spans = []
    bar = 0
    while bar < BARS:
        chord = BARS_HARMONY[bar]
        length = 1
        while bar + length < BARS and BARS_HARMONY[bar + length] == chord:
            length += 1
        spans.append((bar, length, chord))
        bar += length
    pad_parts = [(1.0, 1.0, 0.0), (2.0, 0.12, 0.0), (3.0, 0.03, 0.0)]
    for bar, length, (bass, voicing) in spans:
        start = bar * BAR
        hold = length * BAR / RATE
        for j, note in enumerate(voicing):
            for cents, p in ((-4.0, -0.6), (4.0, 0.6)):
                f = hz(note) * 2.0 ** (cents / 1200.0)
                s = tone(f, hold + 2.5, pad_parts, attack=1.2, decay=None,
                         hold=hold, release=2.5)
                gl, gr = pan(p + 0.1 * (j - 1.5))
                add(start, s, 0.030 * gl, 0.030 * gr)
        # Bass: a round, low sine under each chord.
        s = tone(hz(bass), hold + 2.0, [(1.0, 1.0, 1.0), (2.0, 0.25, 2.0)],
                 attack=0.15, decay=6.0, hold=hold, release=2.0)
        add(start, s, 0.16 * 0.707, 0.16 * 0.707)

    # Broken-chord plucks on every eighth note.
    pluck_parts = [(1.0, 1.0, 1.0), (2.0, 0.35, 2.2), (3.0, 0.12, 3.5), (4.0, 0.05, 5.0)]
    cache = {}
    for bar in range(BARS):
        bass, voicing = BARS_HARMONY[bar]
        tones = (bass + 12,) + voicing
        for e in range(8):
            note = tones[ARP_PATTERN[e]]
            if note not in cache:
                cache[note] = tone(hz(note), 2.2, pluck_parts, attack=0.006, decay=0.7)
            vel = ARP_VEL[e]
            gl, gr = pan(-0.45 + 0.9 * (note - 45) / 24.0)
            add(bar * BAR + e * BEAT // 2, cache[note], 0.075 * vel * gl, 0.075 * vel * gr)

    # Melody: a soft bell / music-box voice, slightly right of centre.
    bell_parts = [(1.0, 1.0, 1.0), (2.0, 0.22, 2.5), (3.0, 0.06, 4.0), (4.0, 0.03, 6.0)]
    gl, gr = pan(0.15)
    for beat, note, beats in MELODY:
        dur = beats * BEAT / RATE
        s = tone(hz(note), dur + 2.5, bell_parts, attack=0.012,
                 decay=max(0.9, 0.8 * dur), hold=dur + 0.8, release=1.7)
        add(int(beat * BEAT), s, 0.11 * gl, 0.11 * gr)
        # A quiet echo a dotted quarter later, mostly on the left, for space.
        add(int(beat * BEAT) + BEAT // 2 * 3, s, 0.025, 0.012)


def write_f32(path):
    out = array.array('f', bytes(4 * 2 * N))
    out[0::2] = array.array('f', left)
    out[1::2] = array.array('f', right)
    if sys.byteorder != 'little':
        out.byteswap()
    with open(path, 'wb') as fh:
        out.tofile(fh)


def read_f32(path):
    data = array.array('f')
    with open(path, 'rb') as fh:
        data.frombytes(fh.read())
    if sys.byteorder != 'little':
        data.byteswap()
    return data


def db(x):
    return 20.0 * math.log10(x) if x > 0 else float('-inf')


def write_wav(path, pcm):
    pcm = array.array('h', pcm)
    if sys.byteorder != 'little':
        pcm.byteswap()
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def finish(src, dst, ext):
    data = read_f32(src)
    peak = max(abs(v) for v in data)
    rms = math.sqrt(sum(v * v for v in data) / len(data))
    gain = 10.0 ** (TARGET_RMS_DB / 20.0) / rms
    if peak * gain > 10.0 ** (MAX_PEAK_DB / 20.0):
        gain = 10.0 ** (MAX_PEAK_DB / 20.0) / peak
    pcm = array.array('h', (int(round(v * gain * 32767.0)) for v in data))
    write_wav(dst, pcm)
    k = 2 * PREROLL
    write_wav(ext, pcm[-k:] + pcm + pcm[:k])


def crc16(data):
    """CRC-16 (polynomial 0x8005, bit-reflected, initial value 0), as in the LAME tag."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lametag(path):
    with open(path, 'rb') as fh:
        mp3 = bytearray(fh.read())
    start = 0
    if mp3[:3] == b'ID3':
        size = 0
        for b in mp3[6:10]:
            size = (size << 7) | (b & 0x7F)
        start = 10 + size
    assert mp3[start] == 0xFF and mp3[start + 1] & 0xE0 == 0xE0, 'no MP3 frame'
    info = mp3.find(b'Info', start, start + 64)
    if info < 0:
        info = mp3.find(b'Xing', start, start + 64)
    lame = mp3.find(b'LAME', info, info + 200)
    assert info > 0 and lame > 0, 'no LAME Info tag'
    crc_at = lame + 34
    stored = (mp3[crc_at] << 8) | mp3[crc_at + 1]
    assert crc16(mp3[start:crc_at]) == stored, 'unexpected LAME tag layout'
    d = lame + 21
    delay = (mp3[d] << 4) | (mp3[d + 1] >> 4)
    padding = ((mp3[d + 1] & 0x0F) << 8) | mp3[d + 2]
    delay += PREROLL
    padding += PREROLL
    assert delay < 4096 and padding < 4096, 'delay/padding do not fit the LAME tag'
    mp3[d] = delay >> 4
    mp3[d + 1] = ((delay & 0x0F) << 4) | (padding >> 8)
    mp3[d + 2] = padding & 0xFF
    crc = crc16(mp3[start:crc_at])
    mp3[crc_at] = crc >> 8
    mp3[crc_at + 1] = crc & 0xFF
    with open(path, 'wb') as fh:
        fh.write(mp3)


def read_wav(path):
    with wave.open(path, 'rb') as w:
        ch, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = w.readframes(w.getnframes())
    assert width == 2, 'expected 16-bit PCM'
    pcm = array.array('h')
    pcm.frombytes(raw)
    if sys.byteorder != 'little':
        pcm.byteswap()
    return ch, rate, pcm


def pct(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * q))]


def stats(name, path):
    ch, rate, pcm = read_wav(path)
    frames = len(pcm) // ch
    peak = max(abs(v) for v in pcm) / 32768.0
    rms = math.sqrt(sum(v * v for v in pcm) / len(pcm)) / 32768.0
    # First and second differences, per channel, inside the piece and across the
    # seam (the cycle read circularly: ... x[-2], x[-1] | x[0], x[1] ...).
    d1, d2 = [], []
    seam1 = seam2 = 0
    for c in range(ch):
        x = pcm[c::ch]
        d1.extend(abs(x[i + 1] - x[i]) for i in range(len(x) - 1))
        d2.extend(abs(x[i + 1] - 2 * x[i] + x[i - 1]) for i in range(1, len(x) - 1))
        seam1 = max(seam1, abs(x[0] - x[-1]))
        seam2 = max(seam2, abs(x[0] - 2 * x[-1] + x[-2]), abs(x[1] - 2 * x[0] + x[-1]))
    d1.sort()
    d2.sort()

    # Silence at the edges: frames whose every channel is within +-2 LSB of zero.
    def quiet(i):
        return all(abs(pcm[i * ch + c]) <= 2 for c in range(ch))
    lead = 0
    while lead < frames and quiet(lead):
        lead += 1
    trail = 0
    while trail < frames and quiet(frames - 1 - trail):
        trail += 1
    print(f'{name}: {frames} frames x {ch} ch @ {rate} Hz = {frames / rate:.3f} s')
    print(f'  peak {db(peak):.2f} dBFS, RMS {db(rms):.2f} dBFS')
    print(f'  seam last->first: jump {seam1} LSB; inner jumps median {pct(d1, .5)}, '
          f'99.9% {pct(d1, .999)}, max {d1[-1]}')
    print(f'  seam 2nd difference {seam2} LSB; inner median {pct(d2, .5)}, '
          f'99.9% {pct(d2, .999)}, max {d2[-1]}')
    print(f'  silent run at start {lead / rate * 1000:.2f} ms, at end {trail / rate * 1000:.2f} ms')
    return dict(frames=frames, pcm=pcm, ch=ch, seam1=seam1, seam2=seam2,
                d1=pct(d1, .999), d2=pct(d2, .999), lead=lead, trail=trail)


def coding_error(ref, dec, ch, start, length):
    """RMS difference (LSB) between the decoded copy and the level-matched reference."""
    num = sum(ref[i] * dec[i] for i in range(0, len(ref), 5))
    den = sum(ref[i] * ref[i] for i in range(0, len(ref), 5))
    g = num / den
    lo, hi = start * ch, (start + length) * ch
    return math.sqrt(sum((dec[i] - g * ref[i]) ** 2 for i in range(lo, hi)) / (hi - lo))


def check(ref_path, dec_path):
    ref = stats('PCM', ref_path)
    dec = stats('MP3 decoded', dec_path)
    ok = True
    diff = dec['frames'] - ref['frames']
    print(f'decoded length differs from the PCM by {diff} samples')
    if abs(diff) > 8:
        print('FAIL: decoded length differs')
        return False
    if dec['seam1'] > dec['d1'] or dec['seam2'] > dec['d2']:
        print('FAIL: the loop seam jumps more than the music does inside')
        ok = False
    if dec['lead'] > RATE * 0.02 or dec['trail'] > RATE * 0.02:
        print('FAIL: silent gap at an edge')
        ok = False
    w = 1152
    n = ref['frames']
    edges = [coding_error(ref['pcm'], dec['pcm'], ref['ch'], s, w) for s in (0, n - w)]
    inner = sorted(coding_error(ref['pcm'], dec['pcm'], ref['ch'], s, w)
                   for s in range(w, n - 2 * w, n // 40))
    print(f'coding error (RMS, LSB) over the first/last {w} samples: '
          f'{edges[0]:.1f} / {edges[1]:.1f}; inside: median {pct(inner, .5):.1f}, '
          f'max {inner[-1]:.1f}')
    if max(edges) > 1.5 * inner[-1]:
        print('FAIL: coding noise at the loop edges')
        ok = False
    print('loop check passed' if ok else 'loop check FAILED')
    return ok


def main(argv):
    if len(argv) == 3 and argv[1] == 'render':
        render()
        write_f32(argv[2])
    elif len(argv) == 5 and argv[1] == 'finish':
        finish(argv[2], argv[3], argv[4])
    elif len(argv) == 3 and argv[1] == 'lametag':
        lametag(argv[2])
    elif len(argv) == 4 and argv[1] == 'check':
        return 0 if check(argv[2], argv[3]) else 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
