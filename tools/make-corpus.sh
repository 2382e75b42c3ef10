#!/usr/bin/env bash
# Regenerates the fuzz harnesses' seed corpora in tests/fuzz/corpus/NAME/ with the project's own
# tools: mkmidi (songs from note lists), songbundle, zpack (compressed files), mkfaces and
# qimtool (QIM images), and the scene build of data/orvio.qsc and of small scripts (the
# scene_script harness in build mode, which stores the core files it wrote as core_load seeds).
# A few seeds are written byte by byte below, for file features the tools never produce (system
# exclusive events, the loop marker, running status across tracks, time-code divisions, headers
# and sizes that lie). Files named regress-* are regression inputs of faults found by fuzzing;
# they are kept as they are.
#   tools/make-corpus.sh [tools-build-dir] [fuzz-build-dir]    (defaults: build, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
fuzz=${2:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$jobs" --target zpack songbundle qimtool mkmidi mkfaces >/dev/null
if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  # Configured as tools/fuzz.sh configures it.
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVION_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DORVION_TESTS=OFF -DORVION_BENCH=OFF >/dev/null
fi
cmake --build "$fuzz" -j"$jobs" --target fuzz_scene_script >/dev/null

tools=$root/$build
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
corpus=tests/fuzz/corpus
names=(load_file midi_load song_title timer_play stream_play qim_load scene_script core_load)
for n in "${names[@]}"; do
  mkdir -p "$corpus/$n"
  find "$corpus/$n" -maxdepth 1 -type f ! -name 'regress-*' -delete
done

# --- bytes --------------------------------------------------------------------------------
# hex "4d 54 ..." writes those bytes.
hex() {
  local h=${*// /} out="" i
  for ((i = 0; i < ${#h}; i += 2)); do out+="\\x${h:i:2}"; done
  printf "$out"
}
be32() { printf '%08x' "$1"; }
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16)))"; }
# track BODY-HEX: one "MTrk" chunk with its true length.
track() {
  local h=${*// /}
  hex "4d54726b $(be32 $((${#h} / 2))) $h"
}
# smf FORMAT TRACKS DIVISION-HEX: the header, standard length 6.
smf() { hex "4d546864 00000006 $(printf '%04x%04x' "$1" "$2") $3"; }
# repeat COUNT HEX: the hex string COUNT times.
repeat() {
  local out="" i
  for ((i = 0; i < $1; i++)); do out+=$2; done
  printf '%s' "$out"
}
eot="00ff2f00"

# --- songs from note lists (mkmidi) ---------------------------------------------------------
mkdir -p "$tmp/mid"
cat >"$tmp/tiny.notes" <<'EOF'
title Tiny
division 96
tempo 120
track Melody
channel 1
program 1
c4/4 e4/4 g4/4 c5/4
EOF
cat >"$tmp/untitled.notes" <<'EOF'
division 48
track Bass
channel 2
c2/8 g2/8 c3/4
EOF
cat >"$tmp/drums.notes" <<'EOF'
title Drums and tempo changes
copyright Orvion fuzz seed
division 120
time 3/4
tempo 90
conductor
r/2.
tempo 150
r/2.
tempo 60
track Drums
channel 10
velocity 110
repeat 2
kick+chh/8 chh/8 snare+chh/8 chh/8 kick/8 ohh/8
end
EOF
cat >"$tmp/band.notes" <<'EOF'
title Two voices with controllers
division 480
tempo 132
track Lead
channel 1
program 74
volume 100
pan 20
reverb 60
gate 50
e5/8 d5/8 c5/4 d5/8. e5/16 c5+e5+g5/2
track Pad
channel 3
program 49
expression 90
chorus 40
c4+e4+g4/1
EOF
for n in tiny untitled drums band; do "$tools/mkmidi" "$tmp/$n.notes" "$tmp/mid/$n.mid"; done
cp "$root/data/p2.notes" "$tmp/p2.notes"
"$tools/mkmidi" "$tmp/p2.notes" "$tmp/mid/p2.mid"

# --- songs byte by byte ---------------------------------------------------------------------
notes="00903c40 60803c40 00903e40 60803e40"
{ hex "4d546864 0000000a 0001 0001 0060 deadbeef"; track "$notes $eot"; } >"$tmp/mid/header10.mid"
smf 1 0 0060 >"$tmp/mid/no-tracks.mid"
{ smf 0 1 e728; track "$notes $eot"; } >"$tmp/mid/smpte.mid"
{ smf 0 1 0060; track "00 f0 05 7e7f0901f7  00 f7 03 43104c  $notes $eot"; } >"$tmp/mid/sysex.mid"
{ smf 0 1 0060; track "00 f0 8f50 $(repeat 2000 7f) $notes $eot"; } >"$tmp/mid/sysex-2000.mid"
{
  smf 1 2 0060
  track "00ff5103 07a120 00903040 60803040 00ff7f02 7700 00903440 60803440 $eot"
  track "00c105 00913c40 30 3e40 30 4040 30 813c00 $eot"
} >"$tmp/mid/loop-marker.mid"
{
  smf 1 2 0060
  track "00903c40 10 3e40 10 4040 20 3c00 $eot"
  track "08913040 10 3240 10 3440 20 3000 $eot"
} >"$tmp/mid/running-status.mid"
{ smf 0 1 0060; track "00ff5103 000000 00903c40 00ff5103 000001 60803c40 $eot"; } >"$tmp/mid/tempo-0-and-1.mid"
{ smf 0 1 0060; track "00903c40 60803c40 8768 ff2f00"; } >"$tmp/mid/long-silence-eot.mid"
{ smf 1 2 0060; track "$eot"; track "$eot"; } >"$tmp/mid/all-eot.mid"
{ smf 0 1 0060; track "00903c40 05ff0104 74657874 05803c40 $eot"; } >"$tmp/mid/text-between.mid"
{ smf 0 1 0060; track "ffffff7f 903c40 00803c40 $eot"; } >"$tmp/mid/huge-delta.mid"
{ smf 0 1 0060; track "00903c40 60803c40 00903c"; } >"$tmp/mid/cut-event.mid"
{ smf 0 1 0060; track "00903c40 60803c40 8181"; } >"$tmp/mid/cut-delta.mid"
{ smf 0 1 0060; track "00ff03 8101 $(repeat 40 41)"; } >"$tmp/mid/cut-title.mid"
# More records at one tick than a stream buffer holds: the conversion splits the tick.
{
  smf 1 3 0060
  for ch in 0 1 2; do track "$(repeat 300 "009$ch 3c40 008$ch 3c40") 60903c40 $eot"; done
} >"$tmp/mid/one-tick-flood.mid"
# Titles: Shift-JIS, longer than the text buffer, after channel events under running status.
{ smf 1 1 0060; track "00ff030a 8bc896bc8169826082a0 $notes $eot"; } >"$tmp/mid/title-sjis.mid"
{ smf 1 1 0060; track "00ff03822c $(repeat 300 54) $eot"; } >"$tmp/mid/title-300.mid"
{ smf 1 1 0060; track "00c005 00903c40 003e40 003c00 00ff0305 4c61746572 $eot"; } >"$tmp/mid/title-after-events.mid"
{ smf 1 1 0060; track "00f00201f7 00ff0100 00ff0304 4e616d65 $eot"; } >"$tmp/mid/title-after-sysex.mid"

# --- bundles and compressed files -----------------------------------------------------------
mkdir -p "$tmp/file"
"$tools/songbundle" "$tmp/file/bundle3.bin" "$tmp/mid/tiny.mid" "$tmp/mid/sysex.mid" "$tmp/mid/loop-marker.mid"
"$tools/songbundle" "$tmp/file/bundle1.bin" "$tmp/mid/untitled.mid"
hex "7e42 0000" >"$tmp/file/bundle-empty.bin"
# A bundle whose second entry claims more bytes than the file holds.
{ hex "7e42 0200 $(le32 "$(stat -c%s "$tmp/mid/untitled.mid")")"; cat "$tmp/mid/untitled.mid"; hex "ffff0000 4d546864"; } >"$tmp/file/bundle-size-lies.bin"
"$tools/zpack" "$tmp/mid/band.mid" "$tmp/file/band.mid.z"
"$tools/zpack" "$tmp/file/bundle3.bin" "$tmp/file/bundle3.bin.z"
printf 'not a song, just a line of text\n' >"$tmp/file/text.txt"
"$tools/zpack" "$tmp/file/text.txt" "$tmp/file/text.txt.z"
: >"$tmp/file/empty"
"$tools/zpack" "$tmp/file/empty" "$tmp/file/empty.z"
printf 'abcabcabc%.0s' $(seq 400) >"$tmp/file/repeats.txt"
"$tools/zpack" "$tmp/file/repeats.txt" "$tmp/file/repeats.txt.z"
seq 1 700 | tr '\n' ' ' >"$tmp/file/numbers.txt"
"$tools/zpack" "$tmp/file/numbers.txt" "$tmp/file/numbers.txt.z"
# A compressed file that claims 40 bytes more than its groups produce.
size=$(stat -c%s "$tmp/file/text.txt")
{ hex "7a $(printf '%06x' $((size + 40)))"; tail -c +5 "$tmp/file/text.txt.z"; } >"$tmp/file/text-n-lies.z"

# --- images ---------------------------------------------------------------------------------
mkdir -p "$tmp/faces" "$tmp/qim"
"$tools/mkfaces" "$tmp/faces" >/dev/null
"$tools/qimtool" "$tmp/qim/face01.qim" "$tmp/faces/face01.png"
"$tools/qimtool" "$tmp/qim/blank-zero.qim" "$tmp/faces/face_blank.png" "$tmp/faces/face_zero.png"
"$tools/qimtool" --shared-palette "$tmp/qim/shared.qim" "$tmp/faces/face07.png" "$tmp/faces/face12.png"
"$tools/qimtool" --key 000000 --multi "$tmp/qim/keyed-multi.qim" "$tmp/faces/face05.png"
"$tools/zpack" "$tmp/qim/face01.qim" "$tmp/qim/face01.qim.z"
# Tiny images: a single 2 x 2, three images of which the second shares the first's palette, an
# empty image, a full 256-colour palette, and a count that promises more images than follow.
hex "5a32 0400 0200 0200 00000000 0000 1f00 e003 007c 00010203" >"$tmp/qim/tiny.qim"
hex "0000 0300 5a32 0200 0100 0100 00000000 0000 ff7f 01 5a32 0000 0200 0100 00000000 0100 5a32 0100 0100 0200 00000000 1f00 0000" >"$tmp/qim/three-shared.qim"
hex "5a32 0000 0000 0000 00000000" >"$tmp/qim/empty-image.qim"
palette=""
for i in $(seq 0 255); do palette+=$(le16 $((i * 128 & 0x7fff))); done
hex "5a32 0001 0400 0100 00000000 $palette 00 40 80 ff" >"$tmp/qim/palette-256.qim"
hex "0000 0500 5a32 0100 0100 0100 00000000 ff7f 00" >"$tmp/qim/count-lies.qim"
cp "$tmp/qim/"* "$corpus/qim_load/"

# --- scene scripts --------------------------------------------------------------------------
mkdir -p "$tmp/qsc"
cp data/orvio.qsc "$tmp/qsc/orvio.qsc"
# The equivalence scene with its include put in place (the harness reads one file).
sed -e "/^include objects.qsc/r tests/assets/support/equivalence/objects.qsc" \
    -e '/^include objects.qsc/d' tests/assets/support/equivalence/scene.qsc >"$tmp/qsc/every-statement.qsc"
cat >"$tmp/qsc/small-model.qsc" <<'EOF'
:tex
texture a.qim 1 0
:mat
material tex 16 2.5
1 1 1 1
0.5 0.5 0.5 0
0 0 0 0
0 0 0 0
scale 2 2 0.5
:v
lvertex 3
0 0 0 $FFFFFFFF 0 0 0
1 0 0 $FF00FF00 0 1 0
0 1 0 $FFFF0000 0 0 1
:t
triangle 1
0 1 2
:m
model mat v t
sprite tex@0 0 0 2 2 -1 -1
EOF
cat >"$tmp/qsc/symbols-and-data.qsc" <<'EOF'
iset one 1
iset one 2
dset half 0.5
:one
iset big $7FFFFFFF
data 0
one
big
-32768
.
data 1
$FFFFFFFF
.5
data 2
half
1e38
-1.5e-3
. trailing text
data 7
1
.
EOF
cat >"$tmp/qsc/errors.qsc" <<'EOF'
# Unknown keyword, unknown symbol, a count out of range, a missing file, an early end.
frobnicate 1 2 3
model nowhere - -
vertex 40000
texture missing.qim 0 0
include missing.qsc
:tl
tlvertex 2
0 0 0 1 $FF 0 0 0
material -1 0 0
1 1 1 1
EOF
cat >"$tmp/qsc/include-self.qsc" <<'EOF'
:v
vertex 1
0 0 0 0 0 1 0 0
include scene.qsc
EOF
cp "$tmp/qsc/"* "$corpus/scene_script/"

# The scene build of each script gives one core_load seed; then the same with each file
# compressed.
for f in "$tmp/qsc/"*.qsc; do
  n=$(basename "$f" .qsc)
  ORVION_FUZZ_SAVE_CORE="$tmp/core-$n.bin" "$fuzz/fuzz_scene_script" "$f" >/dev/null 2>&1
  cp "$tmp/core-$n.bin" "$corpus/core_load/$n.core"
done
# Unpacks an input of the core_load harness into three files and packs them again compressed.
compress_core() {
  local in=$1 out=$2 d=$tmp/split
  mkdir -p "$d"
  local mei med
  mei=$(od -An -tu2 -j0 -N2 "$in" | tr -d ' ')
  med=$(od -An -tu2 -j2 -N2 "$in" | tr -d ' ')
  tail -c +5 "$in" | head -c "$mei" >"$d/mei"
  tail -c +$((5 + mei)) "$in" | head -c "$med" >"$d/med"
  tail -c +$((5 + mei + med)) "$in" >"$d/mea"
  for x in mei med mea; do "$tools/zpack" "$d/$x" "$d/$x.z"; done
  local zmei zmed
  zmei=$(stat -c%s "$d/mei.z")
  zmed=$(stat -c%s "$d/med.z")
  { hex "$(le16 "$zmei") $(le16 "$zmed")"
    cat "$d/mei.z" "$d/med.z" "$d/mea.z"; } >"$out"
}
compress_core "$tmp/core-orvio.bin" "$corpus/core_load/orvio-compressed.core"
compress_core "$tmp/core-small-model.bin" "$corpus/core_load/small-model-compressed.core"

# --- the songs into the MIDI harnesses --------------------------------------------------------
cp "$tmp/mid/"*.mid "$corpus/midi_load/"
cp "$tmp/file/bundle"* "$tmp/file/band.mid.z" "$tmp/file/text.txt" "$corpus/midi_load/"
for n in timer_play stream_play; do
  cp "$tmp/mid/"*.mid "$corpus/$n/"
done
cp "$tmp/mid/tiny.mid" "$tmp/mid/untitled.mid" "$tmp/mid/p2.mid" "$tmp/mid/title-"*.mid \
   "$tmp/mid/cut-title.mid" "$tmp/mid/running-status.mid" "$tmp/mid/sysex.mid" "$corpus/song_title/"
cp "$tmp/file/"*.z "$tmp/file/text.txt" "$tmp/file/repeats.txt" "$tmp/qim/tiny.qim" \
   "$tmp/mid/tiny.mid" "$corpus/load_file/"

for n in "${names[@]}"; do
  printf '%-13s %3d files %7d bytes\n' "$n" "$(find "$corpus/$n" -type f | wc -l)" \
    "$(cat "$corpus/$n"/* | wc -c)"
done
