#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quillmere's background music, audio/backgroundmusic.mp3: a calm ~53 s
# loop in F major (soft pads, round bass, harp-like broken chords and a music-box
# melody), synthesised from scratch so that it repeats without a click or a gap.
#
# Run from the repository root:  bash tools/make_music.sh
# Needs the Debian packages: python3 (standard library only), sox, lame, mpg123.
# The output is deterministic: the same tools give the same file every time.
set -euo pipefail

cd "$(dirname "$0")/.."
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
OUT=audio/backgroundmusic.mp3
RAW=(-t raw -e floating-point -b 32 -r 44100 -c 2 -L)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 1. One dry cycle; notes that ring past the end are wrapped onto the start.
"$PY" tools/make_music.py render "$tmp/dry.f32"
frames=$(( $(stat -c %s "$tmp/dry.f32") / 8 ))

# 2. Room reverb.  Play the cycle twice through it and keep the second pass, so
#    the reverb tail of the end of the cycle is already sounding at its start.
sox "${RAW[@]}" "$tmp/dry.f32" "${RAW[@]}" "$tmp/dry.f32" \
    "${RAW[@]}" "$tmp/wet.f32" \
    gain -6 reverb 40 50 75 100 12 0 trim "${frames}s" "${frames}s"

# 3. Set the loudness and write 16-bit PCM: the cycle itself, and a copy with one
#    MP3 frame of its own end in front and of its own start behind.
"$PY" tools/make_music.py finish "$tmp/wet.f32" "$tmp/cycle.wav" "$tmp/extended.wav"

# 4. Encode the extended copy, so the encoder never sees the music start or stop
#    abruptly, then add the extra frame at each end to the encoder delay and
#    padding in the LAME tag.  A gapless decoder (one that reads the LAME tag)
#    then returns exactly the samples of the cycle, with clean edges.
mkdir -p audio
lame --silent --noreplaygain -q 2 -b 128 "$tmp/extended.wav" "$tmp/music.mp3"
"$PY" tools/make_music.py lametag "$tmp/music.mp3"
mv "$tmp/music.mp3" "$OUT"

# 5. Check the result: decoded length, levels, loop seam, silence at the edges.
mpg123 -q -w "$tmp/decoded.wav" "$OUT"
"$PY" tools/make_music.py check "$tmp/cycle.wav" "$tmp/decoded.wav"
echo "wrote $OUT ($(stat -c %s "$OUT") bytes)"
