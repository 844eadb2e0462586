#!/usr/bin/env bash
# The unpacking of an archive of many small members (70,000 by default, in 700 folders) by the
# engine's component against bsdtar -xf, each into a fresh folder, the order alternating.
# Prints each pair, the medians and their ratio, and the system calls of one engine run.
#
#   bash bench/membri.sh            MEMBERS=70000 PAIRS=7 bash bench/membri.sh
#
# VQRN_BENCH_BUILD=DIR builds into DIR and keeps it for the next run.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pairs=${PAIRS:-5}
members=${MEMBERS:-70000}
# shellcheck source=bench/comune.sh
source "$repo/bench/comune.sh"
installa_mancanti bsdtar=libarchive-tools zip=zip
prepara_lavoro

build=${VQRN_BENCH_BUILD:-$work/build}
costruisci_banco "$build" vqrn-bench-unpack
bench_unpack="$build/bench/vqrn-bench-unpack"

echo "bench: making $members members"
src="$work/src"
mkdir -p "$src"
(cd "$src" && awk -v n="$members" 'BEGIN {
  for (i = 0; i < n; i++) {
    f = sprintf("cartella%03d/file%05d.txt", i % 700, i)
    if (i < 700) system("mkdir -p cartella" sprintf("%03d", i))
    printf "membro %d di %d\n", i, n > f
    close(f)
  }
}')
archive="$work/membri.zip"
(cd "$src" && zip -q -r "$archive" .)
rm -rf "$src"

seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  trascorso "$start"
}
engine() { seconds "$bench_unpack" "$archive" "$1"; }
tar_x() { seconds bsdtar -xf "$archive" -C "$1"; }
results="$work/results"
: >"$results"
for ((i = 1; i <= pairs; i++)); do
  for who in $( ((i % 2)) && echo "engine tar_x" || echo "tar_x engine"); do
    mkdir -p "$work/out"
    took=$("$who" "$work/out")
    [ "$(find "$work/out" -type f | wc -l)" = "$members" ] || { echo "bench: $who unpacked a wrong count" >&2; exit 1; }
    rm -rf "$work/out"
    sync
    echo "$who $took" >>"$results"
    echo "pair $i $who ${took}s"
  done
done
awk "$awk_mediana"'
$1 == "engine" { e[++ne] = $2 } $1 == "tar_x" { b[++nb] = $2 }
END { me = median(e, ne); mb = median(b, nb); printf "median engine_s=%.4f bsdtar_s=%.4f ratio=%.2f\n", me, mb, me / mb }' "$results"
if command -v strace >/dev/null 2>&1; then
  mkdir -p "$work/out"
  strace -f -c -o "$work/strace" "$bench_unpack" "$archive" "$work/out" >/dev/null
  awk -v n="$members" '$NF == "total" { printf "engine system calls %d, %.1f per member\n", $4, $4 / n }' "$work/strace"
  rm -rf "$work/out"
fi
