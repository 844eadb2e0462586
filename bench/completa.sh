#!/usr/bin/env bash
# Sets the console program's whole run against its peers doing the same job on the same files
# from the same local nginx: fetch the manifest, the update module and a 1 GiB server package,
# unpack both into Nuovo, place the update module's program, publish the archives and the
# manifest. The peers are curl -o, bsdtar -xf and cp at nice 19; the program lowers itself to
# the idle priority. Pairs alternate which one goes first. Prints the fixed cost of the
# program's ticks (a run with a tiny package), the work part of each, their ratio, the
# program's peak RSS, and the loop's worst latency while packages are unpacked (measured by
# vqrn-bench-run, the same engine and loop with a probe timer, so that normal runs carry none).
#
#   bash bench/completa.sh            PAIRS=7 bash bench/completa.sh
#
# VQRN_BENCH_BUILD=DIR builds into DIR and keeps it; everything else goes into a temporary
# folder that is removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pairs=${PAIRS:-5}
((pairs >= 1)) || { echo "PAIRS must be at least 1" >&2; exit 2; }

# shellcheck source=bench/comune.sh
source "$repo/bench/comune.sh"
# GNU time for the peak RSS; the shell's own "time" keyword has no such figure.
installa_mancanti curl=curl bsdtar=libarchive-tools zip=zip nginx=nginx-light /usr/bin/time=time
prepara_lavoro

# --- build
build=${VQRN_BENCH_BUILD:-$work/build}
costruisci_banco "$build" vqrn-webupdate-cli vqrn-bench-run
cli="$build/cli/vqrn-webupdate-cli"
bench_run="$build/bench/vqrn-bench-run"

# --- test data: 1,600 files in 16 folders, odd ones random bytes (stored), even ones text (deflated)
site="$work/site"
src="$work/src"
mkdir -p "$site/grande" "$site/piccolo" "$src"
echo "bench: making the test data"
scrivi_dati_banco "$work" "$src" 1600 16 524288 1048576
(cd "$src" && zip -q -r -n .bin "$site/grande/Vequor Server RN.zip" .)
rm -rf "$src"
mkdir -p "$work/piccolo/Setup"
printf 'server msi\n' >"$work/piccolo/Setup/Vequor Server RN.msi"
(cd "$work/piccolo" && zip -q -r "$site/piccolo/Vequor Server RN.zip" .)
rm -rf "$work/piccolo"
printf 'update module\n' >"$work/VQRNUpdate.exe"
zip -q -j "$site/grande/VQRNUpdate.zip" "$work/VQRNUpdate.exe"
rm -f "$work/VQRNUpdate.exe"
cp "$site/grande/VQRNUpdate.zip" "$site/piccolo/"
for set in grande piccolo; do
  printf '[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=0\r\n[Versione]\r\nVQRNUpdate.zip=0001.0000.0000.0006\r\nVequor Server RN.zip=0002.0001.0000.0015\r\n' \
    >"$site/$set/VQRNUpdate.cfg"
done
archive="$site/grande/Vequor Server RN.zip"
archive_bytes=$(stat -c %s "$archive")
members=$(bsdtar -tf "$archive" | grep -vc '/$')

# --- nginx on a free loopback port, its files in the temporary folder
avvia_nginx_banco "$work/nginx" "$site" "grande/VQRNUpdate.cfg"


# The program's whole run in a fresh installation: its folder with the executable and the two
# files beside it, and the work folder the configuration names. Prints "seconds peak_kib".
program_run() {
  local set=$1 inst="$work/inst" start peak
  rm -rf "$inst"
  mkdir -p "$inst/programma" "$inst/lavoro"
  ln "$cli" "$inst/programma/vqrn-webupdate-cli" 2>/dev/null || cp "$cli" "$inst/programma/"
  printf '[Piattaforma]\r\nFileRegistro=%s\r\nFileProdottiInstallati=%s\r\n' "$inst/hklm.reg" "$inst/products.ini" \
    >"$inst/programma/VqRnDistribuzione.ini"
  printf '[Percorsi]\r\nPercorsoLavoro=%s\r\n[Server web update]\r\nUrlUpdate=%s\r\n' "$inst/lavoro" "$base/$set" \
    >"$inst/programma/VqRnConfigurazione.ini"
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/peak" "$inst/programma/vqrn-webupdate-cli" --json --silenzioso \
    >"$work/out.json" 2>"$work/err.txt" </dev/null || { echo "bench: the program failed:" >&2; cat "$work/out.json" "$work/err.txt" >&2; exit 1; }
  local took; took=$(trascorso "$start")
  grep -q '^{"errore": 8,' "$work/out.json" || { echo "bench: no error 8:" >&2; cat "$work/out.json" >&2; exit 1; }
  [ "$(stat -c %s "$inst/lavoro/VhRnWebUpdate/Vequor Server RN.zip")" = "$(stat -c %s "$site/$set/Vequor Server RN.zip")" ] ||
    { echo "bench: the program published a wrong package" >&2; exit 1; }
  peak=$(cat "$work/peak")
  rm -rf "$inst"
  echo "$took $peak"
}

# The peers doing the same job at nice 19 in a fresh tree. Prints seconds.
peer_run() {
  local set=$1 tree="$work/peer" start
  rm -rf "$tree"
  mkdir -p "$tree/Aggiornamenti/Download" "$tree/Aggiornamenti/Nuovo" "$tree/VhRnWebUpdate"
  sync
  start=$EPOCHREALTIME
  (
    cd "$tree/Aggiornamenti"
    nice -n 19 curl -sf -o Download/Tmp_VQRNUpdate.cfg "$base/$set/VQRNUpdate.cfg"
    nice -n 19 curl -sf -o Download/Tmp_VQRNUpdate.zip "$base/$set/VQRNUpdate.zip"
    nice -n 19 curl -sf -o "Download/Tmp_Vequor Server RN.zip" "$base/$set/Vequor%20Server%20RN.zip"
    nice -n 19 bsdtar -xf Download/Tmp_VQRNUpdate.zip -C Nuovo
    nice -n 19 cp Nuovo/VQRNUpdate.exe VQRNUpdate.exe
    nice -n 19 bsdtar -xf "Download/Tmp_Vequor Server RN.zip" -C Nuovo
    nice -n 19 cp Download/Tmp_VQRNUpdate.zip ../VhRnWebUpdate/VQRNUpdate.zip
    nice -n 19 cp "Download/Tmp_Vequor Server RN.zip" "../VhRnWebUpdate/Vequor Server RN.zip"
    nice -n 19 cp Download/Tmp_VQRNUpdate.cfg Nuovo/VQRNUpdate.cfg
    nice -n 19 cp Download/Tmp_VQRNUpdate.cfg ../VhRnWebUpdate/VQRNUpdate.cfg
    rm -f Download/Tmp_*
  ) || { echo "bench: the peers failed" >&2; exit 1; }
  local took; took=$(trascorso "$start")
  rm -rf "$tree"
  echo "$took"
}

echo "bench: server package $archive_bytes bytes, $members files; $pairs pairs"
results="$work/results"
: >"$results"
for ((i = 1; i <= pairs; i++)); do
  tiny_line=$(program_run piccolo)
  peer_tiny=$(peer_run piccolo)
  if ((i % 2)); then
    prog_line=$(program_run grande)
    peer=$(peer_run grande)
  else
    peer=$(peer_run grande)
    prog_line=$(program_run grande)
  fi
  read -r tiny tiny_peak <<<"$tiny_line"
  read -r prog prog_peak <<<"$prog_line"
  echo "pair $i program_s=$prog program_tiny_s=$tiny peers_s=$peer peers_tiny_s=$peer_tiny peak_kib=$prog_peak tiny_peak_kib=$tiny_peak" |
    tee -a "$results"
done

# --- the loop's latency while the packages are unpacked, with the probe of vqrn-bench-run
for ((i = 1; i <= 3; i++)); do
  folder="$work/bench-run"
  rm -rf "$folder"
  mkdir -p "$folder"
  sync
  line=$("$bench_run" "$base/grande" "$folder") || { echo "bench: vqrn-bench-run failed: $line" >&2; exit 1; }
  rm -rf "$folder"
  echo "latency $i $line" | tee -a "$results"
done

awk -v bytes="$archive_bytes" "$awk_mediana"'
function mark(ok) { return ok ? "met" : "MISSED" }
$1 == "pair" {
  n++; p[n] = field("program_s"); t[n] = field("program_tiny_s"); q[n] = field("peers_s"); qt[n] = field("peers_tiny_s")
  wp[n] = p[n] - t[n]; wq[n] = q[n] - qt[n]; r[n] = wq[n] / wp[n]
  k = field("peak_kib"); if (k > peak) peak = k
  k = field("tiny_peak_kib"); if (k > tinypeak) tinypeak = k
}
$1 == "latency" {
  m++; l = field("latenza_max_ms"); if (l > lat) lat = l; lats[m] = l; u[m] = field("scompattazione_s")
}
END {
  mib = 1048576
  printf "\n== Whole run, server package of %.0f MiB from loopback nginx, %d pairs\n", bytes / mib, n
  printf "  program, tiny package (fixed cost of the ticks)  median %.3f s\n", median(t, n)
  printf "  program, whole run                               median %.3f s\n", median(p, n)
  printf "  program, work part (whole - tiny)                median %.3f s\n", median(wp, n)
  printf "  peers, whole job                                 median %.3f s\n", median(q, n)
  printf "  peers, work part (whole - tiny)                  median %.3f s\n", median(wq, n)
  printf "  speed ratio program/peers, work part (median of pairs) %.3f   target >= 0.95: %s\n", median(r, n), mark(median(r, n) >= 0.95)
  printf "  peak RSS of the program  %.1f MiB (tiny run %.1f MiB)   target < 24 MiB: %s\n", peak / 1024, tinypeak / 1024, mark(peak < 24 * 1024)
  printf "\n== Loop latency while unpacking and publishing (probe timer of 10 ms, %d runs)\n", m
  printf "  worst %.1f ms (median of the runs %.1f ms); unpacking step median %.3f s   target <= 50 ms: %s\n", lat, median(lats, m), median(u, m), mark(lat <= 50)
}' "$results"
