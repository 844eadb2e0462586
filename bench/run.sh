#!/usr/bin/env bash
# Sets the engine against its peers on this machine, pair by pair on the same files from the
# same local nginx: the transfer of a 1 GiB package against curl, the unpacking of a 1 GiB
# archive against bsdtar and unzip, and the whole run with the manifest's [Sha256] digests
# against the same run without them. Prints the medians, the ratios, the peak memory above the
# idle engine and the sequencer's tick rhythm during the transfer.
#
#   bash bench/run.sh            PAIRS=7 bash bench/run.sh
#
# VQRN_BENCH_BUILD=DIR builds into DIR and keeps it for the next run; otherwise the build goes
# into the temporary folder and is removed with everything else.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pairs=${PAIRS:-5}
((pairs >= 1)) || { echo "PAIRS must be at least 1" >&2; exit 2; }

# --- the peers (and what builds the archive and serves it), only when missing
# shellcheck source=bench/comune.sh
source "$repo/bench/comune.sh"
installa_mancanti curl=curl bsdtar=libarchive-tools unzip=unzip zip=zip nginx=nginx-light
prepara_lavoro

# --- build
build=${VQRN_BENCH_BUILD:-$work/build}
costruisci_banco "$build" vqrn-bench-run vqrn-bench-unpack
bench_run="$build/bench/vqrn-bench-run"
bench_unpack="$build/bench/vqrn-bench-unpack"

# --- test data, made once: 2,000 files in 20 folders, odd ones random bytes, even ones text
site="$work/site"
src="$work/src"
mkdir -p "$site" "$src"
echo "bench: making the test data"
scrivi_dati_banco "$work" "$src" 2000 20 262144 737280
archive="$site/Vequor Server RN.zip"
(cd "$src" && zip -q -r -n .bin "$archive" .)
rm -rf "$src"
printf 'update module\n' >"$work/VQRNUpdate.exe"
zip -q -j "$site/VQRNUpdate.zip" "$work/VQRNUpdate.exe"
rm -f "$work/VQRNUpdate.exe"
printf '[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=0\r\n[Versione]\r\nVQRNUpdate.zip=0001.0000.0000.0006\r\nVequor Server RN.zip=0002.0001.0000.0015\r\n' \
  >"$site/VQRNUpdate.cfg"
# The same set with the archives' digests in its manifest, under /digest/.
mkdir -p "$site/digest"
ln -s "../Vequor Server RN.zip" "$site/digest/Vequor Server RN.zip"
ln -s ../VQRNUpdate.zip "$site/digest/VQRNUpdate.zip"
{
  cat "$site/VQRNUpdate.cfg"
  printf '[Sha256]\r\n'
  for name in VQRNUpdate.zip "Vequor Server RN.zip"; do
    printf '%s=%s\r\n' "$name" "$(sha256sum "$site/$name" | cut -d' ' -f1)"
  done
} >"$site/digest/VQRNUpdate.cfg"
archive_bytes=$(stat -c %s "$archive")
unpacked_bytes=$(unzip -l "$archive" | awk 'END { print $1 }')
members=$(unzip -l "$archive" | awk 'END { print $2 }')

# --- nginx on a free loopback port, its files in the temporary folder
avvia_nginx_banco "$work/nginx" "$site" "VQRNUpdate.cfg"
package_url="$base/Vequor%20Server%20RN.zip"

# key=value of one result line
value() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" <<<"$2"; }
# seconds taken by a command
seconds() {
  local start=$EPOCHREALTIME
  "$@"
  trascorso "$start"
}
settle() { sync; }

echo "bench: archive $archive_bytes bytes, $members members, $unpacked_bytes bytes unpacked; $pairs pairs"
echo "bench: nice of this shell $(nice); the engine lowers itself to nice 19 (idle class)"

# --- transfer: a whole engine run against curl -s -o
results="$work/results"
: >"$results"
# engine_transfer [digest]: a whole run, of the set with digests when asked.
engine_transfer() {
  local folder="$work/engine-run" line url=$base kind=run
  [ "${1:-}" = digest ] && { url="$base/digest"; kind=run-digest; }
  mkdir -p "$folder"
  line=$("$bench_run" "$url" "$folder") || { echo "bench: engine run failed: $line" >&2; exit 1; }
  rm -rf "$folder"
  [ "$(value byte "$line")" = "$archive_bytes" ] || { echo "bench: engine fetched a wrong size: $line" >&2; exit 1; }
  echo "$kind $line" >>"$results"
  engine_s=$(value trasferimento_s "$line")
  run_s=$(value esecuzione_s "$line")
}
# curl's own time of the transfer (-w) leaves out its start-up, which the engine's figure does too.
curl_transfer() {
  local start=$EPOCHREALTIME
  curl_s=$(curl -s -o "$work/curl.out" -w '%{time_total}' "$package_url")
  curl_wall_s=$(trascorso "$start")
  [ "$(stat -c %s "$work/curl.out")" = "$archive_bytes" ] || { echo "bench: curl fetched a wrong size" >&2; exit 1; }
  rm -f "$work/curl.out"
}
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then
    engine_transfer; settle; curl_transfer; settle
  else
    curl_transfer; settle; engine_transfer; settle
  fi
  echo "transfer $i engine_s=$engine_s curl_s=$curl_s curl_wall_s=$curl_wall_s" | tee -a "$results"
done

# --- the whole run with digests against the same run without them, the order alternating
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then
    engine_transfer digest; with_s=$run_s; settle; engine_transfer; without_s=$run_s; settle
  else
    engine_transfer; without_s=$run_s; settle; engine_transfer digest; with_s=$run_s; settle
  fi
  echo "digest $i with_s=$with_s without_s=$without_s" | tee -a "$results"
done

# --- unpacking: the engine's component against bsdtar -xf and unzip -o -q, each into a fresh folder
unpack_engine() {
  local line
  line=$("$bench_unpack" "$archive" "$1") || { echo "bench: engine unpacking failed: $line" >&2; exit 1; }
  echo "unpack-engine $line" >>"$results"
  echo "$(value scompattazione_s "$line")"
}
unpack_bsdtar() { seconds bsdtar -xf "$archive" -C "$1"; }
unpack_unzip() { seconds unzip -o -q "$archive" -d "$1"; }
unpackers=(engine bsdtar unzip)
for ((i = 1; i <= pairs; i++)); do
  declare -A took=()
  for ((k = 0; k < 3; k++)); do
    who=${unpackers[$(((i + k) % 3))]}
    folder="$work/out-$who"
    mkdir -p "$folder"
    took[$who]=$("unpack_$who" "$folder")
    got=$(du -sb --apparent-size "$folder" | awk '{ print $1 }')
    ((got >= unpacked_bytes)) || { echo "bench: $who unpacked $got of $unpacked_bytes bytes" >&2; exit 1; }
    rm -rf "$folder"
    settle
  done
  echo "unpack $i engine_s=${took[engine]} bsdtar_s=${took[bsdtar]} unzip_s=${took[unzip]}" | tee -a "$results"
done

# --- figures
awk -v bytes="$archive_bytes" -v unpacked="$unpacked_bytes" "$awk_mediana"'
function mark(ok) { return ok ? "met" : "MISSED" }
$1 == "transfer" { n++; te[n] = field("engine_s"); tc[n] = field("curl_s"); tw[n] = field("curl_wall_s"); rc[n] = tc[n] / te[n]; rw[n] = tw[n] / te[n] }
$1 == "run" || $1 == "run-digest" {
  r++; above[r] = field("sopra_inattivo_kib"); dev[r] = field("scarto_max_ms")
  if (dev[r] > maxdev) maxdev = dev[r]
  if (above[r] > maxabove) maxabove = above[r]
  ticks += field("battiti"); if (field("picco_azzerato") != 1) unreset = 1
}
$1 == "digest" { d++; dw[d] = field("with_s"); dn[d] = field("without_s"); rd[d] = dn[d] / dw[d] }
$1 == "unpack-engine" { u++; uabove[u] = field("sopra_inattivo_kib"); if (uabove[u] > maxuabove) maxuabove = uabove[u] }
$1 == "unpack" {
  m++; ue[m] = field("engine_s"); ub[m] = field("bsdtar_s"); uz[m] = field("unzip_s")
  rb[m] = ub[m] / ue[m]; rz[m] = uz[m] / ue[m]; bz[m] = uz[m] / ub[m]
}
END {
  mib = 1048576
  printf "\n== Transfer of %.0f MiB from loopback nginx, %d pairs\n", bytes / mib, n
  printf "  engine  median %.3f s  %6.0f MB/s\n", median(te, n), bytes / median(te, n) / 1e6
  printf "  curl    median %.3f s  %6.0f MB/s\n", median(tc, n), bytes / median(tc, n) / 1e6
  printf "  ratio engine/curl (median of pairs) %.3f   target >= 0.95: %s\n", median(rc, n), mark(median(rc, n) >= 0.95)
  printf "  (against the wall time of curl, start-up included: %.3f)\n", median(rw, n)
  printf "\n== Unpacking of %.0f MiB (%.0f MiB out), %d pairs\n", bytes / mib, unpacked / mib, m
  printf "  engine  median %.3f s  %6.0f MB/s out\n", median(ue, m), unpacked / median(ue, m) / 1e6
  printf "  bsdtar  median %.3f s  %6.0f MB/s out\n", median(ub, m), unpacked / median(ub, m) / 1e6
  printf "  unzip   median %.3f s  %6.0f MB/s out\n", median(uz, m), unpacked / median(uz, m) / 1e6
  printf "  ratio engine/bsdtar (median of pairs) %.3f   target >= 0.95: %s\n", median(rb, m), mark(median(rb, m) >= 0.95)
  printf "  ratio engine/unzip  (median of pairs) %.3f\n", median(rz, m)
  printf "  ratio bsdtar/unzip  (median of pairs) %.3f\n", median(bz, m)
  printf "\n== Whole run with [Sha256] digests in the manifest, %d pairs\n", d
  printf "  with     median %.3f s\n", median(dw, d)
  printf "  without  median %.3f s\n", median(dn, d)
  printf "  ratio without/with (median of pairs) %.3f   target >= 0.98: %s\n", median(rd, d), mark(median(rd, d) >= 0.98)
  printf "\n== Memory above the idle process\n"
  printf "  whole run   median %.1f MiB, max %.1f MiB   target < 32 MiB: %s%s\n", median(above, r) / 1024, maxabove / 1024,
         mark(maxabove < 32 * 1024), unreset ? " (peak could not be reset: includes start-up)" : ""
  printf "  unpacking   median %.1f MiB, max %.1f MiB\n", median(uabove, u) / 1024, maxuabove / 1024
  printf "\n== Sequencer ticks during the transfer (%d intervals in %d runs)\n", ticks, r
  printf "  max deviation from 250 ms %.1f ms (median of the runs %.1f ms)   target <= 50 ms: %s\n", maxdev, median(dev, r),
         mark(maxdev <= 50)
}' "$results"
