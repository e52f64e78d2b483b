#!/bin/sh
# Makes the seeds of fuzz/corpus/archive with velmo_pack: a small archive with a text member
# (CR LF, lone CR), a binary one with a second name, and an empty one.
# usage: tools/pack/make_fuzz_seeds.sh BUILD_DIR
set -e
pack="$1/tools/velmo_pack"
out="$(dirname "$0")/../../fuzz/corpus/archive"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '[Application]\r\nTitle=Velmo\r\nlone\rend' > "$tmp/texts.txt"
printf '\000\001\002\377\376' > "$tmp/bin"
: > "$tmp/empty"
"$pack" -o "$out/three.dat" "$tmp/texts.txt=data\\texts.txt" "$tmp/bin=data\\a.bin=A.BIN" \
    "$tmp/empty=empty.txt" > /dev/null
"$pack" -o "$out/one.dat" -s 7 "$tmp/bin=x" > /dev/null
